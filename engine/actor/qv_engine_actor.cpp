/*
 * Pools loaded data objects under their file key and ties the instances built on them to reference
 * counts. CreateInstance turns a name into a key, Load finds or reads the data, and
 * CreateInstanceFromData links the two; ReleaseInstance undoes this through Release, which queues
 * data at count 0 as idle. Idle data stays in the pool map as well as in the queue until Load
 * revives it or DeleteData frees it. Init must come before Update, because the update walk finds
 * the engine and its roots through the pointer that Init sets.
 */
#include "qv_engine_actor.h"

#include "qv_actor_instance.h"
#include "qv_actor_io.h"
#include "qv_effect_instance.h"
#include "qv_eft_inst_blur.h"
#include "qv_eft_inst_dyn_ribbon.h"
#include "qv_eft_inst_emitter.h"
#include "qv_file_path.h"
#include "qv_hardware.h"
#include "qv_log.h"
#include "qv_material.h"
#include "qv_mtl_instance.h"
#include "qv_skin_instance.h"
#include "qvg_device.h"

#include <cstdio>

namespace qv_base {

QV_EVENT_MAP_NONE(QvEngineActor)
QV_OBJECT_IMPLEMENT(QvEngineActor, QvEngine, 0);

namespace {

// Set by Init and cleared by Shutdown, not by the constructor, so an engine that merely exists is
// not found by GetInstance.
QvEngineActor* g_pEngineSystemActor = nullptr;

// A counter without a frequency gives 0, so times built on it come out as 0 instead of dividing by
// zero.
double SecondsPerTick() {
    const double frequency = qvGetPerfFrequency();
    return frequency > 0 ? 1.0 / frequency : 0.0;
}

}  // namespace

QvEngineActor::QvEngineActor() { SetName("actor"); }

// An engine whose Init was refused, or that was shut down already, skips Shutdown here. The idle
// queue is still walked, because Shutdown itself can refill it while it releases the instance
// tree.
QvEngineActor::~QvEngineActor() {
    if (g_pEngineSystemActor == this) Shutdown();
    // Data nobody references any more goes first, without a word.
    for (QV_ObjectData* data : m_listIdle) DeleteData(data);
    // DeleteData takes an object out of the pool map but not out of this queue, so the pointers
    // left here are dead.
    m_listIdle.clear();
    if (!m_mapPool.empty()) {
        if (QvLog* log = qvActorLog()) log->Info("object pool leak:");
        DumpPool();
        // Still referenced at exit: the owners are gone with the program, so
        // the data is freed here rather than leaked.
        std::vector<QV_ObjectData*> left;
        left.reserve(m_mapPool.size());
        // The pointers are copied out first because DeleteData erases from m_mapPool, which would
        // invalidate the iterator of a loop over the map.
        for (const auto& entry : m_mapPool) left.push_back(entry.second);
        for (QV_ObjectData* data : left) DeleteData(data);
    }
    m_mapPool.clear();
}

QvEngineActor* QvEngineActor::GetInstance() { return g_pEngineSystemActor; }

bool QvEngineActor::Init(QvIni* config) {
    (void)config;
    // This also refuses a second Init of the same engine without a Shutdown between, which would
    // overwrite the two roots and lose their trees.
    if (g_pEngineSystemActor != nullptr) {
        if (QvLog* log = qvActorLog()) log->Error("actor_sys: assertion failed: g_pEngineSystemActor==NULL\n");
        return false;
    }
    g_pEngineSystemActor = this;
    m_pActiveRoot = new QV_ActorInstance();
    m_pInactiveRoot = new QV_ActorInstance();
    return true;
}

// Data that the tree gives back below is queued as idle again after the first clear; it stays in
// the pool and is freed by the destructor.
void QvEngineActor::Shutdown() {
    for (QV_ObjectData* data : m_listIdle) DeleteData(data);
    m_listIdle.clear();
    // The instances still in the tree give their references back first, so
    // that what they held is counted down and not reported as a leak.
    // A released instance hands its children to the active root: go on
    // until both roots are empty.
    for (;;) {
        QV_ActorInstance* next = nullptr;
        if (m_pActiveRoot != nullptr && m_pActiveRoot->GetFirstChild() != nullptr) {
            next = m_pActiveRoot->GetFirstChild();
        } else if (m_pInactiveRoot != nullptr && m_pInactiveRoot->GetFirstChild() != nullptr) {
            next = m_pInactiveRoot->GetFirstChild();
        }
        if (next == nullptr) break;
        ReleaseInstance(next);
    }
    // The loop ends only when both roots are childless, so these deletes take no other instance
    // along.
    delete m_pActiveRoot;
    delete m_pInactiveRoot;
    // The materials' shared pixel shader belonged to this run's device.
    QV_MtlInstStandard::ResetSharedPixelShader();
    m_pActiveRoot = nullptr;
    m_pInactiveRoot = nullptr;
    DumpPool();
    // Cleared last, so code run by the releases above can still reach the engine through
    // GetInstance.
    if (g_pEngineSystemActor == this) g_pEngineSystemActor = nullptr;
}

// Both statistics are zeroed before the walk, so whatever was gathered since the previous Update
// has to be read before this call.
void QvEngineActor::Update(int32_t elapsedMs) {
    m_statistics = QvEngineActorStatistics{};
    qvActorStatistics() = QvActorStatistics{};
    // The product is cut to whole milliseconds and the rest is not carried over: 33 at scale 0.5
    // is 16.5 and advances the instances by 16.
    qvUpdateActorInstances(int32_t(m_fTimeScale * float(elapsedMs)));
}

void qvUpdateActorInstances(int32_t elapsedMs) {
    QvEngineActor* engine = QvEngineActor::GetInstance();
    if (engine == nullptr) return;
    QvEngineActorStatistics& stats = *engine->GetStatistics();
    // Read once, so that switching the timing during the walk cannot leave a start without its
    // end.
    const bool timed = engine->IsStatisticsTimed();
    // Subtracting the start and adding the end leaves the difference: from 0, a start of 1000 and
    // an end of 1250 give 250 ticks.
    if (timed) stats.m_dUpdateTime -= qvGetPerfCounterF();
    if (QV_ActorInstance* root = engine->GetActiveRoot()) {
        for (QV_ActorInstance* child = root->GetFirstChild(); child != nullptr;) {
            // Taken before the update, since a child that moves to the other root or goes away in
            // its Update could no longer lead to its old neighbour.
            QV_ActorInstance* next = child->GetNextSibling();
            child->Update(elapsedMs);
            child = next;
        }
    }
    // Only direct children of the root are counted; what hangs below an inactive instance is not
    // in this number.
    if (QV_ActorInstance* root = engine->GetInactiveRoot()) stats.m_iInactiveInstances += root->GetChildCount();
    if (timed) stats.m_dUpdateTime += qvGetPerfCounterF();
}

// The order of the calls is the search order, and the first directory that yields the object wins.
// Paths are compared as plain text, so two spellings of one folder are two entries.
void QvEngineActor::AddSearchPath(const char* path, int32_t kind) {
    if (path == nullptr || kind < 0 || kind >= KIND_COUNT) return;
    // A folder listed already is searched once (several starters add theirs).
    for (const std::string& listed : m_listSearch[kind])
        if (listed == path) return;
    m_listSearch[kind].emplace_back(path);
}

const char* QvEngineActor::GetExtension(int32_t kind) {
    // Indexed by the KIND_ values. A new kind needs its entry at the same position, since a
    // missing one would be a null pointer that the callers append to a string.
    static const char* const extensions[KIND_COUNT] = {".qva", ".qvs", ".qvm", ".qvf"};
    return kind >= 0 && kind < KIND_COUNT ? extensions[kind] : "";
}

// Each successful call takes one reference, to be given back with Release. A pooled key is
// answered before the kind is looked at.
QV_ObjectData* QvEngineActor::Load(const char* key, int32_t kind) {
    if (key == nullptr) return nullptr;
    const auto found = m_mapPool.find(key);
    if (found != m_mapPool.end()) {
        QV_ObjectData* data = found->second;
        // Only data at count 0 can be queued. It must leave the queue before it is used again, or
        // a later eviction would delete it under its new holder.
        if (data->m_iRefCount == 0) {
            for (auto it = m_listIdle.begin(); it != m_listIdle.end(); ++it) {
                if (*it == data) {
                    m_listIdle.erase(it);
                    break;
                }
            }
        }
        data->m_iRefCount += 1;
        return data;
    }
    // Keys come from data files: nothing may leave the search directories.
    if (kind >= 0 && kind < KIND_COUNT && qvIsSafeRelativePath(key)) {
        for (const std::string& path : m_listSearch[kind]) {
            const std::string full = path + key;
            QV_ObjectData* data = LoadFromFile(full.c_str(), kind);
            // A missing file and an unreadable one are treated alike: the next directory is tried.
            if (data == nullptr) continue;
            // Release decides by this mark, and both Release and DeleteData find the pool entry
            // again through m_strPoolKey.
            data->m_byOrigin = QV_ObjectData::ORIGIN_POOL;
            data->m_strFullPath = full;
            data->m_strPoolKey = key;
            data->m_iRefCount = 0;
            m_mapPool[key] = data;
            // Pooled and counted before CacheResources runs, so a Load of the same key from inside
            // it would find this object instead of reading the file again.
            data->m_iRefCount = 1;
            data->CacheResources();
            if (QvLog* log = qvActorLog()) log->Info("pool: load %s ok, ref = %d\n", key, data->m_iRefCount);
            return data;
        }
    }
    if (QvLog* log = qvActorLog()) log->Info("%s: Load Failed, Can't find file [%s].\n", "QvEngineActor::Load", key);
    return nullptr;
}

QV_ObjectData* QvEngineActor::LoadData(const char* name, int32_t kind) {
    if (name == nullptr) return nullptr;
    const std::string key = std::string(name) + GetExtension(kind);
    return Load(key.c_str(), kind);
}

// Gives back a bare object; Load adds the origin, key and count. The time is logged in seconds
// with two decimals, so a read of 4 ms shows as 0.00.
QV_ObjectData* QvEngineActor::LoadFromFile(const char* path, int32_t kind) {
    (void)kind;
    const double start = qvGetPerfCounterF();
    QV_ObjectData* data = qvLoadObjectData(path);
    if (data == nullptr) return nullptr;
    const double used = (qvGetPerfCounterF() - start) * SecondsPerTick();
    if (QvLog* log = qvActorLog()) log->Info("%s: load %s from disk,time used = %2.2f\n", "QvEngineActor::LoadFromFile", path, used);
    return data;
}

QV_ObjectInst* QvEngineActor::CreateInstance(int32_t kind, const char* name) {
    if (name == nullptr) return nullptr;
    const std::string key = std::string(name) + GetExtension(kind);
    QV_ObjectData* data = Load(key.c_str(), kind);
    if (data == nullptr) return nullptr;
    QV_ObjectInst* instance = CreateInstanceFromData(kind, data);
    // No instance class for this data: the reference goes back.
    if (instance == nullptr) Release(data);
    return instance;
}

QV_ObjectInst* qvMakeInstanceOf(QV_ObjectData* data) {
    if (data == nullptr) return nullptr;
    if (QV_ObjectInst* own = data->CreateInstance()) return own;
    // The instance classes of the actor system's own data.
    if (dynamic_cast<QV_Actor*>(data) != nullptr) return new QV_ActorInstance();
    // dynamic_cast also accepts derived classes and the first match wins, so a case for a subclass
    // has to stand above the one for its base.
    if (dynamic_cast<QV_Skin*>(data) != nullptr) return new QV_SkinInstance();
    if (dynamic_cast<QV_MaterialLib*>(data) != nullptr) return new QV_MtlLibInstance();
    if (dynamic_cast<QV_MtlStandard*>(data) != nullptr) return new QV_MtlInstStandard();
    if (dynamic_cast<QV_MtlBlend*>(data) != nullptr) return new QV_MtlInstBlend();
    if (dynamic_cast<QV_EffectEmitter*>(data) != nullptr) return new QV_EftInstEmitter();
    if (dynamic_cast<QV_EffectBlur*>(data) != nullptr) return new QV_EftInstBlur();
    if (dynamic_cast<QV_EffectDynRibbon*>(data) != nullptr) return new QV_EftInstDynRibbon();
    return nullptr;
}

QV_ObjectInst* QvEngineActor::CreateInstanceFromData(int32_t kind, QV_ObjectData* data) {
    (void)kind;
    if (data == nullptr) return nullptr;
    QV_ObjectInst* instance = qvMakeInstanceOf(data);
    if (instance == nullptr) return nullptr;
    auto* effect = dynamic_cast<QV_EffectInstance*>(instance);
    auto* effectData = dynamic_cast<QV_Effect*>(data);
    // Attach needs the data as a QV_Effect, so both casts must succeed; any other pair is linked
    // by hand in both directions.
    if (effect != nullptr && effectData != nullptr) {
        effect->Attach(effectData);
    } else {
        instance->m_pData = data;
        data->AddInstance(instance);
    }
    if (dynamic_cast<QV_ActorInstance*>(instance) != nullptr) m_statistics.m_iActors += 1;
    instance->OnAttach();
    return instance;
}

// For pooled data this gives back one reference, so the instance must own one, as those from
// CreateInstance do.
void QvEngineActor::ReleaseInstance(QV_ObjectInst* instance) {
    if (instance == nullptr) return;
    instance->OnRelease();
    QV_ObjectData* data = instance->m_pData;
    // Taken off the data's list before the reference goes back, so that data going idle does not
    // list an instance about to be deleted.
    if (data != nullptr) data->RemoveInstance(instance);
    Release(data);
    delete instance;
}

void QvEngineActor::Release(QV_ObjectData* data) {
    if (data == nullptr) return;
    switch (data->m_byOrigin) {
    case QV_ObjectData::ORIGIN_POOL: {
        const auto found = m_mapPool.find(data->m_strPoolKey);
        // The pointer is compared too: an object that carries a pooled key without being the
        // pooled object is logged and keeps its count.
        if (found == m_mapPool.end() || found->second != data) {
            if (QvLog* log = qvActorLog()) log->Info("unload object %s failed", data->m_strFullPath.c_str());
            return;
        }
        // A count already at 0 is idle: a surplus release must not queue it twice.
        if (data->m_iRefCount <= 0) return;
        data->m_iRefCount -= 1;
        if (data->m_iRefCount == 0) QueueIdle(data);
        return;
    }
    case QV_ObjectData::ORIGIN_EMBEDDED:
    case QV_ObjectData::ORIGIN_UNPOOLED:
        return;
    default:
        if (QvLog* log = qvActorLog()) log->Info("unload object type error [%d]\n", int(data->m_byOrigin));
        return;
    }
}

void QvEngineActor::QueueIdle(QV_ObjectData* data) {
    // With a0 to a19 waiting, the arrival of a20 deletes a0 and 20 remain. Age runs from the last
    // release, not from the load, as revived data rejoins at the back.
    if (!m_listIdle.empty() && m_listIdle.size() >= IDLE_CAPACITY) {
        QV_ObjectData* oldest = m_listIdle.front();
        m_listIdle.pop_front();
        DeleteData(oldest);
    }
    m_listIdle.push_back(data);
}

// The caller must have taken the object off the idle queue or be about to clear it.
void QvEngineActor::DeleteData(QV_ObjectData* data) {
    if (QvLog* log = qvActorLog()) log->Info("delete obj [%s] ref = 0\n", data->m_strPoolKey.c_str());
    data->ReleaseResources();
    // The key is read from the object, so the entry has to be erased before the delete.
    const auto found = m_mapPool.find(data->m_strPoolKey);
    if (found != m_mapPool.end() && found->second == data) m_mapPool.erase(found);
    delete data;
}

void QvEngineActor::DumpPool() {
    QvLog* log = qvActorLog();
    if (log == nullptr) return;
    log->Info("char pool size = %d:\n", int(m_mapPool.size()));
    for (const auto& entry : m_mapPool) {
        log->Info("\tname = %s, ref = %d\n", entry.second->m_strFullPath.c_str(), entry.second->m_iRefCount);
    }
}

void QvEngineActor::DrawStatistics(qv_graph::QvgDevice* device) {
    if (device == nullptr) return;
    static char s_szLine[1024];
    const QvEngineActorStatistics& s = m_statistics;
    const QvActorStatistics& data = qvActorStatistics();
    // Turns ticks into milliseconds: at 10,000,000 ticks a second the factor is 0.0001, and 25,000
    // ticks show as 2.50.
    const double ms = SecondsPerTick() * 1000.0;
    // The value keeps its own type on its way to snprintf, so counts need %d and times %2.2f. Each
    // line overwrites the one before in the shared buffer.
    auto line = [device](const char* format, auto value) {
        std::snprintf(s_szLine, sizeof(s_szLine), format, value);
        device->AddStatText(s_szLine);
    };
    device->AddStatText("Actor:\n");
    // Idle objects are counted as well, since they stay in the map.
    line("%d objs\n", int(m_mapPool.size()));
    line("%d active actor inst\n", s.m_iActiveInstances);
    line("%d unactive actor inst\n", s.m_iInactiveInstances);
    line("%2.2f render ms\n", s.m_dRenderTime * ms);
    line("%2.2f core render ms\n", s.m_dCoreRenderTime * ms);
    line("%2.2f phy ms\n", s.m_dUpdateTime * ms);
    line("%2.2f bone ms\n", s.m_dBoneTime * ms);
    line("%2.2f skin ms\n", s.m_dSkinTime * ms);
    line("%2.2f shadow ms\n", s.m_dShadowTime * ms);
    line("%d actor\n", s.m_iActors);
    line("%d va vtx\n", data.m_iVaVertices);
    line("%d skel vtx\n", data.m_iSkeletonVertices);
    line("%d skel bone\n", data.m_iSkeletonBones);
    line("%d actor tri\n", s.m_iActorTriangles);
    line("%d skin tri\n", s.m_iSkinTriangles);
    line("%d effect tri\n", s.m_iEffectTriangles);
    line("%d particle tri\n", s.m_iParticleTriangles);
    line("%d projector tri\n", s.m_iProjectorTriangles);
    line("%d ribbon tri\n", s.m_iRibbonTriangles);
}

}  // namespace qv_base
