#include "qv_log_output_file.h"

#include "qv_archive.h"
#include "qv_file.h"
#include "qv_sys.h"

#include <cstdio>
#include <utility>

namespace qv_base {

namespace {

// snprintf's result clipped to what was really written.
int Clip(int written, int size) {
    if (written < 0) return 0;
    return written >= size ? size - 1 : written;
}

}  // namespace

QvLogOutputFile::QvLogOutputFile(std::string name, std::string fileName, bool append)
    : QvLogOutput(std::move(name)), m_strFileName(std::move(fileName)), m_bAppend(append) {}

QvLogOutputFile::~QvLogOutputFile() {
    if (m_pAr) qvGetEngineFileSystem()->Close(m_pAr);
}

bool QvLogOutputFile::Open() {
    if (m_pAr) return true;
    uint32_t flags = QvFile::WRITE_TEXT | QvFile::WRITE_SHARED;
    if (m_bAppend) flags |= QvFile::WRITE_APPEND;
    m_pAr = qvGetEngineFileSystem()->OpenWrite(0, m_strFileName.c_str(), flags);
    if (m_pAr && m_bAppend) {
        char separator[] = "-----------------------------------------------\n";
        m_pAr->Serialize(separator, int32_t(sizeof separator - 1));
        m_pAr->Flush();
    }
    return m_pAr != nullptr;
}

void QvLogOutputFile::DoAppend(const QvLogRecord& record) {
    if (!m_pAr) return;
    char line[QV_LOG_LINE_MAX];
    const int length = FormatLine(record, line, sizeof line);
    m_pAr->Serialize(line, length);
    m_pAr->Flush();
    if (m_pAr->IsError() && !m_bWriteFailed) {
        // A full disk or a lost file: say so once where a person can see it,
        // and let the program go on.
        m_bWriteFailed = true;
        char text[512];
        const int n = snprintf(text, sizeof text, "log: writing '%s' failed; later records may be lost\n",
                               m_strFileName.c_str());
        qvSysConsoleWrite(text, size_t(Clip(n, int(sizeof text))), 0);
    }
}

bool QvLog::AddFileOutput(const std::string& name, const std::string& fileName, bool append) {
    auto* file = new QvLogOutputFile(name, fileName, append);
    if (!file->Open()) {
        delete file;
        return false;
    }
    AddOutput(SmartPtr<QvLogOutput>(file));
    return true;
}

}  // namespace qv_base
