# The framework tests start a small application of their own in testing mode.
add_executable(d3dapp_test_app ${CMAKE_CURRENT_SOURCE_DIR}/D3DApplication/app/TestApp.cpp)
set_target_properties(d3dapp_test_app PROPERTIES SUFFIX ".exe")
target_link_options(d3dapp_test_app PRIVATE -mwindows)
target_link_libraries(d3dapp_test_app PRIVATE OrvaneEngine)
add_dependencies(${target} d3dapp_test_app)
target_link_libraries(${target} PRIVATE -lws2_32)
