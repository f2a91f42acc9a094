# The delay engine: settings and timing, the loop, flavours, stereo modes, faults.
zk_add_test(delay_tests
  tests/delay/SettingsTest.cpp
  tests/delay/LoopTest.cpp
  tests/delay/FlavourTest.cpp
  tests/delay/StereoTest.cpp
  tests/delay/PathsTest.cpp
  tests/delay/SplitLoopTest.cpp)
