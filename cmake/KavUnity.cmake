# Unity builds: the .cpp files of a target are compiled a batch at a time, as
# one translation unit that includes them, so the Qt, standard and Google Test
# headers they share are parsed once a batch instead of once a file. Parsing
# those headers is about half the CPU of a compile here (docs/benchmarks.md,
# "Build").
#
#   KAV_UNITY_BUILD       on by default; -DKAV_UNITY_BUILD=OFF compiles file by
#                         file (to check that every file includes what it uses)
#   KAV_UNITY_BATCH_SIZE  files per batch: a change to one file recompiles its
#                         batch, so the size trades a clean build against an
#                         incremental one
#
# Files of one target share a translation unit, so their file-local names
# (anonymous namespaces) must differ. A file that cannot share one is left out
# with the source property SKIP_UNITY_BUILD_INCLUSION; a file that includes
# its own moc output ("name.moc") is left out here, since automoc reads only
# the file it compiles and would not see that include inside a batch.
option(KAV_UNITY_BUILD "Compile each target's sources in batches (unity build)" ON)
set(KAV_UNITY_BATCH_SIZE 8 CACHE STRING "Source files per unity batch")

function(kav_unity target)
  if(NOT KAV_UNITY_BUILD)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(batched 0)
  foreach(src IN LISTS sources)
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(abs "${src}" ABSOLUTE BASE_DIR "${dir}")
    get_source_file_property(generated "${src}" TARGET_DIRECTORY ${target} GENERATED)
    set(own_moc "")
    if(NOT generated AND EXISTS "${abs}")
      file(STRINGS "${abs}" own_moc REGEX "^#include [\"<][^\">]*\\.moc[\">]")
    endif()
    # Generated files (the version note's assembly) stay on their own too.
    if(own_moc OR generated OR NOT EXISTS "${abs}")
      set_source_files_properties("${src}" TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      continue()
    endif()
    get_source_file_property(skip "${src}" TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
    if(NOT skip)
      math(EXPR batched "${batched} + 1")
    endif()
  endforeach()
  # A single file gains nothing from a batch of its own.
  if(batched GREATER 1)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON
      UNITY_BUILD_MODE BATCH
      UNITY_BUILD_BATCH_SIZE ${KAV_UNITY_BATCH_SIZE})
  endif()
endfunction()
