# The effect files are resources: relink when one changes.
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.res APPEND
                   DEPENDS ${ORVANE_EFFECT_FILES} ${CMAKE_SOURCE_DIR}/clock/Effects.rc)
