#pragma once
// Effect data: the animated decorations of an actor (particle emitters,
// ribbons, dynamic ribbons, after-image blur, projected textures). Each is a
// data object stored alone in an ".qvf" file or embedded in an actor file:
// the common prefix, the name, then the class's members. Enumerations are
// stored twice, as the number the instances read and as a display name that
// nothing interprets; both load and save unchanged. Later members sit in
// extension blocks that older files may stop before (defaults then stand).
#include "qv_keyframe.h"
#include "qv_material.h"
#include "qv_object_data.h"
#include "qvm_vertex.h"

#include <string>
#include <vector>

namespace qv_base {

class QV_ForceField;

class QV_Effect : public QV_ObjectData {
    QV_OBJECT_DECLARE(QV_Effect)
public:
    int Serialize(QvArchive* archive) override;
    void CacheResources() override;
    void ReleaseResources() override;
    // Base fields, the name and the class's members of another effect of the
    // same class; false for another class.
    bool CopyFrom(const QV_ObjectData& source) override;
    virtual void OnEffectHook() {}

    std::string m_strName;

protected:
    // The members after the name, with the class's final byte.
    virtual void SerializeMembers(QvActorIo& io) = 0;
    virtual void CopyMembers(const QV_Effect& source) = 0;
};

struct SEmitterParams {
    std::string m_strEmitModeName = "Normal";
    std::string m_strAnchorName = "Normal";
    std::string m_strParticleKindName = "Board";
    std::string m_strBlendName = "Add";
    std::string m_strFacingName = "Full";
    int32_t m_iEmitMode = 0;
    int32_t m_iParticleKind = 0;
    int32_t m_iAnchor = 0;
    int32_t m_iBlendKind = 3;
    int32_t m_iFacing = 1;
    std::string m_strPivotName = "X0Y0";
    int32_t m_iPivot = 0;
    int32_t m_iLifetime = 2000;
    float m_fRate = 10.0f;
    float m_fPeak = 0.5f;
    uint8_t m_byNoDepthTest = 0;
    float m_aAlpha[3] = {1, 1, 1};
    float m_aColorStart[3] = {1, 1, 1};
    float m_aColorMiddle[3] = {1, 1, 1};
    float m_aColorEnd[3] = {1, 1, 1};
    int32_t m_aFrame[3] = {1, 1, 1};
    float m_aScaleStart[3] = {1, 1, 1};
    float m_aScaleMiddle[3] = {1, 1, 1};
    float m_aScaleEnd[3] = {1, 1, 1};
    std::string m_strTexture;
    int32_t m_iSheetColumns = 1;
    int32_t m_iSheetRows = 1;
    uint8_t m_byAnimatedSheet = 0;
    uint8_t m_byRandomFrame = 0;
    float m_aBoxMin[3] = {0, 0, 0};
    float m_aBoxMax[3] = {0, 0, 0};
    float m_aSizeMin[3] = {5, 5, 1};
    float m_aSizeMax[3] = {5, 5, 1};
    keyframe<SEmitterKey> m_track;
    float m_aVelocityMin[3] = {0, 0, 20};
    float m_aVelocityMax[3] = {0, 0, 20};
    float m_aAccelMin[3] = {0, 0, 0};
    float m_aAccelMax[3] = {0, 0, 0};
    std::string m_strEmitBone;
    uint8_t m_byVelocityInEmitterSpace = 1;
    uint8_t m_byLocalPositions = 0;
    std::string m_strGatherBone;
    int32_t m_iGatherTime = 0;
    int32_t m_iSlowPercent = 0;
    std::string m_strParticleActor;
    uint8_t m_byEndWithPose = 0;
    uint8_t m_byPoseLoop = 1;
    std::string m_strParticlePose = "effect";
    // Extension block 1.
    float m_aRotationStart[3] = {0, 0, 0};
    float m_aRotationMiddle[3] = {0, 0, 0};
    float m_aRotationEnd[3] = {0, 0, 0};
    uint8_t m_byFlag53 = 1;
    // Extension block 2.
    uint8_t m_byIgnoreOwnerTransform = 0;
};

class QV_EffectEmitter final : public QV_Effect {
    QV_OBJECT_DECLARE(QV_EffectEmitter)
public:
    // A new instance of the effect's instance class, bound to this data.
    QV_ObjectInst* CreateInstance() override;
    QV_EffectEmitter() = default;
    ~QV_EffectEmitter() override;
    void GetResources(std::vector<QvResourceRef>& list) override;
    // Takes ownership of the field.
    void AddForceField(QV_ForceField* field);
    const std::vector<QV_ForceField*>& ForceFields() const { return m_vecForceFields; }

