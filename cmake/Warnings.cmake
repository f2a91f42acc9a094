# Our own code builds clean with -Wall -Wextra (GCC and Clang); MSVC gets its own level 4 instead,
# since it reads -Wall as /Wall (every warning, JUCE's headers included). JUCE's sources keep their
# own flags.
set(ZK_WARNING_FLAGS
  "$<$<CXX_COMPILER_ID:MSVC>:/W4>"
  "$<$<NOT:$<CXX_COMPILER_ID:MSVC>>:-Wall>"
  "$<$<NOT:$<CXX_COMPILER_ID:MSVC>>:-Wextra>")

function(zk_warnings target)
  target_compile_options(${target} PRIVATE ${ZK_WARNING_FLAGS})
endfunction()

# The same for single files of ours compiled into targets that JUCE's own sources share.
function(zk_source_warnings)
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${ZK_WARNING_FLAGS}")
endfunction()

# Two warnings come from JUCE's own sources: the bundled VST3 SDK's four-character codes
# (-Wmultichar) and the C bidi library (GCC's -Wmaybe-uninitialized). MSVC has neither flag.
function(zk_quiet_juce_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<NOT:$<CXX_COMPILER_ID:MSVC>>:-Wno-multichar>
    $<$<AND:$<COMPILE_LANGUAGE:C>,$<C_COMPILER_ID:GNU>>:-Wno-maybe-uninitialized>)
endfunction()
