/*
 * Registers the actor data classes and carries data objects between archives, memory, files and
 * copies. Loading reads the whole file into bytes, wraps them in a memory archive and lets
 * ReadObject make the class named in the header and read its body; saving builds the same bytes
 * first and then writes them in one go. SerializeBase handles both directions of the common
 * prefix. The resource cache pointer, the embedding depth and the statistics are plain state
 * shared by the whole process.
 */
#include "qv_object_data.h"

#include "qv_actor.h"
#include "qv_actor_io.h"
#include "qv_effect.h"
#include "qv_file.h"
#include "qv_force_field.h"
#include "qv_log.h"
#include "qv_material.h"
#include "qv_mem_packet_archive.h"
#include "qv_memory_archive.h"
#include "qv_skin.h"

#include <algorithm>

namespace qv_base {

// Every class of the actor data registers here, with the base class every
// user of the library links, so that a file can name any of them.
QV_EVENT_MAP_NONE(QV_ObjectData);
QV_OBJECT_IMPLEMENT(QV_ObjectData, QvObject, 0);
QV_EVENT_MAP_NONE(QV_Actor);
QV_OBJECT_IMPLEMENT(QV_Actor, QV_ObjectData, 0);
QV_EVENT_MAP_NONE(QV_Skin);
QV_OBJECT_IMPLEMENT_ABSTRACT(QV_Skin, QV_ObjectData, 0);
QV_EVENT_MAP_NONE(QV_VaSkin);
QV_OBJECT_IMPLEMENT(QV_VaSkin, QV_Skin, 0);
QV_EVENT_MAP_NONE(QV_SkelSkin);
QV_OBJECT_IMPLEMENT(QV_SkelSkin, QV_Skin, 0);
QV_EVENT_MAP_NONE(QV_SkinSpec);
QV_OBJECT_IMPLEMENT(QV_SkinSpec, QV_Skin, 0);
QV_EVENT_MAP_NONE(QV_Material);
QV_OBJECT_IMPLEMENT_ABSTRACT(QV_Material, QV_ObjectData, 0);
QV_EVENT_MAP_NONE(QV_MtlStandard);
QV_OBJECT_IMPLEMENT(QV_MtlStandard, QV_Material, 0);
QV_EVENT_MAP_NONE(QV_MtlBlend);
QV_OBJECT_IMPLEMENT(QV_MtlBlend, QV_Material, 0);
QV_EVENT_MAP_NONE(QV_MaterialLib);
QV_OBJECT_IMPLEMENT(QV_MaterialLib, QV_ObjectData, 0);
QV_EVENT_MAP_NONE(QV_Effect);
QV_OBJECT_IMPLEMENT_ABSTRACT(QV_Effect, QV_ObjectData, 0);
QV_EVENT_MAP_NONE(QV_EffectEmitter);
QV_OBJECT_IMPLEMENT(QV_EffectEmitter, QV_Effect, 0);
QV_EVENT_MAP_NONE(QV_EffectRibbon);
QV_OBJECT_IMPLEMENT(QV_EffectRibbon, QV_Effect, 0);
QV_EVENT_MAP_NONE(QV_EffectDynRibbon);
QV_OBJECT_IMPLEMENT(QV_EffectDynRibbon, QV_Effect, 0);
QV_EVENT_MAP_NONE(QV_EffectBlur);
QV_OBJECT_IMPLEMENT(QV_EffectBlur, QV_Effect, 0);
QV_EVENT_MAP_NONE(QV_EffectProjector);
QV_OBJECT_IMPLEMENT(QV_EffectProjector, QV_Effect, 0);
QV_EVENT_MAP_NONE(QV_ForceField);
// Based on QvObject and not on QV_ObjectData, so qvReadObjectDataFromMemory refuses a file that
// holds one.
QV_OBJECT_IMPLEMENT(QV_ForceField, QvObject, 0);
QV_EVENT_MAP_NONE(QV_FFVortex);
QV_OBJECT_IMPLEMENT(QV_FFVortex, QV_ForceField, 0);
QV_EVENT_MAP_NONE(QV_FFBomb);
QV_OBJECT_IMPLEMENT(QV_FFBomb, QV_ForceField, 0);

namespace {

QV_ActorResourceCache* g_pResourceCache = nullptr;
// Objects embedded in objects: a file that nests them deeper than any real
// data does is refused before the stack runs out.
constexpr int MAX_EMBEDDING = 8;
// Counts the embedded reads now open on the stack, not the objects read so far: two materials side
// by side start from the same value.
int g_iEmbedding = 0;

// Climbs the base chain comparing addresses of class descriptors, so a subclass is accepted: a
// QV_SkelSkin passes for QV_Skin on the second step.
bool IsOfClass(const QvObject& object, const QvClassType& expected) {
    for (const QvClassType* type = object.GetClassType(); type != nullptr; type = type->GetBase()) {
        if (type == &expected) return true;
    }
    return false;
}

}  // namespace

QV_ActorResourceCache* qvGetActorResourceCache() { return g_pResourceCache; }
void qvSetActorResourceCache(QV_ActorResourceCache* cache) { g_pResourceCache = cache; }

// A name listed twice is cached or released twice, so the two directions balance only if
// GetResources gives the same list both times.
void qvCacheTextureResources(QV_ObjectData& data, bool cache) {
    QV_ActorResourceCache* resources = qvGetActorResourceCache();
    if (resources == nullptr) return;
    std::vector<QvResourceRef> list;
    data.GetResources(list);
    for (const QvResourceRef& ref : list) {
        if (ref.m_iKind != QvResourceRef::KIND_TEXTURE) continue;
        if (cache) {
            resources->CacheTexture(ref.m_strName);
        } else {
            resources->UncacheTexture(ref.m_strName);
        }
    }
}

QvActorStatistics& qvActorStatistics() {
    static QvActorStatistics statistics;
    return statistics;
}

int QV_ObjectData::Serialize(QvArchive* archive) {
    QvActorIo io(*archive);
    SerializeBase(io);
    return io.Ok() ? 1 : 0;
}

// An empty dictionary takes 5 bytes, the marker -1 and the end byte. Otherwise the marker 1, the
// count, and a key and value for each entry come before the end byte.
void QV_ObjectData::SerializeBase(QvActorIo& io) {
    if (!io.Ok()) return;
    QvArchive& ar = io.Archive();
    if (io.Loading()) {
        // A marker other than 1 is an empty dictionary with nothing after it.
        m_dictProperties.Clear();
        m_dictProperties.SerializeArchive(ar);
        if (!io.Ok()) {
            io.Fail("properties refused");
            return;
        }
    } else if (m_dictProperties.GetCount() == 0) {
        int32_t marker = -1;
        io.I32(marker);
    } else {
        // Entries in key order, so that a file read and written again keeps its bytes.
        std::vector<std::string> keys;
        std::string key;
        for (QvDictValue* value = m_dictProperties.GetFirst(&key); value != nullptr;
             value = m_dictProperties.GetNext(&key)) {
            keys.push_back(key);
        }
        std::sort(keys.begin(), keys.end());
        int32_t marker = 1;
        int32_t count = int32_t(keys.size());
        io.I32(marker);
        io.I32(count);
        // The keys were just taken from this dictionary, so Find has an entry for each. Once a
        // string has failed, no further value is written.
        for (std::string& name : keys) {
            io.String(name);
            if (io.Ok()) m_dictProperties.Find(name.c_str())->SerializeArchive(ar);
        }
    }
    io.End();
}

// An instance added during the call is not told of this change; one removed during it still is, so
// it must stay alive until the loop ends.
void QV_ObjectData::NotifyInstances(int code, int index) {
    // Over a snapshot: an instance may detach itself while it is told.
    const std::vector<QV_ObjectInst*> instances = m_listInstances;
    for (QV_ObjectInst* instance : instances) instance->OnDataChange(code, index);
}

// Takes the count and the instance list along with the names, so a caller that wants an
// independent object must reset them, as qvCloneObjectData does with the list.
void QV_ObjectData::CopyBaseFrom(const QV_ObjectData& source) {
    m_strFullPath = source.m_strFullPath;
    m_strPoolKey = source.m_strPoolKey;
    m_iRefCount = source.m_iRefCount;
    m_byOrigin = source.m_byOrigin;
    if (&source != this) {
        m_listInstances = source.m_listInstances;
        m_dictProperties = source.m_dictProperties;
    }
}

// A null or an instance already listed is ignored, so no instance is told twice of one change.
void QV_ObjectData::AddInstance(QV_ObjectInst* instance) {
    if (instance != nullptr && std::find(m_listInstances.begin(), m_listInstances.end(), instance) ==
                                   m_listInstances.end()) {
        m_listInstances.push_back(instance);
    }
}

void QV_ObjectData::RemoveInstance(QV_ObjectInst* instance) {
    m_listInstances.erase(std::remove(m_listInstances.begin(), m_listInstances.end(), instance),
                          m_listInstances.end());
}

QvObject* qvReadObjectData(QvArchive& archive) { return archive.ReadObject(nullptr); }

bool qvWriteObjectData(QvArchive& archive, QvObject& object) {
    return archive.WriteObject(&object, true) && !qvArchiveFailed(archive);
}

// ReadObject runs the embedded object's own reading, which may come back here for a deeper one.
// The counter stands at 0 to 7 when a level is accepted, and a ninth level is refused before any
// of its bytes are read.
QvObject* qvReadEmbeddedObject(QvActorIo& io, const QvClassType& expected, const char* what) {
    if (!io.Ok()) return nullptr;
    if (g_iEmbedding >= MAX_EMBEDDING) {
        io.Fail("%s: objects nested deeper than %d", what, MAX_EMBEDDING);
        return nullptr;
    }
    ++g_iEmbedding;
    QvObject* object = io.Archive().ReadObject(nullptr);
    // Lowered before the refusals below can return, or each refused object would use up a level
    // for good.
    --g_iEmbedding;
    if (object == nullptr) {
        io.Fail("%s: embedded object refused", what);
        return nullptr;
    }
    // qvReadEmbedded casts the result with static_cast, so this test is what makes that cast
    // valid.
    if (!IsOfClass(*object, expected)) {
        io.Fail("%s: embedded %s is not a %s", what, object->GetClassType()->GetName(), expected.GetName());
        delete object;
        return nullptr;
    }
    return object;
}

bool qvWriteEmbedded(QvActorIo& io, QvObject& object) {
    if (!io.Ok()) return false;
    if (!io.Archive().WriteObject(&object, true)) io.Archive().SetError();
    return io.Ok();
}

QV_ObjectData* qvReadObjectDataFromMemory(const void* data, size_t size) {
    if (size > size_t(INT32_MAX)) return nullptr;
    QvMemoryArchive archive(data, int32_t(size));
    QvObject* object = qvReadObjectData(archive);
    if (object == nullptr) return nullptr;
    auto* result = dynamic_cast<QV_ObjectData*>(object);
    if (result == nullptr) {
        if (QvLog* log = qvActorLog()) log->Error("actor data: %s is not a data object\n", object->GetClassType()->GetName());
        delete object;
    }
    return result;
}

// A good result holds at least the class header, so an empty vector can only mean failure. 4096 is
// a starting size, not a limit.
std::vector<uint8_t> qvWriteObjectDataToMemory(QV_ObjectData& object) {
    QvMemoryArchive archive;
    if (!archive.BeginWrite(4096) || !qvWriteObjectData(archive, object)) return {};
    return std::vector<uint8_t>(archive.GetStart(), archive.GetStart() + archive.GetSize());
}

// A file that cannot be opened gives null with no message from here; one that opens but cannot be
// read or parsed is logged with its path.
QV_ObjectData* qvLoadObjectData(const char* path) {
    QvFile* fs = qvGetEngineFileSystem();
    if (fs == nullptr || path == nullptr) return nullptr;
    QvArchive* file = fs->OpenRead(path, QvFile::READ_SILENT);
    if (file == nullptr) return nullptr;
    std::vector<uint8_t> bytes;
    const bool read = qvReadWhole(*file, bytes);
    fs->Close(file);
    if (!read) {
        if (QvLog* log = qvActorLog()) log->Error("actor data: cannot read %s\n", path);
        return nullptr;
    }
    QV_ObjectData* object = qvReadObjectDataFromMemory(bytes.data(), bytes.size());
    if (object == nullptr) {
        if (QvLog* log = qvActorLog()) log->Error("actor data: %s refused\n", path);
    }
    return object;
}

// The bytes are complete before the file is touched, so an object that fails to serialize leaves
// an existing file as it was.
bool qvSaveObjectData(const char* path, QV_ObjectData& object) {
    QvFile* fs = qvGetEngineFileSystem();
    if (fs == nullptr || path == nullptr) return false;
    const std::vector<uint8_t> bytes = qvWriteObjectDataToMemory(object);
    if (bytes.empty()) return false;
    return qvWriteFileSafely(*fs, path, false, [&bytes](QvArchive& out) {
        std::vector<uint8_t> copy = bytes;
        return out.Serialize(copy.data(), int32_t(copy.size())) == int32_t(copy.size()) && !out.IsError();
    });
}

QV_ObjectData* qvCloneObjectData(const QV_ObjectData& source) {
    QvObject* made = source.GetClassType()->CreateObject();
    auto* copy = dynamic_cast<QV_ObjectData*>(made);
    if (copy == nullptr) {
        delete made;
        return nullptr;
    }
    if (!copy->CopyFrom(source)) {
        delete copy;
        return nullptr;
    }
    // CopyFrom may have copied the list through CopyBaseFrom, but those instances still point at
    // the source. Key, origin and reference count stay as CopyFrom left them.
    copy->m_listInstances.clear();
    return copy;
}

}  // namespace qv_base
