#include "creature_gen.h"

#include "qv_actor.h"
#include "qv_effect.h"
#include "qv_file.h"
#include "qv_material.h"
#include "qv_skin.h"
#include "qvm_image.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>

using namespace qv_base;

namespace {

constexpr float PI = 3.14159265f;
constexpr float DEG = PI / 180.0f;

// One bone: its parent, its offset from the parent at rest, and the half
// widths of its box in the skins (0: a bone without a box, such as the
// carry and ride bones). A bone without a child reaches length along its
// offset.
struct BoneSpec {
    std::string name;
    int parent;
    QvVector3 offset;
    float w1;
    float w2;
    float length;
};

struct Skeleton {
    std::vector<BoneSpec> bones;
    int Index(std::string_view name) const {
        for (size_t i = 0; i < bones.size(); ++i)
            if (bones[i].name == name) return int(i);
        return -1;
    }
    void Add(std::string name, std::string_view parent, float x, float y, float z, float w1, float w2,
             float length = 8.0f) {
        bones.push_back({std::move(name), Index(parent), QvVector3(x, y, z), w1, w2, length});
    }
    // The whole body made smaller or larger: its bones, their boxes, and the
    // lifts of its motions (written for the body at size 1).
    void Scale(float factor) {
        for (BoneSpec& bone : bones) {
            bone.offset *= factor;
            bone.w1 *= factor;
            bone.w2 *= factor;
            bone.length *= factor;
        }
        liftScale *= factor;
    }
    float liftScale = 1.0f;
};

// Rotations (degrees about x, y, z) per bone and the root's lift for one moment.
struct Frame {
    std::vector<std::array<float, 3>> angles;
    QvVector3 lift{0, 0, 0};
    const Skeleton* skeleton = nullptr;
    // Bones the skeleton lacks are skipped, so one motion serves similar bodies.
    void Set(std::string_view bone, float x, float y, float z) {
        const int i = skeleton->Index(bone);
        if (i < 0) return;
        angles[size_t(i)] = {x, y, z};
    }
};

using Motion = std::function<void(Frame&, float)>;

struct PoseSpec {
    std::string name;
    int frames;
    bool loops;
    Motion motion;
    std::vector<SPoseEvent> events;   // frames counted from the pose's first
};

float Smooth(float t) { return t * t * (3 - 2 * t); }
float Quantize(float value) { return std::round(value * 1024.0f) / 1024.0f; }

QvMatrix12 Rotation(const std::array<float, 3>& degrees) {
    QvMatrix12 x, y, z, xy, out;
    x.SetRotationX(degrees[0] * DEG);
    y.SetRotationY(degrees[1] * DEG);
    z.SetRotationZ(degrees[2] * DEG);
    x.Multiply(xy, y);
    xy.Multiply(out, z);
    return out;
}

std::vector<QvMatrix12> ModelMatrices(const Skeleton& s, const Frame& frame) {
    std::vector<QvMatrix12> model(s.bones.size());
    for (size_t i = 0; i < s.bones.size(); ++i) {
        QvMatrix12 local = Rotation(frame.angles[i]);
        QvVector3 offset = s.bones[i].offset;
        if (i == 0) offset += frame.lift * s.liftScale;
        local.Row(3) = offset;
        if (s.bones[i].parent < 0) {
            model[i] = local;
        } else {
            local.Multiply(model[i], model[size_t(s.bones[i].parent)]);
        }
    }
    return model;
}

Frame RestFrame(const Skeleton& s) {
    Frame f;
    f.skeleton = &s;
    f.angles.assign(s.bones.size(), {0, 0, 0});
    return f;
}

// The box round the joints, margin beyond them on every side but the
// bottom, which reaches groundMargin below the lowest joint (where the body
// meets the ground).
SFrameBox BoxOf(const std::vector<QvMatrix12>& model, float margin, float groundMargin) {
    QvVector3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
    for (const QvMatrix12& m : model) {
        const QvVector3& p = m.Row(3);
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k] - (k == 2 ? groundMargin : margin));
            hi[k] = std::max(hi[k], p[k] + margin);
        }
    }
    SFrameBox box;
    for (int k = 0; k < 3; ++k) {
        box.m_vSize[k] = Quantize((hi[k] - lo[k]) / 2);
        box.m_vCentre[k] = Quantize((hi[k] + lo[k]) / 2);
    }
    return box;
}

// The skeleton with its poses, one after another in the frame range.
bool FillActor(QV_Actor& actor, const Skeleton& s, const std::vector<PoseSpec>& poses, float boxMargin,
               float groundMargin = -1.0f) {
    if (groundMargin < 0.0f) groundMargin = boxMargin;
    std::vector<std::vector<QvMatrix12>> frames;
    int first = 0;
    for (const PoseSpec& def : poses) {
        SPose pose;
        pose.m_strName = def.name;
        pose.m_iFirstFrame = first;
        pose.m_iLastFrame = first + def.frames - 1;
        for (SPoseEvent event : def.events) {
            event.m_iFrame += first;
            pose.m_vecEvents.push_back(event);
        }
        actor.m_mapPoses[def.name] = pose;
        for (int f = 0; f < def.frames; ++f) {
            // A looping motion ends one step before its start; the others reach their end.
            const float t = def.loops ? float(f) / float(def.frames)
                                      : (def.frames > 1 ? float(f) / float(def.frames - 1) : 1.0f);
            Frame frame = RestFrame(s);
            def.motion(frame, t);
            frames.push_back(ModelMatrices(s, frame));
        }
        first += def.frames;
    }
    actor.m_iFrameCount = first;
    for (size_t i = 0; i < s.bones.size(); ++i) {
        SBone bone;
        bone.m_strName = s.bones[i].name;
        bone.m_strParent = s.bones[i].parent < 0 ? "NULL" : s.bones[size_t(s.bones[i].parent)].name;
        bone.m_byHasFrames = 1;
        for (const auto& frame : frames) {
            QvMatrix12 m = frame[i];
            for (float& v : m.m) v = Quantize(v);
            bone.m_vecFrames.push_back(m);
        }
        actor.m_vecBones.push_back(bone);
    }
    for (const auto& frame : frames) actor.m_vecFrameBoxes.push_back(BoxOf(frame, boxMargin, groundMargin));
    return actor.Build();
}

