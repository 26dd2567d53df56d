# The JPEG check's target builds its files with the tests' JPEG writer.
target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/JpegWriting.cpp)
# The inflate-count target checks the count against the system's zlib (in a
# file of its own, away from the Windows headers).
target_sources(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/graphics/zlib/NativeInflate.cpp)
target_link_libraries(${target} PRIVATE z)
