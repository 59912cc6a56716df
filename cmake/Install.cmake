# Installing: the program keeps its settings file beside its executable, so it
# installs as one self-contained folder that its user can write to, never
# into system folders (every save would fail there):
#
#   cmake --install build/release --prefix ~/wirescribe
#   cd build/release && cpack          # the same folder as a .tar.gz
#
# The folder holds the program, its icon, a desktop entry, the README and
# install-desktop-entry, which adds the entry to the user's menu.
if(NOT TARGET wirescribe)
  return()
endif()

install(TARGETS wirescribe RUNTIME DESTINATION .)
install(FILES packaging/wirescribe.svg README.md DESTINATION .)
if(NOT WIN32)
  install(FILES packaging/wirescribe.desktop DESTINATION .)
  install(PROGRAMS scripts/install-desktop-entry DESTINATION .)
endif()

set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME wirescribe)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Records a serial port into a file and plays files back out of it")
set(CPACK_PACKAGE_FILE_NAME "wirescribe-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
include(CPack)
