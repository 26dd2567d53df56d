# The real-device tests draw the built-in scene package from build/generated.
add_dependencies(${target} OrvaneContent)
# Its package builder and fake-device fixture, shared with the animation and
# culling tests.
target_link_libraries(${target} PRIVATE OrvaneSceneTestKit)
