// Drawing of the effect instances against the recording device: render
// states, stream locks and their bytes, draw calls.
#include "qv_actor.h"
#include "qv_blend_mode.h"
#include "qv_eft_inst_blur.h"
#include "qv_eft_inst_dyn_ribbon.h"
#include "qv_eft_inst_emitter.h"
#include "qv_eft_inst_projector.h"
#include "qv_eft_inst_ribbon.h"
#include "qv_effect_draw.h"
#include "qv_math.h"
#include "qvg_device_null.h"
#include "qvm_camera.h"
#include "qvg_texture_fake.h"
#include "qv_skin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qv_base {
namespace {

using qv_graph::QvgDeviceNull;

// A fake owner whose answers are plain public fields. A test moves or scales the owner between two
// calls by writing a field, and the instance under test sees the new value the next time it asks.
class DrawOwner : public QV_EffectOwner {
public:
    DrawOwner() { m_world.SetIdentity(); }
    QvMatrix12 GetWorldMatrix() const override { return m_world; }
    QvVector3 GetAccumulatedScale() const override { return m_scale; }
    bool IsClockRunning() const override { return m_bClock; }
    float GetPoseFrame() const override { return m_fFrame; }
    const QV_Actor* GetActorData() const override { return m_pActor; }
    // Hands out a pointer into the map. Elements of a std::map stay where they are when others are
    // added, so the pointer holds until that bone is erased. An unknown name gives null.
    const QvMatrix12* FindBoneMatrix(const std::string& name) const override {
        auto it = m_bones.find(name);
        return it == m_bones.end() ? nullptr : &it->second;
    }

    QvMatrix12 m_world;
    QvVector3 m_scale{1, 1, 1};
    bool m_bClock = false;
    float m_fFrame = 0;
    const QV_Actor* m_pActor = nullptr;
    std::map<std::string, QvMatrix12> m_bones;
};

// A recording device with a fake texture manager and memory streams that
// keep every lock.
struct DrawRig {
    // The raw texture pointer is kept before ownership moves to the device, because Releases needs
    // the fake's call list later. The streams are installed globally, not on the device, so two
    // rigs alive at once would replace each other's.
    DrawRig() {
        auto textures = std::make_unique<qv_test::FakeTexture>();
        m_pTextures = textures.get();
        device.SetTextureManager(std::move(textures));
        qvSetEffectStreams(&streams);
        // A view that holds every sprite the tests draw (|x|, |y| up to
        // 1000): sprites out of view are not written.
        QvMatrix16 wide;
        wide.SetIdentity();
        wide.Set(0, 0, 0.001f);
        wide.Set(1, 1, 0.001f);
        device.SetTransform(qv_graph::QVGTS_PROJECTION, &wide);
        // Drops the calls made by this setup, so a test's record begins with its own actions.
        device.ClearCalls();
    }
    // The streams object dies with the rig, so the global pointer must not outlive it. Destructors
    // of derived rigs run first and can still detach their instances while the device and streams
    // exist.
    ~DrawRig() { qvSetEffectStreams(nullptr); }

    std::vector<std::string> Calls(const char* name) const {
        std::vector<std::string> out;
        for (const auto& call : device.CallsNamed(name)) out.push_back(call.args);
        return out;
    }
    // The vertices and indices of the n-th vertex and index lock.
    const SEffectVertex* Vertices(size_t n) const { return reinterpret_cast<const SEffectVertex*>(Lock(false, n)); }
    const uint16_t* Indices(size_t n) const { return reinterpret_cast<const uint16_t*>(Lock(true, n)); }
    // Sizes in bytes, vertex and index locks mixed in the order they were taken.
    std::vector<uint32_t> LockSizes() const {
        std::vector<uint32_t> out;
        for (const auto& lock : streams.Locks()) out.push_back(uint32_t(lock.data.size()));
        return out;
    }
    // The texture references given back, in order.
    std::vector<std::string> Releases() const {
        std::vector<std::string> out;
        for (const std::string& call : m_pTextures->calls)
            if (call.rfind("Release ", 0) == 0) out.push_back(call);
        return out;
    }
    // Counts only locks of the wanted kind: n goes down solely when the kind matches, so
    // Lock(true, 2) is the third index lock however many vertex locks lie between. Null when there
    // are fewer.
    const uint8_t* Lock(bool indices, size_t n) const {
        for (const auto& lock : streams.Locks())
            if (lock.bIndices == indices && n-- == 0) return lock.data.data();
        return nullptr;
    }

    QvgDeviceNull device;
    qv_test::FakeTexture* m_pTextures = nullptr;
    QV_EffectMemoryStreams streams{true};
};

struct EmitterDraw : DrawRig {
    // The fixed seed makes random choices repeat from run to run. A lifetime of 1000000 ms keeps
    // particles alive through any tick used here, and zero velocity keeps them where they were
    // emitted.
    EmitterDraw() {
        qvmSRand(7);
        data.m_strName = "spark";
        SEmitterParams& d = data.m_param;
        d.m_iLifetime = 1000000;
        std::fill_n(d.m_aVelocityMin, 3, 0.0f);
        std::fill_n(d.m_aVelocityMax, 3, 0.0f);
    }
    // Kept apart from the constructor so that a test can change the data first. A failed ASSERT
    // here leaves only this method; the test itself goes on.
    void Start() {
        inst.Attach(&data);
        ASSERT_TRUE(inst.Init(&device, &owner));
    }
    // Runs before the members and the device are destroyed, so textures go back to a manager that
    // still exists. A test that detaches by itself attaches again to keep this call paired.
    ~EmitterDraw() { inst.Detach(); }

