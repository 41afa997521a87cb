# mix_add_transition: a video transition plug-in module of the mixing host,
# laid out as the host on each platform expects it.
#
#   mix_add_transition(<target>
#     SOURCES <file>...            the plug-in's sources
#     [RESOURCES <file>...]        files the plug-in finds in its bundle by name
#     [NAME <name>]                the bundle's and module's name (default <target>)
#     [IDENTIFIER <id>]            reverse-DNS identifier (default com.example.<name>)
#     [VERSION <x.y.z>]            default: the project's version, else 1.0.0
#     [AUTHOR <text>]              shown in the Windows DLL's properties
#     [DESCRIPTION <text>]         likewise
#     [OUTPUT_DIRECTORY <dir>]     where the bundle or DLL goes (default: the
#                                  current binary folder)
#     [UNIVERSAL])                 macOS: arm64 and x86_64 in one module
#
# What it makes:
#   Linux:   <name>.bundle/Contents/Info.plist
#            <name>.bundle/Contents/<arch>-linux/<name>.so
#            <name>.bundle/Contents/Resources/<each resource>
#   macOS:   <name>.bundle/Contents/{Info.plist,MacOS/<name>,Resources/...}
#   Windows: <name>.dll, one file: the resources inside it as RCDATA under
#            their file names, the compiler's runtime linked in.
# On every platform the factory DllGetClassObject is the one exported symbol.
# The target links MixPlugin::KEMT (the host interface, the toolkit, stb's
# decoder, OpenGL and, on Linux, the bundle services). The bundle folder is
# in the target's MIX_BUNDLE_DIR property (empty on Windows).

set(_mix_plugin_template_dir ${CMAKE_CURRENT_LIST_DIR})

# Windows modules carry their resources in a resource script. A language is
# enabled in file scope, so here, where the project includes this file.
if(WIN32)
  enable_language(RC)
endif()

