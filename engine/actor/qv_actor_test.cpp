/*
 * Checks actors built in memory by AddBone, MakePose and FillActor, mostly by writing them to
 * bytes, reading them back and comparing. Other tests patch or cut those bytes and expect a null
 * object, or call Build and then evaluate bones, merge files or copy events. Bone frames carry
 * their base value and frame number in the translation, so an expected position tells which bone
 * and which frame supplied it. Log captures are opened before the call under test, because the
 * messages are part of what is checked.
 */
#include "qv_actor.h"

#include "qv_actor_test_util.h"
#include "qv_effect.h"
#include "qv_material.h"
#include "qv_skin.h"
#include "qv_test_files.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

using namespace qv_base;
using namespace qv_actor_test;

namespace {

// Row 3 holds the translation; the other rows stay those of the identity.
QvMatrix12 Translation(float x, float y, float z) {
    QvMatrix12 m;
    m.SetIdentity();
    m.Row(3).Set(x, y, z);
    return m;
}

// Frame f gets the translation (base + f, base, 1), so base 10 gives x = 10, 11, 12 over three
// frames. With frames at 0 the bone is left without any. The returned reference points into
// m_vecBones and the next AddBone may reallocate that vector, so finish with it before adding
// another bone.
SBone& AddBone(QV_Actor& actor, const char* name, const char* parent, int frames, float base) {
    SBone bone;
    bone.m_strName = name;
    bone.m_strParent = parent;
    if (frames > 0) {
        bone.m_byHasFrames = 1;
        for (int f = 0; f < frames; ++f) bone.m_vecFrames.push_back(Translation(base + float(f), base, 1));
    }
    actor.m_vecBones.push_back(bone);
    return actor.m_vecBones.back();
}

SPose MakePose(const char* name, int first, int last, std::vector<SPoseEvent> events = {}) {
    SPose pose;
    pose.m_strName = name;
    pose.m_iFirstFrame = first;
    pose.m_iLastFrame = last;
    pose.m_vecEvents = std::move(events);
    return pose;
}

// A small actor with every part: poses with events, bones with trail
// frames, a skin with a material, an effect, boxes and related files.
void FillActor(QV_Actor& actor) {
    // The frame count of 3 is matched by the frames of hip and spine, the trail frames, the boxes
    // and the last frame of "walk". Change them together.
    actor.m_iFrameCount = 3;
    AddBone(actor, "root", "NULL", 0, 0);
    SBone& hip = AddBone(actor, "hip", "root", 3, 10);
    SBoneTrailFrame trail;
    trail.m_nLast = 1;
    trail.m_vecSamples = {{1, 2, 3}, {150, -20, 7}};
    hip.m_vecTrailFrames = {trail, trail, trail};
    AddBone(actor, "spine", "hip", 3, 20);
    actor.m_mapPoses["walk"] = MakePose("walk", 0, 2, {{"sound", "step 0.5", 1}, {"hit", "", 2}});
    actor.m_mapPoses["idle"] = MakePose("idle", 0, 0);
    auto* skin = new QV_VaSkin();
    skin->m_strName = "body";
    SSkinVertex v;
    v.m_fV = 0.5f;
    skin->m_vecBaseVertices = {v, v, v};
    SSkinSubset subset;
    subset.m_strMaterial = "skin";
    subset.m_strTexture = "skin.bmp";
    subset.m_vecIndices = {0, 1, 2};
    skin->m_vecSubsets.push_back(subset);
    auto* material = new QV_MtlStandard();
    material->m_strName = "skin";
    material->m_strBaseTexture = "skin.bmp";
    skin->m_pMaterialLib->AddMaterial(material);
    actor.m_vecSkins.push_back(skin);
    auto* blur = new QV_EffectBlur();
    blur->m_strName = "after";
    actor.m_vecEffects.push_back(blur);
    actor.m_vecFrameBoxes.resize(3);
    actor.m_vecFrameBoxes[1].m_vSize.Set(1, 2, 3);
    actor.m_vecRelatedFiles = {"hero_fight.qva"};
    actor.m_fPoseSpeed = 1.5f;
    actor.m_vScale.Set(1, 2, 3);
    actor.m_strName2 = "Static";
}

// Pins the byte offsets of an actor with default values, so that a field added, dropped or resized
// shows up here. The class header takes 11 bytes: two zeros, the name length 8 and the name
// itself. The two texts near the end each follow their int32 length: 4 at offset 92 with "Full"
// from 96 to 99, then 7 at 100 with "Dynamic" from 104 to 110, which leaves 111 for the closing
// byte.
TEST(QV_Actor, DefaultActorFileLayout) {
    QV_Actor actor;
    const Bytes bytes = Write(actor);
    // An assertion rather than an expectation, since the fixed offsets below would read out of
    // bounds in a shorter file.
    ASSERT_EQ(bytes.size(), 112u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 11), Header("QV_Actor"));
    struct Field {
        size_t offset;
        int32_t value;
    };
    const Field ints[] = {{11, 100}, {15, -1}, {21, 0}, {25, 0}, {29, 0}, {33, 0}, {37, 0},
                          {41, 0},   {45, 0},  {49, 2}, {53, 1}, {80, 0}, {92, 4}, {100, 7}};
    for (const Field& f : ints) EXPECT_EQ(ReadI32(bytes, f.offset), f.value) << "offset " << f.offset;
    EXPECT_EQ(bytes[19], 1);   // end of the prefix
    EXPECT_EQ(bytes[20], 0);   // reserved byte
    EXPECT_EQ(ReadF32(bytes, 57), 1.0f);
    EXPECT_EQ(bytes[61], 1);
    EXPECT_EQ(bytes[62], 1);
    EXPECT_EQ(bytes[63], 1);
    EXPECT_EQ(ReadF32(bytes, 64), 1.0f);
    EXPECT_EQ(ReadF32(bytes, 76), 1.0f);
    EXPECT_EQ(std::string(bytes.begin() + 96, bytes.begin() + 100), "Full");
    EXPECT_EQ(std::string(bytes.begin() + 104, bytes.begin() + 111), "Dynamic");
    EXPECT_EQ(bytes[111], 1);
}

