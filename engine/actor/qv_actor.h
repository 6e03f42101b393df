#pragma once
// QV_Actor: the data of one animated model (".qva"): a skeleton whose bones
// carry one model-space matrix per frame, named poses that cut the frames
// into animations with timed events, the embedded skins and effects, one box
// per frame, related actor files whose poses merge in on demand, and display
// properties. The only state that changes after loading is the bones' current
// matrices (rewritten by ComputeSkeleton, copied by every instance at once)
// and merges, which only append. Main thread only.
#include "qv_object_data.h"
#include "qvm_matrix.h"
#include "qvm_vertex.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qv_base {

class QV_Effect;
class QV_Skin;

struct SBoneTrailSample {
    int16_t x = 0, y = 0, z = 0;   // hundredths of a unit
};

struct SBoneTrailFrame {
    int16_t m_nLast = 0;   // last sample index the ribbon reads
    std::vector<SBoneTrailSample> m_vecSamples;
};

struct SBone {
    std::string m_strName;
    std::string m_strParent = "NULL";
    uint8_t m_byHasFrames = 0;
    std::vector<QvMatrix12> m_vecFrames;   // model space, one per frame
    std::vector<SBoneTrailFrame> m_vecTrailFrames;
    std::vector<int> m_vecChildren;        // bone indices, built by Build
    QvMatrix12 m_matCurrent;
    QvMatrix12 m_matCurrentRotation;

    SBone();
};

struct SPoseEvent {
    std::string m_strName;
    std::string m_strParam;
    int32_t m_iFrame = 0;
};

struct SPose {
    std::string m_strName;
    int32_t m_iFirstFrame = 0;
    int32_t m_iLastFrame = 0;   // inclusive
    std::vector<SPoseEvent> m_vecEvents;
};

struct SFrameBox {
    QvVector3 m_vSize{0, 0, 0};     // half extents
    QvVector3 m_vCentre{0, 0, 0};
};

struct SActorStatistics {
    int32_t m_iVertices = 0;
    int32_t m_iTriangles = 0;
    int32_t m_iBones = 0;
    int32_t m_iSkins = 0;
    int32_t m_iSubsets = 0;
    int32_t m_iEffects = 0;
};

class QV_Actor final : public QV_ObjectData {
    QV_OBJECT_DECLARE(QV_Actor)
public:
    static constexpr int32_t VERSION = 100;

    QV_Actor() = default;
    ~QV_Actor() override;

    // The actor body both ways; reading marks skins and effects embedded
    // and builds the skeleton. Refuses any version but 100.
    int Serialize(QvArchive* archive) override;
    void CacheResources() override;
    void ReleaseResources() override;
    void GetResources(std::vector<QvResourceRef>& list) override;

    [[nodiscard]] bool Save(QvArchive* archive) { return Serialize(archive) != 0; }
    [[nodiscard]] bool Load(QvArchive* archive) { return Serialize(archive) != 0; }
    // Links every bone to its parent. False (logged) when a parent chain
    // loops, which would make the evaluation run forever.
    [[nodiscard]] bool Build();

    SBone* FindBone(const char* name);
    // The low 8 bits of index select the bone.
    SBone* GetBone(int index);
    bool FindBoneIndex(const char* name, uint8_t& index) const;
    SPose* FindPose(const char* name);
    QV_Skin* FindSkin(const char* name) const;
    // Writes every current matrix below bone 0 for the frame; false for a
    // frame outside the animation.
    bool ComputeSkeleton(float frame, int ignored = 0);
    // Whether ComputeSkeleton takes the frame (inside the animation).
    bool IsFrameInRange(float frame) const;
    // Merges the related files once (names confined to the game folder).
    bool LoadRelatedActs();
    // Merges a related actor's frames, boxes and poses (see the file format
    // notes in the source).
    void MergeRelated(const QV_Actor& related);
    bool CopyPoseEvents(const QV_Actor& source);
    void GetStatistics(SActorStatistics& out) const;
    void DumpInfo() const;
    // An instance's accumulated scale: the actor's scale times the
    // instance's, axis by axis, times the parent's when there is one.
    QvVector3 AccumulateScale(const QvVector3& scale, const QvVector3* parentScale) const;

    std::vector<SBone> m_vecBones;
    std::map<std::string, SPose> m_mapPoses;   // key order is the write order
    int32_t m_iFrameCount = 0;
    uint8_t m_byReserved = 0;
    std::vector<QV_Skin*> m_vecSkins;          // owned
    std::vector<QV_Effect*> m_vecEffects;      // owned
    std::vector<SFrameBox> m_vecFrameBoxes;
    std::vector<std::string> m_vecRelatedFiles;
    std::string m_strName1 = "Full";
    std::string m_strName2 = "Dynamic";
    int32_t m_iShadowMode = 2;
    int32_t m_iLightingMode = 1;
    float m_fPoseSpeed = 1.0f;
    bool m_bDepthTest = true;
    uint8_t m_aStoredFlags[2] = {1, 1};
    float m_fAlpha = 1.0f;
    QvVector3 m_vScale{1, 1, 1};
    QvVector3 m_vOffset{0, 0, 0};
    bool m_bRelatedLoaded = false;
    std::vector<std::string> m_vecCachedSounds;

private:
    void SerializeBody(QvActorIo& io);
    void EvaluateBones(int frame);

    // EvaluateBones' walk, kept from call to call: every instance of the
    // actor evaluates the bones at every frame it moves to.
    std::vector<int> m_vecBoneStack;
};

}  // namespace qv_base
