# The single-instance tests start a small program that holds a mode's mutex
# and quit event the way a running engine does.
add_executable(screensaver_holder ${CMAKE_CURRENT_SOURCE_DIR}/Screensaver/holder/Holder.cpp)
set_target_properties(screensaver_holder PROPERTIES SUFFIX ".exe")
target_link_options(screensaver_holder PRIVATE -mconsole)
add_dependencies(${target} screensaver_holder)

# The wallpaper tests' stand-ins for the desktop, the tray and process starts
# serve the tests of the layer in wallpaper mode as well.
target_link_libraries(${target} PRIVATE OrvaneWallpaperTestKit)

# The module's settings-changed notice, to send it to a wallpaper of the
# layer the way the settings dialog does.
target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/settings/EngineNotice.cpp)
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/settings)

# The engine's bitmap fonts: the loading screen lays its texts out with them.
orvane_add_resources(${target} ${CMAKE_CURRENT_LIST_DIR}/ScreensaverResources.rc ${ORVANE_CONTENT_FILES})
add_dependencies(${target}_res OrvaneContent)