TEST(QV_Actor, RefusesOtherVersions) {
    QV_Actor actor;
    Bytes bytes = Write(actor);
    // The version is the first int32 after the 11-byte class header.
    PutI32(bytes, 11, 101);
    qv_test::ScopedLogCapture capture;
    EXPECT_EQ(Read<QV_Actor>(bytes), nullptr);
    EXPECT_TRUE(capture.Contains("QV_Actor: version 101 refused (100 expected)\n")) << capture.Text();
    EXPECT_TRUE(capture.Contains("ERROR: \xB6\xC1\xC8\xA1Object [QV_Actor]\xCA\xA7\xB0\xDC.\n"));
}

TEST(QV_Actor, ReadWriteIsByteIdentical) {
    QV_Actor actor;
    FillActor(actor);
    const Bytes bytes = Write(actor);
    std::unique_ptr<QV_Actor> back = Read<QV_Actor>(bytes);
    ASSERT_TRUE(back);
    // Equal bytes show that reading and writing agree on every field that is stored. The checks
    // after this cover the values themselves and what is worked out on loading, such as the child
    // lists.
    EXPECT_EQ(Write(*back), bytes);
    ASSERT_EQ(back->m_vecSkins.size(), 1u);
    EXPECT_EQ(back->m_vecSkins[0]->m_byOrigin, QV_ObjectData::ORIGIN_EMBEDDED);
    EXPECT_EQ(back->m_vecEffects[0]->m_byOrigin, QV_ObjectData::ORIGIN_EMBEDDED);
    EXPECT_EQ(back->FindSkin("body"), back->m_vecSkins[0]);
    // Skins are found by their own name, not by the texture they use.
    EXPECT_EQ(back->FindSkin("skin.bmp"), nullptr);
    ASSERT_NE(back->FindPose("walk"), nullptr);
    EXPECT_EQ(back->FindPose("walk")->m_vecEvents[0].m_strParam, "step 0.5");
    EXPECT_EQ(back->m_vecBones[1].m_vecTrailFrames[2].m_vecSamples[1].x, 150);
    // The child list holds bone indices: hip is bone 1 and names root as its parent.
    EXPECT_EQ(back->m_vecBones[0].m_vecChildren, std::vector<int>{1});
    SActorStatistics stats;
    back->GetStatistics(stats);
    EXPECT_EQ(stats.m_iVertices, 3);
    EXPECT_EQ(stats.m_iTriangles, 1);
    EXPECT_EQ(stats.m_iBones, 3);
    EXPECT_EQ(stats.m_iSubsets, 1);
    EXPECT_EQ(stats.m_iEffects, 1);
    std::vector<QvResourceRef> resources;
    back->GetResources(resources);
    // Both the subset and the material name skin.bmp, yet it is listed once.
    ASSERT_EQ(resources.size(), 1u);
    EXPECT_EQ(resources[0].m_strName, "skin.bmp");
}

