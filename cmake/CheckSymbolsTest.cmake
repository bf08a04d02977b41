# Runs CheckSymbols.cmake on small planted libraries and fails when it passes a symbol defined in two
# of them, or refuses what may repeat (inline functions, template copies). Arguments: CHECK (the
# script), CXX, AR, NM, CXXFILT and WORK_DIR (emptied and reused).

# Each case: a name, the expected outcome, the symbol the message must name, the two sources ("@"
# stands for ";", which would split the list).
set(cases
  "one_class_name_in_two_libraries|fail|CPlanted::CPlanted|struct CPlanted { CPlanted()@ int a@ }@ CPlanted::CPlanted() : a(1) {}|struct CPlanted { CPlanted()@ double b@ }@ CPlanted::CPlanted() : b(2) {}"
  "one_variable_in_two_libraries|fail|plantedCount|int plantedCount = 1@|int plantedCount = 2@"
  "inline_functions_and_templates_repeat|pass|-|inline int Shared() { return 3@ } template <class T> T Twice(T t) { return t + t@ } int UseA() { return Shared() + Twice(1)@ }|inline int Shared() { return 3@ } template <class T> T Twice(T t) { return t + t@ } int UseB() { return Shared() + Twice(2)@ }"
  "distinct_names_pass|pass|-|int OnlyInA() { return 1@ }|int OnlyInB() { return 2@ }")

set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 expected)
  list(GET fields 2 symbol)
  list(GET fields 3 first)
  list(GET fields 4 second)
  set(tree ${WORK_DIR}/${name})
  file(REMOVE_RECURSE ${tree})
  set(archives "")
  foreach(part IN ITEMS a b)
    if(part STREQUAL "a")
      set(source "${first}")
    else()
      set(source "${second}")
    endif()
    string(ASCII 59 semicolon)
    string(REPLACE "@" "${semicolon}" source "${source}")
    file(WRITE ${tree}/${part}.cpp "${source}\n")
    execute_process(COMMAND ${CXX} -c ${tree}/${part}.cpp -o ${tree}/${part}.o RESULT_VARIABLE compiled
                    ERROR_VARIABLE err)
    execute_process(COMMAND ${AR} rcs ${tree}/lib${part}.a ${tree}/${part}.o RESULT_VARIABLE archived)
    if(NOT compiled EQUAL 0 OR NOT archived EQUAL 0)
      message(FATAL_ERROR "${name}: cannot build the planted library ${part}: ${err}")
    endif()
    list(APPEND archives ${tree}/lib${part}.a)
  endforeach()
  string(REPLACE ";" "|" archive_list "${archives}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DNM=${NM} -DCXXFILT=${CXXFILT} "-DARCHIVES=${archive_list}" -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expected STREQUAL "pass" AND NOT result EQUAL 0)
    string(APPEND failures "${name}: refused libraries that may link together:\n${err}\n")
  elseif(expected STREQUAL "fail" AND result EQUAL 0)
    string(APPEND failures "${name}: passed a symbol defined in two libraries\n")
  elseif(expected STREQUAL "fail" AND NOT (err MATCHES "liba\\.a[ \n]+libb\\.a" AND err MATCHES "${symbol}"))
    string(APPEND failures "${name}: the message does not name ${symbol} and both libraries:\n${err}\n")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
