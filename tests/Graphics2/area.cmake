# The render-services II tests link the baked fonts and a few broken font
# resources (Graphics2Resources.rc).
orvane_add_resources(${target} ${CMAKE_CURRENT_LIST_DIR}/Graphics2Resources.rc ${ORVANE_CONTENT_FILES})
add_dependencies(${target}_res OrvaneContent)
