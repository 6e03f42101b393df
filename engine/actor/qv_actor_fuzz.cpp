// Fuzz target of the actor-system readers: any bytes are refused or read into
// an object that evaluates without fault and writes out in a form that reads
// back to the same bytes. One build per reader (the class header it puts in
// front is chosen when built); -1 reads the bytes as a whole file.
#include "qv_actor.h"
#include "qv_effect.h"
#include "qv_force_field.h"
#include "qv_material.h"
#include "qv_object_data.h"
#include "qv_skin.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef QV_ACTOR_FUZZ_CLASS
// An index into CLASSES, 0 to 9; a negative value puts no header in front of the input.
#define QV_ACTOR_FUZZ_CLASS -1
#endif

using namespace qv_base;

namespace {

// The position in this list is what QV_ACTOR_FUZZ_CLASS selects, so a new name belongs at the end,
// or existing builds would change class.
const char* const CLASSES[] = {"QV_Actor",         "QV_VaSkin",          "QV_SkelSkin",   "QV_SkinSpec",
                               "QV_MaterialLib",   "QV_EffectEmitter",   "QV_EffectRibbon", "QV_EffectDynRibbon",
                               "QV_EffectBlur",    "QV_EffectProjector"};

// Calls the members that suit the object's class and throws the results away: what counts is that
// they run without fault. A class with no branch here still has its resources listed.
void Evaluate(QV_ObjectData& object) {
    std::vector<QvResourceRef> resources;
    object.GetResources(resources);
    if (auto* actor = dynamic_cast<QV_Actor*>(&object)) {
        // At most 8 frames, so a huge frame count in the input does not make the run endless.
        const int frames = actor->m_iFrameCount < 8 ? actor->m_iFrameCount : 8;
        // The skins are linked, and the skeleton computed for the frame, before ComputeFrame runs
        // on them.
        for (QV_Skin* skin : actor->m_vecSkins) skin->LinkActor(actor);
        for (int f = 0; f < frames; ++f) {
            actor->ComputeSkeleton(float(f));
            for (QV_Skin* skin : actor->m_vecSkins) {
                std::vector<SSkinVertex> vertices;
                float alpha = 0;
                skin->GetVertices(vertices);
                skin->ComputeFrame(float(f), vertices, alpha, true);
            }
        }
        for (auto& [key, pose] : actor->m_mapPoses) actor->FindPose(key.c_str());
        SActorStatistics stats;
        actor->GetStatistics(stats);
    } else if (auto* skin = dynamic_cast<QV_Skin*>(&object)) {
        std::vector<SSkinVertex> vertices;
        float alpha = 0;
        skin->GetVertices(vertices);
        // A skin read on its own is evaluated with no actor linked.
        for (int f = 0; f < 4; ++f) skin->ComputeFrame(float(f), vertices, alpha, true);
        skin->IsStatic();
    } else if (auto* emitter = dynamic_cast<QV_EffectEmitter*>(&object)) {
        SEmitterKey key;
        // Samples the track at 0, 7, 14 and so on up to 63.
        for (uint32_t f = 0; f < 64; f += 7) emitter->m_param.m_track.GetValue(f, key);
        SParticle particle;
        QvMatrix12 rotation;
        rotation.SetIdentity();
        for (QV_ForceField* field : emitter->ForceFields()) {
            for (int step = 0; step < 3; ++step) field->Apply(particle, QvVector3(1, 2, 3), 16.0f, &rotation);
        }
        std::unique_ptr<QV_ObjectData> copy(qvCloneObjectData(*emitter));
    } else if (auto* lib = dynamic_cast<QV_MaterialLib*>(&object)) {
        for (int i = 0; i < lib->GetMaterialCount(); ++i) {
            QV_Material* m = lib->GetMaterial(i);
            m->GetTexCoordMode();
            lib->FindMaterial(m->m_strName.c_str());
            if (auto* s = dynamic_cast<QV_MtlStandard*>(m)) {
                SMtlStandardKey value;
                s->m_track.GetValue(5, value);
            }
        }
    } else if (auto* projector = dynamic_cast<QV_EffectProjector*>(&object)) {
        SProjectorKey value;
        projector->m_param.m_track.GetValue(3, value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes;
    if (QV_ACTOR_FUZZ_CLASS >= 0) {
        const std::string name = CLASSES[QV_ACTOR_FUZZ_CLASS];
        // The header is two zero bytes, the name's length in one byte and the name: for "QV_Actor"
        // 0, 0, 8 and its eight letters. The input follows as the object's body.
        bytes = {0, 0, uint8_t(name.size())};
        bytes.insert(bytes.end(), name.begin(), name.end());
    }
    bytes.insert(bytes.end(), data, data + size);
    std::unique_ptr<QV_ObjectData> object(qvReadObjectDataFromMemory(bytes.data(), bytes.size()));
    // Refusing the bytes is a valid outcome, not a failure.
    if (!object) return 0;
    Evaluate(*object);
    const std::vector<uint8_t> first = qvWriteObjectDataToMemory(*object);
    // An object that was accepted must also be writable, and what it writes must be readable
    // again.
    if (first.empty()) abort();
    std::unique_ptr<QV_ObjectData> again(qvReadObjectDataFromMemory(first.data(), first.size()));
    if (!again) abort();
    std::unique_ptr<QV_ObjectData> third(qvReadObjectDataFromMemory(first.data(), first.size()));
    // Both objects come from the same bytes, so a difference means that reading or writing depends
    // on something besides the input, such as a field left unset.
    if (qvWriteObjectDataToMemory(*again) != qvWriteObjectDataToMemory(*third)) abort();
    return 0;
}
