/*
 * Owns a block's scene objects in a map keyed by uid and loads, saves, numbers and prunes them.
 * Loading goes from Serialize into LoadFromSerialize, which rebuilds the map, lets BindModel tie
 * models to library entries and derives the next free number from the uids it stored. A model
 * without an entry is only marked: PurgeMarked asks the owner to detach marked objects, and
 * RemoveUnused destroys those no map cell links to. The owner supplies library, shadows and links,
 * so set it before loading.
 */
#include "kbx_block_obj_mgr.h"

#include "kbx_obj.h"
#include "kbx_object_library.h"
#include "kbxb_archive_io.h"
#include "kbxb_scene.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

QV_OBJECT_IMPLEMENT_ABSTRACT(KbxObject, qv_base::QvObject, 0);
QV_EVENT_MAP_NONE(KbxObject);

namespace {

// "The UID (0x%08X) of the object added to the block is a duplicate; not added"
constexpr char DUPLICATE_UID[] = "\xCC\xED\xBC\xD3\xB5\xBD\xB3\xA1\xBE\xB0\xBF\xE9\xB5\xC4Object\xB5\xC4UID(0x%08X)"
                                 "\xD6\xD8\xB8\xB4\xA3\xAC\xCE\xDE\xB7\xA8\xCC\xED\xBC\xD3\n";
// Smallest object record: a class reference and the uid.
constexpr int64_t MIN_OBJECT_BYTES = 3 + 4;

}  // namespace

KbxBlockObjMgr::~KbxBlockObjMgr() { Clear(); }

// Destroys the objects too, so pointers obtained from Find or kept after Add dangle from here on.
void KbxBlockObjMgr::Clear() {
    m_mapObjects.clear();
    m_dwNextNumber = 1;
}

KbxObject* KbxBlockObjMgr::Find(uint32_t uid) const {
    auto it = m_mapObjects.find(uid);
    return it == m_mapObjects.end() ? nullptr : it->second.get();
}

// With lookUp, a missing library entry marks the object for PurgeMarked instead of failing the
// load. Without it the entry already on the object is kept, and only the occlusion flag and shade
// are set.
void KbxBlockObjMgr::BindModel(KbxObject& object, bool lookUp) {
    if (object.m_iKind != KbxObject::KIND_ACTOR || !object.m_bIsModel) return;
    object.m_bOcclusionTest = 1;
    if (lookUp) {
        KbxObjectLibrary* library = m_pOwner != nullptr ? m_pOwner->GetObjLibrary() : nullptr;
        object.m_pEntry = library != nullptr ? library->Find(object.m_dwModelId) : nullptr;
        if (object.m_pEntry == nullptr) {
            KbxSceneWarn("\xBE\xAF\xB8\xE6: ID\xCE\xAA[%d]\xB5\xC4\xC4\xA3\xD0\xCD\xD5\xD2\xB2\xBB\xB5\xBD\xA3\xAC"
                         "\xB8\xC3\xCE\xEF\xBC\xFE\xBD\xAB\xB1\xBB\xC9\xBE\xB3\xFD.\n",
                         int32_t(object.m_dwModelId));
            object.m_bPendingDelete = 1;
        }
    }
    if (object.m_pEntry != nullptr && object.m_pEntry->m_bTakeShade && m_pOwner != nullptr)
        object.m_dwShade = m_pOwner->GetShadowColor(object.m_fX, object.m_fY);
}

// Works in both directions, as the io calls read or write to suit the archive. The next number
// read here is discarded: LoadFromSerialize works out its own.
bool KbxBlockObjMgr::Serialize(qv_base::QvArchive* archive) {
    KbxArchiveIo io(archive);
    uint8_t version = VERSION;
    io(version)(m_dwNextNumber);
    if (io.IsLoading()) {
        if (!io.Ok()) {
            KbxSceneError("KbxBlockObjMgr::Serialize: object list cut short\n");
            Clear();
            return false;
        }
        return LoadFromSerialize(archive, version);
    }
    uint32_t count = uint32_t(m_mapObjects.size());
    io(count);
    if (!io.Ok()) return false;
    // Written in uid order, so a block that is loaded and saved again is
    // byte-identical (the map's own order changes from one load to the next).
    std::vector<std::pair<uint32_t, KbxObject*>> ordered;
    ordered.reserve(m_mapObjects.size());
    for (auto& [uid, object] : m_mapObjects) ordered.emplace_back(uid, object.get());
    std::sort(ordered.begin(), ordered.end());
    for (const auto& [uid, object] : ordered)
        if (!archive->WriteObject(object, true)) return false;
    return io.Ok();
}

