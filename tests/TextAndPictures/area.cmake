# The text and picture tests link the baked fonts and a few broken font
# resources (TextAndPicturesResources.rc).
orvane_add_resources(${target} ${CMAKE_CURRENT_LIST_DIR}/TextAndPicturesResources.rc ${ORVANE_CONTENT_FILES})
add_dependencies(${target}_res OrvaneContent)
