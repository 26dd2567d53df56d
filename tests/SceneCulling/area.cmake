# The culling and picking tests build their scene packages with the scene
# tests' package builder and fake-device fixture.
target_link_libraries(${target} PRIVATE OrvaneSceneTestKit)
