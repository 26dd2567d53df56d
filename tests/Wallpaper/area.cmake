# Its stand-ins for the desktop, the tray and process starts, shared with the
# screensaver layer's tests.
target_link_libraries(${target} PRIVATE OrvaneWallpaperTestKit)
