# Read by cpack once per generator.
#
# The packages are the same bytes whenever and wherever they are made: every time in
# them is SOURCE_DATE_EPOCH, by default midnight UTC of the release's day in CHANGELOG.md
# (the DEB generator reads the variable itself; cmake/PackagingStaged.cmake gives the
# staged files that time for the archives).
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_NYM_RELEASE_EPOCH})
endif()

if(CPACK_GENERATOR STREQUAL "TGZ" OR CPACK_GENERATOR STREQUAL "DEB")
  # Each takes its own documentation: the Debian files (copyright, changelog.Debian.gz)
  # for the .deb, LICENSE and CHANGELOG.md for the archive. Listed component by component,
  # in the order CMake lists them (the CLAP plug-in before the VST3 bundle, which links
  # its editor module to the CLAP plug-in's).
  if(CPACK_GENERATOR STREQUAL "TGZ")
    # The archive holds bin/, lib/ and share/ to unpack under any prefix.
    set(CPACK_PACKAGING_INSTALL_PREFIX "/")
    set(components ${CPACK_NYM_TGZ_COMPONENTS})
  else()
    set(components ${CPACK_NYM_DEB_COMPONENTS})
    # No maintainer scripts: cmake/cpack/Internal/CPack/CPackDeb.cmake.
    list(PREPEND CMAKE_MODULE_PATH ${CPACK_NYM_MODULE_DIR})
  endif()
  set(CPACK_INSTALL_CMAKE_PROJECTS "")
  foreach(component IN LISTS components)
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS ${CPACK_NYM_BINARY_DIR} nym3bandeq ${component} /)
  endforeach()
endif()
