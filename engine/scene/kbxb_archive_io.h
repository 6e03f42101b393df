#pragma once
// Checked transfers for the scene module's serialisation routines: each value
// must move whole (archives answer short reads with a short count, not an
// error); after the first short transfer every later one is skipped and loads
// zeros, so a routine reads a record and tests Ok once.
#include "qv_archive.h"
#include "qv_mem_packet_archive.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

class KbxArchiveIo {
public:
    explicit KbxArchiveIo(qv_base::QvArchive* archive) : m_pArchive(archive) {}

    void Bytes(void* data, int32_t length) {
        if (length <= 0) return;
        if (m_bOk && m_pArchive->Serialize(data, length) == length) return;
        m_bOk = false;
        if (m_pArchive->IsLoading()) std::memset(data, 0, size_t(length));
    }
    template <class T>
        requires std::is_arithmetic_v<T>
    KbxArchiveIo& operator()(T& value) {
        Bytes(&value, int32_t(sizeof(T)));
        return *this;
    }
    // An int32 length and the bytes; a length beyond what is left fails.
    void String(std::string& text) {
        if (IsLoading()) {
            int32_t length = 0;
            (*this)(length);
            if (length < 0 || length > Left()) {
                m_bOk = false;
                text.clear();
                return;
            }
            text.assign(size_t(length), '\0');
            Bytes(text.data(), length);
            if (!m_bOk) text.clear();
        } else {
            int32_t length = int32_t(text.size());
            (*this)(length);
            Bytes(text.data(), length);
        }
    }
    void Fail() { m_bOk = false; }
    bool Ok() const { return m_bOk && !qv_base::qvArchiveFailed(*m_pArchive); }
    bool IsLoading() const { return m_pArchive->IsLoading(); }
    // Bytes the archive still holds; a large bound when it cannot tell.
    int64_t Left() const {
        const int32_t size = m_pArchive->GetSize();
        if (size < 0) return std::numeric_limits<int32_t>::max();
        const int64_t left = int64_t(size) - m_pArchive->Tell();
        return left > 0 ? left : 0;
    }
    qv_base::QvArchive* Archive() const { return m_pArchive; }

private:
    qv_base::QvArchive* m_pArchive;
    bool m_bOk = true;
};
