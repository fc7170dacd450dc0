# The helpers that declare every target of the project, so each folder's
# CMakeLists.txt stays a plain list of files and dependencies.
#
#   kav_add_library(name SOURCES a.h a.cpp
#                   [DEPENDS lib ...]          linked privately
#                   [PUBLIC_DEPENDS lib ...])  linked publicly (types in our headers)
#   kav_add_test(name SOURCES t.cpp DEPENDS lib ... [GUI] [DISPLAY] [DATABASE])
#   kav_add_test_helpers(name SOURCES f.cpp DEPENDS lib ...)  shared by tests
#   kav_add_benchmark(name SOURCES b.cpp DEPENDS lib ...)
#
# Layering is enforced by the build, not by habit:
# - A library sees only its own headers and those of what it links. Each
#   header listed in SOURCES is linked into build/include/<name>/ under its
#   path from the project root, and that folder is the library's include
#   root. Includes are therefore always written from the project root
#   ("Lib/Foundation/KAV_Basis.h"), and a header of a library that is not
#   linked is simply not found.
# - Widgets live in "_ui" libraries only: a library whose name does not end in
#   "_ui" and that links Qt Widgets (or Qt Print Support, or another "_ui"
#   library) is a configure error.
# - Each library gets a kav:: alias (kav::foundation for kav_foundation).

set(KAV_WIDGET_TARGETS Qt6::Widgets Qt6::PrintSupport CACHE INTERNAL "")

# Refuses arguments cmake_parse_arguments left over, and words in upper case
# inside the lists (a misspelt keyword would otherwise become a file or a
# library name).
function(_kav_refuse_unknown fn name)
  set(unknown ${ARGN})
  foreach(list IN ITEMS SOURCES DEPENDS PUBLIC_DEPENDS)
    foreach(item IN LISTS ARG_${list})
      if(item MATCHES "^[A-Z][A-Z_]+$")
        list(APPEND unknown ${item})
      endif()
    endforeach()
  endforeach()
  if(unknown)
    message(FATAL_ERROR "${fn}(${name}): unknown arguments: ${unknown}")
  endif()
endfunction()

# Fails unless `name` may link the widget libraries among `deps`.
function(kav_check_widget_rule name)
  if(name MATCHES "_ui$")
    return()
  endif()
  foreach(dep IN LISTS ARGN)
    if(dep IN_LIST KAV_WIDGET_TARGETS OR dep MATCHES "_ui$")
      message(FATAL_ERROR
        "kav_add_library(${name}): links ${dep}, which brings Qt Widgets. "
        "Widgets belong in a library whose name ends in _ui; keep ${name} free of them.")
    endif()
  endforeach()
endfunction()

# Links the listed headers into a private include root of `target`.
function(_kav_stage_headers target root)
  file(REMOVE_RECURSE "${root}")
  foreach(src IN LISTS ARGN)
    if(src MATCHES "\\.h$")
      get_filename_component(abs "${src}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
      if(NOT EXISTS "${abs}")
        message(FATAL_ERROR "${target}: header ${src} does not exist")
      endif()
      file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${abs}")
      get_filename_component(dir "${root}/${rel}" DIRECTORY)
      file(MAKE_DIRECTORY "${dir}")
      file(CREATE_LINK "${abs}" "${root}/${rel}" SYMBOLIC)
    endif()
  endforeach()
endfunction()

function(kav_add_library name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;DEPENDS;PUBLIC_DEPENDS")
  _kav_refuse_unknown(kav_add_library ${name} ${ARG_UNPARSED_ARGUMENTS})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "kav_add_library(${name}): no SOURCES")
  endif()
  if(NOT name MATCHES "^kav_")
    message(FATAL_ERROR "kav_add_library(${name}): library names start with kav_")
  endif()
  kav_check_widget_rule(${name} ${ARG_DEPENDS} ${ARG_PUBLIC_DEPENDS})

  add_library(${name} STATIC ${ARG_SOURCES})
  string(REGEX REPLACE "^kav_" "" short "${name}")
  add_library(kav::${short} ALIAS ${name})

  set(root "${PROJECT_BINARY_DIR}/include/${name}")
  _kav_stage_headers(${name} "${root}" ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${root}")
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPENDS} PRIVATE ${ARG_DEPENDS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# Test programs and benchmarks see the project's headers only through the
# libraries they link; their own helpers come from tests/ and bench/.
function(_kav_folder_root target folder)
  set(root "${PROJECT_BINARY_DIR}/include/_${folder}")
  if(NOT EXISTS "${root}/${folder}")
    file(MAKE_DIRECTORY "${root}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
  endif()
  target_include_directories(${target} PRIVATE "${root}")
endfunction()

# The tests' own code (test programs, their helpers and tests/support) is
# compiled without optimisation: it runs once per test run, and at -O2 its
# compiles were half of a clean build's CPU. The libraries it links are
# compiled as they ship, so what is tested is what ships. Only the optimised
# types: a Debug build (the sanitizer build) is unoptimised already.
set(KAV_TEST_OPTIMIZE "-O0" CACHE STRING
  "Optimisation of the tests' own code in optimised builds (empty: as the libraries)")
function(kav_test_code target)
  if(KAV_TEST_OPTIMIZE)
    target_compile_options(${target} PRIVATE
      "$<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:${KAV_TEST_OPTIMIZE}>")
  endif()
endfunction()

# One test program per subsystem, declared in the folder of its tests. GUI
# tests get a QApplication on the offscreen platform; DATABASE tests need the
# PostgreSQL that scripts/test starts. DISPLAY tests (GUI tests too) are for
# what only a real window system does (focus moving between windows, a drag
# with the platform's own loop): they run with Qt's xcb platform on a
# virtual X display of their own (tests/support/with-virtual-display).
function(kav_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "GUI;DISPLAY;DATABASE" "" "SOURCES;DEPENDS")
  _kav_refuse_unknown(kav_add_test ${name} ${ARG_UNPARSED_ARGUMENTS})
  if(ARG_DISPLAY)
    set(ARG_GUI TRUE)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  _kav_folder_root(${name} tests)
  kav_test_code(${name})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE kav_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE kav_test_main_core)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} kav_test_support GTest::gtest GTest::gmock)
  # Which of the tests' shared precompiled headers it takes (kav_test_pch).
  if(ARG_GUI)
    set_target_properties(${name} PROPERTIES KAV_TEST_PCH gui)
  else()
    set_target_properties(${name} PROPERTIES KAV_TEST_PCH core)
  endif()
  set(platform offscreen)
  if(ARG_DISPLAY)
    set(platform xcb)
    add_test(NAME ${name}
      COMMAND ${PROJECT_SOURCE_DIR}/tests/support/with-virtual-display
              $<TARGET_FILE:${name}> --gtest_color=no)
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  endif()
  set(labels unit)
  if(ARG_DATABASE)
    list(APPEND labels database)
  endif()
  if(ARG_GUI)
    list(APPEND labels gui)
  endif()
  if(ARG_DISPLAY)
    list(APPEND labels display)
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${labels}"
    TIMEOUT 900
    ENVIRONMENT "QT_QPA_PLATFORM=${platform};KAV_SOURCE_DIR=${PROJECT_SOURCE_DIR};LC_ALL=C.UTF-8")
