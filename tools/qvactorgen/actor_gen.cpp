/*
 * Generates a complete sample actor from tables and formulas and saves it as actor, skin,
 * material, texture and effect files. Animate turns a motion and a time into joint angles,
 * ModelMatrices turns those into bone matrices, and FillSkeleton strings the frames of the poses
 * into one timeline. FillSkelSkin builds boxes around the same bone table, and BakeVaSkin replays
 * the finished actor through that skin to get per-frame vertices. The effect makers refer to the
 * timeline by fixed frame numbers and to bones by name. qvMakeActorData runs the steps in the
 * needed order, and Writer saves the results and records their names.
 */
#include "actor_gen.h"

#include "qv_actor.h"
#include "qv_effect.h"
#include "qv_file.h"
#include "qv_force_field.h"
#include "qv_material.h"
#include "qv_skin.h"
#include "qvm_image.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>

using namespace qv_base;

namespace {

constexpr float PI = 3.14159265f;
constexpr float DEG = PI / 180.0f;

// One row of the bone table. The skeleton and the skin both come from it, so a change here moves
// the two together.
struct BoneDef {
    const char* name;
    // Index into BONES, -1 for the root. It must be lower than the bone's own index, because
    // ModelMatrices fills parents before children in a single forward pass.
    int parent;
    float x, y, z;   // offset from the parent at rest
    float width;     // half width of the bone's box in the skin
};

// A humanoid standing on the origin, z up, facing +y; arms hang at rest.
const BoneDef BONES[] = {
    {"root", -1, 0, 0, 0, 0},         {"pelvis", 0, 0, 0, 95, 11},       {"spine", 1, 0, 0, 12, 10},
    {"chest", 2, 0, 0, 18, 12},       {"neck", 3, 0, 0, 16, 4},          {"head", 4, 0, 0, 10, 9},
    {"l_clavicle", 3, 8, 0, 12, 3},   {"l_upperarm", 6, 10, 0, 0, 4},    {"l_forearm", 7, 0, 0, -28, 3.5f},
    {"l_hand", 8, 0, 0, -25, 3},      {"r_clavicle", 3, -8, 0, 12, 3},   {"r_upperarm", 10, -10, 0, 0, 4},
    {"r_forearm", 11, 0, 0, -28, 3.5f}, {"r_hand", 12, 0, 0, -25, 3},    {"l_thigh", 1, 9, 0, -4, 6},
    {"l_calf", 14, 0, 0, -42, 5},     {"l_foot", 15, 0, 0, -42, 4},      {"l_toe", 16, 0, 10, -6, 3},
    {"r_thigh", 1, -9, 0, -4, 6},     {"r_calf", 18, 0, 0, -42, 5},      {"r_foot", 19, 0, 0, -42, 4},
    {"r_toe", 20, 0, 10, -6, 3},
};
constexpr int BONE_COUNT = int(sizeof(BONES) / sizeof(BONES[0]));
// Index of "head" in BONES. It must follow that row if the table is reordered, as FillSkelSkin
// uses it to choose the face subset and the longer end box.
constexpr int HEAD = 5;

// Linear search by text; -1 means the name is not in the table.
int BoneIndex(const char* name) {
    for (int i = 0; i < BONE_COUNT; ++i) {
        if (std::string(BONES[i].name) == name) return i;
    }
    return -1;
}

// Local rotations (degrees about x, y, z) of every bone and the root's
// offset for one moment of a pose.
struct PoseFrame {
    // Zero for a bone that is never set, so a default PoseFrame is the rest pose.
    float angles[BONE_COUNT][3] = {};
    QvVector3 rootOffset{0, 0, 0};
    // Replaces the bone's three angles rather than adding to them, so a second call for the same
    // bone wins. The name must be one from BONES.
    void Set(const char* bone, float x, float y, float z) {
        const int i = BoneIndex(bone);
        angles[i][0] = x;
        angles[i][1] = y;
        angles[i][2] = z;
    }
};

enum class Motion { Idle, Walk, Run, Attack, Die, Wave };

// One row per pose; frames is its length on the actor's timeline.
struct PoseDef {
    const char* name;
    Motion motion;
    int frames;
};

// Order and lengths fix the timeline: idle 0-39, walk 40-69, run 70-89, attack 90-114, die
// 115-144. The effect makers below hard-code frames from these ranges, so a change here must be
// carried over to their keys.
const PoseDef HERO_POSES[] = {
    {"idle", Motion::Idle, 40}, {"walk", Motion::Walk, 30}, {"run", Motion::Run, 20},
    {"attack", Motion::Attack, 25}, {"die", Motion::Die, 30},
};
// Goes into a separate actor whose timeline starts again at 0.
const PoseDef EMOTE_POSES[] = {{"wave", Motion::Wave, 30}};

// Eases 0..1 with zero slope at both ends: 0.25 gives 0.156, 0.5 gives 0.5 and 1 gives 1.
float Smooth(float t) { return t * t * (3 - 2 * t); }

// Computes the pose at t, which runs from 0 to 1 over the motion. Bones that a case leaves out
// stay at rest. Looping cases use sines that come back to their start value at t = 1, so the last
// frame leads into the first.
PoseFrame Animate(Motion motion, float t) {
    PoseFrame p;
    const float s = std::sin(2 * PI * t);
    const float c = std::cos(2 * PI * t);
    switch (motion) {
        case Motion::Idle:
            p.Set("spine", 2 * s, 0, 0);
            p.Set("chest", 1 * s, 0, 0);
            // Half a sine wave, unlike the spine and chest: the head turns to one side, reaching 5
            // degrees at t = 0.5, and comes back.
            p.Set("head", 0, 0, 5 * std::sin(PI * t));
            p.Set("l_upperarm", 0, -8, 0);
            p.Set("r_upperarm", 0, 8, 0);
            p.Set("l_forearm", -10, 0, 0);
            p.Set("r_forearm", -10, 0, 0);
            break;
        case Motion::Walk:
        case Motion::Run: {
            const bool run = motion == Motion::Run;
            const float leg = run ? 45.0f : 25.0f;
            const float knee = run ? 60.0f : 35.0f;
            const float arm = run ? 40.0f : 20.0f;
            // The legs swing in opposite phase, and each arm swings against the leg on its own
            // side. Walking at t = 0.25 has s = 1, so the left thigh is at 25 degrees, the right
            // at -25 and the left upper arm at -20.
            p.Set("l_thigh", leg * s, 0, 0);
            p.Set("r_thigh", -leg * s, 0, 0);
            // The knee bends only while its own thigh angle is rising: c is the slope of s, and
            // max cuts off the other half of the cycle, so a knee never bends the wrong way.
            p.Set("l_calf", -knee * std::max(0.0f, c), 0, 0);
            p.Set("r_calf", -knee * std::max(0.0f, -c), 0, 0);
            p.Set("l_upperarm", -arm * s, 0, 0);
            p.Set("r_upperarm", arm * s, 0, 0);
            p.Set("l_forearm", run ? -70.0f : -15.0f, 0, 0);
            p.Set("r_forearm", run ? -70.0f : -15.0f, 0, 0);
            p.Set("spine", run ? 10.0f : 0.0f, 0, 5 * s);
            // The absolute value lifts the body twice per cycle, once for each step.
            p.rootOffset.z = (run ? 4.0f : 2.0f) * std::fabs(s);
            break;
        }
        case Motion::Attack: {
            float raise;
            // Three linear pieces that meet at their ends: 0 to -150 by t = 0.4, then the fast
            // swing to 50 by t = 0.7, then back to 0 at t = 1. Changing one end value means
            // changing its neighbour too, or the arm jumps.
            if (t < 0.4f) {
                raise = -150 * (t / 0.4f);
            } else if (t < 0.7f) {
                raise = -150 + 200 * ((t - 0.4f) / 0.3f);
            } else {
                raise = 50 * (1 - (t - 0.7f) / 0.3f);
            }
            p.Set("r_upperarm", raise, 0, 0);
            p.Set("r_forearm", -20, 0, 0);
            p.Set("chest", 0, 0, 30 * std::sin(PI * t));
            p.Set("l_thigh", 15, 0, 0);
            p.Set("r_thigh", -15, 0, 0);
            break;
        }
        case Motion::Die: {
            const float e = Smooth(t);
            // Turning the root tips the whole figure, because every other bone hangs from it.
            p.Set("root", -90 * e, 0, 0);
            p.Set("l_upperarm", 0, -40 * e, 0);
            p.Set("r_upperarm", 0, 40 * e, 0);
            p.Set("head", 20 * e, 0, 0);
            p.Set("l_calf", -20 * e, 0, 0);
            break;
        }
        case Motion::Wave:
            p.Set("r_upperarm", 0, 160, 0);
            p.Set("r_forearm", 0, 0, 30 * s);
            p.Set("head", 0, 0, 10 * s);
            break;
    }
    return p;
}

// Combines the three turns in the order x, y, z. Multiply takes its result as the first argument
// and the right-hand factor as the second; the order matters, since rotations do not commute.
QvMatrix12 Rotation(const float degrees[3]) {
    QvMatrix12 x, y, z, xy, out;
    x.SetRotationX(degrees[0] * DEG);
    y.SetRotationY(degrees[1] * DEG);
    z.SetRotationZ(degrees[2] * DEG);
    x.Multiply(xy, y);
    xy.Multiply(out, z);
    return out;
}

// Model-space matrices of every bone for one pose frame.
std::vector<QvMatrix12> ModelMatrices(const PoseFrame& pose) {
    std::vector<QvMatrix12> model(BONE_COUNT);
    for (int i = 0; i < BONE_COUNT; ++i) {
        QvMatrix12 local = Rotation(pose.angles[i]);
        QvVector3 offset(BONES[i].x, BONES[i].y, BONES[i].z);
        // Only the root gets the pose's offset; the other bones receive it through their parents.
        if (i == 0) offset += pose.rootOffset;
        // Row 3 holds the translation, here the bone's position in its parent's space.
        local.Row(3) = offset;
        if (BONES[i].parent < 0) {
            model[size_t(i)] = local;
        } else {
            // Local times parent gives model space. The parent's entry is already final, since it
            // has the lower index.
            local.Multiply(model[size_t(i)], model[size_t(BONES[i].parent)]);
        }
    }
    return model;
}

// Rounds to 1/1024 so that stored values (and 1 - v) are exact floats.
float Quantize(float value) { return std::round(value * 1024.0f) / 1024.0f; }

// Works in place, so FillSkeleton passes a copy and keeps the full-precision frame for BoxOf.
void QuantizeMatrix(QvMatrix12& m) {
    for (float& f : m.m) f = Quantize(f);
}

// Bounds the bone origins, widened by 10 units on each side because the skin reaches beyond them.
// At rest the origins span x from -18 to 18, so the box covers -28 to 28.
SFrameBox BoxOf(const std::vector<QvMatrix12>& model) {
    QvVector3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
    for (const QvMatrix12& m : model) {
        const QvVector3& p = m.Row(3);
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k] - 10);
            hi[k] = std::max(hi[k], p[k] + 10);
        }
    }
    SFrameBox box;
    for (int k = 0; k < 3; ++k) {
        // Half the extent, not the full one: for the x range -28 to 28 this is 28, with the centre
        // at 0.
        box.m_vSize[k] = Quantize((hi[k] - lo[k]) / 2);
        box.m_vCentre[k] = Quantize((hi[k] + lo[k]) / 2);
    }
    return box;
}

