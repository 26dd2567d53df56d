# The library search tests start a probe program (copied into a folder of
# their own) and plant a small Windows DLL beside it or in its current folder.
# The DLL is a real PE file in both builds, made with the MinGW-w64 compiler;
# without that compiler the tests skip.
add_executable(sound_dll_probe ${CMAKE_CURRENT_SOURCE_DIR}/Sound/dllprobe/DllProbe.cpp)
set_target_properties(sound_dll_probe PROPERTIES SUFFIX ".exe")
target_link_options(sound_dll_probe PRIVATE -mconsole)
target_link_libraries(sound_dll_probe PRIVATE OrvaneEngine)
add_dependencies(${target} sound_dll_probe)

find_program(ORVANE_MINGW_CC NAMES x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-gcc)
if(ORVANE_MINGW_CC)
  set(planted ${CMAKE_BINARY_DIR}/tests/planted_library.dll)
  add_custom_command(OUTPUT ${planted}
    COMMAND ${ORVANE_MINGW_CC} -shared -O1 -s -Wall -Wextra -Werror -o ${planted}
            ${CMAKE_CURRENT_SOURCE_DIR}/Sound/dllprobe/PlantedLibrary.c
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Sound/dllprobe/PlantedLibrary.c
    COMMENT "Planted test DLL")
  add_custom_target(sound_planted_library DEPENDS ${planted})
  add_dependencies(${target} sound_planted_library)
endif()

# A playlist named in code page 932.
orvane_codepage_932_test(${area} ${target})
