/*
 * Checks that effects and force fields survive being written to bytes and read back, that
 * shortened or damaged bytes are handled as intended, and that copies are deep. The usual path is
 * to fill an object, write it, read it into a new one and write that again: equal bytes cover
 * fields that have no check of their own. Other tests cut the bytes at positions worked out from
 * the stored layout, so a change of layout has to be followed here. The force field tests instead
 * call Apply directly on a particle and compare its velocity, kick and position.
 */
#include "qv_effect.h"

#include "qv_actor_test_util.h"
#include "qv_force_field.h"
#include "qv_memory_archive.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace qv_base;
using namespace qv_actor_test;

namespace {

// Writes through the archive rather than the Write helper used for effects. The bytes are copied
// out because the archive, which holds the buffer, ends with this function.
Bytes WriteField(QV_ForceField& field) {
    QvMemoryArchive out;
    EXPECT_TRUE(out.BeginWrite(16));
    EXPECT_TRUE(out.WriteObject(&field, true));
    return Bytes(out.GetStart(), out.GetStart() + out.GetSize());
}

TEST(QV_EffectBlur, DefaultBodyIs49Bytes) {
    QV_EffectBlur blur;
    const Bytes bytes = Write(blur);
    EXPECT_EQ(bytes.size(), Header("QV_EffectBlur").size() + 49);
    EXPECT_EQ(bytes.back(), 1);
    std::unique_ptr<QV_EffectBlur> back = Read<QV_EffectBlur>(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->m_param.m_iLife, 250);
    EXPECT_TRUE(back->m_param.m_strGhostActor.empty());
    std::vector<QvResourceRef> none;
    back->GetResources(none);
    EXPECT_TRUE(none.empty());
}

// Sizes are given relative to the class header, so only a change in the stored members can break
// them.
TEST(QV_ForceField, BodySizes) {
    QV_FFVortex vortex;
    QV_FFBomb bomb;
    EXPECT_EQ(WriteField(vortex).size(), Header("QV_FFVortex").size() + 22);
    EXPECT_EQ(WriteField(bomb).size(), Header("QV_FFBomb").size() + 31);
    // The bomb stores power before count.
    bomb.m_iPower = 7;
    bomb.m_iCount = 9;
    const Bytes bytes = WriteField(bomb);
    // Ten bytes lie between the header and the bomb's own members. Power is then the first four
    // bytes and count the next four; the two different values, 7 and 9, would show a swap.
    const size_t members = Header("QV_FFBomb").size() + 9 + 1;
    EXPECT_EQ(ReadI32(bytes, members), 7);
    EXPECT_EQ(ReadI32(bytes, members + 4), 9);
}

TEST(QV_FFBomb, Kicks) {
    struct Case {
        const char* label;
        uint8_t sphere;
        int32_t count;
        int32_t power;
        int32_t serial;
        int32_t kick[3];
    };
    // In a ring of 20, serial 5 is a quarter turn and points along y, serial 10 is half a turn and
    // points along -x, and serial 25 is 25 - 20 = 5 again. On the sphere the pattern repeats after
    // 16 serials whatever the count, so 21 equals 5. A count of zero or less gives a zero kick.
    const Case cases[] = {
        {"ring 0", 0, 20, 100, 0, {100, 0, 0}},
        {"ring 5", 0, 20, 100, 5, {0, 99, 0}},
        {"ring 10", 0, 20, 100, 10, {-99, 0, 0}},
        {"ring 25 wraps to 5", 0, 20, 100, 25, {0, 99, 0}},
        {"sphere 5", 1, 20, 100, 5, {0, 70, -70}},
        {"sphere 21 repeats 5", 1, 20, 100, 21, {0, 70, -70}},
        {"sphere 0", 1, 20, 100, 0, {0, 0, -100}},
        {"power 0", 0, 20, 0, 3, {0, 0, 0}},
        {"ring count 0", 0, 0, 100, 3, {0, 0, 0}},
        {"sphere count 0", 1, 0, 100, 3, {0, 0, 0}},
        {"negative count", 0, -4, 100, 3, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QV_FFBomb bomb;
        bomb.m_bySphere = c.sphere;
        bomb.m_iCount = c.count;
        bomb.m_iPower = c.power;
        SParticle particle;
        particle.m_iSerial = c.serial;
        bomb.Apply(particle, QvVector3(0, 0, 0), 16, nullptr);
        // The particle counts as kicked even when the kick is zero, so a later Apply would not try
        // again.
        EXPECT_EQ(particle.m_iKicked, 1);
        EXPECT_EQ(particle.m_aKick[0], c.kick[0]);
        EXPECT_EQ(particle.m_aKick[1], c.kick[1]);
        EXPECT_EQ(particle.m_aKick[2], c.kick[2]);
        EXPECT_EQ(particle.m_vVelocity, QvVector3(float(c.kick[0]), float(c.kick[1]), float(c.kick[2])));
    }
}

TEST(QV_FFBomb, BrakesAfterTheKick) {
    QV_FFBomb bomb;   // power 100, deceleration -20
    SParticle particle;
    bomb.Apply(particle, QvVector3(0, 0, 0), 0, nullptr);
    ASSERT_EQ(particle.m_vVelocity.x, 100);
    // The second call must not kick again: 100 - 20 * 1 second leaves 80, while a fresh kick would
    // bring the speed back up.
    bomb.Apply(particle, QvVector3(0, 0, 0), 1000, nullptr);
    EXPECT_FLOAT_EQ(particle.m_vVelocity.x, 80);   // a fifth per second
    QvMatrix12 turn;
    turn.SetIdentity();
    // Row 0 is where the x axis goes, so the kick (100, 0, 0) comes out as (0, 100, 0).
    turn.Row(0).Set(0, 1, 0);
    turn.Row(1).Set(-1, 0, 0);
    SParticle turned;
    bomb.Apply(turned, QvVector3(0, 0, 0), 0, &turn);
    EXPECT_EQ(turned.m_aKick[0], 0);
    EXPECT_EQ(turned.m_aKick[1], 100);
    // The base class has no effect of its own, whatever kind number it carries, so the particle
    // stays unkicked.
    QV_ForceField plain;
    plain.m_iKind = 7;
    SParticle untouched;
    plain.Apply(untouched, QvVector3(1, 2, 3), 100, nullptr);
    EXPECT_EQ(untouched.m_iKicked, 0);
}

TEST(QV_FFVortex, TurnsAndPulls) {
    QV_FFVortex vortex;   // radius 50, speed 100, strength 1
    SParticle onAxis;
    onAxis.m_vPosition.Set(0, 0, 7);
    vortex.Apply(onAxis, QvVector3(0, 0, 0), 1000, nullptr);
    // Tangent (-1, 0, 0) * 100; the pull along the zero vector's stand-in (1, 0, 0) * 200.
    EXPECT_FLOAT_EQ(onAxis.m_vDrawVelocity.x, -100 + 200);
    EXPECT_FLOAT_EQ(onAxis.m_vPosition.x, -100 + 200);
    // The vortex moves the position and the drawn velocity directly. The particle's own velocity
    // stays zero, so the swirl does not build up from tick to tick.
    EXPECT_EQ(onAxis.m_vVelocity, QvVector3(0, 0, 0));

    SParticle side;
    side.m_vPosition.Set(10, 0, 0);
    vortex.Apply(side, QvVector3(0, 0, 0), 500, nullptr);
    // d = (-10, 0, 0): d x (0, 0, -1) = (0, -10, 0), so the tangent is (0, 1, 0)
    // after the sign flip; the pull is (-1, 0, 0) * 200, half a second of it.
    EXPECT_FLOAT_EQ(side.m_vDrawVelocity.y, 100);
    EXPECT_FLOAT_EQ(side.m_vDrawVelocity.x, -100);
    EXPECT_FLOAT_EQ(side.m_vPosition.x, 10 - 100 * 0.5f);
    EXPECT_FLOAT_EQ(side.m_vPosition.y, 50);

    // A zero radius is an obvious divisor to trip over; the position has to stay a finite number.
    QV_FFVortex flat;
    flat.m_fRadius = 0;
    SParticle p;
    p.m_vPosition.Set(1, 0, 0);
    flat.Apply(p, QvVector3(0, 0, 0), 1000, nullptr);
    EXPECT_TRUE(std::isfinite(p.m_vPosition.x));
}

// Sets values in the main body, in both extension blocks, in the track and in two force fields of
// different classes, so a block lost on the way shows up in at least one check.
void FillEmitter(QV_EffectEmitter& emitter) {
    emitter.m_strName = "sparks";
    emitter.m_param.m_strTexture = "spark.bmp";
    emitter.m_param.m_strBlendName = "Multiply";   // disagrees with the kind: kept
    emitter.m_param.m_aRotationEnd[2] = 3.5f;
    emitter.m_param.m_byIgnoreOwnerTransform = 1;
    SEmitterKey key;
    key.m_dwFrame = 4;
    key.m_fRate = 30;
    emitter.m_param.m_track.Keys().push_back(key);
    auto* vortex = new QV_FFVortex();
    vortex->m_strName = "swirl";
    vortex->m_fSpeed = 42;
    emitter.AddForceField(vortex);
    auto* bomb = new QV_FFBomb();
    bomb->m_iValue6 = 12;
    emitter.AddForceField(bomb);
}

TEST(QV_EffectEmitter, ReadWriteKeepsEverything) {
    QV_EffectEmitter emitter;
    FillEmitter(emitter);
    const Bytes bytes = Write(emitter);
    std::unique_ptr<QV_EffectEmitter> back = Read<QV_EffectEmitter>(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->m_param.m_strBlendName, "Multiply");
    EXPECT_EQ(back->m_param.m_aRotationEnd[2], 3.5f);
    EXPECT_EQ(back->m_param.m_byIgnoreOwnerTransform, 1);
    ASSERT_EQ(back->ForceFields().size(), 2u);
    EXPECT_EQ(dynamic_cast<QV_FFVortex*>(back->ForceFields()[0])->m_fSpeed, 42);
    EXPECT_EQ(dynamic_cast<QV_FFBomb*>(back->ForceFields()[1])->m_iValue6, 12);
    // Writing the copy again compares everything stored, including the fields not looked at above.
    EXPECT_EQ(Write(*back), bytes);
    std::vector<QvResourceRef> resources;
    back->GetResources(resources);
    ASSERT_EQ(resources.size(), 1u);
    EXPECT_EQ(resources[0].m_strName, "spark.bmp");
}

TEST(QV_EffectEmitter, MissingExtensionBlocksLoadWithDefaults) {
    QV_EffectEmitter emitter;
    FillEmitter(emitter);
    const Bytes full = Write(emitter);
    // After member 49: marker, block 1 (37 bytes), marker, block 2 (1 byte), final byte.
    const size_t tail = 1 + 37 + 1 + 1 + 1;
    struct Case {
        const char* label;
        size_t cut;
        uint8_t marker;
        bool block1;
    };
    const Case cases[] = {
        {"first marker set", full.size() - tail, 1, false},
        {"second marker set", full.size() - 3, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Keeps the bytes up to and including the marker, then overwrites that marker. Nothing
        // follows it, so the reader must stop there without asking for more.
        Bytes bytes(full.begin(), full.begin() + std::ptrdiff_t(c.cut) + 1);
        bytes.back() = c.marker;
        std::unique_ptr<QV_EffectEmitter> back = Read<QV_EffectEmitter>(bytes);
        ASSERT_TRUE(back);
        // Rotation lives in block 1 and survives only when the first marker was left at 0. The
        // transform flag lives in block 2 and falls back to 0 in both cases.
        EXPECT_EQ(back->m_param.m_aRotationEnd[2], c.block1 ? 3.5f : 0.0f);
        EXPECT_EQ(back->m_param.m_byFlag53, 1);
        EXPECT_EQ(back->m_param.m_byIgnoreOwnerTransform, 0);
    }
}

TEST(QV_EffectEmitter, ForceFieldThatFailsRefusesTheEmitter) {
    QV_EffectEmitter emitter;
    FillEmitter(emitter);
    Bytes bytes = Write(emitter);
    const Bytes vortex = Header("QV_FFVortex");
    // Finds the nested vortex by its header bytes and damages one of them, so the emitter's own
    // members still read well and only the force field fails. The emitter must then be refused as
    // a whole.
    auto at = std::search(bytes.begin(), bytes.end(), vortex.begin(), vortex.end());
    ASSERT_NE(at, bytes.end());
    *(at + 4) = 'X';
    qv_test::ScopedLogCapture capture;
    EXPECT_EQ(Read<QV_EffectEmitter>(bytes), nullptr);
    EXPECT_TRUE(capture.Contains("emitter force fields"));
}

TEST(QV_EffectEmitter, CopyClonesForceFields) {
    auto source = std::make_unique<QV_EffectEmitter>();
    FillEmitter(*source);
    auto* plain = new QV_ForceField();
    plain->m_iKind = 5;
    source->AddForceField(plain);
    QV_EffectEmitter copy;
    // A field already in the target must go: the copy ends with two fields, not three.
    copy.AddForceField(new QV_FFBomb());
    ASSERT_TRUE(copy.CopyFrom(*source));
    QV_EffectBlur other;
    EXPECT_FALSE(other.CopyFrom(*source));
    // Destroying the source before the checks shows that the clones do not share its force fields.
    source.reset();
    ASSERT_EQ(copy.ForceFields().size(), 2u);   // the plain field has no clone
    auto* vortex = dynamic_cast<QV_FFVortex*>(copy.ForceFields()[0]);
    ASSERT_NE(vortex, nullptr);
    EXPECT_EQ(vortex->m_strName, "swirl");
    EXPECT_EQ(vortex->m_fSpeed, 42);
    EXPECT_EQ(copy.m_strName, "sparks");
    EXPECT_EQ(copy.m_param.m_track.GetKeyCount(), 1);
}

TEST(QV_EffectRibbon, ExtensionBlocksAndRoundTrip) {
    QV_EffectRibbon ribbon;
    ribbon.m_param.m_strShape = "blade";
    ribbon.m_param.m_fUScale = 2;
    ribbon.m_param.m_byFlipV = 1;
    ribbon.m_param.m_aValues[3] = 0.5f;
    SRibbonKey key;
    key.m_dwFrame = 3;
    ribbon.m_param.m_track.Keys().push_back(key);
    const Bytes full = Write(ribbon);
    EXPECT_EQ(Write(*Read<QV_EffectRibbon>(full)), full);
    // Stop after member 16 with a non-zero marker.
    const size_t block1 = 4 + 5 + 4 + 4;
    // Cuts 21 bytes: block 1, the second marker, the two flip flags and the byte written by End.
    // The last byte left is the first marker.
    Bytes bytes(full.begin(), full.end() - std::ptrdiff_t(block1 + 1 + 2 + 1));
    bytes.back() = 1;
    std::unique_ptr<QV_EffectRibbon> back = Read<QV_EffectRibbon>(bytes);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->m_param.m_strShape.empty());
    EXPECT_EQ(back->m_param.m_fUScale, 1.0f);
    EXPECT_EQ(back->m_param.m_fVScale, 1.0f);
    EXPECT_EQ(back->m_param.m_byFlipV, 0);
    // Stored before the first marker, so this value is read although both blocks are absent.
    EXPECT_EQ(back->m_param.m_aValues[3], 0.5f);
}

TEST(QV_Effect, ResourcesOfRibbonsAndProjectors) {
    QV_EffectRibbon ribbon;
    QV_EffectDynRibbon dyn;
    QV_EffectProjector projector;
    std::vector<QvResourceRef> list;
    ribbon.GetResources(list);
    dyn.GetResources(list);
    // A projector reports only its first texture. With just the second one set the list stays
    // empty, and further down "second.bmp" does not appear beside "p.bmp".
    projector.m_param.m_strTexture2 = "second.bmp";
    projector.GetResources(list);
    EXPECT_TRUE(list.empty());
    dyn.m_param.m_strTexture2 = "b.bmp";
    dyn.m_param.m_strTexture1 = "a.bmp";
    projector.m_param.m_strTexture1 = "p.bmp";
    dyn.GetResources(list);
    projector.GetResources(list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].m_strName, "a.bmp");
    EXPECT_EQ(list[1].m_strName, "b.bmp");
    EXPECT_EQ(list[2].m_strName, "p.bmp");
}

TEST(QV_Effect, DynRibbonAndProjectorRoundTrip) {
    QV_EffectDynRibbon dyn;
    dyn.m_param.m_iSampleInterval = 16;
    dyn.m_param.m_aEnd[0] = 0.25f;
    SDynRibbonKey on;
    dyn.m_param.m_track.Keys().push_back(on);
    const Bytes dynBytes = Write(dyn);
    std::unique_ptr<QV_EffectDynRibbon> dynBack = Read<QV_EffectDynRibbon>(dynBytes);
    ASSERT_TRUE(dynBack);
    EXPECT_EQ(dynBack->m_param.m_iSampleInterval, 16);
    EXPECT_EQ(Write(*dynBack), dynBytes);

    QV_EffectProjector projector;
    projector.m_param.m_aFlags[3] = 9;
    // Only the name is set here; the object read back is expected to hold blend mode 3.
    projector.m_param.m_render.m_strBlendName = "Sub";
    projector.m_param.m_baseValue.m_layer.m_iLayer = 4;
    projector.m_param.m_fFar = 400;
    const Bytes projBytes = Write(projector);
    std::unique_ptr<QV_EffectProjector> projBack = Read<QV_EffectProjector>(projBytes);
    ASSERT_TRUE(projBack);
    EXPECT_EQ(projBack->m_param.m_aFlags[3], 9);
    EXPECT_EQ(projBack->m_param.m_render.m_iBlendMode, 3);
    EXPECT_EQ(projBack->m_param.m_baseValue.m_layer.m_iLayer, 4);
    EXPECT_EQ(Write(*projBack), projBytes);
    // Projector data has no point where it may end early, so each proper prefix, from no bytes at
    // all up to one byte short, must be refused.
    for (size_t cut = 0; cut < projBytes.size(); ++cut) {
        EXPECT_EQ(Read<QV_EffectProjector>(Bytes(projBytes.begin(), projBytes.begin() + std::ptrdiff_t(cut))), nullptr);
    }
}

}  // namespace
