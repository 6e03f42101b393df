#pragma once
// Shared pieces of the qvactor commands: reading a file with the reader's
// log lines collected, and the two commands.
#include "qv_object_data.h"

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace qvactor {

struct Loaded {
    std::unique_ptr<qv_base::QV_ObjectData> object;
    std::vector<std::string> messages;   // what the readers logged (warnings and errors)
    std::string error;                   // why the file could not be read at all
};

// Reads a file from disk as one data object, collecting the log lines.
Loaded LoadFile(const std::string& path);

// Collects the engine's log lines at warning priority and above while alive.
class LogCollector {
public:
    LogCollector();
    ~LogCollector();
    LogCollector(const LogCollector&) = delete;
    LogCollector& operator=(const LogCollector&) = delete;
    std::vector<std::string> Take();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

int Dump(const std::string& path, std::ostream& out, std::ostream& err);
int Check(const std::string& dir, std::ostream& out, std::ostream& err);

}  // namespace qvactor
