#include "present_actions_data.h"

#include "qv_actor.h"
#include "qv_audio_writer.h"
#include "qv_object_data.h"
#include "qvm_matrix.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <ostream>

using namespace qv_base;

namespace {

// One sample actor: its bones hang off "root" at a forward offset and circle
// it while a pose runs; poses are name, frames and an optional "hit" frame.
struct SActorSpec {
    const char* name;
    std::vector<const char*> bones;
    struct SPoseSpec {
        const char* name;
        int32_t frames;
        int32_t hitFrame;   // -1: none
    };
    std::vector<SPoseSpec> poses;
};

const std::vector<SActorSpec>& Specs() {
    static const std::vector<SActorSpec> specs = {
        // Missiles: one of each kind.
        {"eff_arrow", {}, {{"effect", 20, -1}}},
        {"eff_fireball", {}, {{"effect", 30, -1}}},
        {"eff_crescent", {}, {{"effect", 24, -1}}},
        // The area effect the fireball and the quake leave.
        {"eff_firepit", {}, {{"effect", 36, 12}}},
        // Scene and creature effects the presentation names.
        {"eff_baoji", {}, {{"effect", 15, -1}}},
        {"eff_levelup", {}, {{"effect", 30, -1}}},
        {"eff_chain", {}, {{"effect", 20, -1}}},
        {"eff_q_skill15", {}, {{"effect", 20, -1}}},
        {"eff_sword_glow", {}, {{"effect", 20, -1}}},
        // The path weapon's paths: two copies for a mode 0 owner, three for mode 3.
        {"eff_e_wait", {"Blink1a", "Blink1b"}, {{"effect", 30, -1}, {"wait", 60, -1}, {"waiting", 90, -1}}},
        {"eff_b_wait", {"Blink1a", "Blink1b", "Blink1c"}, {{"effect", 30, -1}, {"wait", 60, -1}, {"waiting", 90, -1}}},
        {"eff_sword_start", {"Blink1a", "Blink1b", "Blink1c", "Blink0a"}, {{"effect", 20, -1}}},
        {"eff_sword_fly", {"Blink1a", "Blink1b", "Blink1c", "Blink0a", "Blink0b"}, {{"effect", 30, 18}}},
        {"eff_sword_lead", {"Blink1a", "Blink1b", "Blink1c"}, {{"effect", 40, -1}}},
        {"eff_sword_end", {"Blink1a", "Blink1b", "Blink1c"}, {{"effect", 20, -1}}},
        // The practice paths: the weapon's copies circle on "Blink1*", the
        // glows on "Blink0*".
        {"eff_e_practice", {"Blink1a", "Blink1b"}, {{"effect", 30, -1}}},
        {"eff_b_practice_path", {"Blink1a", "Blink1b", "Blink1c", "Blink0a", "Blink0b", "Blink0c"}, {{"effect", 30, -1}}},
    };
    return specs;
}

bool WriteActor(const SActorSpec& spec, const std::string& path) {
    QV_Actor actor;
    int32_t first = 0;
    for (const SActorSpec::SPoseSpec& p : spec.poses) {
        SPose pose;
        pose.m_strName = p.name;
        pose.m_iFirstFrame = first;
        pose.m_iLastFrame = first + p.frames - 1;
        if (p.hitFrame >= 0) pose.m_vecEvents.push_back({"hit", "", first + p.hitFrame});
        actor.m_mapPoses[p.name] = pose;
        first += p.frames;
    }
    actor.m_iFrameCount = first;
    std::vector<const char*> bones = {"root"};
    bones.insert(bones.end(), spec.bones.begin(), spec.bones.end());
    for (size_t b = 0; b < bones.size(); ++b) {
        SBone bone;
        bone.m_strName = bones[b];
        bone.m_strParent = b == 0 ? "NULL" : "root";
        bone.m_byHasFrames = 1;
        for (int32_t f = 0; f < first; ++f) {
            QvMatrix12 m;
            m.SetIdentity();
            if (b > 0) {
                // Each slot circles at its own phase, 40 units out, one turn per 30 frames.
                const float angle = 6.2831853f * (float(f) / 30.0f + float(b - 1) / float(bones.size() - 1));
                m.Set(3, 0, std::round(40.0f * std::cos(angle) * 100.0f) / 100.0f);
                m.Set(3, 1, std::round(40.0f * std::sin(angle) * 100.0f) / 100.0f);
                m.Set(3, 2, 20.0f);
            }
            bone.m_vecFrames.push_back(m);
        }
        actor.m_vecBones.push_back(bone);
    }
    for (int32_t f = 0; f < first; ++f) {
        SFrameBox box;
        box.m_vSize = QvVector3(45.0f, 45.0f, 25.0f);
        box.m_vCentre = QvVector3(0.0f, 0.0f, 20.0f);
        actor.m_vecFrameBoxes.push_back(box);
    }
    if (!actor.Build()) return false;
    return qvSaveObjectData(path.c_str(), actor);
}

// The presentation rows, in the skill table's columns.
const char* const kSkillRows =
    "ID,ReleaseType,TargetType,Benefit,PoseTime,TargetRange,graph_PreStartPose,graph_PrePose,graph_PreEff,"
    "graph_StartPose,graph_StartEff,graph_StartPath,graph_FlyEff,graph_MissileType,graph_MissileParam,"
    "graph_SceneEff,graph_FlyMWPath,graph_FlyMWEff,graph_FlyMWEffLink,graph_bFlyMWScale,graph_LoadingPose,"
    "graph_LoadingEff,graph_LoadingEffLink,graph_LoadingEffTick,graph_LoadingPath,graph_EndPose,"
    "graph_LoadingEndPath,graph_HitEff,graph_HitEffLink\n"
    // A track missile.
    "9001,1,1,0,600,400,,,,attack,,,eff_arrow,1,320;0.6;0.5;0;0;0,,,,,0,,,,0,,,,sparks,\n"
    // A parabola that leaves a burning pit.
    "9002,1,2,0,800,500,,,,attack,,,eff_fireball,2,400;0.8;0;0;0;0,eff_firepit,,,,0,,,,0,,,,halo,ground\n"
    // An ellipse that comes back, bulging to the left.
    "9003,1,1,0,600,400,,,,attack,,,eff_crescent,3,250;0.5;0.5;0.4;1;0,,,,,0,,,,0,,,,sparks,\n"
    // A path weapon's flight with two glowing blades, scaled by distance.
    "9004,1,1,0,700,500,,,,attack,,eff_sword_start,,0,,,eff_sword_fly,eff_sword_glow;eff_sword_glow,"
    "Blink0a;Blink0b,1,,,,0,,,,sparks,\n"
    // A channel with a chain stretched to the target and the weapon circling there.
    "9005,3,1,0,0,400,,,,attack,,,,0,,eff_firepit,,,,0,idle,eff_chain,r_hand,100,eff_sword_lead,attack,"
    "eff_sword_end,slash,\n"
    // A melee blow whose quake reports the hits.
    "9006,1,1,0,500,60,,,,attack,slash,,,0,,eff_firepit,,,,0,,,,0,,,,slash,\n"
    // A cast with a pre-pose.
    "9007,2,1,0,600,300,attack,idle,halo,attack,,,eff_arrow,1,300;0.6;0.5;0;0;0,,,,,0,,,,0,,,,sparks,\n";

}  // namespace

