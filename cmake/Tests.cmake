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

# native_render: the delay engine rendered on its own (no shell), and the full edition's preset
# table printed, for the tests that hold other paths against them (the web engine's parity, the
# full edition's host tests). Made once, by the first area that needs it.
function(zk_native_render)
  if(TARGET native_render)
    return()
  endif()
  add_executable(native_render
    "${CMAKE_CURRENT_SOURCE_DIR}/tests/webengine/NativeRender.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/tools/render/DrumLoop.cpp")
  target_include_directories(native_render PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tools/render")
  target_link_libraries(native_render PRIVATE zk_shared)
  zk_warnings(native_render)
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
