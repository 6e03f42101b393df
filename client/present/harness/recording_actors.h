#pragma once
// The headless presentation's actor system and ground: actor instances that
// record what is done to them into a shared log, play poses from a small pose
// table (name -> length in ms, 0 for a name that loops forever) and report
// their notifications as the clock advances; a flat or scripted ground; box
// drawing recorded as lines. Tests and the harness tool drive them.
#include "present_actor.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace present_harness {

class CRecordingActors;

class CRecordingActor final : public IPresentActor {
public:
    CRecordingActor(CRecordingActors& owner, std::string name);
    ~CRecordingActor() override;

    bool Build() override;
    void SetPoseNotify(QV_PoseNotify* notify) override { m_pNotify = notify; }
    bool PlayPose(const char* pose, bool loop, float speed) override;
    bool HasCurrentPose() const override { return !m_strPose.empty(); }
    void Start() override;
    bool IsEnding() const override { return m_bEnding; }
    bool IsFinished() const override;
    void SetPlacement(const float pos[3], const float target[3]) override;
    void SetScale(float x, float y, float z) override;
    void Render(uint32_t renderFlags) override;

    // Moves the pose forward; a pose that does not loop finishes at its end.
    void Advance(uint32_t ms);
    const std::string& GetName() const { return m_strName; }
    const float* GetScale() const { return m_afScale; }
    const float* GetPos() const { return m_afPos; }

private:
    CRecordingActors& m_Owner;
    std::string m_strName;
    QV_PoseNotify* m_pNotify = nullptr;
    std::string m_strPose;
    bool m_bLoop = false;
    uint32_t m_dwPoseMs = 0;
    bool m_bEnding = false;
    uint32_t m_dwEndingMs = 0;
    float m_afScale[3] = {1, 1, 1};
    float m_afPos[3] = {};
};

class CRecordingActors final : public IPresentActorSystem {
public:
    // The ending of an effect takes this long before IsFinished answers true
    // (the actor system's own limit is 15000 ms).
    uint32_t m_dwEndingLength = 300;
    // Length of each pose by name; an unlisted pose lasts 1000 ms.
    std::map<std::string, uint32_t> m_mapPoseLength;
    // Names for which no actor file exists; names that fail to build.
    std::set<std::string> m_setMissing;
    std::set<std::string> m_setBuildFails;
    std::vector<std::string> lines;

    std::unique_ptr<IPresentActor> CreateInstance(const char* name) override;
    uint32_t LoadData(int32_t kind, const char* name) override;
    void ReleaseData(uint32_t handle) override;
    size_t HeldDataCount() const { return m_mapData.size(); }
    void Advance(uint32_t ms);
    size_t LiveCount() const { return m_setLive.size(); }
    CRecordingActor* FindLive(const std::string& name) const;

private:
    friend class CRecordingActor;
    std::set<CRecordingActor*> m_setLive;
    std::map<uint32_t, std::string> m_mapData;
    uint32_t m_dwNextData = 1;
};

// A flat ground at m_fHeight inside [0, m_fSize) in x and y, none outside.
class CRecordingGround final : public IPresentGround {
public:
    float m_fHeight = 0.0f;
    float m_fSize = 1000.0f;
    std::vector<std::string> lines;

    bool GetGroundHeight(float x, float y, float* z) const override;
    void DrawBox(const float centre[3], const float halfExtent[3]) override;
};

}  // namespace present_harness
