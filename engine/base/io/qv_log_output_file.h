#pragma once
// QvLogOutputFile: a log output that appends each record to a file opened
// through the engine file system. Records at ERRO and above reach the file at
// once; the others wait in the file's buffer until a record comes, or
// qvLogFlushDueFileOutputs runs, FLUSH_DELAY_MS or more after the last flush,
// and are written at the latest on destruction or at process exit. Appends and
// flushes from different threads are serialised by the output.
#include "qv_log_output.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace qv_base {

class QvArchive;
class QvClock;

class QvLogOutputFile final : public QvLogOutput {
public:
    static constexpr uint32_t FLUSH_DELAY_MS = 1000;

    // clock gives the millisecond tick that bounds the delay; null: the
    // platform's. A given clock must outlive the output.
    QvLogOutputFile(std::string name, std::string fileName, bool append, const QvClock* clock = nullptr);
    ~QvLogOutputFile() override;

    // Opens the file through the engine file system, shared for readers and
    // locked against a second writer. In append mode a separator line of 47
    // dashes is written first.
    [[nodiscard]] bool Open();
    const std::string& GetFileName() const { return m_strFileName; }
    // Writes the waiting records to the file now.
    void Flush();
    // Flushes when records wait and the last flush is FLUSH_DELAY_MS or more ago.
    void FlushIfDue();

protected:
    void DoAppend(const QvLogRecord& record) override;

private:
    // Under m_mutex.
    void FlushLocked(uint32_t now);
    void ReportWriteFailure();

    // Recursive: a failed write logs on the "Base" logger, whose records may
    // come back to this output on the same thread.
    std::recursive_mutex m_mutex;
    QvArchive* m_pAr = nullptr;
    const QvClock& m_clock;
    std::string m_strFileName;
    uint32_t m_dwLastFlush = 0;   // tick of the last flush
    bool m_bAppend;
    bool m_bPending = false;      // records written since the last flush
    bool m_bWriteFailed = false;
};

// Flushes every open file output whose records have waited FLUSH_DELAY_MS or
// more; the engine base calls it once per tick. Any thread.
void qvLogFlushDueFileOutputs();

}  // namespace qv_base