    DrawOwner owner;
    QV_EffectEmitter data;
    QV_EftInstEmitter inst;
};

TEST(EftInstEmitterDraw, SpritesDrawInBatchesOfOneHundredWithFixedLocks) {
    EmitterDraw rig;
    rig.Start();
    // At ten particles a second, 20000 ms would ask for 200, but one tick yields at most 100. The
    // third tick stays below that limit and adds 5000 / 100 = 50, which makes the last batch a
    // partial one.
    rig.inst.Tick(20000);   // 100
    rig.inst.Tick(20000);   // 100
    rig.inst.Tick(5000);    // 50
    ASSERT_EQ(rig.inst.LiveCount(), 250);
    rig.device.ClearCalls();
    rig.inst.Render(&rig.device, 1);

    EXPECT_EQ(rig.Calls("DrawIndexPrimitiveVB"),
              (std::vector<std::string>{"0 0 400 0 200", "0 0 400 0 200", "0 0 200 0 100"}));
    // A batch locks room for 100 sprites whatever it holds: 100 * 4 vertices * 24 bytes = 9600,
    // and 100 * 6 indices * 2 bytes = 1200. The last batch, with 50 sprites, takes the same sizes;
    // only its draw call is smaller.
    EXPECT_EQ(rig.LockSizes(), (std::vector<uint32_t>{9600, 1200, 9600, 1200, 9600, 1200}));
    for (const auto& lock : rig.streams.Locks()) EXPECT_TRUE(lock.bUnlocked);
    // Each draw sets the streams of its own batch.
    EXPECT_EQ(rig.Calls("SetStream"), (std::vector<std::string>{"0 1", "0 3", "0 5"}));
    EXPECT_EQ(rig.Calls("SetIndices"), (std::vector<std::string>{"2", "4", "6"}));

    // Each sprite is two triangles over its four corners, 3 1 0 and 0 2 3. The next sprite uses
    // the same pattern with 4 added.
    const std::vector<uint16_t> firstTwo(rig.Indices(0), rig.Indices(0) + 12);
    EXPECT_EQ(firstTwo, (std::vector<uint16_t>{3, 1, 0, 0, 2, 3, 7, 5, 4, 4, 6, 7}));
    // Sprite 49 is the last of the partial batch. Its first vertex is 49 * 4 = 196, so the pattern
    // runs from 196 to 199: indices restart with each batch instead of counting on from the batch
    // before.
    const std::vector<uint16_t> lastOfPartial(rig.Indices(2) + 49 * 6, rig.Indices(2) + 50 * 6);
    EXPECT_EQ(lastOfPartial, (std::vector<uint16_t>{199, 197, 196, 196, 198, 199}));
}

TEST(EftInstEmitterDraw, WithoutParticlesSetsAndRestoresStatesButLocksNothing) {
    EmitterDraw rig;
    rig.data.m_param.m_iBlendKind = 4;
    rig.data.m_param.m_byNoDepthTest = 1;
    rig.Start();
    // Lighting and the diffuse source get values that drawing has to change. The expected list
    // then shows the earlier ones coming back, 9 returning to 1 and 15 to 2, rather than some
    // fixed default.
    rig.device.SetRenderState(qv_graph::QVGRS_LIGHTING, 1);
    rig.device.SetRenderState(qv_graph::QVGRS_DIFFUSEMATERIALSOURCE, 2);
    rig.device.SetFog(0x00FF8040, 1, 2);
    rig.device.EnableFog(true);
    rig.device.ClearCalls();
    rig.inst.Render(&rig.device, 1);

    EXPECT_TRUE(rig.streams.Locks().empty());
    EXPECT_TRUE(rig.Calls("DrawIndexPrimitiveVB").empty());
    EXPECT_EQ(rig.Calls("SetShader").size(), 1u);
    EXPECT_EQ(rig.Calls("EndShader").size(), 1u);
    // Subtractive: reverse-subtract while drawing, add afterwards; fog black
    // while drawing, its colour back afterwards.
    EXPECT_EQ(rig.Calls("SetRenderState"),
              (std::vector<std::string>{"9 0", "20 3", "15 1", "1 0", "0 0", "9 1", "15 2", "1 1", "0 1", "20 1"}));
    EXPECT_EQ(rig.Calls("SetFogColor"), (std::vector<std::string>{"0x00000000", "0x00FF8040"}));
    EXPECT_EQ(rig.device.m_dwFogColor, 0x00FF8040u);
    EXPECT_TRUE(rig.device.m_bFogEnable);
    EXPECT_EQ(rig.device.GetVertexFormat(), EFFECT_VERTEX_FORMAT);
}

TEST(EftInstEmitterDraw, RenderStateFollowsTheBlendKind) {
    struct Case {
        int32_t kind;
        bool alphaTest;
        int32_t src, dest, alphaOp;
    };
    using namespace qv_graph;
    // Kinds 3 and 4 have the same factors; what sets the subtractive kind apart is the blend
    // operation set while drawing, which this state does not hold. Only kind 1 uses the alpha
    // test. Kind 9 is none of the known ones and still gets ordinary alpha blending, but takes its
    // alpha from the diffuse colour alone.
    const Case cases[] = {
        {1, true, QVGBLEND_SRCALPHA, QVGBLEND_INVSRCALPHA, QVGTOP_MODULATE},
        {2, false, QVGBLEND_SRCALPHA, QVGBLEND_INVSRCALPHA, QVGTOP_MODULATE},
        {3, false, QVGBLEND_SRCALPHA, QVGBLEND_ONE, QVGTOP_SELECTARG1},
        {4, false, QVGBLEND_SRCALPHA, QVGBLEND_ONE, QVGTOP_SELECTARG1},
        {5, false, QVGBLEND_ZERO, QVGBLEND_SRCCOLOR, QVGTOP_SELECTARG1},
        {9, false, QVGBLEND_SRCALPHA, QVGBLEND_INVSRCALPHA, QVGTOP_SELECTARG1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EmitterDraw rig;
        rig.data.m_param.m_iBlendKind = c.kind;
        rig.data.m_param.m_strTexture = "spark.tga";
        rig.Start();
        const QvgRenderState& rs = rig.inst.RenderState();
        EXPECT_EQ(rs.bAlphaTest, c.alphaTest);
        EXPECT_TRUE(rs.bTwoSided);
        EXPECT_TRUE(rs.bAlphaBlend);
        EXPECT_EQ(rs.iSrcBlend, c.src);
        EXPECT_EQ(rs.iDestBlend, c.dest);
        EXPECT_EQ(rs.iStageCount, 1);
        EXPECT_NE(rs.aStages[0].iTexture, 0);
        EXPECT_EQ(rs.aStages[0].iColorOp, QVGTOP_MODULATE);
        EXPECT_EQ(rs.aStages[0].iAlphaOp, c.alphaOp);
        EXPECT_EQ(rs.aStages[0].iAlphaArg1, QVGTA_DIFFUSE);
    }
}

TEST(EftInstEmitterDraw, ADataChangeGivesTheEarlierTextureBack) {
    // Handles are read before Detach, since the expected list is built from them. The change gives
    // back the first texture and the detach gives back the second, so each load is matched by
    // exactly one release.
    EmitterDraw rig;
    rig.data.m_param.m_strTexture = "spark.tga";
    rig.Start();
    const int32_t first = rig.inst.RenderState().aStages[0].iTexture;
    rig.inst.OnDataChange(0, 0);
    const int32_t second = rig.inst.RenderState().aStages[0].iTexture;
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    rig.inst.Detach();
    EXPECT_EQ(rig.Releases(),
              (std::vector<std::string>{"Release " + std::to_string(first), "Release " + std::to_string(second)}));
    rig.inst.Attach(&rig.data);   // the fixture detaches once more
}

// Emitters on one device, ticked to `count` live particles each.
struct GatherRig : DrawRig {
    // Owner, data and instance sit together because the instance works on the other two. The
    // instance is the last member and is also detached explicitly, so it lets go before they are
    // destroyed.
    struct Emitter {
        DrawOwner owner;
        QV_EffectEmitter data;
        QV_EftInstEmitter inst;
        ~Emitter() { inst.Detach(); }
    };
    // size: the sprites' half width and height (5 when not given).
    Emitter& Add(int32_t blend, int32_t count, float x, const char* texture = "", float size = 5.0f) {
        // Each emitter has its own heap allocation, so the reference returned here, and what the
        // instance knows of its owner and data, stay valid when the vector grows.
        auto& e = *emitters.emplace_back(std::make_unique<Emitter>());
        e.data.m_param.m_strTexture = texture;
        // Equal minimum and maximum leave nothing to chance: each sprite has exactly this half
        // size.
        for (float* half : {e.data.m_param.m_aSizeMin, e.data.m_param.m_aSizeMax}) half[0] = half[1] = size;
        e.data.m_param.m_iLifetime = 1000000;
        e.data.m_param.m_iBlendKind = blend;
        std::fill_n(e.data.m_param.m_aVelocityMin, 3, 0.0f);
        std::fill_n(e.data.m_param.m_aVelocityMax, 3, 0.0f);
        e.owner.m_world.Row(3) = QvVector3(x, 0, 0);
        e.inst.Attach(&e.data);
        EXPECT_TRUE(e.inst.Init(&device, &e.owner));
        // One particle comes every 100 ms. The count must stay at 100 or below, the most a single
        // tick can emit; the check on the next line catches a larger one.
        e.inst.Tick(uint32_t(count) * 100);   // rate 10
        EXPECT_EQ(e.inst.LiveCount(), count);
        return e;
    }
    // The bytes of the first `count` vertices of a vertex lock.
    std::vector<uint8_t> VertexBytes(size_t lock, size_t count) const {
        // With no such lock the answer is empty, so a comparison fails in the test instead of
        // reading through null. The count is not checked against the size of the lock.
        const uint8_t* v = Lock(false, lock);
        return v ? std::vector<uint8_t>(v, v + count * sizeof(SEffectVertex)) : std::vector<uint8_t>{};
    }
    std::vector<std::unique_ptr<Emitter>> emitters;
};

TEST(EftInstEmitterDraw, GatheredSpritesDrawOncePerStateInTheOrderMet) {
    qvmSRand(7);
    GatherRig rig;
    auto& a = rig.Add(2, 3, 0.0f);
    auto& b = rig.Add(3, 2, 50.0f);
    auto& c = rig.Add(2, 4, 100.0f);
    // Drawn one by one: a draw for each emitter.
    for (auto* e : {&a, &b, &c}) e->inst.Render(&rig.device, 1);
    ASSERT_EQ(rig.Calls("DrawIndexPrimitiveVB").size(), 3u);
    // Four vertices a sprite: 3, 2 and 4 sprites give 12, 8 and 16. The bytes are copied because
    // the streams are cleared next, and they serve as the reference for the gathered run.
    const std::vector<uint8_t> alone[3] = {rig.VertexBytes(0, 12), rig.VertexBytes(1, 8), rig.VertexBytes(2, 16)};
    rig.streams.Clear();
    rig.device.ClearCalls();

    qvBeginEffectSprites();
    qvBeginEffectSprites();   // nested: only the outermost end draws
    for (auto* e : {&a, &b, &c}) e->inst.Render(&rig.device, 1);
    qvEndEffectSprites();
    EXPECT_TRUE(rig.Calls("DrawIndexPrimitiveVB").empty());
    EXPECT_TRUE(rig.streams.Locks().empty());
    qvEndEffectSprites();

    // a and c share their state and draw together, first; then b.
    EXPECT_EQ(rig.Calls("DrawIndexPrimitiveVB"), (std::vector<std::string>{"0 0 28 0 14", "0 0 8 0 4"}));
    // The gathered run must hold exactly the bytes of a followed by those of c, although b was
    // rendered between them. 3 + 4 sprites make the 28 vertices and 14 triangles drawn above.
    std::vector<uint8_t> ac = alone[0];
    ac.insert(ac.end(), alone[2].begin(), alone[2].end());
    EXPECT_EQ(rig.VertexBytes(0, 28), ac);
    EXPECT_EQ(rig.VertexBytes(1, 8), alone[1]);
    // The first sprite of c is the fourth of the shared run, so its indices start at vertex 3 * 4
    // = 12. Without that shift c would draw the corners of a again.
    const std::vector<uint16_t> cFirst(rig.Indices(0) + 3 * 6, rig.Indices(0) + 4 * 6);
    EXPECT_EQ(cFirst, (std::vector<uint16_t>{15, 13, 12, 12, 14, 15}));
    // Each run set and restored its states as a lone emitter does.
    EXPECT_EQ(rig.Calls("SetShader").size(), 2u);
    EXPECT_EQ(rig.Calls("EndShader").size(), 2u);

    // Ended: emitters draw at once again.
    rig.device.ClearCalls();
    a.inst.Render(&rig.device, 1);
    EXPECT_EQ(rig.Calls("DrawIndexPrimitiveVB"), (std::vector<std::string>{"0 0 12 0 6"}));
}

// An emitter whose sprites lie wholly beyond a side of the view writes
// none, gathered or drawn at once; one whose centre is out but whose corners
// reach in is written whole. A run's place stays where its state was first
// met, by an emitter out of view too, so the runs draw in the same order.
TEST(EftInstEmitterDraw, SpritesWhollyOutOfViewAreNotWritten) {
    qvmSRand(7);
    GatherRig rig;
    // The view holds |x| up to 100 (105 with the margin).
    QvMatrix16 narrow;
    narrow.SetIdentity();
    narrow.Set(0, 0, 0.01f);
    narrow.Set(1, 1, 0.01f);
    rig.device.SetTransform(qv_graph::QVGTS_PROJECTION, &narrow);
    // Its sprites span 495 to 505, far past the limit, yet it is rendered first on purpose: it
    // writes nothing but still fixes the place of its blend state in the drawing order.
    auto& out = rig.Add(2, 3, 500.0f);
    auto& b = rig.Add(3, 2, 0.0f);
    auto& c = rig.Add(2, 4, 50.0f);
    auto& reaching = rig.Add(3, 1, 108.0f, "", 5.0f);   // corners from 103 to 113
    auto& behind = rig.Add(3, 1, -300.0f, "", 20.0f);   // corners from -320 to -280: out
    rig.device.ClearCalls();

    qvBeginEffectSprites();
    for (auto* e : {&out, &b, &c, &reaching, &behind}) e->inst.Render(&rig.device, 1);
    qvEndEffectSprites();
    // The first state met (out's) draws first, with c's four sprites; then b's two and the reaching one.
    EXPECT_EQ(rig.Calls("DrawIndexPrimitiveVB"), (std::vector<std::string>{"0 0 16 0 8", "0 0 12 0 6"}));
    // Lock 1 belongs to the second run. The two sprites of b fill vertices 0 to 7, so 8 is the
    // reaching sprite's first corner, at 108 - 5 = 103.
    const SEffectVertex* v = rig.Vertices(1);
    ASSERT_NE(v, nullptr);
    EXPECT_NEAR(v[8].x, 103.0f, 1e-3f);   // the reaching sprite's first corner, written as ever

    // What an effect-only instance (a glow over a head) asks before it draws.
    EXPECT_TRUE(out.inst.IsOutsideView(&rig.device));
    EXPECT_TRUE(behind.inst.IsOutsideView(&rig.device));
    EXPECT_FALSE(b.inst.IsOutsideView(&rig.device));
    EXPECT_FALSE(reaching.inst.IsOutsideView(&rig.device));

    // Drawn at once: nothing is written or drawn for the one out of view.
    for (auto* e : {&out, &behind}) {
        rig.streams.Clear();
        rig.device.ClearCalls();
        e->inst.Render(&rig.device, 1);
        EXPECT_TRUE(rig.Calls("DrawIndexPrimitiveVB").empty());
        EXPECT_TRUE(rig.streams.Locks().empty());
    }
    rig.streams.Clear();
    rig.device.ClearCalls();
    reaching.inst.Render(&rig.device, 1);
    EXPECT_EQ(rig.Calls("DrawIndexPrimitiveVB"), (std::vector<std::string>{"0 0 4 0 2"}));

    // A scaled owner's sprites reach further: twenty times the size brings
    // the one behind (centre 300 from the middle, corners 400 from it) in.
    behind.owner.m_scale = QvVector3(20, 20, 20);
    rig.streams.Clear();
    rig.device.ClearCalls();
    behind.inst.Render(&rig.device, 1);
    EXPECT_EQ(rig.Calls("DrawIndexPrimitiveVB"), (std::vector<std::string>{"0 0 4 0 2"}));
}

// The view test reads the box the tick built round the particles; whatever
// moves the drawn sprites after the tick without a new one (the owner, its
// bone, the data) must not leave it reading the old box.
TEST(EftInstEmitterDraw, SpritesMovedIntoViewAfterTheTickAreWritten) {
    struct Case {
        const char* name;
        std::function<void(SEmitterParams&, DrawOwner&)> setUp;   // before Init; the owner at x 500
        std::function<void(SEmitterParams&, DrawOwner&)> move;    // after the tick: the sprite to x 0
    };
    const Case cases[] = {
        {"places local to the owner, the owner moves",
         [](SEmitterParams& d, DrawOwner&) { d.m_byLocalPositions = 1; },
         [](SEmitterParams&, DrawOwner& o) { o.m_world.Row(3) = QvVector3(0, 0, 0); }},
        {"places that take the owner's turn, the owner moves",
         [](SEmitterParams& d, DrawOwner&) { d.m_byIgnoreOwnerTransform = 1; },
         [](SEmitterParams&, DrawOwner& o) { o.m_world.Row(3) = QvVector3(0, 0, 0); }},
        {"places local to the emitting bone, the bone moves",
         [](SEmitterParams& d, DrawOwner& o) {
             // Here the owner stays at the origin and the bone alone stands at 500, so a view test
             // that looked only at the owner's matrix would miss the move that follows.
             d.m_byLocalPositions = 1;
             d.m_strEmitBone = "hand";
             o.m_world.Row(3) = QvVector3(0, 0, 0);
             o.m_bones["hand"].SetIdentity();
             o.m_bones["hand"].Row(3) = QvVector3(500, 0, 0);
         },
         [](SEmitterParams&, DrawOwner& o) { o.m_bones["hand"].Row(3) = QvVector3(0, 0, 0); }},
        {"the data makes world places local, the owner moves the other way",
         [](SEmitterParams&, DrawOwner&) {},
         [](SEmitterParams& d, DrawOwner& o) {
             // The particle was placed in the world at 500. Read as local to an owner at -500 the
             // same numbers give -500 + 500 = 0, in the middle of the view, though neither the
             // particle nor its box was touched.
             d.m_byLocalPositions = 1;
             o.m_world.Row(3) = QvVector3(-500, 0, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvmSRand(7);
        GatherRig rig;
        // The view holds |x| up to 100 (105 with the margin).
        QvMatrix16 narrow;
        narrow.SetIdentity();
        narrow.Set(0, 0, 0.01f);
        narrow.Set(1, 1, 0.01f);
        rig.device.SetTransform(qv_graph::QVGTS_PROJECTION, &narrow);
        // Built by hand rather than with Add, because setUp has to change the data and the owner
        // before Init. Declared after the rig, it is destroyed first, while the device still
        // exists.
        GatherRig::Emitter e;
        SEmitterParams& d = e.data.m_param;
        for (float* half : {d.m_aSizeMin, d.m_aSizeMax}) half[0] = half[1] = 5.0f;
        d.m_iLifetime = 1000000;
        d.m_iFacing = 0;
        std::fill_n(d.m_aVelocityMin, 3, 0.0f);
        std::fill_n(d.m_aVelocityMax, 3, 0.0f);
        e.owner.m_world.Row(3) = QvVector3(500, 0, 0);
        c.setUp(d, e.owner);
        e.inst.Attach(&e.data);
        ASSERT_TRUE(e.inst.Init(&rig.device, &e.owner));
        e.inst.Tick(100);   // rate 10: one particle
        ASSERT_EQ(e.inst.LiveCount(), 1);
        EXPECT_TRUE(e.inst.IsOutsideView(&rig.device));

        c.move(d, e.owner);
        // No tick since the move, so the stored box still describes the old place at 500. An
        // answer taken from that box alone would be true here.
        EXPECT_FALSE(e.inst.IsOutsideView(&rig.device));
        rig.streams.Clear();
        rig.device.ClearCalls();
        e.inst.Render(&rig.device, 1);
        EXPECT_EQ(rig.Calls("DrawIndexPrimitiveVB"), (std::vector<std::string>{"0 0 4 0 2"}));
        const SEffectVertex* v = rig.Vertices(0);
        ASSERT_NE(v, nullptr);
        // Half a width of 5 left of x 0. This shows that the vertices follow the move too, and not
        // only the view test.
        EXPECT_NEAR(v[0].x, -5.0f, 1e-3f);   // written where it is drawn now
        // The next tick's box holds it where it is.
        e.inst.Tick(0);
        EXPECT_FALSE(e.inst.IsOutsideView(&rig.device));
    }
}

TEST(EftInstEmitterDraw, GatheredSpritesDrawBeforeAnEmitterGivesItsTextureBack) {
    // The gathered run refers to the emitter's texture, so detaching must draw it while the
    // texture is still held.
    qvmSRand(7);
    GatherRig rig;
    auto& a = rig.Add(2, 3, 0.0f, "spark.tga");
    rig.device.ClearCalls();
    qvBeginEffectSprites();
    a.inst.Render(&rig.device, 1);
    EXPECT_TRUE(rig.Calls("DrawIndexPrimitiveVB").empty());
    a.inst.Detach();
    EXPECT_EQ(rig.Calls("DrawIndexPrimitiveVB"), (std::vector<std::string>{"0 0 12 0 6"}));
    // The run was already drawn by the detach. The end finds nothing left, and the count stays at
    // one draw instead of two.
    qvEndEffectSprites();
    EXPECT_EQ(rig.Calls("DrawIndexPrimitiveVB").size(), 1u);
    a.inst.Attach(&a.data);   // the rig detaches once more
}

// One particle with the data's fixed size, rotation and sheet frame, drawn;
// answers the four vertices.
std::vector<SEffectVertex> DrawOne(EmitterDraw& rig) {
    rig.Start();
    rig.inst.Tick(100);   // rate 10: one particle
    EXPECT_EQ(rig.inst.LiveCount(), 1);
    rig.inst.Tick(0);     // animate it
    rig.inst.Render(&rig.device, 1);
    // Lock 0 is the first lock the rig ever made, so this helper is meant for one use per rig.
    // With no lock it returns an empty vector, which the callers' size check reports.
    const SEffectVertex* v = rig.Vertices(0);
    if (!v) return {};
    return {v, v + 4};
}

TEST(EftInstEmitterDraw, SheetFrameFiveOfAFourByFourSheet) {
    EmitterDraw rig;
    SEmitterParams& d = rig.data.m_param;
    d.m_byAnimatedSheet = 1;
    d.m_iSheetColumns = d.m_iSheetRows = 4;
    std::fill_n(d.m_aFrame, 3, 5);
    const auto v = DrawOne(rig);
    ASSERT_EQ(v.size(), 4u);
    // Frame 5 in rows of 4 is column 5 % 4 = 1, row 5 / 4 = 1. A cell is a quarter of the sheet,
    // so it covers 0.25 to 0.5 both ways. The corners run left to right, first along the upper
    // edge, then along the lower one.
    const float expected[4][2] = {{0.25f, 0.25f}, {0.5f, 0.25f}, {0.25f, 0.5f}, {0.5f, 0.5f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(v[i].u, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].v, expected[i][1]) << i;
    }
}

TEST(EftInstEmitterDraw, PivotOneLiftsTheQuadAboveTheParticle) {
    EmitterDraw rig;
    SEmitterParams& d = rig.data.m_param;
    d.m_iFacing = 0;
    d.m_iPivot = 1;
    const auto v = DrawOne(rig);
    ASSERT_EQ(v.size(), 4u);
    // The quad is 10 high. With this pivot its lower edge sits on the particle at y 0 and its
    // upper edge at 10; the x range stays centred, from -5 to 5.
    EXPECT_FLOAT_EQ(v[0].y, 10.0f);
    EXPECT_FLOAT_EQ(v[1].y, 10.0f);
    EXPECT_FLOAT_EQ(v[2].y, 0.0f);
    EXPECT_FLOAT_EQ(v[3].y, 0.0f);
    EXPECT_FLOAT_EQ(v[0].x, -5.0f);
    EXPECT_FLOAT_EQ(v[1].x, 5.0f);
    // Default colour white at the default alpha 1; plain texture corners.
    EXPECT_EQ(v[0].dwColor, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(v[3].u, 1.0f);
    EXPECT_FLOAT_EQ(v[3].v, 1.0f);
}

TEST(EftInstEmitterDraw, FacingsOrientTheQuad) {
    // A 1 x 2 sprite at (10, 20, 30) turned a quarter about z: the first
    // corner (-1, 2, 0) by facing.
    struct Case {
        int32_t facing;
        float x, y, z;
    };
    // A quarter turn about z takes the corner (-1, 2, 0) to (-2, -1, 0); added to (10, 20, 30)
    // that is (8, 19, 30). Standing it upright about x gives (-2, 0, -1), hence (8, 20, 29), and a
    // further quarter about z gives (0, -2, -1), hence (10, 18, 29). With no rotation at all it is
    // (9, 22, 30).
    const Case cases[] = {
        {0, 8, 19, 30},    // R
        {4, 8, 19, 30},    // R
        {3, 8, 20, 29},    // R, then upright about x
        {2, 10, 18, 29},   // R, then about x, then about z
        {8, 8, 19, 30},    // R times the particle's own transform
        {99, 9, 22, 30},   // unchanged: no rotation
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.facing);
        EmitterDraw rig;
        SEmitterParams& d = rig.data.m_param;
        d.m_iFacing = c.facing;
        d.m_aSizeMin[0] = d.m_aSizeMax[0] = 1;
        d.m_aSizeMin[1] = d.m_aSizeMax[1] = 2;
        // A box whose minimum equals its maximum pins the particle to one point, so the expected
        // corners are exact.
        d.m_aBoxMin[0] = d.m_aBoxMax[0] = 10;
        d.m_aBoxMin[1] = d.m_aBoxMax[1] = 20;
        d.m_aBoxMin[2] = d.m_aBoxMax[2] = 30;
        // The same angle at start, middle and end makes the rotation independent of the particle's
        // age.
        d.m_aRotationStart[2] = d.m_aRotationMiddle[2] = d.m_aRotationEnd[2] = 1.5707964f;
        const auto v = DrawOne(rig);
        ASSERT_EQ(v.size(), 4u);
        EXPECT_NEAR(v[0].x, c.x, 1e-4);
        EXPECT_NEAR(v[0].y, c.y, 1e-4);
        EXPECT_NEAR(v[0].z, c.z, 1e-4);
    }
}

TEST(EftInstEmitterDraw, VelocityFacingsAlignTheQuadWithTheDrawnVelocity) {
    // A 1 x 2 sprite moving along +x at 20 units a second: after 100 ms it
    // is at (2, 0, 0). Its height runs along the velocity; the up vector
    // chooses the plane it lies in.
    struct Case {
        int32_t facing;
        float x, y, z;   // the first corner (-1, 2, 0)
    };
    // The corner's height of 2 is laid against the motion, so x is 2 - 2 = 0 in both cases. Its
    // width of 1 goes along -y when up is z, and along +z when up is y.
    const Case cases[] = {
        {7, 0, -1, 0},   // up z: the quad lies in the xy plane
        {6, 0, 0, 1},    // up y: in the xz plane
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.facing);
        EmitterDraw rig;
        SEmitterParams& d = rig.data.m_param;
        d.m_iFacing = c.facing;
        d.m_aSizeMin[0] = d.m_aSizeMax[0] = 1;
        d.m_aSizeMin[1] = d.m_aSizeMax[1] = 2;
        d.m_aVelocityMin[0] = d.m_aVelocityMax[0] = 20;
        const auto v = DrawOne(rig);
        ASSERT_EQ(v.size(), 4u);
        EXPECT_NEAR(v[0].x, c.x, 1e-4);
        EXPECT_NEAR(v[0].y, c.y, 1e-4);
        EXPECT_NEAR(v[0].z, c.z, 1e-4);
    }
}

TEST(EftInstEmitterDraw, BillboardFacingTurnsTheQuadTowardTheCamera) {
    EmitterDraw rig;
    rig.data.m_param.m_iFacing = 1;
    QvCamera camera;
    camera.LookAt(QvVector3(0, -100, 0), QvVector3(0, 0, 0), QvVector3(0, 0, 1));
    rig.device.SetCamera(&camera);
    const auto v = DrawOne(rig);
    ASSERT_EQ(v.size(), 4u);
    // Seen along +y the quad stands in the xz plane.
    for (const SEffectVertex& vertex : v) EXPECT_NEAR(vertex.y, 0.0f, 1e-4);
    // Twice the half height of 5: the quad keeps its full height, so it faces the camera squarely
    // instead of leaning away.
    EXPECT_NEAR(std::fabs(v[0].z - v[2].z), 10.0f, 1e-3);
}

TEST(EffectColor, ChannelsAreTruncatedAndClamped) {
    EXPECT_EQ(qvEffectColor(1, 1, 1, 1), 0xFFFFFFFFu);
    // Arguments are red, green, blue, alpha, and the result has alpha in the top byte. 0.5 * 255 =
    // 127.5 is cut to 7F, 2 is held at FF and -1 at 00. In the next line NaN becomes 0, and 0.999
    // * 255 = 254.7 is cut to FE rather than rounded up.
    EXPECT_EQ(qvEffectColor(0.5f, 0, 2, -1), 0x007F00FFu);
    EXPECT_EQ(qvEffectColor(std::nanf(""), 1e30f, -1e30f, 0.999f), 0xFE00FF00u);
}

TEST(BlendMode, ApplyAndRestoreByMode) {
    using namespace qv_graph;
    struct Case {
        int32_t mode;
        bool blend, alphaTest;
        int32_t src, dest;
        std::vector<std::string> applyStates, restoreStates;
    };
    // Each mode sets state 5 to 1 first. Mode 1 then raises it to 64 for its alpha test and lowers
    // it again on restore; mode 4 changes state 20 and puts it back. Mode 7 is unknown and behaves
    // like mode 0.
    const Case cases[] = {
        {0, false, false, QVGBLEND_SRCALPHA, QVGBLEND_INVSRCALPHA, {"5 1"}, {}},
        {1, false, true, QVGBLEND_SRCALPHA, QVGBLEND_INVSRCALPHA, {"5 1", "5 64"}, {"5 1"}},
        {2, false, false, QVGBLEND_SRCALPHA, QVGBLEND_INVSRCALPHA, {"5 1"}, {}},
        {3, true, false, QVGBLEND_SRCALPHA, QVGBLEND_ONE, {"5 1"}, {}},
        {4, true, false, QVGBLEND_SRCALPHA, QVGBLEND_ONE, {"5 1", "20 3"}, {"20 1"}},
        {5, true, false, QVGBLEND_DESTCOLOR, QVGBLEND_ZERO, {"5 1"}, {}},
        {6, true, false, QVGBLEND_DESTCOLOR, QVGBLEND_SRCCOLOR, {"5 1"}, {}},
        {7, false, false, QVGBLEND_SRCALPHA, QVGBLEND_INVSRCALPHA, {"5 1"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        QvgDeviceNull device;
        device.SetFog(0x00123456, 1, 2);
        device.EnableFog(true);
        device.ClearCalls();
        QvgRenderState rs;
        // Both factors start at a value no mode is expected to leave, so a mode that forgot to
        // write one of them would fail the check.
        rs.iSrcBlend = rs.iDestBlend = QVGBLEND_BOTHSRCALPHA;
        qvApplyBlendMode(c.mode, rs, &device, 0.5f);
        EXPECT_EQ(rs.bAlphaBlend, c.blend);
        EXPECT_EQ(rs.bAlphaTest, c.alphaTest);
        EXPECT_EQ(rs.iSrcBlend, c.src);
        EXPECT_EQ(rs.iDestBlend, c.dest);
        std::vector<std::string> states;
        for (const auto& call : device.CallsNamed("SetRenderState")) states.push_back(call.args);
        EXPECT_EQ(states, c.applyStates);
        // Modes 3 and 4 draw with black fog, and modes 5 and 6 switch fog off. The others leave it
        // alone, which is why colour and switch are checked separately.
        const bool fogged = c.mode >= 3 && c.mode <= 4;
        EXPECT_EQ(device.m_dwFogColor, fogged ? 0u : 0x00123456u);
        EXPECT_EQ(device.m_bFogEnable, c.mode != 5 && c.mode != 6);
        device.ClearCalls();
        qvRestoreBlendMode(c.mode, rs, &device);
        states.clear();
        for (const auto& call : device.CallsNamed("SetRenderState")) states.push_back(call.args);
        EXPECT_EQ(states, c.restoreStates);
        // After the restore the outcome is the same for each mode: alpha test off, and fog on with
        // its first colour.
        EXPECT_FALSE(rs.bAlphaTest);
        EXPECT_EQ(device.m_dwFogColor, 0x00123456u);
        EXPECT_TRUE(device.m_bFogEnable);
    }
}

TEST(EftInstEmitterDraw, RefusedLockDrawsNothingAndUnlocksOnce) {
    // The vertex lock succeeds and the index lock fails, which leaves one buffer to be given back:
    // one unlock is expected, not two. The object is declared before the rig, so it is still alive
    // when the rig's destructor resets the global streams.
    class Refusing final : public QV_EffectStreams {
    public:
        void* LockVertices(uint32_t bytes, uint32_t, uint32_t* id) override {
            *id = 7;
            m_bytes.assign(bytes, 0);
            return m_bytes.data();
        }
        void* LockIndices(uint32_t, uint32_t*) override { return nullptr; }
        bool UnlockVertices(uint32_t) override { return ++m_iUnlocks, true; }
        bool UnlockIndices(uint32_t) override { return ++m_iUnlocks, true; }
        std::vector<uint8_t> m_bytes;
        int m_iUnlocks = 0;
    } refusing;
    EmitterDraw rig;
    rig.Start();
    rig.inst.Tick(500);
    qvSetEffectStreams(&refusing);
    rig.inst.Render(&rig.device, 1);
    EXPECT_EQ(refusing.m_iUnlocks, 1);
    EXPECT_TRUE(rig.Calls("DrawIndexPrimitiveVB").empty());
    // A refused lock must not skip the clean-up: the shader is ended as after a normal draw.
    EXPECT_EQ(rig.Calls("EndShader").size(), 1u);
}

TEST(EftInstEmitterDraw, DegenerateDataDrawsWithoutTrapping) {
    // Values a damaged file can carry; run under the sanitizers every float
    // that becomes an integer must have been made safe first.
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    // The lambdas that use nan and inf hold them by reference; both are locals of this test and
    // live through the loop below.
    const std::function<void(SEmitterParams&)> cases[] = {
        [](SEmitterParams& d) { d.m_iSheetColumns = 0, d.m_iSheetRows = -3, d.m_byAnimatedSheet = 1; },
        [](SEmitterParams& d) {
            d.m_byAnimatedSheet = 1;
            std::fill_n(d.m_aFrame, 3, INT32_MAX);
        },
        [](SEmitterParams& d) { d.m_byAnimatedSheet = d.m_byRandomFrame = 1, d.m_iSheetColumns = INT32_MAX; },
        [&](SEmitterParams& d) { std::fill_n(d.m_aSizeMin, 3, nan), std::fill_n(d.m_aSizeMax, 3, inf); },
        [&](SEmitterParams& d) { std::fill_n(d.m_aAlpha, 3, nan), std::fill_n(d.m_aColorEnd, 3, -inf); },
        [](SEmitterParams& d) { d.m_iFacing = 5; },   // no velocity to face along
        [](SEmitterParams& d) { d.m_iLifetime = 0, d.m_fPeak = 1; },
        [](SEmitterParams& d) { d.m_iFacing = 8, d.m_byIgnoreOwnerTransform = 1; },
    };
    int index = 0;
    for (const auto& change : cases) {
        SCOPED_TRACE(index++);
        EmitterDraw rig;
        change(rig.data.m_param);
        rig.Start();
        // One tick to emit and a second to age what was emitted, so the odd values pass through
        // spawning, animation and drawing. The only explicit check is that drawing reaches its end
        // once.
        rig.inst.Tick(100);
        rig.inst.Tick(16);
        rig.inst.Render(&rig.device, 1);
        EXPECT_EQ(rig.Calls("EndShader").size(), 1u);
    }
}

// ---- Ribbon -----------------------------------------------------------------

// An actor whose bones "tipA" and "tipB" carry frames of baked trail samples:
// frame m holds samples 0..last, sample w of A at (m, w, 0) and of B at
// (m, w, 1) in units (stored in hundredths).
std::unique_ptr<QV_Actor> TrailActor(int32_t framesA, int32_t framesB, int16_t last, int32_t samples) {
    // The stored last index and the number of samples are separate arguments, so a test can make
    // them disagree. Consistent data has last = samples - 1, as in the rig's default of 1 and 2.
    auto actor = std::make_unique<QV_Actor>();
    for (int bone = 0; bone < 2; ++bone) {
        SBone& b = actor->m_vecBones.emplace_back();
        b.m_strName = bone == 0 ? "tipA" : "tipB";
        const int32_t frames = bone == 0 ? framesA : framesB;
        for (int32_t m = 0; m < frames; ++m) {
            SBoneTrailFrame& frame = b.m_vecTrailFrames.emplace_back();
            frame.m_nLast = last;
            // Frame 5, sample 1 of tipB is stored as (500, 100, 100) and means (5, 1, 1). The
            // values are 16 bit, so frame * 100 fits only up to frame 327.
            for (int32_t w = 0; w < samples; ++w)
                frame.m_vecSamples.push_back({int16_t(m * 100), int16_t(w * 100), int16_t(bone * 100)});
        }
    }
    return actor;
}

struct RibbonDraw : DrawRig {
    RibbonDraw() {
        data.m_strName = "slash";
        data.m_param.m_strBoneA = "tipA";
        data.m_param.m_strBoneB = "tipB";
        data.m_param.m_strTexture1 = "slash.tga";
    }
    // The key's fade starts at frame 1000, past the frames these tests step to, so only the end
    // given here can stop a segment unless a test changes the key.
    void AddKey(uint32_t frame, int32_t end) {
        SRibbonKey key;
        key.m_dwFrame = frame;
        key.m_iEnd = end;
        key.m_iFadeStart = 1000;
        data.m_param.m_track.Keys().push_back(key);
    }
    void Start() {
        // The owner is given the actor only now, so a test may replace the default one after
        // building the rig and before Start.
        owner.m_pActor = actor.get();
        inst.Attach(&data);
        ASSERT_TRUE(inst.Init(&device, &owner));
    }
    ~RibbonDraw() { inst.Detach(); }

    std::unique_ptr<QV_Actor> actor = TrailActor(60, 60, 1, 2);
    DrawOwner owner;
    QV_EffectRibbon data;
    QV_EftInstRibbon inst;
};

TEST(EftInstRibbon, SegmentsSpawnByKeyAndRetireByFrame) {
    struct Case {
        const char* name;
        std::vector<uint32_t> frames;   // SetFrame calls after 0
        uint32_t keyFrame;
        int32_t keyEnd;
        bool clock;
        std::vector<int32_t> starts;    // segments left, by start frame
    };
    // Stepping from 3 to 8 passes the key at 5, and the segment starts at 8, the frame reached,
    // not at 5. A key that ends at 8 is already over by then. From 9 to 30 the end at 20 is passed
    // and the segment goes; from 8 to 130 it is passed too, but so large a step retires nothing.
    const Case cases[] = {
        {"a step over the key spawns at the new frame", {3, 8}, 5, 20, false, {8}},
        {"a key ending at the frame spawns nothing", {3, 8}, 5, 8, false, {}},
        {"a running clock spawns nothing", {3, 8}, 5, 20, true, {}},
        {"a step back clears the segments", {3, 8, 2}, 5, 20, false, {}},
        {"a step past the end retires it", {3, 8, 9, 30}, 5, 20, false, {}},
        {"a step of 100 frames spawns but does not retire", {3, 8, 130}, 5, 20, false, {8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RibbonDraw rig;
        rig.AddKey(c.keyFrame, c.keyEnd);
        rig.owner.m_bClock = c.clock;
        rig.Start();
        for (uint32_t f : c.frames) rig.inst.SetFrame(f);
        std::vector<int32_t> starts;
        for (const SRibbonSegment& s : rig.inst.Segments()) starts.push_back(s.m_iStart);
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(rig.inst.IsFinished(), c.starts.empty());
    }
}

TEST(EftInstRibbon, ThreeHundredMillisecondsReachTenFramesBack) {
    RibbonDraw rig;
    // Together 300 ms, which covers ten frames at 30 a second.
    rig.AddKey(2, 100);   // fade-in, hold and fade-out 100 ms each
    rig.Start();
    rig.inst.SetFrame(3);
    ASSERT_EQ(rig.inst.Segments().size(), 1u);
    rig.inst.SetFrame(7);   // young: back to the spawn frame only
    EXPECT_EQ(rig.inst.DrawnFrames(rig.inst.Segments()[0]), (std::vector<int32_t>{7, 6, 5, 4, 3}));
    rig.inst.SetFrame(40);
    const auto frames = rig.inst.DrawnFrames(rig.inst.Segments()[0]);
    // From 40 back to 30 with both ends counted makes eleven frames. At frame 7 the same reach
    // would go to -3, so there the spawn frame 3 is the limit.
    ASSERT_EQ(frames.size(), 11u);
    EXPECT_EQ(frames.front(), 40);
    EXPECT_EQ(frames.back(), 30);
}

TEST(EftInstRibbon, BoneTrailDrawsOneStripPerPassWithFlips) {
    RibbonDraw rig;
    rig.AddKey(2, 100);
    // Without the flip edge A would have u 0.01 and edge B 0.99; the checks below expect them
    // exchanged.
    rig.data.m_param.m_byFlipU = rig.data.m_param.m_byFlipV = 1;
    rig.Start();
    rig.inst.SetFrame(3);
    rig.inst.SetFrame(5);   // frames 5, 4, 3: two samples each
    rig.device.ClearCalls();
    rig.inst.Render(&rig.device, 1);
    // 3 frames x 2 samples x 2 edges; a strip of 10 triangles, one pass.
    EXPECT_EQ(rig.Calls("DrawPrimitiveVB"), (std::vector<std::string>{"2 0 12 10"}));
    EXPECT_EQ(rig.LockSizes(), (std::vector<uint32_t>{12 * 24}));
    const SEffectVertex* v = rig.Vertices(0);
    ASSERT_NE(v, nullptr);
    // Newest frame first, its last sample first; edge A then edge B.
    EXPECT_FLOAT_EQ(v[0].x, 5);
    EXPECT_FLOAT_EQ(v[0].y, 1);
    EXPECT_FLOAT_EQ(v[0].z, 0);
    EXPECT_FLOAT_EQ(v[1].z, 1);
    EXPECT_NEAR(v[0].u, 0.99f, 1e-6);   // flipped
    EXPECT_NEAR(v[1].u, 0.01f, 1e-6);
    EXPECT_EQ(rig.Calls("EndShader").size(), 1u);
}

TEST(EftInstRibbon, MissingBakedDataIsLeftOutNotRead) {
    struct Case {
        const char* name;
        int32_t framesA, framesB;
        int16_t last;
        int32_t samples;
        std::string draws;
    };
    // Frames 5, 4 and 3 are wanted, but with four frames bone B ends at frame 3, so one frame is
    // left: 2 samples * 2 edges = 4 vertices and 2 triangles. A last index of 9 with two samples
    // is cut back to what exists and draws the normal strip. A negative last index or no samples
    // leaves nothing to draw.
    const Case cases[] = {
        {"bone B has fewer frames", 60, 4, 1, 2, "2 0 4 2"},          // only frame 3 of 5..3
        {"the last index is past the samples", 60, 60, 9, 2, "2 0 12 10"},
        {"a negative last index", 60, 60, -3, 2, ""},
        {"no samples at all", 60, 60, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RibbonDraw rig;
        rig.actor = TrailActor(c.framesA, c.framesB, c.last, c.samples);
        rig.AddKey(2, 100);
        rig.Start();
        rig.inst.SetFrame(3);
        rig.inst.SetFrame(5);
        rig.inst.Render(&rig.device, 1);
        const auto draws = rig.Calls("DrawPrimitiveVB");
        // No draw call counts as an empty string, so one column of the table covers both outcomes.
        EXPECT_EQ(draws.empty() ? "" : draws[0], c.draws);
    }
}

TEST(EftInstRibbon, ShapeGridIndicesFollowTheCells) {
    RibbonDraw rig;
    auto* shape = new QV_SkinSpec;
    shape->m_strName = "blade";
    shape->m_iPointsPerSection = 3;
    shape->m_iSubSteps = 1;
    // 60 frames of two sections with three points each. The x of a point is its own index, so the
    // x of a drawn vertex tells which point it was taken from.
    for (int i = 0; i < 60 * 2 * 3; ++i) shape->m_vecPoints.push_back({float(i), 0, 0});
    rig.actor->m_vecSkins.push_back(shape);
    rig.data.m_param.m_strShape = "blade";
    // The second texture asks for a second pass, which is why the same grid is expected to be
    // drawn twice.
    rig.data.m_param.m_strTexture2 = "glow.tga";
    rig.AddKey(2, 100);
    rig.Start();
    rig.inst.SetFrame(3);
    rig.inst.SetFrame(4);   // frames 4 and 3: four sections of three points
    rig.inst.Render(&rig.device, 1);
    // Three gaps between four sections, two cells each: 36 indices. Both passes.
    EXPECT_EQ(rig.Calls("DrawIndexPrimitiveVB"), (std::vector<std::string>{"0 0 12 0 12", "0 0 12 0 12"}));
    const uint16_t* idx = rig.Indices(0);
    ASSERT_NE(idx, nullptr);
    // With three points to a section, the point below i is i + 3. Cell 0 is 0 1 3 and 1 4 3, and
    // cell 1 is the same with 1 added.
    EXPECT_EQ(std::vector<uint16_t>(idx, idx + 12), (std::vector<uint16_t>{0, 1, 3, 1, 4, 3, 1, 2, 4, 2, 5, 4}));
    const SEffectVertex* v = rig.Vertices(0);
    // Frame 4, sub-step 1 first: point ((1 + 1) * 4 + 1) * 3.
    EXPECT_FLOAT_EQ(v[0].x, 27);
    EXPECT_FLOAT_EQ(v[0].u, 0.01f);
    EXPECT_FLOAT_EQ(v[1].u, 0.5f);
    EXPECT_FLOAT_EQ(v[2].u, 0.99f);
}

TEST(EftInstRibbon, DegenerateKeysAndSheetsDrawWithoutTrapping) {
    // The key values are chosen to overflow plain 32 bit arithmetic: INT32_MAX - INT32_MIN does
    // not fit, nor does the sum of three INT32_MAX. Zero durations and a sheet of zero columns,
    // rows or frame time would each be a division by zero if used as they are.
    const std::function<void(RibbonDraw&)> cases[] = {
        [](RibbonDraw& r) {
            SRibbonKey& k = r.data.m_param.m_track.Keys()[0];
            k.m_iFadeStart = INT32_MIN, k.m_iEnd = INT32_MAX;
        },
        [](RibbonDraw& r) {
            SRibbonKey& k = r.data.m_param.m_track.Keys()[0];
            k.m_iFadeIn = k.m_iHold = k.m_iFadeOut = 0, k.m_fPeak = 0;
        },
        [](RibbonDraw& r) {
            SRibbonKey& k = r.data.m_param.m_track.Keys()[0];
            k.m_iFadeIn = k.m_iHold = k.m_iFadeOut = INT32_MAX, k.m_fPeak = 1, k.m_fAlpha = std::nanf("");
        },
        [](RibbonDraw& r) {
            SRibbonParams& d = r.data.m_param;
            d.m_byAnimatedSheet = 1, d.m_iSheetColumns = 0, d.m_iSheetRows = 0, d.m_iSheetFrameTime = 0;
        },
        [](RibbonDraw& r) {
            SRibbonParams& d = r.data.m_param;
            d.m_byAnimatedSheet = d.m_byRandomFrame = 1, d.m_iSheetColumns = INT32_MAX, d.m_iSheetRows = INT32_MAX;
        },
    };
    int index = 0;
    for (const auto& change : cases) {
        SCOPED_TRACE(index++);
        RibbonDraw rig;
        // The key must exist before change runs, because several cases edit Keys()[0].
        rig.AddKey(2, 100);
        change(rig);
        rig.Start();
        rig.inst.SetFrame(3);
        rig.inst.SetFrame(9);
        rig.inst.Render(&rig.device, 1);
        EXPECT_EQ(rig.Calls("EndShader").size(), 1u);
    }
}

TEST(EftInstRibbon, TexturesAreHeldOutsideTheStageAndGivenBackOnce) {
    RibbonDraw rig;
    rig.data.m_param.m_strTexture2 = "glow.tga";
    rig.AddKey(2, 100);
    rig.Start();
    // Two textures loaded twice make four handles. The first pair goes back at the change and the
    // second at the detach, so the release list is 1 to 4 in order with no number repeated.
    rig.inst.OnDataChange(0, 0);   // loads both again, gives the first two back
    rig.inst.SetFrame(3);
    rig.inst.SetFrame(5);
    rig.inst.Render(&rig.device, 1);
    // The stage is empty again after drawing. The instance keeps the handles elsewhere, so
    // clearing the render state cannot release one a second time.
    EXPECT_EQ(rig.inst.RenderState().aStages[0].iTexture, 0);
    rig.inst.Detach();
    EXPECT_EQ(rig.Releases(), (std::vector<std::string>{"Release 1", "Release 2", "Release 3", "Release 4"}));
    rig.inst.Attach(&rig.data);
}

// ---- Dynamic ribbon -----------------------------------------------------------

TEST(EftInstDynRibbonDraw, SamplesDrawAsOneFadingStrip) {
    // The owner moves 5 units before each of the last two ticks. An interval of 0 takes a sample
    // every tick, so three ticks of 16 ms leave samples aged 32, 16 and 0 ms: 3 * 2 edges = 6
    // vertices and 4 triangles.
    DrawRig rig;
    DrawOwner owner;
    QvMatrix12 a, b;
    a.SetIdentity();
    b.SetIdentity();
    b.Row(3).Set(10, 0, 0);
    owner.m_bones["a"] = a;
    owner.m_bones["b"] = b;
    QV_EffectDynRibbon data;
    data.m_param.m_strBoneA = "a";
    data.m_param.m_strBoneB = "b";
    data.m_param.m_iSampleInterval = 0;
    QV_EftInstDynRibbon inst;
    inst.Attach(&data);
    ASSERT_TRUE(inst.Init(&rig.device, &owner));
    for (int i = 0; i < 3; ++i) {
        owner.m_world.Row(3).Set(float(i) * 5, 0, 0);
        inst.Tick(16);
    }
    ASSERT_EQ(inst.Samples().size(), 3u);
    inst.Render(&rig.device, 1);
    EXPECT_EQ(rig.Calls("DrawPrimitiveVB"), (std::vector<std::string>{"2 0 6 4"}));
    EXPECT_EQ(rig.LockSizes(), (std::vector<uint32_t>{6 * 24}));
    const SEffectVertex* v = rig.Vertices(0);
    ASSERT_NE(v, nullptr);
    // Oldest first: s runs 0.99 .. 0.01, v = 1 - s; the oldest is 32 ms old.
    EXPECT_FLOAT_EQ(v[0].v, 1 - 0.99f);
    EXPECT_FLOAT_EQ(v[4].v, 1 - 0.01f);
    EXPECT_FLOAT_EQ(v[0].u, 0.01f);
    EXPECT_FLOAT_EQ(v[1].u, 0.99f);
    // Bone b is 10 from the owner, who stood at 0 when the oldest sample was taken. The sample
    // keeps that place although the owner has since moved to 10.
    EXPECT_FLOAT_EQ(v[1].x, 10);
    // The fade-in lasts 100 ms, so an age of 32 ms gives 0.32 * 255 = 81.6, cut to 81. The newest
    // sample has age 0 and is still fully transparent.
    EXPECT_EQ(v[0].dwColor >> 24, uint32_t(32.0f / 100.0f * 255.0f));
    EXPECT_EQ(v[4].dwColor >> 24, 0u);   // taken just now
    inst.Detach();
}

// ---- Blur ---------------------------------------------------------------------

class RecordingActor final : public QV_EffectActor {
public:
    // The log is shared with the owner that made the actor, so calls on both appear in one list in
    // the order they happened. Numbers are logged as whole ones, and alpha in hundredths.
    explicit RecordingActor(std::vector<std::string>& log) : m_log(log) {}
    bool PlayPose(const std::string& name, bool loop, float) override {
        m_log.push_back("PlayPose " + name + (loop ? " loop" : ""));
        m_bPose = true;
        return true;
    }
    bool HasCurrentPose() const override { return m_bPose; }
    float GetPoseFirstFrame() const override { return 4; }
    void SetFrame(float frame) override { m_log.push_back("SetFrame " + std::to_string(int(frame))); }
    void SetScale(const QvVector3& s) override { m_log.push_back("SetScale " + std::to_string(int(s.x))); }
    void SetAlpha(float alpha) override { m_log.push_back("SetAlpha " + std::to_string(int(alpha * 100))); }
    void SetTransform(const QvMatrix16& m) override {
        m_log.push_back("SetTransform " + std::to_string(int(m.Translation().x)));
    }
    void Render(qv_graph::QvgDevice*, int mode) override { m_log.push_back("Render " + std::to_string(mode)); }
    void Start() override {
        m_log.push_back("Start");
        ++m_iStarts;
    }
    // Finished once Start has been called m_iFinishAfter times. The count goes up in Start and
    // nowhere else, so rendering or setting a frame does not bring the end closer.
    bool IsFinished() const override { return m_iStarts >= m_iFinishAfter; }

    std::vector<std::string>& m_log;
    bool m_bPose = false;
    int m_iStarts = 0;
    int m_iFinishAfter = 1;
};

// An owner that makes recording actors and records its own redraws.
class ActorOwner final : public DrawOwner {
public:
    // The owner keeps the actor and hands out a bare pointer. The name "missing" plays the part of
    // an actor that cannot be made, which a caller must cope with as null.
    QV_EffectActor* CreateEffectActor(const std::string& name, qv_graph::QvgDevice*) override {
        log.push_back("Create " + name);
        if (name == "missing") return nullptr;
        actors.push_back(std::make_unique<RecordingActor>(log));
        actors.back()->m_iFinishAfter = finishAfter;
        return actors.back().get();
    }
    // Only logged: the actor stays in the list until the owner dies, so a late use shows up as a
    // log entry instead of a crash.
    void ReleaseEffectActor(QV_EffectActor*) override { log.push_back("Release"); }
    float GetAlpha() const override { return m_fAlpha; }
    void SetAlpha(float alpha) override {
        m_fAlpha = alpha;
        log.push_back("Owner alpha " + std::to_string(int(alpha * 100)));
    }
    // Logs the place but leaves m_world as it is, so a redraw at an old place does not change what
    // GetWorldMatrix answers.
    void SetWorldMatrix(const QvMatrix16& m) override {
        log.push_back("Owner world " + std::to_string(int(m.Translation().x)));
    }
    void RenderPass(qv_graph::QvgDevice*, int mode, bool effects, bool staticPass) override {
        log.push_back("Owner pass " + std::to_string(mode) + (effects ? " effects" : "") + (staticPass ? " static" : ""));
    }

    std::vector<std::string> log;
    std::vector<std::unique_ptr<RecordingActor>> actors;
    float m_fAlpha = 0.75f;
    int finishAfter = 1;
};

struct DrawBlurRig {
    explicit DrawBlurRig(const char* ghost) {
        data.m_param.m_strGhostActor = ghost;
        data.m_param.m_iInterval = 50;
        data.m_param.m_iLife = 200;
        data.m_param.m_fAlphaStart = 1.0f;
        data.m_param.m_fAlphaEnd = 0.0f;
        inst.Attach(&data);
        EXPECT_TRUE(inst.Init(&device, &owner));
        // The instance compares against an identity matrix at first, so the owner must leave the
        // origin before a snapshot is taken. A tick of 60 exceeds the interval of 50. Clearing the
        // log afterwards hides the creation of the ghost.
        owner.m_world.Row(3).Set(7, 0, 0);
        inst.Tick(60);   // one snapshot at x = 7, delay 50
        owner.log.clear();
    }
    ~DrawBlurRig() { inst.Detach(); }
    QvgDeviceNull device;
    ActorOwner owner;
    QV_EffectBlur data;
    QV_EftInstBlur inst;
};

TEST(EftInstBlurDraw, GhostShowsEverySnapshotAtOnce) {
    DrawBlurRig rig("ghost");
    ASSERT_EQ(rig.inst.Snapshots().size(), 1u);
    rig.inst.Render(&rig.device, 1);
    // The snapshot still has its delay of 50 ahead of it, yet the ghost draws it. Its age is 0, so
    // the alpha is the full start value.
    EXPECT_EQ(rig.owner.log, (std::vector<std::string>{"SetAlpha 100", "SetTransform 7", "SetFrame 0", "Render 3"}));
}

TEST(EftInstBlurDraw, RedrawnOwnerWaitsForTheDelayAndDrawsNoEffects) {
    DrawBlurRig rig("");
    rig.inst.Render(&rig.device, 1);
    // No redraw happened, but the owner's alpha of 0.75 is written back all the same, and that is
    // the single entry.
    EXPECT_EQ(rig.owner.log, (std::vector<std::string>{"Owner alpha 75"}));   // delay still running
    rig.owner.log.clear();
    // The delay goes from 50 to -50 and the full 100 ms count as age, so the alpha is 1 - 100 /
    // 200 = 0.5. The interval has passed as well, but the owner has not moved, so no second
    // snapshot joins the first.
    rig.inst.Tick(100);   // delay over; aged 100 of 200 ms
    rig.inst.Render(&rig.device, 1);
    EXPECT_EQ(rig.owner.log, (std::vector<std::string>{"Owner alpha 50", "Owner world 7", "Owner pass 3 static",
                                                         "Owner pass 3", "Owner alpha 75"}));
}

TEST(EftInstBlurDraw, SwitchedOffDrawsNothingAndGhostIsReleased) {
    DrawBlurRig rig("ghost");
    SBlurKey on, off;
    off.m_dwFrame = 10;
    off.m_byEnabled = 0;
    on.m_dwFrame = 20;
    rig.data.m_param.m_track.Keys() = {off, on};
    // Frame 12 lies between the two keys and takes the earlier one, off. A snapshot exists at this
    // point, so the empty log comes from the switch and not from a lack of things to draw.
    rig.inst.SetFrame(12);
    rig.inst.Render(&rig.device, 1);
    EXPECT_TRUE(rig.owner.log.empty());
    rig.inst.Detach();
    EXPECT_EQ(rig.owner.log, (std::vector<std::string>{"Release"}));
    EXPECT_EQ(rig.inst.Ghost(), nullptr);
    // Gives the rig's destructor something to detach again.
    rig.inst.Attach(&rig.data);
}

// ---- Particle actors --------------------------------------------------------

TEST(EftInstEmitterActors, ParticleActorsPlayTheirPoseAndFinishBeforeTheParticleGoes) {
    DrawRig draw;
    ActorOwner owner;
    owner.finishAfter = 2;   // the actor needs two ticks after Start
    owner.m_scale = {2, 2, 2};
    QV_EffectEmitter data;
    SEmitterParams& d = data.m_param;
    d.m_iParticleKind = 1;
    d.m_strParticleActor = "spark";
    // Shorter than the first tick, so the particle is past its life as soon as it is aged. It
    // still shows once, since its removal waits for the actor.
    d.m_iLifetime = 50;
    std::fill_n(d.m_aVelocityMin, 3, 0.0f);
    std::fill_n(d.m_aVelocityMax, 3, 0.0f);
    QV_EftInstEmitter inst;
    inst.Attach(&data);
    ASSERT_TRUE(inst.Init(&draw.device, &owner));
    inst.Tick(100);   // one particle with its actor, aged 100
    // The order matters: the pose is started first, and the frame is then set to that pose's first
    // frame, 4. The scale of 2 comes from the owner.
    EXPECT_EQ(owner.log, (std::vector<std::string>{"Create spark", "PlayPose effect loop", "SetScale 2", "SetFrame 4"}));
    owner.log.clear();
    inst.Render(&draw.device, 1);
    EXPECT_EQ(owner.log, (std::vector<std::string>{"SetAlpha 100", "SetTransform 0", "Render 3"}));
    EXPECT_TRUE(draw.Calls("DrawIndexPrimitiveVB").empty());
    owner.log.clear();
    // Without new particles the live count follows the one that is dying.
    d.m_fRate = 0;
    // The first of two starts. The actor reports finished only at the second, so the particle has
    // to outlive this tick.
    inst.Tick(16);   // dying: started, not finished yet
    EXPECT_EQ(inst.LiveCount(), 1);
    inst.Tick(16);   // finished: released with its particle
    EXPECT_EQ(inst.LiveCount(), 0);
    EXPECT_EQ(owner.log, (std::vector<std::string>{"Start", "Start", "Release"}));
    inst.Detach();
}

TEST(EftInstEmitterActors, SharedActorDrawsOncePerParticleAndAMissingOneDrawsNothing) {
    for (const char* name : {"crystal", "missing"}) {
        SCOPED_TRACE(name);
        DrawRig draw;
        ActorOwner owner;
        QV_EffectEmitter data;
        data.m_param.m_iParticleKind = 2;
        data.m_param.m_strParticleActor = name;
        QV_EftInstEmitter inst;
        inst.Attach(&data);
        ASSERT_TRUE(inst.Init(&draw.device, &owner));
        // The log is cleared after the tick, so creating the actor is not part of what is counted
        // below.
        inst.Tick(200);   // two particles
        owner.log.clear();
        inst.Render(&draw.device, 1);
        const auto renders = std::count(owner.log.begin(), owner.log.end(), "Render 3");
        // Two particles give two renders. When the actor could not be made both particles still
        // live, but drawing them must pass over the null actor quietly.
        EXPECT_EQ(renders, std::string(name) == "missing" ? 0 : 2);
        inst.Detach();
    }
}

// ---- Projector ----------------------------------------------------------------

struct ProjectorRig : DrawRig {
    // With a field of 90 degrees the half width at distance d is d * tan 45 = d, so the far plane
    // at 10 gives a half width of 10. The tests' round numbers rest on this.
    ProjectorRig() {
        SProjectorParams& d = data.m_param;
        d.m_fFov = 90;
        d.m_fNear = 1;
        d.m_fFar = 10;
        d.m_aRotation[0] = 0;   // looking down -z
        d.m_strTexture1 = "ring.tga";
        owner.m_world.Row(3).Set(100, 200, 50);
    }
    void Start() {
        inst.Attach(&data);
        ASSERT_TRUE(inst.Init(&device, &owner));
        // A tick is needed before the box and camera are read, because it brings them to the
        // owner's place.
        inst.Tick(16);
    }
    ~ProjectorRig() { inst.Detach(); }
    DrawOwner owner;
    QV_EffectProjector data;
    QV_EftInstProjector inst;
};

TEST(EftInstProjector, WithoutReceiversDrawsTheGridAboveTheOwner) {
    ProjectorRig rig;
    rig.Start();
    // 90 degrees, far 10: the box spans +-10 in x and y around the owner.
    EXPECT_NEAR(rig.inst.BoxMin().x, 90, 1e-3);
    EXPECT_NEAR(rig.inst.BoxMax().y, 210, 1e-3);
    EXPECT_NEAR(rig.inst.BoxMin().z, 40, 1e-3);
    rig.inst.Render(&rig.device, 1);
    EXPECT_EQ(rig.Calls("DrawIndexPrimitiveVB"), (std::vector<std::string>{"0 0 9 0 8"}));
    // Three by three vertices of 32 bytes, and four cells of six indices of 2 bytes. These
    // vertices are larger than the 24 byte ones used for sprites and ribbons.
    EXPECT_EQ(rig.LockSizes(), (std::vector<uint32_t>{9 * 32, 24 * 2}));
    const uint16_t* idx = rig.Indices(0);
    EXPECT_EQ(std::vector<uint16_t>(idx, idx + 24),
              (std::vector<uint16_t>{0, 3, 4, 0, 4, 1, 1, 4, 5, 1, 5, 2, 3, 6, 7, 3, 7, 4, 4, 7, 8, 4, 8, 5}));
    const float* p = reinterpret_cast<const float*>(rig.Lock(false, 0));
    // Vertex 0 has the smallest x and largest y, vertex 8 the opposite corner. The grid lies at z
    // 53, three above the owner. A vertex is eight floats, hence the step of 8 * 8 to reach vertex
    // 8.
    const float corner0[3] = {90, 210, 53}, corner8[3] = {110, 190, 53};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(p[i], corner0[i], 1e-3);
        EXPECT_NEAR(p[8 * 8 + i], corner8[i], 1e-3);
    }
    // Depth writing off for the receivers and back as it was.
    EXPECT_EQ(rig.Calls("SetRenderState"), (std::vector<std::string>{"5 1", "1 0", "1 0"}));
}

TEST(EftInstProjector, ViewVolumeBoxIsTheCamerasAtAnyAspect) {
    // The far corners of the volume land on the edges of the projector's
    // clip space, so the box (and the grid over it) holds all it projects.
    for (const float aspect : {1.0f, 2.0f, 0.5f}) {
        SCOPED_TRACE(aspect);
        ProjectorRig rig;
        rig.data.m_param.m_fAspect = aspect;
        rig.Start();
        const QvVector3 min = rig.inst.BoxMin(), max = rig.inst.BoxMax();
        // Aspect widens x only: 20 at aspect 1, 40 at 2 and 10 at 0.5, while y stays at 20.
        EXPECT_NEAR(max.x - min.x, 20 * aspect, 1e-3);
        EXPECT_NEAR(max.y - min.y, 20, 1e-3);
        const QvMatrix16& view = rig.inst.Camera().GetView();
        const QvMatrix16& projection = rig.inst.Camera().GetProjection();
        // Two opposite corners at the lowest z, because the projector looks down and its far plane
        // is the bottom of the box.
        for (const QvVector3 corner : {QvVector3(min.x, min.y, min.z), QvVector3(max.x, max.y, min.z)}) {
            QvVector3 eye;
            qvmTransformPoint(eye, corner, view);
            // A point times the matrix as a row vector: component c takes elements c, 4 + c, 8 + c
            // and 12 + c, the last one being the translation. Dividing by clip[3] puts the edge of
            // the volume at 1 or -1.
            float clip[4];
            for (int c = 0; c < 4; ++c)
                clip[c] = eye.x * projection.m[c] + eye.y * projection.m[4 + c] + eye.z * projection.m[8 + c] +
                          projection.m[12 + c];
            EXPECT_NEAR(std::fabs(clip[0] / clip[3]), 1.0f, 1e-4f);
            EXPECT_NEAR(std::fabs(clip[1] / clip[3]), 1.0f, 1e-4f);
        }
    }
}

class FixedReceivers final : public QV_ProjectorReceivers {
public:
    bool Gather(const QvVector3& center, const QvVector3& half, float* positions, int32_t* vertexCount,
                uint16_t* indices, int32_t* indexCount, float lift) override {
        // The counts come in as the room available and go out as the number written, so they are
        // noted before being overwritten.
        asked = {center, half, *vertexCount, *indexCount, lift};
        // Always nine floats, three points, whatever answerVertices claims. A test can therefore
        // announce 5000 vertices without writing past the buffer.
        for (int i = 0; i < 9; ++i) positions[i] = float(i);
        std::copy(answerIndices.begin(), answerIndices.end(), indices);
        *vertexCount = answerVertices;
        *indexCount = int32_t(answerIndices.size());
        return answer;
    }
    struct Asked {
        QvVector3 center, half;
        int32_t vertices, indices;
        float lift;
    } asked{};
    bool answer = true;
    int32_t answerVertices = 3;
    std::vector<uint16_t> answerIndices{0, 1, 2};
};

TEST(EftInstProjector, ReceiversAnswerOrTheGridStandsIn) {
    struct Case {
        const char* name;
        bool answer;
        int32_t vertices;
        std::vector<uint16_t> indices;
        std::string draw;
    };
    // Only the first answer is usable. Refusal, an empty answer, an index equal to the vertex
    // count and a count beyond the room offered each bring back the nine point grid with its eight
    // triangles.
    const Case cases[] = {
        {"a triangle", true, 3, {0, 1, 2}, "0 0 3 0 1"},
        {"no scene", false, 3, {0, 1, 2}, "0 0 9 0 8"},
        {"no vertex", true, 0, {}, "0 0 9 0 8"},
        {"an index past the vertices", true, 3, {0, 1, 3}, "0 0 9 0 8"},
        {"more vertices than the buffer", true, 5000, {0, 1, 2}, "0 0 9 0 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectorRig rig;
        FixedReceivers receivers;
        receivers.answer = c.answer;
        receivers.answerVertices = c.vertices;
        receivers.answerIndices = c.indices;
        qvSetProjectorReceivers(&receivers);
        rig.Start();
        rig.inst.Render(&rig.device, 1);
        // The receivers are a local object behind a global pointer, which must be cleared before
        // the object goes at the end of this round.
        qvSetProjectorReceivers(nullptr);
        EXPECT_EQ(rig.Calls("DrawIndexPrimitiveVB"), (std::vector<std::string>{c.draw}));
        EXPECT_EQ(receivers.asked.vertices, QV_EftInstProjector::MAX_RECEIVER_VERTICES);
        EXPECT_EQ(receivers.asked.indices, QV_EftInstProjector::MAX_RECEIVER_INDICES);
        EXPECT_FLOAT_EQ(receivers.asked.lift, 1.0f);
        EXPECT_NEAR(receivers.asked.center.x, 100, 1e-3);
        EXPECT_NEAR(receivers.asked.half.x, 10, 1e-3);
    }
}

TEST(EftInstProjector, StagesAndTextureFactorFollowTheData) {
    struct Case {
        bool texture1, texture2, diffuse;
        int32_t blend;
        int32_t first, second, total;
        uint32_t factor;
        int32_t src, dest;
        bool alphaBlend;
    };
    using namespace qv_graph;
    // Stages are handed out without gaps: when only the second texture exists it takes stage 0,
    // and -1 marks a texture without a stage. The factor holds opacity in the top byte, 0.5 giving
    // 7F, then the colour 1, 0.5, 0 as FF, 7F, 00. For mode 5 the colour is also multiplied by the
    // opacity: 7F, 3F, 00.
    const Case cases[] = {
        {true, true, true, 3, 0, 1, 3, 0x7FFF7F00, QVGBLEND_SRCALPHA, QVGBLEND_ONE, true},
        {false, true, false, 5, -1, 0, 1, 0x7F7F3F00, QVGBLEND_ZERO, QVGBLEND_INVSRCCOLOR, true},
        {false, false, false, 2, -1, -1, 0, 0x7FFF7F00, QVGBLEND_SRCALPHA, QVGBLEND_INVSRCALPHA, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blend);
        ProjectorRig rig;
        SProjectorParams& d = rig.data.m_param;
        d.m_strTexture1 = c.texture1 ? "ring.tga" : "";
        d.m_strTexture2 = c.texture2 ? "glow.tga" : "";
        d.m_byDiffuseStage = c.diffuse;
        d.m_render.m_iBlendMode = c.blend;
        SProjectorKey a, b;
        a.m_dwFrame = 0;
        b.m_dwFrame = 10;
        // Both keys hold the same values, so frame 5, halfway between them, gives those values
        // whether or not the track blends its keys.
        for (SProjectorKey* k : {&a, &b}) {
            k->m_color.m_fOpacity = 0.5f;
            k->m_aTexFactor[0] = 1;
            k->m_aTexFactor[1] = 0.5f;
            k->m_aTexFactor[2] = 0;
        }
        d.m_track.Keys() = {a, b};
        rig.Start();
        rig.inst.SetFrame(5);
        EXPECT_EQ(rig.inst.FirstStage(), c.first);
        EXPECT_EQ(rig.inst.SecondStage(), c.second);
        EXPECT_EQ(rig.inst.StageTotal(), c.total);
        EXPECT_EQ(rig.inst.RenderState().iStageCount, c.total);
        EXPECT_EQ(rig.inst.TextureFactor(), c.factor);
        rig.inst.Render(&rig.device, 1);
        const QvgRenderState& rs = rig.inst.RenderState();
        EXPECT_EQ(rs.bAlphaBlend, c.alphaBlend);
        EXPECT_EQ(rs.iSrcBlend, c.src);
        EXPECT_EQ(rs.iDestBlend, c.dest);
        if (c.first >= 0) {
            EXPECT_TRUE(rs.aStages[c.first].bTransform);
            EXPECT_EQ(rs.aStages[c.first].iTransformFlags, 4 | 256);
        }
    }
}

TEST(EftInstProjector, ProjectsOntoTheOwnersMeshesSubsetBySubset) {
    class MeshOwner final : public DrawOwner {
    public:
        // The mesh points at the vertex bytes of this owner instead of copying them, so the owner
        // has to outlive the drawing.
        void GetSkinMeshes(std::vector<SEffectMesh>& out) const override {
            SEffectMesh mesh;
            mesh.pVertices = vertices;
            mesh.iVertexCount = 3;
            mesh.vecSubsets = {good, bad};
            out.push_back(mesh);
        }
        uint8_t vertices[3 * 32] = {};
        // With three vertices the highest valid index is 2. One bad index rules out its whole
        // subset, while the other subset of the same mesh is still drawn.
        std::vector<uint16_t> good{0, 1, 2}, bad{0, 1, 5};   // 5: past the vertices
    };
    DrawRig rig;
    MeshOwner owner;
    owner.m_world.Row(3).Set(100, 200, 50);
    QV_EffectProjector data;
    data.m_param.m_byOntoOwner = 1;
    QV_EftInstProjector inst;
    inst.Attach(&data);
    ASSERT_TRUE(inst.Init(&rig.device, &owner));
    inst.Tick(16);
    inst.Render(&rig.device, 1);
    // The grid, then the one subset whose indices stay inside its vertices.
    EXPECT_EQ(rig.Calls("DrawIndexPrimitiveVB"), (std::vector<std::string>{"0 0 9 0 8", "0 0 3 0 1"}));
    QvMatrix16 world;
    ASSERT_TRUE(rig.device.GetTransform(qv_graph::QVGTS_WORLD, &world));
    // Skin vertices are relative to the owner, so its world matrix must be in place for them; the
    // translation shows that it was set.
    EXPECT_FLOAT_EQ(world.Translation().x, 100);
    inst.Detach();
}

TEST(EftInstProjector, TextureMatrixMapsTheOwnerCentreToTheTextureCentre) {
    ProjectorRig rig;
    rig.Start();
    rig.inst.Render(&rig.device, 1);
    // The device's view is the identity: camera space is world space. A point
    // on the projector's axis lands in the middle of the texture.
    const QvMatrix16& m = rig.inst.RenderState().aStages[0].matrix;
    // Straight below the owner, at a depth of 5 between the near plane at 1 and the far plane at
    // 10. The result still has to be divided by its fourth component, as in any projected lookup.
    float in[4] = {100, 200, 45, 1}, out[4];
    qvmTransformVector4(out, in, m);
    EXPECT_NEAR(out[0] / out[3], 0.5f, 1e-4);
    EXPECT_NEAR(out[1] / out[3], 0.5f, 1e-4);
}

}  // namespace
}  // namespace qv_base
