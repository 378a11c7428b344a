# Runs the Windows session host on the Windows module of one format, under wine, with no
# display. The Windows build lists both in session-modules.txt.
# cmake -DWINE=<wine64> -DWINEPREFIX=<folder> -DMODULES=<session-modules.txt>
#       -DFORMAT=<format> -DOUT=<prefix> -P run_under_wine.cmake
set(ENV{WINEPREFIX} ${WINEPREFIX})
set(ENV{WINEDEBUG} -all)
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})

if(NOT EXISTS ${MODULES})
  message(FATAL_ERROR "${MODULES} is missing: configure and build the Windows tree first")
endif()
file(STRINGS ${MODULES} lines)
foreach(line ${lines})
  if(line MATCHES "^host (.+)$")
    set(host ${CMAKE_MATCH_1})
  elseif(line MATCHES "^${FORMAT} (.+)$")
    set(module ${CMAKE_MATCH_1})
  endif()
endforeach()
if(NOT host OR NOT module)
  message(FATAL_ERROR "${MODULES} names no session host or no ${FORMAT} module")
endif()

# Wine's drive Z: is the root of this file system.
function(windows_path path out)
  string(REPLACE "/" "\\" path "${path}")
  set(${out} "Z:${path}" PARENT_SCOPE)
endfunction()
windows_path(${module} module_path)
windows_path(${OUT} out_path)

execute_process(COMMAND ${WINE} ${host} run --format ${FORMAT} --module ${module_path}
                        --out ${out_path}
                RESULT_VARIABLE result TIMEOUT 240)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the Windows session host failed under wine: ${result}")
endif()
