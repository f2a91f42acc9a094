# The LV2 plug-in: an LV2 entry of our own (Shared/lv2) around the shell processor, in the bundle
# folder JUCE's formats use (OrvaleDelayVell_artefacts/<config>/LV2/Orvale Delay Vell.lv2).
# JUCE's LV2 wrapper publishes parameters as patch properties only, which most Linux hosts cannot
# automate; this one has a control port per setting. The bundle's description is written after
# linking by zk_lv2_bundle, from the processor's own settings. Linux only: its message thread, the
# embedded X11 editor and the export list are Linux's.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()
add_library(OrvaleDelayVell_LV2 MODULE
  "${CMAKE_CURRENT_SOURCE_DIR}/Shared/lv2/ZkLv2Plugin.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/Shared/lv2/ZkLv2Ui.cpp")
target_include_directories(OrvaleDelayVell_LV2 PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/Shared/lv2")
target_link_libraries(OrvaleDelayVell_LV2 PRIVATE zk_shared)
# Only the LV2 entry points (and the web view helper's entry) leave the library: a host may load
# other JUCE plug-ins beside it.
target_link_options(OrvaleDelayVell_LV2 PRIVATE
  "-Wl,--no-undefined"
  "-Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/cmake/lv2-exports.map")
set_target_properties(OrvaleDelayVell_LV2 PROPERTIES
  PREFIX "lib"
  OUTPUT_NAME "Orvale Delay Vell"
  LIBRARY_OUTPUT_DIRECTORY "$<TARGET_FILE_DIR:OrvaleDelayVell>/LV2/Orvale Delay Vell.lv2"
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/cmake/lv2-exports.map")
zk_warnings(OrvaleDelayVell_LV2)
add_dependencies(OrvaleDelayVell_All OrvaleDelayVell_LV2)

# The code that writes the bundle's description (also used by the tests that compare it).
add_library(zk_lv2_ttl STATIC "${CMAKE_CURRENT_SOURCE_DIR}/Shared/lv2/ZkLv2Ttl.cpp")
target_include_directories(zk_lv2_ttl PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/Shared/lv2")
target_link_libraries(zk_lv2_ttl PUBLIC zk_shared)
zk_warnings(zk_lv2_ttl)

add_executable(zk_lv2_bundle "${CMAKE_CURRENT_SOURCE_DIR}/tools/lv2-bundle/Lv2Bundle.cpp")
target_link_libraries(zk_lv2_bundle PRIVATE zk_lv2_ttl)
zk_warnings(zk_lv2_bundle)
add_custom_command(TARGET OrvaleDelayVell_LV2 POST_BUILD
  COMMAND zk_lv2_bundle "$<TARGET_FILE_DIR:OrvaleDelayVell_LV2>" "$<TARGET_FILE_NAME:OrvaleDelayVell_LV2>"
  COMMENT "Writing the LV2 bundle's description"
  VERBATIM)
