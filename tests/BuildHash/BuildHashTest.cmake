# The build-hash step: the revision of a tree under version control, "unknown"
# for a tree without, and no rewrite of an unchanged file.
#   cmake -DSOURCE_DIR=<source tree> -DWORK_DIR=<scratch folder> -P BuildHashTest.cmake
set(script ${SOURCE_DIR}/cmake/BuildHash.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/plain)

function(run_step tree output)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -DOUTPUT=${output} -P ${script}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "the step failed for ${tree}")
  endif()
endfunction()

# A folder outside any repository (the scratch folder's own tree may be one:
# GIT_CEILING_DIRECTORIES keeps git from looking above it).
set(ENV{GIT_CEILING_DIRECTORIES} ${WORK_DIR})
run_step(${WORK_DIR}/plain ${WORK_DIR}/plain.txt)
file(READ ${WORK_DIR}/plain.txt text)
if(NOT text STREQUAL "unknown")
  message(FATAL_ERROR "a tree without version control gave \"${text}\"")
endif()
unset(ENV{GIT_CEILING_DIRECTORIES})

# The source tree: its revision when git knows it, else "unknown".
set(expected "unknown")
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --verify HEAD OUTPUT_VARIABLE revision
                  RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT failed)
    set(expected "${revision}")
  endif()
endif()
run_step(${SOURCE_DIR} ${WORK_DIR}/source.txt)
file(READ ${WORK_DIR}/source.txt text)
if(NOT text STREQUAL expected)
  message(FATAL_ERROR "the source tree gave \"${text}\", expected \"${expected}\"")
endif()

# An unchanged revision leaves the file as it was (no relink of the program).
file(WRITE ${WORK_DIR}/source.txt "${expected}")
file(TIMESTAMP ${WORK_DIR}/source.txt before "%s")
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
run_step(${SOURCE_DIR} ${WORK_DIR}/source.txt)
file(TIMESTAMP ${WORK_DIR}/source.txt after "%s")
if(NOT before STREQUAL after)
  message(FATAL_ERROR "an unchanged revision rewrote the file")
endif()
message(STATUS "build hash: ${expected}")
