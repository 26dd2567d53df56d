# The clock tests: the clock's code, as the engine program links it, and the
# built-in content the build makes (the scene package and label pictures are
# read from build/generated through a disk storage).
target_link_libraries(${target} PRIVATE OrvaneClockCode)
add_dependencies(${target} OrvaneContent)
# The end-to-end run starts the built engine program.
add_dependencies(${target} OrvaneClock)
