# Each library exports its own folder and nothing else. Its public include
# folder is a folder in the build tree that holds one link, named after the
# library's source folder and pointing at it: code includes "room/File.h",
# and an include of a room the library does not link (an arrow back up:
# serial/ including a playback header, the engine including a window's)
# finds no file and fails the build.
#
#   app -> mainwindow, dialogs, viewer -> widgets
#       -> capture, playback -> recordings, reporting, devices -> serial, settings -> rtl
#   cli -> tap, capture, playback, recordings, devices, reporting
#   tap -> schedule, recordings, reporting, devices -> serial
#
# (docs/architecture.md). Tests, benchmarks and fuzzers see the tests/,
# bench/ and fuzz/ folders besides the rooms of what they link.

# Makes `dir`/`name` a link to `source` (again, should it point elsewhere).
function(wirescribe_include_link dir name source)
  file(MAKE_DIRECTORY "${dir}")
  if(IS_SYMLINK "${dir}/${name}")
    file(READ_SYMLINK "${dir}/${name}" now)
    if(now STREQUAL source)
      return()
    endif()
  endif()
  file(REMOVE "${dir}/${name}")
  file(CREATE_LINK "${source}" "${dir}/${name}" SYMBOLIC)
endfunction()

# The current folder is `target`'s room: exported as "<folder name>/...".
function(wirescribe_room target)
  get_filename_component(room "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/include")
  wirescribe_include_link("${dir}" "${room}" "${CMAKE_CURRENT_SOURCE_DIR}")
  target_include_directories(${target} PUBLIC "${dir}")
endfunction()

# A room's library, its arrows in LINKS:
#   wirescribe_room_library(<name> <sources>... [WIN32 <sources>...]
#                           [POSIX <sources>...] [LINKS <libraries>...])
# WIN32 sources build for Windows, POSIX ones for every other system.
function(wirescribe_room_library name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "WIN32;POSIX;LINKS")
  add_library(${name} STATIC ${ARG_UNPARSED_ARGUMENTS})
  if(WIN32 AND ARG_WIN32)
    target_sources(${name} PRIVATE ${ARG_WIN32})
  elseif(NOT WIN32 AND ARG_POSIX)
    target_sources(${name} PRIVATE ${ARG_POSIX})
  endif()
  wirescribe_room(${name})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  wirescribe_target_defaults(${name})
endfunction()

set(WIRESCRIBE_TOOLS_INCLUDE "${CMAKE_BINARY_DIR}/include-tools")
foreach(folder tests bench fuzz)
  wirescribe_include_link("${WIRESCRIBE_TOOLS_INCLUDE}" ${folder} "${PROJECT_SOURCE_DIR}/${folder}")
endforeach()
