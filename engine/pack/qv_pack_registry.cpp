/*
 * Keeps the open packs in one owning list and runs the work on whole pack files on top of it.
 * Opening goes from a CPackFile through the signature check to AttachPackFile, which reads type
 * name and version, gets an empty CPack from FindPackType and lets it load. Creating skips the
 * type search and starts with an empty CNormalPack. RegisterDefaults has to run first, since
 * opening needs the type prototypes and copying needs the compressors. Functions that take file
 * names open the packs, find them in the list and pass them to the functions that take CPack
 * references.
 */
#include "qv_pack_registry.h"

#include "qv_file.h"
#include "qv_pack_file.h"
#include "qv_unpack_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

// Each pack was handed the address of m_listCompressors, so the packs are closed first. Left to
// implicit member destruction, the compressors, declared last, would go before them.
CPackRegistry::~CPackRegistry() {
    CloseAll();
    m_listCompressors.clear();
    m_listTypes.clear();
}

bool CPackRegistry::RegisterDefaults() {
    // Both lists are searched from the front, so the first entry that accepts a request wins.
    m_listTypes.push_back(std::make_unique<CNormalPack>());
    m_listCompressors.push_back(std::make_unique<CNULLCompress>());
    m_listCompressors.push_back(std::make_unique<CDeriveCompress<CLzoArithmetic>>());
    m_listCompressors.push_back(std::make_unique<CDeriveCompress<CZlibArithmetic>>());
    return true;
}

bool CPackRegistry::OpenPack(const SPackOpenRequest& request) {
    // A pack that is already open stays as it is: the mode, signature and in-memory choice of this
    // request have no effect.
    if (IsPackOpen(request.m_strName)) return true;
    std::unique_ptr<CPackFile> file;
    if (request.m_bInMemory)
        file = std::make_unique<CMemoryPackFile>();
    else
        file = std::make_unique<CFlagPackFile>();
    bool open = file->Open(request.m_strName, request.m_strMode);
    // The extra open with "rb" is a probe. It tells a file that exists but refuses the requested
    // mode from one that can't be opened at all, and attributes are changed only for the former.
    if (!open && request.m_strMode != "rb" && file->Open(request.m_strName, "rb")) {
        // A read-only file asked for writing: make it writable and try again.
        file->Close();
        (void)qv_base::qvGetEngineFileSystem()->SetAttributes(request.m_strName.c_str(),
                                                              qv_base::QvFile::ATTR_READ | qv_base::QvFile::ATTR_WRITE);
        open = file->Open(request.m_strName, request.m_strMode);
    }
    if (!open) {
        m_err << "Cannot open package [" << request.m_strName << "]\n";
        return false;
    }
    file->m_bOpen = true;
    return AttachPackFile(std::move(file), request.m_nSignature);
}

bool CPackRegistry::CreatePack(const SPackCreateRequest& request) {
    // Here an open pack of that name is a failure, unlike in OpenPack. This also stops
    // CopyPackFile from creating over its own source.
    if (IsPackOpen(request.m_strName)) return false;
    std::unique_ptr<CPackFile> file;
    if (request.m_bInMemory) {
        auto memory = std::make_unique<CFlagMemoryPackFile>();
        if (!memory->Reserve(request.m_dwCapacity)) return false;
        file = std::move(memory);
    } else {
        file = std::make_unique<CFlagPackFile>();
    }
    if (!file->Create(request.m_strName)) return false;
    file->m_bOpen = true;
    (void)file->SetFlag(PACK_SIGNATURES[1], PACK_SIGNATURES[0], 0);
    if (file->Seek(PACK_SIGNATURE_SIZE, SEEK_SET) != 0) return false;
    std::unique_ptr<CPack> pack = std::make_unique<CNormalPack>();
    pack->Attach(std::move(file), &m_listCompressors);
    if (!pack->InitNew()) return false;
    // The end 0xFFFFFFFF does not reach the disk as such: an empty pack that is closed right away
    // carries the time of closing there.
    pack->SetTimes(0, 0xFFFFFFFFu);
    // Joins the list last, so after a failure in any step above FindPack has no half-made pack to
    // return.
    m_listOpen.push_back(std::move(pack));
    return true;
}

