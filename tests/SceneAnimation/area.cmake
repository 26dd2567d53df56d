# The animation tests build their packages with the scene tests' builder.
target_link_libraries(${target} PRIVATE OrvaneSceneTestKit)