TEST(QV_Actor, BoneEvaluation) {
    QV_Actor actor;
    actor.m_iFrameCount = 3;
    AddBone(actor, "root", "NULL", 3, 90);
    AddBone(actor, "arm", "root", 3, 10);
    AddBone(actor, "hand", "arm", 3, 20);
    AddBone(actor, "tag", "arm", 0, 0);        // no frames: keeps its matrix
    AddBone(actor, "loose", "NULL", 3, 30);    // outside the hierarchy
    AddBone(actor, "child", "loose", 3, 40);
    AddBone(actor, "lost", "nowhere", 3, 50);
    actor.m_strPoolKey = "hero.qva";
    qv_test::ScopedLogCapture capture;
    ASSERT_TRUE(actor.Build());
    EXPECT_TRUE(capture.Contains("QV_Actor::Build: [hero.qva] can't get parent bone [nowhere]\n"));
    // Set after Build and before the evaluation, so finding it unchanged below shows that a bone
    // without frames keeps its matrix.
    actor.m_vecBones[3].m_matCurrent = Translation(7, 7, 7);

    // The fraction is dropped, not blended or rounded: 1.9 picks frame 1, so arm is at x = 10 + 1
    // = 11 rather than 11.9 or 12.
    ASSERT_TRUE(actor.ComputeSkeleton(1.9f));
    EXPECT_EQ(actor.m_vecBones[1].m_matCurrent.Row(3), QvVector3(11, 10, 1));
    EXPECT_EQ(actor.m_vecBones[2].m_matCurrent.Row(3), QvVector3(21, 20, 1));   // model space, no parent product
    // The rotation matrix is the current one with its translation cleared.
    EXPECT_EQ(actor.m_vecBones[2].m_matCurrentRotation.Row(3), QvVector3(0, 0, 0));
    EXPECT_EQ(actor.m_vecBones[2].m_matCurrentRotation.Row(0), QvVector3(1, 0, 0));
    EXPECT_EQ(actor.m_vecBones[3].m_matCurrent.Row(3), QvVector3(7, 7, 7));
    EXPECT_EQ(actor.m_vecBones[3].m_matCurrentRotation.Row(3), QvVector3(0, 0, 0));
    // The root has frames but is not evaluated itself, or its x would be 91. Bones 4 to 6 hang
    // from a second parentless bone or from a missing parent, so the walk down from the root never
    // reaches them.
    for (int untouched : {0, 4, 5, 6}) {
        EXPECT_EQ(actor.m_vecBones[size_t(untouched)].m_matCurrent.Row(3), QvVector3(0, 0, 0)) << untouched;
    }
    // With 3 frames, 3.0 is already past the end. 1e30 does not fit an int, so the range has to be
    // checked before any conversion to one.
    for (float frame : {-1.0f, 3.0f, 1e30f}) EXPECT_FALSE(actor.ComputeSkeleton(frame)) << frame;

    QV_Actor single;
    single.m_iFrameCount = 1;
    AddBone(single, "root", "NULL", 1, 0);
    AddBone(single, "a", "root", 1, 5);
    ASSERT_TRUE(single.Build());
    // Cutting 0.5 down would give the valid frame 0, but it lies beyond the last frame of a
    // one-frame actor and is refused.
    EXPECT_FALSE(single.ComputeSkeleton(0.5f));
    ASSERT_TRUE(single.ComputeSkeleton(0));
    EXPECT_EQ(single.m_vecBones[1].m_matCurrent.Row(3), QvVector3(5, 5, 1));
}

