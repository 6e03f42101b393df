#pragma once
// CSceneObject: a presentation object that exists only to be seen: a missile,
// a presented weapon or an area effect. It shows one actor instance, keeps a
// position and the point it faces, receives its actor's pose notifications
// and is ticked and drawn every frame until it clears its active flag. The
// presentation scene owns the missiles and area effects; a creature owns its
// weapons. Main thread only.
#include "kbx_obj_kinds.h"
#include "present_actor.h"

#include <cmath>
#include <cstdint>
#include <memory>

class CPresent;
class CPresentCreature;
class CPresentScene;

// The straight-line distance between two scene points (x, y, z).
inline float SceneDistance(const float a[3], const float b[3]) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// A scene object of the engine's kind that shows an actor owned by game code,
// so that the class registry knows it and its kinds; the presentation scene,
// not the scene graph, ticks and draws it.
class CSceneObject : public KbxObjAgentShadow, public QV_PoseNotify {
    QV_OBJECT_DECLARE(CSceneObject)

public:
    // Kind codes (m_nType).
    static constexpr int32_t TYPE_SCENE_OBJECT = 0;
    static constexpr int32_t TYPE_TRACK_MISSILE = 1;
    static constexpr int32_t TYPE_POINTING_MISSILE = 2;
    static constexpr int32_t TYPE_PARABOLA_MISSILE = 3;
    static constexpr int32_t TYPE_ELLIPSE_MISSILE = 4;
    static constexpr int32_t TYPE_PATH_WEAPON = 5;
    static constexpr int32_t TYPE_NORMAL_WEAPON = 6;
    static constexpr int32_t TYPE_AREA_EFFECT = 7;

    explicit CSceneObject(int32_t type = TYPE_SCENE_OBJECT) : m_nType(type) {}
    ~CSceneObject() override;
    CSceneObject(const CSceneObject&) = delete;
    CSceneObject& operator=(const CSceneObject&) = delete;

    // Loads the actor of the act file (a plain name only: names come from
    // data rows) and makes this object its pose receiver. The context is the
    // kind's launch record; the base does not read it.
    virtual bool Init(CPresent* present, CPresentScene* scene, CPresentCreature* cre, const char* actFile,
                      const void* context);
    // Releases the actor; the object is finished.
    virtual bool Shutdown(int32_t flags);
    // Counts the time; false (logged) once inactive.
    virtual bool Tick(uint32_t ms);
    // Places the actor at m_vPos facing m_vTarget.
    virtual bool _TickPosition();
    virtual void Render(int32_t pass, uint32_t flags);
    using KbxObjAgentShadow::Render;

    bool SetActive(int32_t active) {
        m_nActiveFlag = active;
        return true;
    }
    bool IsActive() const { return m_nActiveFlag != 0; }
    int32_t GetType() const { return m_nType; }
    uint32_t GetCreatureId() const { return m_dwCreatureId; }
    const float* GetPos() const { return m_vPos; }
    const float* GetTarget() const { return m_vTarget; }
    IPresentActor* GetActor() const { return m_pGraph.get(); }
    int32_t GetTotalTime() const { return m_nTotalTime; }

protected:
    // Creates and builds an instance of a plain name; null when there is none.
    std::unique_ptr<IPresentActor> MakeInstance(const char* name) const;
    // The shared parts of a flight step, each logged with the caller's op.
    // The start: false while inactive; *moves is false for a frame of 0 ms,
    // which moves nothing (the next frame with time goes on).
    bool StartStep(uint32_t ms, const char* op, bool* moves) const;
    // The base's step: ends the object (false) when it failed.
    bool BaseStepOrEnd(bool ok, const char* op);
    // The end: ends the object (false) unless its actor could be placed.
    bool PlaceOrEnd(const char* op);

    int32_t m_nType;
    int32_t m_nActiveFlag = 0;
    int32_t m_nTotalTime = 0;
    CPresent* m_pPresent = nullptr;
    CPresentScene* m_pScene = nullptr;
    uint32_t m_dwCreatureId = 0;
    std::unique_ptr<IPresentActor> m_pGraph;
    float m_vPos[3] = {0, 0, 0};
    float m_vTarget[3] = {0, 0, 0};
};