# `text` with XML's special characters escaped, into `out`.
function(_mix_xml_escape out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# `text` as the inside of a resource script's string, into `out`.
function(_mix_rc_escape out text)
  string(REPLACE "\"" "\"\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(mix_add_transition target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "UNIVERSAL"
    "NAME;IDENTIFIER;VERSION;AUTHOR;DESCRIPTION;OUTPUT_DIRECTORY" "SOURCES;RESOURCES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "mix_add_transition(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "mix_add_transition(${target}): SOURCES is required")
  endif()
  if(NOT arg_NAME)
    set(arg_NAME ${target})
  endif()
  if(NOT arg_NAME MATCHES "^[A-Za-z0-9_.+-]+$")
    message(FATAL_ERROR "mix_add_transition(${target}): NAME '${arg_NAME}' must be a plain file name "
                        "(letters, digits, _ . + -)")
  endif()
  if(NOT arg_IDENTIFIER)
    string(TOLOWER "com.example.${arg_NAME}" arg_IDENTIFIER)
  endif()
  if(NOT arg_VERSION)
    if(PROJECT_VERSION)
      set(arg_VERSION ${PROJECT_VERSION})
    else()
      set(arg_VERSION 1.0.0)
    endif()
  endif()
  if(NOT arg_VERSION MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?$")
    message(FATAL_ERROR "mix_add_transition(${target}): VERSION '${arg_VERSION}' is not x[.y[.z]]")
  endif()
  if(NOT arg_AUTHOR)
    set(arg_AUTHOR "")
  endif()
  if(NOT arg_DESCRIPTION)
    set(arg_DESCRIPTION "${arg_NAME} video transition plug-in")
  endif()
  if(NOT arg_OUTPUT_DIRECTORY)
    set(arg_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  # Resources by absolute path: relative ones are the current source folder's.
  set(resources)
  foreach(resource IN LISTS arg_RESOURCES)
    get_filename_component(resource "${resource}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND resources "${resource}")
  endforeach()

  add_library(${target} MODULE ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE MixPlugin::KEMT)
  target_compile_features(${target} PRIVATE cxx_std_17)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${arg_NAME}
    POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

  # The Info.plist of macOS and Linux, written now.
  _mix_xml_escape(MIX_PLIST_IDENTIFIER "${arg_IDENTIFIER}")
  _mix_xml_escape(MIX_PLIST_NAME "${arg_NAME}")
  set(MIX_PLIST_VERSION ${arg_VERSION})
  set(MIX_PLIST_MINIMUM_SYSTEM "")

  if(APPLE)
    set(bundle_dir ${arg_OUTPUT_DIRECTORY}/${arg_NAME}.bundle)
    set(MIX_PLIST_EXECUTABLE ${arg_NAME})
    if(CMAKE_OSX_DEPLOYMENT_TARGET)
      set(MIX_PLIST_MINIMUM_SYSTEM
        "<key>LSMinimumSystemVersion</key>\n  <string>${CMAKE_OSX_DEPLOYMENT_TARGET}</string>")
    endif()
    # Written complete here; CMake copies it into the bundle it builds.
    set(plist ${CMAKE_CURRENT_BINARY_DIR}/${target}.Info.plist)
    configure_file(${_mix_plugin_template_dir}/Info.plist.in ${plist} @ONLY)
    # Copied into Resources by the build itself, so they land in the bundle
    # whatever the generator puts where (Xcode keeps a bundle per
    # configuration).
    if(resources)
      target_sources(${target} PRIVATE ${resources})
      set_source_files_properties(${resources} PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
    endif()
    set_target_properties(${target} PROPERTIES
      BUNDLE ON
      BUNDLE_EXTENSION bundle
      MACOSX_BUNDLE_INFO_PLIST ${plist}
      MACOSX_BUNDLE_BUNDLE_NAME ${arg_NAME}
      MACOSX_BUNDLE_GUI_IDENTIFIER ${arg_IDENTIFIER}
      MACOSX_BUNDLE_BUNDLE_VERSION ${arg_VERSION}
      MACOSX_BUNDLE_SHORT_VERSION_STRING ${arg_VERSION}
      LIBRARY_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY})
    if(arg_UNIVERSAL)
      set_target_properties(${target} PROPERTIES OSX_ARCHITECTURES "arm64;x86_64")
    endif()
    target_link_options(${target} PRIVATE -Wl,-exported_symbol,_DllGetClassObject)
  elseif(WIN32)
    set(bundle_dir "")
    set(MIX_RC_RESOURCES "")
    foreach(resource IN LISTS resources)
      get_filename_component(file_name "${resource}" NAME)
      _mix_rc_escape(quoted "${resource}")
      string(APPEND MIX_RC_RESOURCES "${file_name} RCDATA \"${quoted}\"\n")
    endforeach()
    string(REPLACE "." ";" version_parts "${arg_VERSION}")
    list(APPEND version_parts 0 0 0)
    list(SUBLIST version_parts 0 4 version_parts)
    string(REPLACE ";" "," MIX_RC_VERSION_COMMAS "${version_parts}")
    set(MIX_RC_VERSION ${arg_VERSION})
    _mix_rc_escape(MIX_RC_NAME "${arg_NAME}")
    _mix_rc_escape(MIX_RC_AUTHOR "${arg_AUTHOR}")
    _mix_rc_escape(MIX_RC_DESCRIPTION "${arg_DESCRIPTION}")
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    configure_file(${_mix_plugin_template_dir}/Resources.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc} ${_mix_plugin_template_dir}/exports.def)
    if(resources)
      set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${resources}")
    endif()
    set_target_properties(${target} PROPERTIES
      SUFFIX .dll
      LIBRARY_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY})
    if(MSVC)
      # One file that needs nothing but Windows' own: the static C and C++
      # runtime in every configuration.
      set_target_properties(${target} PROPERTIES MSVC_RUNTIME_LIBRARY MultiThreaded)
    else()
      # The same with MinGW; DWARF debugging information is of no use to
      # Windows' debuggers: stripped.
      target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++ -static -s
                          LINKER:--no-undefined)
    endif()
  else()
    set(bundle_dir ${arg_OUTPUT_DIRECTORY}/${arg_NAME}.bundle)
    string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" arch)
    set(MIX_PLIST_EXECUTABLE ${arg_NAME}.so)
    configure_file(${_mix_plugin_template_dir}/Info.plist.in ${bundle_dir}/Contents/Info.plist @ONLY)
    set_target_properties(${target} PROPERTIES
      SUFFIX .so
      LIBRARY_OUTPUT_DIRECTORY ${bundle_dir}/Contents/${arch}-linux)
    # Exactly one exported symbol: the factory. Everything else, template
    # code from the standard library included, stays local to the module.
    set(exports ${_mix_plugin_template_dir}/exports.map)
    target_link_options(${target} PRIVATE LINKER:--version-script=${exports} LINKER:--no-undefined)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${exports})
    # Each resource copied into the bundle whenever it changes.
    set(copies)
    foreach(resource IN LISTS resources)
      get_filename_component(file_name "${resource}" NAME)
      set(copy ${bundle_dir}/Contents/Resources/${file_name})
      add_custom_command(OUTPUT ${copy}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${resource} ${copy}
        DEPENDS ${resource}
        COMMENT "Copying ${file_name} into ${arg_NAME}.bundle"
        VERBATIM)
      list(APPEND copies ${copy})
    endforeach()
    if(copies)
      target_sources(${target} PRIVATE ${copies})
    endif()
  endif()
  set_target_properties(${target} PROPERTIES MIX_BUNDLE_DIR "${bundle_dir}")
endfunction()
