# The standalone program on a private X display (Xvfb, no window manager) with a null audio device
# (or a private JACK server): closed through its window or ended by a signal, it quits with status
# 0, leaves no processes behind and keeps its state, its audio device and the input mute choice in
# its settings file. Three helpers of our own: an X11 probe that finds, clicks, photographs and
# closes windows, a guard that runs the program and names any process it leaves behind, and a
# reader/writer for the settings file. Screenshots land in build/test-artefacts/.
find_package(X11 REQUIRED)
find_package(ZLIB REQUIRED)
find_program(ZK_XVFB Xvfb REQUIRED)

add_executable(xwindow_probe "${CMAKE_CURRENT_SOURCE_DIR}/tests/standalone/XWindowProbe.cpp")
target_link_libraries(xwindow_probe PRIVATE X11::X11 X11::Xtst ZLIB::ZLIB)
zk_warnings(xwindow_probe)

add_executable(child_guard "${CMAKE_CURRENT_SOURCE_DIR}/tests/standalone/ChildGuard.cpp")
zk_warnings(child_guard)

add_executable(standalone_state "${CMAKE_CURRENT_SOURCE_DIR}/tests/standalone/StandaloneState.cpp")
target_link_libraries(standalone_state PRIVATE zk_shared)
zk_warnings(standalone_state)

# One test per way of ending the program; each run has its own X server (and JACK server).
set(zk_standalone_runs
  fresh QuitsCleanlyWhenItsWindowCloses
  seeded KeepsItsStateAcrossRuns
  sigterm SavesItsStateOnSigterm
  sigint SavesItsStateOnSigint
  sighup SavesItsStateOnSighup
  mute KeepsTheInputMuteChoice
  jack PlaysThroughJack
  jackfirst ChoosesJackWhenAServerRuns
  page ShowsThePageAndItsKnobMovesTheParameter
  webkit QuitsWhileItsWebViewProcessIsSlowToQuit
  webcrash ReloadsThePageWhenItsWebProcessDiesAndQuits)
while(zk_standalone_runs)
  list(POP_FRONT zk_standalone_runs run name)
  add_test(NAME Standalone.${name}
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/standalone/standalone-test.sh"
      "$<TARGET_FILE:OrvaleDelayVell_Standalone>" "$<TARGET_FILE:xwindow_probe>"
      "$<TARGET_FILE:child_guard>" "$<TARGET_FILE:standalone_state>" ${run})
  # The script bounds each wait itself; the timeout only catches a hang outside them.
  set_tests_properties(Standalone.${name} PROPERTIES TIMEOUT 300
    ENVIRONMENT "ZK_XVFB=${ZK_XVFB};ZK_ARTEFACT_DIR=${CMAKE_BINARY_DIR}/test-artefacts")
endwhile()
# Orvale Delay's program through JACK, as a client of its own name
add_test(NAME Standalone.FullEditionPlaysThroughJack
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/standalone/standalone-test.sh"
    "$<TARGET_FILE:OrvaleDelay_Standalone>" "$<TARGET_FILE:xwindow_probe>"
    "$<TARGET_FILE:child_guard>" "$<TARGET_FILE:standalone_state>" jack)
set_tests_properties(Standalone.FullEditionPlaysThroughJack PROPERTIES TIMEOUT 300
  ENVIRONMENT "ZK_XVFB=${ZK_XVFB};ZK_ARTEFACT_DIR=${CMAKE_BINARY_DIR}/test-artefacts;ZK_TITLE=Orvale Delay;ZK_SHOT_PREFIX=full-standalone")
# Orvale Delay's program: a factory preset chosen from its Options menu
add_test(NAME Standalone.FullEditionChoosesAPresetFromItsMenu
  COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/standalone/standalone-test.sh"
    "$<TARGET_FILE:OrvaleDelay_Standalone>" "$<TARGET_FILE:xwindow_probe>"
    "$<TARGET_FILE:child_guard>" "$<TARGET_FILE:standalone_state>" presets)
set_tests_properties(Standalone.FullEditionChoosesAPresetFromItsMenu PROPERTIES TIMEOUT 300
  ENVIRONMENT "ZK_XVFB=${ZK_XVFB};ZK_ARTEFACT_DIR=${CMAKE_BINARY_DIR}/test-artefacts;ZK_TITLE=Orvale Delay;ZK_SHOT_PREFIX=full-standalone")
# one JACK server at a time (servers of one user share a registry; see private-jack.sh)
set_tests_properties(Standalone.PlaysThroughJack Standalone.ChoosesJackWhenAServerRuns Standalone.FullEditionPlaysThroughJack
  PROPERTIES RESOURCE_LOCK jack)
