# The reporting tests: Winsock for the loopback servers, the crash report
# dialog as a resource, and the crash child program the tests start.
target_link_libraries(${target} PRIVATE -lws2_32)
orvane_add_resources(${target} ${CMAKE_CURRENT_SOURCE_DIR}/Reporting/ReportingTest.rc)

add_executable(reporting_crash_child ${CMAKE_CURRENT_SOURCE_DIR}/Reporting/child/CrashChild.cpp)
set_target_properties(reporting_crash_child PROPERTIES SUFFIX ".exe")
target_link_options(reporting_crash_child PRIVATE -mconsole)
target_link_libraries(reporting_crash_child PRIVATE OrvaneEngine)
orvane_add_resources(reporting_crash_child ${CMAKE_CURRENT_SOURCE_DIR}/Reporting/child/CrashChild.rc)
add_dependencies(${target} reporting_crash_child)
# The SMTP sink's STARTTLS runs on the system's OpenSSL (Winelib build only).
if(NOT ORVANE_WINDOWS_BUILD)
  target_link_libraries(${target} PRIVATE ssl crypto)
endif()

# The log folder of users named in code page 932.
orvane_codepage_932_test(${area} ${target})
