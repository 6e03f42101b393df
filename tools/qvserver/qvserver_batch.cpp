/*
 * Collects encoded records once and then assembles, for each viewer, messages holding the records
 * that viewer may see. Add appends a record's bytes and bits to two shared buffers, Seal sorts the
 * record indices into shared and owned ones, and WriteView merges the two lists and copies them
 * out in runs. The order is Clear, Add, Seal, then WriteView for each viewer, because WriteView
 * reads only the lists that Seal built. WriteView fills scratch buffers held by the batch, so
 * calls on one batch must not overlap.
 */
#include "qvserver_batch.h"

#include "qv_mem_packet.h"

#include <algorithm>
#include <bit>
#include <cstring>

using qv_base::QvMemPacket;

namespace {

constexpr size_t PAD = 8;   // bytes past the last bit, for the 64-bit loads

// Byte 0 becomes the lowest eight bits on any host, so bit k of the stream is bit k of the value.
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

// Bits are ORed in, so the target bits must be zero beforehand. Both buffers need PAD bytes past
// their last bit, since each step touches eight whole bytes. A count of 100 takes two steps, 56
// and 44 bits.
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
    // Add only sets bits and never clears them, so old ones must be wiped here; the buffer keeps
    // its size for reuse.
    std::fill(m_bits.begin(), m_bits.end(), uint8_t(0));
    m_nBitCount = 0;
    m_shared.clear();
    m_owned.clear();
}

// Owner 0 marks a record for all viewers; another value limits it to that viewer. A record in
// error is refused before anything is stored.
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
    // Rounded up to whole bytes plus the padding: 10 bits held and 5 added need 2 + 8 = 10 bytes.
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
    // Pairs sort by owner and then by index, so each owner's records stay in the order they were
    // added.
    std::sort(m_owned.begin(), m_owned.end());
}

// The header must be whole bytes without bits, and its last byte is overwritten with the record
// count. Each finished message is loaded into out before send is called, and the next one replaces
// it, so send must be done with out when it returns.
void CQvMoveBatch::WriteView(int32_t viewerId, const QvMemPacket& header, int32_t maxRecords, int32_t limitBytes,
                             int32_t limitBits, QvMemPacket& out, const std::function<void()>& send) {
    const int32_t headerBytes = header.GetContentBytes();
    if (m_records.empty() || headerBytes < 1 || header.GetContentBits() != 0 || headerBytes > limitBytes) return;
    std::memcpy(m_viewBytes.data(), header.GetBuffer(), size_t(headerBytes));
    // The message's totals (the run not yet copied included), what is
    // copied, and the run of consecutive records waiting to be copied.
    int32_t count = 0, totalBytes = headerBytes, totalBits = 0, copiedBytes = headerBytes, copiedBits = 0;
    // runEnd is one past the last record of the run; -1 in runFirst means no run is open.
    int64_t runFirst = -1, runEnd = -1;
    // Neighbouring records lie back to back in both buffers, so a whole run needs one byte copy
    // and one bit append.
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
            if (out.LoadData(m_viewBytes.data(), copiedBytes, m_viewBits.data(), copiedBits)) send();
        }
        // The next message is ORed into the same scratch bits, so those just used go back to zero.
        std::fill(m_viewBits.begin(), m_viewBits.begin() + (copiedBits + 7) / 8, uint8_t(0));
        count = 0;
        totalBytes = copiedBytes = headerBytes;
        totalBits = copiedBits = 0;
    };
    auto add = [&](uint32_t index) {
        const SRecord& record = m_records[index];
        if (record.m_nByteCount > limitBytes - headerBytes || record.m_nBitCount > limitBits) return;   // fits no message
        // With a limit of 100 bytes, a 3-byte header and 40-byte records, two records make 83; a
        // third would make 123, so the message is flushed and the third opens the next one.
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
    };
    // The shared records and the viewer's own, merged in the order they came.
    auto own = std::lower_bound(m_owned.begin(), m_owned.end(), std::pair<int32_t, uint32_t>(viewerId, 0));
    // The two bounds enclose all indices paired with viewerId. Owner 0 is never in this list, so a
    // viewer id of 0 gets an empty range.
    const auto ownEnd = std::upper_bound(own, m_owned.end(), std::pair<int32_t, uint32_t>(viewerId, UINT32_MAX));
    auto shared = m_shared.begin();
    while (shared != m_shared.end() || own != ownEnd) {
        // The smaller index was added first. Shared 0, 2, 3 and own 1 come out as 0, 1, 2, 3,
        // which is a single run.
        if (own == ownEnd || (shared != m_shared.end() && *shared < own->second)) {
            // A record whose id is the viewer's own is left out, which also ends the current run.
            if (m_records[*shared].m_nId != viewerId) add(*shared);
            ++shared;
        } else {
            if (m_records[own->second].m_nId != viewerId) add(own->second);
            ++own;
        }
    }
    // Sends the last, partly filled message; with no records in it, nothing is sent.
    flush();
}
