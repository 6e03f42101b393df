# Helpers that give every folder the same shape: one library target, one test
# binary, fuzz targets that run briefly as tests, and benchmarks.

# qv_library(name SOURCES a.cpp ... [DEPS lib ...] [PRIVATE_DEPS lib ...])
# The folder holding the sources is the include root of the target.
function(qv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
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
  if(QV_SANITIZE)
    target_compile_options(${target} PRIVATE -O0 -fno-sanitize=undefined)
  elseif(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-restrict -Wno-stringop-overflow)
  endif()
endfunction()

# qv_tests(library test.cpp ... [DEPS lib ...] [SHARDS n])
# Adds the sources to the folder's one test binary "<library>_tests", which
# links the shared test support (engine/base/testing) as well. SHARDS splits a
# long-running binary into n ctest tests that can run side by side.
function(qv_tests lib)
  if(NOT QV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SHARDS" "DEPS" ${ARGN})
  set(exe ${lib}_tests)
  if(NOT TARGET ${exe})
    add_executable(${exe})
    target_link_libraries(${exe} PRIVATE ${lib} qv_test_support GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${exe} PRIVATE
      QV_TESTDATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/testdata")
    qv_test_code(${exe})
    # The binary is registered once the folder's list file is done, so the
    # folder may still set QV_TEST_SHARDS on it.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL qv_add_test_runs ${exe} ${lib})")
  endif()
  target_sources(${exe} PRIVATE ${ARG_UNPARSED_ARGUMENTS})
  if(ARG_SHARDS)
    set_target_properties(${exe} PROPERTIES QV_TEST_SHARDS ${ARG_SHARDS})
  endif()
  if(ARG_DEPS)
    target_link_libraries(${exe} PRIVATE ${ARG_DEPS})
  endif()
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
  endforeach()
endfunction()

# qv_fuzz(name source.cpp DEPS lib ... [RUNS n])
# A fuzz target defines LLVMFuzzerTestOneInput. With QV_LIBFUZZER (clang) it
# becomes a libFuzzer program; otherwise it is linked with a small driver that
# replays testdata/fuzz/<name>/* and a fixed number of seeded mutations, and
# runs as a test (under the sanitizers when QV_SANITIZE is on).
function(qv_fuzz name source)
  cmake_parse_arguments(ARG "" "RUNS" "DEPS" ${ARGN})
  if(NOT ARG_RUNS)
    set(ARG_RUNS 20000)
  endif()
  set(exe fuzz_${name})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/testdata/fuzz/${name})
  if(QV_LIBFUZZER)
    add_executable(${exe} ${source})
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz)
    target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${exe} PRIVATE ${ARG_DEPS})
  elseif(QV_BUILD_TESTS)
    add_executable(${exe} ${source})
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz)
    target_link_libraries(${exe} PRIVATE qv_fuzz_driver ${ARG_DEPS})
    qv_test_code(${exe})
    add_test(NAME fuzz.${name} COMMAND ${exe} --runs=${ARG_RUNS} ${corpus})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz)
  endif()
endfunction()

# qv_bench(name source.cpp ... DEPS lib ...)
function(qv_bench name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  qv_test_code(${name})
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
endfunction()
