# Automoc only where there is something to moc. CMAKE_AUTOMOC is on for the
# whole project, and for a target it costs a step that scans its files and
# runs the compiler to learn its predefined macros, and a compile of the
# collected moc file, empty or not: most test programs and benchmarks have no
# class of their own for moc, so they pay that for nothing
# (docs/benchmarks.md, "Build").
#
#   kav_automoc(target)  turns AUTOMOC off for `target` unless one of its
#                        files, or a header automoc would look at beside one of
#                        its .cpp files, names a macro moc handles
#
# A file that cannot be read (a generated one) keeps automoc on: better a
# needless step than a missing moc file. A file marked SKIP_AUTOMOC is one
# automoc does not read, so it decides nothing (the version note's source).

set(_KAV_MOC_MACROS "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA")
# The headers automoc pairs with a .cpp file: same folder, same base name,
# with or without the private "_p" suffix.
set(_KAV_MOC_HEADER_SUFFIXES .h .hh .h++ .hm .hpp .hxx .in .txx _p.h _p.hpp)

function(_kav_names_moc_macro file out)
  set(${out} FALSE PARENT_SCOPE)
  if(EXISTS "${file}" AND NOT IS_DIRECTORY "${file}")
    file(STRINGS "${file}" hits REGEX "(${_KAV_MOC_MACROS})" LIMIT_COUNT 1)
    if(hits)
      set(${out} TRUE PARENT_SCOPE)
    endif()
  endif()
endfunction()

function(kav_automoc target)
  get_target_property(automoc ${target} AUTOMOC)
  if(NOT automoc)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  foreach(src IN LISTS sources)
    get_source_file_property(skip "${src}" TARGET_DIRECTORY ${target} SKIP_AUTOMOC)
    if(skip)
      continue()
    endif()
    get_filename_component(abs "${src}" ABSOLUTE BASE_DIR "${dir}")
    get_source_file_property(generated "${src}" TARGET_DIRECTORY ${target} GENERATED)
    if(generated OR NOT EXISTS "${abs}" OR src MATCHES "\\$<")
      return()
    endif()
    set(candidates "${abs}")
    if(abs MATCHES "\\.(cpp|cc|cxx|c\\+\\+|C|mm)$")
      string(REGEX REPLACE "\\.[^./]+$" "" base "${abs}")
      foreach(suffix IN LISTS _KAV_MOC_HEADER_SUFFIXES)
        list(APPEND candidates "${base}${suffix}")
      endforeach()
    endif()
    foreach(file IN LISTS candidates)
      _kav_names_moc_macro("${file}" found)
      if(found)
        return()
      endif()
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
endfunction()
