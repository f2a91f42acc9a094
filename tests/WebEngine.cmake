# The web copy of the delay engine, run in Node: its frame, its settings messages and meters, the
# preview's generated sounds, and its parity with the native engine. delay_render renders the
# native engine for the parity test, on the same input and settings.
add_executable(delay_render "${CMAKE_CURRENT_SOURCE_DIR}/tests/webengine/DelayRender.cpp")
target_link_libraries(delay_render PRIVATE zk_shared)
zk_warnings(delay_render)

find_program(ZK_NODE node REQUIRED)
add_test(NAME web_engine_tests COMMAND "${ZK_NODE}" --test tests/webengine/
         WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
set_tests_properties(web_engine_tests PROPERTIES
  ENVIRONMENT "ZK_DELAY_RENDER=$<TARGET_FILE:delay_render>"
  TIMEOUT 600)
