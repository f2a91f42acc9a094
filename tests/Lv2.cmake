# The LV2 plug-in in LV2 hosts: a small lilv host of our own (ports against the processor's
# parameters, repeats timed by the host's transport, state into a fresh instance, allocations and
# locks counted in run(), the heap left as it was by instances and state round trips, the editor
# in a host's window), and Debian's own hosts run headless
# (lv2file and lv2apply render files, jalv under a JACK server with the dummy driver, jalv.gtk3 shows the
# editor on a private Xvfb, Ardour 7's headless Lua tool automates and saves a session).
if(NOT TARGET OrvaleDelayVell_LV2)
  return()
endif()
pkg_check_modules(ZK_LILV REQUIRED IMPORTED_TARGET lilv-0)
find_package(X11 REQUIRED)

add_executable(lv2_tests
  "${CMAKE_CURRENT_SOURCE_DIR}/tests/lv2/Lv2PluginTest.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/tests/lv2/Lv2EditorTest.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/tests/lv2/Lv2HeapTest.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/tests/lv2/Lv2FullEditionTest.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/tests/lv2/Interposer.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/tests/TestMain.cpp")
target_link_libraries(lv2_tests PRIVATE zk_shared GTest::gtest PkgConfig::ZK_LILV X11::X11 ${CMAKE_DL_LIBS})
target_include_directories(lv2_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}/Shared/lv2")
target_compile_definitions(lv2_tests PRIVATE ZK_LV2_DIR="$<TARGET_FILE_DIR:OrvaleDelayVell_LV2>"
  ZK_FULL_LV2_DIR="$<TARGET_FILE_DIR:OrvaleDelay_LV2>")
# the test's own malloc and pthread_mutex_lock must be the ones the loaded plug-in calls
set_target_properties(lv2_tests PROPERTIES ENABLE_EXPORTS ON)
zk_warnings(lv2_tests)
add_dependencies(lv2_tests OrvaleDelayVell_LV2 OrvaleDelay_LV2)
# The plug-in's message thread opens the X display; without one it runs headless (see Host.cmake).
# The editor test runs in lv2-hosts-test.sh, on a display of its own.
gtest_discover_tests(lv2_tests DISCOVERY_TIMEOUT 60 TEST_FILTER "-Lv2Editor.*"
  PROPERTIES TIMEOUT 300 ENVIRONMENT "DISPLAY=:65535")

find_program(ZK_XVFB Xvfb REQUIRED)
foreach(host lv2file jalv editor ardour)
  add_test(NAME Lv2Hosts.${host}
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/lv2/lv2-hosts-test.sh" ${host}
      "$<TARGET_FILE_DIR:OrvaleDelayVell_LV2>" "$<TARGET_FILE:lv2_tests>")
  set_tests_properties(Lv2Hosts.${host} PROPERTIES TIMEOUT 300 ENVIRONMENT "ZK_XVFB=${ZK_XVFB}")
endforeach()
# Orvale Delay's factory presets in jalv and Ardour
add_test(NAME Lv2Hosts.presets
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/lv2/lv2-hosts-test.sh" presets
    "$<TARGET_FILE_DIR:OrvaleDelay_LV2>" "$<TARGET_FILE:lv2_tests>")
# jalv for up to 30 s and one Ardour run of up to 240 s (as the ardour test's steps)
set_tests_properties(Lv2Hosts.presets PROPERTIES TIMEOUT 400 ENVIRONMENT "ZK_XVFB=${ZK_XVFB}")
# one JACK server at a time (servers of one user share a registry; see private-jack.sh)
set_tests_properties(Lv2Hosts.jalv Lv2Hosts.presets Lv2Hosts.editor Lv2Hosts.ardour PROPERTIES RESOURCE_LOCK jack)
# two Ardour runs of up to 240 s each (lv2-hosts-test.sh)
set_tests_properties(Lv2Hosts.ardour PROPERTIES TIMEOUT 600)
