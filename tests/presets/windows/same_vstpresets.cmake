# The .vstpreset files of the Windows build, written by its own writer under wine, are the
# files of the Linux build: the same names, the same bytes.
# cmake -DLIST=<preset-check.txt> -DNATIVE=<folder> -P same_vstpresets.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../support/under_wine.cmake)
windows_listed(${LIST} vstpresets windows)
file(GLOB linux_files RELATIVE ${NATIVE} ${NATIVE}/*.vstpreset)
file(GLOB windows_files RELATIVE ${windows} ${windows}/*.vstpreset)
list(SORT linux_files)
list(SORT windows_files)
if(NOT linux_files STREQUAL windows_files)
  message(FATAL_ERROR "the Windows build has ${windows_files}, this one ${linux_files}")
endif()
list(LENGTH linux_files count)
if(count EQUAL 0)
  message(FATAL_ERROR "no .vstpreset files in ${NATIVE}")
endif()
foreach(name ${linux_files})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${NATIVE}/${name} ${windows}/${name}
                  RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "${name} differs between the Windows and the Linux build")
  endif()
endforeach()
message(STATUS "${count} .vstpreset files, the same bytes")
