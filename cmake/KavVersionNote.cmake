# The version note of an executable: an ELF note (owner "KAV", section
# .note.kav.version, in a note segment of its own) holding the four 16-bit
# parts of the version (major, minor, release, build) and the nine version
# strings, which Lib/Foundation/KavFileVersion reads back from the file.
#
#   kav_add_version_note(target
#       [VERSION a.b.c.d]            default: the project's version
#       [FILE_DESCRIPTION text]      default: the target's name
#       [COMMENTS text] [INTERNAL_NAME text] [ORIGINAL_FILE_NAME text])
#
# Missing parts of the version are 0. The target's property KAV_FILE_VERSION
# holds the version written ("a.b.c.d"). The strings are written as bytes, so
# any UTF-8 text may stand in them.

include_guard(GLOBAL)

set(KAV_PRODUCT_NAME "Torvhald" CACHE STRING "Product name in the version note")
set(KAV_COMPANY_NAME "KAV" CACHE STRING "Company name in the version note")
set(KAV_LEGAL_COPYRIGHT "Copyright KAV" CACHE STRING "Copyright line in the version note")

# "<text>" -> ".byte 0x..,0x..,0" lines (the text's UTF-8 bytes and a NUL).
function(_kav_note_bytes text out)
  set(scratch "${CMAKE_CURRENT_BINARY_DIR}/kav_note_scratch.txt")
  file(WRITE "${scratch}" "${text}")
  file(READ "${scratch}" hex HEX)
  file(REMOVE "${scratch}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  set(${out} "  .byte ${bytes}0\n" PARENT_SCOPE)
endfunction()

function(kav_add_version_note target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG ""
    "VERSION;FILE_DESCRIPTION;COMMENTS;INTERNAL_NAME;ORIGINAL_FILE_NAME" "")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kav_add_version_note(${target}): unknown arguments: ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "kav_add_version_note(${target}): no such target")
  endif()
  if(NOT ARG_VERSION)
    set(ARG_VERSION "${PROJECT_VERSION}")
  endif()
  string(REPLACE "." ";" parts "${ARG_VERSION}")
  list(LENGTH parts count)
  if(count GREATER 4)
    message(FATAL_ERROR "kav_add_version_note(${target}): version ${ARG_VERSION} has more than four parts")
  endif()
  while(count LESS 4)
    list(APPEND parts 0)
    math(EXPR count "${count} + 1")
  endwhile()
  foreach(part IN LISTS parts)
    if(NOT part MATCHES "^[0-9]+$" OR part GREATER 65535)
      message(FATAL_ERROR "kav_add_version_note(${target}): ${ARG_VERSION} is no version of four 16-bit parts")
    endif()
  endforeach()
  list(JOIN parts "." file_version)
  list(JOIN parts "," shorts)

  if(NOT ARG_FILE_DESCRIPTION)
    set(ARG_FILE_DESCRIPTION "${target}")
  endif()
  if(NOT ARG_INTERNAL_NAME)
    set(ARG_INTERNAL_NAME "${target}")
  endif()
  if(NOT ARG_ORIGINAL_FILE_NAME)
    get_target_property(output ${target} OUTPUT_NAME)
    if(NOT output)
      set(output "${target}")
    endif()
    set(ARG_ORIGINAL_FILE_NAME "${output}")
  endif()

  # Keys and values in the order the about box lists them.
  set(strings
    ProductName "${KAV_PRODUCT_NAME}"
    LegalCopyright "${KAV_LEGAL_COPYRIGHT}"
    ProductVersion "${PROJECT_VERSION}"
    FileVersion "${file_version}"
    Comments "${ARG_COMMENTS}"
    CompanyName "${KAV_COMPANY_NAME}"
    FileDescription "${ARG_FILE_DESCRIPTION}"
    InternalName "${ARG_INTERNAL_NAME}"
    OriginalFileName "${ARG_ORIGINAL_FILE_NAME}")
  set(body "")
  set(index 0)
  list(LENGTH strings n)
  while(index LESS n)
    list(GET strings ${index} key)
    math(EXPR next "${index} + 1")
    list(GET strings ${next} value)
    # An empty string is left out, as a key the file does not have.
    if(NOT value STREQUAL "")
      _kav_note_bytes("${key}" key_bytes)
      _kav_note_bytes("${value}" value_bytes)
      string(APPEND body "${key_bytes}${value_bytes}")
    endif()
    math(EXPR index "${index} + 2")
  endwhile()

  # "@" starts a comment in the assembler of some targets; "%" names the
  # section type there.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(arm|aarch64)")
    set(note_type "%note")
  else()
    set(note_type "@note")
  endif()
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}_version_note.cpp")
  set(content "// Made by kav_add_version_note() for ${target}: do not edit.
__asm__(R\"kavnote(
  .pushsection .note.kav.version, \"a\", ${note_type}
  .balign 4
  .long 4
  .long 2f - 1f
  .long 0x4b560001
  .asciz \"KAV\"
  .balign 4
1:
  .short ${shorts}
${body}  .byte 0
2:
  .balign 4
  .popsection
)kavnote\");
")
  file(GENERATE OUTPUT "${source}" CONTENT "${content}")
  target_sources(${target} PRIVATE "${source}")
  # The file exists only after the first configure has generated it. Said so
  # here, the unity build and automoc decide alike on every configure: were it
  # taken for a plain source the second time, it would join the target's unity
  # batch and change the target's automoc, and a second configure would
  # rebuild every target with a note.
  set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES
    GENERATED ON SKIP_AUTOMOC ON SKIP_AUTOUIC ON SKIP_UNITY_BUILD_INCLUSION ON)
  # The version written, for whoever needs it at configure time.
  set_target_properties(${target} PROPERTIES KAV_FILE_VERSION "${file_version}")
endfunction()
