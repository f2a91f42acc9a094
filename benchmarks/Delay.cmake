# The delay engine's cost: a Google Benchmark table (delay_bench) and a plain frame runner for
# callgrind (delay_frames, driven by benchmarks/delay-callgrind.sh).
find_package(benchmark REQUIRED)

add_executable(delay_bench "${CMAKE_CURRENT_SOURCE_DIR}/benchmarks/DelayBench.cpp")
target_link_libraries(delay_bench PRIVATE zk_shared benchmark::benchmark)
zk_warnings(delay_bench)

add_executable(delay_frames "${CMAKE_CURRENT_SOURCE_DIR}/benchmarks/DelayFrames.cpp")
target_link_libraries(delay_frames PRIVATE zk_shared)
zk_warnings(delay_frames)
