# Native tests: one GoogleTest program per area, each linking the shared code.
find_package(GTest REQUIRED)
include(GoogleTest)

function(zk_add_test name)
  add_executable(${name} ${ARGN} "${CMAKE_CURRENT_SOURCE_DIR}/tests/TestMain.cpp")
  target_link_libraries(${name} PRIVATE OrvaleDelayVell GTest::gtest)
  target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
  zk_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

file(GLOB ZK_TEST_AREAS CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cmake")
foreach(area ${ZK_TEST_AREAS})
  include(${area})
endforeach()
