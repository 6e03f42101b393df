#include "qvserver_batch.h"

#include "qv_mem_packet.h"

#include <algorithm>
#include <bit>
#include <cstring>

using qv_base::QvMemPacket;

namespace {

constexpr size_t PAD = 8;   // bytes past the last bit, for the 64-bit loads
// Records of a view's own chunk in shared framing: each view frames at most
// this many less one itself, and the views of each chunk share a framed part
// before it and one after it (at most a group's size each), so a smaller
// chunk moves work from every view to the few parts, and adds parts.
constexpr int32_t CHUNK = 16;

uint64_t Load64(const uint8_t* p) {
    uint64_t value = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&value, p, sizeof value);
    } else {
        for (int i = 0; i < 8; ++i) value |= uint64_t(p[i]) << (8 * i);
    }
    return value;
}

}  // namespace

void qvServerAppendBits(uint8_t* dst, int32_t dstPos, const uint8_t* src, int32_t srcPos, int32_t count) {
    while (count > 0) {
        // At most 56 bits a step, so a shifted step still fits 64 bits.
        const int32_t n = std::min<int32_t>(count, 56);
        const uint64_t value = (Load64(src + srcPos / 8) >> (srcPos % 8)) & ((uint64_t(1) << n) - 1);
        const uint64_t placed = value << (dstPos % 8);
        uint8_t* at = dst + dstPos / 8;
        if constexpr (std::endian::native == std::endian::little) {
            // The word as the bytes lie: one load and one store.
            uint64_t word = 0;
            std::memcpy(&word, at, sizeof word);
            word |= placed;
            std::memcpy(at, &word, sizeof word);
        } else {
            for (int32_t i = 0; i < 8; ++i) at[i] |= uint8_t(placed >> (8 * i));
        }
        srcPos += n;
        dstPos += n;
        count -= n;
    }
}

CQvMoveBatch::CQvMoveBatch() {
    m_bits.assign(PAD, 0);
    m_viewBytes.resize(size_t(QvMemPacket::MAX_BYTES));
    m_viewBits.assign(size_t(QvMemPacket::MAX_BITS / 8 + 1 + PAD), 0);
}

void CQvMoveBatch::Clear() {
    m_records.clear();
    m_bytes.clear();
    std::fill(m_bits.begin(), m_bits.end(), uint8_t(0));
    m_nBitCount = 0;
    m_shared.clear();
    m_owned.clear();
}

bool CQvMoveBatch::Add(int32_t id, int32_t owner, const QvMemPacket& record) {
    const int32_t bytes = record.GetContentBytes(), bits = record.GetContentBits();
    if (record.IsError() || bytes < 0 || bits < 0) return false;
    SRecord& added = m_records.emplace_back();
    added.m_nId = id;
    added.m_nOwner = owner;
    added.m_nByteStart = int32_t(m_bytes.size());
    added.m_nByteCount = bytes;
    added.m_nBitStart = m_nBitCount;
    added.m_nBitCount = bits;
    m_bytes.insert(m_bytes.end(), record.GetBuffer(), record.GetBuffer() + bytes);
    const size_t need = size_t(m_nBitCount + bits + 7) / 8 + PAD;
    if (m_bits.size() < need) m_bits.resize(need, 0);
    // The record's own bit buffer has no padding: it is read byte by byte here.
    for (int32_t i = 0; i < bits; ++i) {
        if (record.GetBitBuffer()[i / 8] & (1u << (i % 8))) {
            const int32_t at = m_nBitCount + i;
            m_bits[size_t(at / 8)] |= uint8_t(1u << (at % 8));
        }
    }
    m_nBitCount += bits;
    return true;
}

void CQvMoveBatch::Seal() {
    m_shared.clear();
    m_owned.clear();
    for (uint32_t i = 0; i < uint32_t(m_records.size()); ++i) {
        if (m_records[i].m_nOwner == 0) m_shared.push_back(i);
        else m_owned.emplace_back(m_records[i].m_nOwner, i);
    }
    std::sort(m_owned.begin(), m_owned.end());
}

