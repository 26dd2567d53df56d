# Writes the source revision into a file for the "BUILDHASH" resource of the
# engine program. Run as a script at build time (it needs no compiler):
#   cmake -DSOURCE_DIR=<tree> -DOUTPUT=<file> -P BuildHash.cmake
# A tree without version control (or without git) writes "unknown". The file
# is rewritten only when the text changes, so an unchanged revision does not
# relink the program.
set(hash "unknown")
find_program(ORVANE_GIT git)
if(ORVANE_GIT)
  execute_process(COMMAND ${ORVANE_GIT} -C ${SOURCE_DIR} rev-parse --verify HEAD
                  OUTPUT_VARIABLE revision RESULT_VARIABLE failed
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT failed AND revision MATCHES "^[0-9a-f]+$")
    set(hash "${revision}")
  endif()
endif()
set(previous "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} previous)
endif()
if(NOT previous STREQUAL hash)
  file(WRITE ${OUTPUT} "${hash}")
endif()
