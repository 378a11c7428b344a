# Included by the scripts that run a program of the Windows build under wine (cmake -P):
# the wine prefix given as -DWINEPREFIX, no messages and no display; a Windows path for a
# path of this file system; and a program's path from a list the Windows build writes.

set(ENV{WINEPREFIX} ${WINEPREFIX})
set(ENV{WINEDEBUG} -all)
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})

# Wine's drive Z: is the root of this file system.
function(windows_path path out)
  string(REPLACE "/" "\\" path "${path}")
  set(${out} "Z:${path}" PARENT_SCOPE)
endfunction()

# The rest of the line of LIST_FILE that starts with KEY and a space.
function(windows_listed list_file key out)
  if(NOT EXISTS ${list_file})
    message(FATAL_ERROR "${list_file} is missing: configure and build the Windows tree first")
  endif()
  file(STRINGS ${list_file} lines)
  foreach(line ${lines})
    if(line MATCHES "^${key} (.+)$")
      set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${list_file} names no ${key}")
endfunction()