bool KbxBlockObjMgr::LoadFromSerialize(qv_base::QvArchive* archive, uint8_t /*version*/) {
    Clear();
    KbxArchiveIo io(archive);
    uint32_t count = 0;
    io(count);
    // Widening to 64 bits keeps a huge count from wrapping past the check. A count of 1000 needs
    // at least 7000 bytes, so a false one is refused before objects are made.
    if (!io.Ok() || int64_t(count) * MIN_OBJECT_BYTES > io.Left()) {
        KbxSceneError("KbxBlockObjMgr::LoadFromSerialize: %u objects do not fit the %lld bytes left\n", count,
                      static_cast<long long>(io.Left()));
        Clear();
        return false;
    }
    // Starts at 0 so that the final increment gives 1 for an empty list. Numbers 3, 17 and 5 leave
    // a maximum of 17, hence a next number of 18.
    m_dwNextNumber = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Only scene objects may come out of a block's object list.
        const qv_base::QvClassType* type = qv_base::QvClassType::ReadFromArchive(archive);
        qv_base::QvObject* read = nullptr;
        if (type != nullptr && type->IsDerivedFrom(&KbxObject::s_classType)) read = archive->ReadObject(type);
        if (read == nullptr) {
            KbxSceneError("KbxBlockObjMgr::LoadFromSerialize\xA3\xBA\xB7\xA2\xCF\xD6\xD2\xBB\xB8\xF6\xB2\xBB\xC4\xDC"
                          "\xB4\xB4\xBD\xA8\xB5\xC4Object\n");
            // Without a class there is no length to skip by: the rest cannot be found.
            if (type == nullptr || qv_base::qvArchiveFailed(*archive)) break;
            continue;
        }
        std::unique_ptr<KbxObject> object(static_cast<KbxObject*>(read));
        object->m_pScene = m_pOwner != nullptr ? m_pOwner->GetObjScene() : nullptr;
        BindModel(*object, true);
        const uint32_t uid = object->m_dwUid;
        if (m_mapObjects.count(uid) != 0) {
            // A second object under one uid could never be found: refused, not leaked.
            KbxSceneError(DUPLICATE_UID, uid);
            continue;
        }
        // The mask drops the block id in the top byte, so 0x02000010 counts as 16.
        m_dwNextNumber = std::max(m_dwNextNumber, uid & NUMBER_MASK);
        m_mapObjects.emplace(uid, std::move(object));
    }
    m_dwNextNumber += 1;
    return true;
}

// BindModel runs before the uid check, so a refused object may already have its flag and shade
// changed. Ownership passes only at the emplace.
bool KbxBlockObjMgr::Add(KbxObject* object) {
    if (object == nullptr) return false;
    BindModel(*object, false);
    if (m_mapObjects.count(object->m_dwUid) != 0) {
        KbxSceneError(DUPLICATE_UID, object->m_dwUid);
        return false;
    }
    m_mapObjects.emplace(object->m_dwUid, std::unique_ptr<KbxObject>(object));
    return true;
}

// Does nothing when the uid is taken, no owner is set or the owner returns no placeholder.
void KbxBlockObjMgr::AddPlaceholder(uint32_t uid) {
    if (m_mapObjects.count(uid) != 0 || m_pOwner == nullptr) return;
    KbxObject* placeholder = m_pOwner->CreatePlaceholder();
    if (placeholder == nullptr) return;
    placeholder->m_dwUid = uid;
    m_mapObjects.emplace(uid, std::unique_ptr<KbxObject>(placeholder));
}

uint32_t KbxBlockObjMgr::NewUid() {
    const uint32_t id = m_pOwner != nullptr ? m_pOwner->GetObjBlockMapId() : 0;
    // Id 9 and number 18 give 0x09000012. The mask keeps a large number out of the id byte.
    return (id << 24) | (m_dwNextNumber++ & NUMBER_MASK);
}

void KbxBlockObjMgr::RefreshShades() {
    for (auto& [uid, object] : m_mapObjects) {
        if (object->m_pEntry != nullptr && object->m_pEntry->m_bTakeShade && m_pOwner != nullptr)
            object->m_dwShade = m_pOwner->GetShadowColor(object->m_fX, object->m_fY);
    }
}

void KbxBlockObjMgr::PurgeMarked() {
    if (m_pOwner == nullptr) return;
    // Collected first, because DetachObject changes the cells being visited. The set also turns
    // several links to one object into a single detach call.
    std::set<KbxObject*> marked;
    m_pOwner->VisitMapCellLinks([&](KbxObject* object) {
        if (object != nullptr && object->m_bPendingDelete) marked.insert(object);
    });
    for (KbxObject* object : marked) m_pOwner->DetachObject(object);
}

void KbxBlockObjMgr::RemoveUnused() {
    std::unordered_map<KbxObject*, int32_t> counts;
    // Starting at zero keeps unlinked objects in the tally. Without an owner no links are counted,
    // and all objects are removed.
    for (auto& [uid, object] : m_mapObjects) counts[object.get()] = 0;
    if (m_pOwner != nullptr) {
        m_pOwner->VisitMapCellLinks([&](KbxObject* object) {
            auto it = counts.find(object);
            if (it != counts.end()) ++it->second;
        });
    }
    // Walks counts rather than the map, so erasing from the map cannot invalidate this loop.
    for (auto& [object, count] : counts) {
        if (count != 0) continue;
        const uint32_t uid = object->m_dwUid;
        KbxSceneInfo("\xBC\xEC\xB2\xE9\xB5\xBD\xC3\xBB\xD3\xD0\xD4\xDA\xB3\xA1\xBE\xB0\xBF\xE9\xD6\xD0\xCA\xB9\xD3\xC3"
                     "\xB5\xC4\xCE\xEF\xBC\xFE[0x%x]\n",
                     uid);
        auto it = m_mapObjects.find(uid);
        // The pointer is compared as well, because a different object may be filed under this uid.
        if (it == m_mapObjects.end() || it->second.get() != object) {
            KbxSceneError("\xB4\xD3\xB3\xA1\xBE\xB0\xBF\xE9\xC9\xBE\xB3\xFD\xB5\xC4Object\xB5\xC4UID(0x%08X)"
                          "\xC3\xBB\xD3\xD0\xD5\xD2\xB5\xBD\xA3\xAC\xCE\xDE\xB7\xA8\xC9\xBE\xB3\xFD\n",
                          uid);
            // Filed under another key (its uid changed since): found by identity.
            it = std::find_if(m_mapObjects.begin(), m_mapObjects.end(),
                              [target = object](const auto& item) { return item.second.get() == target; });
        }
        if (it != m_mapObjects.end()) m_mapObjects.erase(it);
    }
}
