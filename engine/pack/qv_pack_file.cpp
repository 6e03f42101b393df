/*
 * Moves pack bytes either through a stdio FILE or through a growing byte vector, behind one stream
 * interface. Read, Write and Seek share one remembered position per stream, while ReadAt brings
 * its own offset and leaves that position as it was. The flag variants add a mark on top: SetFlag
 * derives the mark's place from the position at that moment and writes the open mark, and Close
 * overwrites it with the close mark before the stream is let go. SetFlag therefore has to come
 * after opening and after moving to the place its offset counts from.
 */
#include "qv_pack_file.h"

#include "qv_file.h"
#include "qv_sys_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {
int g_openFiles = 0;   // only for the trace lines

// Memory streams grow geometrically so that a pack being filled entry by
// entry does not copy its buffer for every write.
constexpr uint64_t MEMORY_MIN_GROWTH = 65536;
// GetSize and Tell report 32 bits, so Grow refuses a buffer larger than they could express.
constexpr uint64_t MEMORY_MAX = std::numeric_limits<uint32_t>::max();

void TraceOpenCount() {
    CDebugInterface& trace = qvPackTraceSink();
    if (!trace.IsActive()) return;
    trace.Print("\xD2\xBB\xB9\xB2\xB4\xF2\xBF\xAA\xCE\xC4\xBC\xFE");
    trace.Print(std::to_string(g_openFiles));
    trace.Print("\n");
}
}  // namespace

CAnsiFile::~CAnsiFile() { Close(); }

// Lets go of the file held before, so a failed open leaves the object closed rather than still on
// the earlier file. Path and mode change only on success.
bool CAnsiFile::Open(const std::string& path, const std::string& mode) {
    Close();
    CDebugInterface& trace = qvPackTraceSink();
    if (trace.IsActive()) {
        trace.Print("\xB4\xF2\xBF\xAA\xCE\xC4\xBC\xFE[");
        trace.Print(path);
        trace.Print("] mode[");
        trace.Print(mode);
        trace.Print("]");
    }
    m_pFile = fopen(path.c_str(), mode.c_str());
    if (!m_pFile) return false;
    ++g_openFiles;
    TraceOpenCount();
    m_strPath = path;
    m_strMode = mode;
    m_nPos = 0;
    m_nLastOp = 0;
    m_bUnflushed = false;
    return true;
}

// A repeated call finds no file and merely empties the text buffer, so Open and the destructor can
// call it without checking first.
void CAnsiFile::Close() {
    if (m_pFile) {
        --g_openFiles;
        if (fclose(m_pFile) != 0) qvPackErrorSink().Print("\xCE\xC4\xBC\xFE\xB9\xD8\xB1\xD5\xCA\xA7\xB0\xDC\xA3\xA1");
        TraceOpenCount();
        m_pFile = nullptr;
    }
    m_pText.clear();
    // clear alone would keep the capacity of the largest ReadText so far.
    m_pText.shrink_to_fit();
}

// Directories are made only after a plain open has failed, so the usual case costs one call. For
// "a/b/c.qvp" the loop makes "a" and then "a/b"; the check i > 0 keeps a leading separator from
// giving an empty prefix. The MakeDir results are ignored because the second Open decides the
// outcome.
bool CAnsiFile::Create(const std::string& path) {
    if (Open(path, "wb+")) return true;
    for (size_t i = 0; i < path.size(); ++i) {
        if ((path[i] == '\\' || path[i] == '/') && i > 0) {
            const std::string prefix = path.substr(0, i);
            (void)qv_base::qvGetEngineFileSystem()->MakeDir(prefix.c_str(), false);
        }
    }
    if (Open(path, "wb+")) return true;
    CDebugInterface& err = qvPackErrorSink();
    err.Print("Can't create ansi file![");
    err.Print(path);
    err.Print("]\n");
    return false;
}

int32_t CAnsiFile::Read(int32_t length, void* buffer) {
    if (!m_pFile || length <= 0) return 0;
    // On an update stream the C standard demands a positioning call between writing and reading; a
    // seek by 0 meets that without moving.
    if (m_nLastOp != 1) fseek(m_pFile, 0, SEEK_CUR);
    m_nLastOp = 1;
    const size_t n = fread(buffer, 1, size_t(length), m_pFile);
    m_nPos += int64_t(n);
    return int32_t(n);
}

