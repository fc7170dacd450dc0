# Precompiled headers shared between targets, so the Qt, standard library
# and Google Test headers most files include are parsed a few times a build
# instead of once per file.
#
#   kav_use_precompiled_headers(target KIND)
#
# KIND is one of
#   core      std + Qt Core            (libraries without widgets, benchmarks)
#   ui        core + common widgets    (_ui libraries, benchmarks with widgets)
#   test      core + Google Test       (test programs without widgets)
#   test_ui   ui + Google Test         (GUI test programs)
#
# Each kind is compiled once, by a small object library of its own
# (kav_pch_<kind>), and every target of that kind reuses it (REUSE_FROM).
# GCC takes a precompiled header only where the flags that shape it match;
# every target of the project is built with the same -std, -O, -g and -fPIC,
# and the Qt macros that differ between targets (QT_WIDGETS_LIB, QT_TESTLIB_LIB,
# QT_TESTCASE_*) are read only by Qt Test's headers, which are therefore kept
# out of the sets. Where a target's flags do not match after all, GCC says so
# (-Winvalid-pch) and parses the headers as usual: slower, never wrong.
#
# The sets hold only headers every target of the kind may see anyway (no
# widgets for the libraries that must not link them). A file that uses one
# of them still includes it itself; the default build (without) shows a
# missing include.
#
# ccache: a precompiled header is only hashed correctly with the sloppiness
# pch_defines,time_macros; the top CMakeLists.txt passes that with the
# launcher when the option is on.

include_guard(GLOBAL)

# Off by default: measured with GCC 12 on the project's own build, loading a
# header of 160-230 MB costs each file 2-2.5 s of system time, about what it
# saves in parsing, and the build as a whole got slower (docs/benchmarks.md,
# "Build"). Kept for a compiler or machine where the balance is different.
option(KAV_PRECOMPILED_HEADERS "Share precompiled Qt, std and Google Test headers between targets" OFF)

set(_kav_pch_core
  <algorithm> <functional> <map> <memory> <optional> <string> <utility> <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QHash> <QList>
  <QObject> <QPointer> <QSet> <QString> <QStringList> <QTimer> <QVariant>)
set(_kav_pch_ui ${_kav_pch_core}
  <QAction> <QApplication> <QComboBox> <QDialog> <QHBoxLayout> <QLabel> <QLineEdit>
  <QMenu> <QPushButton> <QTreeView> <QVBoxLayout> <QWidget>)
set(_kav_pch_test ${_kav_pch_core} <gtest/gtest.h>)
set(_kav_pch_test_ui ${_kav_pch_ui} <gtest/gtest.h>)

# What a kind links, for its include paths and the macros its users also have.
set(_kav_pch_links_core Qt6::Core)
set(_kav_pch_links_ui Qt6::Core Qt6::Gui Qt6::Widgets)
set(_kav_pch_links_test Qt6::Core GTest::gtest)
set(_kav_pch_links_test_ui Qt6::Core Qt6::Gui Qt6::Widgets GTest::gtest)

function(_kav_pch_host kind)
  set(host kav_pch_${kind})
  if(TARGET ${host})
    return()
  endif()
  set(anchor "${PROJECT_BINARY_DIR}/kav_pch/${kind}.cpp")
  if(NOT EXISTS "${anchor}")
    file(WRITE "${anchor}" "// Compiles the precompiled header of the kind \"${kind}\".\n")
  endif()
  add_library(${host} OBJECT "${anchor}")
  target_link_libraries(${host} PRIVATE ${_kav_pch_links_${kind}})
  target_precompile_headers(${host} PRIVATE ${_kav_pch_${kind}})
  set_target_properties(${host} PROPERTIES POSITION_INDEPENDENT_CODE ON AUTOMOC OFF)
endfunction()

function(kav_use_precompiled_headers target kind)
  if(NOT DEFINED _kav_pch_${kind})
    message(FATAL_ERROR "kav_use_precompiled_headers(${target}): no kind ${kind}")
  endif()
  if(NOT KAV_PRECOMPILED_HEADERS OR CMAKE_DISABLE_PRECOMPILE_HEADERS)
    return()
  endif()
  # A project without these (the small ones the build's rules are tried on)
  # goes without.
  foreach(link IN LISTS _kav_pch_links_${kind})
    if(NOT TARGET ${link})
      return()
    endif()
  endforeach()
  _kav_pch_host(${kind})
  set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM kav_pch_${kind})
  # The header is compiled with these paths; should GCC turn it down, the
  # target parses the same headers and needs to find them.
  target_link_libraries(${target} PRIVATE ${_kav_pch_links_${kind}})
endfunction()

# The kind by what `target` links: `widget_kind` when `gui` is true or one of
# the dependencies after it brings Qt Widgets (a widget library or an _ui
# one), else `kind`.
function(kav_use_precompiled_headers_by_deps target kind widget_kind gui)
  set(chosen ${kind})
  if(gui)
    set(chosen ${widget_kind})
  endif()
  foreach(dep IN LISTS ARGN)
    if(dep IN_LIST KAV_WIDGET_TARGETS OR dep MATCHES "_ui$")
      set(chosen ${widget_kind})
    endif()
  endforeach()
  kav_use_precompiled_headers(${target} ${chosen})
endfunction()
