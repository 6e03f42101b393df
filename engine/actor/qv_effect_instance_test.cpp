/*
 * Runs effect instances without a graphics device: each is attached to its effect data,
 * initialised on a fake owner with a null device, then driven by Tick in milliseconds and SetFrame
 * in animation frames. The tests move the owner's matrix or change the data between those calls
 * and read back counts, positions, samples and snapshots. Attach comes before Init and Init before
 * the first tick, and Detach takes the instance out of the data's list before either goes away.
 * The random generator is a shared seeded state, so the order of random draws is part of the
 * result. The last part joins a whole run into text and compares it with a stored file.
 */
#include "qv_effect_instance.h"

#include "qv_eft_inst_blur.h"
#include "qv_eft_inst_dyn_ribbon.h"
#include "qv_eft_inst_emitter.h"
#include "qv_eft_inst_projector.h"
#include "qv_eft_inst_ribbon.h"
#include "qv_engine_actor.h"
#include "qv_math.h"
#include "qv_mtl_instance.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace qv_base {
namespace {

// Stands in for the actor that carries an effect. Its fields are public so that a test can move
// it, scale it, start its clock or change its pose between two ticks. An instance sees the new
// value when it next asks.
class FakeOwner final : public QV_EffectOwner {
public:
    FakeOwner() { m_world.SetIdentity(); }
    QvMatrix12 GetWorldMatrix() const override { return m_world; }
    QvVector3 GetAccumulatedScale() const override { return m_scale; }
    bool IsClockRunning() const override { return m_bClock; }
    float GetPoseFrame() const override { return m_fFrame; }
    // Gives a pointer into the map, or null for a bone that was not registered. Map nodes do not
    // move, so adding further bones leaves earlier pointers valid.
    const QvMatrix12* FindBoneMatrix(const std::string& name) const override {
        auto it = m_bones.find(name);
        return it == m_bones.end() ? nullptr : &it->second;
    }

    QvMatrix12 m_world;
    QvVector3 m_scale{1, 1, 1};
    // While this is true, emitters emit nothing and dynamic ribbons take no samples, but what they
    // already hold goes on ageing. Tests switch it on to watch existing particles without new ones
    // joining.
    bool m_bClock = false;
    float m_fFrame = 0;
    std::map<std::string, QvMatrix12> m_bones;
};

// An emitter instance attached to its data and initialised on a fake owner.
struct EmitterRig {
    // Seeds before anything draws, so a test gives the same particles whatever ran before it.
    // Attach and Init wait for Start, which lets a test fill in the data first.
    explicit EmitterRig(int32_t seed = 1) {
        qvmSRand(seed);
        data.m_strName = "spark";
        // Equal minimum and maximum leave the random draw no room, so the z velocity is exactly 0.
        data.m_param.m_aVelocityMin[2] = data.m_param.m_aVelocityMax[2] = 0;
    }
    void Start() {
        // Attach must come first, because Init has nothing to play until the data is bound. A
        // failed ASSERT here leaves Start but not the calling test, which would carry on with the
        // failure recorded.
        inst.Attach(&data);
        ASSERT_TRUE(inst.Init(nullptr, &owner));
    }
    ~EmitterRig() { inst.Detach(); }

    // Members are destroyed in reverse order, so the instance goes before the data and the owner
    // it points to. Keep inst last.
    FakeOwner owner;
    QV_EffectEmitter data;
    QV_EftInstEmitter inst;
};

// Records the calls it receives instead of simulating anything. The three flags set its answers,
// so the helpers that drive a list of effects can be tested on their choices alone.
class CountingEffect final : public QV_EffectInstance {
public:
    bool NeedsTick() const override { return m_bNeedsTick; }
    void Tick(uint32_t ms) override { m_ticks.push_back(ms); }
    bool HasKeys() const override { return m_bHasKeys; }
    void SetFrame(uint32_t frame) override { m_frames.push_back(frame); }
    bool Init(qv_graph::QvgDevice*, QV_EffectOwner*) override { return true; }
    void Render(qv_graph::QvgDevice*, int) override {}
    bool IsFinished() const override { return m_bFinished; }

