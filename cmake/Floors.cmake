# The engine's floors: one static library per subsystem.
#
#   orvane_floor(<library> AREAS <area>... [USES <library>...] [SOURCES <file>...])
#
# builds every .cpp under src/<area>/ into <library>, which links the USES
# libraries (those below it). The library compiles against a view of the
# headers, build/floors/<library>/, made at configure time: Engine/<area> is
# a link to include/Engine/<area> for its own areas and those of every
# library below it, <area> a link to src/<area> (the private headers beside
# the sources) for its own areas only. An include of a higher floor's header,
# or of another subsystem's private one, finds no file there and fails to
# compile.
set(ORVANE_FLOOR_VIEWS ${CMAKE_BINARY_DIR}/floors)

function(orvane_floor library)
  cmake_parse_arguments(F "" "" "AREAS;USES;SOURCES" ${ARGN})
  set(sources ${F_SOURCES})
  foreach(area ${F_AREAS})
    file(GLOB_RECURSE area_sources CONFIGURE_DEPENDS
         ${CMAKE_SOURCE_DIR}/src/${area}/*.cpp ${CMAKE_SOURCE_DIR}/src/${area}/*.c)
    list(APPEND sources ${area_sources})
  endforeach()
  add_library(${library} STATIC ${sources})
  target_link_libraries(${library} PUBLIC ${F_USES})

  # The areas it may see: its own and every one below.
  set(visible ${F_AREAS})
  foreach(lower ${F_USES})
    get_property(lower_areas GLOBAL PROPERTY ORVANE_FLOOR_AREAS_${lower})
    list(APPEND visible ${lower_areas})
  endforeach()
  list(REMOVE_DUPLICATES visible)
  set_property(GLOBAL PROPERTY ORVANE_FLOOR_AREAS_${library} ${visible})

  set(view ${ORVANE_FLOOR_VIEWS}/${library})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view}/Engine)
  foreach(area ${visible})
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/include/Engine/${area})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/include/Engine/${area} ${view}/Engine/${area} SYMBOLIC)
    endif()
  endforeach()
  foreach(area ${F_AREAS})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${area} ${view}/${area} SYMBOLIC)
  endforeach()
  target_include_directories(${library} PRIVATE ${view})
endfunction()
