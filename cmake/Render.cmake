# An edition's offline render command. It links the edition's code (JUCE's modules, the shell
# processor and the edition) and plays audio through the plug-in's own processor; installed with
# the plug-ins by scripts/install.sh.
function(zk_edition_render target command)
  set(dir "${ZK_EDITION_SOURCE_DIR}/tools/render")
  add_executable(${command}
    "${dir}/RenderMain.cpp"
    "${dir}/DrumLoop.cpp"
    "${dir}/Options.cpp"
    "${dir}/Parameters.cpp"
    "${dir}/Plot.cpp"
    "${dir}/Progress.cpp"
    "${dir}/Renderer.cpp"
    "${dir}/SafeFile.cpp"
    "${dir}/Source.cpp")
  target_link_libraries(${command} PRIVATE ${target}_Code)
  # The demo loop follows the browser preview's arithmetic step by step: no fused multiply-adds
  # (MSVC does not contract unless asked to).
  set_source_files_properties("${dir}/DrumLoop.cpp"
    PROPERTIES COMPILE_OPTIONS "$<$<NOT:$<CXX_COMPILER_ID:MSVC>>:-ffp-contract=off>")
  zk_warnings(${command})
endfunction()
