# libFuzzer targets (asan preset, ZK_FUZZ): a saved state restored into the processor, the
# parameters' typed text and label repair, and the page's requests to the editor; and the web
# engine's messages in Node. Each runs briefly from its corpus in tests/fuzz/corpus
# under ctest; scripts/fuzz.sh runs them for longer.
set(ZK_FUZZ_SECONDS 20 CACHE STRING "Seconds each fuzz target runs under ctest")

# The web engine's messages: a seeded loop in Node (tests/fuzz/web-settings.fuzz.js), in the
# release build's tests (the checked builds are about native code).
if(NOT ZK_SANITIZE)
  find_program(ZK_NODE node REQUIRED)
  add_test(NAME Fuzz.web_settings
    COMMAND "${ZK_NODE}" "${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/web-settings.fuzz.js" ${ZK_FUZZ_SECONDS} 1)
  set_tests_properties(Fuzz.web_settings PROPERTIES TIMEOUT 300)
endif()

if(NOT ZK_FUZZ)
  return()
endif()

# zk_add_fuzzer(name source corpus seed [command that runs the rest...])
function(zk_add_fuzzer name source corpus seed)
  add_executable(${name} "${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/${source}")
  target_link_libraries(${name} PRIVATE zk_shared)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  zk_warnings(${name})
  add_test(NAME Fuzz.${name}
    COMMAND ${ARGN} bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/fuzz-run.sh" "$<TARGET_FILE:${name}>"
      "${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/corpus/${corpus}" ${ZK_FUZZ_SECONDS} ${seed})
  set_tests_properties(Fuzz.${name} PROPERTIES TIMEOUT 300)
endfunction()

zk_add_fuzzer(fuzz_state FuzzState.cpp state 1)
zk_add_fuzzer(fuzz_parameters FuzzParameters.cpp parameters 2)
# the editor measures its desktop: a private X display
find_program(ZK_XVFB Xvfb REQUIRED)
zk_add_fuzzer(fuzz_page_events FuzzPageEvents.cpp page-events 3
  env "ZK_XVFB=${ZK_XVFB}" bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/editor/with-xvfb.sh")
