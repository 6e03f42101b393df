#pragma once
// KbxBlockObjMgr: the scene objects placed in one block, kept by UID and
// owned here. Reads and writes them as part of the block's graph file, gives
// new objects their UIDs, binds library models to their object-library
// entries as they are read, and lets the scene detach models whose entry is
// missing. The block that embeds the manager answers through
// KbxBlockObjOwner. Main thread only.
#include "kbx_obj.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

namespace qv_base {
class QvArchive;
}

class KbxObjectLibrary;
class KbxScene;

// What the manager asks of its block.
class KbxBlockObjOwner {
public:
    virtual ~KbxBlockObjOwner() = default;
    virtual KbxScene* GetObjScene() = 0;
    virtual uint8_t GetObjBlockMapId() = 0;
    virtual KbxObjectLibrary* GetObjLibrary() = 0;
    // The block's shadow value at a world point.
    virtual uint32_t GetShadowColor(float x, float y) = 0;
    // Every object link of the block's 256 map cells, row-major, each cell's links in order.
    virtual void VisitMapCellLinks(const std::function<void(KbxObject*)>& visit) = 0;
    // Takes the object off the render list and out of every map cell.
    virtual void DetachObject(KbxObject* object) = 0;
    // A placeholder object for a uid that the block refers to before it is read.
    virtual KbxObject* CreatePlaceholder() { return nullptr; }
};

class KbxBlockObjMgr {
public:
    static constexpr uint8_t VERSION = 1;
    static constexpr uint32_t NUMBER_MASK = 0xFFFFFF;

    KbxBlockObjMgr() = default;
    ~KbxBlockObjMgr();
    KbxBlockObjMgr(const KbxBlockObjMgr&) = delete;
    KbxBlockObjMgr& operator=(const KbxBlockObjMgr&) = delete;

    bool SetOwner(KbxBlockObjOwner* owner) {
        m_pOwner = owner;
        return true;
    }
    // False when the archive failed or the content is damaged (then the
    // manager is left empty).
    [[nodiscard]] bool Serialize(qv_base::QvArchive* archive);
    [[nodiscard]] bool LoadFromSerialize(qv_base::QvArchive* archive, uint8_t version);
    KbxObject* Find(uint32_t uid) const;
    // Takes ownership on success; a null object or a uid in use fails (the
    // caller keeps the object).
    [[nodiscard]] bool Add(KbxObject* object);
    void AddPlaceholder(uint32_t uid);
    uint32_t NewUid();
    void ResetNumbers() { m_dwNextNumber = 1; }
    void RefreshShades();
    void PurgeMarked();
    void RemoveUnused();
    void Clear();

    uint32_t GetNextNumber() const { return m_dwNextNumber; }
    size_t GetCount() const { return m_mapObjects.size(); }

private:
    void BindModel(KbxObject& object, bool lookUp);

    KbxBlockObjOwner* m_pOwner = nullptr;
    uint32_t m_dwNextNumber = 1;
    std::unordered_map<uint32_t, std::unique_ptr<KbxObject>> m_mapObjects;
};
