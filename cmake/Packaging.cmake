# What is installed beside the plug-ins, and the packages, made by CPack (cmake --build
# <dir> --target package, or scripts/package for all of them at once):
#  Linux (configured with -DNYM_SYSTEM_PACKAGE=ON): a Debian package that puts every
#    plug-in into the folders hosts scan (/usr/lib/vst, /usr/lib/lv2, ...), the
#    command-line host into /usr/bin with its manual page and bash completion, and the
#    copyright and changelogs into /usr/share/doc/nym3bandeq; and a .tar.gz of the same
#    tree, with LICENSE and CHANGELOG.md in place of the Debian files.
#  Windows (cmake --preset windows): Nym3BandEQ-<version>-windows-x64.zip, each format in
#    a folder of its own beside INSTALL.txt, LICENSE.txt and README.md (CRLF line ends).
# Any other Linux build installs the same files under its prefix (cmake --install) and
# makes no packages.
include(DebianChangelog)
include(GNUInstallDirs)

# Who ships it. The maintainer's address and the homepage are the project's public ones.
set(NYM_VENDOR KX)
set(NYM_COPYRIGHT_YEARS 2026-2027)
set(NYM_MAINTAINER "KX Audio <packages@kx-audio.org>")
set(NYM_HOMEPAGE "https://kx-audio.org/nym3bandeq")

# The newest release in CHANGELOG.md is this version; its date dates the manual page
# and, unless SOURCE_DATE_EPOCH says otherwise, the files in the packages.
nym_read_release_date(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_VERSION} NYM_RELEASE_DATE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/LICENSE
  ${PROJECT_SOURCE_DIR}/packaging/copyright.in)
set(package_dir ${CMAKE_BINARY_DIR}/package)

