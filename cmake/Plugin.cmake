# The product: one shared-code target (OrvaleDelayVell) holding JUCE's modules and all our native
# code, linked by the VST3, LV2 and standalone wrappers and by the tests and benchmarks.
#
# Identity: the names, version and the two four-character codes below are what hosts store in
# their projects (the VST3 class ids are made from the codes), so they must never change. On
# Windows JUCE writes each file's version resource from them: company "Quellsound", description
# and product name "Orvale Delay Vell", version texts "0.2.0", numeric file version 0.2.0.0 (the
# numeric product version stays 0.0.0.0).
juce_add_plugin(OrvaleDelayVell
  PRODUCT_NAME "Orvale Delay Vell"
  COMPANY_NAME "Quellsound"
  VERSION 0.2.0
  PLUGIN_MANUFACTURER_CODE ZKQs
  PLUGIN_CODE DlyV
  FORMATS VST3 Standalone
  IS_SYNTH FALSE
  NEEDS_MIDI_INPUT FALSE
  NEEDS_MIDI_OUTPUT FALSE
  IS_MIDI_EFFECT FALSE
  EDITOR_WANTS_KEYBOARD_FOCUS TRUE
  NEEDS_WEB_BROWSER TRUE
  NEEDS_WEBVIEW2 TRUE
  VST3_CATEGORIES Fx Delay
  COPY_PLUGIN_AFTER_BUILD FALSE)

file(GLOB ZK_SHARED_SOURCES CONFIGURE_DEPENDS
  "${CMAKE_CURRENT_SOURCE_DIR}/Shared/vst3/*.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/vst3/Source/*.cpp")
# Platform files end in _linux.cpp or _windows.cpp: only the running platform's are built.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  list(FILTER ZK_SHARED_SOURCES EXCLUDE REGEX "_linux\\.cpp$")
endif()
if(NOT WIN32)
  list(FILTER ZK_SHARED_SOURCES EXCLUDE REGEX "_windows\\.cpp$")
endif()
target_sources(OrvaleDelayVell PRIVATE ${ZK_SHARED_SOURCES})
target_include_directories(OrvaleDelayVell PUBLIC
  "${CMAKE_CURRENT_SOURCE_DIR}/Shared/vst3"
  "${CMAKE_CURRENT_SOURCE_DIR}/vst3/Source")

target_compile_definitions(OrvaleDelayVell
  PUBLIC
    JUCE_WEB_BROWSER=1
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JucePlugin_LV2URI="urn:quellsound:orvale-delay-vell"
    # Windows: the editor needs the WebView2 (Edge) backend, linked with its static loader (no DLL
    # beside the plug-in), not the old Internet Explorer control.
    $<$<PLATFORM_ID:Windows>:JUCE_USE_WIN_WEBVIEW2=1>
    $<$<PLATFORM_ID:Windows>:JUCE_USE_WIN_WEBVIEW2_WITH_STATIC_LINKING=1>)

target_link_libraries(OrvaleDelayVell
  PRIVATE
    juce::juce_audio_utils
    juce::juce_gui_extra
    $<TARGET_NAME_IF_EXISTS:PkgConfig::ZK_CODECS>
  PUBLIC
    juce::juce_recommended_config_flags)
zk_warnings(OrvaleDelayVell)

# Programs of our own (tests, benchmarks, tools) link zk_shared: the shared code with JUCE's
# headers and definitions, without compiling the modules again. (The plug-in wrappers link the
# shared code directly: they set the format definitions themselves.)
add_library(zk_shared INTERFACE)
target_link_libraries(zk_shared INTERFACE OrvaleDelayVell)
target_include_directories(zk_shared INTERFACE $<TARGET_PROPERTY:OrvaleDelayVell,INCLUDE_DIRECTORIES>)
target_compile_definitions(zk_shared INTERFACE $<TARGET_PROPERTY:OrvaleDelayVell,COMPILE_DEFINITIONS>)

zk_quiet_juce_warnings(OrvaleDelayVell)
zk_quiet_juce_warnings(OrvaleDelayVell_VST3)
