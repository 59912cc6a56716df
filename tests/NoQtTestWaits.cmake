# Refuses Qt Test's retrying waits anywhere under the tests folder. They
# belong to Qt's own test runner: on a timeout they record a failure that
# GoogleTest never sees and return, so the test passes whatever happened.
# GUI tests wait with ProcessEventsUntil (tests/support/GuiTest.h) inside a
# GoogleTest assertion instead.
#
#   cmake -DTESTS_DIR=<the tests folder> -P NoQtTestWaits.cmake
#
# It reports as a GoogleTest program does (RUN, then OK or FAILED), so that
# runners which read those lines (scripts/wine-gtest-shards) run it too; the
# exit status says the same for ctest. The macros' common prefix is spelt as
# a pattern, so that this file does not hold it.
set(name "NoQtTestWaits.TestSources")

function(say text)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${text}")
endfunction()

say("[ RUN      ] ${name}")
if(NOT IS_DIRECTORY "${TESTS_DIR}")
  say("[  FAILED  ] ${name}")
  message(FATAL_ERROR "No tests folder at '${TESTS_DIR}'")
endif()
file(GLOB_RECURSE sources LIST_DIRECTORIES false
  "${TESTS_DIR}/*.cpp" "${TESTS_DIR}/*.h" "${TESTS_DIR}/*.txt" "${TESTS_DIR}/*.cmake")
list(LENGTH sources count)
if(count EQUAL 0)
  say("[  FAILED  ] ${name}")
  message(FATAL_ERROR "No test sources found under ${TESTS_DIR}")
endif()
set(found "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" hits REGEX "QTRY[_]")
  if(hits)
    file(RELATIVE_PATH file "${TESTS_DIR}" "${source}")
    foreach(hit IN LISTS hits)
      string(STRIP "${hit}" hit)
      string(APPEND found "\n  ${file}: ${hit}")
    endforeach()
  endif()
endforeach()
if(found)
  set(why "Qt Test's retrying waits cannot fail a GoogleTest test; use ProcessEventsUntil inside an assertion:")
  say("${why}${found}")
  say("[  FAILED  ] ${name}")
  message(FATAL_ERROR "${why}${found}")
endif()
say("[       OK ] ${name} (${count} test sources)")