// Lays the poses end to end on one timeline and stores a model-space matrix per bone and frame.
// skipBone may be null; otherwise that bone is left out of the stored list. It should be a bone
// without children, since a child would still name it as its parent.
void FillSkeleton(QV_Actor& actor, const PoseDef* poses, size_t poseCount, const char* skipBone) {
    std::vector<std::vector<QvMatrix12>> frames;   // per frame, per bone
    int first = 0;
    for (size_t p = 0; p < poseCount; ++p) {
        const PoseDef& def = poses[p];
        SPose pose;
        pose.m_strName = def.name;
        pose.m_iFirstFrame = first;
        pose.m_iLastFrame = first + def.frames - 1;
        // Event times are given relative to the pose and shifted to the actor's timeline: the
        // attack's hit at 14 becomes frame 104. Events must be added before the pose is copied
        // into the map below.
        auto event = [&](const char* name, const char* param, int at) {
            pose.m_vecEvents.push_back({name, param, first + at});
        };
        switch (def.motion) {
            case Motion::Walk:
                event("sound", "step 0.8", 7);
                event("sound", "step 0.8", 22);
                break;
            case Motion::Run:
                event("sound", "step 1", 5);
                event("sound", "step 1", 15);
                break;
            case Motion::Attack:
                event("sound", "swing 1", 8);
                event("hit", "", 14);
                event("camera quake", "3 200", 14);
                break;
            case Motion::Die:
                event("sound", "fall 1", 20);
                break;
            default:
                break;
        }
        actor.m_mapPoses[def.name] = pose;
        for (int f = 0; f < def.frames; ++f) {
            // Looping motions end one step before their start; the others reach their end.
            const bool loops = def.motion != Motion::Attack && def.motion != Motion::Die;
            // The last of 40 idle frames has t = 39/40, so wrapping to frame 0 repeats no pose.
            // The last of 25 attack frames has t = 24/24 = 1. A motion that does not loop needs at
            // least two frames, or this divides by zero.
            const float t = loops ? float(f) / float(def.frames) : float(f) / float(def.frames - 1);
            frames.push_back(ModelMatrices(Animate(def.motion, t)));
        }
        first += def.frames;
    }
    actor.m_iFrameCount = first;
    for (int i = 0; i < BONE_COUNT; ++i) {
        // Only the stored list shrinks; later bones move down one place in it, while the frame
        // boxes still count the skipped bone.
        if (skipBone != nullptr && std::string(BONES[i].name) == skipBone) continue;
        SBone bone;
        bone.m_strName = BONES[i].name;
        // Parents are stored by name, with the text "NULL" for the root.
        bone.m_strParent = BONES[i].parent < 0 ? "NULL" : BONES[i].name == std::string("root") ? "NULL" : BONES[BONES[i].parent].name;
        bone.m_byHasFrames = 1;
        for (const auto& frame : frames) {
            QvMatrix12 m = frame[size_t(i)];
            QuantizeMatrix(m);
            bone.m_vecFrames.push_back(m);
        }
        actor.m_vecBones.push_back(bone);
    }
    for (const auto& frame : frames) actor.m_vecFrameBoxes.push_back(BoxOf(frame));
}

