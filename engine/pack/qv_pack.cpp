/*
 * Keeps a pack file's entries, free gaps and header in memory and writes changes back so that the
 * table on disk stays usable. Attach hands over the stream and fixes the header position, then
 * either InitNew starts an empty pack or Load reads the header and lets ParseTable rebuild the
 * entry map and free list. Adds go through AddWith, where a compressor fills in a new record, and
 * Allocate chooses where its bytes go. Space given up by deletes, replacements, failed adds and
 * the old table collects in m_listPending, and becomes reusable only after Flush has written a new
 * table and then a header pointing to it.
 */
#include "qv_pack.h"

#include "qv_pack_compress.h"
#include "qv_pack_file.h"
#include "qv_md5.h"
#include "qv_unpack_file.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace {
constexpr uint64_t MAX_PACK_SIZE = 0xFFFFFFFFull;

// Keeps the seconds since 1970 in 32 unsigned bits, which last until early 2106.
uint32_t NowSeconds() { return uint32_t(uint64_t(time(nullptr))); }

// Formats into a fixed buffer, so a message longer than 511 characters, for example one with a
// very long entry name, is cut off. The attribute lets the compiler check the arguments against
// the format.
[[gnu::format(printf, 1, 2)]] void PackError(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    qvPackErrorSink().Print(text);
}

// Writes the low byte first whatever the host's byte order, so 0x12345678 becomes 78 56 34 12.
// TableReader::U32 is the inverse.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    out.insert(out.end(), b, b + 4);
}

