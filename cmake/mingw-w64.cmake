# Cross build for 64-bit Windows with Debian's mingw-w64 (POSIX thread model, which Qt needs).
# TELVARIX_WIN64_PREFIX is the dependency cache that scripts/windows-deps fills.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT TELVARIX_WIN64_PREFIX AND DEFINED ENV{TELVARIX_WIN64_PREFIX})
  set(TELVARIX_WIN64_PREFIX $ENV{TELVARIX_WIN64_PREFIX})
endif()
if(NOT TELVARIX_WIN64_PREFIX)
  set(TELVARIX_WIN64_PREFIX $ENV{HOME}/.cache/telvarix-win64/prefix)
endif()
# Try-compiles run in their own project; hand them the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TELVARIX_WIN64_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${TELVARIX_WIN64_PREFIX})
list(APPEND CMAKE_PREFIX_PATH ${TELVARIX_WIN64_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config (libzip) must see the cache's .pc files only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} ${TELVARIX_WIN64_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
# Qt's host tools (moc, rcc, uic) are those of Debian's qt6-base-dev, the same version.
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