template <class Emit>
bool CQvMoveBatch::Pack(const uint8_t* header, int32_t headerBytes, const uint32_t* indices, size_t n,
                        const int32_t* skipId, int32_t maxRecords, int32_t limitBytes, int32_t limitBits,
                        Emit&& emit) {
    if (headerBytes < 1 || headerBytes > limitBytes) return false;
    std::memcpy(m_viewBytes.data(), header, size_t(headerBytes));
    // The message's totals (the run not yet copied included), what is
    // copied, and the run of consecutive records waiting to be copied.
    int32_t count = 0, totalBytes = headerBytes, totalBits = 0, copiedBytes = headerBytes, copiedBits = 0;
    int64_t runFirst = -1, runEnd = -1;
    auto copyRun = [&] {
        if (runFirst < 0) return;
        const SRecord& first = m_records[size_t(runFirst)];
        const SRecord& last = m_records[size_t(runEnd - 1)];
        const int32_t bytes = last.m_nByteStart + last.m_nByteCount - first.m_nByteStart;
        const int32_t bits = last.m_nBitStart + last.m_nBitCount - first.m_nBitStart;
        std::memcpy(m_viewBytes.data() + copiedBytes, m_bytes.data() + first.m_nByteStart, size_t(bytes));
        qvServerAppendBits(m_viewBits.data(), copiedBits, m_bits.data(), first.m_nBitStart, bits);
        copiedBytes += bytes;
        copiedBits += bits;
        runFirst = runEnd = -1;
    };
    auto flush = [&] {
        copyRun();
        if (count > 0) {
            m_viewBytes[size_t(headerBytes - 1)] = uint8_t(count);
            emit(m_viewBytes.data(), copiedBytes, m_viewBits.data(), copiedBits);
        }
        std::fill(m_viewBits.begin(), m_viewBits.begin() + (copiedBits + 7) / 8, uint8_t(0));
        count = 0;
        totalBytes = copiedBytes = headerBytes;
        totalBits = copiedBits = 0;
    };
    for (size_t i = 0; i < n; ++i) {
        const uint32_t index = indices[i];
        const SRecord& record = m_records[index];
        if (skipId != nullptr && record.m_nId == *skipId) continue;
        if (record.m_nByteCount > limitBytes - headerBytes || record.m_nBitCount > limitBits) continue;   // fits no message
        if (count > 0 && (count == maxRecords || totalBytes + record.m_nByteCount > limitBytes ||
                          totalBits + record.m_nBitCount > limitBits)) {
            flush();
        }
        if (runFirst >= 0 && int64_t(index) == runEnd) {
            ++runEnd;
        } else {
            copyRun();
            runFirst = index;
            runEnd = int64_t(index) + 1;
        }
        totalBytes += record.m_nByteCount;
        totalBits += record.m_nBitCount;
        ++count;
    }
    flush();
    return true;
}

void CQvMoveBatch::ListView(int32_t viewerId) {
    m_list.clear();
    auto own = std::lower_bound(m_owned.begin(), m_owned.end(), std::pair<int32_t, uint32_t>(viewerId, 0));
    const auto ownEnd = std::upper_bound(own, m_owned.end(), std::pair<int32_t, uint32_t>(viewerId, UINT32_MAX));
    auto shared = m_shared.begin();
    while (shared != m_shared.end() || own != ownEnd) {
        if (own == ownEnd || (shared != m_shared.end() && *shared < own->second)) {
            m_list.push_back(*shared++);
        } else {
            m_list.push_back((own++)->second);
        }
    }
}

void CQvMoveBatch::WriteView(int32_t viewerId, const QvMemPacket& header, int32_t maxRecords, int32_t limitBytes,
                             int32_t limitBits, QvMemPacket& out, const std::function<void()>& send) {
    if (m_records.empty() || header.GetContentBits() != 0) return;
    ListView(viewerId);
    Pack(header.GetBuffer(), header.GetContentBytes(), m_list.data(), m_list.size(), &viewerId, maxRecords,
         limitBytes, limitBits, [&](const uint8_t* bytes, int32_t byteCount, const uint8_t* bits, int32_t bitCount) {
             if (out.LoadData(bytes, byteCount, bits, bitCount)) send();
         });
}

void CQvMoveBatch::Frame(const QvMemPacket& header, int32_t maxRecords, int32_t limitBytes, int32_t limitBits) {
    m_frames.Clear();
    m_eligible.clear();
    m_groupStart.clear();
    m_groupFrame.clear();
    m_positions.clear();
    const int32_t headerBytes = header.GetContentBytes();
    m_bFramed = !m_records.empty() && headerBytes >= 1 && header.GetContentBits() == 0 && headerBytes <= limitBytes;
    if (!m_bFramed) return;
    m_header.assign(header.GetBuffer(), header.GetBuffer() + headerBytes);
    m_nMaxRecords = maxRecords;
    m_nLimitBytes = limitBytes;
    m_nLimitBits = limitBits;
    // The groups are the messages WriteView makes of every shared record.
    int32_t count = 0, totalBytes = headerBytes, totalBits = 0;
    for (uint32_t index : m_shared) {
        const SRecord& record = m_records[index];
        if (record.m_nByteCount > limitBytes - headerBytes || record.m_nBitCount > limitBits) continue;
        if (count == 0 || count == maxRecords || totalBytes + record.m_nByteCount > limitBytes ||
            totalBits + record.m_nBitCount > limitBits) {
            m_groupStart.push_back(int32_t(m_eligible.size()));
            m_groupFrame.push_back(-1);
            count = 0;
            totalBytes = headerBytes;
            totalBits = 0;
        }
        totalBytes += record.m_nByteCount;
        totalBits += record.m_nBitCount;
        ++count;
        m_positions.emplace_back(record.m_nId, int32_t(m_eligible.size()));
        m_eligible.push_back(index);
    }
    m_groupStart.push_back(int32_t(m_eligible.size()));
    std::sort(m_positions.begin(), m_positions.end());
    m_beforeFrame.assign(m_eligible.size() + 1, -1);
    m_afterFrame.assign(m_eligible.size() + 1, -1);
}

