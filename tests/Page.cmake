# The page tests run in headless Chromium through playwright-core (npm test).
find_program(ZK_NPM npm REQUIRED)
add_test(NAME page_tests COMMAND "${ZK_NPM}" test --silent WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
set_tests_properties(page_tests PROPERTIES TIMEOUT 600)
