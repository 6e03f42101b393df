# Precompiled headers. The standard library's headers (and GoogleTest's in
# test code) are parsed once per tree instead of once per translation unit:
# three small targets precompile them, each with the flags of one kind of
# code, and every other target of that kind reuses their result
# (REUSE_FROM), so a tree makes three precompiled headers, not one per target.
#   qv_pch_library    the libraries and programs (QV_SANITIZE_OPT and its checks)
#   qv_pch_test_code  test code without GoogleTest (qv_test_code: fuzz
#                     entries, benchmarks)
#   qv_pch_tests      test code that includes GoogleTest (test binaries, test
#                     support); its header adds <gtest/gtest.h>
# A compiler takes a precompiled header only where the flags that shape
# those headers (optimisation, sanitizers, system feature macros, position
# independence) are the holder's: a target whose own options, definitions or
# linked interfaces add such a flag keeps parsing the headers itself (it is
# listed by qv_precompile_headers' reasons below), as does a target marked
# with the property QV_NO_PCH. A macro of the project's own (QV_...) shapes
# none of these headers and is no hindrance.
# The compiler cache stores compilations with precompiled headers only when
# told that their time macros and definitions are the compiler's to check
# (CCACHE_SLOPPINESS, set on the launcher in the top list file), and with
# GCC -fpch-preprocess lets its preprocessor mode see the header.
# QV_PCH (the top list file) turns them off.

set(QV_PCH_STD_HEADERS
    <algorithm> <array> <atomic> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem> <fstream>
    <functional> <map> <memory> <set> <sstream> <string> <string_view> <unordered_map> <utility> <vector>)

