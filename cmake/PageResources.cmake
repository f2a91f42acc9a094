# The page's sixteen files compiled into the shared code as JUCE binary data (namespace
# BinaryData: each file's bytes under an identifier made from its name, e.g. zk-host.js ->
# zkhost_js). The fonts are copied into web/ by scripts/setup.sh.
set(ZK_PAGE_FILES
  web/index.html
  Shared/web/zk-vell.css
  web/delay-vell.css
  Shared/web/zk-host.js
  Shared/web/zk-window.js
  Shared/web/orvale.js
  Shared/web/orvale-audio.js
  Shared/web/orvale-worklet.js
  web/delay-dsp.js
  Shared/web/zk-vell.js
  web/aqueduct-scene.js
  web/delay-vell.js
  web/Italiana-n400.woff2
  web/Montserrat-n400.woff2
  web/Montserrat-n500.woff2
  web/Montserrat-n600.woff2)

set(zk_page_paths)
foreach(file ${ZK_PAGE_FILES})
  set(path "${CMAKE_CURRENT_SOURCE_DIR}/${file}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "Page file ${file} not found: run scripts/setup.sh first (it copies the fonts)")
  endif()
  list(APPEND zk_page_paths "${path}")
endforeach()

juce_add_binary_data(OrvaleDelayVell_Page SOURCES ${zk_page_paths})
target_link_libraries(OrvaleDelayVell PRIVATE OrvaleDelayVell_Page)