int32_t CPackRegistry::ReadSignature(CPackFile& file) {
    char raw[PACK_SIGNATURE_SIZE];
    if (file.ReadAt(0, raw, sizeof raw) != sizeof raw) return PACK_SIGNATURE_COUNT;
    (void)file.Seek(PACK_SIGNATURE_SIZE, SEEK_SET);
    const char* zero = static_cast<const char*>(memchr(raw, 0, sizeof raw));
    // The view compares length as well as text, so a signature followed by a non-zero byte does
    // not match. Without a zero byte it covers just the bytes read.
    const std::string_view text(raw, zero ? size_t(zero - raw) : sizeof raw);
    for (int32_t i = 0; i < PACK_SIGNATURE_COUNT; ++i)
        if (text == PACK_SIGNATURES[i]) return i;
    return PACK_SIGNATURE_COUNT;
}

bool CPackRegistry::AttachPackFile(std::unique_ptr<CPackFile> file, int32_t signature) {
    if (ReadSignature(*file) == PACK_SIGNATURE_COUNT) return false;
    // Comes after the signature check, so a file of another format keeps its bytes. Index 0 and
    // values outside the list write nothing.
    if (signature > 0 && signature < PACK_SIGNATURE_COUNT)
        (void)file->SetFlag(PACK_SIGNATURES[signature], PACK_SIGNATURES[0], -PACK_SIGNATURE_SIZE);
    // 4 bytes of name length, 16 of type name and 4 of version, which puts the version at raw[20].
    // Numbers are stored lowest byte first.
    uint8_t raw[24];
    if (file->ReadAt(PACK_HEADER_POS, raw, sizeof raw) != sizeof raw) return false;
    const uint32_t nameLength = uint32_t(raw[0]) | uint32_t(raw[1]) << 8 | uint32_t(raw[2]) << 16 | uint32_t(raw[3]) << 24;
    // Has to precede the view below: a larger length taken from the file would let it run past
    // raw.
    if (nameLength != strlen(PACK_TYPE_NAME)) return false;
    const std::string_view typeName(reinterpret_cast<const char*>(raw + 4), nameLength);
    const uint32_t version = uint32_t(raw[20]) | uint32_t(raw[21]) << 8 | uint32_t(raw[22]) << 16 | uint32_t(raw[23]) << 24;
    std::unique_ptr<CPack> pack = FindPackType(typeName, version);
    if (!pack) return false;
    (void)file->Seek(PACK_HEADER_POS, SEEK_SET);
    pack->Attach(std::move(file), &m_listCompressors);
    if (!pack->Load()) return false;
    m_listOpen.push_back(std::move(pack));
    return true;
}

// The prototypes only answer IsType; the caller owns the new pack from CreateNew. Null when no
// type accepts the pair, as for version 101 of the normal type.
std::unique_ptr<CPack> CPackRegistry::FindPackType(std::string_view typeName, uint32_t version) const {
    for (const std::unique_ptr<CPack>& prototype : m_listTypes)
        if (prototype->IsType(typeName, version)) return prototype->CreateNew();
    return nullptr;
}

CPack* CPackRegistry::FindPack(const std::string& name) const {
    for (const std::unique_ptr<CPack>& pack : m_listOpen)
        if (pack->GetName() == name) return pack.get();
    return nullptr;
}

bool CPackRegistry::ClosePack(const std::string& name) { return RemovePack(FindPack(name)); }

// Erasing destroys the CPack, so pointers to it are dead afterwards. Null returns false, which
// lets ClosePack hand over the result of FindPack unchecked.
bool CPackRegistry::RemovePack(CPack* pack) {
    auto it = std::find_if(m_listOpen.begin(), m_listOpen.end(), [&](const auto& p) { return p.get() == pack; });
    if (!pack || it == m_listOpen.end()) return false;
    m_listOpen.erase(it);
    return true;
}

// The pointers are borrowed and last until their pack is closed.
std::vector<CPack*> CPackRegistry::GetOpenPacks() const {
    std::vector<CPack*> list;
    list.reserve(m_listOpen.size());
    for (const std::unique_ptr<CPack>& pack : m_listOpen) list.push_back(pack.get());
    return list;
}

CCompress* CPackRegistry::FindCompressor(uint32_t mode, uint32_t version) const {
    for (const std::unique_ptr<CCompress>& c : m_listCompressors)
        if (c->Accepts(mode, version)) return c.get();
    return nullptr;
}

bool CPackRegistry::FlushAll() {
    bool ok = true;
    // Flush stands left of && so that it still runs after an earlier pack has failed.
    for (const std::unique_ptr<CPack>& pack : m_listOpen) ok = pack->Flush() && ok;
    return ok;
}

