# Run by cpack on the staged tree before it is archived (CPACK_PRE_BUILD_SCRIPTS): every
# file, folder and link gets the time SOURCE_DATE_EPOCH (set by
# cmake/PackagingPerGenerator.cmake), so that the zip and the tar.gz do not carry the
# time of the build.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not set")
endif()
execute_process(
  COMMAND find ${CPACK_TEMPORARY_INSTALL_DIRECTORY} -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not set the times of the staged files")
endif()
