# Cross build for 64-bit Windows with Debian's mingw-w64 (package
# g++-mingw-w64-x86-64-posix). The posix-threads compiler is named on
# purpose: the win32-threads one has no std::thread or std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs use the mingw-w64 run-time DLLs (libstdc++, libgcc,
# libwinpthread), as Qt's DLLs do: one C++ run-time in each process. The
# Windows package carries them beside the program; under wine,
# scripts/wine-run finds them through WINEPATH.

# Qt for Windows: built once per machine by scripts/build-qt-windows into a
# cache folder named after its version and options (the script says which).
# Debian's Linux Qt of the same version provides moc, uic and rcc.
if(NOT WIRESCRIBE_QT_WINDOWS)
  execute_process(
    COMMAND "${CMAKE_CURRENT_LIST_DIR}/../scripts/build-qt-windows" --print-prefix
    OUTPUT_VARIABLE WIRESCRIBE_QT_WINDOWS OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
if(EXISTS "${WIRESCRIBE_QT_WINDOWS}/.complete")
  list(APPEND CMAKE_FIND_ROOT_PATH "${WIRESCRIBE_QT_WINDOWS}")
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()

# Test programs cannot run here at build time: list their tests when ctest
# runs them (under an emulator such as wine).
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# ctest runs the test programs under wine through scripts/wine-run: always in
# this build's own prefix, with wine's mount manager off (it would map every
# /dev/ttyS* to a COM port, and /dev/ttyS0 is the system console here), and
# with the DLLs found. Run them through scripts/wine-ctest, which starts
# wine's server first (a bare ctest can hang on wine's helper processes) and
# provides the COM ports.
set(CMAKE_CROSSCOMPILING_EMULATOR env "WIRESCRIBE_QT_WINDOWS=${WIRESCRIBE_QT_WINDOWS}"
  "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run" "${CMAKE_BINARY_DIR}")
