# The culling and picking tests build their scene packages with the scene
# tests' package builder and fake-device fixture.
target_sources(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/Scene/PackageBuilder.cpp
                                 ${CMAKE_CURRENT_SOURCE_DIR}/Scene/FakeDeviceScene.cpp)
target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/Scene)