const char* CAnsiFile::ReadText(int32_t length) {
    if (length < 0) length = 0;
    const size_t need = size_t(length) + 1;
    // Rounds up to whole 1024-byte steps, so slightly longer reads seldom resize: length 1023
    // needs 1024 bytes and gets 1024, length 1024 needs 1025 and gets 2048.
    if (m_pText.size() < need) m_pText.resize((need + 1023) / 1024 * 1024);
    const int32_t n = Read(length, m_pText.data());
    // On a closed file or at its end n is 0, so the caller gets an empty string and not the text
    // of an earlier call.
    m_pText[size_t(n)] = 0;
    return m_pText.data();
}

int32_t CAnsiFile::Write(const void* buffer, int32_t length) {
    if (!m_pFile || length <= 0) return 0;
    // The counterpart of the seek in Read, for the change from reading to writing.
    if (m_nLastOp != 2) fseek(m_pFile, 0, SEEK_CUR);
    m_nLastOp = 2;
    m_bUnflushed = true;
    const size_t n = fwrite(buffer, 1, size_t(length), m_pFile);
    // Advances by what fwrite accepted, so after a short write the position does not count the
    // bytes that were refused.
    m_nPos += int64_t(n);
    if (n != size_t(length)) {
        CDebugInterface& err = qvPackErrorSink();
        err.Print("PutBuffer Err![");
        err.Print(m_strPath);
        err.Print("]\n");
    }
    return int32_t(n);
}

bool CAnsiFile::WriteText(const char* text, int32_t length) {
    // A length of 0 stands for the whole zero-terminated text; its terminator is not written.
    if (length == 0) length = int32_t(strlen(text));
    Write(text, length);
    return true;
}

int32_t CAnsiFile::Seek(int64_t offset, int32_t origin) {
    if (!m_pFile) return -1;
    // Skipping the call keeps stdio's read-ahead during sequential access. m_nLastOp stays as it
    // is, so a change between reading and writing still gets its own seek.
    if (origin == SEEK_SET && offset == m_nPos) return 0;
    const int result = fseek(m_pFile, long(offset), origin);
    if (result != 0) return result;
    m_nLastOp = 0;
    if (origin == SEEK_SET)
        m_nPos = offset;
    else if (origin == SEEK_CUR)
        m_nPos += offset;
    else
        m_nPos = ftell(m_pFile);
    return 0;
}

// Measures by seeking to the end and back, so m_nPos stays right without being touched. The seek
// also pushes out buffered writes, which are therefore counted. A failed ftell yields 0.
uint32_t CAnsiFile::GetSize() {
    if (!m_pFile) return 0;
    const long here = ftell(m_pFile);
    fseek(m_pFile, 0, SEEK_END);
    const long size = ftell(m_pFile);
    if (size != here) fseek(m_pFile, here, SEEK_SET);
    m_nLastOp = 0;
    return size < 0 ? 0 : uint32_t(std::min<long>(size, std::numeric_limits<uint32_t>::max()));
}

void CAnsiFile::Flush() {
    if (!m_pFile) return;
    fflush(m_pFile);
    m_bUnflushed = false;
}

void CAnsiFile::Resync() {
    if (!m_pFile) return;
    fseek(m_pFile, long(m_nPos), SEEK_SET);
    m_nLastOp = 0;
}

bool CAnsiFile::Sync() {
    if (!m_pFile) return false;
    m_bUnflushed = false;
    return qvSysSyncFile(m_pFile);
}

size_t CAnsiFile::ReadAt(uint64_t offset, void* buffer, size_t length) {
    if (!m_pFile || length == 0) return 0;
    // Buffered writes are invisible to a positioned read; writing and reading
    // never overlap in time, so the flush happens on the writing thread's side
    // of that boundary.
    if (m_bUnflushed.exchange(false)) fflush(m_pFile);
    return qvSysReadAt(m_pFile, offset, buffer, length);
}

CAnsiPackFile::~CAnsiPackFile() = default;

