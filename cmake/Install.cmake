# Installing: the program keeps its settings file beside its executable, so it
# installs as one self-contained folder that its user can write to, never
# into system folders (every save would fail there):
#
#   cmake --install build/release --prefix ~/wirescribe
#   cd build/release && cpack          # the same folder as a .tar.gz
#
# On Linux the folder holds the program, its icon, a desktop entry, the README
# and install-desktop-entry, which adds the entry to the user's menu, and,
# for the system's folders, a udev rule and a systemd unit template. The
# Windows folder (the mingw-release preset; cpack --preset mingw-release makes
# the .zip) holds wirescribe.exe with the Qt DLLs, the plugins it loads and
# the mingw-w64 run-time DLLs beside it, the icon and the README: unzip and
# run.
if(NOT TARGET wirescribe)
  return()
endif()

install(TARGETS wirescribe RUNTIME DESTINATION .)
install(FILES packaging/wirescribe.svg README.md DESTINATION .)
if(WIN32)
  install(FILES packaging/wirescribe.ico DESTINATION .)
  # Qt's DLLs and plugins; Qt looks for plugins in folders beside the
  # program (platforms/, styles/).
  foreach(module Core Gui Widgets)
    install(FILES $<TARGET_FILE:Qt6::${module}> DESTINATION .)
  endforeach()
  install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
  install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)
  # The compiler's run-time DLLs, which the program and Qt's DLLs load.
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
      OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
      message(FATAL_ERROR "The compiler does not know where ${dll} is (got '${path}')")
    endif()
    install(FILES "${path}" DESTINATION .)
  endforeach()
  # The DLLs come with their symbols (libstdc++ alone is 23 MB): a stripping
  # install (--strip, or cpack) strips them as it strips the program.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      file(GLOB_RECURSE dlls \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.dll\")
      foreach(dll IN LISTS dlls)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${dll}\" COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()")
else()
  install(FILES packaging/wirescribe.desktop DESTINATION .)
  install(PROGRAMS scripts/install-desktop-entry DESTINATION .)
  # For the system's folders, copied there by hand (README): the udev rule
  # that allows fine arrival times on USB adapters, the systemd unit that
  # records unattended.
  install(FILES packaging/99-wirescribe-low-latency.rules packaging/wirescribe-record@.service DESTINATION .)
endif()

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_PACKAGE_NAME wirescribe)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Records a serial port into a file and plays files back out of it")
set(CPACK_PACKAGE_FILE_NAME "wirescribe-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
include(CPack)
