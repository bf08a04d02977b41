# Fails when one symbol is defined twice among the project's libraries: a function, variable, vtable
# or type record that is not weak (inline functions and template copies are weak and may repeat).
# Two libraries that define one class name both link, the linker keeps one definition and the other
# library's code runs on it; this check stops the build instead.
# Arguments: NM, ARCHIVES ("|" between paths), optional CXXFILT (to name the symbols readably) and
# STAMP (written when the check passes).
string(REPLACE "|" ";" archives "${ARCHIVES}")

# nm -P prints "archive[member]:" before the symbols of each member, then "name type value size".
# Upper-case types are global; W, V (weak), u (unique), C (common), i (indirect) and U (undefined)
# do not count.
set(program [=[
/:$/ { lib = $1; sub(/\[.*/, "", lib); sub(/:$/, "", lib); n = split(lib, parts, "/"); lib = parts[n]; next }
NF >= 2 && $2 ~ /^[TDBRGS]$/ { count[$1]++; where[$1] = where[$1] " " lib }
END { for (s in count) if (count[s] > 1) print s ":" where[s] }
]=])
execute_process(COMMAND ${NM} -g --defined-only -P ${archives}
                COMMAND awk "${program}"
                COMMAND sort
                RESULT_VARIABLE result OUTPUT_VARIABLE twice ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Cannot list the symbols of the libraries: ${errors}")
endif()
if(twice)
  if(CXXFILT)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${twice}" COMMAND ${CXXFILT} OUTPUT_VARIABLE readable
                    RESULT_VARIABLE filtered)
    if(filtered EQUAL 0)
      set(twice "${readable}")
    endif()
  endif()
  message(FATAL_ERROR "Symbols defined in more than one place (symbol: libraries); one name, one definition:\n"
                      "${twice}")
endif()
if(STAMP)
  file(WRITE ${STAMP} "")
endif()
