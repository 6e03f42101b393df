#pragma once
// Test fixture of the object and event tests: starts the event system, the
// object system and an engine-wide broadcast, collects what the "Base" logger
// receives, and stops everything again.
#include "qv_clock.h"
#include "qv_event.h"
#include "qv_log.h"
#include "qv_log_output.h"
#include "qv_object.h"

#include <gtest/gtest.h>

#include <string>

namespace qv_test {

class CaptureOutput final : public qv_base::QvLogOutput {
public:
    explicit CaptureOutput(std::string* sink) : QvLogOutput("capture"), m_pSink(sink) {}

protected:
    void DoAppend(const qv_base::QvLogRecord& record) override { *m_pSink += record.m_strMessage; }

private:
    std::string* m_pSink;
};

struct EventSystemTest : ::testing::Test {
    std::string logText;
    qv_base::QvEventBroadcast broadcast;

    void SetUp() override {
        using namespace qv_base;
        qv_base::SmartPtr<QvLog> root(new QvLog("root"));
        qv_base::SmartPtr<QvLog> base = root->GetChild("Base");
        base->AddOutput(qv_base::SmartPtr<QvLogOutput>(new CaptureOutput(&logText)));
        base->SetToParent(false);
        qvLogSetRoot(root, base);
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
        qvLogSetRoot({}, {});
    }
    bool Logged(const std::string& text) const { return logText.find(text) != std::string::npos; }
    int CountLogged(const std::string& text) const {
        int count = 0;
        for (size_t at = logText.find(text); at != std::string::npos; at = logText.find(text, at + 1)) ++count;
        return count;
    }
};

}  // namespace qv_test
