# Helpers that give every folder the same shape: one library target, one test
# binary, fuzz targets that run briefly as tests, and benchmarks.

# qv_library(name SOURCES a.cpp ... [DEPS lib ...] [PRIVATE_DEPS lib ...])
# The folder holding the sources is the include root of the target.
function(qv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  # Joined into unity batches (below) once the folder's list file is done.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL qv_unity_sources ${name})")
  cmake_language(EVAL CODE "cmake_language(DEFER CALL qv_pch_note_imports)")
  qv_test_shares_here()
endfunction()

# qv_test_code(target)
# Code that only drives other code (test bodies, fuzz entry points, benchmarks
# in a sanitizer build) is built without optimisation and without the
# undefined-behaviour checks under the sanitizers; AddressSanitizer stays. The
# code under test keeps the library flags and all its checks; the many small
# functions the test macros generate then compile in about a third of the time.
# Optimised (a Release tree with its tests), GCC 12 reports bounds, overlap
# and overflow "faults" inside the standard library's inlined string and
# vector copies of test bodies that build byte strings; those three warnings
# are off for test code there. The libraries keep every warning.
function(qv_test_code target)
  # Marks the target's kind for its precompiled headers (cmake/qv_pch.cmake).
  set_target_properties(${target} PROPERTIES QV_TEST_CODE ON)
  if(QV_SANITIZE)
    target_compile_options(${target} PRIVATE -O0 -fno-sanitize=undefined)
  elseif(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-restrict -Wno-stringop-overflow)
  endif()
endfunction()

# qv_tests(library test.cpp ... [DEPS lib ...] [SHARDS n] [COST seconds])
# Adds the sources to the folder's one test binary "<library>_tests", which
# links the shared test support (engine/base/testing) as well. SHARDS splits a
# long-running binary into n ctest tests that can run side by side. COST (see
# qv_test_cost) marks a binary that runs long.
function(qv_tests lib)
  if(NOT QV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SHARDS;COST" "DEPS" ${ARGN})
  set(exe ${lib}_tests)
  if(NOT TARGET ${exe})
    add_executable(${exe})
    target_link_libraries(${exe} PRIVATE ${lib} qv_test_support GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${exe} PRIVATE
      QV_TESTDATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/testdata")
    qv_test_code(${exe})
    # The binary is registered, and its sources joined into unity batches,
    # once the folder's list file is done, so the folder may still set
    # QV_TEST_SHARDS on it and add sources.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL qv_add_test_runs ${exe} ${lib})")
    cmake_language(EVAL CODE "cmake_language(DEFER CALL qv_unity_sources ${exe})")
  endif()
  target_sources(${exe} PRIVATE ${ARG_UNPARSED_ARGUMENTS})
  if(ARG_SHARDS)
    set_target_properties(${exe} PROPERTIES QV_TEST_SHARDS ${ARG_SHARDS})
  endif()
  if(ARG_COST)
    set_target_properties(${exe} PROPERTIES QV_TEST_COST ${ARG_COST})
  endif()
  if(ARG_DEPS)
    target_link_libraries(${exe} PRIVATE ${ARG_DEPS})
  endif()
  qv_test_shares_here()
endfunction()

# Unity batches. The sources of the libraries, the test binaries, the
# benchmarks and each folder's fuzz targets (qv_fuzz_unity) are compiled a
# few at a time, each batch as one translation unit that includes its files:
# the standard library's, GoogleTest's and the project's headers are then
# parsed once per batch instead of once per file, which was most of the
# compile time of all of them.
# QV_UNITY_BATCH files go into a batch (0 or 1 compiles every file on its
# own); a one-file edit recompiles its batch, so batches stay small. (Two
# batches of eight compiled as one took 84% of their CPU time, but most
# targets have one or two batches, so doubling the size would save a few
# percent of a cold build and put every file beside new neighbours.)
# The batches are on in every tree, a developer's as well as scripts/test's
# and scripts/fuzz's: the compiler cache is shared by every checkout and CI,
# and a tree batched otherwise compiles other translation units, none of
# which the cache holds; an edit recompiles at most eight files.
# The batches are written here rather than by CMake's UNITY_BUILD: CMake's
# batch files include their sources by absolute path, which puts the
# checkout's folder into every __FILE__ (GoogleTest's TEST macros use it) and
# so into the compiler cache's key; a path relative to the batch file keeps
# the key the same in every worktree and clone.
# The rule for a new source file, library or test: its file-local names
# (anonymous-namespace helpers, fixtures, constants, statics, macros) are
# unique in its target (prefix them with the file's role: NetLog, not
# RootLog), a macro it defines is #undef'd at its end, and no file-scope
# `using namespace` of it changes what a neighbour's names mean. An overload
# of a neighbour's helper is a clash too: it compiles, and may quietly take
# the neighbour's calls. Helpers that several files of a folder need belong
# in one header of the folder (qv_pack_fuzz_util.h), not in each file.
# A file that cannot avoid a clash gets the source property UNITY_GROUP
# (files of one group are batched only together) or SKIP_UNITY_BUILD_INCLUDE
# (compiled alone), set in its folder's list file. A file with compile
# options, flags, definitions or include folders of its own is compiled
# alone without being told: a batch compiles with one set of flags.
set(QV_UNITY_BATCH 8 CACHE STRING "Sources compiled together in one unity batch (0 or 1: none)")
# The test headers whose text expands a QV_..._DIR path (see below); a new
# such header belongs here, or its users' batches miss the cache elsewhere.
set(QV_UNITY_PATH_HEADERS qv_test_files stage_test_scripts ui_test_util qv_pack_test_util
    qvui_desktop_test_util qvui_font_test_util res_test_util expr_test_fixture)
list(JOIN QV_UNITY_PATH_HEADERS "|" QV_UNITY_PATH_USE)
set(QV_UNITY_PATH_USE "QV_[A-Z_]*_DIR|#include \"(${QV_UNITY_PATH_USE})\\.h\"")

# The unity group of a source of a target in source_dir (UNITY_GROUP, "paths"
# or "all"), or "" for a file compiled alone.
function(qv_unity_group src source_dir out)
  set(${out} "" PARENT_SCOPE)
  if(src MATCHES "^\\$<" OR NOT src MATCHES "\\.(cpp|cc|cxx)$")
    return()
  endif()
  get_filename_component(path ${src} ABSOLUTE BASE_DIR ${source_dir})
  get_source_file_property(skip ${src} SKIP_UNITY_BUILD_INCLUDE)
  get_source_file_property(generated ${src} GENERATED)
  get_source_file_property(group ${src} UNITY_GROUP)
  foreach(own COMPILE_OPTIONS COMPILE_FLAGS COMPILE_DEFINITIONS INCLUDE_DIRECTORIES HEADER_FILE_ONLY)
    get_source_file_property(value ${src} ${own})
    if(value)
      set(skip ON)
    endif()
  endforeach()
  if(skip OR generated OR NOT EXISTS ${path})
    return()
  endif()
  if(NOT group)
    # A file that holds a checkout's absolute path (the test data folders'
    # QV_..._DIR strings, directly or through a test header that expands
    # one) misses the compiler cache in every other checkout: it is batched
    # only with its like, so the batches of the other files still hit.
    file(STRINGS ${path} path_use REGEX "${QV_UNITY_PATH_USE}")
    if(path_use)
      set(group paths)
    else()
      set(group all)
    endif()
  endif()
  set(${out} ${group} PARENT_SCOPE)
endfunction()

# qv_unity_write(dir name out entry ...): writes the entries (each the text
# that brings in one file) into dir/<name>_<n>.cpp, QV_UNITY_BATCH to a batch
# with the entries spread evenly (ten at eight a batch make two batches of
# five), and appends the files' paths to the list out.
function(qv_unity_write dir name out)
  set(files ${${out}})
  list(LENGTH ARGN count)
  math(EXPR batches "(${count} + ${QV_UNITY_BATCH} - 1) / ${QV_UNITY_BATCH}")
  set(index 0)
  set(batch 0)
  set(content "")
  foreach(entry IN LISTS ARGN)
    string(APPEND content "${entry}")
    math(EXPR index "${index} + 1")
    math(EXPR end "(${count} * (${batch} + 1)) / ${batches}")
    if(index EQUAL end)
      # Written only when the text changes, so a configure rebuilds nothing.
      file(CONFIGURE OUTPUT ${dir}/${name}_${batch}.cpp CONTENT "${content}" @ONLY)
      list(APPEND files ${dir}/${name}_${batch}.cpp)
      math(EXPR batch "${batch} + 1")
      set(content "")
    endif()
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# GCC warns of a class whose base lives in an anonymous namespace when the
# class is not in the main file, as if an included file were a header shared
# by several units; a batch includes each file exactly once. Clang has no
# such warning, and warns of the unknown option instead.
function(qv_unity_flags)
  if(ARGN AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
  endif()
endfunction()

function(qv_unity_sources exe)
  if(NOT QV_UNITY_BATCH OR QV_UNITY_BATCH LESS 2)
    return()
  endif()
  get_target_property(sources ${exe} SOURCES)
  get_target_property(source_dir ${exe} SOURCE_DIR)
  set(groups "")
  set(kept)
  foreach(src IN LISTS sources)
    qv_unity_group(${src} ${source_dir} group)
    if(NOT group)
      list(APPEND kept ${src})
      continue()
    endif()
    if(NOT group IN_LIST groups)
      list(APPEND groups ${group})
      set(members_${group})
    endif()
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${source_dir})
    list(APPEND members_${group} ${path})
  endforeach()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${exe}_unity)
  set(unity_files)
  foreach(group IN LISTS groups)
    list(LENGTH members_${group} count)
    if(count LESS 2)
      list(APPEND kept ${members_${group}})
      continue()
    endif()
    set(entries)
    foreach(path IN LISTS members_${group})
      file(RELATIVE_PATH rel ${dir} ${path})
      list(APPEND entries "#include \"${rel}\"\n")
    endforeach()
    qv_unity_write(${dir} ${group} unity_files ${entries})
  endforeach()
  if(NOT unity_files)
    return()
  endif()
  qv_unity_flags(${unity_files})
  set_property(TARGET ${exe} PROPERTY SOURCES ${kept} ${unity_files})
endfunction()

# qv_add_test_runs(exe label)
# Each test binary runs as one ctest test, or as QV_TEST_SHARDS tests (a target
# property) each running its share of the cases through GoogleTest's sharding.
# A process per test case would cost more than most cases under the
# sanitizers (start-up and the leak check at exit); to run one case, run the
# binary with --gtest_filter.
function(qv_add_test_runs exe label)
  get_target_property(shards ${exe} QV_TEST_SHARDS)
  if(NOT shards)
    set(shards 1)
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    if(shards EQUAL 1)
      set(name ${exe})
    else()
      set(name ${exe}.${index})
    endif()
    add_test(NAME ${name} COMMAND ${exe} --gtest_brief=1
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES LABELS ${label}
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index};MESA_SHADER_CACHE_DISABLE=true;LP_NUM_THREADS=0")
    get_target_property(cost ${exe} QV_TEST_COST)
    if(cost)
      qv_test_cost(${name} ${cost})
    endif()
  endforeach()
endfunction()

# qv_test_cost(test seconds)
# ctest -j starts the tests of highest COST first, and only a tree that ran
# its tests before has timings of its own: in a fresh clone the slowest tests
# (half a minute and more under the sanitizers) started wherever their folder
# came, the last ones alone at the end on 2 cores. Marked with about their
# seconds, they start first and the many short tests fill in beside them.
function(qv_test_cost test seconds)
  if(TEST ${test})
    set_tests_properties(${test} PROPERTIES COST ${seconds})
  endif()
endfunction()

# qv_test_shares_here()
# Every test of the calling folder gets its share of the processors once the
# folder's list file is done (qv_library, qv_tests, qv_fuzz and qv_bench call
# it; a folder that adds tests without them calls it itself). scripts/test
# runs ctest with a resource file of two "cpu" slots per job: a test takes
# both slots of its job, except a drive run of the client (label "drive"),
# which takes one, so two of them share a processor. Such a run spends most
# of its time in the drive's pauses and waits with its frames paced (the
# harness passes frame_ms; two such runs at once used 1.05 processors), and
# two side by side fill the processor that one left half idle. A test that sets RESOURCE_GROUPS itself keeps them. Without
# the resource file (ctest -j N by hand) ctest ignores the shares.
function(qv_test_shares_here)
  if(NOT QV_BUILD_TESTS)
    return()
  endif()
  # Moved to the end of the queue at each call, so it runs after the
  # deferred calls that register the folder's test binaries.
  cmake_language(DEFER CANCEL_CALL qv_test_shares)
  cmake_language(DEFER ID qv_test_shares CALL qv_test_shares)
endfunction()

function(qv_test_shares)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} RESOURCE_GROUPS groups)
    if(groups)
      continue()
    endif()
    get_test_property(${test} LABELS labels)
    if("drive" IN_LIST labels)
      set_tests_properties(${test} PROPERTIES RESOURCE_GROUPS "cpu:1")
    else()
      set_tests_properties(${test} PROPERTIES RESOURCE_GROUPS "cpu:2")
    endif()
  endforeach()
