# The VST3's editor through JUCE's VST3 hosting in a small host of our own, on a private X display:
# the page drawn in the real WebKit view, a knob dragged with the pointer reaching the host as a
# gesture with values, a state restored while the editor is open shown on the page. A GUI
# application (not a console program): JUCE installs its X error handler only for applications.
juce_add_gui_app(vst3_editor_host PRODUCT_NAME "vst3_editor_host")
target_sources(vst3_editor_host PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests/editorhost/EditorHost.cpp")
target_compile_definitions(vst3_editor_host PRIVATE
  JUCE_PLUGINHOST_VST3=1
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0)
target_link_libraries(vst3_editor_host PRIVATE
  juce::juce_audio_processors
  juce::juce_recommended_config_flags)
zk_quiet_juce_warnings(vst3_editor_host)
zk_source_warnings("${CMAKE_CURRENT_SOURCE_DIR}/tests/editorhost/EditorHost.cpp")
add_dependencies(vst3_editor_host OrvaleDelayVell_VST3 xwindow_probe)

add_test(NAME EditorHost.Vst3EditorShowsThePageAndTalksToTheHost
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/editorhost/vst3-editor-test.sh"
    "$<TARGET_FILE:vst3_editor_host>" "$<TARGET_FILE_DIR:OrvaleDelayVell_VST3>/../.."
    "$<TARGET_FILE:xwindow_probe>")
set_tests_properties(EditorHost.Vst3EditorShowsThePageAndTalksToTheHost PROPERTIES TIMEOUT 300
  ENVIRONMENT "ZK_XVFB=${ZK_XVFB};ZK_ARTEFACT_DIR=${CMAKE_BINARY_DIR}/test-artefacts")
