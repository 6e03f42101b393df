/*
 * Each field passes through Raw, which does nothing once the archive has failed. A short transfer
 * or a refused length ends in Fail, which logs and marks the archive, so a caller can run a whole
 * list of fields and check Ok once at the end. Texts and counts are read into locals first and
 * reach the caller only after they pass their checks.
 */
#include "qv_actor_io.h"

#include "qv_log.h"
#include "qv_mem_packet_archive.h"

#include <cstdarg>
#include <cstdio>

namespace qv_base {

QvLog* qvActorLog() { return GetBaseLogger(); }

bool QvActorIo::Ok() const { return !qvArchiveFailed(m_ar); }

void QvActorIo::Raw(void* data, int32_t length) {
    if (length <= 0 || !Ok()) return;
    const int32_t done = m_ar.Serialize(data, length);
    if (done != length) {
        Fail("%s %d bytes at offset %d: %s", Loading() ? "reading" : "writing", length, m_ar.Tell(),
             Loading() ? "the file ends early" : "the write failed");
    }
}

void QvActorIo::Bool(bool& value) {
    uint8_t byte = value ? 1 : 0;
    U8(byte);
    // Any nonzero byte reads as true; after a failed read the caller's value stays as it was.
    if (Loading() && Ok()) value = byte != 0;
}

void QvActorIo::String(std::string& text) {
    if (!Ok()) return;
    if (Storing()) {
        int32_t length = int32_t(text.size());
        I32(length);
        Raw(text.data(), length);
        return;
    }
    // Taken before the length is read, so the length's own 4 bytes come off below: with 10 bytes
    // left, a text of 6 passes and one of 7 is refused.
    const int64_t left = Remaining();
    int32_t length = 0;
    I32(length);
    if (!Ok()) return;
    if (length < 0 || length > QvArchive::MAX_STRING || (left >= 0 && length > left - 4)) {
        Fail("text length %d refused", length);
        return;
    }
    std::string read(size_t(length), '\0');
    Raw(read.data(), length);
    if (!Ok()) return;
    // The text ends at its first zero, as a C string would.
    const size_t zero = read.find('\0');
    if (zero != std::string::npos) read.resize(zero);
    text = std::move(read);
}

void QvActorIo::End() {
    uint8_t end = 1;
    U8(end);
}

bool QvActorIo::Count(int32_t& count, int32_t minBytes, const char* what) {
    if (!Ok()) return false;
    if (Storing()) {
        I32(count);
        return Ok();
    }
    int32_t read = 0;
    I32(read);
    if (!Ok()) return false;
    const int64_t left = Remaining();
    if (read < 0) return Fail("%s: count %d refused", what, read);
    // Multiplied in 64 bits, as 0x7FFFFFFF elements of 4 bytes would overflow an int32.
    if (left >= 0 && int64_t(read) * (minBytes > 0 ? minBytes : 1) > left) {
        return Fail("%s: count %d does not fit in the %lld bytes left", what, read, static_cast<long long>(left));
    }
    // With the size unknown, a flat limit of 16,777,216 elements is what bounds the caller's
    // allocation.
    if (left < 0 && read > (1 << 24)) return Fail("%s: count %d refused", what, read);
    count = read;
    return true;
}

int64_t QvActorIo::Remaining() {
    const int32_t pos = m_ar.Tell();
    const int32_t size = m_ar.GetSize();
    if (pos < 0 || size < 0) return -1;
    return int64_t(size) - pos;
}

bool QvActorIo::Fail(const char* format, ...) {
    // Only the first failure of an archive is worth a line: later ones follow from it.
    if (Ok()) {
        char text[400];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        if (QvLog* log = qvActorLog()) log->Error("actor data: %s (offset %d)\n", text, m_ar.Tell());
        m_ar.SetError();
    }
    return false;
}

}  // namespace qv_base