// One box per bone (but the root) from the bone to its first child; its
// start ring follows the parent half-way, its end ring the bone alone.
void FillSkelSkin(QV_SkelSkin& skin) {
    skin.m_strName = "hero_body";
    // At rest no bone is rotated, so each matrix is a pure translation. The influence code below
    // relies on this.
    const std::vector<QvMatrix12> rest = ModelMatrices(PoseFrame{});
    // The subsets name the materials "skin" and "face" that FillMaterials creates; the names must
    // stay equal.
    SSkinSubset body{"skin", "hero_skin.bmp", {}};
    SSkinSubset face{"face", "hero_face.bmp", {}};
    for (int b = 1; b < BONE_COUNT; ++b) {
        const QvVector3 start = rest[size_t(b)].Row(3);
        QvVector3 end = start;
        int child = -1;
        // Children come after their parent in BONES, so the search can start at b + 1. The chest
        // has three children, and the neck is taken as the first.
        for (int c = b + 1; c < BONE_COUNT; ++c) {
            if (BONES[c].parent == b) {
                child = c;
                break;
            }
        }
        if (child >= 0) {
            end = rest[size_t(child)].Row(3);
        } else {
            // A bone without children has no end point, so its box goes on in the direction of its
            // own offset: 18 units for the head, 8 for hands and toes.
            QvVector3 dir(BONES[b].x, BONES[b].y, BONES[b].z);
            dir.Normalize();
            end = start + dir * (b == HEAD ? 18.0f : 8.0f);
        }
        QvVector3 axis = end - start;
        // Keeps a near-zero axis from being normalized.
        if (axis.LengthSquared() < 1.0f) axis.Set(0, 0, 1);
        axis.Normalize();
        // The cross product with z vanishes for a vertical axis, so x is used there instead. With
        // v = axis x u, the cross product u x v points along the axis for every bone, which keeps
        // the triangle winding the same whichever way the bone points.
        QvVector3 u = std::fabs(axis.z) > 0.9f ? QvVector3(1, 0, 0) : axis.Cross(QvVector3(0, 0, 1));
        u.Normalize();
        QvVector3 v = axis.Cross(u);
        const float w = BONES[b].width;
        const float signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
        // Each box adds eight vertices, 0-3 at the start ring and 4-7 at the end ring, so the
        // first bone starts at 0 and the second at 8.
        const uint16_t baseIndex = uint16_t(skin.m_vecVertices.size());
        const int parent = BONES[b].parent;
        for (int ring = 0; ring < 2; ++ring) {
            for (int k = 0; k < 4; ++k) {
                QvVector3 side = u * signs[k][0] + v * signs[k][1];
                // Uses side before it is normalized: u and v are unit vectors, so the corner lies
                // exactly w along each of them. Only then is side cut to unit length to serve as
                // the normal.
                const QvVector3 p = (ring == 0 ? start : end) + side * w;
                side.Normalize();
                SSkelVertex vertex;
                vertex.m_vNormal.Set(Quantize(side.x), Quantize(side.y), Quantize(side.z));
                vertex.m_fU = float(k) / 4.0f + 0.125f;
                vertex.m_fV = ring == 0 ? 0.125f : 0.875f;
                // Expresses the corner relative to one bone. Subtracting the origin is enough, and
                // the normal needs no change, because the rest matrices have no rotation. The bone
                // number is an index into BONES, which matches the hero's list because no bone is
                // skipped there.
                auto influence = [&](int bone, float weight) {
                    SBoneInfluence i;
                    i.m_byBone = uint8_t(bone);
                    i.m_fWeight = weight;
                    const QvVector3 local = p - rest[size_t(bone)].Row(3);
                    i.m_vPosition.Set(Quantize(local.x), Quantize(local.y), Quantize(local.z));
                    i.m_vNormal = vertex.m_vNormal;
                    return i;
                };
                // Both influences give the same point at rest, so the equal weights matter only
                // when the joint bends. The pelvis has the root (0) as its parent and therefore
                // follows itself alone.
                if (ring == 0 && parent > 0) {
                    vertex.m_vecInfluences = {influence(b, 0.5f), influence(parent, 0.5f)};
                } else {
                    vertex.m_vecInfluences = {influence(b, 1.0f)};
                }
                skin.m_vecVertices.push_back(vertex);
            }
        }
        std::vector<uint16_t>& indices = b == HEAD ? face.m_vecIndices : body.m_vecIndices;
        auto tri = [&](int a, int bb, int c) {
            indices.push_back(uint16_t(baseIndex + a));
            indices.push_back(uint16_t(baseIndex + bb));
            indices.push_back(uint16_t(baseIndex + c));
        };
        // Two triangles for each of the four sides; k1 wraps from 3 to 0 to close the ring.
        for (int k = 0; k < 4; ++k) {
            const int k1 = (k + 1) % 4;
            tri(k, k1, 4 + k1);
            tri(k, 4 + k1, 4 + k);
        }
        // The start cap runs in the opposite order to the end cap, so that both face outwards like
        // the sides.
        tri(0, 2, 1);
        tri(0, 3, 2);
        tri(4, 5, 6);
        tri(4, 6, 7);
    }
    // The subsets are copied here, so this must come after the loop has filled both index lists.
    skin.m_vecSubsets = {body, face};
}

