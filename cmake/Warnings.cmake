# Our own code builds clean with -Wall -Wextra; JUCE's sources keep their own flags.
function(zk_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
