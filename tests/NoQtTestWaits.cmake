# Refuses Qt Test's retrying waits anywhere under the tests folder. They
# belong to Qt's own test runner: on a timeout they record a failure that
# GoogleTest never sees and return, so the test passes whatever happened.
# GUI tests wait with ProcessEventsUntil (tests/support/GuiTest.h) inside a
# GoogleTest assertion instead.
#
#   cmake -DTESTS_DIR=<the tests folder> -P NoQtTestWaits.cmake
#
# The macros' common prefix is spelt as a pattern, so that this file does
# not hold it.
if(NOT IS_DIRECTORY "${TESTS_DIR}")
  message(FATAL_ERROR "No tests folder at '${TESTS_DIR}'")
endif()
file(GLOB_RECURSE sources LIST_DIRECTORIES false
  "${TESTS_DIR}/*.cpp" "${TESTS_DIR}/*.h" "${TESTS_DIR}/*.txt" "${TESTS_DIR}/*.cmake")
list(LENGTH sources count)
if(count EQUAL 0)
  message(FATAL_ERROR "No test sources found under ${TESTS_DIR}")
endif()
set(found "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" hits REGEX "QTRY[_]")
  if(hits)
    file(RELATIVE_PATH name "${TESTS_DIR}" "${source}")
    foreach(hit IN LISTS hits)
      string(STRIP "${hit}" hit)
      string(APPEND found "\n  ${name}: ${hit}")
    endforeach()
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "Qt Test's retrying waits cannot fail a GoogleTest test; "
                      "use ProcessEventsUntil inside an assertion:${found}")
endif()
message(STATUS "No Qt Test retrying waits in ${count} test sources")
