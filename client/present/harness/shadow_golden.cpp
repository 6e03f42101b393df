/*
 * Draws a pair of creatures, and a crowd if one is asked for, on a mathematical plane and turns
 * the frames into pixel words or PAM files. Start builds device, engine, actors, scene and
 * presentation in the order they depend on each other, and Stop takes them apart again. Frame
 * prepares the world for a case and renders it; Draw adds the read-back, and Redraw renders the
 * same world once more. The plane's slope, the camera, the shadow level and the chosen shadow
 * device persist between calls, so what Redraw and Project give depends on the last Frame.
 */
#include "shadow_golden.h"

#include "game_creature.h"
#include "game_scene.h"
#include "game_user.h"
#include "llvmpipe_device.h"
#include "plain_creatures.h"
#include "present.h"
#include "present_engine_actor.h"
#include "present_shadow.h"
#include "present_shadow_fill.h"
#include "present_shadow_device.h"
#include "present_tables.h"
#include "qv_engine_actor.h"
#include "qvg_device_d3d8.h"
#include "qvm_camera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace present_harness {

namespace {

// The flat cases come first, so drawing the list in order places the creatures only twice: at the
// first case and at the first sloped one.
constexpr SShadowGoldenCase kCases[] = {
    {"level0_flat", 0, false}, {"level1_flat", 1, false}, {"level2_flat", 2, false},
    {"level0_slope", 0, true}, {"level1_slope", 1, true}, {"level2_slope", 2, true},
};

// A plane z = slope x y: its own height, its triangles in a box (a 4 x 4
// grid lifted one unit, as the scene's are) and a light colour.
class CPlaneGround final : public IPresentGround {
public:
    float fSlope = 0.0f;
    // With slope 0.35 a point at y = 40 lies at height 14; x plays no part.
    float Height(float, float y) const { return fSlope * y; }
    bool GetGroundHeight(float x, float y, float* z) const override {
        *z = Height(x, y);
        return true;
    }
    // Draws nothing, because CShadowGolden::Render draws the plane itself as one quad.
    void DrawBox(const float*, const float*) override {}
    bool GetGroundNormal(float, float, float normal[3]) const override {
        // The plane's upward normal is (0, -slope, 1) divided by its length. For slope 0.35 the
        // length is about 1.059, which gives roughly (0, -0.330, 0.944).
        const float inv = 1.0f / std::sqrt(1.0f + fSlope * fSlope);
        normal[0] = 0.0f;
        normal[1] = -fSlope * inv;
        normal[2] = inv;
        return true;
    }
    bool GetTerrainColor(float, float, float rgb[3]) const override {
        rgb[0] = rgb[1] = rgb[2] = 0.8f;
        return true;
    }
    // Fails with both counts at zero unless the caller's buffers hold the whole grid: 5 x 5 = 25
    // vertices and 4 x 4 x 6 = 96 indices. The z parts of centre and half are not used, so the
    // grid comes back even when the plane passes above or below the box.
    bool GetTrianglesInBox(const float centre[3], const float half[3], float* vertices, int32_t maxVertices,
                           uint16_t* indices, int32_t maxIndices, int32_t* vertexCount,
                           int32_t* indexCount) const override {
        constexpr int32_t N = 4;
        *vertexCount = *indexCount = 0;
        if (maxVertices < (N + 1) * (N + 1) || maxIndices < N * N * 6) return false;
        int32_t v = 0;
        for (int32_t row = 0; row <= N; ++row)
            for (int32_t column = 0; column <= N; ++column, ++v) {
                // Column 0 falls on the box's low edge and column 4 on its high edge, so the grid
                // covers the box exactly in x; rows do the same in y.
                const float x = centre[0] - half[0] + 2.0f * half[0] * float(column) / N;
                const float y = centre[1] - half[1] + 2.0f * half[1] * float(row) / N;
                vertices[v * 3 + 0] = x;
                vertices[v * 3 + 1] = y;
                vertices[v * 3 + 2] = Height(x, y) + 1.0f;
            }
        int32_t i = 0;
        for (int32_t row = 0; row < N; ++row)
            for (int32_t column = 0; column < N; ++column) {
                // The cell's four corners by vertex number, five vertices to a row. Row 1, column
                // 2 gives a = 7, b = 8, c = 12, d = 13, and so the triangles 7, 8, 13 and 7, 13,
                // 12.
                const auto a = uint16_t(row * (N + 1) + column);
                const auto b = uint16_t(a + 1), c = uint16_t(a + N + 1), d = uint16_t(a + N + 2);
                for (uint16_t index : {a, b, d, a, d, c}) indices[i++] = index;
            }
        *vertexCount = v;
        *indexCount = i;
        return true;
    }
};

// Hands out an id without starting anything, so no timer fires during a frame; user 3 gets id 103.
int32_t NoTimerStart(uint32_t, int32_t, qv_base::QvObject*, int32_t user) { return 100 + user; }
void NoTimerStop(int32_t) {}

}  // namespace

