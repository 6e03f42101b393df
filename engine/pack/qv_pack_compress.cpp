/*
 * Moves entry content into a pack and back out, either as it is or through LZO or zlib. Adding
 * writes one block and then fills in the entry, whose MD5 digest covers the content before
 * compression. Reading distrusts the entry's sizes: they are checked against the file first, the
 * stored bytes then go into a scratch buffer of the calling thread, and decoding must yield
 * exactly the original size. Compressed reads ask a shared admission check before allocating, and
 * its atomic counters and cap are common to all threads.
 */
#include "qv_pack_compress.h"

#include "qv_pack.h"
#include "qv_pack_file.h"
#include "qv_md5.h"
#include "qv_text_util.h"
#include "qv_unpack_file.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace {
constexpr size_t STREAM_PIECE = 4096;

constexpr uint32_t MAX_CODEC_SIZE = 0x7FFFFFFF;   // the codecs count in int

class Digest {
public:
    Digest() { qv_base::qvMD5Init(&m_context); }
    void Update(const void* data, size_t length) { qv_base::qvMD5Update(&m_context, data, length); }
    void Final(uint8_t digest[16]) { qv_base::qvMD5Final(&m_context, digest); }

private:
    qv_base::QvMD5Context m_context;
};

// Relaxed order is enough for these three, since no other data is published through them.
std::atomic<uint64_t> g_nLargestRequest{0};
std::atomic<uint64_t> g_nRefusedRequests{0};
std::atomic<uint64_t> g_nReadBufferCap{0};

// The format attribute lets the compiler check arguments against the format string. Messages
// longer than 511 characters are cut by vsnprintf.
[[gnu::format(printf, 1, 2)]] void ReadError(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    qvPackErrorSink().Print(text);
}

