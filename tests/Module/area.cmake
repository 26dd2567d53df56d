# The module tests: the module's own sources (all but its entry point), its
# dialogs and pictures as resources, a stand-in engine program for the run
# tests, and the built module itself for the command-line tests.
target_link_libraries(${target} PRIVATE OrvaneModuleCode)
if(TARGET OrvaneContent)
  add_dependencies(${target}_res OrvaneContent)
endif()

add_executable(module_fake_engine ${CMAKE_CURRENT_SOURCE_DIR}/Module/engine/FakeEngine.cpp)
set_target_properties(module_fake_engine PROPERTIES SUFFIX ".exe")
target_link_options(module_fake_engine PRIVATE -mwindows)
add_dependencies(${target} module_fake_engine OrvaneClockScr)

# The settings contract's walk: the module's save read back by the clock
# application the engine program runs.
target_link_libraries(${target} PRIVATE OrvaneClockCode)

# The resources take the module's dialogs and language table from outside
# this folder: a change to either rebuilds them too.
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.res APPEND
                   DEPENDS ${CMAKE_SOURCE_DIR}/settings/ModuleDialogs.rc ${CMAKE_SOURCE_DIR}/clock/Languages.xml)