// The close mark has to be written here, while m_file is still open; the destructor of m_file
// would close the file without it.
CFlagPackFile::~CFlagPackFile() { Close(); }

bool CFlagPackFile::SetFlag(const std::string& openMark, const std::string& closeMark, int32_t offset) {
    m_bFlag = true;
    m_strOpenMark = openMark;
    m_strCloseMark = closeMark;
    // Added in 64 bits so that a negative offset works: at position 12, an offset of -8 puts the
    // mark at 4.
    m_nFlagPos = int64_t(offset) + int64_t(m_file.Tell());
    return WriteMark(m_strOpenMark);
}

bool CFlagPackFile::WriteMark(const std::string& mark) {
    if (!m_bFlag || !m_file.IsOpen()) return false;
    // The stream may be read-only, so the mark goes through a second handle.
    // Our own buffered writes reach the file first, and the seek afterwards
    // drops any read-ahead that still shows the old mark.
    m_file.Flush();
    bool ok = false;
    if (FILE* f = fopen(m_file.GetPath().c_str(), "rb+")) {
        // "rb+" opens without truncating. The mark is written with its terminating zero, so a mark
        // of 8 characters covers 9 bytes, and open and close marks of equal length overwrite each
        // other exactly.
        ok = fseek(f, long(m_nFlagPos), SEEK_SET) == 0 && fwrite(mark.c_str(), 1, mark.size() + 1, f) == mark.size() + 1;
        // The bytes may reach the file only when fclose empties the buffer, so its result counts
        // as part of the write.
        ok = (fclose(f) == 0) && ok;
    }
    m_file.Resync();
    return ok;
}

// The mark goes first because WriteMark refuses once the file is closed. Clearing m_bFlag keeps
// the destructor's second call from writing it again.
void CFlagPackFile::Close() {
    if (m_bFlag) (void)WriteMark(m_strCloseMark);
    m_bFlag = false;
    m_file.Close();
}