// Every buffer a read sizes from a pack's table is asked for here first.
bool AdmitReadBuffer(uint64_t size) {
    uint64_t largest = g_nLargestRequest.load(std::memory_order_relaxed);
    // A failed exchange reloads largest, so the loop ends once this size is recorded or another
    // thread has recorded one at least as big. Refused requests count towards the maximum too,
    // because this runs before the cap is looked at.
    while (size > largest && !g_nLargestRequest.compare_exchange_weak(largest, size, std::memory_order_relaxed)) {
    }
    const uint64_t cap = g_nReadBufferCap.load(std::memory_order_relaxed);
    if (cap && size > cap) {
        g_nRefusedRequests.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    return true;
}

// Grows a scratch buffer to at least size bytes; false when that fails.
bool GrowScratch(std::vector<uint8_t>& buffer, uint64_t size) {
    if (buffer.size() >= size) return true;
    // The limit equals CArithmetic::GetBound for the largest 32-bit size: 2 * 4294967295 + 1024 =
    // 8589935614 bytes.
    if (size > 0xFFFFFFFFull * 2 + 1024) return false;
    try {
        // The old contents are dropped before resizing, so they are not copied into the new block.
        // Callers must treat the buffer as overwritten whenever it grows, and as empty after a
        // failed allocation.
        buffer.clear();
        buffer.shrink_to_fit();
        buffer.resize(size_t(size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

std::vector<uint8_t>& ThreadScratch() {
    thread_local std::vector<uint8_t> scratch;
    return scratch;
}

// Scratch for the stored bytes of one read: per thread, so that the preload
// thread and the main thread never decode into each other's buffer. What grew
// past PACK_SCRATCH_KEEP for one large entry is given back when the read ends.
class ReadScratch {
public:
    // Two objects alive on one thread would share the same vector, so a second Fill there
    // invalidates the pointer returned by the first.
    ReadScratch() : m_buffer(ThreadScratch()) {}
    ReadScratch(const ReadScratch&) = delete;
    ReadScratch& operator=(const ReadScratch&) = delete;
    ~ReadScratch() {
        // Swapping with a temporary frees the memory at once, which clear() would not do. After an
        // entry with 3 MiB stored the buffer goes back to nothing, while one of 200 KB stays for
        // the next read.
        if (m_buffer.capacity() > PACK_SCRATCH_KEEP) std::vector<uint8_t>().swap(m_buffer);
    }
    // The entry's stored bytes; null when they cannot all be read.
    const uint8_t* Fill(CPack& pack, const SPackEntry& entry) {
        // An empty entry still asks for one byte, so that data() is not null and the caller can
        // tell success from failure.
        const uint64_t size = std::max<uint64_t>(entry.m_dwSizeInPack, 1);
        // Only growth needs admission; a read that fits the buffer already held neither shows in
        // the statistics nor meets the cap.
        if (m_buffer.size() < size && !AdmitReadBuffer(size)) return nullptr;
        if (!GrowScratch(m_buffer, size) || !pack.ReadRaw(m_buffer.data(), entry)) return nullptr;
        return m_buffer.data();
    }

private:
    std::vector<uint8_t>& m_buffer;
};

// The stored bytes must lie inside the file (the table was checked when read,
// but the file may have been cut short since).
bool InsideFile(CPack& pack, const SPackEntry& entry) {
    const uint64_t fileSize = pack.GetFile() ? pack.GetFile()->GetSize() : 0;
    // The sum is taken in 64 bits. In 32 bits an offset of 0xFFFFFFF0 with 0x20 stored bytes would
    // wrap to 0x10 and pass.
    if (uint64_t(entry.m_dwOffset) + entry.m_dwSizeInPack <= fileSize) return true;
    ReadError("pack [%s]: entry [%s] at offset %u with %u stored bytes runs past the end of the file (%llu bytes)\n",
              pack.GetName().c_str(), entry.m_strName.c_str(), entry.m_dwOffset, entry.m_dwSizeInPack,
              (unsigned long long)fileSize);
    return false;
}

// Besides, no compressor here could have produced the stored bytes for a much
// larger content size (zlib stays below 1:1032). Refusing both up front keeps
// a damaged table from asking for huge buffers.
bool PlausibleSizes(CPack& pack, const SPackEntry& entry) {
    if (!InsideFile(pack, entry)) return false;
    // With 10 stored bytes the limit is 10 * 1100 + 1024 = 12024 bytes of content. The second test
    // keeps the size within the int that the codecs take.
    if (uint64_t(entry.m_dwOriginSize) > uint64_t(entry.m_dwSizeInPack) * 1100 + 1024 ||
        entry.m_dwOriginSize > MAX_CODEC_SIZE) {
        ReadError("pack [%s]: entry [%s] claims %u bytes unpacked from %u stored bytes; refused\n",
                  pack.GetName().c_str(), entry.m_strName.c_str(), entry.m_dwOriginSize, entry.m_dwSizeInPack);
        return false;
    }
    return true;
}

// Call this once all content has gone into md5, because Final closes the digest.
void SetStored(SPackEntry& entry, uint32_t size, Digest& md5) {
    entry.m_dwOriginSize = size;
    entry.m_dwCompressMode = PACK_MODE_STORED;
    entry.m_dwCompressVersion = 0;
    md5.Final(entry.m_digest);
}
}  // namespace

bool CNULLCompress::PackBuffer(CPack& pack, const uint8_t* data, uint32_t size, SPackEntry& entry) {
    if (!pack.WriteBlock(data, size, entry)) return false;
    Digest md5;
    md5.Update(data, size);
    SetStored(entry, size, md5);
    return true;
}

bool CNULLCompress::PackChunks(CPack& pack, CPackChunks& chunks, SPackEntry& entry) {
    // The length has to be taken before the loop, since taking pieces uses up the unread part.
    const uint32_t size = chunks.GetUnreadLength();
    if (!pack.BeginWrite(size, entry)) return false;
    Digest md5;
    bool ok = true;
    for (std::span<const uint8_t> piece = chunks.NextPiece(); !piece.empty(); piece = chunks.NextPiece()) {
        if (pack.Write(piece.data(), int32_t(piece.size())) != int32_t(piece.size())) {
            ok = false;
            break;
        }
        md5.Update(piece.data(), piece.size());
    }
    // EndWrite also runs after a failed write, so that each successful BeginWrite is matched
    // before the method returns.
    pack.EndWrite();
    if (!ok) return false;
    SetStored(entry, size, md5);
    return true;
}

bool CNULLCompress::PackStream(CPack& pack, CUnpackFile& stream, SPackEntry& entry) {
    const uint32_t size = stream.GetSize();
    if (!pack.BeginWrite(size, entry)) return false;
    Digest md5;
    uint8_t piece[STREAM_PIECE];
    uint64_t total = 0;
    bool ok = true;
    // The content passes through in pieces of at most 4096 bytes, so memory use does not depend on
    // its size: 10000 bytes can arrive as 4096, 4096 and 1808. Zero or a negative count ends the
    // loop, and the total below decides whether that was the real end.
    for (int32_t n; (n = stream.Read(int32_t(sizeof piece), piece)) > 0;) {
        if (pack.Write(piece, n) != n) {
            ok = false;
            break;
        }
        md5.Update(piece, size_t(n));
        total += uint64_t(n);
    }
    pack.EndWrite();
    // A stream that yields less than its size would leave the rest of the
    // allocated space holding stale bytes under this entry's digest.
    if (!ok || total != size) return false;
    SetStored(entry, size, md5);
    return true;
}

std::unique_ptr<CUnpackFile> CNULLCompress::OpenEntry(CPack& pack, const SPackEntry& entry) {
    if (entry.m_dwSizeInPack != entry.m_dwOriginSize || !pack.GetFile() || !InsideFile(pack, entry)) return nullptr;
    return std::make_unique<CMapUnpackFile>(pack.GetFile(), &entry);
}

bool CNULLCompress::ReadEntry(CPack& pack, uint8_t* buffer, const SPackEntry& entry) {
    // The caller sizes buffer by the original size while the raw read goes by the stored size, so
    // the two must agree before anything is copied.
    if (entry.m_dwSizeInPack != entry.m_dwOriginSize || !InsideFile(pack, entry)) return false;
    return pack.ReadRaw(buffer, entry);
}

bool CLzoArithmetic::Compress(const uint8_t* source, uint32_t sourceLength, uint8_t* dest, uint32_t& destLength) {
    if (sourceLength > MAX_CODEC_SIZE / 2 || destLength < GetBound(sourceLength)) return false;
    // For the largest source accepted, 0x3FFFFFFF bytes, the bound of 2 * size + 1024 no longer
    // fits an int, hence the clamp on the room passed on.
    const int out = qv_base::qvLzoCompress(source, int(sourceLength), dest, int(std::min(destLength, MAX_CODEC_SIZE)));
    if (out < 0) return false;
    destLength = uint32_t(out);
    return true;
}

bool CLzoArithmetic::Decompress(const uint8_t* source, uint32_t sourceLength, uint8_t* dest,
                                uint32_t& destLength) const {
    if (sourceLength > MAX_CODEC_SIZE || destLength > MAX_CODEC_SIZE) return false;
    // Empty content may come with a null dest, such as data() of an empty vector; dummy gives the
    // codec a valid address then. A null dest is only allowed together with a destLength of 0.
    uint8_t dummy = 0;
    const int out = qv_base::qvLzoDecompress(source, int(sourceLength), dest ? dest : &dummy, int(destLength));
    if (out < 0) return false;
    destLength = uint32_t(out);
    return true;
}

bool CZlibArithmetic::Compress(const uint8_t* source, uint32_t sourceLength, uint8_t* dest, uint32_t& destLength) {
    if (sourceLength > MAX_CODEC_SIZE) return false;
    // out carries the available room into the codec and the produced length back out.
    int out = int(std::min(destLength, MAX_CODEC_SIZE));
    if (!qv_base::qvZlibCompress(source, int(sourceLength), dest, &out)) return false;
    destLength = uint32_t(out);
    return true;
}

bool CZlibArithmetic::Decompress(const uint8_t* source, uint32_t sourceLength, uint8_t* dest,
                                 uint32_t& destLength) const {
    if (sourceLength > MAX_CODEC_SIZE || destLength > MAX_CODEC_SIZE) return false;
    uint8_t dummy = 0;
    int out = int(destLength);
    if (!qv_base::qvZlibUncompress(source, int(sourceLength), dest && destLength ? dest : &dummy, &out)) return false;
    destLength = uint32_t(out);
    return true;
}

template <class T>
bool CDeriveCompress<T>::PackBuffer(CPack& pack, const uint8_t* data, uint32_t size, SPackEntry& entry) {
    const uint64_t bound = CArithmetic::GetBound(size);
    // The compressed length must fit 32 bits, so content of up to 2147483135 bytes gets past this
    // test. For 7000 bytes the room is 15024.
    if (bound > 0xFFFFFFFFull || !GrowScratch(m_packed, bound)) return false;
    uint8_t digest[16];
    qv_base::qvMD5Buffer(data, size, digest);
    uint32_t length = uint32_t(bound);
    if (!m_arithmetic.Compress(data, size, m_packed.data(), length)) return false;
    // Compression finishes before the pack is touched, so a codec failure writes nothing, and the
    // block is written with its real length instead of the bound.
    if (!pack.WriteBlock(m_packed.data(), length, entry)) return false;
    entry.m_dwOriginSize = size;
    entry.m_dwCompressMode = m_arithmetic.GetMode();
    entry.m_dwCompressVersion = m_arithmetic.GetVersion();
    memcpy(entry.m_digest, digest, sizeof digest);
    return true;
}

template <class T>
bool CDeriveCompress<T>::PackChunks(CPack& pack, CPackChunks& chunks, SPackEntry& entry) {
    const uint32_t size = chunks.GetUnreadLength();
    // The codec needs its input in one run, so the chunks are joined here first. m_source may stay
    // larger from an earlier entry, which is why size and not the vector's length is passed on.
    if (!GrowScratch(m_source, size)) return false;
    size_t at = 0;
    for (std::span<const uint8_t> piece = chunks.NextPiece(); !piece.empty(); piece = chunks.NextPiece()) {
        memcpy(m_source.data() + at, piece.data(), piece.size());
        at += piece.size();
    }
    return PackBuffer(pack, m_source.data(), size, entry);
}

template <class T>
bool CDeriveCompress<T>::PackStream(CPack& pack, CUnpackFile& stream, SPackEntry& entry) {
    const uint32_t size = stream.GetSize();
    if (!GrowScratch(m_source, size)) return false;
    // The whole content must come from a single Read; a short one fails the add before anything is
    // written.
    if (size && stream.Read(int32_t(size), m_source.data()) != int32_t(size)) return false;
    return PackBuffer(pack, m_source.data(), size, entry);
}

template <class T>
std::unique_ptr<CUnpackFile> CDeriveCompress<T>::OpenEntry(CPack& pack, const SPackEntry& entry) {
    if (!PlausibleSizes(pack, entry)) return nullptr;
    ReadScratch scratch;
    const uint8_t* packed = scratch.Fill(pack, entry);
    // Stored bytes and decoded content are admitted separately, so either can be refused by the
    // cap.
    if (!packed || !AdmitReadBuffer(entry.m_dwOriginSize)) return nullptr;
    std::vector<uint8_t> content;
    try {
        content.resize(entry.m_dwOriginSize);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    uint32_t length = entry.m_dwOriginSize;
    // length goes in as the room and comes back as the decoded count. Data that decodes to fewer
    // bytes than the table claims is rejected as well.
    if (!m_arithmetic.Decompress(packed, entry.m_dwSizeInPack, content.data(), length) ||
        length != entry.m_dwOriginSize)
        return nullptr;
    return std::make_unique<CMemoryUnpackFile>(std::move(content), &entry);
}

// Decodes straight into the caller's buffer, which must hold m_dwOriginSize bytes; on failure it
// may be partly written.
template <class T>
bool CDeriveCompress<T>::ReadEntry(CPack& pack, uint8_t* buffer, const SPackEntry& entry) {
    if (!PlausibleSizes(pack, entry)) return false;
    ReadScratch scratch;
    const uint8_t* packed = scratch.Fill(pack, entry);
    uint32_t length = entry.m_dwOriginSize;
    return packed && m_arithmetic.Decompress(packed, entry.m_dwSizeInPack, buffer, length) &&
           length == entry.m_dwOriginSize;
}

// The template bodies live in this source file, so another algorithm needs its instantiation here
// and an extern declaration in the header.
template class CDeriveCompress<CLzoArithmetic>;
template class CDeriveCompress<CZlibArithmetic>;

SPackReadStats qvPackGetReadStats() {
    // The two values are loaded one after the other, so they need not belong to the same moment
    // while reads are running.
    return {g_nLargestRequest.load(std::memory_order_relaxed), g_nRefusedRequests.load(std::memory_order_relaxed)};
}

void qvPackResetReadStats() {
    // The cap is left in place by a reset.
    g_nLargestRequest.store(0, std::memory_order_relaxed);
    g_nRefusedRequests.store(0, std::memory_order_relaxed);
}

void qvPackSetReadBufferCap(uint64_t bytes) { g_nReadBufferCap.store(bytes, std::memory_order_relaxed); }

// Between reads this is at most PACK_SCRATCH_KEEP, 1048576 bytes, because ReadScratch gives back
// larger buffers.
size_t qvPackGetScratchCapacity() { return ThreadScratch().capacity(); }
