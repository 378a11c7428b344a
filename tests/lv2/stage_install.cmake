# Installs the LV2 component under a fresh DESTDIR, as `cmake --install` would install it.
# -DBUILD_DIR=... -DSTAGING=...
file(REMOVE_RECURSE "${STAGING}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${STAGING}
          ${CMAKE_COMMAND} --install ${BUILD_DIR} --component lv2
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
