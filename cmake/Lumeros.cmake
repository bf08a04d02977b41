# Build helpers: one static library per subsystem, sources picked up by folder,
# and a check that no subsystem includes a header of a subsystem above it.

# Subsystems from the bottom up; a subsystem may include only those before it.
set(LUMEROS_LAYERS platform resources core smsmodel analysis synthesis recognition singerdb gui app
    views epr score singing karaoke)
set(LUMEROS_ALL_LIBRARIES "" CACHE INTERNAL "")

# Sources under the current folder, leaving out subfolders that build a target of their own
# (they hold a CMakeLists.txt).
function(lumeros_folder_sources out)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARGN})
  file(GLOB_RECURSE subprojects ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(sub IN LISTS subprojects)
    get_filename_component(subdir ${sub} DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${subdir}/")
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# lumeros_library(<subsystem> [DEPS <subsystem>...] [PACKAGES <target>...])
function(lumeros_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PACKAGES" ${ARGN})
  lumeros_folder_sources(sources ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(lumeros_${name} STATIC ${sources})
  target_include_directories(lumeros_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  foreach(dep IN LISTS ARG_DEPS)
    target_link_libraries(lumeros_${name} PUBLIC lumeros_${dep})
  endforeach()
  if(ARG_PACKAGES)
    target_link_libraries(lumeros_${name} PUBLIC ${ARG_PACKAGES})
  endif()
  set(LUMEROS_ALL_LIBRARIES ${LUMEROS_ALL_LIBRARIES} lumeros_${name} CACHE INTERNAL "")
endfunction()

# lumeros_tests(<subsystem> [LIBS <target>...]): one GoogleTest binary per test folder.
function(lumeros_tests name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  lumeros_folder_sources(sources ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_link_libraries(${name}_tests PRIVATE ${ARG_LIBS} lumeros_test_support GTest::gtest GTest::gmock)
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS ${name})
endfunction()

function(lumeros_layer_check)
  add_custom_target(layer_check ALL
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/src
            "-DLAYERS=${LUMEROS_LAYERS}" -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
    COMMENT "Checking that no subsystem includes one above it"
    VERBATIM)
endfunction()
