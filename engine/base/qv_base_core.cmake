# Sources and tests of the engine core inside qv_base.
target_sources(qv_base PRIVATE
  qv_base.cpp
  qv_base_commands.cpp
  qv_base_error.cpp
  qv_clock.cpp
  qv_command.cpp
  qv_engine.cpp
  qv_hardware.cpp
  qv_performance.cpp
  qv_process.cpp
  qv_thread.cpp
  qv_time.cpp
  qv_var.cpp)

qv_tests(qv_base
  qv_base_test.cpp
  qv_process_test.cpp
  qv_command_test.cpp
  qv_engine_test.cpp
  qv_hardware_test.cpp
  qv_performance_test.cpp
  qv_thread_test.cpp
  qv_time_test.cpp
  qv_var_test.cpp)

if(QV_BUILD_TESTS)
  # An engine factory in a shared library; its engine symbols resolve against
  # the test program, which exports them.
  add_library(qv_test_engine_lib MODULE qv_engine_test_lib.cpp)
  target_include_directories(qv_test_engine_lib PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  add_dependencies(qv_base_tests qv_test_engine_lib)
  set_target_properties(qv_base_tests PROPERTIES ENABLE_EXPORTS ON)
  target_compile_definitions(qv_base_tests PRIVATE QV_TEST_ENGINE_LIB="$<TARGET_FILE:qv_test_engine_lib>")
endif()
