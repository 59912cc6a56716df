# Installing and packaging. The program keeps its settings file beside its
# executable, so by default it installs as one self-contained folder that its
# user can write to:
#
#   cmake --install build/release --prefix ~/wirescribe
#   cd build/release && cpack          # the same folder as a .tar.gz
#
# On Linux the folder holds the program, wirescribe-cli, their manual pages,
# the icon, a desktop entry, the README and install-desktop-entry, which adds
# the entry to the user's menu, and, for the system's folders, a udev rule and
# a systemd unit template. The Windows folder (the mingw-release preset)
# holds wirescribe.exe and wirescribe-cli.exe with the Qt DLLs, the plugins it
# loads and the mingw-w64 run-time DLLs beside it, the icon and the README;
# cpack makes it into a .zip (unzip and run) and, with NSIS, into an installer
# that installs for the user who runs it (packaging/NSIS.template.in).
#
# WIRESCRIBE_DEB=ON installs into the system's folders instead and packages a
# .deb (scripts/package): the programs in /usr/lib/wirescribe, started through
# packaging/wirescribe-launcher, which runs each user's copy of them in a
# folder of the user's own, where the settings file can be written.
option(WIRESCRIBE_DEB "Install into /usr and package a .deb (scripts/package)" OFF)

# The release that the changelog names last: its version must be the
# project's, and its date stands in the manual pages.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^wirescribe \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with '${changelog_head}', not with version ${PROJECT_VERSION}: add its entry")
endif()
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT changelog_trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/changelog: no date in '${changelog_trailer}'")
endif()
set(day ${CMAKE_MATCH_1})
set(year ${CMAKE_MATCH_3})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months "${CMAKE_MATCH_2}" month)
math(EXPR month "${month} + 1")
if(month LESS 10)
  set(month "0${month}")
endif()
if(day LESS 10)
  set(day "0${day}")
endif()
set(WIRESCRIBE_RELEASE_DATE "${year}-${month}-${day}")

# The manual pages: wirescribe-cli(1) written by wirescribe-manpage from the
# table --help shows, wirescribe(1) from its source. A cross build cannot run
# the writer and installs none (the Windows packages carry the README).
set(man_pages)
if(TARGET wirescribe-manpage)
  set(man_dir ${CMAKE_BINARY_DIR}/man)
  configure_file(packaging/wirescribe.1.in ${man_dir}/wirescribe.1 @ONLY)
  add_custom_command(OUTPUT ${man_dir}/wirescribe-cli.1
    COMMAND wirescribe-manpage ${man_dir}/wirescribe-cli.1 ${PROJECT_VERSION} ${WIRESCRIBE_RELEASE_DATE}
    DEPENDS wirescribe-manpage
    COMMENT "Writing the manual page wirescribe-cli.1")
  set(man_pages ${man_dir}/wirescribe.1 ${man_dir}/wirescribe-cli.1)
  if(WIRESCRIBE_DEB)
    # Compressed as Debian keeps them (gzip -9n: no name, no time).
    set(gzipped)
    foreach(page IN LISTS man_pages)
      add_custom_command(OUTPUT ${page}.gz
        COMMAND gzip -9nc ${page} > ${page}.gz
        DEPENDS ${page})
      list(APPEND gzipped ${page}.gz)
    endforeach()
    set(man_pages ${gzipped})
  endif()
  add_custom_target(man-pages ALL DEPENDS ${man_pages})
endif()

if(NOT TARGET wirescribe)
  install(TARGETS wirescribe-cli RUNTIME DESTINATION .)
  return()
endif()

