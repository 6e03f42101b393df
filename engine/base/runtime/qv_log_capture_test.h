#pragma once
// Test helper: installs a root logger whose one output records every message,
// for the lifetime of the object.
#include "qv_log.h"
#include "qv_log_output.h"

#include <string>
#include <vector>

namespace qv_base {

class QvRecordingOutput final : public QvLogOutput {
public:
    QvRecordingOutput() : QvLogOutput("record") {}
    std::vector<std::string> messages;

protected:
    void DoAppend(const QvLogRecord& record) override { messages.push_back(record.m_strMessage); }
};

struct QvLogCapture {
    SmartPtr<QvLog> root{new QvLog("root")};
    QvRecordingOutput* out = new QvRecordingOutput();
    QvLogCapture() {
        root->AddOutput(SmartPtr<QvLogOutput>(out));
        qvLogSetRoot(root, SmartPtr<QvLog>());
    }
    ~QvLogCapture() { qvLogSetRoot(SmartPtr<QvLog>(), SmartPtr<QvLog>()); }
    QvLogCapture(const QvLogCapture&) = delete;
    QvLogCapture& operator=(const QvLogCapture&) = delete;
};

}  // namespace qv_base
