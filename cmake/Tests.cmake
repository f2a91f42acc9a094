# Native tests: one GoogleTest program per area, each linking the shared code.
find_package(GTest REQUIRED)
include(GoogleTest)

function(zk_add_test name)
  add_executable(${name} ${ARGN} "${CMAKE_CURRENT_SOURCE_DIR}/tests/TestMain.cpp")
  target_link_libraries(${name} PRIVATE zk_shared GTest::gtest)
  target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
  zk_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# Every tests/<Area>.cmake; ZK_TEST_AREAS (e.g. "Shell;Frame") narrows a developer's build.
set(ZK_TEST_AREAS "" CACHE STRING "Test areas to build (empty: all)")
file(GLOB zk_area_files CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cmake")
foreach(area_file ${zk_area_files})
  get_filename_component(area "${area_file}" NAME_WE)
  if(NOT ZK_TEST_AREAS OR area IN_LIST ZK_TEST_AREAS)
    include(${area_file})
  endif()
endforeach()
