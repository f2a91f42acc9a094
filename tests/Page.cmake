# The page tests run in headless Chromium through playwright-core (npm test). edition_facts prints
# the edition's native description and map for the test that holds the page against them.
add_executable(edition_facts "${CMAKE_CURRENT_SOURCE_DIR}/tests/edition/EditionFacts.cpp")
target_link_libraries(edition_facts PRIVATE zk_shared)
zk_warnings(edition_facts)

find_program(ZK_NPM npm REQUIRED)
add_test(NAME page_tests COMMAND "${ZK_NPM}" test --silent WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
# Screenshots land in build/test-artefacts/.
set_tests_properties(page_tests PROPERTIES
  ENVIRONMENT "ZK_EDITION_FACTS=$<TARGET_FILE:edition_facts>;ZK_ARTEFACT_DIR=${CMAKE_BINARY_DIR}/test-artefacts"
  TIMEOUT 600)
