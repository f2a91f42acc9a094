# The audio thread under watch: the built VST3 through JUCE's hosting, in a program whose heap,
# lock, sleep and I/O calls are interposed (tests/realtime/AudioThreadWatch.*). A sanitizer
# interposes the same calls, so this program is left out of the checked builds.
if(ZK_SANITIZE)
  return()
endif()

juce_add_console_app(realtime_tests PRODUCT_NAME "realtime_tests")
target_sources(realtime_tests PRIVATE
  "${CMAKE_CURRENT_SOURCE_DIR}/tests/realtime/RealtimeTest.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/tests/realtime/AudioThreadWatch.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/tests/TestMain.cpp")
target_compile_definitions(realtime_tests PRIVATE
  JUCE_PLUGINHOST_VST3=1
  JUCE_MODAL_LOOPS_PERMITTED=1
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  ZK_VST3_PATH="$<TARGET_FILE_DIR:OrvaleDelayVell_VST3>/../..")
target_link_libraries(realtime_tests PRIVATE
  juce::juce_audio_processors
  juce::juce_recommended_config_flags
  GTest::gtest
  ${CMAKE_DL_LIBS})
target_compile_options(realtime_tests PRIVATE $<$<COMPILE_LANGUAGE:C>:-Wno-maybe-uninitialized> -Wno-multichar)
set_source_files_properties(
  "${CMAKE_CURRENT_SOURCE_DIR}/tests/realtime/RealtimeTest.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/tests/realtime/AudioThreadWatch.cpp"
  PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra")
add_dependencies(realtime_tests OrvaleDelayVell_VST3)
gtest_discover_tests(realtime_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ENVIRONMENT "DISPLAY=:65535")

# The shell itself, in process, with the same watch: what an oversized block costs.
zk_add_test(realtime_shell_tests
  tests/realtime/ShellGrowthTest.cpp
  tests/realtime/AudioThreadWatch.cpp)
target_link_libraries(realtime_shell_tests PRIVATE ${CMAKE_DL_LIBS})