// Adds the materials that the skin subsets refer to by name. The aura is wanted only in the
// stand-alone library; the skins are filled without it.
void FillMaterials(QV_MaterialLib& lib, bool withAura) {
    auto* skin = new QV_MtlStandard();
    skin->m_strName = "skin";
    skin->m_strBaseTexture = "hero_skin.bmp";
    skin->m_bySpecularMode = 1;
    skin->m_strSpecularModeName = "Specular";
    skin->m_baseValue.m_color.m_fPower = 20;
    lib.AddMaterial(skin);

    auto* face = new QV_MtlStandard();
    face->m_strName = "face";
    face->m_strBaseTexture = "hero_face.bmp";
    face->m_strLayer1Texture = "glow.bmp";
    face->m_byLayer1CoordAnim = 1;
    face->m_strLayer1CombineName = "Add";
    for (uint32_t frame : {0u, 60u}) {
        SMtlStandardKey key;
        key.m_dwFrame = frame;
        key.m_layer1.m_aTranslation[1] = frame == 0 ? 0.0f : 1.0f;
        key.m_color.m_aEmissive[0] = frame == 0 ? 0.0f : 0.5f;
        face->m_track.Keys().push_back(key);
    }
    lib.AddMaterial(face);

    if (withAura) {
        auto* aura = new QV_MtlBlend();
        aura->m_strName = "aura";
        aura->m_strBaseTexture = "glow.bmp";
        aura->m_strMaskTexture = "halo.bmp";
        aura->m_strSecondTexture = "hero_skin.bmp";
        aura->m_render.m_iBlendMode = 3;
        aura->m_render.m_strBlendName = "Add";
        aura->m_render.m_byTwoSided = 1;
        for (uint32_t frame : {0u, 30u, 60u}) {
            SMtlBlendKey key;
            key.m_dwFrame = frame;
            // The weight peaks at frame 30 and has the same value in the first and last keys, so a
            // repeat would start where it ended.
            key.m_fBlendWeight = frame == 30 ? 1.0f : 0.25f;
            aura->m_track.Keys().push_back(key);
        }
        lib.AddMaterial(aura);
    }
}