    bool m_bNeedsTick = true;
    bool m_bHasKeys = true;
    bool m_bFinished = true;
    std::vector<uint32_t> m_ticks;
    std::vector<uint32_t> m_frames;
};

TEST(EffectInstance, AttachJoinsAndDetachLeavesTheDataInstanceList) {
    QV_EffectEmitter data;
    data.m_strName = "smoke";
    CountingEffect a, b;
    a.Attach(&data);
    b.Attach(&data);
    // Attaching again to the same data must not add a second entry. If it did, the list would not
    // be down to b alone after the one Detach below.
    a.Attach(&data);
    EXPECT_EQ(a.GetName(), "smoke");
    EXPECT_EQ(a.m_pData, &data);
    a.Detach();
    ASSERT_EQ(data.m_listInstances.size(), 1u);
    EXPECT_EQ(data.m_listInstances[0], &b);
    b.Detach();
    CountingEffect unattached;
    EXPECT_EQ(unattached.GetName(), "");
}

TEST(EffectInstance, FinishRule) {
    CountingEffect done, busy;
    busy.m_bFinished = false;
    // The list is finished when its non-null effects are all finished, or when the elapsed time
    // has passed 15000 ms. The last two cases hold the limit from both sides.
    struct Case {
        uint32_t elapsed;
        std::vector<QV_EffectInstance*> effects;
        bool finished;
    } cases[] = {
        {0, {}, true},                      // no effects: always finished
        {0, {&done, nullptr}, true},        // null entries count as finished
        {100, {&done, &busy}, false},       // one still busy
        {15000, {&busy}, false},            // the timeout is "beyond" 15000 ms
        {15001, {&busy}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qvEffectsFinished(c.elapsed, c.effects), c.finished) << c.elapsed;
    }
}

TEST(EffectInstance, OwnerDrivesOnlyThoseWithKeysOrNeedingTicks) {
    CountingEffect keyed, unkeyed, idle;
    unkeyed.m_bHasKeys = false;
    idle.m_bNeedsTick = false;
    std::vector<QV_EffectInstance*> list = {&keyed, nullptr, &unkeyed, &idle};
    // A frame is cut to a whole number, so 7.9 arrives as 7, and NaN arrives as 0. The null entry
    // has to be skipped by both helpers.
    qvEffectsSetFrame(list, 7.9f);
    qvEffectsSetFrame(list, std::numeric_limits<float>::quiet_NaN());
    qvEffectsTick(list, 16);
    EXPECT_EQ(keyed.m_frames, (std::vector<uint32_t>{7, 0}));
    EXPECT_TRUE(unkeyed.m_frames.empty());
    EXPECT_EQ(keyed.m_ticks, (std::vector<uint32_t>{16}));
    EXPECT_TRUE(idle.m_ticks.empty());
}

TEST(EffectInstance, TruncToIntClampsFirst) {
    // Converting a float outside the int range is undefined in C++, so the value has to be clamped
    // before the cast. Inside the range the cut is toward zero: 2.9 gives 2 and -2.9 gives -2.
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(qvTruncToInt(2.9f), 2);
    EXPECT_EQ(qvTruncToInt(-2.9f), -2);
    EXPECT_EQ(qvTruncToInt(std::nanf("")), 0);
    EXPECT_EQ(qvTruncToInt(inf), INT32_MAX);
    EXPECT_EQ(qvTruncToInt(-inf), INT32_MIN);
    EXPECT_EQ(qvTruncToInt(3e9f), INT32_MAX);
}

// The wanted count is rate times the time gathered since the last emission, cut to a whole number.
// Six ticks give 10 * 0.096 = 0.96, so nothing; the seventh gives 10 * 0.112 = 1.12, so one
// particle.
TEST(EmitterSim, RateTenAtSixteenMsEmitsOnTheSeventhTick) {
    EmitterRig rig;
    rig.Start();
    std::vector<int32_t> counts;
    for (int tick = 1; tick <= 8; ++tick) {
        rig.inst.Tick(16);
        counts.push_back(rig.inst.LiveCount());
        if (tick == 7) {
            // Emission sets the gathered time to 0. The 12 ms beyond the 100 ms that one particle
            // needs are dropped, not carried over, so the eighth tick starts again from 16.
            EXPECT_EQ(rig.inst.EmitTime(), 0);
        }
    }
    EXPECT_EQ(counts, (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 1, 1}));
    EXPECT_EQ(rig.inst.EmitTime(), 16);
}

TEST(EmitterSim, EmissionPerTickIsCapped) {
    struct Case {
        float rate;
        uint32_t tick;
        int32_t emitted;
    } cases[] = {
        {10, 20000, 100},                                          // 200 wanted
        {1e30f, 16, 100},
        {std::numeric_limits<float>::infinity(), 16, 100},
        {std::numeric_limits<float>::quiet_NaN(), 20000, 0},
        {-50, 20000, 0},
    };
    for (const Case& c : cases) {
        EmitterRig rig;
        rig.data.m_param.m_fRate = c.rate;
        // Longer than the 20000 ms tick, so that particles are not lost to old age before they are
        // counted.
        rig.data.m_param.m_iLifetime = 100000;
        rig.Start();
        rig.inst.Tick(c.tick);
        EXPECT_EQ(rig.inst.LiveCount(), c.emitted) << c.rate;
    }
}

// In this mode the particle count comes from keys on the frame track instead of from the rate.
// SetFrame looks for a key between the previous frame and the new one and keeps its count for the
// ticks that follow.
TEST(EmitterSim, BurstKeyIsFoundByTheFrameStepThatPassesIt) {
    EmitterRig rig;
    rig.data.m_param.m_iEmitMode = 1;
    rig.data.m_param.m_iLifetime = 100000;
    SEmitterKey key;
    key.m_dwFrame = 5;
    key.m_fRate = 12.7f;
    rig.data.m_param.m_track.Keys().push_back(key);
    rig.Start();
    ASSERT_TRUE(rig.inst.HasKeys());

    rig.inst.SetFrame(3);
    EXPECT_EQ(rig.inst.BurstCount(), 0);
    // The step from 3 to 7 passes the key at 5 without landing on it. The rate of 12.7 is cut to
    // 12, and two ticks under this burst give the 24 particles checked below.
    rig.inst.SetFrame(7);
    EXPECT_EQ(rig.inst.BurstCount(), 12);
    rig.inst.Tick(16);
    rig.inst.Tick(16);   // the burst stays in force until the next frame step
    EXPECT_EQ(rig.inst.LiveCount(), 24);
    // Going back passes no key, so it clears the burst. It also moves the start of the next
    // search, which is why the later jump from 1 finds the key at 5 again.
    rig.inst.SetFrame(0);
    EXPECT_EQ(rig.inst.BurstCount(), 0);
    rig.inst.SetFrame(1);
    // This frame does not fit in a signed 32-bit integer, so the comparison with key frames has to
    // stay unsigned.
    rig.inst.SetFrame(4000000000u);   // a long jump scans keys, not frames
    EXPECT_EQ(rig.inst.BurstCount(), 12);
    rig.inst.SetFrame(4000000001u);
    EXPECT_EQ(rig.inst.BurstCount(), 0);
}

// On the first tick there is no earlier position to spread from. Later ticks place particle k of n
// at a fraction k/n of the way from the old emitter position to the new one: 10 + 40 * k / 4 gives
// 10, 20, 30 and 40.
TEST(EmitterSim, ParticlesSpawnAtTheEmitterThenAlongItsPath) {
    EmitterRig rig;
    rig.data.m_param.m_fRate = 1000;   // 16 per 16 ms tick
    rig.data.m_param.m_iLifetime = 100000;
    rig.data.m_param.m_aBoxMin[1] = rig.data.m_param.m_aBoxMax[1] = 2;
    rig.owner.m_scale = {1, 3, 1};
    rig.owner.m_world.Row(3).Set(10, 0, 0);
    rig.Start();
    rig.inst.Tick(4);   // 4 particles at the emitter
    for (const SEmitterParticle* p = rig.inst.LiveParticles(); p; p = p->m_pNext) {
        EXPECT_FLOAT_EQ(p->m_body.m_vPosition.x, 10);
        EXPECT_FLOAT_EQ(p->m_body.m_vPosition.y, 6);   // box times the owner's scale
    }
    rig.owner.m_world.Row(3).Set(50, 0, 0);
    rig.inst.Tick(4);   // 4 more, spread from 10 toward 50, newest (k = 0) first
    std::vector<float> xs;
    for (const SEmitterParticle* p = rig.inst.LiveParticles(); p; p = p->m_pNext) xs.push_back(p->m_body.m_vPosition.x);
    // The list starts with the newest particle. The last four entries stay at 10 because a
    // particle does not follow the emitter after it is created.
    EXPECT_EQ(xs, (std::vector<float>{10, 20, 30, 40, 10, 10, 10, 10}));
    // Serials number the particles in creation order, newest first.
    EXPECT_EQ(rig.inst.LiveParticles()->m_body.m_iSerial, 7);
}