endfunction()

# qv_fuzz(name source.cpp DEPS lib ... [RUNS n] [COST seconds] [ALONE])
# A fuzz target defines LLVMFuzzerTestOneInput. Its source is compiled into
# the object library fuzz_<name> with the entry renamed qv_fuzz_entry_<name>, and the targets of a folder are
# linked into one program, qv_fuzz_<folder> (its path with "_" for "/"), with
# a driver of tests/fuzz and a table of the targets' names and entries: a
# program per target had linked its libraries again for each of them.
# In a test build the driver picks the target by its first argument: the test
# fuzz.<name> runs `qv_fuzz_<folder> <name>`, which replays
# testdata/fuzz/<name>/* and a fixed number of seeded mutations (under the
# sanitizers when QV_SANITIZE is on).
# With QV_LIBFUZZER (clang) the program is a libFuzzer program, and the target
# fuzz_<name>_link makes the link targets/fuzz_<name> (in the top of the build
# tree) to it, which runs that target (the driver reads the name it was started under); qv_fuzz_targets
# makes them all (scripts/fuzz).
# A target's own definitions, sources and include folders go on its object
# library as before (it is then compiled alone; the others of a folder are
# compiled in unity batches, qv_fuzz_unity). ALONE gives a target a program of its own,
# qv_fuzz_<name>: for a source that registers classes or events of its own,
# which a neighbour in the same program would see in the process's tables.
function(qv_fuzz name source)
  cmake_parse_arguments(ARG "ALONE" "RUNS;COST" "DEPS" ${ARGN})
  if(NOT QV_LIBFUZZER AND NOT QV_BUILD_TESTS)
    return()
  endif()
  if(NOT ARG_RUNS)
    set(ARG_RUNS 20000)
  endif()
  set(objects fuzz_${name})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/testdata/fuzz/${name})
  add_library(${objects} OBJECT ${source})
  target_include_directories(${objects} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz)
  target_compile_definitions(${objects} PRIVATE LLVMFuzzerTestOneInput=qv_fuzz_entry_${name})
  # The program that links the objects links these too.
  target_link_libraries(${objects} PRIVATE ${ARG_DEPS})
  if(NOT QV_LIBFUZZER)
    qv_test_code(${objects})
  endif()
  # As made here; a target that the folder gives more of its own is compiled
  # alone (qv_fuzz_unity).
  get_filename_component(path ${source} ABSOLUTE)
  get_target_property(includes ${objects} INCLUDE_DIRECTORIES)
  get_target_property(options ${objects} COMPILE_OPTIONS)
  set_target_properties(${objects} PROPERTIES QV_FUZZ_SOURCE "${path}"
    QV_FUZZ_INCLUDES "${includes}" QV_FUZZ_OPTIONS "${options}")
  if(ARG_ALONE)
    set(program qv_fuzz_${name})
  else()
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "_" folder ${folder})
    set(program qv_fuzz_${folder})
  endif()
  get_property(targets GLOBAL PROPERTY QV_FUZZ_PROGRAM_${program})
  if(NOT targets)
    # Made once the folder's list file is done, with every target of it.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL qv_fuzz_program ${program})")
  endif()
  set_property(GLOBAL APPEND PROPERTY QV_FUZZ_PROGRAM_${program} ${name})
  if(QV_LIBFUZZER)
    add_custom_target(fuzz_${name}_link
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/targets
      COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:${program}> ${CMAKE_BINARY_DIR}/targets/fuzz_${name}
      BYPRODUCTS ${CMAKE_BINARY_DIR}/targets/fuzz_${name}
      COMMENT "fuzz_${name}: a link to ${program}" VERBATIM)
    add_dependencies(fuzz_${name}_link ${program})
    if(NOT TARGET qv_fuzz_targets)
      add_custom_target(qv_fuzz_targets)
    endif()
    add_dependencies(qv_fuzz_targets fuzz_${name}_link)
  else()
    add_test(NAME fuzz.${name} COMMAND ${program} ${name} --runs=${ARG_RUNS} ${corpus})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz)
    if(ARG_COST)
      qv_test_cost(fuzz.${name} ${ARG_COST})
    endif()
    qv_test_shares_here()
  endif()