// A skin of one box per named bone (from the bone to its first child, or
// along its offset), textured with one material.
QV_SkelSkin* MakeSkin(const Skeleton& s, const std::string& name, const std::vector<std::string>& boneNames,
                      const std::string& texture, float grow = 1.0f) {
    auto* skin = new QV_SkelSkin();
    skin->m_strName = name;
    const std::vector<QvMatrix12> rest = ModelMatrices(s, RestFrame(s));
    SSkinSubset subset{"skin", texture, {}};
    for (const std::string& boneName : boneNames) {
        const int b = s.Index(boneName);
        if (b < 0 || s.bones[size_t(b)].w1 <= 0.0f) continue;
        const BoneSpec& spec = s.bones[size_t(b)];
        const QvVector3 start = rest[size_t(b)].Row(3);
        QvVector3 end = start;
        int child = -1;
        for (size_t c = size_t(b) + 1; c < s.bones.size(); ++c) {
            if (s.bones[c].parent == b) {
                child = int(c);
                break;
            }
        }
        if (child >= 0) {
            end = rest[size_t(child)].Row(3);
        } else {
            QvVector3 dir = spec.offset;
            if (dir.LengthSquared() < 1e-6f) dir.Set(0, 0, 1);
            dir.Normalize();
            end = start + dir * spec.length;
        }
        QvVector3 axis = end - start;
        if (axis.LengthSquared() < 1.0f) axis.Set(0, 0, 1);
        axis.Normalize();
        QvVector3 u = std::fabs(axis.z) > 0.9f ? QvVector3(1, 0, 0) : axis.Cross(QvVector3(0, 0, 1));
        u.Normalize();
        QvVector3 v = axis.Cross(u);
        const float signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
        const uint16_t base = uint16_t(skin->m_vecVertices.size());
        for (int ring = 0; ring < 2; ++ring) {
            for (int k = 0; k < 4; ++k) {
                QvVector3 side = u * (signs[k][0] * spec.w1 * grow) + v * (signs[k][1] * spec.w2 * grow);
                const QvVector3 p = (ring == 0 ? start : end) + side;
                side.Normalize();
                SSkelVertex vertex;
                vertex.m_vNormal.Set(Quantize(side.x), Quantize(side.y), Quantize(side.z));
                vertex.m_fU = float(k) / 4.0f + 0.125f;
                vertex.m_fV = ring == 0 ? 0.125f : 0.875f;
                SBoneInfluence influence;
                influence.m_byBone = uint8_t(b);
                influence.m_fWeight = 1.0f;
                const QvVector3 local = p - rest[size_t(b)].Row(3);
                influence.m_vPosition.Set(Quantize(local.x), Quantize(local.y), Quantize(local.z));
                influence.m_vNormal = vertex.m_vNormal;
                vertex.m_vecInfluences = {influence};
                skin->m_vecVertices.push_back(vertex);
            }
        }
        auto tri = [&](int a, int bb, int c) {
            for (int i : {a, bb, c}) subset.m_vecIndices.push_back(uint16_t(base + i));
        };
        for (int k = 0; k < 4; ++k) {
            const int k1 = (k + 1) % 4;
            tri(k, k1, 4 + k1);
            tri(k, 4 + k1, 4 + k);
        }
        tri(0, 2, 1);
        tri(0, 3, 2);
        tri(4, 5, 6);
        tri(4, 6, 7);
    }
    skin->m_vecSubsets = {subset};
    auto* material = new QV_MtlStandard();
    material->m_strName = "skin";
    material->m_strBaseTexture = texture;
    skin->m_pMaterialLib->AddMaterial(material);
    return skin;
}

// ---- Bodies

// A person's size against the figure the bones below are written for.
constexpr float HUMANOID_SCALE = 0.55f;
// How far a person's frame box reaches past its joints: past the widest bone
// box (the chest's, grown by a robe to some 16 at size 1) and the hands' and
// feet's ends, with room to spare, so that a click on any part of the figure
// (or a few pixels off it) picks it.
constexpr float HUMANOID_BOX_MARGIN = 24.0f * HUMANOID_SCALE;
// The root joint is the soles' point on the ground: the box's bottom is there.
constexpr float HUMANOID_GROUND_MARGIN = 0.0f;

Skeleton Humanoid() {
    Skeleton s;
    s.Add("root", "", 0, 0, 0, 0, 0);
    s.Add("pelvis", "root", 0, 0, 95, 11, 7);
    s.Add("spine", "pelvis", 0, 0, 12, 10, 6);
    s.Add("chest", "spine", 0, 0, 18, 12, 7);
    s.Add("neck", "chest", 0, 0, 16, 4, 4);
    s.Add("head", "neck", 0, 0, 10, 8, 9);
    s.Add("hair", "head", 0, 0, 16, 10, 10, 6);
    s.Add("back", "chest", 0, -9, 6, 0, 0);
    s.Add("l_clavicle", "chest", 8, 0, 12, 3, 3);
    s.Add("l_upperarm", "l_clavicle", 10, 0, 0, 4, 4);
    s.Add("l_forearm", "l_upperarm", 0, 0, -28, 3.5f, 3.5f);
    s.Add("l_hand", "l_forearm", 0, 0, -25, 3, 3, 9);
    s.Add("r_clavicle", "chest", -8, 0, 12, 3, 3);
    s.Add("r_upperarm", "r_clavicle", -10, 0, 0, 4, 4);
    s.Add("r_forearm", "r_upperarm", 0, 0, -28, 3.5f, 3.5f);
    s.Add("r_hand", "r_forearm", 0, 0, -25, 3, 3, 9);
    s.Add("l_thigh", "pelvis", 9, 0, -4, 6, 6);
    s.Add("l_calf", "l_thigh", 0, 0, -42, 5, 5);
    s.Add("l_foot", "l_calf", 0, 0, -42, 4, 4);
    s.Add("l_toe", "l_foot", 0, 10, -6, 3, 3, 6);
    s.Add("r_thigh", "pelvis", -9, 0, -4, 6, 6);
    s.Add("r_calf", "r_thigh", 0, 0, -42, 5, 5);
    s.Add("r_foot", "r_calf", 0, 0, -42, 4, 4);
    s.Add("r_toe", "r_foot", 0, 10, -6, 3, 3, 6);
    // Drawn at 180 units tall, a person is made some 100 tall: in proportion
    // to the beasts and mounts (a wolf stands 40 high, a horse 80), and whole
    // in the camera's first view at its usual distance.
    s.Scale(HUMANOID_SCALE);
    return s;
}


const std::vector<std::string> HEAD_BONES = {"neck", "head"};
const std::vector<std::string> HAIR_BONES = {"hair"};
const std::vector<std::string> BODY_BONES = {"pelvis", "spine", "chest", "l_clavicle", "r_clavicle",
                                             "l_upperarm", "r_upperarm", "l_thigh", "r_thigh"};
const std::vector<std::string> HAND_BONES = {"l_forearm", "r_forearm", "l_hand", "r_hand"};
const std::vector<std::string> FOOT_BONES = {"l_calf", "r_calf", "l_foot", "r_foot", "l_toe", "r_toe"};

// A four-legged body facing +y: length, shoulder height, girth, neck and tail.
Skeleton Quadruped(float length, float height, float girth, float neck, float tail) {
    Skeleton s;
    const float leg = height / 2;
    s.Add("root", "", 0, 0, 0, 0, 0);
    s.Add("hips", "root", 0, -length / 2, height, girth, girth * 0.8f);
    s.Add("chest", "hips", 0, length, 0, girth, girth * 0.9f);
    s.Add("neck", "chest", 0, neck * 0.4f, neck * 0.8f, girth * 0.45f, girth * 0.45f);
    s.Add("head", "neck", 0, neck * 0.3f, neck * 0.3f, girth * 0.5f, girth * 0.55f, girth * 1.6f);
    s.Add("tail", "hips", 0, -3, 2, girth * 0.2f, girth * 0.2f, tail);
    s.Add("B_ride", "hips", 0, length / 2, girth, 0, 0);
    for (const char* side : {"fl", "fr", "bl", "br"}) {
        const bool front = side[0] == 'f';
        const float x = (side[1] == 'l' ? 1.0f : -1.0f) * girth * 0.6f;
        const std::string upper = std::string(side) + "_leg";
        s.Add(upper, front ? "chest" : "hips", x, 0, -girth * 0.5f, girth * 0.3f, girth * 0.3f);
        s.Add(std::string(side) + "_shin", upper, 0, 0, -(leg - girth * 0.5f), girth * 0.22f, girth * 0.22f);
        s.Add(std::string(side) + "_foot", std::string(side) + "_shin", 0, 0, -leg, girth * 0.25f, girth * 0.25f, 2);
    }
    return s;
}

