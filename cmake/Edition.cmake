# An edition: one product built from the shared code, the delay engine and an edition's own
# description and page. zk_add_edition makes everything one edition needs: the shared-code target
# with JUCE's modules (JUCE's juce_add_plugin), its VST3 plug-in and standalone program, the page
# compiled in, on Linux the LV2 plug-in with its description, and optionally a render command.
#
#   zk_add_edition(<target>
#     NAME <text>               product name: plug-in, standalone window and application, bundles
#     VENDOR <text>             manufacturer name
#     [VERSION <x.y.z>]         default: the project's version
#     MANUFACTURER_CODE <4 ch>  \ the VST3 class ids are made from these two codes: hosts
#     PLUGIN_CODE <4 ch>        / store them in their projects, so they must never change
#     LV2_URI <uri>             the LV2 plug-in's URI (its editor and state key are made from it)
#     PROGRAM <file name>       the standalone program's installed file name
#     FILE_SUFFIX <word>        what the render command adds to its output files' names
#     [RENDER <file name>]      build the render command for this edition under this name
#     [CODE_FROM <target>]      build on that edition's code instead of compiling it again
#     SOURCES <files>...        the edition's own native code: its entry point vst3/Source/Plugin*.cpp
#     PAGE <files>...)          the page's files, compiled in as binary data in this order
#
# The first edition compiles JUCE's modules and the common code (with its own JucePlugin_*
# definitions). An edition made with CODE_FROM compiles only its SOURCES and its page and links the
# first's code: JUCE is built once. Code that the editions share therefore never reads JucePlugin_*
# for an edition's identity: the description carries it (ShellDescription::name), and what is
# compiled per edition (the plug-in wrappers, the entry points, the LV2 entry and description, the
# standalone application, the render command) reads its own edition's.
#
# Everything else reads the identity from here: C++ through JUCE's JucePlugin_* definitions and the
# generated header EditionIdentity.h (namespace zk::identity), the LV2 description through the
# same definitions, scripts through <build>/editions/<target>.sh (scripts/artefacts.sh reads it),
# and <build>/editions/list names the editions in the order they were added.
#
# Windows: JUCE writes each file's version resource from the identity (company, description and
# product name, version texts; numeric file version x.y.z.0, numeric product version 0.0.0.0).

