# Checked builds (presets "asan" and "tsan" in CMakePresets.json). ZK_SANITIZE names the
# sanitizers every compile and link of this build uses ("address,undefined" or "thread"). These
# builds keep JUCE's assertions on (JUCE_DEBUG, from _DEBUG), and a jassert that fires prints its
# file and line and then aborts the program (tests/checked/JuceAssertions.h, included ahead of
# every C++ file): a test or a fuzz run that trips one fails. Undefined behaviour aborts too
# instead of being reported and passed over.
set(ZK_SANITIZE "" CACHE STRING "Sanitizers for every compile and link (empty: none)")
option(ZK_FUZZ "Build the libFuzzer targets (clang; every compile instrumented for coverage)" OFF)

if(ZK_SANITIZE)
  add_compile_options(-fsanitize=${ZK_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  if(ZK_SANITIZE MATCHES "undefined")
    # The LV2 libraries JUCE's LV2 hosting compiles in (serd, sord, lilv) call their callbacks
    # through function pointers of a slightly different type, as C code does; that check is off.
    add_compile_options(-fno-sanitize=function)
  endif()
  add_link_options(-fsanitize=${ZK_SANITIZE})
  # JUCE's debug check of parameter ids against AAX's 31-character limit is for AAX builds; this
  # product has none (VST3, LV2 and standalone), and its editions' ids may be longer.
  add_compile_definitions(DEBUG=1 _DEBUG=1 ZK_CHECKED_BUILD=1 JUCE_DISABLE_CAUTIOUS_PARAMETER_ID_CHECKING=1)
  add_compile_options(
    "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${CMAKE_CURRENT_SOURCE_DIR}/tests/checked/JuceAssertions.h>")
endif()

if(ZK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZK_FUZZ needs clang (libFuzzer): configure with the asan preset")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# What a checked build leaves out: the standalone program, the render command and the benchmarks
# are not run there, and the plug-in bundles only matter when the host tests or the soak are built.
function(zk_checked_build_trim)
  if(NOT ZK_SANITIZE)
    return()
  endif()
  zk_edition_targets(editions)
  set(unused)
  foreach(edition ${editions})
    get_property(render TARGET ${edition} PROPERTY ZK_RENDER_TARGET)
    list(APPEND unused ${edition}_Standalone ${render})
    if(ZK_TEST_AREAS AND NOT "Host" IN_LIST ZK_TEST_AREAS AND NOT "Soak" IN_LIST ZK_TEST_AREAS)
      list(APPEND unused ${edition}_VST3 ${edition}_LV2)
    endif()
  endforeach()
  foreach(target ${unused})
    if(TARGET ${target})
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
  endforeach()
  # The sanitizer's runtime is linked into the program that loads a plug-in, not into the plug-in:
  # its references stay open in the bundles' libraries, which are otherwise linked with
  # --no-undefined.
  foreach(edition ${editions})
    foreach(target ${edition}_VST3 ${edition}_LV2)
      if(TARGET ${target})
        target_link_options(${target} PRIVATE "LINKER:-z,undefs")
      endif()
    endforeach()
  endforeach()
endfunction()