endfunction()

# qv_fuzz_program(program): the program of the fuzz targets listed for it,
# with a table of their names and entries for the driver.
function(qv_fuzz_program program)
  get_property(targets GLOBAL PROPERTY QV_FUZZ_PROGRAM_${program})
  set(declarations "")
  set(rows "")
  foreach(name IN LISTS targets)
    string(APPEND declarations "extern \"C\" int qv_fuzz_entry_${name}(const uint8_t* data, size_t size);\n")
    string(APPEND rows "    {\"${name}\", &qv_fuzz_entry_${name}},\n")
  endforeach()
  set(table ${CMAKE_CURRENT_BINARY_DIR}/${program}_targets.cpp)
  # Written only when the text changes, so a configure rebuilds nothing.
  file(CONFIGURE OUTPUT ${table} CONTENT "// The fuzz targets of ${program}, for the driver (cmake/qv.cmake).
#include \"qv_fuzz_driver.h\"

${declarations}
const QvFuzzTarget g_aQvFuzzTargets[] = {
${rows}};
const size_t g_nQvFuzzTargets = sizeof g_aQvFuzzTargets / sizeof g_aQvFuzzTargets[0];
" @ONLY)
  list(TRANSFORM targets PREPEND fuzz_ OUTPUT_VARIABLE objects)
  add_executable(${program} ${table})
  target_link_libraries(${program} PRIVATE qv_fuzz_driver ${objects})
  if(QV_LIBFUZZER)
    target_link_options(${program} PRIVATE -fsanitize=fuzzer)
  else()
    qv_test_code(${program})
  endif()
  qv_fuzz_unity(${program} ${targets})
endfunction()

# qv_fuzz_unity(program name ...): the program's fuzz targets compiled in
# unity batches (QV_UNITY_BATCH) instead of once each, which parsed the same
# headers once per target: each batch defines a target's entry name before
# its source and drops it after, so every entry keeps its own name. A target
# whose object library the folder gave definitions, options, include folders
# or sources of its own, or whose source another target compiles too (with
# other definitions), is compiled alone as before. The batched targets'
# object libraries keep their sources as header files only (they still carry
# their links to the program); the batches go into the object library
# <program>_unity, which compiles with the links of all of them.
function(qv_fuzz_unity program)
  if(NOT QV_UNITY_BATCH OR QV_UNITY_BATCH LESS 2)
    return()
  endif()
  set(all_sources)
  foreach(name IN LISTS ARGN)
    get_target_property(path fuzz_${name} QV_FUZZ_SOURCE)
    list(APPEND all_sources ${path})
  endforeach()
  set(groups "")
  foreach(name IN LISTS ARGN)
    set(objects fuzz_${name})
    get_target_property(path ${objects} QV_FUZZ_SOURCE)
    get_target_property(sources ${objects} SOURCES)
    get_target_property(definitions ${objects} COMPILE_DEFINITIONS)
    get_target_property(includes ${objects} INCLUDE_DIRECTORIES)
    get_target_property(options ${objects} COMPILE_OPTIONS)
    get_target_property(made_includes ${objects} QV_FUZZ_INCLUDES)
    get_target_property(made_options ${objects} QV_FUZZ_OPTIONS)
    set(others ${all_sources})
    list(REMOVE_ITEM others ${path})
    list(LENGTH all_sources all_count)
    list(LENGTH others other_count)
    math(EXPR other_count "${other_count} + 1")
    list(LENGTH sources source_count)
    if(NOT source_count EQUAL 1 OR NOT other_count EQUAL all_count
       OR NOT definitions STREQUAL "LLVMFuzzerTestOneInput=qv_fuzz_entry_${name}"
       OR NOT "${includes}" STREQUAL "${made_includes}" OR NOT "${options}" STREQUAL "${made_options}")
      continue()
    endif()
    qv_unity_group(${path} ${CMAKE_CURRENT_SOURCE_DIR} group)
    if(NOT group)
      continue()
    endif()
    if(NOT group IN_LIST groups)
      list(APPEND groups ${group})
      set(members_${group})
    endif()
    list(APPEND members_${group} ${name})
  endforeach()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${program}_unity)
  set(unity_files)
  set(links)
  foreach(group IN LISTS groups)
    list(LENGTH members_${group} count)
    if(count LESS 2)
      continue()
    endif()
    set(entries)
    foreach(name IN LISTS members_${group})
      get_target_property(path fuzz_${name} QV_FUZZ_SOURCE)
      get_target_property(deps fuzz_${name} LINK_LIBRARIES)
      if(deps)
        list(APPEND links ${deps})
      endif()
      file(RELATIVE_PATH rel ${dir} ${path})
      list(APPEND entries "#define LLVMFuzzerTestOneInput qv_fuzz_entry_${name}\n#include \"${rel}\"\n#undef LLVMFuzzerTestOneInput\n")
      set_source_files_properties(${path} PROPERTIES HEADER_FILE_ONLY ON)
    endforeach()
    qv_unity_write(${dir} ${group} unity_files ${entries})
  endforeach()
  if(NOT unity_files)
    return()
  endif()
  qv_unity_flags(${unity_files})
  add_library(${program}_unity OBJECT ${unity_files})
  target_include_directories(${program}_unity PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz)
  list(REMOVE_DUPLICATES links)
  target_link_libraries(${program}_unity PRIVATE ${links})
  if(NOT QV_LIBFUZZER)
    qv_test_code(${program}_unity)
  endif()
  target_link_libraries(${program} PRIVATE ${program}_unity)