std::vector<std::string> AllBones(const Skeleton& s) {
    std::vector<std::string> names;
    for (const BoneSpec& bone : s.bones) names.push_back(bone.name);
    return names;
}

// ---- Humanoid motions

void Breathe(Frame& p, float t, float amount) {
    const float s = std::sin(2 * PI * t);
    p.Set("spine", amount * s, 0, 0);
    p.Set("chest", amount * 0.5f * s, 0, 0);
    p.Set("l_upperarm", 0, -8, 0);
    p.Set("r_upperarm", 0, 8, 0);
    p.Set("l_forearm", -10, 0, 0);
    p.Set("r_forearm", -10, 0, 0);
}

void Walk(Frame& p, float t, float stride, bool run, float armSwing) {
    const float s = std::sin(2 * PI * t), c = std::cos(2 * PI * t);
    p.Set("l_thigh", stride * s, 0, 0);
    p.Set("r_thigh", -stride * s, 0, 0);
    p.Set("l_calf", -(stride + 10) * std::max(0.0f, c), 0, 0);
    p.Set("r_calf", -(stride + 10) * std::max(0.0f, -c), 0, 0);
    p.Set("l_upperarm", -armSwing * s, 0, 0);
    p.Set("r_upperarm", armSwing * s, 0, 0);
    p.Set("l_forearm", run ? -70.0f : -15.0f, 0, 0);
    p.Set("r_forearm", run ? -70.0f : -15.0f, 0, 0);
    p.Set("spine", run ? 10.0f : 0.0f, 0, 5 * s);
    p.lift.z = (run ? 4.0f : 2.0f) * std::fabs(s);
}

// Both arms forward as if holding a bow or a gun at the chest.
void AimArms(Frame& p, float raise) {
    p.Set("l_upperarm", -80 - raise, 0, 0);
    p.Set("r_upperarm", -70 - raise, 0, -30);
    p.Set("r_forearm", -60, 0, 0);
}

void Strike(Frame& p, float t, float reach, float twist) {
    float raise;
    if (t < 0.4f) {
        raise = -reach * (t / 0.4f);
    } else if (t < 0.7f) {
        raise = -reach + (reach + 50) * ((t - 0.4f) / 0.3f);
    } else {
        raise = 50 * (1 - (t - 0.7f) / 0.3f);
    }
    p.Set("r_upperarm", raise, 0, 0);
    p.Set("r_forearm", -20, 0, 0);
    p.Set("chest", 0, 0, twist * std::sin(PI * t));
    p.Set("l_thigh", 15, 0, 0);
    p.Set("r_thigh", -15, 0, 0);
}

void Fall(Frame& p, float t, float side) {
    const float e = Smooth(t);
    p.Set("root", -90 * e, side * 15 * e, 0);
    p.Set("l_upperarm", 0, -40 * e, 0);
    p.Set("r_upperarm", 0, 40 * e, 0);
    p.Set("head", 20 * e, 0, 0);
    p.Set("l_calf", -20 * e, 0, 0);
}

void Recoil(Frame& p, float t, float amount) {
    const float e = std::sin(PI * t);
    p.Set("spine", -amount * e, 0, 0);
    p.Set("head", -amount * 0.8f * e, 0, 0);
    p.Set("l_upperarm", -30 * e, -20 * e, 0);
    p.Set("r_upperarm", -30 * e, 20 * e, 0);
}

void Guard(Frame& p, float t, float lean, bool arms) {
    const float s = std::sin(2 * PI * t);
    p.Set("spine", lean + 2 * s, 0, 0);
    p.Set("l_thigh", 20, 0, 10);
    p.Set("r_thigh", -10, 0, -10);
    p.Set("l_calf", -15, 0, 0);
    p.lift.z = -4;
    if (arms) {
        p.Set("l_upperarm", -40, -20, 0);
        p.Set("r_upperarm", -60, 20, 0);
        p.Set("l_forearm", -70, 0, 0);
        p.Set("r_forearm", -50, 0, 0);
    }
}

void Sit(Frame& p, float e) {
    p.lift.z = -45 * e;
    p.Set("l_thigh", -85 * e, 0, 10 * e);
    p.Set("r_thigh", -85 * e, 0, -10 * e);
    p.Set("l_calf", 85 * e, 0, 0);
    p.Set("r_calf", 85 * e, 0, 0);
    p.Set("spine", 5 * e, 0, 0);
}

void RideSeat(Frame& p, float t, float spread) {
    p.Set("l_thigh", -70, spread, 0);
    p.Set("r_thigh", -70, -spread, 0);
    p.Set("l_calf", 60, 0, 0);
    p.Set("r_calf", 60, 0, 0);
    p.Set("l_upperarm", -40, 0, 0);
    p.Set("r_upperarm", -40, 0, 0);
    p.Set("spine", 3 * std::sin(2 * PI * t), 0, 0);
    // The seat bone carries the pelvis: the legs hang from the saddle.
    p.lift.z = -95;
}

