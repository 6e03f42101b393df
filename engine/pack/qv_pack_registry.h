#pragma once
// CPackRegistry: the entry point of the pack library. It knows the pack types
// and compressors, opens and creates pack files, keeps the open packs by name
// (the path they were opened with, compared byte by byte) and closes them.
// Besides, maintenance on whole packs: extract, copy, difference, merge and
// digest repair. Used from one thread; open packs may then be read from several.
#include "qv_pack.h"
#include "qv_pack_compress.h"
#include "qv_pack_err.h"

#include <memory>
#include <string>
#include <vector>

class CPackFile;

struct SPackOpenRequest {
    std::string m_strName;
    int32_t m_nSignature = 0;   // the mark written at offset 0 while open; 0 writes nothing
    std::string m_strMode = "rb";
    bool m_bInMemory = false;
};

struct SPackCreateRequest {
    std::string m_strName;
    bool m_bInMemory = false;
    uint32_t m_dwCapacity = 0;   // initial buffer of an in-memory pack
};

class CPackRegistry {
public:
    CPackRegistry() = default;
    CPackRegistry(const CPackRegistry&) = delete;
    CPackRegistry& operator=(const CPackRegistry&) = delete;
    ~CPackRegistry();

    bool RegisterDefaults();
    // True when a pack of that name is open afterwards (also when it already was).
    [[nodiscard]] bool OpenPack(const SPackOpenRequest& request);
    [[nodiscard]] bool CreatePack(const SPackCreateRequest& request);
    // Index 0..3 of the signature at offset 0, or 4 when none matches.
    static int32_t ReadSignature(CPackFile& file);
    [[nodiscard]] bool AttachPackFile(std::unique_ptr<CPackFile> file, int32_t signature);
    std::unique_ptr<CPack> FindPackType(std::string_view typeName, uint32_t version) const;
    bool IsPackOpen(const std::string& name) const { return FindPack(name) != nullptr; }
    CPack* FindPack(const std::string& name) const;
    bool ClosePack(const std::string& name);
    bool RemovePack(CPack* pack);
    std::vector<CPack*> GetOpenPacks() const;
    CCompress* FindCompressor(uint32_t mode, uint32_t version) const;
    bool FlushAll();
    void CloseAll();

    // Maintenance.
    static int32_t IsPackFile(const std::string& path);
    // Writes the entry under destDir (the current directory when empty) by its
    // own name; a name that would leave destDir is refused.
    bool ExtractEntry(CPack& pack, const std::string& entryName, const std::string& destDir = {});
    bool ExtractFromPack(const std::string& packName, const std::string& entryName);
    bool ExtractFromAny(const std::string& entryName);
    bool ExtractAll(const std::string& packName, const std::string& destDir = {});
    bool DeletePackFile(const std::string& name);
    bool VerifyPackFile(const std::string& name);
    bool CopyPack(CPack& dest, CPack& source);
    bool DiffPacks(CPack& newer, CPack& older, CPack& output);
    bool MergePacks(CPack& target, CPack& source, bool replace, bool force, bool storeUncompressed);
    bool CopyPackFile(const std::string& dest, const std::string& source);
    bool DiffPackFiles(const std::string& newer, const std::string& older, const std::string& output);
    bool MergePackFiles(const std::string& target, const std::string& source, bool replace, bool force,
                        bool storeUncompressed);

    CPackErr& GetErr() { return m_err; }

private:
    bool CopyEntries(CPack& dest, CPack& source, const std::vector<const SPackEntry*>& entries, bool replace,
                     bool storeUncompressed);

    CPackErrStd m_err;
    std::vector<std::unique_ptr<CPack>> m_listTypes;
    std::vector<std::unique_ptr<CPack>> m_listOpen;
    CCompressList m_listCompressors;
};

// Whether an entry name may be written below a directory: relative, with no
// drive prefix and no ".." component ("\" and "/" both separate).
bool qvPackIsSafeEntryPath(std::string_view name);
