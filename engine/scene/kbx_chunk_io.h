#pragma once
// The chunk form of the scene module's binary files: a 16-bit tag, a 32-bit
// length counting the bytes after the length field, and the body. Writers
// put a placeholder length, write the body and seek back to fill it in.
// Readers take the body whole into a buffer after checking its length
// against what the archive holds, and parse it from a memory archive over
// that buffer, so a body reader can neither run past its chunk nor leave the
// outer archive anywhere but at the next chunk.
#include "qv_archive.h"
#include "qv_mem_packet_archive.h"

#include <cstdint>
#include <vector>

enum class KbxChunkRead { OK, WRONG_TAG, DAMAGED };

// Reads the head and (unless skip) the body of a chunk that must carry
// `expected`. DAMAGED: the archive ended or the length runs past its end.
// found, when given, receives the tag that was read.
inline KbxChunkRead KbxReadChunk(qv_base::QvArchive& archive, uint16_t expected, std::vector<uint8_t>* body,
                                 bool skip = false, uint16_t* found = nullptr) {
    uint16_t tag = 0;
    uint32_t length = 0;
    if (archive.Serialize(&tag, 2) != 2 || archive.Serialize(&length, 4) != 4 || qv_base::qvArchiveFailed(archive))
        return KbxChunkRead::DAMAGED;
    if (found != nullptr) *found = tag;
    if (tag != expected) return KbxChunkRead::WRONG_TAG;
    const int32_t size = archive.GetSize();
    const int64_t left = size >= 0 ? int64_t(size) - archive.Tell() : INT32_MAX;
    if (int64_t(length) > left) return KbxChunkRead::DAMAGED;
    if (skip) {
        archive.Seek(int32_t(length), qv_base::QvArchive::ORIGIN_CURRENT);
        body->clear();
        return qv_base::qvArchiveFailed(archive) ? KbxChunkRead::DAMAGED : KbxChunkRead::OK;
    }
    body->resize(length);
    if (length != 0 && archive.Serialize(body->data(), int32_t(length)) != int32_t(length))
        return KbxChunkRead::DAMAGED;
    return qv_base::qvArchiveFailed(archive) ? KbxChunkRead::DAMAGED : KbxChunkRead::OK;
}

// Writes tag, length and the body that body() writes; false when body()
// fails or the archive does.
template <class Body>
bool KbxWriteChunk(qv_base::QvArchive& archive, uint16_t tag, Body&& body) {
    archive.Serialize(&tag, 2);
    const int32_t lengthAt = archive.Tell();
    uint32_t length = 0;
    archive.Serialize(&length, 4);
    if (!body()) return false;
    const int32_t end = archive.Tell();
    length = uint32_t(end - lengthAt - 4);
    archive.Seek(lengthAt, qv_base::QvArchive::ORIGIN_BEGIN);
    archive.Serialize(&length, 4);
    archive.Seek(end, qv_base::QvArchive::ORIGIN_BEGIN);
    return !qv_base::qvArchiveFailed(archive);
}
