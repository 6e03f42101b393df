#pragma once
// A line reader over an archive or a text in memory. Not thread-safe; the
// archive or text is borrowed and must outlive the reader.
#include <string>

namespace qv_base {

class QvArchive;

// Reads lines from an archive or a text; empty lines are skipped.
class QvLexical {
public:
    explicit QvLexical(QvArchive* archive = nullptr) : m_pArchive(archive), m_bValid(archive != nullptr) {}
    explicit QvLexical(const char* text) { (void)SetText(text); }
    virtual ~QvLexical() = default;

    void SetArchive(QvArchive* archive);
    [[nodiscard]] bool SetText(const char* text);
    QvArchive* GetArchive() const { return m_pArchive; }
    bool IsEnd() const { return m_bEnd; }
    // Stores at most size - 1 bytes (the rest of a long line is dropped),
    // always terminates; false when no line with bytes was left.
    [[nodiscard]] bool ReadLine(char* buffer, int size, int* length);
    std::string ReadLine();

private:
    bool ReadByte(char* out);

    QvArchive* m_pArchive = nullptr;
    bool m_bValid = false;
    bool m_bEnd = false;
    const char* m_pTextStart = nullptr;
    const char* m_pTextEnd = nullptr;
    const char* m_pTextCursor = nullptr;
};

}  // namespace qv_base
