# The soak: the built VST3 and LV2 through JUCE's plug-in hosting under every rate, block size,
# automation, state round trips and hostile input (tests/soak/SoakTest.cpp). A short run under
# ctest; scripts/soak.sh runs an hour of audio.
juce_add_console_app(soak_tests PRODUCT_NAME "soak_tests")
target_sources(soak_tests PRIVATE
  "${CMAKE_CURRENT_SOURCE_DIR}/tests/soak/SoakTest.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/tests/TestMain.cpp")
target_compile_definitions(soak_tests PRIVATE
  JUCE_PLUGINHOST_VST3=1
  JUCE_PLUGINHOST_LV2=1
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  ZK_VST3_PATH="$<TARGET_FILE_DIR:OrvaleDelayVell_VST3>/../.."
  ZK_LV2_PATH="$<TARGET_FILE_DIR:OrvaleDelayVell_LV2>")
target_link_libraries(soak_tests PRIVATE
  juce::juce_audio_processors
  juce::juce_recommended_config_flags
  GTest::gtest)
target_compile_options(soak_tests PRIVATE $<$<COMPILE_LANGUAGE:C>:-Wno-maybe-uninitialized> -Wno-multichar)
set_source_files_properties("${CMAKE_CURRENT_SOURCE_DIR}/tests/soak/SoakTest.cpp"
  PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra")
add_dependencies(soak_tests OrvaleDelayVell_VST3 OrvaleDelayVell_LV2)
gtest_discover_tests(soak_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 ENVIRONMENT "DISPLAY=:65535")
