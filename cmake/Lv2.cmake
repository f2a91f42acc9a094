# An edition's LV2 plug-in: an LV2 entry of our own (Shared/lv2) around the shell processor, in the
# bundle folder JUCE's formats use (<target>_artefacts/<config>/LV2/<name>.lv2). JUCE's LV2 wrapper
# publishes parameters as patch properties only, which most Linux hosts cannot automate; this one
# has a control port per setting. The bundle's description is written after linking by
# <target>_Lv2Bundle, from the processor's own settings and the edition's identity. Linux only: its
# message thread, the embedded X11 editor and the export list are Linux's.
function(zk_edition_lv2 target name)
  set(lv2 ${target}_LV2)
  add_library(${lv2} MODULE
    "${ZK_EDITION_SOURCE_DIR}/Shared/lv2/ZkLv2Plugin.cpp"
    "${ZK_EDITION_SOURCE_DIR}/Shared/lv2/ZkLv2Ui.cpp")
  target_include_directories(${lv2} PRIVATE "${ZK_EDITION_SOURCE_DIR}/Shared/lv2")
  target_link_libraries(${lv2} PRIVATE ${target}_Code)
  # Only the LV2 entry points (and the web view helper's entry) leave the library: a host may load
  # other JUCE plug-ins beside it.
  target_link_options(${lv2} PRIVATE
    "-Wl,--no-undefined"
    "-Wl,--version-script=${ZK_EDITION_SOURCE_DIR}/cmake/lv2-exports.map")
  set_target_properties(${lv2} PROPERTIES
    PREFIX "lib"
    OUTPUT_NAME "${name}"
    LIBRARY_OUTPUT_DIRECTORY "$<TARGET_FILE_DIR:${target}>/LV2/${name}.lv2"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS "${ZK_EDITION_SOURCE_DIR}/cmake/lv2-exports.map")
  zk_warnings(${lv2})
  add_dependencies(${target}_All ${lv2})

  # The code that writes the bundle's description (also used by the tests that compare it).
  add_library(${target}_Lv2Ttl STATIC "${ZK_EDITION_SOURCE_DIR}/Shared/lv2/ZkLv2Ttl.cpp")
  target_include_directories(${target}_Lv2Ttl PUBLIC "${ZK_EDITION_SOURCE_DIR}/Shared/lv2")
  target_link_libraries(${target}_Lv2Ttl PUBLIC ${target}_Code)
  zk_warnings(${target}_Lv2Ttl)

  add_executable(${target}_Lv2Bundle "${ZK_EDITION_SOURCE_DIR}/tools/lv2-bundle/Lv2Bundle.cpp")
  target_link_libraries(${target}_Lv2Bundle PRIVATE ${target}_Lv2Ttl)
  zk_warnings(${target}_Lv2Bundle)
  # the description is written again whenever its writer changes, not only when the module does
  add_dependencies(${lv2} ${target}_Lv2Bundle)
  set_property(TARGET ${lv2} APPEND PROPERTY LINK_DEPENDS "$<TARGET_FILE:${target}_Lv2Bundle>")
  add_custom_command(TARGET ${lv2} POST_BUILD
    COMMAND ${target}_Lv2Bundle "$<TARGET_FILE_DIR:${lv2}>" "$<TARGET_FILE_NAME:${lv2}>"
    COMMENT "Writing the LV2 bundle's description"
    VERBATIM)
endfunction()
