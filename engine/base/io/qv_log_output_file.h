#pragma once
// QvLogOutputFile: a log output that appends each record to a file opened
// through the engine file system, flushing every record. Lives beside the
// file layer it writes through; the outputs themselves sit below it.
#include "qv_log_output.h"

#include <string>

namespace qv_base {

class QvArchive;

class QvLogOutputFile final : public QvLogOutput {
public:
    QvLogOutputFile(std::string name, std::string fileName, bool append);
    ~QvLogOutputFile() override;

    // Opens the file through the engine file system, shared for readers and
    // locked against a second writer. In append mode a separator line of 47
    // dashes is written first.
    [[nodiscard]] bool Open();
    const std::string& GetFileName() const { return m_strFileName; }

protected:
    void DoAppend(const QvLogRecord& record) override;

private:
    QvArchive* m_pAr = nullptr;
    std::string m_strFileName;
    bool m_bAppend;
    bool m_bWriteFailed = false;
};

}  // namespace qv_base
