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

# Without -static the programs die silently where libwinpthread and the GCC
# run-time DLLs are missing.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs cannot run here at build time: list their tests when ctest
# runs them (under an emulator such as wine).
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# ctest runs the test programs under wine, always in this build's own prefix
# and with wine's mount manager off: it would map every /dev/ttyS* to a COM
# port, and /dev/ttyS0 is the system console here. Run them through
# scripts/wine-ctest, which starts wine's server first (a bare ctest can hang
# on wine's helper processes) and provides the COM ports.
set(CMAKE_CROSSCOMPILING_EMULATOR
  env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mountmgr.sys=d wine)
