# Reading ahead (the preload thread) and the name index of search directories,
# inside qv_base.
target_sources(qv_base PRIVATE
  qv_dep_search.cpp
  qv_preload_thread.cpp)

qv_tests(qv_base
  qv_dep_search_test.cpp
  qv_preload_thread_test.cpp)