endfunction()

# The test programs' shared precompiled headers: the standard library, Qt and
# Google Test, which nearly every test file includes and which were a third of
# a test compile, parsed once for all programs instead of once per file
# (docs/benchmarks.md, "Build"). tests/support makes them (kav_test_pch_core,
# kav_test_pch_gui, from precompiled_core.h and precompiled_gui.h) with the
# same options as the test programs, which GCC requires of a precompiled
# header it takes; it refuses one made otherwise (-Winvalid-pch, an error
# under -Werror), so a mismatch cannot go unseen.
# A build file by file (-DKAV_UNITY_BUILD=OFF) is the check that each file
# includes what it uses, so it has none: with one, every file would see them.
option(KAV_TEST_PCH "Share precompiled headers among the test programs" ON)
function(_kav_test_pch_on out)
  set(pch OFF)
  if(KAV_TEST_PCH AND KAV_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(pch ON)
  endif()
  set(${out} ${pch} PARENT_SCOPE)
endfunction()

# Makes the precompiled header of one kind (core or gui) from `header`.
function(kav_test_pch_target kind header)
  _kav_test_pch_on(pch)
  if(NOT pch)
    return()
  endif()
  add_library(kav_test_pch_${kind} OBJECT precompiled.cpp)
  target_link_libraries(kav_test_pch_${kind} PRIVATE ${ARGN})
  kav_test_code(kav_test_pch_${kind})
  target_precompile_headers(kav_test_pch_${kind} PRIVATE ${header})
endfunction()

# Gives a test program the precompiled header of its kind (called for every
# target at the end of the top CMakeLists.txt; others have no KAV_TEST_PCH).
function(kav_test_pch target)
  _kav_test_pch_on(pch)
  if(NOT pch)
    return()
  endif()
  get_target_property(kind ${target} KAV_TEST_PCH)
  if(kind)
    target_precompile_headers(${target} REUSE_FROM kav_test_pch_${kind})
  endif()
endfunction()

# Helpers (fixtures) that several test programs share, compiled once into a
# library of their own that those programs list in DEPENDS:
#   kav_add_test_helpers(name SOURCES f.h f.cpp DEPENDS lib ...)
function(kav_add_test_helpers name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;DEPENDS")
  _kav_refuse_unknown(kav_add_test_helpers ${name} ${ARG_UNPARSED_ARGUMENTS})
  add_library(${name} STATIC ${ARG_SOURCES})
  _kav_folder_root(${name} tests)
  kav_test_code(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} kav_test_support GTest::gtest GTest::gmock)
endfunction()

function(kav_add_benchmark name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;DEPENDS")
  _kav_refuse_unknown(kav_add_benchmark ${name} ${ARG_UNPARSED_ARGUMENTS})
  add_executable(${name} ${ARG_SOURCES})
  _kav_folder_root(${name} bench)
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} benchmark::benchmark)
endfunction()

# Calls `command` (a function taking a target's name) for every library and
# program declared under `dir` and its subfolders: the whole project when
# called at the end of the top CMakeLists.txt, so no folder has to ask.
function(kav_each_target dir command)
  get_directory_property(targets DIRECTORY "${dir}" BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      cmake_language(CALL ${command} ${t})
    endif()
  endforeach()
  get_directory_property(subdirs DIRECTORY "${dir}" SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    kav_each_target("${sub}" ${command})
  endforeach()
endfunction()