// The span views a constant array of static lifetime, so callers may keep it.
std::span<const SShadowGoldenCase> ShadowGoldenCases() { return kCases; }

struct CShadowGolden::SImpl {
    // Creatures read a plain look standing where their game creatures stand.
    CPlainCreatures plain{CPlainCreatures::EPlace::FollowGame};
    CLlvmpipeDevice gl;
    qv_graph_dx8::QvgDeviceD3D8* device = nullptr;   // gl's, once started
    qv_base::QvEngineActor engine;
    bool engineStarted = false;
    std::unique_ptr<CPresentEngineActors> actors;   // the silhouettes drawn as the client draws them
    CPlaneGround ground;
    std::unique_ptr<CPresentScene> scene;
    std::unique_ptr<CPresent> present;
    std::unique_ptr<CPresentShadowDevice> shadow;
    std::unique_ptr<CPresentShadowFill> fill;
    bool useFill = false;   // the frames' shadow device: the fill, else the target's
    CGameScene gameScene;
    CGameUser user;
    CGameCreature other;
    std::vector<std::unique_ptr<CGameCreature>> crowd;
    int32_t crowdWanted = 0;
    std::vector<uint32_t> readBack;   // Redraw's frame, kept between calls
    qv_base::QvCamera view;
    // Equal to neither slope a case can have (0 or 0.35), so the first Frame takes the placing
    // branch. SetCrowd writes the same value to force it again.
    float slope = -1.0f;
    // The appearance tables as the scene found them: its wolves wear no hair
    // or face, whatever a presentation started earlier in the process loaded.
    bool tablesSaved = false;
    decltype(g_aRoleHair) savedHair;
    decltype(g_aRoleHead) savedHead;
};

CShadowGolden::CShadowGolden() : m(std::make_unique<SImpl>()) {}
// May follow an explicit Stop: the reset pointers and the two flags then make the presentation,
// engine and table steps fall away.
CShadowGolden::~CShadowGolden() { Stop(); }

// These accessors dereference without a check, so they are valid only between a successful Start
// and Stop.
qv_graph_dx8::QvgDeviceD3D8& CShadowGolden::Device() { return *m->device; }
CPresent& CShadowGolden::Present() { return *m->present; }
CPresentShadowDevice& CShadowGolden::Shadow() { return *m->shadow; }
CPresentShadowFill& CShadowGolden::Fill() { return *m->fill; }
void CShadowGolden::UseFill(bool fill) { m->useFill = fill; }
float CShadowGolden::GroundZ(float x, float y) const { return m->ground.Height(x, y); }

bool CShadowGolden::Start(qv_base::QvEventBroadcast& broadcast, std::string& error) {
    // Copies the three-dimensional array as one flat run, its length being the size of the whole
    // divided by that of one entry. The rows hold strings, so they are copied as objects and not
    // as bytes.
    std::copy(&g_aRoleHair[0][0][0], &g_aRoleHair[0][0][0] + sizeof(g_aRoleHair) / sizeof(g_aRoleHair[0][0][0]),
              &m->savedHair[0][0][0]);
    std::copy(&g_aRoleHead[0][0][0], &g_aRoleHead[0][0][0] + sizeof(g_aRoleHead) / sizeof(g_aRoleHead[0][0][0]),
              &m->savedHead[0][0][0]);
    // Set before the first step that can fail, so that Stop puts the tables back even after a
    // failed Start.
    m->tablesSaved = true;
    for (auto& party : g_aRoleHair)
        for (auto& sex : party)
            for (SRoleAppearance& row : sex) row = {};
    for (auto& party : g_aRoleHead)
        for (auto& sex : party)
            for (SRoleAppearance& row : sex) row = {};
    const std::vector<std::string> paths = {QV_DATA_DIR "/", QV_DATA_DIR "/actor/", QV_DATA_DIR "/model/actor/"};
    // A failure here or at the engine returns at once with part of the scene built; Stop copes
    // with that through its null checks and flags.
    if (m->gl.Start(broadcast, {SHADOW_GOLDEN_SIZE, SHADOW_GOLDEN_SIZE, paths}, error) !=
        CLlvmpipeDevice::EStart::Started)
        return false;
    m->device = &m->gl.Device();
    if (!m->engine.Init(nullptr)) {
        error = "the actor engine does not start";
        return false;
    }
    m->engineStarted = true;
    AddActorSearchPaths(m->engine, paths);
    m->actors = std::make_unique<CPresentEngineActors>(m->engine, m->device);
    m->shadow = std::make_unique<CPresentShadowDevice>(*m->device);
    m->fill = std::make_unique<CPresentShadowFill>(*m->device);
    // As the client chooses for this device.
    m->useFill = m->device->IsSoftwareRasterizer();
    m->present = std::make_unique<CPresent>();
    m->scene = std::make_unique<CPresentScene>(*m->actors, m->ground);
    (void)m->scene->Init(m->present.get());
    SPresentInitEnv env;
    env.pBroadcast = &broadcast;
    env.pStartTimer = &NoTimerStart;
    env.pStopTimer = &NoTimerStop;
    m->present->InitListeners(env);
    (void)m->present->SetScene(m->scene.get());
    // Creatures enter only in Frame, so the model name is in place before the first of them is
    // made.
    CPlainCreatures::s_Model.act = "wolf";
    m->user.SetId(SHADOW_GOLDEN_USER);
    m->other.SetId(SHADOW_GOLDEN_OTHER);
    m->present->SetLocalUser(&m->user);
    m->view.SetProjection(0.75f, 1.0f, 10.0f, 5000.0f);
    return true;
}

