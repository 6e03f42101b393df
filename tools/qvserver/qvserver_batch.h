#pragma once
// The moves of one world tick, each creature's in-view record written once
// and shared by every view that holds it: the records lie end to end in one
// byte stream and one bit stream, and a view's 103 messages are put together
// from runs of them (a memcpy per run of the byte part, word shifts for the
// bit part) instead of record by record. A view holds the records of every
// creature shown to all (owner 0) but its own user's, and those of the
// creatures shown to it alone, in the order they were added; a message holds
// at most GS_SYNC_GRID_MAX records within a message's byte and bit parts.
// Nothing allocates once the buffers have grown to a tick's size. Main thread
// only; private to tools/qvserver.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace qv_base {
class QvMemPacket;
}

class CQvMoveBatch {
public:
    CQvMoveBatch();

    // Forgets the records of the last tick (the buffers stay).
    void Clear();
    // Adds the whole content of record (a creature's in-view record, written
    // from its start) for the creature id; owner: the user whose view alone
    // holds it, 0 for every view. False when the record cannot be kept.
    bool Add(int32_t id, int32_t owner, const qv_base::QvMemPacket& record);
    // Orders the views' lists; call after the last Add, before WriteView.
    void Seal();
    size_t GetCount() const { return m_records.size(); }

    // The 103s of the view of the user viewerId (never its own record): each
    // is header (the command's bytes up to and with its count byte, which is
    // set) and the records, loaded into out and handed to send. limitBytes
    // and limitBits bound a message's parts.
    void WriteView(int32_t viewerId, const qv_base::QvMemPacket& header, int32_t maxRecords, int32_t limitBytes,
                   int32_t limitBits, qv_base::QvMemPacket& out, const std::function<void()>& send);

private:
    struct SRecord {
        int32_t m_nId = 0;
        int32_t m_nOwner = 0;
        int32_t m_nByteStart = 0, m_nByteCount = 0;
        int32_t m_nBitStart = 0, m_nBitCount = 0;
    };

    std::vector<SRecord> m_records;
    std::vector<uint8_t> m_bytes;                    // every record's byte part, end to end
    std::vector<uint8_t> m_bits;                     // every record's bit part, end to end (zero padded)
    int32_t m_nBitCount = 0;
    std::vector<uint32_t> m_shared;                  // indices of the records every view holds
    std::vector<std::pair<int32_t, uint32_t>> m_owned;   // (owner, index) of the others, sorted
    std::vector<uint8_t> m_viewBytes;                // one message being put together
    std::vector<uint8_t> m_viewBits;
};

// Appends count bits of src, from bit srcPos on, to dst at bit dstPos. Bits
// lie low bit first in each byte, as packets keep them; dst must be zero from
// dstPos on, and both buffers must hold 8 bytes past the last bit touched.
void qvServerAppendBits(uint8_t* dst, int32_t dstPos, const uint8_t* src, int32_t srcPos, int32_t count);