QV_EffectEmitter* MakeSparks() {
    auto* e = new QV_EffectEmitter();
    e->m_strName = "sparks";
    SEmitterParams& p = e->m_param;
    p.m_strTexture = "spark.bmp";
    p.m_strEmitBone = "r_hand";
    p.m_iLifetime = 800;
    p.m_fRate = 40;
    p.m_aVelocityMin[0] = -20;
    p.m_aVelocityMin[1] = -20;
    p.m_aVelocityMin[2] = 40;
    p.m_aVelocityMax[0] = 20;
    p.m_aVelocityMax[1] = 20;
    p.m_aVelocityMax[2] = 80;
    p.m_aSizeMin[0] = p.m_aSizeMin[1] = 4;
    p.m_aSizeMax[0] = p.m_aSizeMax[1] = 8;
    p.m_aColorStart[2] = 0.25f;
    p.m_aColorEnd[1] = 0.25f;
    p.m_aColorEnd[2] = 0;
    p.m_aAlpha[2] = 0;
    // The hero's attack runs from frame 90 to 114: the rate is highest at 102, and the emitter is
    // switched off at the last frame.
    for (uint32_t frame : {90u, 102u, 114u}) {
        SEmitterKey key;
        key.m_dwFrame = frame;
        key.m_fRate = frame == 102 ? 80.0f : 20.0f;
        key.m_byOn = frame == 114 ? 0 : 1;
        p.m_track.Keys().push_back(key);
    }
    auto* vortex = new QV_FFVortex();
    vortex->m_strName = "swirl";
    vortex->m_fRadius = 30;
    vortex->m_fSpeed = 60;
    vortex->m_fStrength = 0.5f;
    e->AddForceField(vortex);
    auto* bomb = new QV_FFBomb();
    bomb->m_strName = "burst";
    bomb->m_bySphere = 1;
    bomb->m_iCount = 16;
    bomb->m_iPower = 80;
    e->AddForceField(bomb);
    return e;
}

