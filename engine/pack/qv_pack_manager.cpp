/*
 * Turns names into archives, from open packs alone or from a disk file system with the packs
 * behind it. A name is normalised, then looked up in the registry's open packs in their order, and
 * the first hit becomes a stream wrapped in an archive. The registry is made on first demand;
 * until then lookups act as if no pack had the name. The combined manager asks the disk anew on
 * each lookup, so a file that appears or vanishes there changes the next answer. Apart from
 * deletion, which can fall through to a pack, changes are made on the disk alone.
 */
#include "qv_pack_manager.h"

#include "qv_log.h"
#include "qv_pack.h"
#include "qv_pack_file.h"
#include "qv_pack_registry.h"
#include "qv_sys_file.h"
#include "qv_unpack_file.h"
#include "qv_unpack_file_reader.h"

#include <cstdint>

namespace qv_base {

namespace {
// Compares without regard to ASCII case. The loop leaves at the first difference, and a
// terminating zero is one, so a shorter name is not read past its end. "StdIn" matches; "stdin2"
// passes the loop but fails the final check, because name[5] is '2'.
bool IsStdin(const char* name) {
    static constexpr char STDIN_NAME[] = "stdin";
    for (int i = 0; i < 5; ++i) {
        const char c = (name[i] >= 'A' && name[i] <= 'Z') ? char(name[i] + 32) : name[i];
        if (c != STDIN_NAME[i]) return false;
    }
    return name[5] == 0;
}
}  // namespace

CQvPackManager::CQvPackManager() = default;
CQvPackManager::~CQvPackManager() = default;

// Drops a single leading pair, then maps the rest byte by byte, so dots further in stay:
// "./Data/A.TXT" gives "data\a.txt", but "././a" gives ".\a". "../a" keeps its dots because its
// second character is no separator. The size test keeps "." from being indexed past its end.
std::string CQvPackManager::NormaliseName(std::string_view name) {
    if (name.size() > 1 && name[0] == '.' && (name[1] == '\\' || name[1] == '/')) name.remove_prefix(2);
    std::string out(name);
    for (char& c : out) {
        if (c == '/') c = '\\';
        else if (c >= 'A' && c <= 'Z') c = char(c + 32);
    }
    return out;
}

// Creates the registry with its default set-up on first use. Lookups test m_pRegistry themselves
// instead of calling this, so asking for a file does not create a registry.
CPackRegistry& CQvPackManager::GetRegistry() {
    if (!m_pRegistry) {
        m_pRegistry = std::make_unique<CPackRegistry>();
        (void)m_pRegistry->RegisterDefaults();
    }
    return *m_pRegistry;
}

bool CQvPackManager::Open(const char* packPath, bool option, bool inMemory) {
    if (!packPath) return false;
    CPackRegistry& registry = GetRegistry();
    // The pack is known by its normalised name resolved on disk, where "\"
    // separates too and case does not matter.
    const std::string path = qvSysResolvePath(NormaliseName(packPath).c_str());
    // With option set the pack is opened with 2, and the file then carries PACK_SIGNATURES[2]
    // until it is closed.
    if (!registry.OpenPack({path, option ? 2 : 0, "rb", false})) return false;
    if (!inMemory) return true;

    CPack* disk = registry.FindPack(path);
    if (!disk || !disk->GetFile()) return false;
    // Both packs are open at once during the copy and the registry finds packs by name, so the
    // copy needs a name of its own.
    const std::string memoryName = "memory_" + path;
    if (!registry.CreatePack({memoryName, true, disk->GetFile()->GetSize()})) return false;
    CPack* memory = registry.FindPack(memoryName);
    CCompress* stored = registry.FindCompressor(PACK_MODE_STORED, 0);
    if (!memory || !stored) return false;
    // Each entry is read through its stream, which yields the uncompressed bytes, and added with
    // the stored compressor. The entries and streams come from the disk pack, so that pack is
    // closed only after the last one is copied. If a copy fails, the memory pack is closed and the
    // disk pack stays open, although the result is false.
    for (const SPackEntry* entry : disk->ListEntries()) {
        std::unique_ptr<CUnpackFile> stream = disk->OpenEntry(*entry);
        if (!stream || !memory->AddStream(entry->m_strName, *stream, *stored, true)) {
            // A copy with holes would hide the entry from the disk pack too.
            qvLogBaseError("pack: cannot copy entry '%s' of '%s' into memory\n", entry->m_strName.c_str(),
                           path.c_str());
            (void)registry.ClosePack(memoryName);
            return false;
        }
    }
    (void)registry.ClosePack(path);
    return true;
}

// A pack that gives no stream for the key is passed over and the next one is tried, so null means
// that none of the open packs could supply it.
std::unique_ptr<CUnpackFile> CQvPackManager::OpenPackEntry(const char* name) {
    if (!name || IsStdin(name) || !m_pRegistry) return nullptr;
    const std::string key = NormaliseName(name);
    for (CPack* pack : m_pRegistry->GetOpenPacks()) {
        if (std::unique_ptr<CUnpackFile> stream = pack->OpenEntryByName(key)) return stream;
    }
    return nullptr;
}

const SPackEntry* CQvPackManager::FindPackEntry(const char* name) {
    if (!name || !m_pRegistry) return nullptr;
    const std::string key = NormaliseName(name);
    for (CPack* pack : m_pRegistry->GetOpenPacks()) {
        if (const SPackEntry* entry = pack->FindEntry(key)) return entry;
    }
    return nullptr;
}

// The flags are ignored. The archive is allocated with new and belongs to the caller, who must
// delete it.
QvArchive* CQvPackManager::OpenForRead(const char* name, uint32_t) {
    std::unique_ptr<CUnpackFile> stream = OpenPackEntry(name);
    if (!stream) return nullptr;
    // The largest size accepted is 2147483647 bytes; one byte more is refused.
    if (stream->GetSize() > uint32_t(INT32_MAX)) {
        // Archive sizes and positions are 32-bit signed; such an entry would be misread.
        qvLogBaseError("pack: entry '%s' is too large to open (%u bytes)\n", name, stream->GetSize());
        return nullptr;
    }
    // The false selects plain binary reading; text mode would drop carriage returns and stop at an
    // end mark.
    return new CUnpackFileReader(std::move(stream), false);
}

QvArchive* CQvPackManager::OpenReadDirect(const char* name, uint32_t flags) { return OpenForRead(name, flags); }

QvArchive* CQvPackManager::OpenWrite(int32_t, const char*, uint32_t) { return nullptr; }

bool CQvPackManager::FileExists(const char* name) { return FindPackEntry(name) != nullptr; }

// Uses the same limit as OpenForRead, so an entry too large to open reports 0, just like a missing
// one; FileExists tells the two apart.
int32_t CQvPackManager::GetFileSize(const char* name) {
    const SPackEntry* entry = FindPackEntry(name);
    if (!entry || entry->m_dwOriginSize > uint32_t(INT32_MAX)) return 0;
    return int32_t(entry->m_dwOriginSize);
}

// Only the first pack holding the key is changed, so an entry of the same name in a later pack
// becomes visible afterwards. Without failIfMissing the result is true even when the deletion
// itself fails; a null name or a missing registry counts as a missing file.
bool CQvPackManager::DeleteFile(const char* name, bool failIfMissing, bool) {
    if (!name || !m_pRegistry) return !failIfMissing;
    const std::string key = NormaliseName(name);
    for (CPack* pack : m_pRegistry->GetOpenPacks()) {
        if (pack->FindEntry(key)) {
            const bool deleted = pack->DeleteEntry(key);
            return failIfMissing ? deleted : true;
        }
    }
    return !failIfMissing;
}

// From here to GetCurrentDir the answers do not depend on the arguments: operations report
// failure, and queries give zero or an empty value.
bool CQvPackManager::SetAttributes(const char*, uint32_t) { return false; }
uint32_t CQvPackManager::GetAttributes(const char*) { return 0; }
bool CQvPackManager::CopyFile(int32_t, const char*, const char*, bool, bool, int32_t, ProgressFn) { return false; }
bool CQvPackManager::MoveFile(int32_t, const char*, const char*, bool, bool, int32_t) { return false; }
int64_t CQvPackManager::GetCreateTime(const char*) { return 0; }
bool CQvPackManager::SetCreateTime(const char*, int64_t) { return false; }
int64_t CQvPackManager::GetAccessTime(const char*) { return 0; }
bool CQvPackManager::SetAccessTime(const char*, int64_t) { return false; }
int64_t CQvPackManager::GetModifyTime(const char*) { return 0; }
bool CQvPackManager::SetModifyTime(const char*, int64_t) { return false; }
bool CQvPackManager::MakeDir(const char*, bool) { return false; }
bool CQvPackManager::RemoveDir(const char*, bool, bool) { return false; }
std::vector<std::string> CQvPackManager::ListDir(const char*, bool, bool) { return {}; }
bool CQvPackManager::ChangeDir(const char*) { return false; }
std::string CQvPackManager::GetCurrentDir() { return std::string(); }

CQvPackAndAnsiManager::CQvPackAndAnsiManager(std::unique_ptr<CQvPackManager> pack, QvFile& disk)
    : m_pPack(std::move(pack)), m_pDisk(disk) {
    // A null pack manager is replaced by an empty one, so the other methods can use m_pPack
    // without testing it.
    if (!m_pPack) m_pPack = std::make_unique<CQvPackManager>();
}

CQvPackAndAnsiManager::~CQvPackAndAnsiManager() = default;

bool CQvPackAndAnsiManager::FileExists(const char* name) {
    return m_pDisk.FileExists(name) || m_pPack->FileExists(name);
}

QvArchive* CQvPackAndAnsiManager::OpenForRead(const char* name, uint32_t flags) {
    // Existence on disk settles the side, not a successful open: if the disk has the name but
    // cannot open it, the result is null and the pack is not tried.
    if (m_pDisk.FileExists(name)) return m_pDisk.OpenForRead(name, flags);
    return m_pPack->OpenForRead(name, flags);
}

QvArchive* CQvPackAndAnsiManager::OpenReadDirect(const char* name, uint32_t flags) {
    // Each side with its own cache first; the disk decides anew on every call.
    if (m_pDisk.FileExists(name)) return m_pDisk.OpenRead(name, flags);
    return m_pPack->OpenRead(name, flags);
}

QvArchive* CQvPackAndAnsiManager::OpenWrite(int32_t reserved, const char* name, uint32_t flags) {
    // The pack side returns null for each write, so a failed disk open ends as null here.
    if (QvArchive* archive = m_pDisk.OpenWrite(reserved, name, flags)) return archive;
    return m_pPack->OpenWrite(reserved, name, flags);
}

bool CQvPackAndAnsiManager::DeleteFile(const char* name, bool failIfMissing, bool force) {
    // The pack is reached only if the disk reports failure. A disk side that reports success for a
    // missing file when failIfMissing is false therefore leaves the pack entry in place.
    return m_pDisk.DeleteFile(name, failIfMissing, force) || m_pPack->DeleteFile(name, failIfMissing, force);
}

int32_t CQvPackAndAnsiManager::GetFileSize(const char* name) {
    // Existence is asked first because a disk side may answer -1 for a missing file, and that
    // value must not come out of here.
    if (m_pDisk.FileExists(name)) return m_pDisk.GetFileSize(name);
    if (m_pPack->FileExists(name)) return m_pPack->GetFileSize(name);
    return 0;
}

// This call and those below go to the disk alone, since the pack manager's versions can only fail
// or return empty values.
bool CQvPackAndAnsiManager::SetAttributes(const char* name, uint32_t attributes) {
    return m_pDisk.SetAttributes(name, attributes);
}
uint32_t CQvPackAndAnsiManager::GetAttributes(const char* name) { return m_pDisk.GetAttributes(name); }
bool CQvPackAndAnsiManager::CopyFile(int32_t reserved, const char* destination, const char* source, bool overwrite,
                                     bool makeWritable, int32_t reserved2, ProgressFn progress) {
    return m_pDisk.CopyFile(reserved, destination, source, overwrite, makeWritable, reserved2, progress);
}
bool CQvPackAndAnsiManager::MoveFile(int32_t reserved, const char* destination, const char* source, bool overwrite,
                                     bool makeWritable, int32_t reserved2) {
    return m_pDisk.MoveFile(reserved, destination, source, overwrite, makeWritable, reserved2);
}
int64_t CQvPackAndAnsiManager::GetCreateTime(const char* name) { return m_pDisk.GetCreateTime(name); }
bool CQvPackAndAnsiManager::SetCreateTime(const char* name, int64_t time) { return m_pDisk.SetCreateTime(name, time); }
int64_t CQvPackAndAnsiManager::GetAccessTime(const char* name) { return m_pDisk.GetAccessTime(name); }
bool CQvPackAndAnsiManager::SetAccessTime(const char* name, int64_t time) { return m_pDisk.SetAccessTime(name, time); }
int64_t CQvPackAndAnsiManager::GetModifyTime(const char* name) { return m_pDisk.GetModifyTime(name); }
bool CQvPackAndAnsiManager::SetModifyTime(const char* name, int64_t time) { return m_pDisk.SetModifyTime(name, time); }
bool CQvPackAndAnsiManager::MakeDir(const char* path, bool recursive) { return m_pDisk.MakeDir(path, recursive); }
bool CQvPackAndAnsiManager::RemoveDir(const char* path, bool failIfMissing, bool recursive) {
    return m_pDisk.RemoveDir(path, failIfMissing, recursive);
}
std::vector<std::string> CQvPackAndAnsiManager::ListDir(const char* pattern, bool files, bool dirs) {
    return m_pDisk.ListDir(pattern, files, dirs);
}
bool CQvPackAndAnsiManager::ChangeDir(const char* path) { return m_pDisk.ChangeDir(path); }
bool CQvPackAndAnsiManager::RenameFile(const char* from, const char* to) { return m_pDisk.RenameFile(from, to); }
std::string CQvPackAndAnsiManager::GetCurrentDir() { return m_pDisk.GetCurrentDir(); }

}  // namespace qv_base