TEST(EmitterSim, StartedOwnerEmitsNothingAndParticlesDieAndAreReused) {
    EmitterRig rig;
    rig.data.m_param.m_fRate = 1000;
    rig.data.m_param.m_iLifetime = 48;
    rig.data.m_param.m_aVelocityMin[0] = rig.data.m_param.m_aVelocityMax[0] = 1000;
    rig.data.m_param.m_byVelocityInEmitterSpace = 0;
    rig.Start();
    rig.inst.Tick(10);
    ASSERT_EQ(rig.inst.LiveCount(), 10);
    // A new particle already moves in the tick that creates it, so after 10 ms it has gone 10
    // units.
    EXPECT_FLOAT_EQ(rig.inst.LiveParticles()->m_body.m_vPosition.x, 10);   // 1000/s for 10 ms
    rig.owner.m_bClock = true;
    // Age is compared with the life before the tick's time is added. The third tick finds 42,
    // which is below 48, and lets the particle reach 58; the next tick finds 58 and retires it.
    for (int i = 0; i < 3; ++i) rig.inst.Tick(16);   // ages 26, 42, 58
    EXPECT_EQ(rig.inst.LiveCount(), 10);
    EXPECT_FALSE(rig.inst.IsFinished());
    rig.inst.Tick(16);   // age 58 >= 48: retired
    EXPECT_EQ(rig.inst.LiveCount(), 0);
    EXPECT_EQ(rig.inst.FreeCount(), 10);
    EXPECT_TRUE(rig.inst.IsFinished());
    // The emission time went on growing while the clock ran (64 ms), so the
    // next free tick emits for 69 ms; the ten retired records are reused.
    rig.owner.m_bClock = false;
    // After the first emission the gathered time was 0. Four ticks of 16 ms and this one of 5 ms
    // make 69 ms, which at 1000 per second is 69 particles, still below the cap of 100. Ten come
    // from the free list, which is then empty.
    rig.inst.Tick(5);
    EXPECT_EQ(rig.inst.LiveCount(), 69);
    EXPECT_EQ(rig.inst.FreeCount(), 0);
}

TEST(EmitterSim, LifePhaseRunsStartMiddleEnd) {
    EmitterRig rig;
    rig.data.m_param.m_fRate = 1000;
    rig.data.m_param.m_iLifetime = 100;
    // The peak is a fraction of the life: 0.25 of 100 ms puts the middle values at age 25. Before
    // it, values run from entry 0 to entry 1, and after it from entry 1 to entry 2.
    rig.data.m_param.m_fPeak = 0.25f;
    float alpha[3] = {0, 1, 0.5f};
    std::copy(alpha, alpha + 3, rig.data.m_param.m_aAlpha);
    rig.data.m_param.m_byAnimatedSheet = 1;
    rig.data.m_param.m_aFrame[0] = 1;
    rig.data.m_param.m_aFrame[1] = 5;
    rig.data.m_param.m_aFrame[2] = 9;
    rig.Start();
    rig.inst.Tick(1);
    // Stops emission, so the list keeps its single particle and p stays valid through the next
    // tick.
    rig.owner.m_bClock = true;
    rig.inst.Tick(9);   // age 10: u = 0.4 before the peak
    const SEmitterParticle* p = rig.inst.LiveParticles();
    EXPECT_FLOAT_EQ(p->m_fAlpha, 0.4f);
    EXPECT_EQ(p->m_iFrame, 2);   // 1 + 0.4 * 4 = 2.6, truncated
    // 50 of the 75 ms after the peak have passed, so u = 2/3. Alpha goes from 1 toward 0.5 and
    // reaches about 0.667; the frame is 5 + 2/3 * 4 = 7.67, cut to 7.
    rig.inst.Tick(65);   // age 75: u = 2/3 after the peak
    EXPECT_NEAR(p->m_fAlpha, 1 - 0.5f * 2 / 3.0f, 1e-5f);
    EXPECT_EQ(p->m_iFrame, 7);
}

