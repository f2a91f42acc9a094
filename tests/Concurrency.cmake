# The processor and editor from the audio and the message thread at once (preset "tsan" runs it
# under ThreadSanitizer). The editor measures its desktop, so it runs on a private X display.
add_executable(concurrency_tests tests/concurrency/ConcurrencyTest.cpp tests/TestMain.cpp)
target_link_libraries(concurrency_tests PRIVATE zk_shared GTest::gtest)
target_include_directories(concurrency_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
zk_warnings(concurrency_tests)
find_program(ZK_XVFB Xvfb REQUIRED)
add_test(NAME concurrency_tests
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/editor/with-xvfb.sh" "$<TARGET_FILE:concurrency_tests>")
set_tests_properties(concurrency_tests PROPERTIES TIMEOUT 300 ENVIRONMENT "ZK_XVFB=${ZK_XVFB}")
