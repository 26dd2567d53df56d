# The tuning panel tests link the built-in tuning text and the baked overlay
# font (TuningPanelResources.rc).
orvane_add_resources(${target} ${CMAKE_CURRENT_LIST_DIR}/TuningPanelResources.rc ${ORVANE_CONTENT_FILES})
add_dependencies(${target}_res OrvaneContent)