QV_EffectRibbon* MakeSlash() {
    auto* r = new QV_EffectRibbon();
    r->m_strName = "slash";
    r->m_param.m_strTexture1 = "glow.bmp";
    r->m_param.m_strBoneA = "r_forearm";
    r->m_param.m_strBoneB = "r_hand";
    SRibbonKey key;
    // Starts at 98, the attack's swing event (90 + 8), and ends at 104, its hit event (90 + 14).
    key.m_dwFrame = 98;
    key.m_iFadeStart = 98;
    key.m_iEnd = 104;
    key.m_iFadeIn = 50;
    key.m_iFadeOut = 200;
    key.m_aStart[2] = 0.5f;
    r->m_param.m_track.Keys().push_back(key);
    return r;
}

QV_EffectDynRibbon* MakeTrail() {
    auto* r = new QV_EffectDynRibbon();
    r->m_strName = "trail";
    r->m_param.m_strTexture1 = "glow.bmp";
    r->m_param.m_strBoneA = "l_hand";
    r->m_param.m_strBoneB = "r_hand";
    r->m_param.m_fAlpha = 0.75f;
    // First and last frame of the hero's run: emission goes on at 70 and off at 89.
    for (uint32_t frame : {70u, 89u}) {
        SDynRibbonKey key;
        key.m_dwFrame = frame;
        key.m_byEmit = frame == 70 ? 1 : 0;
        r->m_param.m_track.Keys().push_back(key);
    }
    return r;
}

QV_EffectBlur* MakeGhost() {
    auto* b = new QV_EffectBlur();
    b->m_strName = "ghost";
    b->m_param.m_iInterval = 40;
    b->m_param.m_iLife = 300;
    // Covers the run, the same frames as the trail.
    for (uint32_t frame : {70u, 89u}) {
        SBlurKey key;
        key.m_dwFrame = frame;
        key.m_byEnabled = frame == 70 ? 1 : 0;
        b->m_param.m_track.Keys().push_back(key);
    }
    return b;
}

QV_EffectProjector* MakeHalo() {
    auto* p = new QV_EffectProjector();
    p->m_strName = "halo";
    p->m_param.m_strBone = "root";
    p->m_param.m_strTexture1 = "halo.bmp";
    p->m_param.m_fFov = 60;
    p->m_param.m_fNear = 10;
    p->m_param.m_fFar = 300;
    p->m_param.m_aPosition[2] = 150;
    p->m_param.m_aRotation[0] = -90;
    // Spans the idle pose, from its first frame to the frame where walk begins.
    for (uint32_t frame : {0u, 40u}) {
        SProjectorKey key;
        key.m_dwFrame = frame;
        key.m_layer.m_transform.m_aRotation[0] = frame == 0 ? 0.0f : 6.25f;
        key.m_color.m_fOpacity = frame == 0 ? 1.0f : 0.5f;
        p->m_param.m_track.Keys().push_back(key);
    }
    return p;
}

// The engine's generator: state * 214013 + 2531011, 15 bits out.
class Lcg {
public:
    explicit Lcg(uint32_t seed) : m_state(seed) {}
    // Unsigned arithmetic wraps at 32 bits, as the generator requires. Seed 11 gives the state
    // 4885154, whose upper bits yield 74 as the first value.
    int Next() {
        m_state = m_state * 214013u + 2531011u;
        return int((m_state >> 16) & 0x7FFF);
    }

private:
    uint32_t m_state;
};

enum class Texture { Cloth, Face, Glow, Spark, Halo };

