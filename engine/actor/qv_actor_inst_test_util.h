/*
 * Builds skins, materials and an actor by hand and runs them against a null device. A skin from
 * MakeQuadSkin gets its materials through AddMaterial and goes into MakeActor, and InstanceWorld
 * turns that actor into a created instance. Textures asked for on the way end up in
 * CountingTextures, which a test reads through the world's textures pointer. Materials belong in
 * the skin before Instance is called, as that call makes the skin instances from the data.
 */
#pragma once
// Helpers of the instance tests: a texture manager that counts live
// references by handle, and small actors built in memory (a quad skin with
// named materials, two bones, boxes) made the way a loaded file marks them.
#include "qv_actor.h"
#include "qv_actor_instance.h"
#include "qv_engine_actor.h"
#include "qv_material.h"
#include "qv_skin.h"
#include "qvg_device_null.h"
#include "qvg_texture.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qv_actor_test {

// Creating, releasing and looking up handles is real bookkeeping; the other overrides give fixed
// answers, so no pixels exist behind a handle.
class CountingTextures final : public qv_graph::QvgTexture {
public:
    // Each call gives a new handle, also for a name asked for before: asking for a.bmp twice
    // returns 1 and 2 from a fresh object, both live. A handle thus stands for one reference, and
    // names keeps the duplicates in order.
    int32_t CreateTexture(const char* name, int32_t, bool, int32_t, int32_t, bool) override {
        // A null name is stored as an empty string, since a std::string cannot be built from a
        // null pointer.
        names.emplace_back(name != nullptr ? name : "");
        const int32_t handle = m_iNext++;
        live[handle] = 1;
        return handle;
    }
    int32_t ReleaseTexture(int32_t handle) override {
        const auto it = live.find(handle);
        if (it == live.end()) {
            // Releasing a handle twice, or one that was not given out, is counted instead of
            // failing, so a test can check for it at the end.
            ++badReleases;
            return 0;
        }
        live.erase(it);
        return 1;
    }
    std::map<int32_t, int> live;
    std::vector<std::string> names;
    int badReleases = 0;

    bool Init(qv_graph::QvgDevice*, qv_base::QvIni*) override { return true; }
    void Shutdown() override {}
    void ChooseTextureFormats(int32_t) override {}
    int32_t CreateMemoryTexture(const void*, int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int32_t CreateDynamicTexture(int32_t, int32_t, bool) override { return 0; }
    int32_t CreateBumpMap(int32_t, int32_t, int32_t) override { return 0; }
    int32_t CreateRenderTarget(int32_t, int32_t, bool) override { return 0; }
    int32_t CreateDepthStencil(bool) override { return 0; }
    int32_t GetTextureSize(int32_t) override { return 0; }
    bool UseTexture(int32_t, int32_t) override { return true; }
    bool UpdateTexture(int32_t, const uint32_t*) override { return false; }
    bool UpdateDynamicTexture(int32_t, const uint32_t*) override { return false; }
    bool LockTexture(int32_t, qv_graph::QvgTextureLock*) override { return false; }
    void UnlockTexture(qv_graph::QvgTextureLock*) override {}
    const qv_graph::QvgTextureInfo* GetTextureInfo(int32_t) override { return nullptr; }
    const char* GetTextureFileName(int32_t) override { return ""; }
    bool AddSearchPath(const char*) override { return true; }
    const char* FindTextureFile(const char*) override { return nullptr; }
    void RescanSearchPaths() override {}
    void SetVideoMemoryBudget(uint32_t) override {}
    uint32_t GetUsedCount() override { return 0; }
    uint32_t GetUsedBytes() override { return 0; }
    uint32_t GetCachedCount() override { return 0; }
    uint32_t GetCachedBytes() override { return 0; }
    uint32_t GetDeviceTextureCount() override { return 0; }
    uint32_t GetDeviceTextureBytes() override { return 0; }
    uint32_t GetVideoMemoryBudget() override { return 0; }
    uint32_t GetFreeVideoMemory() override { return 0; }
    void Dump(bool) override {}
    void OnDeviceReset() override {}
    void OnDeviceLost() override {}
    void OnFrameBegin() override {}
    void OnFrameEnd() override {}
    int32_t FindSlot(int32_t handle) override { return live.count(handle) != 0 ? handle : 0; }
    // Slots are the handles themselves and slot 0 is unused, so after two creations this returns
    // 3.
    int32_t GetSlotCount() override { return m_iNext; }
    qv_graph::QvgTextureItem* GetItem(int32_t) override { return nullptr; }
    void TouchItem(qv_graph::QvgTextureItem*) override {}

private:
    int32_t m_iNext = 1;
};

// A standard material of that name, blend mode and opacity, with a base texture.
inline qv_base::QV_MtlStandard* MakeStandard(const char* name, int blend, float opacity) {
    auto* material = new qv_base::QV_MtlStandard();
    material->m_strName = name;
    material->m_strBaseTexture = std::string(name) + ".bmp";
    material->m_byBlendMode = uint8_t(blend);
    material->m_baseValue.m_color.m_fOpacity = opacity;
    return material;
}

// A quad in the z = 0 plane (two triangles facing +z) with one subset per
// material name; frames > 0 gives it that many vertex-animated frames that
// move it along x by the frame number (which makes it dynamic).
inline qv_base::QV_VaSkin* MakeQuadSkin(const char* name, const std::vector<std::string>& materials, int frames) {
    using namespace qv_base;
    auto* skin = new QV_VaSkin();
    skin->m_strName = name;
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& c : corners) {
        SSkinVertex v;
        v.m_vPosition = QvVector3(c[0], c[1], 0);
        v.m_vNormal = QvVector3(0, 0, 1);
        v.m_fU = c[0];
        v.m_fV = c[1];
        skin->m_vecBaseVertices.push_back(v);
    }
    for (const std::string& material : materials) {
        SSkinSubset subset;
        subset.m_strMaterial = material;
        // Every subset covers the same two triangles, so with two materials the quad has two
        // subsets in the same place.
        subset.m_vecIndices = {0, 1, 2, 0, 2, 3};
        skin->m_vecSubsets.push_back(subset);
    }
    for (int f = 0; f < frames; ++f) {
        SVaFrame frame;
        for (const auto& c : corners) {
            // Positions are stored in hundredths in 16 bits: in frame 2 the corner (1, 0) becomes
            // x = 300. Frame 326 is the last whose right edge, 32700, still fits.
            frame.m_vecPositions.push_back({int16_t((c[0] + float(f)) * 100), int16_t(c[1] * 100), 0});
        }
        frame.m_fAlpha = 1.0f;
        skin->m_vecFrames.push_back(frame);
    }
    skin->m_pMaterialLib->m_byOrigin = QV_ObjectData::ORIGIN_EMBEDDED;
    return skin;
}