set(ZK_EDITION_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/..")
set(ZK_EDITIONS_DIR "${CMAKE_BINARY_DIR}/editions")

# The code every edition compiles: the shell, the frame, the front engine, the delay engine and
# the editions' descriptions. An edition's plug-in entry point is its own vst3/Source/Plugin*.cpp,
# named in its SOURCES and left out here.
file(GLOB ZK_COMMON_SOURCES CONFIGURE_DEPENDS
  "${ZK_EDITION_SOURCE_DIR}/Shared/vst3/*.cpp"
  "${ZK_EDITION_SOURCE_DIR}/vst3/Source/*.cpp")
list(FILTER ZK_COMMON_SOURCES EXCLUDE REGEX "/vst3/Source/Plugin[^/]*\\.cpp$")
# Platform files end in _linux.cpp or _windows.cpp: only the running platform's are built.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  list(FILTER ZK_COMMON_SOURCES EXCLUDE REGEX "_linux\\.cpp$")
endif()
if(NOT WIN32)
  list(FILTER ZK_COMMON_SOURCES EXCLUDE REGEX "_windows\\.cpp$")
endif()

function(zk_add_edition target)
  set(one NAME VENDOR VERSION MANUFACTURER_CODE PLUGIN_CODE LV2_URI PROGRAM FILE_SUFFIX RENDER CODE_FROM)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "${one}" "SOURCES;PAGE")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zk_add_edition(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_VERSION)
    set(arg_VERSION "${PROJECT_VERSION}")
  endif()
  foreach(key NAME VENDOR VERSION MANUFACTURER_CODE PLUGIN_CODE LV2_URI PROGRAM FILE_SUFFIX SOURCES PAGE)
    if(NOT arg_${key})
      message(FATAL_ERROR "zk_add_edition(${target}): ${key} is missing")
    endif()
  endforeach()
  # the texts go into C++ string literals and shell assignments unescaped
  foreach(key ${one})
    if(key STREQUAL "CODE_FROM")
      continue()
    endif()
    if(arg_${key} MATCHES "[\"\\\\$`]")
      message(FATAL_ERROR "zk_add_edition(${target}): ${key} may not hold quotes, backslashes, $ or `")
    endif()
  endforeach()

  juce_add_plugin(${target}
    PRODUCT_NAME "${arg_NAME}"
    COMPANY_NAME "${arg_VENDOR}"
    VERSION ${arg_VERSION}
    PLUGIN_MANUFACTURER_CODE ${arg_MANUFACTURER_CODE}
    PLUGIN_CODE ${arg_PLUGIN_CODE}
    FORMATS VST3 Standalone
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    NEEDS_WEB_BROWSER TRUE
    NEEDS_WEBVIEW2 TRUE
    VST3_CATEGORIES Fx Delay
    COPY_PLUGIN_AFTER_BUILD FALSE)

  set(generated "${ZK_EDITIONS_DIR}/${target}")
  file(CONFIGURE OUTPUT "${generated}/EditionIdentity.h" CONTENT
"// Written by cmake/Edition.cmake from the edition's block in CMakeLists.txt: change it there.
#pragma once

namespace zk::identity
{
inline constexpr const char* name = \"@arg_NAME@\";
inline constexpr const char* vendor = \"@arg_VENDOR@\";
inline constexpr const char* version = \"@arg_VERSION@\";
inline constexpr const char* lv2Uri = \"@arg_LV2_URI@\";
inline constexpr const char* programFile = \"@arg_PROGRAM@\";  ///< the installed standalone program
inline constexpr const char* renderFile = \"@arg_RENDER@\";    ///< the render command, empty without one
inline constexpr const char* fileSuffix = \"@arg_FILE_SUFFIX@\"; ///< render outputs are NAME-<suffix>.wav
} // namespace zk::identity
" @ONLY)
  file(CONFIGURE OUTPUT "${ZK_EDITIONS_DIR}/${target}.sh" CONTENT
"# Written by cmake/Edition.cmake from the edition's block in CMakeLists.txt: change it there.
edition=@target@
name=\"@arg_NAME@\"
vendor=\"@arg_VENDOR@\"
version=\"@arg_VERSION@\"
lv2_uri=\"@arg_LV2_URI@\"
program_name=\"@arg_PROGRAM@\"
render_name=\"@arg_RENDER@\"
file_suffix=\"@arg_FILE_SUFFIX@\"
" @ONLY)
  set_property(GLOBAL APPEND PROPERTY ZK_EDITIONS ${target})
  get_property(editions GLOBAL PROPERTY ZK_EDITIONS)
  list(JOIN editions "\n" lines)
  file(CONFIGURE OUTPUT "${ZK_EDITIONS_DIR}/list" CONTENT "${lines}\n")

  list(TRANSFORM arg_SOURCES PREPEND "${ZK_EDITION_SOURCE_DIR}/")
  if(arg_CODE_FROM)
    zk_edition_on_code(${target} ${arg_CODE_FROM} "${generated}" "${arg_LV2_URI}" ${arg_SOURCES})
  else()
    zk_edition_own_code(${target} "${generated}" "${arg_LV2_URI}" ${arg_SOURCES})
  endif()
  zk_warnings(${target})
  zk_quiet_juce_warnings(${target})
  zk_quiet_juce_warnings(${target}_VST3)

  # Programs of our own (tests, benchmarks, tools) link <target>_Code: the shared code with JUCE's
  # headers and definitions, without compiling the modules again. (The plug-in wrappers link the
  # shared code directly: they set the format definitions themselves.)
  add_library(${target}_Code INTERFACE)
  target_link_libraries(${target}_Code INTERFACE ${target})
  target_include_directories(${target}_Code INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${target}_Code INTERFACE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)

  if(arg_CODE_FROM)
    # its own namespace and header: both pages can be in one program (the render command, tests)
    zk_edition_page(${target} NAMESPACE ${target}Page HEADER_NAME ${target}Page.h FILES ${arg_PAGE})
  else()
    zk_edition_page(${target} FILES ${arg_PAGE})
  endif()
  zk_edition_standalone(${target})
  # The LV2 entry (GNU linker options, an X11 editor window) and the render command (POSIX files)
  # are for Linux; a Windows build makes the VST3 plug-in and the standalone program.
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    zk_edition_lv2(${target} "${arg_NAME}")
  endif()
  if(arg_RENDER AND NOT WIN32)
    zk_edition_render(${target} ${arg_RENDER})
    set_property(TARGET ${target} PROPERTY ZK_RENDER_TARGET ${arg_RENDER})
  endif()
endfunction()

# The first edition's code: JUCE's modules, the common code and the edition's own sources.
function(zk_edition_own_code target generated lv2_uri)
  target_sources(${target} PRIVATE ${ZK_COMMON_SOURCES} ${ARGN})
  target_include_directories(${target} PUBLIC
    "${ZK_EDITION_SOURCE_DIR}/Shared/vst3"
    "${ZK_EDITION_SOURCE_DIR}/vst3/Source"
    "${generated}")
  target_compile_definitions(${target}
    PUBLIC
      JUCE_WEB_BROWSER=1
      JUCE_USE_CURL=0
      JUCE_VST3_CAN_REPLACE_VST2=0
      JUCE_DISPLAY_SPLASH_SCREEN=0
      JUCE_STRICT_REFCOUNTEDPOINTER=1
      JucePlugin_LV2URI="${arg_LV2_URI}"
      # Windows: the editor needs the WebView2 (Edge) backend, linked with its static loader (no DLL
      # beside the plug-in), not the old Internet Explorer control.
      $<$<PLATFORM_ID:Windows>:JUCE_USE_WIN_WEBVIEW2=1>
      $<$<PLATFORM_ID:Windows>:JUCE_USE_WIN_WEBVIEW2_WITH_STATIC_LINKING=1>
      # Linux studios route audio through JACK (or PipeWire's JACK layer): JUCE offers it as a
      # device type beside ALSA and loads libjack at run time, so the program starts without it.
      $<$<PLATFORM_ID:Linux>:JUCE_JACK=1>)
  target_link_libraries(${target}
    PRIVATE
      juce::juce_audio_utils
      juce::juce_gui_extra
      $<TARGET_NAME_IF_EXISTS:PkgConfig::ZK_CODECS>
    PUBLIC
      juce::juce_recommended_config_flags)
  # The JACK client is named after the program that opens it (JUCE would take the first edition's
  # JucePlugin_Name, compiled into the code every edition shares)
  target_compile_definitions(${target} PRIVATE
    "JUCE_JACK_CLIENT_NAME=(juce::JUCEApplicationBase::getInstance()!=nullptr?juce::JUCEApplicationBase::getInstance()->getApplicationName():juce::String(JucePlugin_Name)).toRawUTF8()")
  # Linux: every binary with the shared code sends its dlopen, dlsym and dlclose calls (JUCE's
  # among them) through Shared/vst3/ZkLibraryLookup_linux.cpp, which keeps the web view's
  # libraries out of every process but the web view's own child. (An edition on this code gets the
  # option with the link.)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_options(${target} INTERFACE "LINKER:--wrap=dlopen,--wrap=dlsym,--wrap=dlclose")
  endif()
endfunction()

# An edition on another's code: only its own sources here, JUCE's modules and the common code
# from the other's library. JUCE's plug-in setup links its client module (and with it every module's
# sources) into the edition's library; that link is taken out again, and the other's headers and
# definitions come in its place, without the other's identity (JucePlugin_*, which JUCE sets on
# this target for this edition).
function(zk_edition_on_code target from generated lv2_uri)
  target_sources(${target} PRIVATE ${ARGN})
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(libraries ${target} ${property})
    if(libraries)
      list(REMOVE_ITEM libraries juce::juce_audio_plugin_client "$<LINK_ONLY:juce::juce_audio_plugin_client>")
      set_target_properties(${target} PROPERTIES ${property} "${libraries}")
    endif()
  endforeach()
  # this edition's generated header before the other's
  target_include_directories(${target} PUBLIC "${generated}" $<TARGET_PROPERTY:${from},INCLUDE_DIRECTORIES>)
  set(other "$<TARGET_PROPERTY:${from},COMPILE_DEFINITIONS>")
  target_compile_definitions(${target} PUBLIC
    JucePlugin_LV2URI="${lv2_uri}"
    "$<FILTER:${other},EXCLUDE,^(JucePlugin_|JUCE_SHARED_CODE=|JUCE_STANDALONE_APPLICATION=)>")
  target_link_libraries(${target} PUBLIC juce::juce_recommended_config_flags)
  # whatever links this edition's library links the other's after it, for the link alone (as a
  # private link the other's definitions would come along)
  set_property(TARGET ${target} APPEND PROPERTY INTERFACE_LINK_LIBRARIES $<LINK_ONLY:${from}>)
endfunction()

# The targets every edition made so far (for build-wide settings such as the checked builds').
function(zk_edition_targets out)
  get_property(editions GLOBAL PROPERTY ZK_EDITIONS)
  set(${out} ${editions} PARENT_SCOPE)
endfunction()

# package.json's version is the project's: the page's package is released with the plug-ins.
function(zk_check_package_version)
  file(READ "${ZK_EDITION_SOURCE_DIR}/package.json" json)
  string(JSON package_version GET "${json}" version)
  if(NOT package_version STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "package.json has version ${package_version}, the project ${PROJECT_VERSION}: "
                        "set package.json's (and package-lock.json's) to the project's")
  endif()
endfunction()
