# The standalone program on a private X display (Xvfb, no window manager) with a null audio device:
# its window closed as a window manager closes it, it quits with status 0, leaves no processes
# behind and keeps its state in its settings file. Three helpers of our own: an X11 probe that finds
# and closes the window, a guard that runs the program and names any process it leaves behind, and
# a reader/writer for the state in the settings file.
find_package(X11 REQUIRED)
find_program(ZK_XVFB Xvfb REQUIRED)

add_executable(xwindow_probe "${CMAKE_CURRENT_SOURCE_DIR}/tests/standalone/XWindowProbe.cpp")
target_link_libraries(xwindow_probe PRIVATE X11::X11)
zk_warnings(xwindow_probe)

add_executable(child_guard "${CMAKE_CURRENT_SOURCE_DIR}/tests/standalone/ChildGuard.cpp")
zk_warnings(child_guard)

add_executable(standalone_state "${CMAKE_CURRENT_SOURCE_DIR}/tests/standalone/StandaloneState.cpp")
target_link_libraries(standalone_state PRIVATE zk_shared)
zk_warnings(standalone_state)

foreach(run fresh seeded)
  if(run STREQUAL "fresh")
    set(name "Standalone.QuitsCleanlyWhenItsWindowCloses")
  else()
    set(name "Standalone.KeepsItsStateAcrossRuns")
  endif()
  add_test(NAME ${name}
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/standalone/standalone-test.sh"
      "$<TARGET_FILE:OrvaleDelayVell_Standalone>" "$<TARGET_FILE:xwindow_probe>"
      "$<TARGET_FILE:child_guard>" "$<TARGET_FILE:standalone_state>" ${run})
  # The script bounds each wait itself; the timeout only catches a hang outside them.
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 ENVIRONMENT "ZK_XVFB=${ZK_XVFB}")
endforeach()