TEST(EmitterSim, DegenerateDataNeverMakesNaNOrTraps) {
    struct Case {
        const char* what;
        int32_t lifetime;
        float peak;
        int32_t anchor;
        int32_t gatherTime;
        int32_t columns;
        int32_t rows;
    } cases[] = {
        {"lifetime 0", 0, 0.5f, 0, 0, 1, 1},
        {"peak 0", 1000, 0.0f, 0, 0, 1, 1},
        {"peak 1", 1000, 1.0f, 0, 0, 1, 1},
        {"gather time 0", 1000, 0.5f, 1, 0, 1, 1},
        {"empty sheet", 1000, 0.5f, 0, 0, 0, -3},
        {"huge sheet", 1000, 0.5f, 0, 0, INT32_MAX, INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EmitterRig rig;
        SEmitterParams& d = rig.data.m_param;
        d.m_fRate = 1000;
        d.m_iLifetime = c.lifetime;
        d.m_fPeak = c.peak;
        d.m_iAnchor = c.anchor;
        d.m_iGatherTime = c.gatherTime;
        d.m_iSlowPercent = 30;
        d.m_iSheetColumns = c.columns;
        d.m_iSheetRows = c.rows;
        d.m_byAnimatedSheet = 1;
        d.m_byRandomFrame = 1;
        rig.Start();
        for (int i = 0; i < 3; ++i) rig.inst.Tick(16);
        for (const SEmitterParticle* p = rig.inst.LiveParticles(); p; p = p->m_pNext) {
            EXPECT_TRUE(std::isfinite(p->m_fAlpha));
            EXPECT_TRUE(std::isfinite(p->m_body.m_vPosition.x));
            EXPECT_TRUE(std::isfinite(p->m_body.m_vVelocity.z));
            // Sheet frames count from 1, even when the sheet has no usable size.
            EXPECT_GE(p->m_iFrame, 1);
        }
    }
}

// 20 ticks of 16 particles give 320 draws over 4 * 4 = 16 frames. The fixed seed makes it
// repeatable that each frame turns up; another seed or another order of draws could miss one.
TEST(EmitterSim, RandomFrameCoversTheWholeSheet) {
    EmitterRig rig(7);
    SEmitterParams& d = rig.data.m_param;
    d.m_fRate = 1000;
    d.m_iLifetime = 100000;
    d.m_iSheetColumns = 4;
    d.m_iSheetRows = 4;
    d.m_byAnimatedSheet = 1;
    d.m_byRandomFrame = 1;
    rig.Start();
    std::set<int32_t> seen;
    for (int i = 0; i < 20; ++i) {
        rig.inst.Tick(16);
        for (const SEmitterParticle* p = rig.inst.LiveParticles(); p; p = p->m_pNext) seen.insert(p->m_iFrame);
    }
    EXPECT_EQ(seen.size(), 16u);
    EXPECT_EQ(*seen.begin(), 1);
    EXPECT_EQ(*seen.rbegin(), 16);
}

TEST(EmitterSim, EmitBoneAnchorsTheEmitterAndVelocityTurnsWithIt) {
    EmitterRig rig;
    SEmitterParams& d = rig.data.m_param;
    d.m_strEmitBone = "hand";
    d.m_aVelocityMin[0] = d.m_aVelocityMax[0] = 100;
    d.m_iLifetime = 100000;
    d.m_fRate = 1000;
    QvMatrix12 bone;
    bone.SetRotationZ(float(M_PI / 2));
    // Were the scale kept, the velocity of 100 along the emitter's x axis would come out as 300.
    bone.Row(0) *= 3.0f;   // scale is removed from the bone's axes
    bone.Row(3).Set(0, 0, 7);
    rig.owner.m_bones["hand"] = bone;
    rig.owner.m_world.Row(3).Set(1, 2, 0);
    rig.Start();
    rig.inst.Tick(1);
    // The bone is relative to the owner, so the emitter sits at (0, 0, 7) moved by (1, 2, 0).
    const QvVector3 e = rig.inst.EmitterFrame().Row(3);
    EXPECT_FLOAT_EQ(e.x, 1);
    EXPECT_FLOAT_EQ(e.y, 2);
    EXPECT_FLOAT_EQ(e.z, 7);
    const QvVector3 v = rig.inst.LiveParticles()->m_body.m_vVelocity;
    // The quarter turn takes the x velocity onto the y axis. The absolute value leaves the sense
    // of rotation open.
    EXPECT_NEAR(std::fabs(v.y), 100, 1e-3f);
    EXPECT_NEAR(v.x, 0, 1e-3f);
}

// Takes snapshots of a moving owner every 50 ms and keeps them for 200 ms. Init runs in the
// constructor, so tests change the data afterwards and rely on the instance reading its parameters
// while it ticks.
struct BlurRig {
    BlurRig() {
        data.m_param.m_iInterval = 50;
        data.m_param.m_iLife = 200;
        inst.Attach(&data);
        // ASSERT needs a function that returns void and cannot be used in a constructor, hence
        // EXPECT.
        EXPECT_TRUE(inst.Init(nullptr, &owner));
    }
    ~BlurRig() { inst.Detach(); }
    FakeOwner owner;
    QV_EffectBlur data;
    QV_EftInstBlur inst;
};

// The remembered matrix starts as identity, and a snapshot is taken when the owner's matrix
// differs from it. An owner standing still elsewhere therefore gets one snapshot, as the next test
// shows.
TEST(BlurSim, StillOwnerAtIdentityNeverSnapshots) {
    BlurRig rig;
    for (int i = 0; i < 50; ++i) rig.inst.Tick(16);
    EXPECT_TRUE(rig.inst.Snapshots().empty());
    EXPECT_TRUE(rig.inst.IsFinished());
}

TEST(BlurSim, SnapshotWaitsItsDelayThenAgesAndFadesOverItsLife) {
    BlurRig rig;
    rig.owner.m_world.Row(3).Set(5, 0, 0);
    rig.owner.m_fFrame = 3.6f;
    for (int tick = 1; tick <= 5; ++tick) rig.inst.Tick(10);
    // At tick 5 the timer equals the interval of 50, which is not enough; at tick 6 it is 60.
    EXPECT_TRUE(rig.inst.Snapshots().empty());   // the timer must pass the interval
    rig.inst.Tick(10);
    ASSERT_EQ(rig.inst.Snapshots().size(), 1u);
    // The pose frame is rounded to the nearest whole frame, so 3.6 becomes 4. The effect helpers
    // above cut it instead.
    EXPECT_EQ(rig.inst.Snapshots()[0].m_iFrame, 4);
    EXPECT_FLOAT_EQ(rig.inst.Snapshots()[0].m_matWorld.Get(3, 0), 5);
    for (int tick = 7; tick <= 10; ++tick) rig.inst.Tick(10);
    EXPECT_EQ(rig.inst.Snapshots()[0].m_dwAge, 0u);   // delay 10 left
    // The delay is over from tick 11 on, so ten ticks of 10 ms give age 100. That is half of the
    // 200 ms life, and alpha is 0.3 on its way to its end value.
    for (int tick = 11; tick <= 20; ++tick) rig.inst.Tick(10);
    ASSERT_EQ(rig.inst.Snapshots().size(), 1u);       // the owner stood still since
    EXPECT_EQ(rig.inst.Snapshots()[0].m_dwAge, 100u);
    EXPECT_FLOAT_EQ(rig.inst.SnapshotAlpha(rig.inst.Snapshots()[0]), 0.3f);
    // Tick 29 brings the age to 190. Tick 30 brings it to 200, and reaching the life is enough to
    // drop the snapshot.
    for (int tick = 21; tick <= 29; ++tick) rig.inst.Tick(10);
    EXPECT_EQ(rig.inst.Snapshots().size(), 1u);
    rig.inst.Tick(10);
    EXPECT_TRUE(rig.inst.Snapshots().empty());
}

TEST(BlurSim, TrackSwitchesSnapshotsOffButOldOnesKeepAgeing) {
    BlurRig rig;
    SBlurKey on, off, end;
    on.m_dwFrame = 0;
    off.m_dwFrame = 10;
    off.m_byEnabled = 0;
    end.m_dwFrame = 20;
    rig.data.m_param.m_track.Keys() = {on, off, end};
    // Frame 5 lies between the keys at 0 and 10, and the earlier key of the pair decides. Frame 15
    // is then ruled by the key at 10, which switches snapshots off.
    rig.inst.SetFrame(5);
    for (int i = 1; i <= 6; ++i) {
        rig.owner.m_world.Row(3).Set(float(i), 0, 0);
        rig.inst.Tick(10);
    }
    ASSERT_EQ(rig.inst.Snapshots().size(), 1u);
    rig.inst.SetFrame(15);
    EXPECT_FALSE(rig.inst.IsEnabled());
    // The owner keeps moving for another 140 ms, long enough for further snapshots if they were
    // still on. The count staying at 1 proves the switch, and the age of 100 proves that the old
    // snapshot was not frozen by it.
    for (int i = 7; i <= 20; ++i) {
        rig.owner.m_world.Row(3).Set(float(i), 0, 0);
        rig.inst.Tick(10);
    }
    ASSERT_EQ(rig.inst.Snapshots().size(), 1u);
    EXPECT_EQ(rig.inst.Snapshots()[0].m_dwAge, 100u);
    // The key at 20 has the default flag, like the one at 0, yet it does not take effect: no later
    // key forms a pair with it.
    rig.inst.SetFrame(25);   // after the last key: the value stays
    EXPECT_FALSE(rig.inst.IsEnabled());
}

TEST(BlurSim, LifeOfZeroGivesAlphaEndAndDropsAtOnce) {
    BlurRig rig;
    rig.data.m_param.m_iLife = 0;
    // With an interval of 0 the first tick of 10 ms is already beyond it, so a snapshot appears at
    // once.
    rig.data.m_param.m_iInterval = 0;
    rig.owner.m_world.Row(3).Set(1, 0, 0);
    rig.inst.Tick(10);
    ASSERT_EQ(rig.inst.Snapshots().size(), 1u);
    // Age over life would be 0 / 0 here, so a life of zero must give the end alpha directly. The
    // owner then stands still, so no new snapshot hides the drop on the next tick.
    EXPECT_FLOAT_EQ(rig.inst.SnapshotAlpha(rig.inst.Snapshots()[0]), 0.1f);
    rig.inst.Tick(10);
    EXPECT_TRUE(rig.inst.Snapshots().empty());
}

// Spans a ribbon between two bones 10 units apart along z. Each sample stores both bone positions
// in world space with the time it was taken.
struct DynRibbonRig {
    DynRibbonRig() {
        data.m_param.m_strBoneA = "tip";
        data.m_param.m_strBoneB = "hilt";
        QvMatrix12 a, b;
        a.SetIdentity();
        b.SetIdentity();
        b.Row(3).Set(0, 0, 10);
        owner.m_bones["tip"] = a;
        owner.m_bones["hilt"] = b;
    }
    void Start() {
        inst.Attach(&data);
        EXPECT_TRUE(inst.Init(nullptr, &owner));
    }
    ~DynRibbonRig() { inst.Detach(); }
    // Moves the owner 5 units along x, then ticks.
    void MoveAndTick(uint32_t ms) {
        // The move comes before the tick because bones that have not moved since the last sample
        // give no new one.
        x += 5;
        owner.m_world.Row(3).Set(x, 0, 0);
        inst.Tick(ms);
    }
    FakeOwner owner;
    QV_EffectDynRibbon data;
    QV_EftInstDynRibbon inst;
    float x = 0;
};

TEST(DynRibbonSim, ThirtyMsIntervalAtSixteenMsTicksSamplesEverySecondTick) {
    DynRibbonRig rig;
    rig.Start();
    std::vector<int32_t> times;
    for (int i = 0; i < 6; ++i) rig.MoveAndTick(16);
    for (const SDynRibbonSample& s : rig.inst.Samples()) times.push_back(s.m_iTime);
    // 16 ms is short of the 30 ms interval and 32 ms is past it, so a sample falls on ticks 2, 4
    // and 6. By the sixth the owner has moved 6 * 5 = 30 units.
    EXPECT_EQ(times, (std::vector<int32_t>{32, 64, 96}));
    const SDynRibbonSample& last = rig.inst.Samples().back();
    EXPECT_FLOAT_EQ(last.m_vA.x, 30);   // world space: bone times the owner
    EXPECT_FLOAT_EQ(last.m_vB.z, 10);
}

// A tick of 1000 ms or more counts as a gap: it sets the timer to 0 and takes no sample, though
// the ribbon's age still grows by the full amount. The next sample then needs two more ticks and
// carries time 1032.
TEST(DynRibbonSim, LongTickResetsTheTimerWithoutSampling) {
    DynRibbonRig rig;
    rig.Start();
    rig.MoveAndTick(1000);
    rig.MoveAndTick(16);
    EXPECT_TRUE(rig.inst.Samples().empty());
    rig.MoveAndTick(16);
    ASSERT_EQ(rig.inst.Samples().size(), 1u);
    EXPECT_EQ(rig.inst.Samples()[0].m_iTime, 1032);
    // 999 ms is the longest whole tick that still samples. The sample from 1032 is 999 ms old by
    // then, well past the 300 ms life, so one remains.
    rig.MoveAndTick(999);   // samples (the older sample has expired meanwhile)
    ASSERT_EQ(rig.inst.Samples().size(), 1u);
    EXPECT_EQ(rig.inst.Samples()[0].m_iTime, 2031);
}

TEST(DynRibbonSim, StillBonesGiveOneSampleThatExpires) {
    DynRibbonRig rig;   // life 100 + 100 + 100
    rig.Start();
    for (int i = 0; i < 20; ++i) rig.inst.Tick(16);   // age 320
    ASSERT_EQ(rig.inst.Samples().size(), 1u);
    // The first sample needs no movement and falls at 32 ms. Later ticks find the bones where they
    // were and add nothing.
    EXPECT_EQ(rig.inst.Samples()[0].m_iTime, 32);
    rig.inst.Tick(12);   // 332 - 32 = 300: not yet beyond the life
    EXPECT_FALSE(rig.inst.IsFinished());
    // At age 333 the sample is 301 ms old and goes. A ribbon without samples counts as finished.
    rig.inst.Tick(1);
    EXPECT_TRUE(rig.inst.IsFinished());
}

TEST(DynRibbonSim, StartedOwnerOrEmitKeyOffTakesNoSamples) {
    DynRibbonRig rig;
    SDynRibbonKey off, end;
    off.m_byEmit = 0;
    end.m_dwFrame = 10;
    rig.data.m_param.m_track.Keys() = {off, end};
    rig.Start();
    rig.inst.SetFrame(3);
    for (int i = 0; i < 10; ++i) rig.MoveAndTick(16);
    EXPECT_TRUE(rig.inst.Samples().empty());
    rig.inst.SetFrame(10);   // the pair (0, 10) still starts with the off key
    // The data is changed while the instance is running, and the new keys must be seen at the next
    // SetFrame. Frame 15 then lies in the pair (10, 20), whose first key now allows sampling.
    rig.data.m_param.m_track.Keys()[1].m_byEmit = 1;
    SDynRibbonKey last;
    last.m_dwFrame = 20;
    rig.data.m_param.m_track.Keys().push_back(last);
    rig.inst.SetFrame(15);
    for (int i = 0; i < 2; ++i) rig.MoveAndTick(16);
    EXPECT_EQ(rig.inst.Samples().size(), 1u);
    rig.owner.m_bClock = true;
    // 30 ticks of 16 ms are 480 ms, longer than the 300 ms life. The owner moves the whole time,
    // so the running clock is what keeps new samples away.
    for (int i = 0; i < 30; ++i) rig.MoveAndTick(16);
    EXPECT_TRUE(rig.inst.IsFinished());
}

TEST(DynRibbonSim, FadeAndColourCurves) {
    DynRibbonRig rig;
    SDynRibbonParams& d = rig.data.m_param;
    d.m_fAlpha = 0.5f;
    d.m_fPeak = 0.5f;
    const float start[3] = {1, 0, 0}, middle[3] = {0, 1, 0}, end[3] = {0, 0, 1};
    std::copy(start, start + 3, d.m_aStart);
    std::copy(middle, middle + 3, d.m_aMiddle);
    std::copy(end, end + 3, d.m_aEnd);
    rig.Start();
    const struct {
        int32_t age;
        // Alpha rises over the first 100 ms, holds for 100 and falls over the last 100. Age 50
        // gives 0.5 * 0.5 = 0.25, and so does age 250 on the way down. Ages before 0 or from 300
        // on give 0.
        float alpha;
    } alphas[] = {{-1, 0}, {0, 0}, {50, 0.25f}, {150, 0.5f}, {250, 0.25f}, {300, 0}, {400, 0}};
    for (const auto& c : alphas) EXPECT_FLOAT_EQ(rig.inst.SampleAlpha(c.age), c.alpha) << c.age;
    const QvVector3 early = rig.inst.SampleColor(75);   // halfway to the peak at 150
    EXPECT_FLOAT_EQ(early.x, 0.5f);
    EXPECT_FLOAT_EQ(early.y, 0.5f);
    // The peak lies at half of 300 ms. Age 225 is halfway from there to the end, so middle and end
    // colours mix equally.
    const QvVector3 late = rig.inst.SampleColor(225);
    EXPECT_FLOAT_EQ(late.y, 0.5f);
    EXPECT_FLOAT_EQ(late.z, 0.5f);

    // Zero-length phases and sheet values that would divide by zero.
    d.m_iFadeIn = d.m_iHold = d.m_iFadeOut = 0;
    d.m_fPeak = 1.0f;
    d.m_iSheetFrameTime = 0;
    d.m_iSheetColumns = 0;
    d.m_iSheetRows = -2;
    for (int32_t age : {0, 10}) {
        EXPECT_TRUE(std::isfinite(rig.inst.SampleAlpha(age)));
        EXPECT_TRUE(std::isfinite(rig.inst.SampleColor(age).x));
    }
    // Age has to be above 0 here, so that the frame time of 0 is really used as a divisor unless
    // it is handled. The result falls back to the first frame.
    rig.inst.Tick(16);
    EXPECT_EQ(rig.inst.TextureFrame(), 1);
}

TEST(DynRibbonSim, SheetFrameFollowsAgeAndFrameTime) {
    DynRibbonRig rig;
    rig.data.m_param.m_iSheetColumns = 2;
    rig.data.m_param.m_iSheetRows = 2;
    rig.data.m_param.m_iSheetFrameTime = 10;
    rig.Start();
    std::vector<int32_t> frames;
    for (int i = 0; i < 5; ++i) {
        rig.inst.Tick(10);
        frames.push_back(rig.inst.TextureFrame());
    }
    // The frame is age / 10 modulo the 4 cells, plus 1. Age 30 gives 4, age 40 wraps to 1 and age
    // 50 gives 2.
    EXPECT_EQ(frames, (std::vector<int32_t>{2, 3, 4, 1, 2}));
}

TEST(EmitterSim, SheetFrameRectangles) {
    const struct {
        int32_t frame, columns, rows;
        SSheetRect rect;
    } cases[] = {
        {5, 4, 4, {0.25f, 0.5f, 0.25f, 0.5f}},
        {5, 4, 2, {0.25f, 0.5f, 0.5f, 1.0f}},     // rows advance by the column count
        {3, 2, 4, {0.5f, 1.0f, 0.25f, 0.5f}},
        {7, 0, 0, {0.0f, 1.0f, 7.0f, 8.0f}},      // an empty sheet is one cell
        {-4, 4, 4, {0.0f, 0.25f, 0.0f, 0.25f}},
    };
    for (const auto& c : cases) {
        const SSheetRect r = qvSheetFrameRect(c.frame, c.columns, c.rows);
        EXPECT_FLOAT_EQ(r.m_fLeft, c.rect.m_fLeft) << c.frame;
        EXPECT_FLOAT_EQ(r.m_fRight, c.rect.m_fRight) << c.frame;
        EXPECT_FLOAT_EQ(r.m_fTop, c.rect.m_fTop) << c.frame;
        EXPECT_FLOAT_EQ(r.m_fBottom, c.rect.m_fBottom) << c.frame;
    }
}

}  // namespace
}  // namespace qv_base

