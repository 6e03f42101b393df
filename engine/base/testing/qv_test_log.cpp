/*
 * Collects log records under a mutex and attaches the collector to a fresh root logger or to a
 * given one. Readers copy the data out while they hold the lock. Contains and Count search the
 * joined Text(), so a match may span two records.
 */
#include "qv_test_log.h"

#include <utility>

namespace qv_test {

using qv_base::QvLog;
using qv_base::QvLogOutput;
using qv_base::QvLogRecord;
using qv_base::SmartPtr;

LogRecorder::LogRecorder(std::string name) : QvLogOutput(std::move(name)) {}

void LogRecorder::DoAppend(const QvLogRecord& record) {
    {
        // The inner block releases the mutex before onAppend runs; std::mutex is not recursive, so
        // a callback that logs again could not take it a second time.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.push_back(record);
    }
    if (onAppend) onAppend(record);
}

std::vector<QvLogRecord> LogRecorder::Records() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records;
}

std::vector<std::string> LogRecorder::Messages() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    out.reserve(m_records.size());
    for (const QvLogRecord& record : m_records) out.push_back(record.m_strMessage);
    return out;
}

std::string LogRecorder::Text(std::string_view separator) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string out;
    for (const QvLogRecord& record : m_records) {
        out += record.m_strMessage;
        out += separator;
    }
    return out;
}

bool LogRecorder::Contains(std::string_view text) const { return Text().find(text) != std::string::npos; }

int LogRecorder::Count(std::string_view text) const {
    // An empty text would match at every position, so it counts as 0.
    if (text.empty()) return 0;
    const std::string all = Text();
    int count = 0;
    // Moving on by one character finds overlaps: "aa" occurs twice in "aaa".
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
    return count;
}

size_t LogRecorder::Size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records.size();
}

void LogRecorder::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.clear();
}

ScopedLogCapture::ScopedLogCapture(Where where) : m_root(new QvLog("root")), m_pRecorder(new LogRecorder()) {
    const SmartPtr<QvLogOutput> output(m_pRecorder);
    SmartPtr<QvLog> base;
    if (where != Where::RootOnly) base = m_root->GetChild("Base");
    if (where == Where::BaseOnly) {
        base->AddOutput(output);
        // Without this, records given to "Base" would go on to the root as well.
        base->SetToParent(false);
    } else {
        m_root->AddOutput(output);
    }
    qv_base::qvLogSetRoot(m_root, base);
}

ScopedLogCapture::~ScopedLogCapture() { qv_base::qvLogSetRoot({}, {}); }

ScopedLogRecorder::ScopedLogRecorder(QvLog& log, std::string name)
    : m_log(log), m_pRecorder(new LogRecorder(std::move(name))) {
    m_output = SmartPtr<QvLogOutput>(m_pRecorder);
    m_log.AddOutput(m_output);
}

// Removal goes by name, so another output of the same name on this logger could not be told apart.
ScopedLogRecorder::~ScopedLogRecorder() { m_log.RemoveOutput(m_pRecorder->GetName()); }

}  // namespace qv_test
