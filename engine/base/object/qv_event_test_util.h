#pragma once
// Test fixture of the object and event tests: starts the event system, the
// object system and an engine-wide broadcast, collects what the "Base" logger
// receives, and stops everything again.
#include "qv_clock.h"
#include "qv_event.h"
#include "qv_log.h"
#include "qv_object.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <string>

namespace qv_test {

struct EventSystemTest : ::testing::Test {
    std::string logText;   // what "Base" received since the systems started
    qv_base::QvEventBroadcast broadcast;
    qv_test::ScopedLogCapture logCapture{qv_test::ScopedLogCapture::Where::BaseOnly};

    void SetUp() override {
        using namespace qv_base;
        logCapture.Recorder().onAppend = [this](const QvLogRecord& record) { logText += record.m_strMessage; };
        qvEventSystemStartup();
        qvObjectSystemInit();
        broadcast.Init();
        qvSetEngineBroadcast(&broadcast);
        qvBaseClock = {1000, 0};
        logText.clear();
    }
    void TearDown() override {
        using namespace qv_base;
        qvSetEngineBroadcast(nullptr);
        broadcast.Shutdown();
        qvObjectSystemShutdown();
        qvEventSystemShutdown();
    }
    bool Logged(const std::string& text) const { return logText.find(text) != std::string::npos; }
    int CountLogged(const std::string& text) const {
        int count = 0;
        for (size_t at = logText.find(text); at != std::string::npos; at = logText.find(text, at + 1)) ++count;
        return count;
    }
};

}  // namespace qv_test