const char* PresentActionSkillRows() { return kSkillRows; }

std::vector<std::string> PresentActionActorNames() {
    std::vector<std::string> names;
    for (const SActorSpec& spec : Specs()) names.push_back(spec.name);
    return names;
}

bool MakePresentActionData(const std::string& dataDir, std::vector<std::string>& written, std::ostream& err) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const char* sub : {"model/actor", "audio"}) {
        fs::create_directories(fs::path(dataDir) / sub, ec);
        if (ec) {
            err << "cannot make " << dataDir << "/" << sub << "\n";
            return false;
        }
    }
    for (const SActorSpec& spec : Specs()) {
        const std::string name = std::string("model/actor/") + spec.name + ".qva";
        if (!WriteActor(spec, dataDir + "/" + name)) {
            err << "cannot write " << name << "\n";
            return false;
        }
        written.push_back(name);
    }
    // A short crack over a low thump: the critical hit.
    const std::vector<uint8_t> wav = qv_audio::qvWriteWav(qv_audio::qvConcatPcm(
        {qv_audio::qvMakeNoiseBurst(22050, 1, 0.05f, 0.7f, 62), qv_audio::qvMakeTone(22050, 1, 0.12f, 180.0f, 0.6f)}));
    const std::pair<const char*, std::string> files[] = {
        {"audio/ActBao.wav", std::string(wav.begin(), wav.end())},
    };
    for (const auto& [name, bytes] : files) {
        std::ofstream out(dataDir + "/" + name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out) {
            err << "cannot write " << name << "\n";
            return false;
        }
        written.push_back(name);
    }
    return true;
}
