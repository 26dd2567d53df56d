# The single-instance tests start a small program that holds a mode's mutex
# and quit event the way a running engine does.
add_executable(screensaver_holder ${CMAKE_CURRENT_SOURCE_DIR}/Screensaver/holder/Holder.cpp)
set_target_properties(screensaver_holder PROPERTIES SUFFIX ".exe")
target_link_options(screensaver_holder PRIVATE -mconsole)
add_dependencies(${target} screensaver_holder)