std::vector<PoseSpec> HumanoidPoses(const std::vector<std::string>& names) {
    std::vector<PoseSpec> out;
    for (const std::string& name : names) {
        const auto starts = [&](std::string_view prefix) { return name.rfind(prefix, 0) == 0; };
        const bool bow = name.ends_with("_bow") || name.ends_with("_gun");
        const float variant = float(name.size() % 5);   // small differences between the weapon forms
        PoseSpec pose{name, 16, true, nullptr, {}};
        if (name == "wait" || name == "talk") {
            pose.motion = [](Frame& p, float t) { Breathe(p, t, 2); };
        } else if (name == "waiting") {
            pose.frames = 24;
            pose.loops = false;
            pose.motion = [](Frame& p, float t) {
                Breathe(p, t, 2);
                p.Set("head", 0, 0, 35 * std::sin(2 * PI * t));
            };
        } else if (name == "waiting01") {
            pose.frames = 24;
            pose.loops = false;
            pose.motion = [](Frame& p, float t) {
                const float e = std::sin(PI * t);
                p.Set("l_upperarm", 0, -150 * e, 0);
                p.Set("r_upperarm", 0, 150 * e, 0);
                p.Set("spine", -10 * e, 0, 0);
            };
        } else if (starts("walk")) {
            pose.events = {{"sound", "step 0.8", 4}, {"sound", "step 0.8", 12}};
            pose.motion = [bow, variant](Frame& p, float t) {
                Walk(p, t, 25, false, bow ? 0.0f : 20.0f + variant);
                if (bow) AimArms(p, -40);
            };
        } else if (name == "run") {
            pose.frames = 12;
            pose.motion = [](Frame& p, float t) { Walk(p, t, 45, true, 40); };
        } else if (starts("attack")) {
            pose.frames = 15;
            pose.loops = false;
            pose.events = {{"sound", "swing 1", 5}, {"hit", "", 9}, {"emit", "", 9}};
            pose.motion = [bow, variant](Frame& p, float t) {
                if (bow) {
                    AimArms(p, 10 * std::sin(PI * t));
                    p.Set("r_forearm", -60 - 40 * std::sin(PI * t), 0, 0);
                } else {
                    Strike(p, t, 140 + 5 * variant, 20 + 3 * variant);
                }
            };
        } else if (starts("hurt")) {
            pose.frames = 10;
            pose.loops = false;
            pose.motion = [variant](Frame& p, float t) { Recoil(p, t, 18 + variant); };
        } else if (starts("die")) {
            pose.frames = 18;
            pose.loops = false;
            pose.events = {{"sound", "fall 1", 12}};
            pose.motion = [variant](Frame& p, float t) { Fall(p, t, variant - 2); };
        } else if (starts("dead")) {
            pose.frames = 2;
            pose.motion = [variant](Frame& p, float) { Fall(p, 1.0f, variant - 2); };
        } else if (starts("wait_fight") || name == "wait_bow" || name == "wait_gun") {
            pose.motion = [bow, name](Frame& p, float t) {
                Guard(p, t, 8, !bow && !name.ends_with("_non"));
                if (bow) AimArms(p, -30);
            };
        } else if (starts("sitdown")) {
            pose.frames = 12;
            pose.loops = false;
            pose.motion = [](Frame& p, float t) { Sit(p, Smooth(t)); };
        } else if (starts("situp")) {
            pose.frames = 12;
            pose.loops = false;
            pose.motion = [](Frame& p, float t) { Sit(p, 1 - Smooth(t)); };
        } else if (starts("sit")) {
            pose.frames = 2;
            pose.motion = [](Frame& p, float) { Sit(p, 1.0f); };
        } else if (starts("stun")) {
            pose.motion = [](Frame& p, float t) {
                p.Set("head", 15, 0, 20 * std::sin(2 * PI * t));
                p.Set("spine", 12, 8 * std::sin(2 * PI * t), 0);
                p.Set("l_upperarm", 0, -5, 0);
                p.Set("r_upperarm", 0, 5, 0);
            };
        } else if (starts("ride_")) {
            pose.motion = [variant](Frame& p, float t) { RideSeat(p, t, 20 + 4 * variant); };
        } else {
            pose.motion = [](Frame& p, float t) { Breathe(p, t, 1); };
        }
        out.push_back(std::move(pose));
    }
    return out;
}

// ---- Quadruped motions

std::vector<PoseSpec> QuadrupedPoses(const std::vector<std::string>& names, float height) {
    std::vector<PoseSpec> out;
    for (const std::string& name : names) {
        PoseSpec pose{name, 16, true, nullptr, {}};
        auto legs = [](Frame& p, float t, float swing) {
            const float s = std::sin(2 * PI * t);
            p.Set("fl_leg", swing * s, 0, 0);
            p.Set("br_leg", swing * s, 0, 0);
            p.Set("fr_leg", -swing * s, 0, 0);
            p.Set("bl_leg", -swing * s, 0, 0);
            p.Set("fl_shin", -swing * 0.8f * std::max(0.0f, std::cos(2 * PI * t)), 0, 0);
            p.Set("fr_shin", -swing * 0.8f * std::max(0.0f, -std::cos(2 * PI * t)), 0, 0);
        };
        if (name == "wait") {
            pose.motion = [](Frame& p, float t) {
                p.Set("chest", 2 * std::sin(2 * PI * t), 0, 0);
                p.Set("tail", 10, 0, 15 * std::sin(2 * PI * t));
            };
        } else if (name == "waiting" || name == "waiting01") {
            pose.frames = 24;
            pose.loops = false;
            const float side = name == "waiting" ? 1.0f : -1.0f;
            pose.motion = [side](Frame& p, float t) {
                p.Set("neck", -20 * std::sin(PI * t), 0, side * 40 * std::sin(PI * t));
                p.Set("tail", 20, 0, 30 * std::sin(4 * PI * t));
            };
        } else if (name == "walk") {
            pose.events = {{"sound", "step 0.6", 4}, {"sound", "step 0.6", 12}};
            pose.motion = [legs](Frame& p, float t) { legs(p, t, 25); };
        } else if (name == "run") {
            pose.frames = 12;
            pose.motion = [legs, height](Frame& p, float t) {
                legs(p, t, 45);
                p.lift.z = height * 0.05f * std::fabs(std::sin(2 * PI * t));
            };
        } else if (name == "attack") {
            pose.frames = 15;
            pose.loops = false;
            pose.events = {{"sound", "bite 1", 4}, {"hit", "", 8}};
            pose.motion = [](Frame& p, float t) {
                const float e = std::sin(PI * t);
                p.Set("chest", -10 * e, 0, 0);
                p.Set("neck", 30 * e, 0, 0);
                p.Set("fl_leg", -30 * e, 0, 0);
                p.Set("fr_leg", -30 * e, 0, 0);
            };
        } else if (name == "hurt") {
            pose.frames = 10;
            pose.loops = false;
            pose.motion = [](Frame& p, float t) {
                const float e = std::sin(PI * t);
                p.Set("neck", -30 * e, 0, 0);
                p.Set("hips", 0, 10 * e, 0);
            };
        } else if (name == "stun") {
            pose.motion = [](Frame& p, float t) {
                p.Set("neck", 20, 0, 25 * std::sin(2 * PI * t));
                p.Set("hips", 0, 6 * std::sin(2 * PI * t), 0);
            };
        } else if (name == "die" || name == "dead") {
            const bool dead = name == "dead";
            pose.frames = dead ? 2 : 18;
            pose.loops = dead;
            if (!dead) pose.events = {{"sound", "fall 1", 10}, {"spawn", "eff_blood 1", 14}};
            pose.motion = [dead, height](Frame& p, float t) {
                const float e = dead ? 1.0f : Smooth(t);
                // Rolls onto its side about its length, settling on the ground.
                p.Set("root", 0, 85 * e, 0);
                p.lift.z = -height * 0.1f * e;
                p.Set("neck", 20 * e, 0, 0);
                p.Set("fl_leg", -20 * e, 0, 0);
                p.Set("bl_leg", 20 * e, 0, 0);
            };
        } else {
            pose.motion = [](Frame&, float) {};
        }
        out.push_back(std::move(pose));
    }
    return out;
}

// ---- Effects: an actor with one bone and one emitter, playing "effect".

struct EffectSpec {
    const char* name;
    int frames;
    float rate;
    int lifetime;
    float rise;
    float size;
    float r, g, b;
    float spread;
};

