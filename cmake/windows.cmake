# What the Windows build (a MinGW-w64 cross build, `cmake --preset windows`)
# does differently: the core, its tests, the command-line program, the
# window of Windows' own controls (src/win) and the zip and installer
# (packaging/windows). The Qt window needs Qt for Windows, which this build
# cannot have; the Debian package is Debian's; the fuzzer needs clang; the
# hardening flags are the ELF linker's; the benchmark's figures are taken
# on Linux.
set(TARNWICK_BUILD_APP OFF)
set(TARNWICK_FUZZ OFF)
set(TARNWICK_HARDEN OFF)

# The version as Windows' version resources write it: four numbers ("1.00a"
# is 1.0.0.0), for tarnwick-cli.exe's resource and the installer's.
string(REGEX MATCHALL "[0-9]+" version_numbers "${TARNWICK_VERSION}")
list(APPEND version_numbers 0 0 0 0)
list(SUBLIST version_numbers 0 4 version_numbers)
set(version_quad)
foreach(number IN LISTS version_numbers)
  math(EXPR number "${number}") # "00" is 0
  list(APPEND version_quad ${number})
endforeach()
list(JOIN version_quad "," TARNWICK_WINDOWS_VERSION_COMMAS)
list(JOIN version_quad "." TARNWICK_WINDOWS_VERSION_QUAD)

# Every program runs without a DLL beside it: the C++ and GCC run-times
# and the threads library are linked in.
add_link_options(-static -static-libgcc -static-libstdc++)

if(CMAKE_CROSSCOMPILING)
  # No GoogleTest is installed for the target: build Debian's sources
  # (package googletest) with the same compilers.
  set(TARNWICK_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources, built for the cross build")
  if(NOT EXISTS ${TARNWICK_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${TARNWICK_GTEST_SOURCE_DIR}: bash scripts/setup.sh --test installs them")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${TARNWICK_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

  # CTest runs the programs under Wine, in a Wine prefix of the build's own.
  set(TARNWICK_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "The Wine prefix the tests run in")
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh ${TARNWICK_WINEPREFIX})
  endif()
endif()
