// Writes the seed files of the actor fuzz targets: small objects of each
// class with their class header cut off (the targets put it back), and two
// whole files for the target that reads whole files.
//   qv_actor_fuzz_seeds <testdata/fuzz folder>
#include "qv_actor.h"
#include "qv_effect.h"
#include "qv_force_field.h"
#include "qv_material.h"
#include "qv_skin.h"

#include <filesystem>
#include <fstream>
#include <iostream>

using namespace qv_base;
namespace fs = std::filesystem;

namespace {

// Writes the object to memory, cuts the header off when asked, and puts the rest in dir/file.
// False comes back when the object gives fewer than three bytes, since the header length is read
// from the third, or when the stream reports a failed open or write.
bool Save(const fs::path& dir, const char* file, QV_ObjectData& object, bool withHeader) {
    std::vector<uint8_t> bytes = qvWriteObjectDataToMemory(object);
    if (bytes.size() < 3) return false;
    // The header is three bytes plus as many as the third byte says: with bytes[2] = 7 the first
    // ten go, and the payload starts with what was byte 10.
    if (!withHeader) bytes.erase(bytes.begin(), bytes.begin() + 3 + bytes[2]);
    fs::create_directories(dir);
    std::ofstream out(dir / file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

void FillMaterials(QV_MaterialLib& lib) {
    auto* s = new QV_MtlStandard();
    s->m_strName = "skin";
    s->m_strBaseTexture = "a.bmp";
    SMtlStandardKey key;
    // Two keys from the same defaults, with the second moved to frame 9, so that the track spans
    // some frames instead of holding one key.
    s->m_track.Keys() = {key, key};
    s->m_track.Keys()[1].m_dwFrame = 9;
    lib.AddMaterial(s);
    auto* b = new QV_MtlBlend();
    b->m_strName = "glow";
    b->m_track.Keys().push_back(SMtlBlendKey{});
    lib.AddMaterial(b);
}

void FillSubset(QV_Skin& skin) {
    skin.m_strName = "s";
    // The material name is that of the standard material FillMaterials adds, so the subset can be
    // matched to it. Indices 0 to 2 need three vertices, and main gives the skeletal and the
    // animated skin three each.
    skin.m_vecSubsets.push_back({"skin", "a.bmp", {0, 1, 2}});
    FillMaterials(*skin.m_pMaterialLib);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: qv_actor_fuzz_seeds DIR\n";
        return 2;
    }
    const fs::path root = argv[1];

    QV_Actor actor;
    actor.m_iFrameCount = 2;
    for (const char* name : {"root", "a", "b"}) {
        SBone bone;
        bone.m_strName = name;
        // The root names the text NULL as its parent and the others name the root, which gives one
        // root with two children.
        bone.m_strParent = std::string(name) == "root" ? "NULL" : "root";
        bone.m_byHasFrames = 1;
        QvMatrix12 m;
        m.SetIdentity();
        bone.m_vecFrames = {m, m};
        bone.m_vecTrailFrames.resize(2);
        // The first trail frame stays empty and the second holds two samples, so the seed has both
        // cases.
        bone.m_vecTrailFrames[1].m_vecSamples.resize(2);
        actor.m_vecBones.push_back(bone);
    }
    SPose pose;
    pose.m_strName = "walk";
    pose.m_iLastFrame = 1;
    pose.m_vecEvents.push_back({"sound", "step 1", 1});
    actor.m_mapPoses["walk"] = pose;
    actor.m_vecFrameBoxes.resize(2);
    auto* skel = new QV_SkelSkin();
    FillSubset(*skel);
    for (int i = 0; i < 3; ++i) {
        SSkelVertex v;
        SBoneInfluence a;
        a.m_byBone = 1;
        // Bones 1 and 2 are a and b in the order above, and their weights of 0.5 add up to 1.
        a.m_fWeight = 0.5f;
        SBoneInfluence b = a;
        b.m_byBone = 2;
        v.m_vecInfluences = {a, b};
        skel->m_vecVertices.push_back(v);
    }
    actor.m_vecSkins.push_back(skel);
    actor.m_vecEffects.push_back(new QV_EffectBlur());

    QV_VaSkin va;
    FillSubset(va);
    va.m_bFrameNormals = true;
    va.m_bBillboard = true;
    va.m_vecBaseVertices.resize(3);
    va.m_vecVertexColors = {1, 2, 3};
    for (int f = 0; f < 2; ++f) {
        SVaFrame frame;
        frame.m_vecPositions.resize(3);
        frame.m_vecNormals.resize(3);
        frame.m_vecTexCoords.resize(3);
        va.m_vecFrames.push_back(frame);
        va.m_vecFramePivots.push_back(QvVector3(1, 2, 3));
    }

    QV_SkinSpec spec;
    FillSubset(spec);
    spec.m_iPointsPerSection = 2;
    spec.m_vecPoints.resize(4);

    QV_MaterialLib lib;
    FillMaterials(lib);

    QV_EffectEmitter emitter;
    emitter.m_param.m_strTexture = "spark.bmp";
    emitter.m_param.m_track.Keys().resize(2);
    emitter.m_param.m_track.Keys()[1].m_dwFrame = 10;
    emitter.AddForceField(new QV_FFVortex());
    emitter.AddForceField(new QV_FFBomb());
    QV_EffectRibbon ribbon;
    ribbon.m_param.m_track.Keys().resize(1);
    ribbon.m_param.m_strShape = "grid";
    QV_EffectDynRibbon dyn;
    dyn.m_param.m_track.Keys().resize(2);
    QV_EffectBlur blur;
    blur.m_param.m_track.Keys().resize(1);
    QV_EffectProjector projector;
    projector.m_param.m_track.Keys().resize(2);

    // The && chain stops at the first Save that fails: the seeds after it are not written, those
    // before it stay on disk, and the exit code is 1. The actor and the emitter are saved twice,
    // without and with their header.
    const bool ok = Save(root / "actor_qva", "small", actor, false) && Save(root / "actor_va_skin", "small", va, false) &&
                    Save(root / "actor_skel_skin", "small", *skel, false) &&
                    Save(root / "actor_skin_grid", "small", spec, false) &&
                    Save(root / "actor_material_lib", "small", lib, false) &&
                    Save(root / "actor_emitter", "small", emitter, false) &&
                    Save(root / "actor_ribbon", "small", ribbon, false) &&
                    Save(root / "actor_dyn_ribbon", "small", dyn, false) && Save(root / "actor_blur", "small", blur, false) &&
                    Save(root / "actor_projector", "small", projector, false) &&
                    Save(root / "actor_data", "actor", actor, true) && Save(root / "actor_data", "emitter", emitter, true);
    return ok ? 0 : 1;
}
