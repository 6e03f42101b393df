#pragma once
// Test help for the configured systems: a fresh root log, and a recorder on a
// system's own logger (which passes nothing to the root), made the way the
// system makes it (so the system's Init then writes no banner).
#include "gs_config.h"
#include "qv_log.h"
#include "qv_test_log.h"

namespace gs_config_test {

struct SystemLogCapture {
    explicit SystemLogCapture(const char* name) : system(*gs_config::SystemLog(name, nullptr), name) {}
    bool Contains(std::string_view text) const { return system.Contains(text); }

    qv_test::ScopedLogCapture root;
    qv_test::ScopedLogRecorder system;
};

}  // namespace gs_config_test
