# The tests are most of the compile time: each test file of the window parses
# Qt Widgets, Qt Test and GoogleTest again and instantiates GoogleTest's
# templates again. The window's test programs are therefore unity builds (a
# few test files per compiler run): mainwindow_tests 158 -> 60 CPU-s, all of
# the five together 296 -> 118 CPU-s.
#
#   wirescribe_speed_up_tests(DIRECTORY)   every test program under DIRECTORY
#
# A precompiled header of the Qt, GoogleTest and standard headers they use
# (WIRESCRIBE_TEST_PCH=ON) saves as much without the unity build, but beside
# it nothing (mainwindow_tests 60 -> 63 CPU-s) and each program then waits
# for its header first (about 10 s more wall time): off by default. With it
# the compiler cache keeps working: ccache takes a precompiled header only
# with the sloppiness below and, for GCC, -fpch-preprocess (so that the
# header's contents are part of what it hashes).
# WIRESCRIBE_TEST_UNITY=OFF turns the unity builds off.

option(WIRESCRIBE_TEST_PCH "Precompiled headers for the window's test programs" OFF)
option(WIRESCRIBE_TEST_UNITY "Unity builds of the window's test programs" ON)

set(WIRESCRIBE_TEST_STD_HEADERS
  <algorithm> <chrono> <cstdint> <filesystem> <functional> <memory> <optional> <stdexcept> <string> <thread>
  <vector>)
# What the window's tests and the headers they test include.
set(WIRESCRIBE_TEST_QT_HEADERS
  <QAbstractButton> <QAbstractTableModel> <QAccessible> <QApplication> <QButtonGroup> <QCheckBox> <QComboBox>
  <QDeadlineTimer> <QDialog> <QDir> <QDoubleSpinBox> <QFile> <QFileDialog> <QFont> <QFrame> <QGroupBox> <QLabel>
  <QLineEdit> <QList> <QMainWindow> <QMessageBox> <QObject> <QPlainTextEdit> <QProgressBar> <QPushButton>
  <QRadioButton> <QScrollBar> <QSignalSpy> <QSplitter> <QStatusBar> <QString> <QStringList> <QTabBar> <QTabWidget>
  <QTableView> <QTemporaryDir> <QTest> <QTimer> <QTreeWidget> <QUrl> <QWidget>)

# Test files per unity compile: small enough that a machine with many cores
# still has work for all of them, large enough to share the parsing.
set(WIRESCRIBE_TEST_UNITY_BATCH 4 CACHE STRING "Test files per unity compile")

function(wirescribe_speed_up_test_target target)
  get_target_property(links ${target} LINK_LIBRARIES)
  set(qt OFF)
  if(links MATCHES "Qt6::|gui_test_support")
    set(qt ON)
  endif()
  # Only the window's tests: a precompiled GoogleTest alone costs a test
  # program of few files more than it saves.
  if(WIRESCRIBE_TEST_PCH AND qt)
    target_precompile_headers(${target} PRIVATE ${WIRESCRIBE_TEST_QT_HEADERS} <gtest/gtest.h>
      ${WIRESCRIBE_TEST_STD_HEADERS})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -fpch-preprocess)
    endif()
    get_target_property(launcher ${target} CXX_COMPILER_LAUNCHER)
    if(launcher AND WIRESCRIBE_CCACHE AND launcher MATCHES "ccache")
      set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
        "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;${launcher}")
    endif()
  endif()
  # Only the window's tests: the others keep helpers of the same names in
  # each file's anonymous namespace, and gain less (no Qt to parse).
  if(WIRESCRIBE_TEST_UNITY AND qt)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${WIRESCRIBE_TEST_UNITY_BATCH})
  endif()
endfunction()

function(wirescribe_speed_up_tests dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(links ${target} LINK_LIBRARIES)
    if(type STREQUAL "EXECUTABLE" AND links MATCHES "GTest::|gui_test_support")
      wirescribe_speed_up_test_target(${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    wirescribe_speed_up_tests(${subdir})
  endforeach()
endfunction()
