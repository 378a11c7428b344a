# Runs the Windows session host on the Windows module of one format, under wine, with no
# display. The Windows build lists both in session-modules.txt.
# cmake -DWINE=<wine64> -DWINEPREFIX=<folder> -DMODULES=<session-modules.txt>
#       -DFORMAT=<format> -DOUT=<prefix> -P run_under_wine.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../support/under_wine.cmake)
windows_listed(${MODULES} host host)
windows_listed(${MODULES} ${FORMAT} module)
windows_path(${module} module_path)
windows_path(${OUT} out_path)

execute_process(COMMAND ${WINE} ${host} run --format ${FORMAT} --module ${module_path}
                        --out ${out_path}
                RESULT_VARIABLE result TIMEOUT 240)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the Windows session host failed under wine: ${result}")
endif()
