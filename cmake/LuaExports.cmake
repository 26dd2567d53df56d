# Writes the module-definition file that makes the engine program export the
# Lua C interface (every lua_, luaL_, luaopen_ and luaJIT_ function of the
# static LuaJIT library), as a Lua host's executable does for native modules.
#   cmake -DNM=... -DLIBRARY=libluajit-5.1.a -DOUTPUT=LuaExports.def -P LuaExports.cmake
execute_process(COMMAND ${NM} -g --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${LIBRARY}")
endif()
string(REGEX MATCHALL "[ \t]T[ \t]+(lua|luaL|luaopen|luaJIT)_[A-Za-z0-9_]+" found "${symbols}")
set(names)
foreach(line ${found})
  string(REGEX REPLACE "^[ \t]T[ \t]+" "" name "${line}")
  list(APPEND names ${name})
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
list(LENGTH names count)
if(count LESS 100)
  message(FATAL_ERROR "only ${count} Lua functions found in ${LIBRARY}")
endif()
string(REPLACE ";" "\n  " body "${names}")
file(WRITE ${OUTPUT}.tmp "EXPORTS\n  ${body}\n")
# Unchanged contents keep the file's time: the engine is not linked again.
configure_file(${OUTPUT}.tmp ${OUTPUT} COPYONLY)