// Compares with the buffer's size, not with m_nSize, the part in use. A first write of 10 bytes
// allocates 65536; needing 65537 then gives 131072. Doubling is capped at MEMORY_MAX, and on
// failure the buffer keeps its contents.
bool CMemoryPackFile::Grow(uint64_t needed) {
    if (needed <= m_data.size()) return true;
    if (needed > MEMORY_MAX) return false;
    try {
        const uint64_t grown = std::max({needed, uint64_t(m_data.size()) * 2, MEMORY_MIN_GROWTH});
        m_data.resize(size_t(std::min(grown, MEMORY_MAX)));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Takes exactly the size asked for, without Grow's doubling, since Open knows the final size in
// advance.
bool CMemoryPackFile::Reserve(size_t capacity) {
    if (capacity <= m_data.size()) return true;
    try {
        m_data.resize(capacity);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

int32_t CMemoryPackFile::Seek(int64_t offset, int32_t origin) {
    int64_t target;
    if (origin == SEEK_SET)
        target = offset;
    else if (origin == SEEK_CUR)
        target = int64_t(m_nPos) + offset;
    else if (origin == SEEK_END)
        target = int64_t(m_nSize) + offset;
    else
        return -1;
    // A target before the start becomes 0 instead of failing: moving by -20 from position 10 ends
    // at 0.
    if (target < 0) target = 0;
    if (!Grow(uint64_t(target))) return -1;
    m_nPos = uint64_t(target);
    // Seeking past the end lengthens the content at once, before anything is written: with 10
    // bytes held, 3 past SEEK_END makes the size 13.
    if (m_nPos > m_nSize) m_nSize = m_nPos;
    return 0;
}

int32_t CMemoryPackFile::Write(const void* buffer, int32_t length) {
    if (length <= 0) return 0;
    // All or nothing: when the buffer cannot grow, neither content nor position changes and 0 is
    // returned.
    if (!Grow(m_nPos + uint64_t(length))) return 0;
    memcpy(m_data.data() + m_nPos, buffer, size_t(length));
    m_nPos += uint64_t(length);
    if (m_nPos > m_nSize) m_nSize = m_nPos;
    return length;
}

int32_t CMemoryPackFile::Read(int32_t length, void* buffer) {
    if (length < 1) return 0;
    const uint64_t start = std::min(m_nPos, m_nSize);
    const uint64_t end = std::min(m_nPos + uint64_t(length), m_nSize);
    // Moves over the raw bytes of the range, even if text mode hands out fewer of them.
    m_nPos = std::max(m_nPos, end);
    if (end <= start) return 0;
    const uint8_t* src = m_data.data() + start;
    const size_t count = size_t(end - start);
    if (!m_bText) {
        memcpy(buffer, src, count);
        return int32_t(count);
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        // In text mode a 0xFF byte ends the result and carriage returns are dropped. The bytes
        // 'a', 13, 10, 'b' read with length 4 return 3, while the position advances by 4.
        if (src[i] == 0xFF) break;
        if (src[i] != 13) out[kept++] = src[i];
    }
    return int32_t(kept);
}

const char* CMemoryPackFile::ReadText(int32_t length) {
    if (length < 0) length = 0;
    if (m_text.size() < size_t(length) + 1) m_text.resize(size_t(length) + 1);
    const int32_t n = Read(length, m_text.data());
    // Placed after the bytes kept, which text mode can make fewer than length.
    m_text[size_t(n)] = 0;
    return m_text.data();
}

bool CMemoryPackFile::WriteText(const char* text, int32_t length) {
    if (length == 0) length = int32_t(strlen(text));
    Write(text, length);
    return true;
}

void CMemoryPackFile::Close() {
    // Swapping with an empty vector gives the memory back, which clear would not.
    std::vector<uint8_t>().swap(m_data);
    m_nSize = 0;
    m_nPos = 0;
    m_bText = false;
    m_strName.clear();
}

// Keeps the allocated buffer, so filling the stream again need not grow it from nothing.
bool CMemoryPackFile::Create(const std::string& name) {
    m_nSize = 0;
    m_strName = name;
    m_nPos = 0;
    m_bText = false;
    return true;
}

// Copies the whole file into memory; the local file closes on return, so later writes do not reach
// the disk.
bool CMemoryPackFile::Open(const std::string& name, const std::string& mode) {
    CAnsiFile file;
    if (!file.Open(name, mode)) return false;
    const uint32_t size = file.GetSize();
    if (!Reserve(size)) {
        Close();
        return false;
    }
    const uint32_t got = size ? uint32_t(file.ReadAt(0, m_data.data(), size)) : 0;
    // Uses the count really read, so a short read leaves no unfilled bytes inside the content.
    m_nSize = got;
    m_strName = name;
    m_nPos = 0;
    m_bText = mode.find('t') != std::string::npos;
    return true;
}

// Hands out raw bytes, without Read's text filtering, and changes no member, so concurrent calls
// do not disturb each other. The early return also keeps m_nSize - offset from wrapping.
size_t CMemoryPackFile::ReadAt(uint64_t offset, void* buffer, size_t length) {
    if (offset >= m_nSize) return 0;
    const size_t count = size_t(std::min<uint64_t>(length, m_nSize - offset));
    memcpy(buffer, m_data.data() + offset, count);
    return count;
}

CFlagMemoryPackFile::~CFlagMemoryPackFile() { Close(); }

bool CFlagMemoryPackFile::SetFlag(const std::string& openMark, const std::string& closeMark, int32_t offset) {
    m_bFlag = true;
    m_strOpenMark = openMark;
    m_strCloseMark = closeMark;
    m_nFlagPos = int64_t(offset) + int64_t(m_nPos);
    return WriteMark(m_strOpenMark);
}

bool CFlagMemoryPackFile::WriteMark(const std::string& mark) {
    if (!m_bFlag) return false;
    const uint64_t pos = m_nPos;
    bool ok = Seek(m_nFlagPos, SEEK_SET) == 0 &&
              Write(mark.c_str(), int32_t(mark.size() + 1)) == int32_t(mark.size() + 1);
    // Restored even on failure, so the next Write starts where it would have without the mark. The
    // size may still have grown: a two-character mark at offset 0 of an empty stream leaves size 3
    // and position 0.
    m_nPos = pos;
    return ok;
}

void CFlagMemoryPackFile::Close() {
    if (m_bFlag) (void)WriteMark(m_strCloseMark);
    m_bFlag = false;
    CMemoryPackFile::Close();
}
