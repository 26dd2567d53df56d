# The effect files and the tuning text are resources: relink when one changes.
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.res APPEND
                   DEPENDS ${ORVANE_EFFECT_FILES} ${CMAKE_SOURCE_DIR}/clock/Effects.rc
                           ${CMAKE_SOURCE_DIR}/clock/Tuning.rc ${CMAKE_SOURCE_DIR}/clock/TuningDefaults.txt
                           ${CMAKE_SOURCE_DIR}/clock/Languages.xml)
