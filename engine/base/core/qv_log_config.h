#pragma once
// The XML log configuration file: defines console and file outputs and
// attaches them to the root logger and to child loggers made below it. Read
// once at start-up by the engine base in place of its ini keys. Every
// complaint is printed on the console; outputs and loggers attached before a
// failure stay attached. Main thread.
#include <string>

namespace qv_base {

class QvLog;

// Reads fileName through the engine file system and configures root's tree.
// False when there is no name, the file does not parse or break the rules
// (the engine base then falls back to its ini keys). report, when given, also
// receives every complaint.
[[nodiscard]] bool qvLoadLogConfig(const char* fileName, QvLog& root, std::string* report = nullptr);

}  // namespace qv_base