# The three holders (called once, before the folders are added).
function(qv_pch_holders)
  if(NOT QV_PCH)
    return()
  endif()
  set(dummy ${CMAKE_BINARY_DIR}/qv_pch_holder.cpp)
  file(CONFIGURE OUTPUT ${dummy} CONTENT "// Holds the tree's precompiled headers (cmake/qv_pch.cmake).\n" @ONLY)
  set(std)
  foreach(header IN LISTS QV_PCH_STD_HEADERS)
    list(APPEND std "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
  add_library(qv_pch_library OBJECT ${dummy})
  target_precompile_headers(qv_pch_library PRIVATE ${std})
  add_library(qv_pch_test_code OBJECT ${dummy})
  target_precompile_headers(qv_pch_test_code PRIVATE ${std})
  qv_test_code(qv_pch_test_code)
  if(TARGET GTest::gtest)
    add_library(qv_pch_tests OBJECT ${dummy})
    target_precompile_headers(qv_pch_tests PRIVATE ${std} "$<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h>>")
    target_link_libraries(qv_pch_tests PRIVATE GTest::gtest)
    qv_test_code(qv_pch_tests)
  endif()
  foreach(holder qv_pch_library qv_pch_test_code qv_pch_tests)
    if(TARGET ${holder})
      qv_pch_flags(${holder})
    endif()
  endforeach()
endfunction()

function(qv_pch_flags target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess>)
  endif()
endfunction()

# Imported targets are seen only in the folder that found them and below, so
# each folder that makes targets notes the compile flags of its imported ones
# (cmake/qv.cmake calls this at the end of the folder) for the check below.
function(qv_pch_note_imports)
  get_property(imports DIRECTORY PROPERTY IMPORTED_TARGETS)
  foreach(name IN LISTS imports)
    get_target_property(options ${name} INTERFACE_COMPILE_OPTIONS)
    get_target_property(definitions ${name} INTERFACE_COMPILE_DEFINITIONS)
    get_target_property(links ${name} INTERFACE_LINK_LIBRARIES)
    set(flags)
    foreach(option IN LISTS options)
      list(APPEND flags "${option}")
    endforeach()
    foreach(definition IN LISTS definitions)
      list(APPEND flags "-D${definition}")
    endforeach()
    set_property(GLOBAL PROPERTY QV_PCH_IMPORT_SEEN_${name} ON)
    set_property(GLOBAL PROPERTY QV_PCH_IMPORT_FLAGS_${name} "${flags}")
    set_property(GLOBAL PROPERTY QV_PCH_IMPORT_LINKS_${name} "${links}")
  endforeach()
endfunction()

# The targets a target's compilation takes usage requirements from: what it
# links, and what those pass on (not the link-only dependencies of a static
# library's own implementation).
function(qv_pch_compile_closure target out)
  set(seen)
  set(queue)
  get_target_property(direct ${target} LINK_LIBRARIES)
  if(direct)
    list(APPEND queue ${direct})
  endif()
  while(queue)
    list(POP_FRONT queue item)
    if(item MATCHES "^\\$<" OR item IN_LIST seen)
      continue()
    endif()
    if(TARGET ${item})
      list(APPEND seen ${item})
      get_target_property(alias ${item} ALIASED_TARGET)
      if(alias)
        list(APPEND queue ${alias})
      endif()
      get_target_property(next ${item} INTERFACE_LINK_LIBRARIES)
      if(next)
        list(APPEND queue ${next})
      endif()
    elseif(item MATCHES "::")
      # An imported target of a folder below (noted by qv_pch_note_imports).
      list(APPEND seen ${item})
      get_property(next GLOBAL PROPERTY QV_PCH_IMPORT_LINKS_${item})
      if(next)
        list(APPEND queue ${next})
      endif()
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Why a target cannot take the holder's headers (empty when it can): an
# option the holder does not compile with (warnings aside), a system feature
# macro, position independence, or the mark QV_NO_PCH.
function(qv_pch_hindrance target holder out)
  set(why "")
  get_target_property(type ${target} TYPE)
  get_target_property(pic ${target} POSITION_INDEPENDENT_CODE)
  get_target_property(no ${target} QV_NO_PCH)
  get_target_property(allowed ${holder} COMPILE_OPTIONS)
  if(no)
    set(why "marked QV_NO_PCH")
  elseif(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$" OR pic)
    set(why "position-independent")
  endif()
  qv_pch_compile_closure(${target} closure)
  foreach(item IN ITEMS ${target} ${closure})
    if(why)
      break()
    endif()
    set(definitions)
    if(item STREQUAL target)
      get_target_property(options ${item} COMPILE_OPTIONS)
      get_target_property(definitions ${item} COMPILE_DEFINITIONS)
    elseif(TARGET ${item})
      get_target_property(options ${item} INTERFACE_COMPILE_OPTIONS)
      get_target_property(definitions ${item} INTERFACE_COMPILE_DEFINITIONS)
    else()
      get_property(known GLOBAL PROPERTY QV_PCH_IMPORT_SEEN_${item})
      if(NOT known)
        set(why "${item}: its flags are not known")
        break()
      endif()
      get_property(options GLOBAL PROPERTY QV_PCH_IMPORT_FLAGS_${item})
    endif()
    foreach(option IN LISTS options)
      # Warnings, the holder's own options, and definitions of names that
      # are no system feature macro (below) leave the headers as they are.
      if(NOT option MATCHES "^-W" AND NOT option IN_LIST allowed AND NOT option MATCHES "^-D[^_]")
        set(why "${item}: ${option}")
        break()
      endif()
    endforeach()
    foreach(definition IN LISTS definitions)
      # System feature macros (_REENTRANT, _XOPEN_SOURCE, ...) shape the headers.
      if(definition MATCHES "^(-D)?_")
        set(why "${item}: ${definition}")
        break()
      endif()
    endforeach()
  endforeach()
  set(${out} "${why}" PARENT_SCOPE)
endfunction()

# Every target of the folders below dir, recursively.
function(qv_pch_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    qv_pch_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called once at the end of the top-level list file, when every target and
# its links are known.
function(qv_precompile_headers)
  if(NOT QV_PCH)
    return()
  endif()
  qv_pch_targets(${PROJECT_SOURCE_DIR} targets)
  set(skipped)
  foreach(target IN LISTS targets)
    if(target MATCHES "^qv_pch_")
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE|MODULE_LIBRARY|SHARED_LIBRARY)$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    set(cxx 0)
    foreach(src IN LISTS sources)
      if(src MATCHES "\\.(cpp|cc|cxx)$")
        set(cxx 1)
        break()
      endif()
    endforeach()
    if(NOT cxx)
      continue()
    endif()
    get_target_property(test_code ${target} QV_TEST_CODE)
    set(holder qv_pch_library)
    if(test_code)
      set(holder qv_pch_test_code)
      qv_pch_compile_closure(${target} closure)
      if(TARGET qv_pch_tests AND ("GTest::gtest" IN_LIST closure OR "GTest::gtest_main" IN_LIST closure
                                  OR "GTest::GTest" IN_LIST closure))
        set(holder qv_pch_tests)
      endif()
    endif()
    qv_pch_hindrance(${target} ${holder} why)
    if(why)
      list(APPEND skipped "${target} (${why})")
      continue()
    endif()
    target_precompile_headers(${target} REUSE_FROM ${holder})
    qv_pch_flags(${target})
  endforeach()
  if(skipped)
    list(JOIN skipped "; " text)
    message(STATUS "Without precompiled headers: ${text}")
  endif()
endfunction()