# A text file written with CRLF line ends, whatever its source has.
function(nym_write_crlf source output)
  file(READ ${source} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  file(CONFIGURE OUTPUT ${output} CONTENT "${text}" @ONLY NEWLINE_STYLE CRLF)
endfunction()

# Compressed as Debian wants it: gzip -9n, no name and no time in the header.
function(nym_gzip source output)
  find_program(NYM_GZIP gzip REQUIRED)
  add_custom_command(OUTPUT ${output}
    COMMAND ${NYM_GZIP} -9nc ${source} > ${output}
    DEPENDS ${source}
    VERBATIM)
  get_filename_component(name ${output} NAME)
  string(MAKE_C_IDENTIFIER "nym_gzip_${name}" target)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()

get_property(formats GLOBAL PROPERTY NYM_PLUGIN_FORMATS)

if(NOT WIN32)
  if(TARGET nym3bandeq)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/nym3bandeq.1.in ${package_dir}/nym3bandeq.1 @ONLY)
    nym_gzip(${package_dir}/nym3bandeq.1 ${package_dir}/nym3bandeq.1.gz)
    install(FILES ${package_dir}/nym3bandeq.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT tools)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/nym3bandeq.bash-completion
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
            RENAME nym3bandeq COMPONENT tools)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT documentation)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)

  # The editor module once: the CLAP plug-in and the VST3 bundle both open it from beside
  # themselves, so in an installed tree the bundle's copy becomes a relative link to the
  # one beside the .clap (dlopen follows it). Only where both were installed from this
  # build, the same bytes, into folders under the same root.
  if(NYM_CLAP_GUI AND NYM_VST3_EDITOR AND NOT NYM_INSTALL_TO_HOME)
    # The binary's folder inside the bundle, as the bundle in the build tree has it.
    get_target_property(vst3_binary_dir nym3bandeq_vst3 LIBRARY_OUTPUT_DIRECTORY)
    get_filename_component(vst3_bundle_parent ${NYM_VST3_BUNDLE_DIR} DIRECTORY)
    file(RELATIVE_PATH vst3_in_bundle ${vst3_bundle_parent} ${vst3_binary_dir})
    set(vst3_arch_dir "${NYM_VST3_INSTALL_DIR}/${vst3_in_bundle}")
    install(CODE "
      set(dirs \"${vst3_arch_dir}\" \"${NYM_CLAP_INSTALL_DIR}\")
      set(full_dirs \"\")
      foreach(dir IN LISTS dirs)
        if(NOT IS_ABSOLUTE \"\${dir}\")
          set(dir \"\${CMAKE_INSTALL_PREFIX}/\${dir}\")
        endif()
        list(APPEND full_dirs \"\$ENV{DESTDIR}\${dir}\")
      endforeach()
      list(GET full_dirs 0 vst3_dir)
      list(GET full_dirs 1 clap_dir)
      set(bundled \"\${vst3_dir}/nym3bandeq-editor.so\")
      set(beside_clap \"\${clap_dir}/nym3bandeq-editor.so\")
      if(EXISTS \"\${beside_clap}\" AND EXISTS \"\${bundled}\" AND NOT IS_SYMLINK \"\${bundled}\")
        file(SHA256 \"\${beside_clap}\" clap_hash)
        file(SHA256 \"\${bundled}\" bundled_hash)
        if(clap_hash STREQUAL bundled_hash)
          file(RELATIVE_PATH target \"\${vst3_dir}\" \"\${beside_clap}\")
          file(REMOVE \"\${bundled}\")
          file(CREATE_LINK \"\${target}\" \"\${bundled}\" SYMBOLIC)
          message(STATUS \"Linking: \${bundled} -> \${target}\")
        endif()
      endif()
    " COMPONENT vst3)
  endif()
endif()

if(NOT WIN32 AND NOT NYM_SYSTEM_PACKAGE)
  return()
endif()

set(CPACK_PACKAGE_NAME nym3bandeq)
set(CPACK_PACKAGE_VENDOR ${NYM_VENDOR})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${NYM_MAINTAINER})
set(CPACK_PACKAGE_HOMEPAGE_URL ${NYM_HOMEPAGE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Stereo five-band parametric equaliser plug-ins")
set(CPACK_STRIP_FILES ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
# The time in the packages, the documentation each takes (cmake/PackagingPerGenerator.cmake);
# every staged file gets that time before it is archived (cmake/PackagingStaged.cmake).
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackagingPerGenerator.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackagingStaged.cmake)
nym_date_epoch(${NYM_RELEASE_DATE} CPACK_NYM_RELEASE_EPOCH)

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
  The editor, nym3bandeq-editor.dll, is inside the folder and goes with it.
VST3 Presets\\KX\\Nym3BandEQ\\
  The factory presets as .vstpreset files, for hosts that load preset files
  (the plug-in offers the same presets as its program list). Copy the folder
  VST3 Presets into your Documents folder, or copy its KX folder into
  Documents\\VST3 Presets if you have one already.
")
  set(install_clap "CLAP\\nym3bandeq.clap
  Copy it into %CommonProgramFiles%\\CLAP
  (usually C:\\Program Files\\Common Files\\CLAP), where every CLAP host looks;
  or, for your user alone and without an administrator's rights, into
  %LOCALAPPDATA%\\Programs\\Common\\CLAP. Copy CLAP\\nym3bandeq-editor.dll
  into the same folder, beside it: that is the plug-in's editor.
")
  set(NYM_INSTALL_SECTIONS "")
  foreach(format vst2 vst3 clap)
    if(format IN_LIST formats)
      string(APPEND NYM_INSTALL_SECTIONS "\n${install_${format}}")
    endif()
  endforeach()
  # The sections' own line ends are converted too: nym_write_crlf substitutes first.
  configure_file(${PROJECT_SOURCE_DIR}/cmake/INSTALL-windows.txt.in
                 ${package_dir}/INSTALL-lf.txt @ONLY)
  nym_write_crlf(${package_dir}/INSTALL-lf.txt ${package_dir}/INSTALL.txt)
  nym_write_crlf(${PROJECT_SOURCE_DIR}/LICENSE ${package_dir}/LICENSE.txt)
  nym_write_crlf(${PROJECT_SOURCE_DIR}/README.md ${package_dir}/README.md)
  install(FILES ${package_dir}/INSTALL.txt ${package_dir}/LICENSE.txt ${package_dir}/README.md
          DESTINATION . COMPONENT documentation)
  # What the zip holds, and no more: scripts/package builds this target alone.
  get_property(plugin_targets GLOBAL PROPERTY NYM_PLUGIN_TARGETS)
  add_custom_target(nym_packaged)
  add_dependencies(nym_packaged ${plugin_targets})
  if(TARGET nym3bandeq_vst3_presets)
    add_dependencies(nym_packaged nym3bandeq_vst3_presets)
  endif()
  if(TARGET nym3bandeq_editor_module)
    add_dependencies(nym_packaged nym3bandeq_editor_module)
  endif()
else()
  # The Debian package's own documentation: the copyright file in the machine-readable
  # format, the upstream changelog and the Debian changelog made from it.
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE licence_lines ENCODING UTF-8)
  set(NYM_LICENSE_PARAGRAPHS "")
  set(in_text OFF)
  set(pending_blank OFF)
  foreach(line IN LISTS licence_lines)
    if(line MATCHES "^Permission is hereby granted")
      set(in_text ON)
    endif()
    if(in_text)
      if(line STREQUAL "")
        set(pending_blank ON)
      else()
        if(pending_blank)
          string(APPEND NYM_LICENSE_PARAGRAPHS " .\n")
          set(pending_blank OFF)
        endif()
        string(APPEND NYM_LICENSE_PARAGRAPHS " ${line}\n")
      endif()
    endif()
  endforeach()
  if(NYM_LICENSE_PARAGRAPHS STREQUAL "")
    message(FATAL_ERROR "LICENSE holds no MIT permission text")
  endif()
  string(STRIP "${NYM_LICENSE_PARAGRAPHS}" NYM_LICENSE_PARAGRAPHS)
  set(NYM_LICENSE_PARAGRAPHS " ${NYM_LICENSE_PARAGRAPHS}")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${package_dir}/copyright @ONLY)
  nym_write_debian_changelog(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${package_dir}/changelog.Debian
                             nym3bandeq "${NYM_MAINTAINER}")
  nym_gzip(${package_dir}/changelog.Debian ${package_dir}/changelog.Debian.gz)
  nym_gzip(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${package_dir}/changelog.gz)
  install(FILES ${package_dir}/copyright ${package_dir}/changelog.Debian.gz
                ${package_dir}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME nym3bandeq
          COMPONENT debian)

  set(CPACK_GENERATOR "DEB;TGZ")
  set(CPACK_PACKAGE_FILE_NAME Nym3BandEQ-${PROJECT_VERSION}-linux-x86_64)
  # The Debian package installs under /usr; the archive holds bin/, lib/ and share/ to
  # unpack under any prefix; each takes its own documentation.
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  get_cmake_property(components COMPONENTS)
  set(CPACK_NYM_DEB_COMPONENTS ${components})
  list(REMOVE_ITEM CPACK_NYM_DEB_COMPONENTS licence)
  set(CPACK_NYM_TGZ_COMPONENTS ${components})
  list(REMOVE_ITEM CPACK_NYM_TGZ_COMPONENTS debian)
  set(CPACK_NYM_BINARY_DIR ${CMAKE_BINARY_DIR})
  set(CPACK_NYM_MODULE_DIR ${PROJECT_SOURCE_DIR}/cmake/cpack)

  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${NYM_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${NYM_HOMEPAGE})
  # Lines of at most 80 columns, as Debian's tools show them; CPack puts the summary
  # first, indents each line by one space and marks the empty line as a paragraph break.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Nym3BandEQ is a stereo equaliser with a low shelf, three peaking bands and a
high shelf per channel, each an analogue second-order prototype discretised
exactly, so the response follows the analogue curve up to near the Nyquist
frequency. Parameter changes never click, the latency is a fixed 45 samples,
and the output is the same, bit for bit, on every system and processor.

This package holds the equaliser as a VST 2.x module, an LV2 plug-in with its
editor, a VST3 and a CLAP plug-in with their editor, and nym3bandeq, a
command-line host that renders audio files through the plug-ins, measures
their response and times them.")
  # The virtual packages Debian's plug-in packages provide, one per format built.
  set(provides_vst2 vst-plugin)
  set(provides_lv2 lv2-plugin)
  set(provides_vst3 vst3-plugin)
  set(provides_clap clap-plugin)
  set(provided "")
  foreach(format lv2 vst2 vst3 clap)
    if(format IN_LIST formats)
      list(APPEND provided ${provides_${format}})
    endif()
  endforeach()
  list(JOIN provided ", " CPACK_DEBIAN_PACKAGE_PROVIDES)
  # The plug-ins need the C library alone; the command-line host also libsndfile and the
  # C++ runtime. dpkg-shlibdeps works out the versions. The package has no shared
  # libraries of its own to register.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
endif()

include(CPack)
