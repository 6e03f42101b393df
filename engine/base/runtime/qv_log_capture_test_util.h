#pragma once
// For tests: collects the messages that reach a logger, installing a root
// logger (with its "Base" child) for the test when the process has none.
#include "qv_log.h"
#include "qv_log_output.h"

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

// Captures what reaches the root logger (base false) or the "Base" logger.
class ScopedLogCapture {
public:
    explicit ScopedLogCapture(bool base) {
        if (!qv_base::GetLogger()) {
            qv_base::SmartPtr<qv_base::QvLog> root(new qv_base::QvLog("root"));
            qv_base::qvLogSetRoot(root, root->GetChild("Base"));
            m_bOwnLogger = true;
        }
        m_pLog = base ? qv_base::GetBaseLogger() : qv_base::GetLogger();
        m_pLog->AddOutput(qv_base::SmartPtr<qv_base::QvLogOutput>(new CaptureOutput(&m_text)));
    }
    ~ScopedLogCapture() {
        m_pLog->RemoveOutput("capture");
        if (m_bOwnLogger) qv_base::qvLogSetRoot({}, {});
    }
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
    qv_base::QvLog* m_pLog = nullptr;
    bool m_bOwnLogger = false;
};

}  // namespace qv_test
