# Runs the Windows build's check of the user presets' code under wine, in an empty folder.
# cmake -DWINE=<wine64> -DWINEPREFIX=<folder> -DLIST=<preset-check.txt> -DOUT=<folder>
#       -P run_check.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../support/under_wine.cmake)
windows_listed(${LIST} check program)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
windows_path(${OUT} folder)
execute_process(COMMAND ${WINE} ${program} ${folder} RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the Windows check of the user presets failed (${status})")
endif()