void CPackRegistry::CloseAll() {
    // Newest first, so that a pack made from another closes before its source.
    while (!m_listOpen.empty()) m_listOpen.pop_back();
}

int32_t CPackRegistry::IsPackFile(const std::string& path) {
    CAnsiPackFile file;
    if (!file.Open(path, "rb")) return PACK_SIGNATURE_COUNT;
    return ReadSignature(file);
}

bool qvPackIsSafeEntryPath(std::string_view name) {
    if (name.empty() || name[0] == '\\' || name[0] == '/') return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    // Cuts the name at each separator. For a\.. it sees "a" at 0 to 1, then ".." at 2 to 4, and
    // refuses; "..a" passes, since only a component of exactly two dots counts.
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return name.find('\0') == std::string_view::npos;
}

bool CPackRegistry::ExtractEntry(CPack& pack, const std::string& entryName, const std::string& destDir) {
    const SPackEntry* entry = pack.FindEntry(entryName);
    if (!entry) {
        m_err << entryName << " no find!";
        return false;
    }
    if (!qvPackIsSafeEntryPath(entryName)) {
        m_err << "Refusing to extract [" << entryName << "] outside the target directory\n";
        return false;
    }
    std::vector<uint8_t> content;
    // The content is unpacked in full before the output file is created, so an entry that can't be
    // read leaves no file behind.
    std::unique_ptr<CUnpackFile> stream = pack.OpenEntry(*entry);
    if (!stream || !stream->ReadAll(content) || content.size() != entry->m_dwOriginSize) {
        m_err << "Cannot read [" << entryName << "]\n";
        return false;
    }
    // The lookup used the name as stored; only the path gets forward slashes. Entry ui\a.xml with
    // destDir out becomes out/ui/a.xml.
    std::string path = entryName;
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!destDir.empty()) path = destDir + (destDir.back() == '/' ? "" : "/") + path;
    CAnsiFile out;
    if (!out.Create(path)) return false;
    const bool written = content.empty() || out.Write(content.data(), int32_t(content.size())) == int32_t(content.size());
    out.Close();
    return written;
}

bool CPackRegistry::ExtractFromPack(const std::string& packName, const std::string& entryName) {
    CPack* pack = FindPack(packName);
    if (!pack) {
        m_err << "Not package is open!";
        return false;
    }
    return ExtractEntry(*pack, entryName);
}

bool CPackRegistry::ExtractFromAny(const std::string& entryName) {
    // A failed extraction does not end the search; the next open pack with that name gets its
    // turn.
    for (CPack* pack : GetOpenPacks())
        if (pack->FindEntry(entryName) && ExtractEntry(*pack, entryName)) return true;
    return false;
}

bool CPackRegistry::ExtractAll(const std::string& packName, const std::string& destDir) {
    // A pack opened here stays open after the call.
    if (!IsPackOpen(packName) && !OpenPack({packName, 0, "rb", false})) m_err << packName << "not find!";
    CPack* pack = FindPack(packName);
    if (!pack) return false;
    bool ok = true;
    for (const SPackEntry* entry : pack->ListEntries()) ok = ExtractEntry(*pack, entry->m_strName, destDir) && ok;
    return ok;
}

bool CPackRegistry::DeletePackFile(const std::string& name) {
    (void)ClosePack(name);
    // The error_code form does not throw, and it sets no error for a path that does not exist, so
    // a missing file counts as deleted.
    std::error_code error;
    std::filesystem::remove(name, error);
    return !error;
}

bool CPackRegistry::VerifyPackFile(const std::string& name) {
    if (!OpenPack({name, 3, "rb+", false})) return false;
    CPack* pack = FindPack(name);
    if (!pack) return false;
    (void)pack->VerifyDigests();
    // VerifyDigests tells whether it changed a digest, not whether it succeeded, so the result of
    // the call rests on the flush.
    const bool flushed = pack->Flush();
    (void)RemovePack(pack);
    return flushed;
}

bool CPackRegistry::CopyEntries(CPack& dest, CPack& source, const std::vector<const SPackEntry*>& entries,
                                bool replace, bool storeUncompressed) {
    for (const SPackEntry* entry : entries) {
        CCompress* compressor = storeUncompressed ? FindCompressor(PACK_MODE_STORED, 0)
                                                  : FindCompressor(entry->m_dwCompressMode, entry->m_dwCompressVersion);
        // Content travels unpacked: the stream yields it and AddStream packs it again with the
        // chosen compressor.
        std::unique_ptr<CUnpackFile> stream = source.OpenEntry(*entry);
        if (!compressor || !stream) {
            m_err << "Cannot read [" << entry->m_strName << "]\n";
            return false;
        }
        // AddStream refuses a name that dest already holds when replace is off, so in that case a
        // refusal only skips the entry.
        if (!dest.AddStream(entry->m_strName, *stream, *compressor, replace) && replace) return false;
    }
    return true;
}