// The glowing effects: additive particles of the soft spot "cre_glow.bmp".
const EffectSpec EFFECTS[] = {
    {"eff_corpse", 30, 12, 1200, 30, 10, 1.0f, 0.85f, 0.2f, 20},
    {"eff_ride", 20, 40, 500, 10, 12, 0.8f, 0.8f, 0.7f, 30},
    {"eff_buff_start", 20, 60, 600, 60, 10, 0.3f, 0.6f, 1.0f, 25},
    {"eff_buff", 30, 15, 1000, 40, 8, 0.3f, 0.9f, 0.4f, 15},
    {"eff_stun", 30, 10, 800, 5, 8, 1.0f, 1.0f, 0.3f, 12},
    {"eff_hit", 10, 120, 300, 20, 12, 1.0f, 0.4f, 0.2f, 20},
    {"eff_blood", 15, 80, 500, 25, 6, 0.7f, 0.0f, 0.0f, 15},
    // The marks over NPCs with a task to hand in (gold) or to take (blue).
    {"eff_task_finish", 30, 20, 900, 12, 9, 1.0f, 0.8f, 0.1f, 6},
    {"eff_task_get", 30, 20, 900, 12, 9, 0.3f, 0.7f, 1.0f, 6},
    // The ground marks: where a click sends the player (green), the point under
    // the mouse, the chosen target (red) and the area cursor's circle (blue, red
    // where the area cannot go).
    {"eff_cursor", 20, 40, 500, 8, 10, 0.3f, 1.0f, 0.3f, 20},
    {"eff_point", 30, 20, 800, 6, 8, 1.0f, 1.0f, 1.0f, 8},
    {"eff_pitch", 30, 25, 900, 10, 10, 1.0f, 0.2f, 0.2f, 10},
    {"eff_cursorground01", 30, 40, 800, 2, 14, 0.3f, 0.6f, 1.0f, 40},
    {"eff_cursorground02", 30, 40, 800, 2, 14, 1.0f, 0.3f, 0.2f, 40},
    // A corpse being pulled, and the glows of the schools' practice.
    {"eff_pullcorpse", 20, 30, 700, 10, 8, 0.6f, 0.6f, 0.6f, 15},
    {"eff_b_practice", 30, 20, 800, 15, 8, 1.0f, 0.6f, 0.2f, 10},
    {"eff_f_practice", 30, 20, 800, 25, 9, 0.5f, 0.4f, 1.0f, 15},
    {"eff_q_practice", 30, 20, 800, 25, 9, 0.3f, 1.0f, 0.8f, 15},
    {"reff_x_practice", 30, 20, 800, 25, 9, 1.0f, 0.3f, 0.8f, 15},
};

QV_EffectEmitter* MakeEmitter(const EffectSpec& spec) {
    auto* e = new QV_EffectEmitter();
    e->m_strName = spec.name;
    SEmitterParams& p = e->m_param;
    p.m_strTexture = "cre_glow.bmp";
    p.m_strEmitBone = "root";
    p.m_iLifetime = spec.lifetime;
    p.m_fRate = spec.rate;
    p.m_aVelocityMin[0] = -spec.spread;
    p.m_aVelocityMin[1] = -spec.spread;
    p.m_aVelocityMin[2] = spec.rise * 0.5f;
    p.m_aVelocityMax[0] = spec.spread;
    p.m_aVelocityMax[1] = spec.spread;
    p.m_aVelocityMax[2] = spec.rise;
    p.m_aSizeMin[0] = p.m_aSizeMin[1] = spec.size * 0.75f;
    p.m_aSizeMax[0] = p.m_aSizeMax[1] = spec.size;
    for (float* colour : {p.m_aColorStart, p.m_aColorMiddle, p.m_aColorEnd}) {
        colour[0] = spec.r;
        colour[1] = spec.g;
        colour[2] = spec.b;
    }
    p.m_aAlpha[2] = 0;
    return e;
}

// The blob shadow "eff_shadow": a dark round patch lying flat on the ground
// under the creature, not a glow. Black sprites of the soft spot
// "shadow_alpha.tga" blended over the ground by their alpha, facing up (not
// the camera), lifted just off the ground and never moving. Each fades in
// over its first quarter and out over the rest; being born at a steady
// rate, the overlapping sprites add up to the same darkness from frame to
// frame, so the patch does not flicker.
constexpr float SHADOW_BLOB_HALF_SIZE = 26.0f;
constexpr float SHADOW_BLOB_ALPHA = 0.35f;   // one sprite at its peak
constexpr float SHADOW_BLOB_LIFT = 2.0f;
constexpr int SHADOW_BLOB_LIFETIME = 2000;
constexpr float SHADOW_BLOB_RATE = 2.0f;     // one every 500 ms: four overlap

QV_EffectEmitter* MakeShadowBlob() {
    auto* e = new QV_EffectEmitter();
    e->m_strName = "eff_shadow";
    SEmitterParams& p = e->m_param;
    p.m_strTexture = "shadow_alpha.tga";
    p.m_strEmitBone = "root";
    p.m_strBlendName = "Blend";
    p.m_iBlendKind = 2;
    // Facing 0: the sprite keeps its own plane, the ground's.
    p.m_strFacingName = "Flat";
    p.m_iFacing = 0;
    p.m_iLifetime = SHADOW_BLOB_LIFETIME;
    p.m_fRate = SHADOW_BLOB_RATE;
    p.m_fPeak = 0.25f;
    for (int i = 0; i < 3; ++i) p.m_aVelocityMin[i] = p.m_aVelocityMax[i] = 0.0f;
    p.m_aSizeMin[0] = p.m_aSizeMin[1] = p.m_aSizeMax[0] = p.m_aSizeMax[1] = SHADOW_BLOB_HALF_SIZE;
    // Off the ground, so the ground does not show through in stripes.
    p.m_aBoxMin[2] = p.m_aBoxMax[2] = SHADOW_BLOB_LIFT;
    for (float* colour : {p.m_aColorStart, p.m_aColorMiddle, p.m_aColorEnd})
        colour[0] = colour[1] = colour[2] = 0.0f;
    p.m_aAlpha[0] = 0.0f;
    p.m_aAlpha[1] = SHADOW_BLOB_ALPHA;
    p.m_aAlpha[2] = 0.0f;
    return e;
}

// ---- Textures

class Lcg {
public:
    explicit Lcg(uint32_t seed) : m_state(seed) {}
    int Next() {
        m_state = m_state * 214013u + 2531011u;
        return int((m_state >> 16) & 0x7FFF);
    }

private:
    uint32_t m_state;
};

