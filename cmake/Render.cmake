# orvale-render: the offline render command. It links the shared code (JUCE's modules, the shell
# processor and the edition) and plays audio through the plug-in's own processor; installed with
# the plug-ins by scripts/install.sh.
add_executable(orvale-render
  "${CMAKE_CURRENT_SOURCE_DIR}/tools/render/RenderMain.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/tools/render/DrumLoop.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/tools/render/Options.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/tools/render/Parameters.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/tools/render/Plot.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/tools/render/Progress.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/tools/render/Renderer.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/tools/render/SafeFile.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/tools/render/Source.cpp")
target_link_libraries(orvale-render PRIVATE zk_shared)
target_compile_definitions(orvale-render PRIVATE ZK_VERSION="${PROJECT_VERSION}")
# The demo loop follows the browser preview's arithmetic step by step: no fused multiply-adds
# (MSVC does not contract unless asked to).
set_source_files_properties("${CMAKE_CURRENT_SOURCE_DIR}/tools/render/DrumLoop.cpp"
  PROPERTIES COMPILE_OPTIONS "$<$<NOT:$<CXX_COMPILER_ID:MSVC>>:-ffp-contract=off>")
zk_warnings(orvale-render)
