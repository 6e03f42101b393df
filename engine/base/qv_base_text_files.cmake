# Ini, table and XML readers and writers inside qv_base, with their tests and fuzz targets.
target_sources(qv_base PRIVATE
  qv_lexer.cpp
  qv_ini.cpp
  qv_ini_lexer.cpp
  qv_table.cpp
  qv_xml.cpp
  qv_xml_lexer.cpp
  qv_xml_node.cpp
  qv_log_config.cpp)

qv_tests(qv_base
  qv_ini_test.cpp
  qv_table_test.cpp
  qv_xml_test.cpp
  qv_log_config_test.cpp)

qv_fuzz(ini qv_ini_fuzz.cpp DEPS qv_base RUNS 20000)
qv_fuzz(csv qv_table_fuzz.cpp DEPS qv_base RUNS 20000)
qv_fuzz(xml qv_xml_fuzz.cpp DEPS qv_base RUNS 20000)
