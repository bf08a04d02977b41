# Build helpers: one static library per layer, sources picked up by folder, a check that no layer
# includes a header of a layer above it, and one that no symbol is defined in two libraries.

# Layers from the bottom up; a layer may include only those before it. A layer is a folder under
# src/ or a sub-folder of one that is a layer of its own; its library replaces "/" by "_".
set(LUMEROS_LAYERS
    platform resources core smsmodel analysis synthesis
    recognition karaoke score singerdb epr singing recognition/segmentation
    gui app views singerdb/windows epr/windows recognition/windows karaoke/windows
    app/shell)
set(LUMEROS_ALL_LIBRARIES "" CACHE INTERNAL "")

# The library (or test) name of a layer: "app/shell" -> "app_shell".
function(lumeros_layer_name out layer)
  string(REPLACE "/" "_" name "${layer}")
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# Sources under the current folder, leaving out subfolders that build a target of their own
# (they hold a CMakeLists.txt) and subfolders that are layers of their own.
function(lumeros_folder_sources out)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARGN})
  file(GLOB_RECURSE subprojects ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  set(subdirs "")
  foreach(sub IN LISTS subprojects)
    get_filename_component(subdir ${sub} DIRECTORY)
    list(APPEND subdirs ${subdir})
  endforeach()
  foreach(root IN ITEMS ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    foreach(layer IN LISTS LUMEROS_LAYERS)
      set(dir ${root}/${layer})
      string(FIND "${dir}/" "${CMAKE_CURRENT_SOURCE_DIR}/" at)
      if(at EQUAL 0 AND NOT dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
        list(APPEND subdirs ${dir})
      endif()
    endforeach()
  endforeach()
  foreach(subdir IN LISTS subdirs)
    string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" escaped "${subdir}")
    list(FILTER sources EXCLUDE REGEX "^${escaped}/")
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# lumeros_library(<layer> [DEPS <layer>...] [PACKAGES <target>...])
function(lumeros_library layer)
  cmake_parse_arguments(ARG "" "" "DEPS;PACKAGES" ${ARGN})
  lumeros_layer_name(name ${layer})
  lumeros_folder_sources(sources ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(lumeros_${name} STATIC ${sources})
  target_include_directories(lumeros_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  foreach(dep IN LISTS ARG_DEPS)
    lumeros_layer_name(dep_name ${dep})
    target_link_libraries(lumeros_${name} PUBLIC lumeros_${dep_name})
  endforeach()
  if(ARG_PACKAGES)
    target_link_libraries(lumeros_${name} PUBLIC ${ARG_PACKAGES})
  endif()
  set(LUMEROS_ALL_LIBRARIES ${LUMEROS_ALL_LIBRARIES} lumeros_${name} CACHE INTERNAL "")
endfunction()

# lumeros_tests(<layer> [LIBS <target>...]): one GoogleTest binary per test folder, <name>_tests.
function(lumeros_tests layer)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  lumeros_layer_name(name ${layer})
  lumeros_folder_sources(sources ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_link_libraries(${name}_tests PRIVATE ${ARG_LIBS} lumeros_test_support GTest::gtest GTest::gmock)
  # A loaded machine lists a sanitised binary slowly: the default 5 s is not enough.
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES LABELS ${name})
endfunction()

function(lumeros_layer_check)
  add_custom_target(layer_check ALL
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/src
            "-DLAYERS=${LUMEROS_LAYERS}" -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
    COMMENT "Checking that no layer includes one above it"
    VERBATIM)
endfunction()

# Runs cmake/CheckSymbols.cmake over every library once they are built (again when one changes).
function(lumeros_symbol_check)
  find_program(LUMEROS_CXXFILT c++filt)
  set(archives "")
  foreach(library IN LISTS LUMEROS_ALL_LIBRARIES)
    list(APPEND archives $<TARGET_FILE:${library}>)
  endforeach()
  set(stamp ${CMAKE_BINARY_DIR}/symbol_check.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DCXXFILT=${LUMEROS_CXXFILT} "-DARCHIVES=$<JOIN:${archives},|>"
            -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/CheckSymbols.cmake
    DEPENDS ${LUMEROS_ALL_LIBRARIES} ${archives} ${PROJECT_SOURCE_DIR}/cmake/CheckSymbols.cmake
    COMMENT "Checking that no symbol is defined in two libraries"
    VERBATIM)
  add_custom_target(symbol_check ALL DEPENDS ${stamp})
endfunction()
