# The object model and the event system inside qv_base.
target_sources(qv_base PRIVATE
  qv_base_events.cpp
  qv_event.cpp
  qv_event_broadcast.cpp
  qv_event_queue.cpp
  qv_event_remote.cpp
  qv_object.cpp)

qv_tests(qv_base
  qv_event_test.cpp
  qv_event_queue_test.cpp
  qv_event_remote_test.cpp
  qv_object_test.cpp)

qv_fuzz(event_parsers qv_event_fuzz.cpp DEPS qv_base RUNS 20000)
