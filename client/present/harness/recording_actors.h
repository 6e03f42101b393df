#pragma once
// The headless presentation's actor system and ground: actor instances that
// record what is done to them into a shared log, play poses from a small pose
// table (name -> length in ms, 0 for a name that loops forever) and report
// their notifications as the clock advances; a flat or scripted ground; box
// drawing recorded as lines. Tests and the harness tool drive them.
#include "present_actor.h"

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace present_harness {

class CRecordingActors;

class CRecordingActor final : public IPresentActor {
    friend class CRecordingActors;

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
    bool HasPose(const char* pose) const override;
    const char* GetCurrentPose() const override { return m_strPose.c_str(); }
    bool GetPoseFrames(const char* pose, int32_t* first, int32_t* last) const override;
    bool PlayPoseInTime(const char* pose, uint32_t durationMs, bool loop) override;
    void StopPose() override;
    int32_t GetSkinCount() const override { return int32_t(m_vecSkin.size()); }
    const char* GetSkinName(int32_t index) const override;
    bool AddSkin(const char* name) override;
    bool RemoveSkin(const char* name) override;
    bool SetSkinMaterial(int32_t index, const char* materialLibrary) override;
    bool AttachTo(IPresentActor* parent, const char* bone) override;
    void Detach() override;
    void SetMatrix(const float m[16]) override;
    void GetMatrix(float m[16]) const override;
    void GetScale(float out[3]) const override;
    // Every bone but the missing ones, at its offset (m_mapBoneOffsets, else
    // the origin) through the placement rows scaled by the instance's scale.
    bool GetBoneMatrix(const char* bone, float m[16]) const override;
    bool GetBox(bool actorData, float centre[3], float half[3]) const override;
    void SetColor(float r, float g, float b) override;
    void SetAlpha(float alpha) override { m_fAlpha = alpha; }
    void SetPoseSpeed(float speed) override { m_fPoseSpeed = speed; }
    void SetHoldTime(uint32_t ms) override { m_dwHoldMs = ms; }
    uint32_t GetHoldTime() const override { return m_dwHoldMs; }
    float GetPoseSpeed() const { return m_fPoseSpeed; }
    void RenderPass(int32_t pass, uint32_t renderFlags) override;
    void RenderSilhouette() override;
    void AppendSilhouette(std::vector<float>& xyz, std::vector<uint32_t>& indices) override;
    // What a test set with SetOutsideView.
    bool IsOutsideView() const override { return m_bOutsideView; }
    void SetOutsideView(bool outside) { m_bOutsideView = outside; }

    // Moves the pose forward; a pose that does not loop finishes at its end.
    void Advance(uint32_t ms);
    const std::string& GetName() const { return m_strName; }
    const float* GetScale() const { return m_afScale; }
    const float* GetPos() const { return m_afPos; }
    const float* GetMatrixRows() const { return m_afMatrix; }
    const std::string& GetParentBone() const { return m_strBone; }
    float GetAlpha() const { return m_fAlpha; }
    const float* GetColor() const { return m_afColor; }

private:
    uint32_t PoseLength(const std::string& pose) const;

    CRecordingActors& m_Owner;
    std::string m_strName;
    QV_PoseNotify* m_pNotify = nullptr;
    bool m_bOutsideView = false;
    std::string m_strPose;
    bool m_bLoop = false;
    uint32_t m_dwPoseMs = 0;
    uint32_t m_dwTimedLength = 0;
    bool m_bEnding = false;
    uint32_t m_dwEndingMs = 0;
    float m_afScale[3] = {1, 1, 1};
    float m_afPos[3] = {};
    float m_afMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<std::string> m_vecSkin;
    std::string m_strParent;
    std::string m_strBone;
    float m_fAlpha = 1.0f;
    float m_fPoseSpeed = 1.0f;
    uint32_t m_dwHoldMs = 0;
    float m_afColor[3] = {1, 1, 1};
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
    // Poses an actor has, by actor name; an actor not listed has every pose.
    std::map<std::string, std::set<std::string>> m_mapPoses;
    // Skins an actor starts with, by actor name.
    std::map<std::string, std::vector<std::string>> m_mapSkins;
    // Bones no actor has, and skins no file exists for.
    std::set<std::string> m_setMissingBones;
    // Offset of a bone in its actor's space, by "actor:bone".
    std::map<std::string, std::array<float, 3>> m_mapBoneOffsets;
    // Bounding box of every instance: centre and half extents.
    float m_afBoxCentre[3] = {0.0f, 0.0f, 20.0f};
    float m_afBoxHalf[3] = {10.0f, 10.0f, 20.0f};
    std::vector<std::string> lines;

    std::unique_ptr<IPresentActor> CreateInstance(const char* name) override;
    uint32_t LoadByName(int32_t kind, const char* name) override;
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

// A ground at m_fHeight + m_fSlopeX * x inside [0, m_fSize) in x and y,
// none outside; a terrain colour where m_bColour is set; ground triangles (a
// quad of two) in any box when m_bTriangles is set.
class CRecordingGround final : public IPresentGround {
public:
    float m_fHeight = 0.0f;
    float m_fSlopeX = 0.0f;
    float m_fSize = 1000.0f;
    bool m_bColour = false;
    float m_afColour[3] = {1.0f, 1.0f, 1.0f};
    uint64_t m_qwRevision = 0;   // the terrain revision answered
    bool m_bTriangles = false;
    std::vector<std::string> lines;

    bool GetGroundHeight(float x, float y, float* z) const override;
    void DrawBox(const float centre[3], const float halfExtent[3]) override;
    bool GetGroundNormal(float x, float y, float normal[3]) const override;
    uint64_t GetTerrainRevision() const override { return m_qwRevision; }
    bool GetTerrainColor(float x, float y, float rgb[3]) const override;
    bool GetTrianglesInBox(const float centre[3], const float half[3], float* vertices, int32_t maxVertices,
                           uint16_t* indices, int32_t maxIndices, int32_t* vertexCount,
                           int32_t* indexCount) const override;
};

}  // namespace present_harness
