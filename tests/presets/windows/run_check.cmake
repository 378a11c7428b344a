# Runs the Windows build's check of the user presets' code under wine, in an empty folder.
# cmake -DWINE=<wine64> -DWINEPREFIX=<folder> -DLIST=<preset-check.txt> -DOUT=<folder>
#       -P run_check.cmake
set(ENV{WINEPREFIX} ${WINEPREFIX})
set(ENV{WINEDEBUG} -all)
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
if(NOT EXISTS ${LIST})
  message(FATAL_ERROR "${LIST} is missing: configure and build the Windows tree first")
endif()
file(STRINGS ${LIST} lines REGEX "^check ")
string(REGEX REPLACE "^check " "" program "${lines}")
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
# Wine's drive Z: is the root of this file system.
string(REPLACE "/" "\\" folder "Z:${OUT}")
execute_process(COMMAND ${WINE} ${program} ${folder} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the Windows check of the user presets failed (${status})")
endif()
