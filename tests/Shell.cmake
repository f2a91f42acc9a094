zk_add_test(shell_tests
  tests/shell/SettingsTest.cpp
  tests/shell/ParametersTest.cpp
  tests/shell/ShellProcessorTest.cpp
  tests/shell/StateTest.cpp)
