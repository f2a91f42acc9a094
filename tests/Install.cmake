# scripts/install.sh into a scratch HOME from this build directory (never building from here: the
# test runs only once the build has made the plug-ins and the standalone program).
add_test(NAME Install.PutsPluginsAndProgramInPlace
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/install/install-test.sh"
    "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_BINARY_DIR}" "$<CONFIG>")
set_tests_properties(Install.PutsPluginsAndProgramInPlace PROPERTIES TIMEOUT 120)
