/*
 * Turns a byte source, either a borrowed archive or a text in memory, into lines. Setting one
 * source drops the other, and both ReadLine forms pull single bytes through ReadByte, which reads
 * the archive whenever one is set. Once the source runs out or fails, the end flag stays up until
 * a new source is set.
 */
#include "qv_text_lexical.h"

#include "qv_archive.h"

#include <cstring>

namespace qv_base {

void QvLexical::SetArchive(QvArchive* archive) {
    m_pArchive = archive;
    m_pTextStart = m_pTextEnd = m_pTextCursor = nullptr;
    m_bValid = archive != nullptr;
    m_bEnd = false;
}

bool QvLexical::SetText(const char* text) {
    if (!text) return false;
    m_pArchive = nullptr;
    m_pTextStart = m_pTextCursor = text;
    m_pTextEnd = text + std::strlen(text);
    m_bValid = true;
    m_bEnd = false;
    return true;
}

bool QvLexical::ReadByte(char* out) {
    if (m_pArchive) {
        if (m_pArchive->IsError() || m_pArchive->Serialize(out, 1) != 1) return false;
        return !m_pArchive->IsError();
    }
    if (!m_pTextCursor || m_pTextCursor >= m_pTextEnd) return false;
    *out = *m_pTextCursor++;
    return true;
}

bool QvLexical::ReadLine(char* buffer, int size, int* length) {
    int n = 0;
    if (length) *length = 0;
    if (!buffer || size < 1) return false;
    buffer[0] = 0;
    if (!m_bValid || m_bEnd) return false;
    char c = 0;
    for (;;) {
        if (!ReadByte(&c)) {
            m_bEnd = true;
            break;
        }
        // For "\r\n" the '\r' ends the line and the '\n' is skipped by the next call as an empty
        // line.
        if (c == '\r' || c == '\n') {
            if (n > 0) break;
            continue;
        }
        if (n < size - 1) buffer[n] = c;
        ++n;
    }
    // n also counts the dropped bytes: 24 bytes read with size 8 store 7.
    const int stored = n < size - 1 ? n : size - 1;
    buffer[stored] = 0;
    if (length) *length = stored;
    return n > 0;
}

std::string QvLexical::ReadLine() {
    char buffer[2048];
    int length = 0;
    if (!ReadLine(buffer, sizeof buffer, &length)) return {};
    return std::string(buffer, length);
}

}  // namespace qv_base