// "shadow_alpha": a 64 x 64 round spot, full (white, opaque) out to 55% of
// its radius and falling smoothly to nothing (black, clear) at 95%. The
// blob shadow takes its alpha; the real-time shadow multiplies the projected
// silhouette with its colour in a second stage, so the silhouette fades out
// towards the edge of the render target instead of ending on a hard square.
// A true-colour TGA with 8 alpha bits (a BMP keeps no alpha), rows from the
// top; the spot is symmetric, so the order does not show.
bool WriteShadowAlpha(const std::string& path) {
    constexpr int SIZE = 64;
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2;   // uncompressed true colour
    bytes[12] = bytes[14] = uint8_t(SIZE);
    bytes[16] = 32;
    bytes[17] = 0x28;   // 8 alpha bits, first row at the top
    for (int y = 0; y < SIZE; ++y) {
        for (int x = 0; x < SIZE; ++x) {
            const float dx = (float(x) + 0.5f) / (SIZE / 2) - 1.0f;
            const float dy = (float(y) + 0.5f) / (SIZE / 2) - 1.0f;
            const float r = std::sqrt(dx * dx + dy * dy);
            const float t = std::clamp((r - 0.55f) / 0.4f, 0.0f, 1.0f);
            const float v = 1.0f - t * t * (3.0f - 2.0f * t);
            const auto byte = uint8_t(std::lround(255.0f * v));
            bytes.insert(bytes.end(), {byte, byte, byte, byte});
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out.flush());
}

// A 32 x 32 cloth of the colour with a light weave and noise; glow: a soft round spot.
bool WriteTexture(const std::string& path, uint8_t r, uint8_t g, uint8_t b, uint32_t seed, bool glow) {
    QvmImage image;
    constexpr int SIZE = 32;
    if (!image.Create(SIZE, SIZE, true)) return false;
    Lcg random(seed);
    uint8_t* data = image.GetData();
    for (int y = 0; y < SIZE; ++y) {
        for (int x = 0; x < SIZE; ++x) {
            const int noise = random.Next() % 16 - 8;
            int rgba[4];
            if (glow) {
                const float dx = float(x) - 15.5f, dy = float(y) - 15.5f;
                const int v = int(std::max(0.0f, 255.0f * (1.0f - std::sqrt(dx * dx + dy * dy) / 16.0f)));
                rgba[0] = rgba[1] = rgba[2] = rgba[3] = v;
            } else {
                const int weave = ((x / 4 + y / 4) % 2) * 12;
                rgba[0] = r + weave + noise;
                rgba[1] = g + weave + noise;
                rgba[2] = b + weave + noise;
                rgba[3] = 255;
            }
            uint8_t* pixel = data + (size_t(y) * SIZE + size_t(x)) * 4;
            for (int k = 0; k < 4; ++k) pixel[k] = uint8_t(std::clamp(rgba[k], 0, 255));
        }
    }
    return image.SaveBmpFile(path.c_str());
}

class Writer {
public:
    Writer(const std::string& dataDir, std::vector<std::string>& written, std::ostream& err)
        : m_dir(dataDir + "/" + std::string(CREATURE_DIR)), m_written(written), m_err(err) {}

    bool MakeDir() {
        QvFile* fs = qvGetEngineFileSystem();
        if (fs == nullptr || (!fs->MakeDir(m_dir.c_str(), true) && !fs->FileExists(m_dir.c_str()))) {
            m_err << "qvactorgen: cannot make " << m_dir << "\n";
            return false;
        }
        return true;
    }
    bool Object(const std::string& file, QV_ObjectData& object) {
        if (!qvSaveObjectData((m_dir + "/" + file).c_str(), object)) return Fail(file);
        m_written.push_back(std::string(CREATURE_DIR) + "/" + file);
        return true;
    }
    // A skin written on its own, linked to the actor it belongs to first.
    bool Skin(QV_SkelSkin* made, QV_Actor& owner) {
        std::unique_ptr<QV_SkelSkin> skin(made);
        if (!skin->LinkActor(&owner)) return Fail(skin->m_strName);
        return Object(skin->m_strName + ".qvs", *skin);
    }
    bool Texture(const std::string& file, uint32_t rgb, uint32_t seed, bool glow = false) {
        if (!WriteTexture(m_dir + "/" + file, uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), seed, glow))
            return Fail(file);
        m_written.push_back(std::string(CREATURE_DIR) + "/" + file);
        return true;
    }
    bool ShadowAlpha(const std::string& file) {
        if (!WriteShadowAlpha(m_dir + "/" + file)) return Fail(file);
        m_written.push_back(std::string(CREATURE_DIR) + "/" + file);
        return true;
    }

private:
    bool Fail(const std::string& what) {
        m_err << "qvactorgen: cannot write " << m_dir << "/" << what << "\n";
        return false;
    }

    std::string m_dir;
    std::vector<std::string>& m_written;
    std::ostream& m_err;
};

// Cloth colours of the schools (body, hands, feet) and of the equipment.
constexpr uint32_t SCHOOL_COLOURS[5] = {0x4060B0, 0xB04040, 0x40A060, 0x806030, 0x9050A0};
constexpr uint32_t HAIR_COLOURS[5] = {0x201810, 0x503020, 0x808080, 0x9A7030, 0x302040};
constexpr uint32_t FACE_COLOURS[5] = {0xE0B898, 0xD8A880, 0xC89870, 0xE8C8A8, 0xB88868};

bool WriteUsers(Writer& out) {
    for (int i = 0; i < 5; ++i) {
        if (!out.Texture("hair_c" + std::to_string(i) + ".bmp", HAIR_COLOURS[i], 200 + uint32_t(i)) ||
            !out.Texture("face_c" + std::to_string(i) + ".bmp", FACE_COLOURS[i], 210 + uint32_t(i)))
            return false;
    }
    const Skeleton body = Humanoid();
    for (int party = 0; party < 5; ++party) {
        const std::string school(CREATURE_SCHOOLS[party]);
        const std::string prefix = "user_" + school;
        QV_Actor actor;
        if (!FillActor(actor, body, HumanoidPoses(qvUserPoseNames(party)), HUMANOID_BOX_MARGIN,
                       HUMANOID_GROUND_MARGIN))
            return false;
        const uint32_t colour = SCHOOL_COLOURS[party];
        const uint32_t seed = 100 + uint32_t(party) * 10;
        // The part skins of the model row, then the equipment that replaces them.
        if (!out.Object(prefix + ".qva", actor) || !out.Texture(prefix + "_cloth.bmp", colour, seed) ||
            !out.Texture(prefix + "_cloth1.bmp", colour ^ 0x606060, seed + 1) ||
            !out.Skin(MakeSkin(body, prefix + "_hair", HAIR_BONES, "hair_c0.bmp"), actor) ||
            !out.Skin(MakeSkin(body, prefix + "_head", HEAD_BONES, "face_c0.bmp"), actor) ||
            !out.Skin(MakeSkin(body, prefix + "_body", BODY_BONES, prefix + "_cloth.bmp"), actor) ||
            !out.Skin(MakeSkin(body, prefix + "_hand", HAND_BONES, "face_c0.bmp"), actor) ||
            !out.Skin(MakeSkin(body, prefix + "_foot", FOOT_BONES, prefix + "_cloth.bmp"), actor) ||
            !out.Skin(MakeSkin(body, prefix + "_cloth1", BODY_BONES, prefix + "_cloth1.bmp", 1.15f), actor) ||
            !out.Skin(MakeSkin(body, prefix + "_glove1", HAND_BONES, prefix + "_cloth1.bmp", 1.2f), actor) ||
            !out.Skin(MakeSkin(body, prefix + "_shoes1", FOOT_BONES, prefix + "_cloth1.bmp", 1.2f), actor))
            return false;
        // The worn body models the sample item table names (the plain, the
        // Emei women's and the smithed robe, the suit's robe), made on the
        // first body: every school's body has the same bones.
        if (party == 0) {
            const struct {
                const char* name;
                uint32_t colour;
            } robes[] = {{"robe01", 0xA08060}, {"robe01f", 0xB07088}, {"blue_robe01", 0x4060C0},
                         {"cloud_robe", 0xE0E0F0}, {"blue_cloud_robe", 0x7090E0}};
            uint32_t robeSeed = 260;
            for (const auto& robe : robes) {
                const std::string name = robe.name;
                if (!out.Texture(name + ".bmp", robe.colour, robeSeed++) ||
                    !out.Skin(MakeSkin(body, name, BODY_BONES, name + ".bmp", 1.18f), actor))
                    return false;
            }
        }
        // Every hair and face of the appearance tables ("hair_<party><sex><n>").
        for (int sex = 0; sex < 2; ++sex) {
            for (int n = 0; n < 5; ++n) {
                const std::string key = std::to_string(party) + std::to_string(sex) + std::to_string(n);
                const std::string colourIndex = std::to_string((n + sex) % 5);
                if (!out.Skin(MakeSkin(body, "hair_" + key, HAIR_BONES, "hair_c" + colourIndex + ".bmp",
                                       0.9f + 0.08f * float(n)),
                              actor) ||
                    !out.Skin(MakeSkin(body, "head_" + key, HEAD_BONES, "face_c" + colourIndex + ".bmp",
                                       0.95f + 0.04f * float(n)),
                              actor))
                    return false;
            }
        }
    }
    return true;
}

