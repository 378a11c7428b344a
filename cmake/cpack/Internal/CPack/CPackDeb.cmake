# CMake's own DEB logic, then one correction. CMake adds a postinst and a postrm that run
# ldconfig whenever a shared object lies in a folder just below /usr/lib or /lib, which
# every plug-in module in /usr/lib/vst and /usr/lib/clap does. They are plug-ins, not
# libraries: nothing is registered with the loader, so the package has no maintainer
# scripts (lintian: maintscript-calls-ldconfig). The CI step checks the built package.
include(${CMAKE_ROOT}/Modules/Internal/CPack/CPackDeb.cmake)
set(GEN_CPACK_DEBIAN_GENERATE_POSTINST 0)
set(GEN_CPACK_DEBIAN_GENERATE_POSTRM 0)
