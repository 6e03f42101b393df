// Fuzz target of effect playing and drawing: the first byte chooses an effect
// class (emitter, ribbon, dynamic ribbon, blur, projector), the rest is read
// as that class's body; whatever reads is instanced on an owner that has the
// bones and the grid skin the data names, stepped over frames and ticks and
// drawn into the recording device. Nothing may fault, whatever the values.
// Seeds (testdata/fuzz/effect_draw): each testdata/fuzz/actor_<class> seed
// with its class's index byte in front.
#include "qv_actor.h"
#include "qv_effect.h"
#include "qv_effect_instance.h"
#include "qv_skin.h"
#include "qvg_device_null.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace qv_base;

namespace {

const char* const CLASSES[] = {"QV_EffectEmitter", "QV_EffectRibbon", "QV_EffectDynRibbon", "QV_EffectBlur",
                               "QV_EffectProjector"};

class FuzzOwner final : public QV_EffectOwner {
public:
    FuzzOwner() {
        m_world.SetIdentity();
        m_bone.SetIdentity();
        m_bone.Row(3).Set(3, 4, 5);
    }
    QvMatrix12 GetWorldMatrix() const override { return m_world; }
    QvVector3 GetAccumulatedScale() const override { return {1, 2, 1}; }
    bool IsClockRunning() const override { return m_bClock; }
    float GetPoseFrame() const override { return 2.5f; }
    const QvMatrix12* FindBoneMatrix(const std::string&) const override { return &m_bone; }
    const QV_Actor* GetActorData() const override { return &m_actor; }

    // Two bones of the given names with a few frames of trail samples, and a
    // small point-grid skin of the given name.
    void Build(const std::string& boneA, const std::string& boneB, const std::string& shape) {
        for (const std::string& name : {boneA, boneB}) {
            SBone& bone = m_actor.m_vecBones.emplace_back();
            bone.m_strName = name;
            for (int m = 0; m < 12; ++m) {
                SBoneTrailFrame& frame = bone.m_vecTrailFrames.emplace_back();
                frame.m_nLast = int16_t(m % 4);
                for (int w = 0; w < m % 3; ++w) frame.m_vecSamples.push_back({int16_t(m * 10), int16_t(w), 0});
            }
        }
        auto* grid = new QV_SkinSpec;
        grid->m_strName = shape;
        grid->m_iPointsPerSection = 3;
        grid->m_iSubSteps = 1;
        grid->m_vecPoints.assign(3 * 2 * 10, QvVector3(1, 2, 3));
        m_actor.m_vecSkins.push_back(grid);
    }

    QvMatrix12 m_world, m_bone;
    QV_Actor m_actor;
    bool m_bClock = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string name = CLASSES[data[0] % 5];
    std::vector<uint8_t> bytes = {0, 0, uint8_t(name.size())};
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.insert(bytes.end(), data + 1, data + size);
    std::unique_ptr<QV_ObjectData> object(qvReadObjectDataFromMemory(bytes.data(), bytes.size()));
    auto* effect = dynamic_cast<QV_Effect*>(object.get());
    if (!effect) return 0;

    FuzzOwner owner;
    std::string boneA = "a", boneB = "b", shape = "shape";
    if (auto* ribbon = dynamic_cast<QV_EffectRibbon*>(effect))
        boneA = ribbon->m_param.m_strBoneA, boneB = ribbon->m_param.m_strBoneB, shape = ribbon->m_param.m_strShape;
    owner.Build(boneA, boneB, shape);

    qv_graph::QvgDeviceNull device;
    std::unique_ptr<QV_ObjectInst> made(effect->CreateInstance());
    auto* instance = dynamic_cast<QV_EffectInstance*>(made.get());
    if (!instance) return 0;
    instance->Attach(effect);
    (void)instance->Init(&device, &owner);
    const uint32_t frames[] = {0, 1, 3, 4, 8, 7, 11, 2, 40, 140, 141, 150};
    for (int step = 0; step < 12; ++step) {
        owner.m_world.Row(3).Set(float(step) * 7, 0, 0);
        if (step == 9) owner.m_bClock = true;
        instance->SetFrame(frames[step]);
        instance->Tick(step == 6 ? 1000 : 16);
        instance->Render(&device, 1);
        device.ClearCalls();
    }
    instance->OnDataChange(0, 0);
    instance->Render(&device, 1);
    (void)instance->IsFinished();
    instance->Detach();
    return 0;
}