bool WriteNpc(Writer& out) {
    const Skeleton body = Humanoid();
    QV_Actor actor;
    if (!FillActor(actor, body, HumanoidPoses({"wait", "waiting", "waiting01", "walk", "talk", "hurt", "die", "dead"}),
                   HUMANOID_BOX_MARGIN, HUMANOID_GROUND_MARGIN))
        return false;
    actor.m_vecSkins.push_back(MakeSkin(body, "npc_merchant_body", AllBones(body), "npc_merchant.bmp", 1.1f));
    if (!out.Texture("npc_merchant.bmp", 0x806040, 300) || !actor.m_vecSkins.back()->LinkActor(&actor) ||
        !out.Object("npc_merchant.qva", actor))
        return false;
    // The town NPCs a new player meets first, each a figure of its own: a
    // face, hair (or a cap) and hands apart from the robe, in colours of its
    // trade, the robe wider or narrower.
    const struct {
        const char* name;
        uint32_t robe, hair, face;
        float robeGrow, hairGrow;
    } town[] = {
        {"npc_trader", 0xC89A30, 0x5A3A1A, 0xE0B898, 1.35f, 1.3f},     // the merchant: a wide yellow robe and a cap
        {"npc_master", 0xA02828, 0x181818, 0xC89870, 1.1f, 0.9f},      // the sparring master: a red fighter's coat
        {"npc_appraiser", 0x3A7A5A, 0x909090, 0xE8C8A8, 1.2f, 1.0f},   // the appraiser: green, grey-haired
    };
    uint32_t seed = 310;
    for (const auto& npc : town) {
        const std::string name = npc.name;
        QV_Actor figure;
        if (!FillActor(figure, body,
                       HumanoidPoses({"wait", "waiting", "waiting01", "walk", "talk", "hurt", "die", "dead"}),
                       HUMANOID_BOX_MARGIN, HUMANOID_GROUND_MARGIN))
            return false;
        figure.m_vecSkins.push_back(MakeSkin(body, name + "_robe", BODY_BONES, name + "_robe.bmp", npc.robeGrow));
        figure.m_vecSkins.push_back(MakeSkin(body, name + "_legs", FOOT_BONES, name + "_robe.bmp", npc.robeGrow));
        figure.m_vecSkins.push_back(MakeSkin(body, name + "_hair", HAIR_BONES, name + "_hair.bmp", npc.hairGrow));
        figure.m_vecSkins.push_back(MakeSkin(body, name + "_head", HEAD_BONES, name + "_face.bmp"));
        figure.m_vecSkins.push_back(MakeSkin(body, name + "_hands", HAND_BONES, name + "_face.bmp"));
        for (const auto& skin : figure.m_vecSkins)
            if (!skin->LinkActor(&figure)) return false;
        if (!out.Texture(name + "_robe.bmp", npc.robe, seed) || !out.Texture(name + "_hair.bmp", npc.hair, seed + 1) ||
            !out.Texture(name + "_face.bmp", npc.face, seed + 2) || !out.Object(name + ".qva", figure))
            return false;
        seed += 3;
    }
    return true;
}

// A quadruped actor with its skin inside (the body a model row shows without part skins).
bool WriteQuadruped(Writer& out, const std::string& name, const Skeleton& body, const std::vector<std::string>& poses,
                    float height, uint32_t colour, uint32_t seed) {
    QV_Actor actor;
    if (!FillActor(actor, body, QuadrupedPoses(poses, height), 10.0f)) return false;
    actor.m_vecSkins.push_back(MakeSkin(body, name + "_body", AllBones(body), name + ".bmp"));
    return out.Texture(name + ".bmp", colour, seed) && actor.m_vecSkins.back()->LinkActor(&actor) &&
           out.Object(name + ".qva", actor);
}

bool WriteBeasts(Writer& out) {
    const Skeleton wolf = Quadruped(60, 40, 10, 18, 22);
    const Skeleton horse = Quadruped(90, 80, 16, 40, 30);
    const Skeleton tiger = Quadruped(80, 55, 15, 20, 40);
    const Skeleton crane = Quadruped(50, 70, 14, 60, 10);
    const std::vector<std::string> monster = {"wait", "waiting", "waiting01", "walk", "run",
                                              "attack", "hurt", "stun", "die", "dead"};
    const std::vector<std::string> mount = {"wait", "waiting", "walk", "run", "hurt", "die", "dead"};
    return WriteQuadruped(out, "wolf", wolf, monster, 40, 0x707070, 400) &&
           // What stays of the wolf: it settles ("die") and lies ("dead").
           WriteQuadruped(out, "wolf_dead", wolf, {"die", "dead"}, 40, 0x503828, 401) &&
           WriteQuadruped(out, "tiger", tiger, monster, 55, 0xC08020, 402) &&
           WriteQuadruped(out, "horse", horse, mount, 80, 0x8A5A30, 403) &&
           WriteQuadruped(out, "crane", crane, mount, 70, 0xE0E0E0, 404);
}

