# Makes the wine prefix the Windows session runs use, if it is not there yet: wineboot
# in a private prefix, with no display.
# cmake -DWINE=<wine64> -DWINEPREFIX=<folder> -P make_wine_prefix.cmake
set(ENV{WINEPREFIX} ${WINEPREFIX})
set(ENV{WINEDEBUG} -all)
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
if(EXISTS ${WINEPREFIX}/system.reg)
  return()
endif()
execute_process(COMMAND ${WINE} wineboot --init RESULT_VARIABLE result TIMEOUT 240)
if(NOT result EQUAL 0 OR NOT EXISTS ${WINEPREFIX}/system.reg)
  message(FATAL_ERROR "wineboot could not make the prefix ${WINEPREFIX}: ${result}")
endif()
