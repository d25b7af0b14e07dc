# Cross-compiles for 64-bit Windows with MinGW-w64 (the POSIX thread model,
# so std::thread and std::mutex work) and runs what it builds under Wine:
#
#   cmake -S . -B DIR -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DVL_WINDOWS_DEPS=DIR/deps
#
# VL_WINDOWS_DEPS is the prefix (include/, lib/) holding the libraries that
# Debian ships no MinGW build of; scripts/build-windows.sh fills it. Only it
# and the compiler's own folder are searched: nothing of the build machine's
# /usr leaks into a Windows program.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VL_MINGW_TRIPLET}-g++-posix)
# CMake derives no tool prefix from a compiler name ending in -posix, and the
# build machine's binutils cannot index PE objects.
find_program(CMAKE_AR ${VL_MINGW_TRIPLET}-ar REQUIRED)
find_program(CMAKE_RANLIB ${VL_MINGW_TRIPLET}-ranlib REQUIRED)
find_program(CMAKE_RC_COMPILER ${VL_MINGW_TRIPLET}-windres REQUIRED)
find_program(VL_MINGW_OBJDUMP ${VL_MINGW_TRIPLET}-objdump REQUIRED)
find_program(VL_MINGW_STRIP ${VL_MINGW_TRIPLET}-strip REQUIRED)

set(VL_WINDOWS_DEPS "${CMAKE_BINARY_DIR}/deps" CACHE PATH "Prefix of the Windows builds of the outside libraries")
# The Wine prefix the programs run in; scripts/build-windows.sh makes it.
get_filename_component(vl_wineprefix_default "${VL_WINDOWS_DEPS}/../wine" ABSOLUTE)
set(VL_WINEPREFIX "${vl_wineprefix_default}" CACHE PATH "Wine prefix that tests run in")
# try_compile projects read this file again; they need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VL_WINDOWS_DEPS VL_WINEPREFIX)

set(CMAKE_FIND_ROOT_PATH ${VL_WINDOWS_DEPS} /usr/${VL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The prefix is searched like the compiler's own include folder (lame.pc
# names include/lame, and the sources include <lame/lame.h>).
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${VL_WINDOWS_DEPS}/include)
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${VL_WINDOWS_DEPS}/include)
# pkg-config of the build machine, but reading only the prefix's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "${VL_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# One self-contained executable or DLL: libgcc, libstdc++ and winpthread
# linked in, so no MinGW runtime DLL has to lie beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# try_run, CTest and gtest run the programs through Wine. WINEDEBUG=-all keeps
# Wine's fixme lines out of the programs' output; the empty overrides stop
# Wine from offering to install its .NET and HTML engines on first start.
find_program(VL_WINE NAMES wine wine64 REQUIRED)
find_program(VL_ENV env REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${VL_ENV} "WINEPREFIX=${VL_WINEPREFIX}" WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=" ${VL_WINE})