// The order matters: users go before what they use. The presentation lets go of the scene, the
// scene goes before the actors, the actors before the engine, and the device last, after the
// shadow devices built on it.
void CShadowGolden::Stop() {
    if (!m) return;
    // The registered pointer may name m->shadow or m->fill, both destroyed below, so it is cleared
    // first.
    SetPresentShadowDevice(nullptr);
    if (m->present) {
        (void)m->present->SetScene(nullptr);
        (void)m->present->Shutdown();
    }
    if (m->scene) m->scene->Shutdown();
    m->present.reset();
    m->scene.reset();
    m->shadow.reset();
    m->fill.reset();
    m->actors.reset();
    if (m->engineStarted) m->engine.Shutdown();
    m->engineStarted = false;
    m->device = nullptr;
    m->gl.Stop();
    if (m->tablesSaved) {
        std::copy(&m->savedHair[0][0][0], &m->savedHair[0][0][0] + sizeof(g_aRoleHair) / sizeof(g_aRoleHair[0][0][0]),
                  &g_aRoleHair[0][0][0]);
        std::copy(&m->savedHead[0][0][0], &m->savedHead[0][0][0] + sizeof(g_aRoleHead) / sizeof(g_aRoleHead[0][0][0]),
                  &g_aRoleHead[0][0][0]);
        m->tablesSaved = false;
    }
}

// The camera is aimed only in Frame, so a projection means something only after the first one.
void CShadowGolden::Project(const float p[3], float* x, float* y) const { m->gl.Project(m->view, p, x, y); }

