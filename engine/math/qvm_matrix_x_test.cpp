#include "qvm_matrix_x.h"

#include "qv_log.h"
#include "qv_log_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qv_base;

namespace {

class RecordingOutput final : public QvLogOutput {
public:
    RecordingOutput() : QvLogOutput("record") {}
    std::vector<std::string> messages;

protected:
    void DoAppend(const QvLogRecord& record) override { messages.push_back(record.m_strMessage); }
};

struct LogCapture {
    SmartPtr<QvLog> root{new QvLog("root")};
    RecordingOutput* out = new RecordingOutput();
    LogCapture() {
        root->AddOutput(SmartPtr<QvLogOutput>(out));
        qvLogSetRoot(root, root->GetChild("Base"));
    }
    ~LogCapture() { qvLogSetRoot(SmartPtr<QvLog>(), SmartPtr<QvLog>()); }
};

}  // namespace

TEST(QvMatrixX, SelfCheckIsSilent) {
    LogCapture log;
    int failures = -1;
    try {
        failures = QvMatrixX::SelfCheck();
    } catch (char* text) {
        ADD_FAILURE() << text;
    }
    EXPECT_EQ(failures, 0);
    for (const std::string& m : log.out->messages) ADD_FAILURE() << m;
}
