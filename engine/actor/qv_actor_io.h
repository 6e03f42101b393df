#pragma once
// QvActorIo: the checked two-way field stream of the actor-system files. It
// wraps a QvArchive; every read that comes short fails the archive once, with
// the offset in the log, and later reads leave their values alone. Counts and
// string lengths are checked against the bytes left before anything is
// reserved. One stream per Serialize call; not thread-safe.
#include "qv_archive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qv_base {

class QvActorIo {
public:
    explicit QvActorIo(QvArchive& archive) : m_ar(archive) {}

    bool Loading() const { return m_ar.IsLoading(); }
    bool Storing() const { return m_ar.IsStoring(); }
    // No read or write has failed, here or earlier on the archive.
    bool Ok() const;
    QvArchive& Archive() { return m_ar; }

    void U8(uint8_t& value) { Raw(&value, 1); }
    void Bool(bool& value);
    void I16(int16_t& value) { Raw(&value, 2); }
    void U16(uint16_t& value) { Raw(&value, 2); }
    void I32(int32_t& value) { Raw(&value, 4); }
    void U32(uint32_t& value) { Raw(&value, 4); }
    void F32(float& value) { Raw(&value, 4); }
    void Floats(float* values, int count) { Raw(values, count * 4); }
    // i32 length and the characters; reading keeps them up to the first zero.
    void String(std::string& text);
    // A byte written as 1 and ignored when read.
    void End();
    // Writes count; reads it and refuses a negative one or one whose elements
    // (at least minBytes each) cannot fit in what is left. False on refusal.
    bool Count(int32_t& count, int32_t minBytes, const char* what);
    // Reads a count and sizes the vector (writes its size). False on refusal.
    template <class T>
    bool Resize(std::vector<T>& items, int32_t minBytes, const char* what) {
        int32_t count = int32_t(items.size());
        if (!Count(count, minBytes, what)) return false;
        if (Loading()) items.resize(size_t(count));
        return true;
    }
    // Bytes left to read; -1 when the archive does not know its size.
    int64_t Remaining();
    // Logs "what: reason" with the offset, fails the archive; answers false.
    [[gnu::format(printf, 2, 3)]] bool Fail(const char* format, ...);

private:
    void Raw(void* data, int32_t length);

    QvArchive& m_ar;
};

// The log of the actor system (the engine's "Base" logger); null without one.
class QvLog;
QvLog* qvActorLog();

}  // namespace qv_base
