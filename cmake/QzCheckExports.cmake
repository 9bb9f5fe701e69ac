# cmake -DMODULE=<library> -DEXPORTS=<name,name,...> -DNM=<nm> -P QzCheckExports.cmake
# Fails unless the library's dynamic symbol table defines exactly the names
# listed: each of them, and nothing else.
execute_process(COMMAND ${NM} -D --defined-only --format=posix ${MODULE}
                OUTPUT_VARIABLE table RESULT_VARIABLE result ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} ${MODULE}: ${error}")
endif()
string(REPLACE "\n" ";" lines "${table}")
set(defined)
foreach(line IN LISTS lines)
  # posix format: name type value size; the version suffix is not part of the name.
  if(line MATCHES "^([^ @]+)")
    list(APPEND defined ${CMAKE_MATCH_1})
  endif()
endforeach()
string(REPLACE "," ";" expected "${EXPORTS}")
list(REMOVE_DUPLICATES defined)
set(missing ${expected})
if(defined)
  list(REMOVE_ITEM missing ${defined})
endif()
set(extra ${defined})
list(REMOVE_ITEM extra ${expected})
if(missing OR extra)
  message(FATAL_ERROR "${MODULE}: not exported: [${missing}]; exported but not listed: [${extra}]")
endif()
list(LENGTH defined n)
message(STATUS "${MODULE}: exactly the ${n} listed names are exported")
