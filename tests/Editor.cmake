# The editor without a web view: page resources, page messages, sizes, the platform layer and
# the embedded windows that follow the editor.
# Some of it needs a desktop, so the whole program runs on a private X display of its own.
add_executable(editor_tests
  tests/editor/ResourcesTest.cpp
  tests/editor/PageEventsTest.cpp
  tests/editor/StateMessagesTest.cpp
  tests/editor/SizesTest.cpp
  tests/editor/WebViewTest.cpp
  tests/editor/EmbeddedWindowsTest.cpp
  tests/TestMain.cpp)
find_package(X11 REQUIRED)
target_link_libraries(editor_tests PRIVATE zk_shared GTest::gtest X11::X11)
target_include_directories(editor_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
target_compile_definitions(editor_tests PRIVATE ZK_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
zk_warnings(editor_tests)

find_program(ZK_XVFB Xvfb REQUIRED)
add_test(NAME editor_tests
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/editor/with-xvfb.sh" "$<TARGET_FILE:editor_tests>")
set_tests_properties(editor_tests PROPERTIES TIMEOUT 300 ENVIRONMENT "ZK_XVFB=${ZK_XVFB}")

# The advice when WebKitGTK cannot be found, with its libraries hidden from the test program.
add_test(NAME editor_tests.WithoutWebKit
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/editor/webkit-hidden.sh"
    bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/editor/with-xvfb.sh" "$<TARGET_FILE:editor_tests>"
    --gtest_filter=WebView.LibrariesThatCannotBeFoundGiveTheAdviceAtOnce)
set_tests_properties(editor_tests.WithoutWebKit PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77
  ENVIRONMENT "ZK_XVFB=${ZK_XVFB}")

# The editor with its real web view and page: a library, as a plug-in is, loaded by a small runner
# on a private X display (tests/editor/live/EditorLiveTest.cpp says what it checks). Not in the
# checked builds: it runs WebKit's own processes, which are not checked code (as the window tests).
if(ZK_SANITIZE)
  return()
endif()
add_library(editor_live_tests MODULE tests/editor/live/EditorLiveTest.cpp)
target_link_libraries(editor_live_tests PRIVATE zk_shared X11::X11)
target_include_directories(editor_live_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
zk_warnings(editor_live_tests)
add_executable(editor_live_runner tests/editor/live/LiveRunner.cpp)
target_link_libraries(editor_live_runner PRIVATE ${CMAKE_DL_LIBS})
zk_warnings(editor_live_runner)
add_dependencies(editor_live_runner editor_live_tests)
add_test(NAME EditorLive.TellsThePageWhetherItsWindowIsShown
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/editor/with-xvfb.sh"
    "$<TARGET_FILE:editor_live_runner>" "$<TARGET_FILE:editor_live_tests>")
set_tests_properties(EditorLive.TellsThePageWhetherItsWindowIsShown PROPERTIES TIMEOUT 300
  ENVIRONMENT "ZK_XVFB=${ZK_XVFB}")
