# The web copy of the delay engine, run in Node: its frame, its settings messages and meters, the
# preview's generated sounds, and its parity with the native engine. native_render renders the
# native engine for the parity test, on the same input and settings, and writes the render
# command's drum loop for the test that it is the page's (cmake/Tests.cmake).
zk_native_render()

find_program(ZK_NODE node REQUIRED)
add_test(NAME web_engine_tests COMMAND "${ZK_NODE}" --test tests/webengine/
         WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
set_tests_properties(web_engine_tests PROPERTIES
  ENVIRONMENT "ZK_NATIVE_RENDER=$<TARGET_FILE:native_render>"
  TIMEOUT 600)
