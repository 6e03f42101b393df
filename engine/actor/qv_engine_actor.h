#pragma once
// QvEngineActor: the engine service "actor". It owns the pool of loaded data
// objects (actors, skins, material libraries, effects) keyed by name with
// reference counts, keeps up to 20 unreferenced ones loaded in an idle queue
// so that a later load revives them without reading the file, searches each
// kind's directories, makes and releases instances, holds the active and the
// inactive root of the actor instance tree, advances the active instances
// every tick and keeps the frame statistics of the actor system. Main thread
// only.
#include "qv_engine.h"
#include "qv_object_data.h"

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv_graph {
class QvgDevice;
}

namespace qv_base {

class QV_ActorInstance;

// Zeroed at the start of every Update. Times are counter ticks.
struct QvEngineActorStatistics {
    double m_dBoneTime = 0;
    double m_dSkinTime = 0;
    double m_dUpdateTime = 0;
    double m_dRenderTime = 0;
    double m_dCoreRenderTime = 0;
    double m_dShadowTime = 0;
    double m_dStreamFillTime = 0;
    int32_t m_iActorTriangles = 0;
    int32_t m_iSkinTriangles = 0;
    int32_t m_iEffectTriangles = 0;
    int32_t m_iParticleTriangles = 0;
    int32_t m_iProjectorTriangles = 0;
    int32_t m_iRibbonTriangles = 0;
    int32_t m_iActors = 0;   // actor instances created since the last Update
    int32_t m_iActiveInstances = 0;
    int32_t m_iInactiveInstances = 0;
};

class QvEngineActor : public QvEngine {
    QV_OBJECT_DECLARE(QvEngineActor)
public:
    enum : int32_t { KIND_ACTOR = 0, KIND_SKIN = 1, KIND_MATERIAL_LIB = 2, KIND_EFFECT = 3, KIND_COUNT = 4 };
    static constexpr size_t IDLE_CAPACITY = 20;

    QvEngineActor();
    // Releases every pool entry and deletes what nobody references any more;
    // data still referenced is logged as a leak and deleted too.
    ~QvEngineActor() override;

    static QvEngineActor* GetInstance();

    const char* GetName() const override { return "actor"; }
    // Refuses (logged, false) while another actor engine is running.
    [[nodiscard]] bool Init(QvIni* config) override;
    void Shutdown() override;
    void Update(int32_t elapsedMs) override;
    bool NeedUpdate() override { return true; }

    // The path is a directory prefix with its own trailing separator. Kinds
    // outside 0..3 are ignored, and so is a path the kind lists already.
    void AddSearchPath(const char* path, int32_t kind);
    static const char* GetExtension(int32_t kind);

    // The pooled load: the key carries the extension. Null when no search
    // path of the kind yields the object.
    QV_ObjectData* Load(const char* key, int32_t kind);
    QV_ObjectData* LoadData(const char* name, int32_t kind);
    // Reads one object from a file through the engine file system.
    virtual QV_ObjectData* LoadFromFile(const char* path, int32_t kind);

    // The instance takes the reference that the load took.
    QV_ObjectInst* CreateInstance(int32_t kind, const char* name);
    // Takes no reference (for data embedded in data already held).
    QV_ObjectInst* CreateInstanceFromData(int32_t kind, QV_ObjectData* data);
    void ReleaseInstance(QV_ObjectInst* instance);
    void Release(QV_ObjectData* data);
    void ReleaseData(QV_ObjectData* data) { Release(data); }

    void DrawStatistics(qv_graph::QvgDevice* device);
    void DumpPool();
    void SetTimeScale(float scale) { m_fTimeScale = scale; }
    float GetTimeScale() const { return m_fTimeScale; }
    QvEngineActorStatistics* GetStatistics() { return &m_statistics; }
    // The statistics' times are measured only while their lines are shown
    // ("sstat actor on"): a frame of a hundred actors reads the clock a
    // thousand times for them otherwise. Off: the times stay 0.
    void SetStatisticsTimed(bool on) { m_bStatisticsTimed = on; }
    bool IsStatisticsTimed() const { return m_bStatisticsTimed; }
    // The statistics when their times are measured, else null.
    QvEngineActorStatistics* GetTimedStatistics() { return m_bStatisticsTimed ? &m_statistics : nullptr; }

    QV_ActorInstance* GetActiveRoot() const { return m_pActiveRoot; }
    QV_ActorInstance* GetInactiveRoot() const { return m_pInactiveRoot; }
    size_t GetPoolSize() const { return m_mapPool.size(); }
    size_t GetIdleCount() const { return m_listIdle.size(); }

    // Host hooks and switches.
    using ReceiverGeometryFn = bool (*)(const float* box, float* positions, int32_t* vertexCount, uint16_t* indices,
                                        int32_t* indexCount, float scale);
    ReceiverGeometryFn m_pfnReceiverGeometry = nullptr;
    void (*m_pfnHostHook2)() = nullptr;
    void (*m_pfnHostHook3)() = nullptr;
    bool m_bRender = true;
    bool m_bShadow = true;
    bool m_bProjectorDebug = false;
    bool m_bHelp = false;
    bool m_bBounds = true;
    bool m_bBoneDebug = false;
    int32_t m_iTextureLevel = 1;

private:
    void QueueIdle(QV_ObjectData* data);
    void DeleteData(QV_ObjectData* data);

    float m_fTimeScale = 1.0f;
    bool m_bStatisticsTimed = false;
    std::unordered_map<std::string, QV_ObjectData*> m_mapPool;
    std::vector<std::string> m_listSearch[KIND_COUNT];
    std::deque<QV_ObjectData*> m_listIdle;   // oldest first
    QV_ActorInstance* m_pActiveRoot = nullptr;
    QV_ActorInstance* m_pInactiveRoot = nullptr;
    QvEngineActorStatistics m_statistics;
};

// The instance class of a data object: its own CreateInstance, else the
// actor system's class for actors, skins, libraries, materials and the
// effects that have instance classes (emitter, blur, dynamic ribbon); null
// for data without one.
QV_ObjectInst* qvMakeInstanceOf(QV_ObjectData* data);

// Updates every child of the engine's active root (each recursing into its
// own children) and counts the inactive ones.
void qvUpdateActorInstances(int32_t elapsedMs);

}  // namespace qv_base
