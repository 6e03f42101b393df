#pragma once
// The moves of one world tick, each creature's in-view record written once
// and shared by every view that holds it: the records lie end to end in one
// byte stream and one bit stream, and a view's 103 messages are put together
// from runs of them (a memcpy per run of the byte part, word shifts for the
// bit part) instead of record by record. A view holds the records of every
// creature shown to all (owner 0) but its own user's, and those of the
// creatures shown to it alone, in the order they were added; a message holds
// at most GS_SYNC_GRID_MAX records within a message's byte and bit parts.
// Views differ little (each lacks its own user's record), so WriteSharedView
// cuts them into messages most of which many views share: those are framed
// and compressed once a tick, and each connection only numbers and scrambles
// them; WriteView, the plain way, writes every message for the one view.
// Nothing allocates once the buffers have grown to a tick's size. Main thread
// only; private to tools/qvserver.
#include "qv_net_packet.h"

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

    // Readies the shared framing of the views' 103s (header, record count and
    // limits as WriteView takes them); call after Seal, before WriteSharedView.
    void Frame(const qv_base::QvMemPacket& header, int32_t maxRecords, int32_t limitBytes, int32_t limitBits);
    // The records WriteView sends the view of viewerId, in the same order,
    // in messages cut so that most are shared by many views: those are framed
    // once, at the first view that needs them, in GetFrames(), and handed to
    // sendShared by index; the rest (the records near the viewer's own and
    // its own creatures') are loaded into out and handed to sendOwn.
    void WriteSharedView(int32_t viewerId, qv_base::QvMemPacket& out, const std::function<void()>& sendOwn,
                         const std::function<void(int)>& sendShared);
    QV_NetSharedFrames& GetFrames() { return m_frames; }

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
    std::vector<uint32_t> m_list;                    // one view's record indices, in order

    // Shared framing (Frame): the shared records that fit a message, cut
    // greedily into groups of whole messages; a view gets every group whole
    // but those holding its own record or where its own creatures go. Such a
    // group goes out as the part before the first chunk the view changes
    // (chunks are CHUNK records from the group's start), those chunks with
    // the view's changes, and the part after them: the parts are shared by
    // the views changed at the same chunks, only the chunks are the view's own.
    std::vector<uint8_t> m_header;
    int32_t m_nMaxRecords = 0, m_nLimitBytes = 0, m_nLimitBits = 0;
    bool m_bFramed = false;
    std::vector<uint32_t> m_eligible;                // record indices
    std::vector<int32_t> m_groupStart;               // positions in m_eligible, and its size last
    std::vector<int32_t> m_groupFrame;               // frame of each group, -1: not made yet
    std::vector<int32_t> m_beforeFrame, m_afterFrame;   // by the position they end or start at, -1: not made yet
    std::vector<std::pair<int32_t, int32_t>> m_positions;   // (id, position), sorted
    QV_NetSharedFrames m_frames;

    // Packs the records (the one of skipId left out, unless null) into
    // messages as WriteView does; emit(bytes, byteCount, bits, bitCount)
    // takes each. False when the header cannot start a message.
    template <class Emit>
    bool Pack(const uint8_t* header, int32_t headerBytes, const uint32_t* indices, size_t count,
              const int32_t* skipId, int32_t maxRecords, int32_t limitBytes, int32_t limitBits, Emit&& emit);
    int SharedFrame(int32_t first, int32_t end);   // the frame of m_eligible[first, end)
    // m_list: the shared records and the viewer's own creatures', merged in the order they came.
    void ListView(int32_t viewerId);
};

// Appends count bits of src, from bit srcPos on, to dst at bit dstPos. Bits
// lie low bit first in each byte, as packets keep them; dst must be zero from
// dstPos on, and both buffers must hold 8 bytes past the last bit touched.
void qvServerAppendBits(uint8_t* dst, int32_t dstPos, const uint8_t* src, int32_t srcPos, int32_t count);