// Draws one 64 x 64 image and saves it; false if the image cannot be created or saved. The same
// kind and seed give the same pixels.
bool WriteTexture(const std::string& path, Texture kind, uint32_t seed) {
    QvmImage image;
    constexpr int SIZE = 64;
    if (!image.Create(SIZE, SIZE, true)) return false;
    Lcg random(seed);
    uint8_t* data = image.GetData();
    for (int y = 0; y < SIZE; ++y) {
        for (int x = 0; x < SIZE; ++x) {
            // The centre lies between pixels 31 and 32, which makes the round shapes symmetric.
            const float dx = float(x) - 31.5f, dy = float(y) - 31.5f;
            const float r = std::sqrt(dx * dx + dy * dy);
            // Drawn for each pixel whatever the kind, in the range 0 to 23; only cloth and face
            // use it.
            const int noise = random.Next() % 24;
            int rgba[4] = {0, 0, 0, 255};
            switch (kind) {
                case Texture::Cloth: {
                    // Squares of 8 x 8 pixels in two shades, alternating like a chessboard.
                    const bool stripe = (x / 8 + y / 8) % 2 == 0;
                    rgba[0] = (stripe ? 90 : 70) + noise;
                    rgba[1] = (stripe ? 70 : 50) + noise;
                    rgba[2] = (stripe ? 160 : 130) + noise;
                    break;
                }
                case Texture::Face: {
                    const bool eye = (std::abs(x - 20) < 4 || std::abs(x - 44) < 4) && std::abs(y - 40) < 3;
                    rgba[0] = eye ? 30 : 220 + noise / 2;
                    rgba[1] = eye ? 30 : 180 + noise / 2;
                    rgba[2] = eye ? 40 : 150 + noise / 2;
                    break;
                }
                case Texture::Glow: {
                    // Falls in a straight line from the centre to 0 at radius 32: r = 16 gives
                    // 127. The max keeps the corners, which lie further out, at 0.
                    const int g = int(std::max(0.0f, 255.0f * (1.0f - r / 32.0f)));
                    rgba[0] = rgba[1] = rgba[2] = rgba[3] = g;
                    break;
                }
                case Texture::Spark: {
                    const float core = std::max(0.0f, 1.0f - r / 12.0f);
                    // A cross two pixels wide, reaching further than the round core. Core and rays
                    // overlap near the middle, so their sum is capped at 1 below.
                    const float rays = (std::fabs(dx) < 1.5f || std::fabs(dy) < 1.5f) ? std::max(0.0f, 1.0f - r / 32.0f) : 0.0f;
                    const int g = int(255.0f * std::min(1.0f, core + rays));
                    rgba[0] = g;
                    rgba[1] = g * 3 / 4;
                    rgba[2] = g / 3;
                    rgba[3] = g;
                    break;
                }
                case Texture::Halo: {
                    // A ring brightest at radius 24 and fading to 0 four pixels to either side: r
                    // = 22 gives 127.
                    const int g = int(std::max(0.0f, 255.0f * (1.0f - std::fabs(r - 24.0f) / 4.0f)));
                    rgba[0] = g / 2;
                    rgba[1] = g;
                    rgba[2] = g;
                    rgba[3] = g;
                    break;
                }
            }
            uint8_t* pixel = data + (size_t(y) * SIZE + size_t(x)) * 4;
            for (int k = 0; k < 4; ++k) pixel[k] = uint8_t(std::clamp(rgba[k], 0, 255));
        }
    }
    return image.SaveBmpFile(path.c_str());
}

// The vertex-animated twin of the skeletal skin: every frame of the actor
// skinned on the CPU and packed.
void BakeVaSkin(QV_Actor& actor, QV_SkelSkin& skel, QV_VaSkin& va) {
    // Needs an actor that has been built and a skin already linked to it, as qvMakeActorData
    // arranges.
    va.m_strName = "hero_baked";
    va.m_bFrameNormals = true;
    va.m_vecSubsets = skel.m_vecSubsets;
    FillMaterials(*va.m_pMaterialLib, false);
    std::vector<SSkinVertex> vertices;
    skel.GetVertices(vertices);
    float alpha = 1;
    // ComputeSkeleton comes before ComputeFrame for the same frame, here and in the loop below,
    // because the skin is posed from the actor's current bones.
    actor.ComputeSkeleton(0);
    skel.ComputeFrame(0, vertices, alpha, true);
    for (size_t i = 0; i < vertices.size(); ++i) {
        SSkinVertex v = vertices[i];
        // Base positions come from frame 0, but the normals are the rest-pose ones. Both lists
        // share the same vertex order.
        v.m_vNormal = skel.m_vecVertices[i].m_vNormal;
        va.m_vecBaseVertices.push_back(v);
        // A colour per vertex: darker towards the feet.
        const uint32_t shade = uint32_t(std::clamp(v.m_vPosition.z * 1.2f + 60.0f, 0.0f, 255.0f));
        // A grey with the same shade in the three low bytes and 0xFF on top. The shade is 60 at z
        // = 0 and reaches its limit of 255 at z = 162.5.
        va.m_vecVertexColors.push_back(0xFF000000u | (shade << 16) | (shade << 8) | shade);
    }
    for (int f = 0; f < actor.m_iFrameCount; ++f) {
        actor.ComputeSkeleton(float(f));
        skel.ComputeFrame(float(f), vertices, alpha, true);
        SVaFrame frame;
        for (const SSkinVertex& v : vertices) {
            // Positions are stored in hundredths of a unit, so 1.234 becomes 123. A 16-bit value
            // reaches about 327 units either way, which bounds the size of the figure and its
            // movement.
            frame.m_vecPositions.push_back({int16_t(std::lround(v.m_vPosition.x * 100)), int16_t(std::lround(v.m_vPosition.y * 100)),
                                            int16_t(std::lround(v.m_vPosition.z * 100))});
            QvVector3 n = v.m_vNormal;
            // Averaging the normals of two bones can shorten them, so the length is restored
            // before packing.
            n.Normalize();
            frame.m_vecNormals.push_back(SVaNormal::Pack(n));
        }
        frame.m_fAlpha = 1.0f;
        va.m_vecFrames.push_back(frame);
    }
}

