# scripts/install.sh into a scratch HOME from this build directory (never building from here: the
# test runs only once the build has made the plug-ins and the standalone program), then the
# installed program started by name on a private X display.
find_program(ZK_XVFB Xvfb REQUIRED)
add_test(NAME Install.PutsPluginsAndProgramInPlace
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/install/install-test.sh"
    "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_BINARY_DIR}" "$<CONFIG>" "$<TARGET_FILE:xwindow_probe>")
set_tests_properties(Install.PutsPluginsAndProgramInPlace PROPERTIES TIMEOUT 300
  ENVIRONMENT "ZK_XVFB=${ZK_XVFB};ZK_ARTEFACT_DIR=${CMAKE_BINARY_DIR}/test-artefacts")
