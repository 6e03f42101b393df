/*
 * Supplies the parts of the stream that do not depend on where the bytes live, all built on the
 * derived class's Serialize. The base position and size calls answer -1 for unknown, which makes
 * whole reads fail and turns off the end check for strings. Errors stick in one flag, so string
 * loading tests for failure after each transfer before using what arrived.
 */
#include "qv_archive.h"

#include "qv_file.h"
#include "qv_log.h"
#include "qv_mem_packet_archive.h"

#include <algorithm>
#include <cstring>

namespace qv_base {

namespace {

template <class Buffer>
bool ReadWholeInto(QvArchive& archive, Buffer& out, size_t zeros) {
    out.clear();
    if (!archive.IsLoading()) return false;
    const int32_t size = archive.GetSize();
    if (size < 0) return false;
    out.resize(size_t(size) + zeros);
    archive.Seek(0, QvArchive::ORIGIN_BEGIN);
    // Empty content skips the transfer and succeeds, leaving just the zeros that resize put there.
    if (size > 0 && (archive.Serialize(out.data(), size) != size || archive.IsError())) {
        out.clear();
        return false;
    }
    return true;
}

}  // namespace

bool qvReadWhole(QvArchive& archive, std::vector<char>& out, size_t zeros) {
    return ReadWholeInto(archive, out, zeros);
}
bool qvReadWhole(QvArchive& archive, std::vector<uint8_t>& out) { return ReadWholeInto(archive, out, 0); }
bool qvReadWhole(QvArchive& archive, std::string& out) { return ReadWholeInto(archive, out, 0); }

void QvArchive::SerializeBits(void* buffer, int32_t bits) {
    if (bits <= 0) return;
    Serialize(buffer, (bits + 7) / 8);
    if (IsLoading() && (bits & 7) != 0) {
        auto* bytes = static_cast<uint8_t*>(buffer);
        // For 11 bits, two bytes move and the mask 7 keeps the low three bits of bytes[1].
        bytes[bits / 8] &= uint8_t((1u << (bits & 7)) - 1u);
    }
}

QvArchive::~QvArchive() {
    if (m_bOpeningFile) qvAddOpeningFiles(-1);
}

void QvArchive::CountAsOpeningFile() {
    if (m_bOpeningFile) return;
    m_bOpeningFile = true;
    qvAddOpeningFiles(1);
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

void QvArchive::SerializeString(std::string& text) {
    if (IsStoring()) {
        // Longer text is cut to MAX_STRING, so the stored length stays within what loading
        // accepts.
        int32_t length = int32_t(std::min<size_t>(text.size(), size_t(MAX_STRING)));
        Serialize(length);
        if (length > 0) Serialize(text.data(), length);
        return;
    }
    int32_t length = 0;
    Serialize(length);
    if (qvArchiveFailed(*this)) return;
    const int32_t pos = Tell();
    const int32_t size = GetSize();
    // Subtracting avoids the overflow that pos + length could hit: at pos 96 of 100, a length of 5
    // exceeds 4 and is refused.
    const bool pastEnd = pos >= 0 && size >= 0 && length > size - pos;
    if (length < 0 || length > MAX_STRING || pastEnd) {
        qvLogBaseError("QvArchive: text length %d refused\n", length);
        SetError();
        return;
    }
    // Read in pieces so that a lying length on a stream without a known size
    // stops at the first failed piece instead of allocating all of it.
    std::string read;
    char piece[4096];
    for (int32_t done = 0; done < length;) {
        const int32_t n = std::min<int32_t>(length - done, int32_t(sizeof(piece)));
        // A piece that comes short without an error then holds zeros, not stale stack bytes.
        std::memset(piece, 0, size_t(n));
        Serialize(piece, n);
        if (qvArchiveFailed(*this)) return;
        read.append(piece, size_t(n));
        done += n;
    }
    // The text ends at its first zero, as a C string would.
    const size_t zero = read.find('\0');
    if (zero != std::string::npos) read.resize(zero);
    // Assigned last, so a failed load leaves the caller's text unchanged.
    text = std::move(read);
}

}  // namespace qv_base