namespace qv_base {
namespace {

TEST(EffectInstance, EachEffectDataMakesItsOwnInstanceClass) {
    QV_EffectEmitter emitter;
    QV_EffectRibbon ribbon;
    QV_EffectDynRibbon dynRibbon;
    QV_EffectBlur blur;
    QV_EffectProjector projector;
    const std::pair<QV_Effect*, const char*> cases[] = {{&emitter, "emitter"},
                                                       {&ribbon, "ribbon"},
                                                       {&dynRibbon, "dyn ribbon"},
                                                       {&blur, "blur"},
                                                       {&projector, "projector"}};
    for (const auto& [data, name] : cases) {
        SCOPED_TRACE(name);
        data->m_strName = name;
        QvEngineActor engine;
        // The caller owns the raw pointer that comes back, so it goes straight into a unique_ptr.
        // The data's list holds plain pointers, which is why Detach follows before the instance is
        // destroyed.
        std::unique_ptr<QV_ObjectInst> made(engine.CreateInstanceFromData(QvEngineActor::KIND_EFFECT, data));
        auto* instance = dynamic_cast<QV_EffectInstance*>(made.get());
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->GetName(), name);
        EXPECT_EQ(instance->m_pData, data);
        // The engine joins the instance to the list once; the bound data is
        // played (a key makes HasKeys true only through the typed pointer).
        EXPECT_EQ(std::count(data->m_listInstances.begin(), data->m_listInstances.end(), made.get()), 1);
        instance->Detach();
        EXPECT_TRUE(data->m_listInstances.empty());
    }
    EXPECT_NE(dynamic_cast<QV_EftInstEmitter*>(std::unique_ptr<QV_ObjectInst>(emitter.CreateInstance()).get()), nullptr);
    EXPECT_NE(dynamic_cast<QV_EftInstProjector*>(std::unique_ptr<QV_ObjectInst>(projector.CreateInstance()).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<QV_EftInstRibbon*>(std::unique_ptr<QV_ObjectInst>(ribbon.CreateInstance()).get()), nullptr);
}

// Instances made by class name, as the class registry makes any engine
// object: each concrete class answers its own record and hangs under the
// right base; the two abstract bases refuse with the error line.
TEST(EffectInstance, InstanceClassesAreMadeByName) {
    struct Case {
        const char* name;
        const QvClassType* base;
        bool made;
    };
    const Case cases[] = {
        {"QV_ObjectInst", &QvObject::s_classType, true},
        {"QV_ActorInstance", &QV_ObjectInst::s_classType, true},
        {"QV_SkinInstance", &QV_ObjectInst::s_classType, true},
        {"QV_MtlLibInstance", &QV_ObjectInst::s_classType, true},
        {"QV_MtlInstance", &QV_ObjectInst::s_classType, false},
        {"QV_MtlInstStandard", &QV_MtlInstance::s_classType, true},
        {"QV_MtlInstBlend", &QV_MtlInstance::s_classType, true},
        {"QV_EffectInstance", &QV_ObjectInst::s_classType, false},
        {"QV_EftInstEmitter", &QV_EffectInstance::s_classType, true},
        {"QV_EftInstRibbon", &QV_EffectInstance::s_classType, true},
        {"QV_EftInstDynRibbon", &QV_EffectInstance::s_classType, true},
        {"QV_EftInstBlur", &QV_EffectInstance::s_classType, true},
        {"QV_EftInstProjector", &QV_EffectInstance::s_classType, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QvClassType* type = QvClassType::Find(c.name);
        ASSERT_NE(type, nullptr);
        // Compares addresses, since each class has one static type record. A class registered
        // under another base fails here even if it can be created.
        EXPECT_EQ(type->GetBase(), c.base);
        EXPECT_EQ(type->GetClassTypeID(), 0);
        // A fresh capture for each class, so that an error line from an earlier one cannot satisfy
        // the check.
        qv_test::ScopedLogCapture capture;
        std::unique_ptr<QvObject> object(QvClassType::CreateObjectByName(c.name));
        if (!c.made) {
            EXPECT_EQ(object, nullptr);
            // The log text is matched letter for letter, so rewording the message means changing
            // this string as well.
            EXPECT_TRUE(capture.Contains(std::string("Cannot instanciate abstract class ") + c.name + "."))
                << capture.Text();
            continue;
        }
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetClassType(), type);
        auto* instance = dynamic_cast<QV_ObjectInst*>(object.get());
        ASSERT_NE(instance, nullptr);
        // An object made by name knows no data until Attach gives it some.
        EXPECT_EQ(instance->GetData(), nullptr);
    }

    // An emitter made by name plays its data like one made by the data.
    std::unique_ptr<QvObject> object(QvClassType::CreateObjectByName("QV_EftInstEmitter"));
    auto* emitter = dynamic_cast<QV_EftInstEmitter*>(object.get());
    ASSERT_NE(emitter, nullptr);
    FakeOwner owner;
    QV_EffectEmitter data;
    data.m_strName = "spark";
    data.m_param.m_fRate = 1000;
    emitter->Attach(&data);
    EXPECT_EQ(emitter->GetData(), &data);
    ASSERT_TRUE(emitter->Init(nullptr, &owner));
    emitter->Tick(16);
    EXPECT_GT(emitter->LiveCount(), 0);
    // The data and the owner are declared after the object and so are destroyed before it.
    // Detaching here keeps the emitter from holding on to data that is gone.
    emitter->Detach();
    EXPECT_TRUE(data.m_listInstances.empty());
}

}  // namespace
}  // namespace qv_base