inline void AddMaterial(qv_base::QV_Skin* skin, qv_base::QV_Material* material) {
    material->m_byOrigin = qv_base::QV_ObjectData::ORIGIN_EMBEDDED;
    skin->m_pMaterialLib->AddMaterial(material);
}

// Bones "root" and "hand" (the hand at x = 2 + frame) over three frames,
// boxes of half size (1, 2, 3) centred at (0, 0, frame), one skin.
inline std::unique_ptr<qv_base::QV_Actor> MakeActor(qv_base::QV_Skin* skin) {
    using namespace qv_base;
    auto actor = std::make_unique<QV_Actor>();
    actor->m_iFrameCount = 3;
    SBone root;
    root.m_strName = "root";
    SBone hand;
    hand.m_strName = "hand";
    hand.m_strParent = "root";
    hand.m_byHasFrames = 1;
    for (int f = 0; f < 3; ++f) {
        QvMatrix12 m;
        m.SetIdentity();
        // Row 3 holds the translation, so the hand stands at x = 2, 3 and 4 in the three frames.
        m.Set(3, 0, 2.0f + float(f));
        hand.m_vecFrames.push_back(m);
        SFrameBox box;
        // These sizes are below the minimum of 10 that QV_ActorInstance::Create applies to its
        // first boxes; a frame staged later brings the animated box back to the values given here.
        box.m_vSize = QvVector3(1, 2, 3);
        box.m_vCentre = QvVector3(0, 0, float(f));
        actor->m_vecFrameBoxes.push_back(box);
    }
    actor->m_vecBones = {root, hand};
    (void)actor->Build();
    SPose wave;
    wave.m_strName = "wave";
    wave.m_iFirstFrame = 0;
    wave.m_iLastFrame = 2;
    actor->m_mapPoses["wave"] = wave;
    if (skin != nullptr) {
        skin->m_byOrigin = QV_ObjectData::ORIGIN_EMBEDDED;
        actor->m_vecSkins.push_back(skin);
    }
    actor->m_byOrigin = QV_ObjectData::ORIGIN_UNPOOLED;
    return actor;
}

// The engine and a recording device with counted textures and two usable
// stages with texture transforms.
struct InstanceWorld {
    InstanceWorld() {
        (void)engine.Init(nullptr);
        auto manager = std::make_unique<CountingTextures>();
        // The raw pointer is taken first, because manager is null after the move. It stays good
        // for as long as the device keeps the manager.
        textures = manager.get();
        device.SetTextureManager(std::move(manager));
        device.m_Ability.iMaxTextureBlendStages = 8;
        device.m_Ability.iMaxMultiTextures = 8;
        for (int i = 0; i < qv_graph::QVG_MAX_STAGES; ++i) device.m_aStageUsable[i] = 1;
    }
    // Shutdown runs while the members still exist. They are destroyed in reverse order, the device
    // before the engine, so what the engine lets go of here can still reach the texture manager.
    ~InstanceWorld() { engine.Shutdown(); }
    // An instance of the actor, attached and created.
    qv_base::QV_ActorInstance* Instance(qv_base::QV_Actor& actor) {
        // Gives null when the engine makes no actor instance. The actor must outlive the instance,
        // which reads it through a pointer.
        auto* instance = dynamic_cast<qv_base::QV_ActorInstance*>(engine.CreateInstanceFromData(0, &actor));
        if (instance != nullptr) (void)instance->Create(&device, nullptr);
        return instance;
    }
    qv_base::QvEngineActor engine;
    qv_graph::QvgDeviceNull device;
    CountingTextures* textures = nullptr;
};

}  // namespace qv_actor_test