// Closes both packs whatever the outcome, so neither reference may be used afterwards.
bool CPackRegistry::CopyPack(CPack& dest, CPack& source) {
    std::string series, comment;
    uint32_t from, to;
    source.GetLabels(series, comment);
    source.GetTimes(from, to);
    dest.SetLabels(series, comment);
    dest.SetTimes(from, to);
    const bool ok = CopyEntries(dest, source, source.ListEntries(), true, false) && dest.Flush();
    (void)RemovePack(&dest);
    (void)RemovePack(&source);
    return ok;
}

bool CPackRegistry::DiffPacks(CPack& newer, CPack& older, CPack& output) {
    std::string seriesA, commentA, seriesB, commentB;
    newer.GetLabels(seriesA, commentA);
    older.GetLabels(seriesB, commentB);
    if (seriesA != seriesB) return false;
    uint32_t af, at, bf, bt;
    newer.GetTimes(af, at);
    older.GetTimes(bf, bt);
    // The older period must lie inside the newer one and share its start or end. The output gets
    // the rest: 0..200 against 0..100 gives 100..200, against 150..200 it gives 0..150.
    if (!(af == bf || at == bt) || bf < af || bt > at) return false;
    output.SetLabels(seriesA, commentA);
    if (af == bf)
        output.SetTimes(bt, at);
    else
        output.SetTimes(af, bf);
    std::vector<const SPackEntry*> changed;
    for (const SPackEntry* entry : newer.ListEntries()) {
        const SPackEntry* old = older.FindEntry(entry->m_strName);
        // The digest covers unpacked content, so a changed compression mode or version has to be
        // compared separately.
        if (!old || memcmp(old->m_digest, entry->m_digest, 16) != 0 || old->m_dwCompressMode != entry->m_dwCompressMode ||
            old->m_dwCompressVersion != entry->m_dwCompressVersion)
            changed.push_back(entry);
    }
    return CopyEntries(output, newer, changed, true, false) && output.Flush();
}

bool CPackRegistry::MergePacks(CPack& target, CPack& source, bool replace, bool force, bool storeUncompressed) {
    std::string seriesA, commentA, seriesB, commentB;
    target.GetLabels(seriesA, commentA);
    source.GetLabels(seriesB, commentB);
    uint32_t af, at, bf, bt;
    target.GetTimes(af, at);
    source.GetTimes(bf, bt);
    // Periods must overlap or touch: 0..100 accepts 100..200 and grows to 0..200, but refuses
    // 500..600.
    if (seriesA != seriesB || at < bf || bt < af) return false;
    if (!force && bt <= at) return true;
    target.SetTimes(std::min(af, bf), std::max(at, bt));
    return CopyEntries(target, source, source.ListEntries(), replace, storeUncompressed) && target.Flush();
}

bool CPackRegistry::CopyPackFile(const std::string& dest, const std::string& source) {
    if (!OpenPack({source, 0, "rb", false})) return false;
    if (!CreatePack({dest, false, 0})) return false;
    return CopyPack(*FindPack(dest), *FindPack(source));
}

bool CPackRegistry::DiffPackFiles(const std::string& newer, const std::string& older, const std::string& output) {
    if (!OpenPack({newer, 0, "rb", false}) || !OpenPack({older, 0, "rb", false})) return false;
    (void)DeletePackFile(output);
    // CreatePack refuses a name that is open, which is why the output was closed and deleted
    // first.
    if (!CreatePack({output, false, 0})) return false;
    return DiffPacks(*FindPack(newer), *FindPack(older), *FindPack(output));
}

bool CPackRegistry::MergePackFiles(const std::string& target, const std::string& source, bool replace, bool force,
                                   bool storeUncompressed) {
    if (!OpenPack({target, 1, "rb+", false}) || !OpenPack({source, 0, "rb", false})) return false;
    // Both packs stay open after the call, also when the merge is refused; the caller closes them.
    return MergePacks(*FindPack(target), *FindPack(source), replace, force, storeUncompressed);
}