if(WIRESCRIBE_DEB)
  if(WIN32)
    message(FATAL_ERROR "WIRESCRIBE_DEB is for Linux builds")
  endif()
  set(doc share/doc/wirescribe)
  install(TARGETS wirescribe wirescribe-cli RUNTIME DESTINATION lib/wirescribe)
  install(PROGRAMS packaging/wirescribe-launcher DESTINATION lib/wirescribe)
  # A stripping install (cpack) also drops the compiler's notes, as Debian's
  # own packages do.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(name wirescribe wirescribe-cli)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/wirescribe/\${name}\" COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()")
  install(CODE "
    foreach(name wirescribe wirescribe-cli)
      file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
      file(CREATE_LINK ../lib/wirescribe/wirescribe-launcher \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/\${name}\" SYMBOLIC)
    endforeach()")
  # Wireshark's extcap folder: wirescribe-cli's extcap mode lists the ports as capture interfaces.
  install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/${CMAKE_LIBRARY_ARCHITECTURE}/wireshark/extcap\")
    file(CREATE_LINK ../../../wirescribe/wirescribe-launcher \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/${CMAKE_LIBRARY_ARCHITECTURE}/wireshark/extcap/wirescribe-cli\" SYMBOLIC)")
  install(FILES packaging/wirescribe.desktop DESTINATION share/applications)
  install(FILES packaging/wirescribe-mime.xml DESTINATION share/mime/packages RENAME wirescribe.xml)
  install(FILES packaging/wirescribe.svg DESTINATION share/icons/hicolor/scalable/apps)
  install(FILES ${man_pages} DESTINATION share/man/man1)
  install(FILES packaging/99-wirescribe-low-latency.rules DESTINATION lib/udev/rules.d)

  # The unit template as the package installs it: the program's path, and
  # its comments without the steps of copying it by hand.
  file(READ packaging/wirescribe-record@.service unit)
  set(unit_before "${unit}")
  string(REGEX REPLACE "This file expects the\n# program in /opt/wirescribe[^\n]*\n[^\n]*\n#\n#   sudo cp [^\n]*\n#   sudo systemctl daemon-reload\n"
    "The package\n# installs it; a settings file in /etc/wirescribe and\n" unit "${unit}")
  string(REPLACE "Documentation=file:///opt/wirescribe/README.md"
    "Documentation=man:wirescribe-cli(1) file:///usr/share/doc/wirescribe/README.md.gz" unit "${unit}")
  string(REPLACE "ExecStart=/opt/wirescribe/wirescribe-cli " "ExecStart=/usr/lib/wirescribe/wirescribe-cli " unit "${unit}")
  if(unit MATCHES "/opt/wirescribe" OR unit STREQUAL unit_before)
    message(FATAL_ERROR "packaging/wirescribe-record@.service changed: make its Debian form here again")
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/deb/wirescribe-record@.service "${unit}")
  install(FILES ${CMAKE_BINARY_DIR}/deb/wirescribe-record@.service DESTINATION lib/systemd/system)

  # The documents, compressed as Debian keeps them; the copyright file stays
  # plain.
  foreach(file README.md packaging/changelog)
    get_filename_component(name ${file} NAME)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/deb/${name}.gz
      COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/${file} > ${CMAKE_BINARY_DIR}/deb/${name}.gz
      DEPENDS ${PROJECT_SOURCE_DIR}/${file})
    install(FILES ${CMAKE_BINARY_DIR}/deb/${name}.gz DESTINATION ${doc})
    list(APPEND deb_docs ${CMAKE_BINARY_DIR}/deb/${name}.gz)
  endforeach()
  add_custom_target(deb-docs ALL DEPENDS ${deb_docs})
  install(FILES packaging/copyright DESTINATION ${doc})
  install(FILES packaging/lintian-overrides DESTINATION share/lintian/overrides RENAME wirescribe)
else()
  install(TARGETS wirescribe wirescribe-cli RUNTIME DESTINATION .)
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
    install(FILES packaging/wirescribe.desktop packaging/wirescribe-mime.xml ${man_pages} DESTINATION .)
    install(PROGRAMS scripts/install-desktop-entry DESTINATION .)
    # For the system's folders, copied there by hand (README): the udev rule
    # that allows fine arrival times on USB adapters, the systemd unit that
    # records unattended.
    install(FILES packaging/99-wirescribe-low-latency.rules packaging/wirescribe-record@.service DESTINATION .)
  endif()
endif()

set(CPACK_PACKAGE_NAME wirescribe)
set(CPACK_PACKAGE_VENDOR Vellumark)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Records a serial port into a file and plays files back out of it")
set(CPACK_PACKAGE_DESCRIPTION
  "Wirescribe records everything that arrives on a serial port into a file,
byte for byte, with the time each chunk arrived, and plays files back out of
the port: as fast as the port takes them, paced, or with their recorded
timing. A window and a command-line program (wirescribe-cli) share one
engine; ports on other machines are reached through RFC 2217 or plain TCP.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.vellumark.example/")
set(CPACK_PACKAGE_CONTACT "Vellumark <wirescribe@vellumark.example>")
set(CPACK_PACKAGE_FILE_NAME "wirescribe-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Wirescribe)
set(CPACK_STRIP_FILES ON)

if(WIRESCRIBE_DEB)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION comm)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The dependencies are those of the programs' libraries, as Debian names
  # them (Qt 6, the C and C++ run-time).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-wayland")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
elseif(WIN32)
  set(CPACK_GENERATOR ZIP)
  find_program(WIRESCRIBE_MAKENSIS makensis)
  if(WIRESCRIBE_MAKENSIS)
    list(APPEND CPACK_GENERATOR NSIS)
  endif()
  # The installer is made from a template of our own (per-user install,
  # packaging/NSIS.template.in), named ...-setup.exe (packaging/CPackOptions.cmake).
  set(CPACK_MODULE_PATH ${PROJECT_SOURCE_DIR}/packaging)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/CPackOptions.cmake)
  set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/packaging/wirescribe.ico)
  set(CPACK_NSIS_DISPLAY_NAME Wirescribe)
  set(CPACK_NSIS_PACKAGE_NAME Wirescribe)
  set(CPACK_NSIS_UNINSTALL_NAME Uninstall)
  # The manifests for winget and scoop, with the names and SHA-256 of the
  # installer and the zip, once both are made.
  set(WIRESCRIBE_DOWNLOAD_URL "https://www.vellumark.example/download/${PROJECT_VERSION}/"
    CACHE STRING "Where the Windows packages are offered for download (for the winget and scoop manifests)")
  set(CPACK_WIRESCRIBE_DOWNLOAD_URL ${WIRESCRIBE_DOWNLOAD_URL})
  set(CPACK_WIRESCRIBE_SOURCE_DIR ${PROJECT_SOURCE_DIR})
  set(CPACK_WIRESCRIBE_FILE_BASE ${CPACK_PACKAGE_FILE_NAME})
  set(CPACK_WIRESCRIBE_RELEASE_DATE ${WIRESCRIBE_RELEASE_DATE})
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/manifests.cmake)
else()
  set(CPACK_GENERATOR TGZ)
endif()
include(CPack)
