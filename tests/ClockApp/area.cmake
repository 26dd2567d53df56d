# The clock tests: the clock's own sources (all but the entry point) and the
# built-in content the build makes (the scene package and label pictures are
# read from build/generated through a disk storage).
file(GLOB clock_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/clock/*.cpp)
list(FILTER clock_sources EXCLUDE REGEX "WinMain\\.cpp$")
target_sources(${target} PRIVATE ${clock_sources})
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/clock)
add_dependencies(${target} OrvaneContent)
# The end-to-end run starts the built engine program.
add_dependencies(${target} OrvaneClock)
