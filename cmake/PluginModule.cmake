# nym_add_plugin_module(<target>
#     SOURCES <file>...                  the module's own sources (its entry)
#     LINK <library>...                  the plug-in and what it is built on
#     ENTRY_POINTS <symbol>...           the only symbols the module exports
#     [OUTPUT_NAME <name>] [SUFFIX <suffix>] [OUTPUT_DIRECTORY <dir>]
#     [SESSION_FORMAT <format>])         a format the session host has an adapter for
#
# A module any host can load on its system: built without exceptions and with hidden
# symbols, the entry points its only exports, the C++ runtime linked in.
#  Linux:   a version script made from ENTRY_POINTS, -z defs (no undefined references
#           left for the host to fill), -static-libstdc++ -static-libgcc.
#  Windows: a .def file made from ENTRY_POINTS, and -static, so that libstdc++, libgcc
#           and winpthread are inside and only the system DLLs are imported.
# With SESSION_FORMAT the module is recorded for the session host (tests/sessions/),
# which runs a fixed set of sessions through each recorded module on every build.
function(nym_add_plugin_module target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_NAME;SUFFIX;OUTPUT_DIRECTORY;SESSION_FORMAT"
                        "SOURCES;LINK;ENTRY_POINTS")
  if(NOT arg_ENTRY_POINTS)
    message(FATAL_ERROR "nym_add_plugin_module(${target}): ENTRY_POINTS is required")
  endif()
  add_library(${target} MODULE ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LINK})
  target_compile_options(${target} PRIVATE -fno-exceptions)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  foreach(property OUTPUT_NAME SUFFIX)
    if(DEFINED arg_${property})
      set_target_properties(${target} PROPERTIES ${property} "${arg_${property}}")
    endif()
  endforeach()
  if(arg_OUTPUT_DIRECTORY)
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${arg_OUTPUT_DIRECTORY}")
  endif()

  set(exports_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-exports)
  if(WIN32)
    set(def_file ${exports_dir}/exports.def)
    list(JOIN arg_ENTRY_POINTS "\n  " symbols)
    file(CONFIGURE OUTPUT ${def_file} CONTENT "EXPORTS\n  ${symbols}\n" @ONLY)
    target_sources(${target} PRIVATE ${def_file})
    target_link_options(${target} PRIVATE -static -Wl,--exclude-all-symbols)
  else()
    set(version_script ${exports_dir}/exports.map)
    list(JOIN arg_ENTRY_POINTS "; " symbols)
    file(CONFIGURE OUTPUT ${version_script} CONTENT "{\n  global: ${symbols};\n  local: *;\n};\n" @ONLY)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${version_script})
    target_link_options(${target} PRIVATE
      -static-libstdc++ -static-libgcc
      -Wl,--version-script=${version_script}
      -Wl,--exclude-libs,ALL)
    if(NOT NYM_SANITIZE)
      # Sanitizer runtimes resolve their symbols from the executable, so only a plain
      # build can insist that the module has no undefined references.
      target_link_options(${target} PRIVATE -Wl,-z,defs)
    endif()
  endif()

  if(arg_SESSION_FORMAT)
    set_property(GLOBAL APPEND PROPERTY NYM_SESSION_MODULES "${arg_SESSION_FORMAT}=${target}")
  endif()
endfunction()