    SEmitterParams m_param;

protected:
    void SerializeMembers(QvActorIo& io) override;
    void CopyMembers(const QV_Effect& source) override;

private:
    void ClearForceFields();
    std::vector<QV_ForceField*> m_vecForceFields;   // owned, never null
};

struct SRibbonParams {
    std::string m_strBlend1Name = "Add";
    int32_t m_iBlend1 = 3;
    keyframe<SRibbonKey> m_track;
    uint8_t m_byDepthTest = 1;
    std::string m_strTexture1;
    std::string m_strBoneA;
    std::string m_strBoneB;
    float m_aValues[4] = {1, 1, 1, 1};
    std::string m_strTexture2;
    std::string m_strBlend2Name = "Sub";
    int32_t m_iBlend2 = 4;
    uint8_t m_byAnimatedSheet = 0;
    uint8_t m_byRandomFrame = 0;
    int32_t m_iSheetColumns = 1;
    int32_t m_iSheetRows = 1;
    int32_t m_iSheetFrameTime = 1;
    // Extension block 1.
    std::string m_strShape;
    float m_fUScale = 1.0f;
    float m_fVScale = 1.0f;
    // Extension block 2.
    uint8_t m_byFlipU = 0;
    uint8_t m_byFlipV = 0;
};

class QV_EffectRibbon final : public QV_Effect {
    QV_OBJECT_DECLARE(QV_EffectRibbon)
public:
    // A new instance of the effect's instance class, bound to this data.
    QV_ObjectInst* CreateInstance() override;
    void GetResources(std::vector<QvResourceRef>& list) override;
    SRibbonParams m_param;

protected:
    void SerializeMembers(QvActorIo& io) override;
    void CopyMembers(const QV_Effect& source) override;
};

struct SDynRibbonParams {
    std::string m_strBlend1Name = "Add";
    int32_t m_iBlend1 = 3;
    keyframe<SDynRibbonKey> m_track;
    uint8_t m_byDepthTest = 1;
    std::string m_strTexture1;
    std::string m_strBoneA;
    std::string m_strBoneB;
    float m_fAlpha = 1.0f;
    int32_t m_iSampleInterval = 30;
    std::string m_strTexture2;
    std::string m_strBlend2Name = "Sub";
    int32_t m_iBlend2 = 4;
    uint8_t m_byAnimatedSheet = 0;
    uint8_t m_byRandomFrame = 0;
    int32_t m_iSheetColumns = 1;
    int32_t m_iSheetRows = 1;
    int32_t m_iSheetFrameTime = 1;
    int32_t m_iHold = 100;
    int32_t m_iFadeIn = 100;
    int32_t m_iFadeOut = 100;
    float m_fPeak = 0.5f;
    float m_aStart[3] = {1, 1, 1};
    float m_aMiddle[3] = {1, 1, 1};
    float m_aEnd[3] = {1, 1, 1};
};

class QV_EffectDynRibbon final : public QV_Effect {
    QV_OBJECT_DECLARE(QV_EffectDynRibbon)
public:
    // A new instance of the effect's instance class, bound to this data.
    QV_ObjectInst* CreateInstance() override;
    void GetResources(std::vector<QvResourceRef>& list) override;
    SDynRibbonParams m_param;

protected:
    void SerializeMembers(QvActorIo& io) override;
    void CopyMembers(const QV_Effect& source) override;
};

struct SBlurParams {
    uint8_t m_byNoDepthTest = 0;
    int32_t m_iValue2 = 5;
    int32_t m_iInterval = 50;
    float m_fAlphaStart = 0.5f;
    float m_fAlphaEnd = 0.1f;
    std::string m_strGhostActor;   // empty: the owning actor
    keyframe<SBlurKey> m_track;
    int32_t m_iLife = 250;
};

class QV_EffectBlur final : public QV_Effect {
    QV_OBJECT_DECLARE(QV_EffectBlur)
public:
    // A new instance of the effect's instance class, bound to this data.
    QV_ObjectInst* CreateInstance() override;
    SBlurParams m_param;

protected:
    void SerializeMembers(QvActorIo& io) override;
    void CopyMembers(const QV_Effect& source) override;
};

struct SProjectorParams {
    SProjectorParams() {
        m_render.m_iBlendMode = 3;
        m_render.m_strBlendName = "Add";
    }
    float m_fFov = 45.0f;
    float m_fAspect = 1.0f;
    float m_fNear = 20.0f;
    float m_fFar = 200.0f;
    std::string m_strBone;
    float m_aPosition[3] = {0, 0, 0};
    float m_aRotation[3] = {0, 0, 0};
    uint8_t m_aFlags[4] = {1, 0, 0, 0};
    SRenderSettings m_render;
    std::string m_strTexture1;
    keyframe<SProjectorKey> m_track;
    SProjectorKey m_baseValue;
    uint8_t m_byClamp = 0;
    uint8_t m_byFlag14 = 0;
    uint8_t m_byDiffuseStage = 1;
    uint8_t m_byOntoOwner = 1;
    std::string m_strTexture2;
};

class QV_EffectProjector final : public QV_Effect {
    QV_OBJECT_DECLARE(QV_EffectProjector)
public:
    // A new instance of the effect's instance class, bound to this data.
    QV_ObjectInst* CreateInstance() override;
    // Texture 1 only: texture 2 is not cached ahead.
    void GetResources(std::vector<QvResourceRef>& list) override;
    SProjectorParams m_param;

protected:
    void SerializeMembers(QvActorIo& io) override;
    void CopyMembers(const QV_Effect& source) override;
};

}  // namespace qv_base