// The creatures are placed again only when the slope changes; level and shadow device are applied
// at every call. Cases that differ only in level therefore show the same creatures in the same
// places.
bool CShadowGolden::Frame(const SShadowGoldenCase& c, bool withShadowDevice) {
    const float slope = c.bSloped ? SHADOW_GOLDEN_SLOPE : 0.0f;
    // An exact comparison is enough, because the stored value is a copy of one of these constants
    // or the -1 marker.
    if (slope != m->slope) {
        // A new plane: the creatures enter again standing on it.
        m->slope = slope;
        // Must be set before the Height calls below, which place the creatures and the camera on
        // the new plane.
        m->ground.fSlope = slope;
        (void)m->present->Event_CreatureLeaveScene(&m->user, &m->gameScene);
        (void)m->present->Event_CreatureLeaveScene(&m->other, &m->gameScene);
        for (auto& cre : m->crowd) (void)m->present->Event_CreatureLeaveScene(cre.get(), &m->gameScene);
        while (int32_t(m->crowd.size()) < m->crowdWanted) {
            m->crowd.push_back(std::make_unique<CGameCreature>());
            // The size is read after the push, so the first of the crowd gets id 7 + 1 + 1 = 9 and
            // the ids stay clear of the pair's 1 and 7.
            m->crowd.back()->SetId(SHADOW_GOLDEN_OTHER + 1 + uint32_t(m->crowd.size()));
        }
        // Leaving fades a creature out; the next entry replaces it at once.
        const float* u = SHADOW_GOLDEN_USER_POS;
        const float* o = SHADOW_GOLDEN_OTHER_POS;
        // On the slope the user stays at height 0, since its y is 0, while the other at y = 40
        // stands at 14.
        m->user.SetPos(qv_base::QvVector3(u[0], u[1], m->ground.Height(u[0], u[1])));
        m->other.SetPos(qv_base::QvVector3(o[0], o[1], m->ground.Height(o[0], o[1])));
        if (!m->present->Event_CreatureEnterScene(&m->user, &m->gameScene)) return false;
        if (!m->present->Event_CreatureEnterScene(&m->other, &m->gameScene)) return false;
        // The index gives the place: k = 13 is column 3 of row 1, so x = -80 + 75 = -5 and y = -90
        // + 25 = -65.
        for (size_t k = 0; k < m->crowd.size(); ++k) {
            // Rows of ten around the pair, from the south-west corner.
            const float x = -80.0f + 25.0f * float(k % 10), y = -90.0f + 25.0f * float(k / 10);
            m->crowd[k]->SetPos(qv_base::QvVector3(x, y, m->ground.Height(x, y)));
            if (!m->present->Event_CreatureEnterScene(m->crowd[k].get(), &m->gameScene)) return false;
        }
        // Past the fade-in: both stand fully drawn.
        m->plain.Advance(5000);
        // From the south-west, above the pair, looking down at them.
        const float cx = 35.0f, cy = 20.0f;
        const float cz = m->ground.Height(cx, cy);

        // Eye and target both ride on the plane's height at the centre, so the view keeps its
        // angle on either plane. On the slope that height is 7, which puts the eye at (-85, -240,
        // 237).
        m->view.LookAt(qv_base::QvVector3(cx - 120.0f, cy - 260.0f, cz + 230.0f),
                       qv_base::QvVector3(cx, cy, cz + 20.0f), qv_base::QvVector3(0, 0, 1));
    }
    // Level and shadow device are global settings, so they are in place before OnGraphOpt and Tick
    // run on the creatures, and they stay for a later Redraw.
    g_nPresentShadowLevel = c.nLevel;
    IPresentShadowDevice* shadow = m->useFill ? static_cast<IPresentShadowDevice*>(m->fill.get()) : m->shadow.get();
    SetPresentShadowDevice(withShadowDevice ? shadow : nullptr);
    for (auto& [id, cre] : m->present->GetCreatures()) {
        (void)cre->OnGraphOpt();
        cre->Tick(0);
    }
    // The instances take their placements and poses (the engine's frame update).
    m->engine.Update(500);
    return Render();
}

void CShadowGolden::SetCrowd(int32_t count) {
    // A negative count becomes 0. A count below the present crowd removes nobody, because Frame
    // only adds until the wanted number is reached.
    m->crowdWanted = std::max(count, 0);
    m->slope = -1.0f;   // the next frame places everyone again
}

int32_t CShadowGolden::GetCreatureCount() const { return int32_t(m->present->GetCreatures().size()); }

// Reads back into a buffer that lives between calls, so a loop of redraws can reuse its memory.
// Unlike Draw, it leaves the top byte of the pixels as the device gave it.
bool CShadowGolden::Redraw() {
    if (!Render()) return false;
    return m->device->m_pd3dDevice->ReadBackBuffer(m->readBack);
}