// The length goes in front and no terminator follows, which is the layout TableReader::String
// expects.
void PutString(std::vector<uint8_t>& out, std::string_view text) {
    PutU32(out, uint32_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// Reads little-endian fields from a byte range; once a read runs past the
// end it stays failed and yields zeros.
class TableReader {
public:
    TableReader(const uint8_t* data, size_t size) : m_p(data), m_left(size) {}
    uint32_t U32() {
        if (!Need(4)) return 0;
        // Each byte is widened to unsigned before the shift; a plain byte would be promoted to
        // int, and 0x80 << 24 does not fit there.
        const uint32_t v = uint32_t(m_p[0]) | uint32_t(m_p[1]) << 8 | uint32_t(m_p[2]) << 16 | uint32_t(m_p[3]) << 24;
        Skip(4);
        return v;
    }
    std::string String() {
        const uint32_t length = U32();
        // The length comes from the file, so it is checked against the bytes left before a string
        // of that size is built.
        if (!Need(length)) return {};
        // The text ends at the first zero byte, but the whole field is consumed. A length of 5
        // over "ab", a zero and "cd" gives "ab" and still moves on by 5, so the next field is read
        // from the right place.
        const uint8_t* zero = static_cast<const uint8_t*>(memchr(m_p, 0, length));
        std::string text(reinterpret_cast<const char*>(m_p), zero ? size_t(zero - m_p) : length);
        Skip(length);
        return text;
    }
    // A failed read leaves out as it was, unlike U32, which returns 0, so check Ok before using
    // the bytes.
    void Bytes(uint8_t* out, size_t n) {
        if (!Need(n)) return;
        memcpy(out, m_p, n);
        Skip(n);
    }
    bool Ok() const { return m_ok; }
    size_t Left() const { return m_left; }

private:
    // Compares n with the count left instead of advancing the pointer first, so a huge n cannot
    // wrap. After one failure even a request for 0 bytes fails, which lets callers read several
    // fields and test Ok once.
    bool Need(size_t n) {
        if (m_ok && n <= m_left) return true;
        m_ok = false;
        return false;
    }
    void Skip(size_t n) {
        m_p += n;
        m_left -= n;
    }
    const uint8_t* m_p;
    size_t m_left;
    bool m_ok = true;
};

// Serves the trace output only. struct tm counts years from 1900 and months from 0, hence the two
// offsets; a time that cannot be converted gives an empty text.
std::string LocalTimeText(uint32_t seconds) {
    const time_t t = time_t(seconds);
    struct tm parts{};
    if (!localtime_r(&t, &parts)) return {};
    char text[64];
    snprintf(text, sizeof text, "%d-%d-%d %d:%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
             parts.tm_hour, parts.tm_min);
    return text;
}
}  // namespace

// Defined here rather than in the header because destroying m_pFile needs the full CPackFile type,
// which the header only declares.
CPack::~CPack() = default;

// Flushes the stream alone. Table changes still held in memory stay there until Flush writes them,
// and the result is true even with no stream attached.
bool CPack::FlushFile() {
    if (m_pFile) m_pFile->Flush();
    return true;
}

const std::string& CPack::GetName() const {
    // The function returns a reference, so the name used when no stream is attached has to outlive
    // the call.
    static const std::string empty;
    return m_pFile ? m_pFile->GetName() : empty;
}

// The pack owns the stream but only borrows the compressor list, which must outlive it. MarkHeader
// comes last because it asks the new stream for its position: wherever the caller left the stream
// is where the header is read and written.
void CPack::Attach(std::unique_ptr<CPackFile> file, const CCompressList* compressors) {
    m_pFile = std::move(file);
    m_pCompressors = compressors;
    MarkHeader();
}

// The first compressor in list order that accepts the pair wins, so the order matters if two
// accept the same mode and version.
CCompress* CPack::FindCompressor(uint32_t mode, uint32_t version) const {
    if (!m_pCompressors) return nullptr;
    for (const std::unique_ptr<CCompress>& c : *m_pCompressors)
        if (c->Accepts(mode, version)) return c.get();
    return nullptr;
}

// Hashes the unpacked bytes, not the stored ones, in pieces of up to 4096 so that large entries
// need no large buffer. If the entry cannot be opened, digest is left untouched.
bool CPack::CheckDigest(const SPackEntry& entry, uint8_t digest[16]) {
    std::unique_ptr<CUnpackFile> stream = OpenEntry(entry);
    if (!stream) return false;
    qv_base::QvMD5Context md5;
    qv_base::qvMD5Init(&md5);
    uint8_t piece[4096];
    uint64_t total = 0;
    for (int32_t n; (n = stream->Read(int32_t(sizeof piece), piece)) > 0;) {
        qv_base::qvMD5Update(&md5, piece, size_t(n));
        total += uint64_t(n);
    }
    qv_base::qvMD5Final(&md5, digest);
    // The loop stops alike at the end and on a read error, so only the total tells them apart. In
    // the short case digest has been filled in, but covers just the part that was read.
    return total == entry.m_dwOriginSize;
}

// Last chance to save unsaved changes: the map and lists are gone by the time the base destructor
// runs. There is nobody to return a failure to, so a caller who needs the result must call Flush
// before.
CNormalPack::~CNormalPack() {
    if (m_pFile && m_bDirty) (void)Flush();
}

// The pointers belong to the map, come in name order, and each stays valid until its entry is
// deleted or replaced.
std::vector<const SPackEntry*> CNormalPack::ListEntries() const {
    std::vector<const SPackEntry*> list;
    list.reserve(m_mapEntries.size());
    for (const auto& [name, entry] : m_mapEntries) list.push_back(entry.get());
    return list;
}

const SPackEntry* CNormalPack::FindEntry(std::string_view name) const {
    auto it = m_mapEntries.find(name);
    return it == m_mapEntries.end() ? nullptr : it->second.get();
}

// No buffer length is passed along, so the caller must provide enough room beforehand. Fails when
// no attached compressor accepts the entry's mode and version.
bool CNormalPack::ReadEntry(const SPackEntry& entry, uint8_t* buffer) {
    CCompress* compressor = FindCompressor(entry.m_dwCompressMode, entry.m_dwCompressVersion);
    return compressor && compressor->ReadEntry(*this, buffer, entry);
}

bool CNormalPack::ReadEntryByName(std::string_view name, uint8_t* buffer) {
    const SPackEntry* entry = FindEntry(name);
    return entry && ReadEntry(*entry, buffer);
}

std::unique_ptr<CUnpackFile> CNormalPack::OpenEntry(const SPackEntry& entry) {
    CCompress* compressor = FindCompressor(entry.m_dwCompressMode, entry.m_dwCompressVersion);
    if (!compressor) return nullptr;
    CDebugInterface& trace = qvPackTraceSink();
    if (trace.IsActive()) {
        trace.Print("\xB4\xD3\xB4\xC5\xC5\xCC\xB6\xC1\xC8\xEB\xCE\xC4\xBC\xFE[");
        trace.Print(entry.m_strName);
        trace.Print("]\n");
    }
    return compressor->OpenEntry(*this, entry);
}

std::unique_ptr<CUnpackFile> CNormalPack::OpenEntryByName(std::string_view name) {
    const SPackEntry* entry = FindEntry(name);
    return entry ? OpenEntry(*entry) : nullptr;
}

bool CNormalPack::DeleteEntry(std::string_view name) {
    auto it = m_mapEntries.find(name);
    if (it == m_mapEntries.end()) return false;
    MarkDirty();
    // The table in the file still names this space until the next header.
    if (it->second->m_dwSizeInPack) m_listPending.push_back({it->second->m_dwOffset, it->second->m_dwSizeInPack});
    // The map key is a view of the name inside the record, so key and record have to go together.
    // Pointers obtained earlier for this entry dangle from here on.
    m_mapEntries.erase(it);
    return true;
}

// Shared path of the add methods: fill has a compressor store the data and complete the record,
// and only a finished record enters the map. Until then the old entry of that name is untouched,
// so during a replacement both copies take up space in the file.
template <class Fill>
bool CNormalPack::AddWith(std::string_view name, bool replace, Fill fill) {
    if (!replace && FindEntry(name)) return false;
    auto entry = std::make_unique<SPackEntry>();
    entry->m_strName = std::string(name);
    entry->m_dwWriteTime = 0xFFFFFFFFu;
    const bool ok = fill(*entry);
    if (!ok) {
        // The new bytes may be half written; their space waits for the next
        // header like any other released space. The old entry stays.
        if (entry->m_dwSizeInPack) m_listPending.push_back({entry->m_dwOffset, entry->m_dwSizeInPack});
        return false;
    }
    MarkDirty();
    (void)DeleteEntry(name);
    // The key must view the string in the new record, not the caller's name, which may end with
    // the call or may even have pointed into the record just deleted. Moving the unique_ptr leaves
    // the record where it is, so the view stays valid.
    const std::string_view key = entry->m_strName;
    m_mapEntries.emplace(key, std::move(entry));
    return true;
}

bool CNormalPack::AddBuffer(std::string_view name, const uint8_t* data, uint32_t size, CCompress& compressor,
                            uint32_t writeTime, bool replace) {
    return AddWith(name, replace, [&](SPackEntry& entry) {
        entry.m_dwWriteTime = writeTime == 0xFFFFFFFFu ? NowSeconds() : writeTime;
        return compressor.PackBuffer(*this, data, size, entry);
    });
}

bool CNormalPack::AddChunks(std::string_view name, CPackChunks& chunks, CCompress& compressor, uint32_t writeTime,
                            bool replace) {
    return AddWith(name, replace, [&](SPackEntry& entry) {
        entry.m_dwWriteTime = writeTime == 0xFFFFFFFFu ? NowSeconds() : writeTime;
        return compressor.PackChunks(*this, chunks, entry);
    });
}

// There is no write time parameter here, and the record gets 0 rather than the current time.
bool CNormalPack::AddStream(std::string_view name, CUnpackFile& stream, CCompress& compressor, bool replace) {
    return AddWith(name, replace, [&](SPackEntry& entry) {
        entry.m_dwWriteTime = 0;
        return compressor.PackStream(*this, stream, entry);
    });
}

bool CNormalPack::AddDiskFile(const std::string& diskPath, std::string_view name, CCompress& compressor,
                              bool replace) {
    if (diskPath == GetName() || diskPath == ".\\" + GetName() || diskPath == "./" + GetName()) {
        m_err << "Can't add self!" << "\n";
        return false;
    }
    CAnsiFile file;
    if (!file.Open(diskPath, "rb")) return false;
    const uint32_t size = file.GetSize();
    std::vector<uint8_t> buffer;
    // The size comes from the disk and can approach 4 GiB, so running out of memory is turned into
    // a failed add instead of an exception.
    try {
        buffer.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (size && file.Read(int32_t(size), buffer.data()) != int32_t(size)) {
        // Adding a short copy under the file's name would store damaged content.
        m_err << "read file err!\n";
        return false;
    }
    file.Close();
    uint32_t writeTime = 0;
    std::error_code error;
    // The error_code form does not throw. If the time cannot be read, the file is still added,
    // with write time 0.
    const auto modified = std::filesystem::last_write_time(diskPath, error);
    if (!error) {
        // file_clock may count from another epoch, so the time is converted to the system clock
        // before the seconds since 1970 are taken.
        const auto sys = std::chrono::file_clock::to_sys(modified);
        writeTime = uint32_t(uint64_t(std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count()));
    }
    return AddBuffer(name, buffer.data(), size, compressor, writeTime, replace);
}

// Without a stream the header position falls back to PACK_HEADER_POS.
void CNormalPack::MarkHeader() { m_nHeaderPos = m_pFile ? m_pFile->Tell() : PACK_HEADER_POS; }

bool CNormalPack::InitNew() {
    // Set directly rather than through MarkDirty, since a new pack has no old table to release.
    // The header written next has table offset 0, which Load takes as an empty pack, and the first
    // Flush replaces it.
    m_bDirty = true;
    const bool ok = WriteHeader();
    m_nDataEnd = uint64_t(m_nHeaderPos) + PACK_HEADER_SIZE;
    return ok;
}

bool CNormalPack::WriteHeader() {
    std::vector<uint8_t> bytes;
    bytes.reserve(PACK_HEADER_SIZE);
    PutString(bytes, m_header.m_strTypeName);
    PutU32(bytes, PACK_VERSION);
    PutU32(bytes, m_header.m_dwTableOffset);
    PutU32(bytes, m_header.m_dwTableSize);
    PutU32(bytes, m_header.m_dwFileCount);
    PutU32(bytes, m_header.m_dwFreeCount);
    // One write, so that an interrupted flush leaves the old header or the new.
    return m_pFile && m_pFile->Seek(m_nHeaderPos, SEEK_SET) == 0 &&
           m_pFile->Write(bytes.data(), int32_t(bytes.size())) == int32_t(bytes.size());
}

// Expects a newly made pack with a stream attached: entries and gaps are added to the map and free
// list without clearing them first.
bool CNormalPack::Load() {
    if (!m_pFile) return false;
    uint8_t raw[PACK_HEADER_SIZE];
    if (m_pFile->ReadAt(m_nHeaderPos, raw, sizeof raw) != sizeof raw) return false;
    TableReader head(raw, sizeof raw);
    m_header.m_strTypeName = head.String();
    m_header.m_dwVersion = head.U32();
    m_header.m_dwTableOffset = head.U32();
    m_header.m_dwTableSize = head.U32();
    m_header.m_dwFileCount = head.U32();
    m_header.m_dwFreeCount = head.U32();
    if (!head.Ok() || !IsType(m_header.m_strTypeName, m_header.m_dwVersion)) return false;

    const uint64_t fileSize = m_pFile->GetSize();
    // New data is appended after the whole existing file, including bytes that no table names, so
    // an append never lands on old content.
    m_nDataEnd = std::max<uint64_t>(fileSize, uint64_t(m_nHeaderPos) + PACK_HEADER_SIZE);
    if (m_header.m_dwTableOffset == 0) {
        // A creation that never reached its close: no table was written.
        m_header.m_dwTableSize = m_header.m_dwFileCount = m_header.m_dwFreeCount = 0;
        return true;
    }
    // The table can start neither inside the header nor at or past the end of the file. This check
    // also keeps the subtraction below from going under zero.
    if (m_header.m_dwTableOffset < uint64_t(m_nHeaderPos) + PACK_HEADER_SIZE || m_header.m_dwTableOffset >= fileSize) {
        PackError("pack [%s]: table offset %u outside the file of %llu bytes\n", GetName().c_str(),
                  m_header.m_dwTableOffset, (unsigned long long)fileSize);
        return false;
    }
    // Limits the allocation to what the file really holds, whatever size the header claims.
    // ParseTable then decides whether a shortened table still has room for all its records.
    std::vector<uint8_t> table(size_t(std::min<uint64_t>(m_header.m_dwTableSize, fileSize - m_header.m_dwTableOffset)));
    if (!table.empty() && m_pFile->ReadAt(m_header.m_dwTableOffset, table.data(), table.size()) != table.size()) {
        PackError("pack [%s]: cannot read the table at %u\n", GetName().c_str(), m_header.m_dwTableOffset);
        return false;
    }
    return ParseTable(table, fileSize);
}

bool CNormalPack::ParseTable(const std::vector<uint8_t>& table, uint64_t fileSize) {
    TableReader in(table.data(), table.size());
    m_listRefused.clear();
    CDebugInterface& trace = qvPackTraceSink();
    m_header.m_strSeries = in.String();
    m_header.m_strComment = in.String();
    m_header.m_dwFromTime = in.U32();
    m_header.m_dwToTime = in.U32();
    // The products are taken in 64 bits because a count from the file can be close to 2^32. They
    // cover the fixed part of the records only, as name lengths are not known yet, but that is
    // enough to bound the loop and the gap vector below by the size of the table.
    const uint64_t entryBytes = uint64_t(m_header.m_dwFileCount) * PACK_ENTRY_RECORD_SIZE;
    const uint64_t freeBytes = uint64_t(m_header.m_dwFreeCount) * PACK_FREE_RECORD_SIZE;
    if (!in.Ok() || entryBytes + freeBytes > in.Left()) {
        PackError("pack [%s]: table of %zu bytes cannot hold %u entries and %u free blocks\n", GetName().c_str(),
                  table.size(), m_header.m_dwFileCount, m_header.m_dwFreeCount);
        return false;
    }
    if (trace.IsActive()) trace.Print("\xB6\xC1\xB3\xF6\xCE\xC4\xBC\xFE\xB1\xED\xD0\xC5\xCF\xA2\xBF\xAA\xCA\xBC\n");
    for (uint32_t i = 0; i < m_header.m_dwFileCount; ++i) {
        auto entry = std::make_unique<SPackEntry>();
        entry->m_strName = in.String();
        entry->m_dwOffset = in.U32();
        entry->m_dwSizeInPack = in.U32();
        entry->m_dwOriginSize = in.U32();
        entry->m_dwCompressMode = in.U32();
        entry->m_dwCompressVersion = in.U32();
        entry->m_dwWriteTime = in.U32();
        in.Bytes(entry->m_digest, 16);
        if (!in.Ok()) {
            PackError("pack [%s]: table ends inside entry record %u of %u\n", GetName().c_str(), i,
                      m_header.m_dwFileCount);
            m_mapEntries.clear();
            return false;
        }
        if (trace.IsActive()) TraceEntry("[", *entry);
        // Stored bytes past the end of the file cannot be read, and their size
        // would decide how much a read allocates. Only this entry is left out,
        // so the rest of the pack stays readable; the next table written no
        // longer names it.
        const uint64_t end = uint64_t(entry->m_dwOffset) + entry->m_dwSizeInPack;
        if (entry->m_dwSizeInPack && end > fileSize) {
            PackError("pack [%s]: entry [%s] at offset %u with %u stored bytes runs past the end of the file (%llu "
                      "bytes); entry left out\n",
                      GetName().c_str(), entry->m_strName.c_str(), entry->m_dwOffset, entry->m_dwSizeInPack,
                      (unsigned long long)fileSize);
            m_listRefused.push_back(std::move(entry->m_strName));
            continue;
        }
        const std::string_view key = entry->m_strName;
        // When two records carry the same name, the first one is kept.
        if (!m_mapEntries.count(key)) m_mapEntries.emplace(key, std::move(entry));
    }
    if (trace.IsActive()) {
        trace.Print("\xB6\xC1\xB3\xF6\xCE\xC4\xBC\xFE\xB1\xED\xD0\xC5\xCF\xA2\xBD\xE1\xCA\xF8\n");
        trace.Print("\xB6\xC1\xB3\xF6\xBF\xD5\xD3\xE0\xBF\xE9\xD0\xC5\xCF\xA2\xBF\xAA\xCA\xBC\n");
    }
    // The names may have used up bytes counted on for these records. Reads past the end then yield
    // 0, and the loop below skips gaps of size 0.
    std::vector<SFreeBlock> gaps(m_header.m_dwFreeCount);
    for (SFreeBlock& gap : gaps) {
        gap.m_dwOffset = in.U32();
        gap.m_dwSize = in.U32();
        if (trace.IsActive()) {
            trace.Print("Offset[ " + std::to_string(gap.m_dwOffset) + "]   Size[" + std::to_string(gap.m_dwSize) +
                        "]\n");
        }
    }
    if (trace.IsActive()) trace.Print("\xB6\xC1\xB3\xF6\xBF\xD5\xD3\xE0\xBF\xE9\xD0\xC5\xCF\xA2\xBD\xE1\xCA\xF8\n");

    // A gap that overlaps an entry, the table, the header or another gap would
    // let a later add overwrite live data; such gaps are left out (their space
    // is only lost, never reused).
    struct Range {
        uint64_t start, end;
    };
    std::vector<Range> used;
    used.reserve(m_mapEntries.size() + 2);
    used.push_back({0, uint64_t(m_nHeaderPos) + PACK_HEADER_SIZE});
    // Together with the header this is the space that must not be handed out; the table stays
    // protected because the file's header points to it until the next flush.
    used.push_back({m_header.m_dwTableOffset, uint64_t(m_header.m_dwTableOffset) + m_header.m_dwTableSize});
    for (const auto& [name, entry] : m_mapEntries)
        if (entry->m_dwSizeInPack) used.push_back({entry->m_dwOffset, uint64_t(entry->m_dwOffset) + entry->m_dwSizeInPack});
    std::sort(used.begin(), used.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
    std::vector<uint64_t> maxEnd(used.size());
    // maxEnd[i] is the furthest end among ranges 0 to i, needed because a long range may enclose
    // later ones. With used ranges 0-100 and 10-20 and a gap 50-60, the nearest range ends at 20,
    // but maxEnd is 100, so the overlap is found.
    for (size_t i = 0; i < used.size(); ++i) maxEnd[i] = std::max(used[i].end, i ? maxEnd[i - 1] : 0);
    std::sort(gaps.begin(), gaps.end(), [](const SFreeBlock& a, const SFreeBlock& b) { return a.m_dwOffset < b.m_dwOffset; });
    uint64_t lastGapEnd = 0;
    size_t dropped = 0;
    for (const SFreeBlock& gap : gaps) {
        if (gap.m_dwSize == 0) continue;
        const uint64_t start = gap.m_dwOffset, end = start + gap.m_dwSize;
        // Ranges starting before this gap ends: any reaching past its start overlaps.
        const size_t n = size_t(std::lower_bound(used.begin(), used.end(), end,
                                                 [](const Range& r, uint64_t v) { return r.start < v; }) -
                                used.begin());
        const bool overlapsUsed = n > 0 && maxEnd[n - 1] > start;
        // The gaps are sorted by offset, so comparing with the last accepted end is enough to find
        // overlaps between them, and the earlier gap wins. Gaps that merely touch are both kept.
        if (overlapsUsed || start < lastGapEnd || end > fileSize) {
            ++dropped;
            continue;
        }
        lastGapEnd = end;
        m_listFree.Release(gap);
    }
    if (dropped)
        PackError("pack [%s]: %zu free blocks overlap data or lie outside the file; left unused\n", GetName().c_str(),
                  dropped);
    return true;
}

// Builds the whole line before printing it; callers check that the trace is active, to spare that
// work otherwise.
void CNormalPack::TraceEntry(const char* prefix, const SPackEntry& entry) const {
    CDebugInterface& trace = qvPackTraceSink();
    std::string text = prefix;
    text += "[" + entry.m_strName + "]";
    text += "[Offset:" + std::to_string(entry.m_dwOffset) + "]";
    text += "[SizeInPack:" + std::to_string(entry.m_dwSizeInPack) + "] [OriginSize:" +
            std::to_string(entry.m_dwOriginSize) + "]";
    text += "[CompressMode:" + std::to_string(entry.m_dwCompressMode) + "] [CompressVersion:" +
            std::to_string(entry.m_dwCompressVersion) + "] ";
    text += "[WriteTime:" + LocalTimeText(entry.m_dwWriteTime) + "]";
    // Closes the bracket that the caller's prefix opened.
    text += "]\n";
    trace.Print(text);
}

// Must run before any change. The first call after a load or flush puts the current table's space
// on the pending list; the early return keeps it from being listed twice.
void CNormalPack::MarkDirty() {
    if (m_bDirty) return;
    m_bDirty = true;
    if (m_header.m_dwTableOffset && m_header.m_dwTableSize)
        m_listPending.push_back({m_header.m_dwTableOffset, m_header.m_dwTableSize});
}

bool CNormalPack::Allocate(uint32_t size, SFreeBlock& space) {
    MarkDirty();
    if (size == 0) {
        // An empty block takes no space. Its offset is only nominal, and is clamped because the
        // data end can lie beyond what 32 bits hold.
        space = {uint32_t(std::min<uint64_t>(m_nDataEnd, MAX_PACK_SIZE)), 0};
        return true;
    }
    if (const std::optional<SFreeBlock> gap = m_listFree.Take(size)) {
        space = *gap;
    } else {
        // The sum is 64 bits wide. With the data end at 0xFFFFFFF0, 15 more bytes reach 0xFFFFFFFF
        // and fit, while 16 are refused.
        if (m_nDataEnd + size > MAX_PACK_SIZE) {
            PackError("pack [%s]: no room for %u more bytes below 4 GiB\n", GetName().c_str(), size);
            return false;
        }
        space = {uint32_t(m_nDataEnd), size};
        m_nDataEnd += size;
    }
    CDebugInterface& trace = qvPackTraceSink();
    if (trace.IsActive()) {
        trace.Print("\xB5\xC3\xB5\xBD\xBF\xD5\xBC\xE4 Offset[" + std::to_string(space.m_dwOffset) + "]     Size[" +
                    std::to_string(space.m_dwSize) + "]\n");
    }
    return true;
}

bool CNormalPack::Flush() {
    if (!m_bDirty) return true;
    if (!m_pFile) return false;
    CDebugInterface& trace = qvPackTraceSink();
    if (trace.IsActive()) trace.Print("\xD0\xB4\xC8\xEB\xCE\xC4\xBC\xFE\xB1\xED\xBF\xAA\xCA\xBC\n");

    // The new table goes only into space the current table already calls
    // free; what it still names (pending space) becomes free in the new table.
    uint64_t size = 16 + m_header.m_strSeries.size() + m_header.m_strComment.size() +
                    uint64_t(PACK_FREE_RECORD_SIZE) * (m_listFree.Size() + m_listPending.size());
    for (const auto& [name, entry] : m_mapEntries) size += name.size() + PACK_ENTRY_RECORD_SIZE;
    if (size > MAX_PACK_SIZE) return false;
    const SPackHeader old = m_header;
    SFreeBlock space;
    if (!Allocate(uint32_t(size), space)) return false;
    // Copied after Allocate, so the space taken for the new table is not listed as free in it.
    // Working on a copy leaves m_listFree and m_listPending usable if the write fails.
    CPackFreeList freeAfter = m_listFree;
    for (const SFreeBlock& block : m_listPending) freeAfter.Release(block);

    m_header.m_dwTableOffset = space.m_dwOffset;
    m_header.m_dwTableSize = space.m_dwSize;
    m_header.m_dwFileCount = uint32_t(m_mapEntries.size());
    m_header.m_dwFreeCount = uint32_t(freeAfter.Size());

    std::vector<uint8_t> table;
    table.reserve(size_t(size));
    PutString(table, m_header.m_strSeries);
    PutString(table, m_header.m_strComment);
    PutU32(table, m_header.m_dwFromTime);
    PutU32(table, m_header.m_dwToTime);
    if (trace.IsActive()) trace.Print("\xD0\xB4\xCE\xC4\xBC\xFE\xB1\xED\xD0\xC5\xCF\xA2\xBF\xAA\xCA\xBC\n");
    for (const auto& [name, entry] : m_mapEntries) {
        PutString(table, entry->m_strName);
        PutU32(table, entry->m_dwOffset);
        PutU32(table, entry->m_dwSizeInPack);
        PutU32(table, entry->m_dwOriginSize);
        PutU32(table, entry->m_dwCompressMode);
        PutU32(table, entry->m_dwCompressVersion);
        PutU32(table, entry->m_dwWriteTime);
        table.insert(table.end(), entry->m_digest, entry->m_digest + 16);
        if (trace.IsActive()) TraceEntry("\xB0\xFC\xD6\xD0\xCE\xC4\xBC\xFE\xD0\xC5\xCF\xA2\xD0\xB4\xC8\xEB[", *entry);
    }
    if (trace.IsActive()) {
        trace.Print("\xD0\xB4\xCE\xC4\xBC\xFE\xB1\xED\xD0\xC5\xCF\xA2\xBD\xE1\xCA\xF8\n");
        trace.Print("\xD0\xB4\xBF\xD5\xD3\xE0\xBF\xE9\xD0\xC5\xCF\xA2\xD0\xB4\xC8\xEB\xBF\xAA\xCA\xBC\n");
    }
    for (const SFreeBlock& gap : freeAfter.Blocks()) {
        PutU32(table, gap.m_dwOffset);
        PutU32(table, gap.m_dwSize);
        if (trace.IsActive()) {
            trace.Print("\xBF\xD5\xD3\xE0\xBF\xE9\xD0\xC5\xCF\xA2 Offset [ " + std::to_string(gap.m_dwOffset) +
                        " ]    Size [" + std::to_string(gap.m_dwSize) + "]\n");
        }
    }
    if (trace.IsActive()) trace.Print("\xD0\xB4\xBF\xD5\xD3\xE0\xBF\xE9\xD0\xC5\xCF\xA2\xD0\xB4\xC8\xEB\xBD\xE1\xCA\xF8\n");
    // If fewer gaps were written than counted, zeros fill the rest up to the allocated size. The
    // reader goes by the counts in the header and ignores them.
    table.resize(size_t(size), 0);

    // Table first and durable, then the header that names it.
    bool ok = m_pFile->Seek(space.m_dwOffset, SEEK_SET) == 0 &&
              m_pFile->Write(table.data(), int32_t(table.size())) == int32_t(table.size()) && m_pFile->Sync();
    // This second Sync must succeed before pending space is reused. Until the new header is
    // durable, a crash could bring back the old one, whose table still names that space.
    ok = ok && WriteHeader() && m_pFile->Sync();
    if (!ok) {
        // The in-memory header goes back to the old table, and the pack stays dirty so Flush can
        // be tried again. The new table's space goes to pending instead of free, because the
        // header naming it may have reached the file before the failure.
        m_header = old;
        m_listPending.push_back(space);
        PackError("pack [%s]: writing the table failed; the file keeps its previous table\n", GetName().c_str());
        return false;
    }
    m_listFree = std::move(freeAfter);
    m_listPending.clear();
    m_bDirty = false;
    if (trace.IsActive()) trace.Print("\xD0\xB4\xC8\xEB\xCE\xC4\xBC\xFE\xB1\xED\xBD\xE1\xCA\xF8\n");
    return true;
}

void CNormalPack::GetType(std::string& typeName, uint32_t& version) const {
    typeName = m_header.m_strTypeName;
    version = m_header.m_dwVersion;
}

void CNormalPack::GetLabels(std::string& series, std::string& comment) const {
    series = m_header.m_strSeries;
    comment = m_header.m_strComment;
}

// Changes memory only; Flush works out the table size from the new lengths.
void CNormalPack::SetLabels(const std::string& series, const std::string& comment) {
    MarkDirty();
    m_header.m_strSeries = series;
    m_header.m_strComment = comment;
}

void CNormalPack::GetTimes(uint32_t& from, uint32_t& to) const {
    from = m_header.m_dwFromTime;
    to = m_header.m_dwToTime;
}

// As in AddBuffer, 0xFFFFFFFF stands for the current time.
void CNormalPack::SetTimes(uint32_t from, uint32_t to) {
    MarkDirty();
    m_header.m_dwFromTime = from == 0xFFFFFFFFu ? NowSeconds() : from;
    m_header.m_dwToTime = to == 0xFFFFFFFFu ? NowSeconds() : to;
}

// Recomputes each digest and overwrites those that differ, so true means that at least one stored
// digest was replaced, not that the pack is intact. Entries that cannot be read in full are
// reported and keep their digest. Flush has to follow for the new values to reach the file.
bool CNormalPack::VerifyDigests() {
    bool replaced = false;
    for (auto& [name, entry] : m_mapEntries) {
        uint8_t digest[16];
        if (!CheckDigest(*entry, digest)) {
            PackError("pack [%s]: entry [%s] cannot be read\n", GetName().c_str(), entry->m_strName.c_str());
            continue;
        }
        if (memcmp(digest, entry->m_digest, 16) != 0) {
            MarkDirty();
            memcpy(entry->m_digest, digest, 16);
            replaced = true;
        }
    }
    return replaced;
}

// Name and version must both match exactly; Load turns away a pack with any other pair.
bool CNormalPack::IsType(std::string_view typeName, uint32_t version) const {
    return typeName == PACK_TYPE_NAME && version == PACK_VERSION;
}

// The new pack has no stream, so Attach must come before Load or InitNew.
std::unique_ptr<CPack> CNormalPack::CreateNew() const { return std::make_unique<CNormalPack>(); }

// Opens a run of Write calls that EndWrite closes. The caller must not write more than size bytes
// in total, since Write does not count them and the surplus would run into whatever follows.
bool CNormalPack::BeginWrite(uint32_t size, SPackEntry& entry) {
    SFreeBlock space;
    if (!m_pFile || !Allocate(size, space)) return false;
    // Recorded before the Seek can fail, so that AddWith sees the space in the failed record and
    // puts it on the pending list.
    entry.m_dwOffset = space.m_dwOffset;
    entry.m_dwSizeInPack = space.m_dwSize;
    if (m_pFile->Seek(space.m_dwOffset, SEEK_SET) != 0) return false;
    m_bWriteOpen = true;
    return true;
}

int32_t CNormalPack::Write(const void* data, int32_t length) {
    // Writes at the stream's current position, so nothing else may move the stream between
    // BeginWrite and EndWrite. Outside such a run it returns 0, which callers comparing lengths
    // see as a failure.
    return m_bWriteOpen ? m_pFile->Write(data, length) : 0;
}

void CNormalPack::EndWrite() { m_bWriteOpen = false; }

bool CNormalPack::WriteBlock(const uint8_t* data, uint32_t size, SPackEntry& entry) {
    if (!BeginWrite(size, entry)) return false;
    const bool ok = size == 0 || Write(data, int32_t(size)) == int32_t(size);
    EndWrite();
    return ok;
}

bool CNormalPack::WriteChunks(CPackChunks& chunks, SPackEntry& entry) {
    // Space for everything unread is reserved in one block before the first piece is taken, so the
    // pieces must add up to no more than that length.
    if (!BeginWrite(chunks.GetUnreadLength(), entry)) return false;
    bool ok = true;
    // An empty piece marks the end. A failed write stops the loop with the chunks partly consumed,
    // so the same object cannot simply be passed in again.
    for (std::span<const uint8_t> piece = chunks.NextPiece(); ok && !piece.empty(); piece = chunks.NextPiece())
        ok = Write(piece.data(), int32_t(piece.size())) == int32_t(piece.size());
    EndWrite();
    return ok;
}

bool CNormalPack::ReadRaw(uint8_t* buffer, const SPackEntry& entry) {
    if (!m_pFile) return false;
    // An entry without stored bytes succeeds without touching the file, as its offset may be the
    // very end of the data.
    return entry.m_dwSizeInPack == 0 ||
           m_pFile->ReadAt(entry.m_dwOffset, buffer, entry.m_dwSizeInPack) == entry.m_dwSizeInPack;
}
