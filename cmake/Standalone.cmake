# The standalone program: JUCE's standalone window in an application of our own
# (Shared/vst3/standalone/), which saves on SIGTERM/SIGINT/SIGHUP and keeps the input mute choice.
# Linux studios route audio through JACK (or PipeWire's JACK layer): JUCE offers it as a device
# type beside ALSA. JUCE loads libjack at run time, so the program still starts without it.
target_compile_definitions(OrvaleDelayVell PUBLIC $<$<PLATFORM_ID:Linux>:JUCE_JACK=1>)

target_compile_definitions(OrvaleDelayVell_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
set(zk_standalone_sources
  "${CMAKE_CURRENT_SOURCE_DIR}/Shared/vst3/standalone/ZkStandaloneApp.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/Shared/vst3/standalone/ZkQuitSignals.cpp")
target_sources(OrvaleDelayVell_Standalone PRIVATE ${zk_standalone_sources})
target_include_directories(OrvaleDelayVell_Standalone PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/Shared/vst3/standalone")
zk_source_warnings(${zk_standalone_sources})
