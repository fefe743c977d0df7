# Precompiled headers (GCC): the standard library, JsonCpp, Qt and, for the tests, GoogleTest are
# parsed once for the whole build instead of once per file. A few small donor targets build the
# headers; every other C++20 target reuses the donor of its kind, whose flags it shares (Qt's
# -fPIC, the same options, and the donor's definitions among its own; GCC checks this, and with
# -Winvalid-pch says so when it falls back to the plain headers). Qt's keywords (emit, signals)
# clash with WebRTC's sigslot, so targets of WebRTC without widgets get headers without Qt.
# clang is left without: it refuses a header built with other definitions.
# Some pkg-config files add -D_REENTRANT, which the standard headers test: donors and users all
# define it, so that one header fits them all (glibc has long ignored it: with g++'s _GNU_SOURCE
# it selects nothing more).
set(VELNOR_PCH_STD <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstdint>
  <cstdio> <cstdlib> <cstring> <filesystem> <fstream> <functional> <map> <memory> <mutex>
  <optional> <set> <sstream> <string> <thread> <utility> <vector> <json/value.h>)
set(VELNOR_PCH_QT_CORE <QByteArray> <QCoreApplication> <QElapsedTimer> <QFile> <QList> <QObject>
  <QPointer> <QString> <QStringList> <QTimer> <QUrl>)
set(VELNOR_PCH_QT_WIDGETS <QAction> <QApplication> <QColor> <QEvent> <QGridLayout>
  <QGuiApplication> <QHBoxLayout> <QImage> <QLabel> <QLineEdit> <QMessageBox> <QMouseEvent>
  <QPainter> <QPixmap> <QPoint> <QPushButton> <QRect> <QScreen> <QScrollArea> <QScrollBar>
  <QStackedWidget> <QVBoxLayout> <QWidget> <QWindow>)
set(VELNOR_PCH_GTEST <gtest/gtest.h> <gmock/gmock.h>)

# The targets defined in <dir> and below it.
function(velnor_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    velnor_targets_below(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The targets whose usage requirements reach <target>'s compilation: its own links and, through
# them, every public link below (a library's private link lends nothing to its users).
function(velnor_compile_closure target out)
  get_target_property(pending ${target} LINK_LIBRARIES)
  set(seen "")
  while(pending)
    list(POP_FRONT pending dep)
    if(NOT TARGET "${dep}" OR dep IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${dep})
    get_target_property(next ${dep} INTERFACE_LINK_LIBRARIES)
    if(next)
      list(APPEND pending ${next})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(velnor_add_pch_donor name)
  cmake_parse_arguments(ARG "" "" "LIBS;HEADERS" ${ARGN})
  set(source ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "")
  endif()
  add_library(${name} OBJECT ${source})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTORCC OFF)
  target_compile_definitions(${name} PRIVATE _REENTRANT)
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
  if(name MATCHES "_tests$")
    velnor_compile_as_test_code(${name})
  endif()
endfunction()

# Called once every target is defined.
function(velnor_precompile_headers)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  velnor_add_pch_donor(velnor_pch_plain LIBS Qt6::Core JsonCpp::JsonCpp
    HEADERS ${VELNOR_PCH_STD})
  velnor_add_pch_donor(velnor_pch_core LIBS Qt6::Core JsonCpp::JsonCpp
    HEADERS ${VELNOR_PCH_STD} ${VELNOR_PCH_QT_CORE})
  velnor_add_pch_donor(velnor_pch_widgets LIBS Qt6::Widgets JsonCpp::JsonCpp
    HEADERS ${VELNOR_PCH_STD} ${VELNOR_PCH_QT_CORE} ${VELNOR_PCH_QT_WIDGETS})
  if(TARGET GTest::gtest)
    velnor_add_pch_donor(velnor_pch_plain_tests
      LIBS Qt6::Core JsonCpp::JsonCpp GTest::gtest GTest::gmock
      HEADERS ${VELNOR_PCH_STD} ${VELNOR_PCH_GTEST})
    velnor_add_pch_donor(velnor_pch_core_tests
      LIBS Qt6::Core JsonCpp::JsonCpp GTest::gtest GTest::gmock
      HEADERS ${VELNOR_PCH_STD} ${VELNOR_PCH_QT_CORE} ${VELNOR_PCH_GTEST})
    velnor_add_pch_donor(velnor_pch_widgets_tests
      LIBS Qt6::Widgets JsonCpp::JsonCpp GTest::gtest GTest::gmock
      HEADERS ${VELNOR_PCH_STD} ${VELNOR_PCH_QT_CORE} ${VELNOR_PCH_QT_WIDGETS} ${VELNOR_PCH_GTEST})
  endif()
  velnor_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(standard ${target} CXX_STANDARD)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$" OR target MATCHES "^velnor_pch_"
       OR (standard AND NOT standard EQUAL 20))
      continue()
    endif()
    velnor_compile_closure(${target} closure)
    if(NOT Qt6::Core IN_LIST closure OR NOT JsonCpp::JsonCpp IN_LIST closure)
      continue()
    endif()
    if(Qt6::Widgets IN_LIST closure)
      set(kind widgets)
    elseif(tg_owt::tg_owt IN_LIST closure)
      set(kind plain)
    else()
      set(kind core)
    endif()
    if(GTest::gtest IN_LIST closure AND GTest::gmock IN_LIST closure)
      string(APPEND kind _tests)
    endif()
    target_compile_definitions(${target} PRIVATE _REENTRANT)
    target_precompile_headers(${target} REUSE_FROM velnor_pch_${kind})
  endforeach()
endfunction()
