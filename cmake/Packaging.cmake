# The packages, made by CPack (cmake --build <dir> --target package, or scripts/package
# for all of them at once):
#  Linux (configured with -DNYM_SYSTEM_PACKAGE=ON): a Debian package that puts every
#    plug-in into the folders hosts scan (/usr/lib/vst, /usr/lib/lv2, ...) and the
#    command-line host into /usr/bin, and a .tar.gz of the same tree.
#  Windows (cmake --preset windows): Nym3BandEQ-<version>-windows-x64.zip, each format in
#    a folder of its own beside an INSTALL.txt that says where each one goes.
# A build that installs into a home folder (the default) makes no packages.
if(NOT WIN32 AND NOT NYM_SYSTEM_PACKAGE)
  return()
endif()

set(CPACK_PACKAGE_NAME nym3bandeq)
set(CPACK_PACKAGE_VENDOR KX)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Stereo five-band parametric equaliser plug-ins")
set(CPACK_PACKAGE_DESCRIPTION "A low shelf, three peaking bands and a high shelf per channel, \
each an analogue second-order prototype discretised exactly, with click-free parameter changes.")
set(CPACK_STRIP_FILES ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_DEB_COMPONENT_INSTALL OFF)

get_property(formats GLOBAL PROPERTY NYM_PLUGIN_FORMATS)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME Nym3BandEQ-${PROJECT_VERSION}-windows-x64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  # Where each format goes on Windows; only the formats in this build are described.
  set(install_vst2 "VST2\\nym3bandeq.dll
  Copy it into the folder your host scans for VST 2 plug-ins. Each host lets you
  choose that folder in its settings (common ones: C:\\Program Files\\VSTPlugins,
  C:\\Program Files\\Steinberg\\VSTPlugins). Then let the host scan again.
")
  set(install_vst3 "VST3\\Nym3BandEQ.vst3\\
  Copy the whole folder into %CommonProgramFiles%\\VST3
  (usually C:\\Program Files\\Common Files\\VST3), where every VST3 host looks.
")
  set(install_clap "CLAP\\nym3bandeq.clap
  Copy it into %CommonProgramFiles%\\CLAP
  (usually C:\\Program Files\\Common Files\\CLAP), where every CLAP host looks;
  or, for your user alone and without an administrator's rights, into
  %LOCALAPPDATA%\\Programs\\Common\\CLAP.
")
  set(NYM_INSTALL_SECTIONS "")
  foreach(format vst2 vst3 clap)
    if(format IN_LIST formats)
      string(APPEND NYM_INSTALL_SECTIONS "\n${install_${format}}")
    endif()
  endforeach()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/INSTALL-windows.txt.in
                 ${CMAKE_BINARY_DIR}/package/INSTALL.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/package/INSTALL.txt DESTINATION . COMPONENT documentation)
else()
  set(CPACK_GENERATOR "DEB;TGZ")
  set(CPACK_PACKAGE_FILE_NAME Nym3BandEQ-${PROJECT_VERSION}-linux-x86_64)
  # The Debian package installs under /usr; the archive holds bin/ and lib/ to unpack
  # under any prefix (cmake/PackagingPerGenerator.cmake).
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackagingPerGenerator.cmake)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "KX <nym3bandeq@kx.invalid>")
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kx.invalid/nym3bandeq")
  # The plug-ins need the C library alone; the command-line host also libsndfile and the
  # C++ runtime. dpkg-shlibdeps works out the versions.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
endif()

include(CPack)