// Once BeginScene succeeds, a failing call is only noted in ok and the rest still runs, so
// EndScene is reached on every path.
bool CShadowGolden::Render() {
    qv_graph_dx8::QvgDeviceD3D8& device = *m->device;
    if (!device.BeginScene()) return false;
    (void)device.SetAmbient(0xFF909090u);
    bool ok = device.Clear(false, true, true, SHADOW_GOLDEN_CLEAR, 1.0f, 0);
    device.SetCamera(&m->view);
    // The plane: one flat-coloured quad well beyond the view.
    struct SVertex {
        float x, y, z;
        uint32_t colour;
    };
    SVertex quad[4];
    const float corners[4][2] = {{-2000, -2000}, {2000, -2000}, {2000, 2000}, {-2000, 2000}};
    // The height is linear in y, so the four corners lie in one plane and the two triangles of the
    // fan meet without a fold. On the slope the corners at y = 2000 reach height 700.
    for (int i = 0; i < 4; ++i)
        quad[i] = {corners[i][0], corners[i][1], m->ground.Height(corners[i][0], corners[i][1]), SHADOW_GOLDEN_GROUND};
    qv_base::QvMatrix16 identity;
    identity.SetIdentity();
    // The call stands before "&& ok" so that it runs even after an earlier failure.
    ok = device.SetTransform(qv_graph::QVGTS_WORLD, &identity) && ok;
    (void)device.SetRenderState(qv_graph::QVGRS_LIGHTING, 0);
    ok = device.SetVertexFormat(qv_graph::QVG_VERTEX_DEBUG) && ok;
    qv_graph::QvgRenderState flat;
    // One stage passes the vertex colour and alpha straight through, so no texture is needed, and
    // drawing both sides makes the winding irrelevant.
    flat.iStageCount = 1;
    flat.aStages[0].iColorOp = qv_graph::QVGTOP_SELECTARG1;
    flat.aStages[0].iColorArg1 = qv_graph::QVGTA_DIFFUSE;
    flat.aStages[0].iAlphaOp = qv_graph::QVGTOP_SELECTARG1;
    flat.aStages[0].iAlphaArg1 = qv_graph::QVGTA_DIFFUSE;
    flat.bTwoSided = true;
    if (device.SetShader(&flat)) {
        ok = device.DrawPrimitive(qv_graph::QVGPT_TRIANGLEFAN, quad, 4, 2) && ok;
        device.EndShader(&flat);
    }
    // The creatures' opaque pass, then the pass that draws their shadows.
    for (int32_t pass : {2, 1})
        for (auto& [id, cre] : m->present->GetCreatures()) cre->Render(0, pass);
    (void)device.EndScene();
    return ok;
}

bool CShadowGolden::Draw(const SShadowGoldenCase& c, std::vector<uint32_t>& pixels, bool withShadowDevice) {
    if (!Frame(c, withShadowDevice)) return false;
    if (!m->device->m_pd3dDevice->ReadBackBuffer(pixels)) return false;
    // Drops the top byte, so that the words compare equal to those ReadShadowPam builds, which
    // leave it zero.
    for (uint32_t& p : pixels) p &= 0xFFFFFFu;
    return pixels.size() == size_t(SHADOW_GOLDEN_SIZE) * SHADOW_GOLDEN_SIZE;
}

bool WriteShadowPam(const std::string& path, const std::vector<uint32_t>& pixels) {
    if (pixels.size() != size_t(SHADOW_GOLDEN_SIZE) * SHADOW_GOLDEN_SIZE) return false;
    std::ofstream out(path, std::ios::binary);
    out << "P7\nWIDTH " << SHADOW_GOLDEN_SIZE << "\nHEIGHT " << SHADOW_GOLDEN_SIZE
        << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    for (uint32_t p : pixels) {
        // The bytes go out as red, green, blue and a full alpha: the word 0x00C0B090 becomes C0 B0
        // 90 FF.
        const char rgba[4] = {char((p >> 16) & 0xFF), char((p >> 8) & 0xFF), char(p & 0xFF), char(0xFF)};
        out.write(rgba, 4);
    }
    // A file that could not be opened is also reported here, since writes to a failed stream do
    // nothing.
    return bool(out);
}

bool ReadShadowPam(const std::string& path, std::vector<uint32_t>& pixels, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::string line;
    int32_t width = 0, height = 0, depth = 0, maxval = 0;
    // Lines may come in any order, and unknown ones such as P7 or TUPLTYPE are passed over. A
    // field that is absent keeps its 0 and fails the check below, as does a file that ends before
    // ENDHDR.
    while (std::getline(in, line) && line != "ENDHDR") {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "WIDTH") fields >> width;
        else if (key == "HEIGHT") fields >> height;
        else if (key == "DEPTH") fields >> depth;
        else if (key == "MAXVAL") fields >> maxval;
    }
    if (line != "ENDHDR" || width != SHADOW_GOLDEN_SIZE || height != SHADOW_GOLDEN_SIZE || depth != 4 ||
        maxval != 255) {
        error = path + ": not a " + std::to_string(SHADOW_GOLDEN_SIZE) + "-pixel square RGBA PAM";
        return false;
    }
    // Sized only after the header has been checked, so a damaged header cannot ask for a huge
    // buffer.
    pixels.assign(size_t(width) * size_t(height), 0);
    for (uint32_t& p : pixels) {
        unsigned char rgba[4];
        if (!in.read(reinterpret_cast<char*>(rgba), 4)) {
            error = path + ": the pixels end early";
            return false;
        }
        // The alpha byte is read but not kept: C0 B0 90 FF becomes 0x00C0B090.
        p = (uint32_t(rgba[0]) << 16) | (uint32_t(rgba[1]) << 8) | uint32_t(rgba[2]);
    }
    return true;
}

}  // namespace present_harness
