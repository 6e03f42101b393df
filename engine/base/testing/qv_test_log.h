#pragma once
// Log capture for tests: an output that records what reaches the loggers it is
// attached to, and a scope that installs a fresh root logger with one. The
// recorder is safe to read while other threads log.
#include "qv_log.h"
#include "qv_log_output.h"
#include "qv_smart_ptr.h"

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qv_test {

class LogRecorder final : public qv_base::QvLogOutput {
public:
    explicit LogRecorder(std::string name = "capture");

    std::vector<qv_base::QvLogRecord> Records() const;
    std::vector<std::string> Messages() const;
    // The messages joined, each followed by `separator`.
    std::string Text(std::string_view separator = "") const;
    bool Contains(std::string_view text) const;
    // Occurrences of text in Text(), overlapping ones included.
    int Count(std::string_view text) const;
    size_t Size() const;
    void Clear();

    // Called after each record is kept, outside the recorder's lock (a test may
    // log again from here).
    std::function<void(const qv_base::QvLogRecord&)> onAppend;

protected:
    void DoAppend(const qv_base::QvLogRecord& record) override;

private:
    mutable std::mutex m_mutex;
    std::vector<qv_base::QvLogRecord> m_records;
};

// Installs a fresh root logger for its lifetime, with a recorder attached, and
// removes the process's loggers again afterwards.
class ScopedLogCapture {
public:
    enum class Where {
        RootOnly,   // a root logger alone; GetBaseLogger() stays null
        Root,       // root and its "Base" child; records all that reaches the root
        BaseOnly,   // root and its "Base" child; records what "Base" gets, which stops there
    };

    explicit ScopedLogCapture(Where where = Where::Root);
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

    LogRecorder& Recorder() { return *m_pRecorder; }
    std::vector<std::string> Messages() const { return m_pRecorder->Messages(); }
    std::string Text() const { return m_pRecorder->Text(); }
    bool Contains(std::string_view text) const { return m_pRecorder->Contains(text); }
    int Count(std::string_view text) const { return m_pRecorder->Count(text); }
    void Clear() { m_pRecorder->Clear(); }
    qv_base::QvLog& Root() { return *m_root; }

private:
    qv_base::SmartPtr<qv_base::QvLog> m_root;
    LogRecorder* m_pRecorder;   // owned by the logger it is attached to
};

// Attaches a recorder to one logger for its lifetime.
class ScopedLogRecorder {
public:
    explicit ScopedLogRecorder(qv_base::QvLog& log, std::string name = "capture");
    ~ScopedLogRecorder();
    ScopedLogRecorder(const ScopedLogRecorder&) = delete;
    ScopedLogRecorder& operator=(const ScopedLogRecorder&) = delete;

    LogRecorder& Recorder() { return *m_pRecorder; }
    std::string Text(std::string_view separator = "") const { return m_pRecorder->Text(separator); }
    bool Contains(std::string_view text) const { return m_pRecorder->Contains(text); }
    void Clear() { m_pRecorder->Clear(); }

private:
    qv_base::QvLog& m_log;
    qv_base::SmartPtr<qv_base::QvLogOutput> m_output;
    LogRecorder* m_pRecorder;
};

}  // namespace qv_test
