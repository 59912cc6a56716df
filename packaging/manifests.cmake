# Fills in the winget and scoop manifests (packaging/winget, packaging/scoop)
# with the version, the download names and the SHA-256 of the installer and
# the zip. cpack runs it after each Windows package (CPACK_POST_BUILD_SCRIPTS);
# once both are there it writes the manifests into PACKAGES/manifests/. It
# also runs on its own, with the same variables:
#
#   cmake -DCPACK_PACKAGE_VERSION=1.0.0 -DCPACK_PACKAGE_DIRECTORY=DIR
#         -DCPACK_WIRESCRIBE_FILE_BASE=wirescribe-1.0.0-Windows-x86_64
#         -DCPACK_WIRESCRIBE_DOWNLOAD_URL=https://.../ -DCPACK_WIRESCRIBE_RELEASE_DATE=2026-12-31
#         -DCPACK_WIRESCRIBE_SOURCE_DIR=SOURCE -P packaging/manifests.cmake
foreach(var CPACK_PACKAGE_VERSION CPACK_PACKAGE_DIRECTORY CPACK_WIRESCRIBE_FILE_BASE
            CPACK_WIRESCRIBE_DOWNLOAD_URL CPACK_WIRESCRIBE_RELEASE_DATE CPACK_WIRESCRIBE_SOURCE_DIR)
  if("${${var}}" STREQUAL "")
    message(FATAL_ERROR "manifests.cmake: ${var} is not set")
  endif()
endforeach()

set(packages "${CPACK_PACKAGE_DIRECTORY}")
set(ZIP_FOLDER "${CPACK_WIRESCRIBE_FILE_BASE}")
set(ZIP_NAME "${CPACK_WIRESCRIBE_FILE_BASE}.zip")
set(INSTALLER_NAME "${CPACK_WIRESCRIBE_FILE_BASE}-setup.exe")
# The package cpack has just made is still in its working folder
# (CPACK_PACKAGE_FILES); one made before is in the packages folder.
foreach(kind ZIP INSTALLER)
  set(${kind}_PATH "${packages}/${${kind}_NAME}")
  foreach(made IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(made_name "${made}" NAME)
    if(made_name STREQUAL ${kind}_NAME)
      set(${kind}_PATH "${made}")
    endif()
  endforeach()
  if(NOT EXISTS "${${kind}_PATH}")
    message(STATUS "manifests: written once both ${ZIP_NAME} and ${INSTALLER_NAME} are made")
    return()
  endif()
endforeach()

set(VERSION "${CPACK_PACKAGE_VERSION}")
set(RELEASE_DATE "${CPACK_WIRESCRIBE_RELEASE_DATE}")
set(DOWNLOAD_URL "${CPACK_WIRESCRIBE_DOWNLOAD_URL}")
if(NOT DOWNLOAD_URL MATCHES "/$")
  string(APPEND DOWNLOAD_URL "/")
endif()
file(SHA256 "${ZIP_PATH}" ZIP_SHA256)
file(SHA256 "${INSTALLER_PATH}" INSTALLER_SHA256)
# winget shows hashes in capitals; scoop takes either.
string(TOUPPER "${INSTALLER_SHA256}" INSTALLER_SHA256)

set(source "${CPACK_WIRESCRIBE_SOURCE_DIR}/packaging")
set(out "${packages}/manifests")
file(GLOB winget RELATIVE "${source}/winget" "${source}/winget/*.yaml.in")
foreach(name IN LISTS winget)
  string(REGEX REPLACE "\\.in$" "" target "${name}")
  configure_file("${source}/winget/${name}" "${out}/winget/${target}" @ONLY)
endforeach()
configure_file("${source}/scoop/wirescribe.json.in" "${out}/scoop/wirescribe.json" @ONLY)
message(STATUS "manifests: ${out}/winget, ${out}/scoop (installer ${INSTALLER_SHA256}, zip ${ZIP_SHA256})")