// A parent loop would send a walk over the hierarchy round forever, so loading has to refuse it.
// In the last case the parent name "x" means the first bone of that name, which gives x, y, x
// again; the later "x" under the root does not break the loop.
TEST(QV_Actor, BonesThatAreTheirOwnAncestorsAreRefused) {
    struct Case {
        const char* label;
        std::vector<std::pair<const char*, const char*>> bones;
    };
    const Case cases[] = {
        {"self", {{"root", "NULL"}, {"a", "a"}}},
        {"root of itself", {{"root", "root"}}},
        {"two-bone loop", {{"root", "NULL"}, {"a", "b"}, {"b", "a"}}},
        {"loop under the root", {{"root", "c"}, {"b", "root"}, {"c", "b"}}},
        {"duplicate name loops", {{"root", "NULL"}, {"x", "y"}, {"y", "x"}, {"x", "root"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QV_Actor actor;
        actor.m_iFrameCount = 1;
        for (auto [name, parent] : c.bones) AddBone(actor, name, parent, 1, 0);
        // Writing does not check the hierarchy, which is how the bad files can be made here.
        const Bytes bytes = Write(actor);
        qv_test::ScopedLogCapture capture;
        EXPECT_EQ(Read<QV_Actor>(bytes), nullptr);
        EXPECT_TRUE(capture.Contains("is its own ancestor")) << capture.Text();
    }
    QV_Actor twins;
    AddBone(twins, "root", "NULL", 0, 0);
    AddBone(twins, "x", "root", 0, 0);
    AddBone(twins, "x", "x", 0, 0);   // the first "x" is its parent: no loop
    EXPECT_TRUE(twins.Build());
    EXPECT_EQ(twins.FindBone("x"), &twins.m_vecBones[1]);
    uint8_t index = 0;
    ASSERT_TRUE(twins.FindBoneIndex("x", index));
    EXPECT_EQ(index, 1);
    // Bone indices wrap to one byte: 258 becomes 2. Index 3 is just past the three bones and gives
    // null.
    EXPECT_EQ(twins.GetBone(256 + 2), &twins.m_vecBones[2]);
    EXPECT_EQ(twins.GetBone(3), nullptr);
}

// Appends a 3-frame file to a 2-frame actor, so related frame n becomes frame n + 2. Bones are
// matched by name, and poses of the same name are replaced by the related ones.
TEST(QV_Actor, MergesRelatedFiles) {
    qv_test::ScratchDir dir("qv_actor");
    QV_Actor related;
    related.m_iFrameCount = 3;
    AddBone(related, "root", "NULL", 3, 0);
    AddBone(related, "arm", "root", 3, 50);
    AddBone(related, "extra", "root", 3, 60);
    related.m_mapPoses["walk"] = MakePose("walk", 0, 2, {{"hit", "", 2}});
    related.m_mapPoses["run"] = MakePose("run", 1, 2);
    related.m_vecFrameBoxes.resize(3);
    ASSERT_TRUE(qvSaveObjectData((dir / "fight.qva").c_str(), related));
    QV_EffectBlur notAnActor;
    ASSERT_TRUE(qvSaveObjectData((dir / "blur.qvf").c_str(), notAnActor));

    QV_Actor actor;
    actor.m_iFrameCount = 2;
    AddBone(actor, "root", "NULL", 2, 0);
    AddBone(actor, "arm", "root", 2, 10);
    SBone& leg = AddBone(actor, "leg", "root", 2, 20);
    SBoneTrailFrame trail;
    trail.m_nLast = 4;
    leg.m_vecTrailFrames = {SBoneTrailFrame{}, trail};
    actor.m_mapPoses["idle"] = MakePose("idle", 0, 1);
    actor.m_mapPoses["walk"] = MakePose("walk", 0, 1);
    actor.m_vecFrameBoxes.resize(2);
    // Only the first entry can be merged: the others are absent, outside the folder or not an
    // actor. They are passed over without making the load fail.
    actor.m_vecRelatedFiles = {"fight.qva", "missing.qva", "../outside.qva", "blur.qvf"};
    actor.m_strFullPath = dir / "hero.qva";
    ASSERT_TRUE(actor.Build());

    qv_test::ScopedLogCapture capture;
    EXPECT_TRUE(actor.LoadRelatedActs());
    // The second call must succeed without merging again; a repeat would push the frame count past
    // 5 and log the timing twice.
    EXPECT_TRUE(actor.LoadRelatedActs());
    EXPECT_EQ(capture.Count("load related act file used ["), 1);
    EXPECT_TRUE(capture.Contains("[../outside.qva]"));

    EXPECT_EQ(actor.m_iFrameCount, 5);
    EXPECT_EQ(actor.m_vecFrameBoxes.size(), 5u);
    ASSERT_EQ(actor.m_vecBones[0].m_vecFrames.size(), 2u);   // the root is skipped
    const auto& arm = actor.m_vecBones[1].m_vecFrames;
    ASSERT_EQ(arm.size(), 5u);
    // Arm now holds x = 10, 11, 50, 51, 52, so index 2 is the first related frame.
    EXPECT_EQ(arm[2].Row(3).x, 50);
    EXPECT_EQ(arm[4].Row(3).x, 52);
    const SBone& legAfter = actor.m_vecBones[2];
    ASSERT_EQ(legAfter.m_vecFrames.size(), 5u);
    // The related file has no leg, so its last own frame, x = 20 + 1 = 21, is repeated to fill the
    // three new frames. Its trail frames are padded the same way, which keeps every frame number
    // valid for this bone.
    for (size_t f = 1; f < 5; ++f) EXPECT_EQ(legAfter.m_vecFrames[f].Row(3).x, 21) << f;
    ASSERT_EQ(legAfter.m_vecTrailFrames.size(), 5u);
    EXPECT_EQ(legAfter.m_vecTrailFrames[4].m_nLast, 4);
    ASSERT_NE(actor.FindPose("idle"), nullptr);
    EXPECT_EQ(actor.FindPose("idle")->m_iLastFrame, 1);
    const SPose* walk = actor.FindPose("walk");
    ASSERT_NE(walk, nullptr);
    // The actor's own walk, 0 to 1, gives way to the related one, 0 to 2 moved by 2. Its event
    // moves along from frame 2 to 4.
    EXPECT_EQ(walk->m_iFirstFrame, 2);
    EXPECT_EQ(walk->m_iLastFrame, 4);
    ASSERT_EQ(walk->m_vecEvents.size(), 1u);
    EXPECT_EQ(walk->m_vecEvents[0].m_iFrame, 4);
    EXPECT_EQ(actor.FindPose("run")->m_iFirstFrame, 3);
    ASSERT_TRUE(actor.ComputeSkeleton(4));
    EXPECT_EQ(actor.m_vecBones[2].m_matCurrent.Row(3).x, 21);
}

TEST(QV_Actor, EmptyRelatedListStillLogsTheTiming) {
    QV_Actor actor;
    qv_test::ScopedLogCapture capture;
    EXPECT_TRUE(actor.LoadRelatedActs());
    EXPECT_EQ(capture.Count("load related act file used ["), 1);
}

TEST(QV_Actor, CachesPoseSoundsWithBoundedNames) {
    // Registers itself as the cache on construction. It is declared before the actor and so
    // outlives it.
    RecordingCache cache;
    QV_Actor actor;
    actor.m_bRelatedLoaded = true;
    actor.m_mapPoses["a"] = MakePose("a", 0, 9,
                                     {{"sound", "hit 0.5", 1},
                                      {"sound", "hit 1", 2},
                                      {"sound", "broken", 3},
                                      {"sound", std::string(300, 'n') + " 0.5", 4},
                                      {"sound", "../../etc/passwd 1", 5},
                                      {"sound", "swing notanumber", 6},
                                      {"camera quake", "1 2", 7}});
    qv_test::ScopedLogCapture capture;
    actor.CacheResources();
    // The one-word param, the 300-character name and the volume that is no number make up the
    // three errors. The path that climbs out of the folder is refused with its own message.
    EXPECT_EQ(capture.Count("DefaultPoseEvent: sound param error\n"), 3);
    EXPECT_TRUE(capture.Contains("leaves the game folder"));
    actor.ReleaseResources();
    // The same sound is cached once per event, not once per name, and released as often, so the
    // calls stay balanced.
    EXPECT_EQ(cache.m_calls,
              (std::vector<std::string>{"+snd hit.wav", "+snd hit.wav", "-snd hit.wav", "-snd hit.wav"}));
}

TEST(QV_Actor, CopyPoseEventsScalesFrames) {
    QV_Actor source;
    source.m_mapPoses["attack"] = MakePose("attack", 10, 20, {{"hit", "", 15}, {"end", "", 20}});
    source.m_mapPoses["still"] = MakePose("still", 5, 5, {{"x", "", 5}});
    QV_Actor target;
    target.m_mapPoses["attack"] = MakePose("attack", 100, 140);
    target.m_mapPoses["still"] = MakePose("still", 7, 9);
    target.m_mapPoses["own"] = MakePose("own", 0, 1, {{"keep", "", 1}});
    EXPECT_TRUE(target.CopyPoseEvents(source));
    const SPose& attack = *target.FindPose("attack");
    ASSERT_EQ(attack.m_vecEvents.size(), 2u);
    // Frame 15 is halfway through 10 to 20, so it lands halfway through 100 to 140: 100 + 5 * 40 /
    // 10 = 120.
    EXPECT_EQ(attack.m_vecEvents[0].m_iFrame, 120);
    EXPECT_EQ(attack.m_vecEvents[1].m_iFrame, 140);
    // The source pose spans no frames, which leaves nothing to divide by; its event goes to the
    // target's first frame.
    EXPECT_EQ(target.FindPose("still")->m_vecEvents[0].m_iFrame, 7);
    // A pose the source does not have keeps its own events.
    EXPECT_EQ(target.FindPose("own")->m_vecEvents[0].m_strName, "keep");
}

TEST(QV_Actor, AccumulatedScaleUsesEachAxis) {
    QV_Actor actor;
    actor.m_vScale.Set(2, 3, 4);
    // A null parent adds no factor: (2 * 1, 3 * 1, 4 * 0.5). With the parent below, each axis is
    // multiplied again by its own factor, as in 4 * 1 * 3 = 12 for z.
    const QvVector3 own = actor.AccumulateScale(QvVector3(1, 1, 0.5f), nullptr);
    EXPECT_EQ(own, QvVector3(2, 3, 2));
    const QvVector3 parent(1, 2, 3);
    EXPECT_EQ(actor.AccumulateScale(QvVector3(1, 1, 1), &parent), QvVector3(2, 6, 12));
}

TEST(QV_Actor, DamagedFilesLoadToNull) {
    QV_Actor actor;
    FillActor(actor);
    const Bytes bytes = Write(actor);
    qv_test::ScopedLogCapture capture;
    // Every proper prefix has to fail, down to the one that lacks just the last byte.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        const Bytes shorter(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
        EXPECT_EQ(Read<QV_Actor>(shorter), nullptr) << "cut at " << cut;
    }
    // Lying counts: poses, bones, and the first bone's matrices.
    const size_t poses = 25;
    // A negative count, one whose byte size overflows 32 bits, and one that looks reasonable but
    // has no data behind it. The offset holds for the filled actor too, because the fields before
    // it have a fixed size.
    for (int32_t lie : {-1, 0x7FFFFFFF, 1000}) {
        Bytes damaged = bytes;
        PutI32(damaged, poses, lie);
        EXPECT_EQ(Read<QV_Actor>(damaged), nullptr) << lie;
    }
    Bytes hugeFrames = bytes;
    PutI32(hugeFrames, 21, -5);
    EXPECT_EQ(Read<QV_Actor>(hugeFrames), nullptr);
}

}  // namespace
