zk_add_test(frame_tests tests/frame/FrameTest.cpp tests/frame/BlockOpsTest.cpp tests/frame/DryWetMixerTest.cpp)
