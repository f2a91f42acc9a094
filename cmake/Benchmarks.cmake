# Benchmarks are built with everything else and run by hand (see README), never by ctest.
file(GLOB ZK_BENCH_AREAS CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/benchmarks/*.cmake")
foreach(area ${ZK_BENCH_AREAS})
  include(${area})
endforeach()