namespace qv_base {
namespace {

// A seeded headless run of an emitter, a ribbon and a dynamic ribbon, printed
// as text and compared with the reviewed fixture testdata/effect_run.txt.
// The fixture is rewritten only on request, after review:
//   QV_WRITE_EFFECT_RUN=1 qv_actor_tests --gtest_filter=EffectRun.*
std::string SeededEffectRun() {
    std::string out;
    char line[256];
    // One seed serves the whole run. A change in the number or order of random draws alters the
    // text below, even if each particle still behaves correctly.
    qvmSRand(42);

    // Emitter: rate 100 at 16 ms ticks, random box and velocity, 200 ms life.
    {
        FakeOwner owner;
        QV_EffectEmitter data;
        SEmitterParams& d = data.m_param;
        // 100 per second over 16 ms asks for 1.6 particles, so each tick makes one and drops the
        // rest.
        d.m_fRate = 100;
        d.m_iLifetime = 200;
        for (int i = 0; i < 3; ++i) {
            d.m_aBoxMin[i] = -10, d.m_aBoxMax[i] = 10;
            d.m_aVelocityMin[i] = -5, d.m_aVelocityMax[i] = 5;
        }
        QV_EftInstEmitter inst;
        inst.Attach(&data);
        EXPECT_TRUE(inst.Init(nullptr, &owner));
        out += "emitter rate 100, 16 ms ticks, life 200 ms\n";
        for (int tick = 1; tick <= 20; ++tick) {
            // Moving before each tick makes the spread along the emitter's path part of the
            // recorded result.
            owner.m_world.Row(3).Set(float(tick), 0, 0);
            inst.Tick(16);
            std::snprintf(line, sizeof line, "tick %d live %d:", tick, inst.LiveCount());
            out += line;
            int shown = 0;
            // Prints at most three particles, newest first, which keeps the text short; the live
            // count stands for the others.
            for (const SEmitterParticle* p = inst.LiveParticles(); p && shown < 3; p = p->m_pNext, ++shown) {
                const QvVector3& v = p->m_body.m_vPosition;
                std::snprintf(line, sizeof line, " #%d (%.2f %.2f %.2f)", p->m_body.m_iSerial, double(v.x),
                              double(v.y), double(v.z));
                out += line;
            }
            out += "\n";
        }
        inst.Detach();
    }

    // Ribbon: keys at frames 2 (end 30) and 12 (end 40), frames in steps of 3.
    {
        FakeOwner owner;
        QV_EffectRibbon data;
        // The key at 2 is passed by the first step to 3, while the key at 12 is hit exactly, so
        // the run covers both ways of reaching a key.
        for (const auto& [frame, end] : {std::pair{2u, 30}, std::pair{12u, 40}}) {
            SRibbonKey key;
            key.m_dwFrame = frame;
            key.m_iEnd = end;
            key.m_aMiddle[1] = 0.5f;
            key.m_aEnd[2] = 0;
            data.m_param.m_track.Keys().push_back(key);
        }
        QV_EftInstRibbon inst;
        inst.Attach(&data);
        EXPECT_TRUE(inst.Init(nullptr, &owner));
        out += "ribbon keys 2-30 and 12-40, frames in steps of 3\n";
        // The frames go on to 45, beyond both ends of 30 and 40, so the text also records what
        // becomes of the segments after they end.
        for (uint32_t frame = 3; frame <= 45; frame += 3) {
            inst.SetFrame(frame);
            std::snprintf(line, sizeof line, "frame %u:", frame);
            out += line;
            for (const SRibbonSegment& s : inst.Segments()) {
                const auto drawn = inst.DrawnFrames(s);
                std::snprintf(line, sizeof line, " [%d-%d colour %.2f %.2f %.2f frames %zu]", s.m_iStart, s.m_iEnd,
                              double(s.m_aColor[0]), double(s.m_aColor[1]), double(s.m_aColor[2]), drawn.size());
                out += line;
            }
            out += "\n";
        }
        inst.Detach();
    }

    // Dynamic ribbon: bones 10 apart moving 3 units a tick, 30 ms interval,
    // 16 ms ticks, then a tick of 1000 ms.
    {
        FakeOwner owner;
        QvMatrix12 a, b;
        a.SetIdentity();
        b.SetIdentity();
        b.Row(3).Set(0, 0, 10);
        owner.m_bones["a"] = a;
        owner.m_bones["b"] = b;
        QV_EffectDynRibbon data;
        data.m_param.m_strBoneA = "a";
        data.m_param.m_strBoneB = "b";
        QV_EftInstDynRibbon inst;
        inst.Attach(&data);
        EXPECT_TRUE(inst.Init(nullptr, &owner));
        out += "dynamic ribbon interval 30 ms, 16 ms ticks, then 1000 ms\n";
        for (int tick = 1; tick <= 13; ++tick) {
            owner.m_world.Row(3).Set(float(tick) * 3, 0, 0);
            // The last tick is the gap case: the age goes from 192 to 1192, no sample is taken and
            // the earlier ones are past their life.
            inst.Tick(tick == 13 ? 1000 : 16);
            std::snprintf(line, sizeof line, "tick %d age %d:", tick, inst.Age());
            out += line;
            for (const SDynRibbonSample& s : inst.Samples()) {
                std::snprintf(line, sizeof line, " %d@(%.0f %.0f)", s.m_iTime, double(s.m_vA.x), double(s.m_vB.z));
                out += line;
            }
            out += "\n";
        }
        inst.Detach();
    }
    return out;
}

TEST(EffectRun, SeededRunMatchesTheReviewedFixture) {
    const std::string path = std::string(QV_TESTDATA_DIR) + "/effect_run.txt";
    const std::string run = SeededEffectRun();
    // Having the variable set is enough, whatever its value. The skip leaves the test, so a run
    // that writes the fixture never reports a match with it.
    if (std::getenv("QV_WRITE_EFFECT_RUN")) {
        std::ofstream(path, std::ios::binary) << run;
        GTEST_SKIP() << "wrote " << path;
    }
    // Both writing and reading are binary, so line ends stay as they are and the comparison is
    // byte for byte.
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    // The extra brackets around the first iterator keep the compiler from reading this line as a
    // function declaration.
    const std::string fixture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(run, fixture);
}

}  // namespace
}  // namespace qv_base
