# An edition's standalone program: JUCE's standalone window in an application of our own
# (Shared/vst3/standalone/), which saves on SIGTERM/SIGINT/SIGHUP and keeps the input mute choice.
function(zk_edition_standalone target)
  target_compile_definitions(${target}_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
  set(sources "${ZK_EDITION_SOURCE_DIR}/Shared/vst3/standalone/ZkStandaloneApp.cpp")
  # one file per operating system: <name>_linux.cpp, <name>_windows.cpp
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    list(APPEND sources
      "${ZK_EDITION_SOURCE_DIR}/Shared/vst3/standalone/ZkQuitSignals_linux.cpp"
      "${ZK_EDITION_SOURCE_DIR}/Shared/vst3/standalone/ZkOwnFile_linux.cpp")
  elseif(WIN32)
    list(APPEND sources "${ZK_EDITION_SOURCE_DIR}/Shared/vst3/standalone/ZkQuitSignals_windows.cpp")
  endif()
  target_sources(${target}_Standalone PRIVATE ${sources})
  target_include_directories(${target}_Standalone PRIVATE "${ZK_EDITION_SOURCE_DIR}/Shared/vst3/standalone")
  zk_source_warnings(${sources})
endfunction()
