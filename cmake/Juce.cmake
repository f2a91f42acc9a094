# JUCE 8 from the source tree the setup script unpacks (git-ignored). JUCE builds its own
# juceaide while configuring.
set(ZK_JUCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}/.cache/juce" CACHE PATH "JUCE source tree")
if(NOT EXISTS "${ZK_JUCE_DIR}/CMakeLists.txt")
  message(FATAL_ERROR "JUCE not found in ${ZK_JUCE_DIR}: run scripts/setup.sh first")
endif()
add_subdirectory("${ZK_JUCE_DIR}" "${CMAKE_BINARY_DIR}/JUCE" EXCLUDE_FROM_ALL)

# Debian's JUCE links the system codecs instead of bundled ones. A Windows build uses upstream JUCE,
# which compiles its own.
if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ZK_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
endif()
