# The Windows build, read by the top-level CMakeLists.txt in place of the
# Linux one when cross-compiling with cmake/mingw-w64-x86_64.cmake
# (scripts/build-windows.sh). Qt is not used on Windows.

# What the Windows build has so far; it grows as the platform rooms get their
# Windows files. A vl_ library is the folder its name spells below src/
# (vl_platform_os: src/platform/os) and its tests are the same folder below
# tests/, built when it has a CMakeLists.txt; vantenc is encoder/, checked by
# its exports here.
set(VL_WINDOWS_LIBRARIES vl_base vl_platform_os vl_platform_events vl_platform_registry vl_platform_net vl_util
    vl_settings vl_audio vl_ui vl_transport_message vl_transport_smtp vl_transport_mailapi vl_auth vl_mp3 vl_delivery
    vl_program vl_mailer vantenc)

find_package(Threads REQUIRED)
include(CTest)
enable_testing()

set(VL_WINDOWS_TEST_FOLDERS "")
foreach(lib IN LISTS VL_WINDOWS_LIBRARIES)
  if(lib STREQUAL "vantenc")
    add_subdirectory(encoder)
    continue()
  endif()
  string(REGEX REPLACE "^vl_" "" folder ${lib})
  string(REPLACE "_" "/" folder ${folder})
  add_subdirectory(src/${folder})
  if(EXISTS ${PROJECT_SOURCE_DIR}/tests/${folder}/CMakeLists.txt)
    list(APPEND VL_WINDOWS_TEST_FOLDERS ${folder})
  endif()
endforeach()
# vlmp3.exe and vloauth.exe, over the libraries above (vlreg is POSIX's).
add_subdirectory(tools)
if(BUILD_TESTING)
  add_subdirectory(tests)
endif()

if(TARGET vantenc)
  # Loaded by the name "vantenc.dll", without MinGW's "lib".
  set_target_properties(vantenc PROPERTIES PREFIX "")
  # Without a dllexport in the sources MinGW's linker exports every global
  # symbol, the engine's included; the DLL must export exactly the published
  # entry points.
  add_test(NAME VantEncExports
           COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${VL_MINGW_OBJDUMP} -DDLL=$<TARGET_FILE:vantenc>
                   "-DEXPECTED=beCloseStream;beDeinitStream;beEncodeChunk;beInitStream;beVersion"
                   -P ${PROJECT_SOURCE_DIR}/cmake/CheckDllExports.cmake)
endif()

# The installer takes the programs above: it comes last.
add_subdirectory(installer)
