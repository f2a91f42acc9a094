# The audio thread under watch: heap, lock, sleep and I/O calls are interposed
# (tests/realtime/AudioThreadWatch.*) and counted on the thread that calls processBlock. A
# sanitizer interposes the same calls, so none of this is in the checked builds.
#   - the built VST3 through JUCE's hosting: joins the host tests' program (JUCE's hosting
#     compiled once; the interposed calls only count on a watched thread)
#   - the shell processor in process, given more samples than it was prepared for
if(ZK_SANITIZE)
  return()
endif()

if(TARGET host_tests)
  target_sources(host_tests PRIVATE
    "${CMAKE_CURRENT_SOURCE_DIR}/tests/realtime/RealtimeTest.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/tests/realtime/AudioThreadWatch.cpp")
  target_compile_definitions(host_tests PRIVATE JUCE_MODAL_LOOPS_PERMITTED=1)
  target_link_libraries(host_tests PRIVATE ${CMAKE_DL_LIBS})
  set_source_files_properties(
    "${CMAKE_CURRENT_SOURCE_DIR}/tests/realtime/RealtimeTest.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/tests/realtime/AudioThreadWatch.cpp"
    PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra")
endif()

zk_add_test(realtime_shell_tests
  tests/realtime/ShellGrowthTest.cpp
  tests/realtime/AudioThreadWatch.cpp)
target_link_libraries(realtime_shell_tests PRIVATE ${CMAKE_DL_LIBS})
