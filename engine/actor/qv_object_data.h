#pragma once
// QV_ObjectData: the base of every data object of the actor system (actors,
// skins, material libraries, materials, effects). A data object is read once
// from its file, shared by name through the actor engine's pool and never
// changes while instances draw it; per-use state lives in instances
// (QV_ObjectInst). Every actor-system file holds one object: its class header,
// then the body its Serialize reads and writes (see qv_actor_io.h for the
// checked field stream). Main thread only.
#include "qv_dict.h"
#include "qv_mem_block.h"
#include "qv_object.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qv_base {

class QvActorIo;
class QV_ObjectData;

// One instance made from a data object: the base of the actor, skin,
// material library, material and effect instances. An engine class (created
// by name through the class registry, where a plain instance can be made
// too); instances are never written into archives.
class QV_ObjectInst : public QvObject {
    QV_OBJECT_DECLARE(QV_ObjectInst)
public:
    QV_ObjectInst() = default;
    ~QV_ObjectInst() override;
    // The data object was edited: code 1 skin added, 2 skin removed, 3 effect
    // added, 4 effect removed (each at index), 5 material libraries changed.
    // The instance classes rebuild here; the base does nothing.
    virtual void OnDataChange(int code, int index) { (void)code, (void)index; }
    // The actor engine calls OnAttach once the data pointer is set and the
    // instance joined the data's list, and OnRelease before it leaves that
    // list and is deleted: instances take and give back their own state here.
    virtual void OnAttach() {}
    virtual void OnRelease() {}
    // Builds the instance with the current device and its defaults.
    virtual void CreateDefault() {}

    void SetData(QV_ObjectData* data) { m_pData = data; }
    QV_ObjectData* GetData() const { return m_pData; }

    QV_ObjectData* m_pData = nullptr;   // not owned
};

// One resource file a data object needs (kind 1: a texture name).
struct QvResourceRef {
    enum : int32_t { KIND_TEXTURE = 1 };
    int32_t m_iKind = 0;
    std::string m_strName;
};

// How the actor data keeps its resource files in the engine's file cache: the
// graphics device resolves texture names, the sound engine sound names. The
// actor engine installs its implementation; without one nothing is cached.
class QV_ActorResourceCache {
public:
    virtual ~QV_ActorResourceCache() = default;
    virtual void CacheTexture(const std::string& name) = 0;
    virtual void UncacheTexture(const std::string& name) = 0;
    virtual void CacheSoundFile(const std::string& name) = 0;
    virtual void UncacheSoundFile(const std::string& name) = 0;
};
QV_ActorResourceCache* qvGetActorResourceCache();
void qvSetActorResourceCache(QV_ActorResourceCache* cache);
// Caches (or releases) the texture entries of the object's GetResources.
void qvCacheTextureResources(QV_ObjectData& data, bool cache);

// The engine statistics that data evaluation adds to (the actor engine shows
// and clears them per frame).
struct QvActorStatistics {
    int32_t m_iSkeletonBones = 0;
    int32_t m_iVaVertices = 0;
    int32_t m_iSkeletonVertices = 0;
};
QvActorStatistics& qvActorStatistics();

class QV_ObjectData : public QvObject {
    QV_OBJECT_DECLARE(QV_ObjectData)
public:
    enum : uint8_t { ORIGIN_MEMORY = 1, ORIGIN_POOL = 2, ORIGIN_EMBEDDED = 3, ORIGIN_UNPOOLED = 4 };

    QV_ObjectData() = default;
    ~QV_ObjectData() override = default;

    // The properties dictionary and the end byte; subclasses write their own
    // fields after it. Non-zero when the archive reports no error.
    int Serialize(QvArchive* archive) override;
    virtual void CacheResources() {}
    virtual void ReleaseResources() {}
    virtual void GetResources(std::vector<QvResourceRef>& list) { (void)list; }
    // Only allocates; the caller sets the data pointer and attaches it. Null
    // here: the actor engine then makes the actor system's own instance class
    // for the data (qvMakeInstanceOf), or none.
    virtual QV_ObjectInst* CreateInstance() { return nullptr; }
    virtual bool CopyFrom(const QV_ObjectData& source) {
        (void)source;
        return false;
    }
    // OnDataChange(code, index) on every instance, in the order they attached.
    void NotifyInstances(int code, int index);

    // The base fields of a copy: path, key, count, mark, and (when source is
    // another object) the instance list and the properties.
    void CopyBaseFrom(const QV_ObjectData& source);

    void AddInstance(QV_ObjectInst* instance);
    void RemoveInstance(QV_ObjectInst* instance);

    std::string m_strFullPath;
    std::string m_strPoolKey;
    int32_t m_iRefCount = 0;
    uint8_t m_byOrigin = ORIGIN_MEMORY;
    std::vector<QV_ObjectInst*> m_listInstances;   // not owned
    QvDict m_dictProperties;

protected:
    // The common prefix in a field stream (what Serialize does).
    void SerializeBase(QvActorIo& io);
};

// The file forms: one object with its class header. Reading logs the reason
// and answers null on any failure; the caller owns the object.
QvObject* qvReadObjectData(QvArchive& archive);
bool qvWriteObjectData(QvArchive& archive, QvObject& object);
// An embedded object inside another's body: the class header, then the body.
// Reading refuses an object that is not of the expected class (deleted, logged).
template <class T>
T* qvReadEmbedded(QvActorIo& io, const char* what);
QvObject* qvReadEmbeddedObject(QvActorIo& io, const QvClassType& expected, const char* what);
bool qvWriteEmbedded(QvActorIo& io, QvObject& object);

// Files through the engine's file system. Names that come from data pass
// qvIsSafeRelativePath first (the callers check); these open what they get.
QV_ObjectData* qvLoadObjectData(const char* path);
bool qvSaveObjectData(const char* path, QV_ObjectData& object);
// Reads a whole byte block as one object (tools, tests, fuzzing).
QV_ObjectData* qvReadObjectDataFromMemory(const void* data, size_t size);
// The bytes of the object with its class header; empty when writing fails.
std::vector<uint8_t> qvWriteObjectDataToMemory(QV_ObjectData& object);

// A new object of the same class filled by CopyFrom, with no instances; null
// when the class cannot be made or CopyFrom answers false.
QV_ObjectData* qvCloneObjectData(const QV_ObjectData& source);

template <class T>
T* qvReadEmbedded(QvActorIo& io, const char* what) {
    return static_cast<T*>(qvReadEmbeddedObject(io, T::s_classType, what));
}

}  // namespace qv_base