bool WriteDoorAndFlag(Writer& out) {
    Skeleton door;
    door.Add("root", "", 0, 0, 0, 0, 0);
    door.Add("post", "root", -50, 0, 0, 4, 4, 110);
    door.Add("hinge", "root", -45, 0, 55, 0, 0);
    door.Add("leaf", "hinge", 0, 0, 0, 3, 52);
    door.Add("leaf_end", "leaf", 90, 0, 0, 0, 0);
    std::vector<PoseSpec> doorPoses = {
        {"wait", 2, true, [](Frame&, float) {}, {}},
        {"open", 20, false, [](Frame& p, float t) { p.Set("hinge", 0, 0, 95 * Smooth(t)); }, {{"sound", "door 1", 0}}},
        {"opened", 2, true, [](Frame& p, float) { p.Set("hinge", 0, 0, 95); }, {}},
        {"close", 20, false, [](Frame& p, float t) { p.Set("hinge", 0, 0, 95 * (1 - Smooth(t))); }, {}},
    };
    QV_Actor doorActor;
    if (!FillActor(doorActor, door, doorPoses, 5.0f)) return false;
    doorActor.m_vecSkins.push_back(MakeSkin(door, "door_body", {"post", "leaf"}, "door.bmp"));
    if (!out.Texture("door.bmp", 0x6A4A2A, 500) || !doorActor.m_vecSkins.back()->LinkActor(&doorActor) ||
        !out.Object("door.qva", doorActor))
        return false;

    Skeleton flag;
    flag.Add("root", "", 0, 0, 0, 0, 0);
    flag.Add("pole", "root", 0, 0, -10, 2, 2);
    flag.Add("top", "pole", 0, 0, 150, 0, 0);
    flag.Add("cloth", "top", 0, 0, -18, 1, 16);
    flag.Add("cloth_tip", "cloth", 30, 0, 0, 1, 14, 30);
    std::vector<PoseSpec> flagPoses = {
        {"wait", 2, true, [](Frame&, float) {}, {}},
        // Thrown down from above and driven into the ground.
        {"stick", 15, false, [](Frame& p, float t) { p.lift.z = 120 * (1 - Smooth(t)); }, {{"sound", "thud 1", 14}}},
        {"flap", 20, true,
         [](Frame& p, float t) {
             p.Set("cloth", 0, 0, 20 * std::sin(2 * PI * t));
             p.Set("cloth_tip", 0, 0, 30 * std::sin(2 * PI * t - 1.0f));
         },
         {}},
    };
    QV_Actor flagActor;
    if (!FillActor(flagActor, flag, flagPoses, 5.0f)) return false;
    flagActor.m_vecSkins.push_back(MakeSkin(flag, "flag_body", {"pole", "cloth", "cloth_tip"}, "flag.bmp"));
    return out.Texture("flag.bmp", 0xC02020, 501) && flagActor.m_vecSkins.back()->LinkActor(&flagActor) &&
           out.Object("flag.qva", flagActor);
}

bool WriteWeapons(Writer& out) {
    struct WeaponSpec {
        const char* name;
        float length;
        float w1, w2;
        uint32_t colour;
    };
    const WeaponSpec WEAPONS[] = {
        {"weapon_sword", 70, 1.0f, 3.0f, 0xC0C8D0}, {"weapon_blade", 80, 1.0f, 5.0f, 0xB0B0B8},
        {"weapon_dagger", 30, 1.0f, 2.5f, 0xD0D0D8}, {"weapon_bow", 90, 1.5f, 1.5f, 0x704818},
        {"weapon_gun", 60, 2.5f, 2.5f, 0x303030},    {"weapon_staff", 110, 2.0f, 2.0f, 0x805020},
        // The held models the sample item table names (item.csv's Model and
        // Model_Blue cells: the plain and the smithed look, "f" for the
        // Emei women's form), so worn weapons show in the world.
        {"sword01", 70, 1.0f, 3.0f, 0xC8D0D8},      {"sword01f", 62, 1.0f, 2.5f, 0xD8C8D0},
        {"blue_sword01", 72, 1.0f, 3.2f, 0x5078E0}, {"blade01", 80, 1.0f, 5.0f, 0xB8B0A8},
        {"blue_blade01", 82, 1.0f, 5.2f, 0x4868D0}, {"staff01", 110, 2.0f, 2.0f, 0x8A5A28},
        {"blue_staff01", 112, 2.2f, 2.2f, 0x3858C0}, {"bell01", 24, 6.0f, 9.0f, 0xC8A030},
        {"blue_bell01", 24, 6.0f, 9.0f, 0x4080E0},  {"mirror01", 20, 10.0f, 10.0f, 0xD0D8E0},
        {"blue_mirror01", 20, 10.0f, 10.0f, 0x6090F0},
    };
    uint32_t seed = 600;
    for (const WeaponSpec& spec : WEAPONS) {
        Skeleton s;
        s.Add("root", "", 0, 0, 0, 0, 0);
        // Held at its grip: the blade runs down from the hand's bone.
        s.Add("blade", "root", 0, 0, 0, spec.w1, spec.w2, spec.length);
        s.Add("tip", "blade", 0, 0, -spec.length, 0, 0);
        s.Scale(HUMANOID_SCALE);   // in a person's hand, at a person's size
        QV_Actor actor;
        const std::vector<PoseSpec> poses = {{"wait", 2, true, [](Frame&, float) {}, {}},
                                             {"fly", 12, true, [](Frame& p, float t) { p.Set("blade", 0, 360 * t, 0); }, {}}};
        if (!FillActor(actor, s, poses, 4.0f)) return false;
        const std::string name = spec.name;
        actor.m_vecSkins.push_back(MakeSkin(s, name + "_body", {"blade"}, name + ".bmp"));
        if (!out.Texture(name + ".bmp", spec.colour, seed++) || !actor.m_vecSkins.back()->LinkActor(&actor) ||
            !out.Object(name + ".qva", actor))
            return false;
    }
    return true;
}

bool WriteEffects(Writer& out) {
    if (!out.Texture("cre_glow.bmp", 0xFFFFFF, 700, true)) return false;
    Skeleton s;
    s.Add("root", "", 0, 0, 0, 0, 0);
    for (const EffectSpec& spec : EFFECTS) {
        QV_Actor actor;
        if (!FillActor(actor, s, {{"effect", spec.frames, true, [](Frame&, float) {}, {}}}, 20.0f)) return false;
        actor.m_vecEffects.push_back(MakeEmitter(spec));
        if (!out.Object(std::string(spec.name) + ".qva", actor)) return false;
    }
    // The blob shadow, and the picture the real-time shadow asks for by name.
    if (!out.ShadowAlpha("shadow_alpha.tga")) return false;
    QV_Actor shadow;
    if (!FillActor(shadow, s, {{"effect", 30, true, [](Frame&, float) {}, {}}}, 20.0f)) return false;
    shadow.m_vecEffects.push_back(MakeShadowBlob());
    return out.Object("eff_shadow.qva", shadow);
}

}  // namespace

std::vector<std::string> qvUserPoseNames(int party) {
    std::vector<std::string> names = {"wait",  "waiting",     "waiting01",      "walk",      "walk_non", "run",
                                      "attack", "attack_non", "hurt",           "hurt_non",  "die",      "die_non",
                                      "dead",   "dead_non",   "wait_fight",     "wait_fight_non",
                                      "sitdown", "sit",       "situp",          "stun",      "ride_horse",
                                      "ride_crane", "ride_tiger"};
    switch (party) {
        case 1:
            for (const char* name : {"sitdown_none", "situp_none", "stun_none"}) names.push_back(name);
            break;
        case 2:
            for (const char* name : {"attack_bla", "attack_dag", "hurt_bla", "hurt_dag", "wait_fight_bla", "wait_fight_dag"})
                names.push_back(name);
            break;
        case 4:
            for (const char* name : {"walk_bow", "walk_gun", "attack_bow", "attack_gun", "die_bow", "die_gun", "hurt_bow",
                                     "hurt_gun", "dead_bow", "dead_gun", "wait_bow", "wait_gun"})
                names.push_back(name);
            break;
        default:
            break;
    }
    return names;
}

bool qvMakeCreatureData(const std::string& dataDir, std::vector<std::string>& written, std::ostream& err) {
    Writer out(dataDir, written, err);
    return out.MakeDir() && WriteUsers(out) && WriteNpc(out) && WriteBeasts(out) && WriteDoorAndFlag(out) &&
           WriteWeapons(out) && WriteEffects(out);
}
