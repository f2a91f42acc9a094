# Loads the built VST3 and LV2 plug-ins through JUCE's own plug-in hosting, as a DAW would.
# A program of its own: a host is not part of the plug-in, so the hosting code stays out of the
# shared code.
zk_native_render()
juce_add_console_app(host_tests PRODUCT_NAME "host_tests")
target_sources(host_tests PRIVATE
  "${CMAKE_CURRENT_SOURCE_DIR}/tests/host/HostTest.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/tests/host/FullEditionHostTest.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/tests/host/Vst3FactoryTest.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/tests/host/EditorHost.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/tests/host/HostMain.cpp")
target_compile_definitions(host_tests PRIVATE
  JUCE_PLUGINHOST_VST3=1
  JUCE_PLUGINHOST_LV2=1
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  ZK_VST3_PATH="$<TARGET_FILE_DIR:OrvaleDelayVell_VST3>/../.."
  ZK_VST3_BINARY="$<TARGET_FILE:OrvaleDelayVell_VST3>"
  ZK_LV2_PATH="$<TARGET_FILE_DIR:OrvaleDelayVell_LV2>"
  ZK_FULL_VST3_PATH="$<TARGET_FILE_DIR:OrvaleDelay_VST3>/../.."
  ZK_FULL_LV2_PATH="$<TARGET_FILE_DIR:OrvaleDelay_LV2>"
  # the full edition's presets as the plug-in's table has them, and the delay engine's own sound
  ZK_NATIVE_RENDER="$<TARGET_FILE:native_render>")
find_package(X11 REQUIRED)
target_link_libraries(host_tests PRIVATE
  juce::juce_audio_processors
  juce::juce_recommended_config_flags
  GTest::gtest
  X11::X11)
zk_quiet_juce_warnings(host_tests)
# JUCE's module sources compile into this program with their own flags; our tests with ours.
zk_source_warnings(
  "${CMAKE_CURRENT_SOURCE_DIR}/tests/host/HostTest.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/tests/host/FullEditionHostTest.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/tests/host/Vst3FactoryTest.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/tests/host/EditorHost.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/tests/host/HostMain.cpp")
add_dependencies(host_tests OrvaleDelayVell_VST3 OrvaleDelayVell_LV2 OrvaleDelay_VST3 OrvaleDelay_LV2 native_render)
# The plug-ins' own message threads open the X display (":0.0" when DISPLAY is unset), and Xlib
# ends the program when that server goes away. No test opens an editor, so they run without a
# display: a short-lived X server of another test cannot take this program down with it.
gtest_discover_tests(host_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ENVIRONMENT "DISPLAY=:65535")

# The VST3's editor as a DAW shows it, on a private X display: host_tests --editor-host opens it,
# the script drags a knob with the pointer and restores a state while it is open (screenshots in
# build/test-artefacts/).
find_program(ZK_XVFB Xvfb REQUIRED)
add_test(NAME Vst3Editor.ShowsThePageAndTalksToTheHost
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/host/vst3-editor-test.sh"
    "$<TARGET_FILE:host_tests>" "$<TARGET_FILE_DIR:OrvaleDelayVell_VST3>/../.."
    "$<TARGET_FILE:xwindow_probe>")
set_tests_properties(Vst3Editor.ShowsThePageAndTalksToTheHost PROPERTIES TIMEOUT 300
  ENVIRONMENT "ZK_XVFB=${ZK_XVFB};ZK_ARTEFACT_DIR=${CMAKE_BINARY_DIR}/test-artefacts")
# Orvale Delay's editor the same way: its page drawn, a knob drag and a preset reaching the host.
add_test(NAME FullEditor.ShowsThePageAndTalksToTheHost
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/host/full-editor-test.sh"
    "$<TARGET_FILE:host_tests>" "$<TARGET_FILE_DIR:OrvaleDelay_VST3>/../.."
    "$<TARGET_FILE:xwindow_probe>")
set_tests_properties(FullEditor.ShowsThePageAndTalksToTheHost PROPERTIES TIMEOUT 300
  ENVIRONMENT "ZK_XVFB=${ZK_XVFB};ZK_ARTEFACT_DIR=${CMAKE_BINARY_DIR}/test-artefacts")
