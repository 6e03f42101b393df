/*
 * Default behaviour for archives: a position of -1 means unknown, and IsEof then answers false.
 */
#include "qv_archive.h"

namespace qv_base {

void QvArchive::SerializeBits(void* buffer, int32_t bits) {
    if (bits <= 0) return;
    Serialize(buffer, (bits + 7) / 8);
    if (IsLoading() && (bits & 7) != 0) {
        auto* bytes = static_cast<uint8_t*>(buffer);
        // Clears the unused high bits: for 11 bits, 2 bytes are read and bytes[1] is masked with
        // 0x07.
        bytes[bits / 8] &= uint8_t((1u << (bits & 7)) - 1u);
    }
}

void QvArchive::Seek(int32_t, int32_t) {}
void QvArchive::Flush() {}
bool QvArchive::Close() { return !m_bError; }
bool QvArchive::IsError() const { return m_bError; }
int32_t QvArchive::Tell() { return -1; }
int32_t QvArchive::GetSize() { return -1; }

bool QvArchive::IsEof() {
    const int32_t pos = Tell();
    return pos != -1 && pos >= GetSize();
}

}  // namespace qv_base
