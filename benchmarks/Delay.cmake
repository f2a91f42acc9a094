# The delay engine's cost, run by hand: delay_bench prints ns per stereo frame and the multiple of
# real time; delay_frames runs a fixed number of blocks for benchmarks/delay-callgrind.sh, which
# counts instructions per stereo frame.
add_executable(delay_bench "${CMAKE_CURRENT_SOURCE_DIR}/benchmarks/DelayBench.cpp")
target_link_libraries(delay_bench PRIVATE zk_shared)
zk_warnings(delay_bench)

add_executable(delay_frames "${CMAKE_CURRENT_SOURCE_DIR}/benchmarks/DelayFrames.cpp")
target_link_libraries(delay_frames PRIVATE zk_shared)
zk_warnings(delay_frames)

# A long noise render of every flavour and mode, to compare two builds of the processing path.
add_executable(delay_render "${CMAKE_CURRENT_SOURCE_DIR}/benchmarks/DelayRender.cpp")
target_link_libraries(delay_render PRIVATE zk_shared)
zk_warnings(delay_render)
