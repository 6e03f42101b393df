/*
 * Buffers log lines in an archive and decides when they go on to the file. DoAppend writes each
 * line and marks it pending; FlushLocked, reached from a severe record, an elapsed delay or an
 * explicit Flush, clears that mark and flushes. Open enters the output in a process-wide list,
 * which the periodic call and the exit handler walk and which the destructor leaves first. A walk
 * takes the list's mutex before the output's own.
 */
#include "qv_log_output_file.h"

#include "qv_archive.h"
#include "qv_clock.h"
#include "qv_file.h"
#include "qv_sys.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace qv_base {

namespace {

// snprintf's result clipped to what was really written.
int Clip(int written, int size) {
    // snprintf returns the length the whole text would need, so 600 for a 512-byte buffer becomes
    // 511, the characters before the terminator. A negative result is an error and gives 0.
    if (written < 0) return 0;
    return written >= size ? size - 1 : written;
}

// The outputs with an open file, for the periodic and the exit flush. Never
// destroyed, so that the exit flush finds it whatever the order of teardown.
struct OpenOutputs {
    std::mutex mutex;
    std::vector<QvLogOutputFile*> list;
};

OpenOutputs& Outputs() {
    static OpenOutputs* const outputs = new OpenOutputs;
    return *outputs;
}

void FlushAllAtExit() {
    OpenOutputs& outputs = Outputs();
    std::lock_guard<std::mutex> lock(outputs.mutex);
    for (QvLogOutputFile* output : outputs.list) output->Flush();
}

}  // namespace

QvLogOutputFile::QvLogOutputFile(std::string name, std::string fileName, bool append, const QvClock* clock)
    : QvLogOutput(std::move(name)),
      m_clock(clock ? *clock : qvPlatformClock()),
      m_strFileName(std::move(fileName)),
      m_bAppend(append) {}

QvLogOutputFile::~QvLogOutputFile() {
    {
        // Leaving the list first means no walk can reach this output once its archive is closed. A
        // walk in progress holds the list mutex, so this waits for it to end.
        OpenOutputs& outputs = Outputs();
        std::lock_guard<std::mutex> lock(outputs.mutex);
        outputs.list.erase(std::remove(outputs.list.begin(), outputs.list.end(), this), outputs.list.end());
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_pAr) qvGetEngineFileSystem()->Close(m_pAr);   // closing flushes
    m_pAr = nullptr;
}

bool QvLogOutputFile::Open() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_pAr) return true;
    uint32_t flags = QvFile::WRITE_TEXT | QvFile::WRITE_SHARED;
    if (m_bAppend) flags |= QvFile::WRITE_APPEND;
    m_pAr = qvGetEngineFileSystem()->OpenWrite(0, m_strFileName.c_str(), flags);
    if (!m_pAr) return false;
    if (m_bAppend) {
        char separator[] = "-----------------------------------------------\n";
        m_pAr->Serialize(separator, int32_t(sizeof separator - 1));
        m_pAr->Flush();
    }
    m_dwLastFlush = m_clock.TickMs();
    // The function-local static registers the exit handler once, however many outputs are opened.
    static const bool exitFlushInstalled = std::atexit(FlushAllAtExit) == 0;
    (void)exitFlushInstalled;
    OpenOutputs& outputs = Outputs();
    std::lock_guard<std::mutex> listLock(outputs.mutex);
    outputs.list.push_back(this);
    return true;
}

void QvLogOutputFile::Flush() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    FlushLocked(m_clock.TickMs());
}

void QvLogOutputFile::FlushIfDue() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const uint32_t now = m_clock.TickMs();
    // The unsigned difference stays right when the tick wraps: from 4294967000 to 704 it is 1000,
    // which is due.
    if (m_bPending && now - m_dwLastFlush >= FLUSH_DELAY_MS) FlushLocked(now);
}

void QvLogOutputFile::FlushLocked(uint32_t now) {
    m_dwLastFlush = now;
    if (!m_pAr || !m_bPending) return;
    // Cleared before the flush, because a failing write may log back into DoAppend on this thread
    // and set the mark again; clearing it afterwards would forget that record.
    m_bPending = false;
    m_pAr->Flush();
    ReportWriteFailure();
}

void QvLogOutputFile::DoAppend(const QvLogRecord& record) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_pAr) return;
    char line[QV_LOG_LINE_MAX];
    const int length = FormatLine(record, line, sizeof line);
    m_pAr->Serialize(line, length);
    m_bPending = true;
    // Errors must survive a crash that may follow; the rest may wait a little.
    const uint32_t now = m_clock.TickMs();
    // Lower numbers are more severe. The flush also takes along the lines that were waiting before
    // this one.
    if (record.m_iPriority <= QV_LOG_ERRO || now - m_dwLastFlush >= FLUSH_DELAY_MS) FlushLocked(now);
    ReportWriteFailure();
}

void QvLogOutputFile::ReportWriteFailure() {
    if (!m_pAr || !m_pAr->IsError() || m_bWriteFailed) return;
    // A full disk or a lost file: say so once where a person can see it, and
    // let the program go on.
    m_bWriteFailed = true;
    char text[512];
    const int n = snprintf(text, sizeof text, "log: writing '%s' failed; later records may be lost\n",
                           m_strFileName.c_str());
    qvSysConsoleWrite(text, size_t(Clip(n, int(sizeof text))), 0);
}

void qvLogFlushDueFileOutputs() {
    OpenOutputs& outputs = Outputs();
    std::lock_guard<std::mutex> lock(outputs.mutex);
    for (QvLogOutputFile* output : outputs.list) output->FlushIfDue();
}

bool QvLog::AddFileOutput(const std::string& name, const std::string& fileName, bool append) {
    auto* file = new QvLogOutputFile(name, fileName, append);
    // Opened before it is added, so a file that cannot be opened leaves the logger without a new
    // output. Until AddOutput only this raw pointer holds the object, hence the delete.
    if (!file->Open()) {
        delete file;
        return false;
    }
    AddOutput(SmartPtr<QvLogOutput>(file));
    return true;
}

}  // namespace qv_base
