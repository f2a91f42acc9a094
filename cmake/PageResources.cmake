# An edition's page compiled into its shared code as JUCE binary data (namespace BinaryData: each
# file's bytes under an identifier made from its name, e.g. zk-host.js -> zkhost_js). The fonts
# are copied into web/ by scripts/setup.sh.
function(zk_edition_page target)
  set(paths)
  foreach(file ${ARGN})
    set(path "${ZK_EDITION_SOURCE_DIR}/${file}")
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "Page file ${file} not found: run scripts/setup.sh first (it copies the fonts)")
    endif()
    list(APPEND paths "${path}")
  endforeach()
  juce_add_binary_data(${target}_Page SOURCES ${paths})
  target_link_libraries(${target} PRIVATE ${target}_Page)
endfunction()
