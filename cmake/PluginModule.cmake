# nym_add_plugin_module(<target>
#     FORMAT <format>                    vst2, lv2, ...: named in packages and checks
#     SOURCES <file>...                  the module's own sources (its entry)
#     LINK <library>...                  the plug-in and what it is built on
#     ENTRY_POINTS <symbol>...           the only symbols the module exports
#     [OUTPUT_NAME <name>] [SUFFIX <suffix>] [OUTPUT_DIRECTORY <dir>]
#     [SESSIONS])                        the session host has an adapter for FORMAT
#
# A module any host can load on its system: built without exceptions and with hidden
# symbols, the entry points its only exports, the C++ runtime linked in.
#  Linux:   a version script made from ENTRY_POINTS, -z defs (no undefined references
#           left for the host to fill), -static-libstdc++ -static-libgcc.
#  Windows: a .def file made from ENTRY_POINTS, and -static, so that libstdc++, libgcc
#           and winpthread are inside and only the system DLLs are imported.
# With SESSIONS the module is recorded for the session host (tests/sessions/),
# which runs a fixed set of sessions through each recorded module on every build.
# Every module is listed in <build>/modules.txt (its path, then its entry points), which
# the checks of a build's module files read (tests/support/check_windows_modules.sh for
# a Windows build). A data symbol (CLAP's entry record) is listed like a function.
# A bundle (VST3) passes OUTPUT_DIRECTORY <bundle>/Contents/x86_64-win (or -linux) and
# its SUFFIX; the install destination of each format is its own install() rule, which on
# Windows names the folder in the zip (VST2, VST3, CLAP) and, with NYM_SYSTEM_PACKAGE,
# the system folder under the prefix (lib/vst, lib/lv2, lib/vst3, lib/clap).
function(nym_add_plugin_module target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "SESSIONS" "FORMAT;OUTPUT_NAME;SUFFIX;OUTPUT_DIRECTORY"
                        "SOURCES;LINK;ENTRY_POINTS")
  if(NOT arg_FORMAT OR NOT arg_ENTRY_POINTS)
    message(FATAL_ERROR "nym_add_plugin_module(${target}): FORMAT and ENTRY_POINTS are required")
  endif()
  set_property(GLOBAL APPEND PROPERTY NYM_PLUGIN_FORMATS ${arg_FORMAT})
  set_property(GLOBAL APPEND PROPERTY NYM_PLUGIN_TARGETS ${target})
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

  list(JOIN arg_ENTRY_POINTS " " entries)
  set_property(GLOBAL APPEND PROPERTY NYM_PLUGIN_MODULE_LINES "$<TARGET_FILE:${target}> ${entries}")
  get_property(list_pending GLOBAL PROPERTY NYM_PLUGIN_MODULE_LIST_PENDING)
  if(NOT list_pending)
    set_property(GLOBAL PROPERTY NYM_PLUGIN_MODULE_LIST_PENDING ON)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL nym_write_plugin_module_list)
  endif()

  if(arg_SESSIONS)
    set_property(GLOBAL APPEND PROPERTY NYM_SESSION_MODULES "${arg_FORMAT}=${target}")
  endif()
endfunction()

# Runs once, after the whole tree is configured.
function(nym_write_plugin_module_list)
  get_property(lines GLOBAL PROPERTY NYM_PLUGIN_MODULE_LINES)
  list(JOIN lines "\n" content)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/modules.txt CONTENT "${content}\n")
endfunction()

# nym_plugin_install_dir(<cache variable> <system folder> <Windows folder> <home folder> <what>)
#
# The folder `cmake --install` puts a format's plug-in in, kept in the cache: the folder in
# the Windows archive on Windows (none for a format without a Windows build: pass ""), the
# folder in the user's home that hosts scan when NYM_INSTALL_TO_HOME asks for it, and
# otherwise the system folder under the install prefix, so that `--prefix` and DESTDIR
# decide where it lands and a package build gets the system's layout. A string, not a
# path, so that a relative folder stays relative to the prefix. A folder chosen by hand
# stays; one this function chose before (also the home folders that trees configured
# before the option cached, as a path or as a string) follows the current choice.
function(nym_plugin_install_dir var system_dir windows_dir home_dir what)
  if(WIN32 AND NOT windows_dir STREQUAL "")
    set(dir ${windows_dir})
  elseif(NYM_INSTALL_TO_HOME AND NOT NYM_SYSTEM_PACKAGE)
    set(dir "$ENV{HOME}/${home_dir}")
  else()
    set(dir ${system_dir})
  endif()
  if(DEFINED CACHE{${var}})
    get_property(cached_type CACHE ${var} PROPERTY TYPE)
    set(chosen_here OFF)
    if(DEFINED CACHE{${var}_CHOSEN})
      if("${${var}}" STREQUAL "${${var}_CHOSEN}")
        set(chosen_here ON)
      endif()
    elseif(NOT cached_type STREQUAL "UNINITIALIZED" AND "${${var}}" STREQUAL "$ENV{HOME}/${home_dir}")
      # A tree from before the option (a -D on the command line is UNINITIALIZED).
      set(chosen_here ON)
    endif()
    if(chosen_here)
      unset(${var} CACHE)
    endif()
  endif()
  set(${var} ${dir} CACHE STRING
      "Folder that cmake --install puts ${what} in: absolute, or relative to the prefix")
  set(${var}_CHOSEN ${dir} CACHE INTERNAL "The folder last chosen for ${var}")
endfunction()

# nym_add_plugin_library(<target>
#     SOURCES <file>...                  the plug-in class and its tables
#     LINK <library>...                  what it is built on
#     [EDITOR <variable> <file>...])     sources of the editor's glue
#
# The static library of a format's plug-in class, which its module, tests, fuzzer and
# benchmark link: without exceptions and with hidden symbols, as the module is built.
# With EDITOR, where the editor module is built (Linux with the X11 and cairo development
# files; Windows), the glue is compiled in with <variable>=1 defined, and the cache variable
# <variable> tells the rest of the build whether it was: the glue opens
# nym3bandeq-editor.so (.dll) at run time, so the module itself needs none of its libraries.
function(nym_add_plugin_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINK;EDITOR")
  add_library(${target} STATIC ${arg_SOURCES})
  target_link_libraries(${target} PUBLIC ${arg_LINK})
  target_compile_options(${target} PRIVATE -fno-exceptions)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(arg_EDITOR)
    list(POP_FRONT arg_EDITOR variable)
    if(TARGET nym3bandeq_editor_module)
      target_sources(${target} PRIVATE ${arg_EDITOR})
      if(WIN32)
        target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/editor/editor_module_loader_win32.cpp)
      endif()
      target_compile_definitions(${target} PRIVATE ${variable}=1)
      set(${variable} ON CACHE INTERNAL "${target} has an editor")
    else()
      set(${variable} OFF CACHE INTERNAL "${target} has an editor")
    endif()
  endif()
endfunction()
