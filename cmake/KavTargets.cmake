# Small helpers that declare the project's targets with their dependencies,
# so each folder's CMakeLists.txt stays a plain list of files.
#
#   kav_add_library(name SOURCES a.cpp b.cpp DEPENDS Qt6::Core other_lib)
#   kav_add_test(name SOURCES t.cpp DEPENDS lib [GUI] [DATABASE])
#   kav_add_benchmark(name SOURCES b.cpp DEPENDS lib)

function(kav_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  # Includes are written from the project root: #include "Lib/KavBasis.h".
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# One test program per subsystem. GUI tests get a QApplication on the
# offscreen platform; DATABASE tests need the PostgreSQL that scripts/test starts.
function(kav_add_test name)
  cmake_parse_arguments(ARG "GUI;DATABASE" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE kav_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE kav_test_main_core)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} kav_test_support GTest::gtest GTest::gmock)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set(labels unit)
  if(ARG_DATABASE)
    list(APPEND labels database)
  endif()
  if(ARG_GUI)
    list(APPEND labels gui)
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${labels}"
    TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KAV_SOURCE_DIR=${PROJECT_SOURCE_DIR};LC_ALL=C.UTF-8")
endfunction()

function(kav_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} benchmark::benchmark)
endfunction()
