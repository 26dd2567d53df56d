# The JPEG check's target builds its files with the tests' JPEG writer.
target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/JpegWriting.cpp)
