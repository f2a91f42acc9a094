# The render command as a user runs it (its own process), the demo loop, and the README's main
# job run as CI runs it, into a temporary folder.
zk_add_test(render_tests tests/render/RenderTest.cpp tools/render/DrumLoop.cpp)
target_include_directories(render_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tools/render")
target_compile_definitions(render_tests PRIVATE
  ZK_RENDER_BINARY="$<TARGET_FILE:orvale-render>"
  ZK_FULL_RENDER_BINARY="$<TARGET_FILE:orvale-delay-render>")
add_dependencies(render_tests orvale-render orvale-delay-render)

add_test(NAME Render.MainJobWritesTheDemoLoopAndItsPicture
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/render/main-job-test.sh" "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_BINARY_DIR}")
set_tests_properties(Render.MainJobWritesTheDemoLoopAndItsPicture PROPERTIES TIMEOUT 300)
