#pragma once
// The object library of a scene: a tree of categories whose leaves are the
// entries that placeable models refer to by id (actor file, far image,
// distance factors, flags). Stored in binary inside the scene file (versions
// 1..4, written as 4) and exchanged with editing tools as XML with the root
// element "kbx_objects". The library owns every category and entry; an entry
// taken out of the tree stays allocated until Clear, so models that point at it
// stay valid. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv_base {
class QvArchive;
class QvXmlNode;
}

class KbxArchiveIo;
class KbxObjModel;

struct KbxObjectEntry {
    uint32_t m_dwId = 0;
    std::string m_strName;
    std::string m_strDesc;
    std::string m_strFile;
    std::string m_strFarImage;
    uint8_t m_bRayTest = 1;
    uint8_t m_bTakeShade = 0;
    uint8_t m_bSharedInstance = 0;
    uint8_t m_byFlag4 = 0;
    uint8_t m_byFlag5 = 0;
    bool m_bHasFarImage = false;
    float m_fNearFactor = 1.0f;
    float m_fFarFactor = 1.5f;
    float m_afExtra[6] = {};
    uint32_t m_adwExtra[2] = {};
    KbxObjModel* m_pSharedHolder = nullptr;   // run time only
    // Run time only: when the entry's file last failed to load, and how long
    // models of this entry wait before trying it again (0: no failure).
    uint32_t m_dwLoadFailedAt = 0;
    uint32_t m_dwLoadRetryMs = 0;
};

class KbxObjectCategory {
public:
    KbxObjectCategory(KbxObjectCategory* parent, uint32_t id, std::string name)
        : m_pParent(parent), m_dwId(id), m_strName(std::move(name)) {}
    virtual ~KbxObjectCategory() = default;
    KbxObjectCategory(const KbxObjectCategory&) = delete;
    KbxObjectCategory& operator=(const KbxObjectCategory&) = delete;

    KbxObjectCategory* m_pParent;
    uint32_t m_dwId;
    std::string m_strName;
    std::string m_strDesc;
    std::vector<std::unique_ptr<KbxObjectCategory>> m_listChildren;
    std::vector<KbxObjectEntry*> m_listEntries;   // owned by the library
};

class KbxObjectLibrary : public KbxObjectCategory {
public:
    static constexpr uint8_t VERSION = 4;
    static constexpr int32_t MAX_DEPTH = 64;   // deepest category nesting a file may hold

    KbxObjectLibrary();
    ~KbxObjectLibrary() override;

    // A missing parent puts the new category or entry under the root.
    KbxObjectCategory* AddCategory(uint32_t parentId, const std::string& name);
    KbxObjectEntry* AddEntry(uint32_t categoryId, const std::string& name, const std::string& file);
    KbxObjectCategory* FindCategory(uint32_t id) const;
    KbxObjectEntry* Find(uint32_t id) const;
    KbxObjectCategory* FindEntryCategory(uint32_t entryId);
    void RemoveEntry(uint32_t id);
    // True when there is no such category; false for one that is not empty.
    bool RemoveCategory(uint32_t id);
    // Reading replaces the whole library; a bad form leaves it empty (false).
    [[nodiscard]] bool Serialize(qv_base::QvArchive* archive);
    // Reading adds to the tree; a wrong root or first child changes nothing.
    [[nodiscard]] bool LoadXml(const char* path);
    // Values are escaped, so what is written reads back the same.
    [[nodiscard]] bool SaveXml(const char* path);
    void Clear();

    const std::vector<std::unique_ptr<KbxObjectEntry>>& GetEntries() const { return m_listAllEntries; }
    const std::vector<KbxObjectCategory*>& GetCategories() const { return m_listAllCategories; }
    int32_t m_iMaxCid = 0;
    int32_t m_iMaxOid = 0;

protected:
    // Called after an entry left the tree: the scene unloads the models of that id.
    virtual void OnEntryRemoved(uint32_t /*id*/) {}

private:
    KbxObjectCategory* MakeCategory(KbxObjectCategory* parent, const std::string& name);
    KbxObjectEntry* MakeEntry(KbxObjectCategory* category, const std::string& name, const std::string& file);
    bool SerializeCategory(KbxArchiveIo& io, KbxObjectCategory& category, uint8_t version, int32_t depth);
    bool SerializeEntry(KbxArchiveIo& io, KbxObjectEntry& entry, uint8_t version);
    bool ReadXmlCategory(const qv_base::QvXmlNode& node, KbxObjectCategory& category, int32_t depth);
    void WriteXmlCategory(std::string& out, const KbxObjectCategory& category) const;

    std::vector<std::unique_ptr<KbxObjectEntry>> m_listAllEntries;
    std::vector<KbxObjectCategory*> m_listAllCategories;
    std::vector<std::unique_ptr<KbxObjectEntry>> m_listRemoved;
};