int CQvMoveBatch::SharedFrame(int32_t first, int32_t end) {
    // A part of one group: one message, as the group fits one.
    int frame = -1;
    Pack(m_header.data(), int32_t(m_header.size()), m_eligible.data() + first, size_t(end - first), nullptr,
         m_nMaxRecords, m_nLimitBytes, m_nLimitBits,
         [&](const uint8_t* bytes, int32_t byteCount, const uint8_t* bits, int32_t bitCount) {
             frame = m_frames.Add(bits, bitCount, bytes, byteCount);
         });
    return frame;
}

void CQvMoveBatch::WriteSharedView(int32_t viewerId, QvMemPacket& out, const std::function<void()>& sendOwn,
                                   const std::function<void(int)>& sendShared) {
    if (!m_bFramed) return;
    auto sendLoaded = [&](const uint8_t* bytes, int32_t byteCount, const uint8_t* bits, int32_t bitCount) {
        if (out.LoadData(bytes, byteCount, bits, bitCount)) sendOwn();
    };
    auto at = std::lower_bound(m_positions.begin(), m_positions.end(), std::pair<int32_t, int32_t>(viewerId, 0));
    const bool present = at != m_positions.end() && at->first == viewerId;
    if (m_groupStart.size() < 2 || (present && at + 1 != m_positions.end() && (at + 1)->first == viewerId)) {
        // No shared record fits a message, or the viewer's record is in
        // more than one place: the whole view is framed for it alone.
        ListView(viewerId);
        Pack(m_header.data(), int32_t(m_header.size()), m_list.data(), m_list.size(), &viewerId, m_nMaxRecords,
             m_nLimitBytes, m_nLimitBits, sendLoaded);
        return;
    }
    const int32_t position = present ? at->second : -1;
    // The viewer's own creatures go between the shared records where they
    // came, each at the position of the first shared record after it.
    auto owned = std::lower_bound(m_owned.begin(), m_owned.end(), std::pair<int32_t, uint32_t>(viewerId, 0));
    const auto ownedEnd = std::upper_bound(owned, m_owned.end(), std::pair<int32_t, uint32_t>(viewerId, UINT32_MAX));
    auto insertion = [&](uint32_t index) {
        return int32_t(std::lower_bound(m_eligible.begin(), m_eligible.end(), index) - m_eligible.begin());
    };
    const size_t groups = m_groupStart.size() - 1;
    for (size_t group = 0; group < groups; ++group) {
        const int32_t first = m_groupStart[group], end = m_groupStart[group + 1];
        // The first and last position the view changes in the group (the
        // last group takes the creatures after every shared record).
        int32_t low = INT32_MAX, high = -1;
        if (position >= first && position < end) low = high = position;
        const auto ownedFirst = owned;
        for (; owned != ownedEnd; ++owned) {
            const int32_t q = insertion(owned->second);
            if (q >= end && group + 1 < groups) break;
            low = std::min(low, std::min(q, end - 1));
            high = std::max(high, std::min(q, end - 1));
        }
        if (high < 0) {
            if (m_groupFrame[group] < 0) m_groupFrame[group] = SharedFrame(first, end);
            if (m_groupFrame[group] >= 0) sendShared(m_groupFrame[group]);
            continue;
        }
        // The chunks from low's to high's are the view's own; the parts
        // before and after them are shared by the views cut at the same chunks.
        const int32_t chunk = first + (low - first) / CHUNK * CHUNK;
        const int32_t chunkEnd = std::min(first + (high - first) / CHUNK * CHUNK + CHUNK, end);
        if (chunk > first) {
            if (m_beforeFrame[size_t(chunk)] < 0) m_beforeFrame[size_t(chunk)] = SharedFrame(first, chunk);
            if (m_beforeFrame[size_t(chunk)] >= 0) sendShared(m_beforeFrame[size_t(chunk)]);
        }
        m_list.clear();
        auto mine = ownedFirst;
        for (int32_t p = chunk; p < chunkEnd || mine != owned;) {
            if (mine == owned || (p < chunkEnd && m_eligible[size_t(p)] < mine->second)) {
                m_list.push_back(m_eligible[size_t(p++)]);
            } else {
                m_list.push_back((mine++)->second);
            }
        }
        Pack(m_header.data(), int32_t(m_header.size()), m_list.data(), m_list.size(), &viewerId, m_nMaxRecords,
             m_nLimitBytes, m_nLimitBits, sendLoaded);
        if (chunkEnd < end) {
            if (m_afterFrame[size_t(chunkEnd)] < 0) m_afterFrame[size_t(chunkEnd)] = SharedFrame(chunkEnd, end);
            if (m_afterFrame[size_t(chunkEnd)] >= 0) sendShared(m_afterFrame[size_t(chunkEnd)]);
        }
    }
}