endfunction()

# qv_bench(name source.cpp ... DEPS lib ... [COST seconds])
# A Google Benchmark program. In a tree with tests (scripts/test builds the
# benchmarks there too, under the sanitizers) it is also the test
# bench.<name>, label "bench": bench/smoke.sh runs every benchmark in it once
# with the least time, so that a benchmark that no longer runs (an error, a
# crash, state.SkipWithError) fails the suite instead of rotting unseen. It
# asserts no speed; the figures come from a Release tree (docs/benchmarks.md). COST as in
# qv_test_cost.
function(qv_bench name)
  cmake_parse_arguments(ARG "" "COST" "DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  qv_test_code(${name})
  cmake_language(EVAL CODE "cmake_language(DEFER CALL qv_pch_note_imports)")
  cmake_language(EVAL CODE "cmake_language(DEFER CALL qv_unity_sources ${name})")
  if(QV_BUILD_TESTS)
    add_test(NAME bench.${name} COMMAND bash ${PROJECT_SOURCE_DIR}/bench/smoke.sh $<TARGET_FILE:${name}>
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(bench.${name} PROPERTIES LABELS bench
      ENVIRONMENT "MESA_SHADER_CACHE_DISABLE=true;LP_NUM_THREADS=0")
    if(ARG_COST)
      qv_test_cost(bench.${name} ${ARG_COST})
    endif()
    qv_test_shares_here()
  endif()
endfunction()

# qv_data_generator(target [ARGS arg ...])
# Registers a program that writes part of the sample data set into data/.
# Generators use fixed seeds, so running them again rewrites the same bytes.
# The "make_data" target (and scripts/make-data) runs every registered
# generator as `<target> <data dir> ARGS...`, in registration order.
function(qv_data_generator target)
  cmake_parse_arguments(ARG "" "" "ARGS" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY QV_DATA_GENERATORS ${target})
  set_property(GLOBAL PROPERTY QV_DATA_GENERATOR_ARGS_${target} "${ARG_ARGS}")
endfunction()

# Called once at the end of the top-level list file.
function(qv_add_make_data_target)
  get_property(generators GLOBAL PROPERTY QV_DATA_GENERATORS)
  set(commands)
  foreach(gen IN LISTS generators)
    get_property(args GLOBAL PROPERTY QV_DATA_GENERATOR_ARGS_${gen})
    list(APPEND commands COMMAND $<TARGET_FILE:${gen}> ${PROJECT_SOURCE_DIR}/data ${args})
  endforeach()
  if(NOT commands)
    set(commands COMMAND ${CMAKE_COMMAND} -E echo "no data generators")
  endif()
  add_custom_target(make_data ${commands}
    DEPENDS ${generators}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Writing the sample data set into data/"
    VERBATIM)
  if(QV_BUILD_TESTS)
    # scripts/tools builds every generator registered here.
    add_test(NAME scripts.tools COMMAND bash ${PROJECT_SOURCE_DIR}/tools/common/tools_script_test.sh
                                        ${PROJECT_SOURCE_DIR}/scripts/tools ${PROJECT_SOURCE_DIR} ${generators})
  endif()
endfunction()