// Saves files under one data directory and reports failures as text. It keeps references to the
// caller's list and stream, so both must outlive it.
class Writer {
public:
    Writer(const std::string& dataDir, std::vector<std::string>& written, std::ostream& err)
        : m_dir(dataDir), m_written(written), m_err(err) {}

    bool MakeDir(const std::string& sub) {
        QvFile* fs = qvGetEngineFileSystem();
        const std::string path = m_dir + "/" + sub;
        // A failed MakeDir is accepted if the path is already there, so a second run into the same
        // directory works.
        if (fs == nullptr || (!fs->MakeDir(path.c_str(), true) && !fs->FileExists(path.c_str()))) {
            m_err << "qvactorgen: cannot make " << path << "\n";
            return false;
        }
        return true;
    }
    bool Object(const std::string& name, QV_ObjectData& object) {
        if (!qvSaveObjectData((m_dir + "/" + name).c_str(), object)) {
            m_err << "qvactorgen: cannot write " << name << "\n";
            return false;
        }
        // Recorded only after the save has succeeded, and relative to the data directory.
        m_written.push_back(name);
        return true;
    }
    bool Image(const std::string& name, Texture kind, uint32_t seed) {
        if (!WriteTexture(m_dir + "/" + name, kind, seed)) {
            m_err << "qvactorgen: cannot write " << name << "\n";
            return false;
        }
        m_written.push_back(name);
        return true;
    }

private:
    std::string m_dir;
    std::vector<std::string>& m_written;
    std::ostream& m_err;
};

}  // namespace

// Builds everything in memory first, then saves. On false, written still lists the files that were
// saved before the failure.
bool qvMakeActorData(const std::string& dataDir, std::vector<std::string>& written, std::ostream& err) {
    Writer out(dataDir, written, err);
    if (!out.MakeDir("actor") || !out.MakeDir("effect")) return false;

    QV_Actor hero;
    FillSkeleton(hero, HERO_POSES, std::size(HERO_POSES), nullptr);
    // Must match the name under which the emote actor is saved below.
    hero.m_vecRelatedFiles = {"hero_emote.qva"};
    if (!hero.Build()) return false;
    auto* skel = new QV_SkelSkin();
    FillSkelSkin(*skel);
    FillMaterials(*skel->m_pMaterialLib, false);
    hero.m_vecSkins.push_back(skel);
    hero.m_vecEffects.push_back(MakeSlash());
    // Building the hero, filling the skin and linking it must all come before the bake, which
    // plays the hero's frames through this skin.
    if (!skel->LinkActor(&hero)) return false;

    QV_VaSkin va;
    BakeVaSkin(hero, *skel, va);

    QV_Actor emote;
    // Leaves out the left toe, so this actor has 21 bones against the hero's 22.
    FillSkeleton(emote, EMOTE_POSES, std::size(EMOTE_POSES), "l_toe");

    QV_MaterialLib library;
    FillMaterials(library, true);

    std::unique_ptr<QV_EffectEmitter> sparks(MakeSparks());
    // A second slash object: the one given to the hero is separate, and this one is saved as a
    // file of its own.
    std::unique_ptr<QV_EffectRibbon> slash(MakeSlash());
    std::unique_ptr<QV_EffectDynRibbon> trail(MakeTrail());
    std::unique_ptr<QV_EffectBlur> ghost(MakeGhost());
    std::unique_ptr<QV_EffectProjector> halo(MakeHalo());

    // The chain stops at the first failed save, and the files after it are not attempted.
    return out.Object("actor/hero.qva", hero) && out.Object("actor/hero_emote.qva", emote) &&
           out.Object("actor/hero_skel.qvs", *skel) && out.Object("actor/hero_va.qvs", va) &&
           out.Object("actor/hero.qvm", library) && out.Image("actor/hero_skin.bmp", Texture::Cloth, 11) &&
           out.Image("actor/hero_face.bmp", Texture::Face, 12) && out.Image("actor/glow.bmp", Texture::Glow, 13) &&
           out.Image("effect/spark.bmp", Texture::Spark, 14) && out.Image("effect/halo.bmp", Texture::Halo, 15) &&
           out.Object("effect/sparks.qvf", *sparks) && out.Object("effect/slash.qvf", *slash) &&
           out.Object("effect/trail.qvf", *trail) && out.Object("effect/ghost.qvf", *ghost) &&
           out.Object("effect/halo.qvf", *halo);
}
