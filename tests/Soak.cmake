# The soak: the built VST3 and LV2 through JUCE's plug-in hosting under every rate, block size,
# automation, state round trips and hostile input (tests/soak/SoakTest.cpp). It joins the host
# tests' program, whose JUCE hosting is compiled once for both. A short run under ctest;
# scripts/soak.sh runs an hour of audio.
if(NOT TARGET host_tests)
  return()
endif()
target_sources(host_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests/soak/SoakTest.cpp")
set_source_files_properties("${CMAKE_CURRENT_SOURCE_DIR}/tests/soak/SoakTest.cpp"
  PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra")
