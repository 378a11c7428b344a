# Windows x64 with Debian's mingw-w64, built on Linux. The posix thread variant of the
# compilers: the win32 one has no std::mutex or std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NYM_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NYM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NYM_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${NYM_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${NYM_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${NYM_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Only the cross environment's headers and libraries, never the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${NYM_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# What runs the programs built here on this machine (try_run, tests of the cross build).
find_program(NYM_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(NYM_WINE64 NAMES wine64 wine)
if(NYM_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${NYM_WINE64})
endif()
