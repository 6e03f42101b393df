// The hover hit test the presentation runs every 100 ms: the ray through the
// mouse against 200 creatures of the sample character on the actor engine
// (null device). A third of them carry the hit mesh "hs_mousehit", a third
// "hd_mousehit" and the rest are tested by their bounding box, as the
// creatures of a crowded town are. The anchor in the same run is the same
// crowd with no hit meshes (boxes only). The goal is 0.3 ms a hit test.
#include "game_creature.h"
#include "game_scene.h"
#include "game_user.h"
#include "plain_creatures.h"
#include "present.h"
#include "present_camera.h"
#include "present_creature_view.h"
#include "present_engine_actor.h"
#include "qv_decl_shared_events.h"
#include "qv_engine_actor.h"
#include "qv_file.h"
#include "qv_file_ansi.h"
#include "qv_ini.h"
#include "qv_object_data.h"
#include "qv_skin.h"
#include "qvg_device_null.h"
#include "qvm_camera.h"
#include "recording_actors.h"

#include "present_harness.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kCreatures = 200;

// The hit meshes, made from the sample character's skeletal skin under their
// own names (the hover test finds a mesh by its skin's name), in a folder of
// their own.
std::string MakeHitMeshes() {
    static const std::string dir = [] {
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qv_bench_present_mouse";
        std::filesystem::create_directories(folder);
        for (const char* name : {"hs_mousehit", "hd_mousehit"}) {
            std::unique_ptr<qv_base::QV_ObjectData> data(
                qv_base::qvLoadObjectData(QV_DATA_DIR "/actor/hero_skel.qvs"));
            auto* skin = dynamic_cast<qv_base::QV_Skin*>(data.get());
            if (skin == nullptr) std::abort();
            skin->m_strName = name;
            if (!qv_base::qvSaveObjectData((folder / (std::string(name) + ".qvs")).c_str(), *skin)) std::abort();
        }
        return folder.string() + "/";
    }();
    return dir;
}

// A presentation of 200 sample characters in a 20 x 10 grid in front of the
// camera, the mouse in the middle of the view.
class CCrowd {
public:
    explicit CCrowd(bool meshes) : m_plain(present_harness::CPlainCreatures::EPlace::FollowGame) {
        qv_base::QvEventBroadcast& broadcast = *present_harness::StartHeadlessProcess();
        m_previousFiles = qv_base::qvGetEngineFileSystem();
        qv_base::qvSetEngineFileSystem(&qv_base::QvFileAnsi::GetInstance());
        const std::string meshDir = MakeHitMeshes();
        if (!m_engine.Init(nullptr)) std::abort();
        for (int32_t kind = 0; kind < qv_base::QvEngineActor::KIND_COUNT; ++kind)
            m_engine.AddSearchPath(QV_DATA_DIR "/actor/", kind);
        m_engine.AddSearchPath(meshDir.c_str(), qv_base::QvEngineActor::KIND_SKIN);
        m_device.SetBackBufferSize(800, 600);
        if (!m_device.CreateDevice()) std::abort();
        qv_graph::QvgDevice::SetDevice(&m_device);
        m_view.SetProjection(0.8f, 800.0f / 600.0f, 1.0f, 20000.0f);
        // At chest height along the middle column.
        m_view.LookAt(qv_base::QvVector3(0, -300, 120), qv_base::QvVector3(0, 400, 118), qv_base::QvVector3(0, 0, 1));
        m_device.SetCamera(&m_view);
        m_actors = std::make_unique<CPresentEngineActors>(m_engine, &m_device);
        m_scene = std::make_unique<CPresentScene>(*m_actors, m_ground);
        if (!m_scene->Init()) std::abort();
        present_harness::CPlainCreatures::s_Model.act = "hero";

        SPresentInitEnv env;
        env.pBroadcast = &broadcast;
        env.pUserSettings = &m_settings;
        env.strCommonDir = QV_DATA_DIR "/local/common/";
        env.pStartTimer = [](uint32_t, int32_t, qv_base::QvObject*, int32_t value) { return 100 + value; };
        env.pStopTimer = [](int32_t) {};
        env.pEngineCamera = &m_engineCamera;
        env.pCamera = &m_camera;
        if (!m_present.Init(env) || !m_scene->Init(&m_present) || !m_present.SetScene(m_scene.get())) std::abort();
        m_present.SetCreatureView(&m_creatureView);
        m_user.SetId(1);
        m_user.SetPos(qv_base::QvVector3(0, -300, 0));
        m_present.SetLocalUser(&m_user);
        for (int32_t i = 0; i < kCreatures; ++i) {
            auto cre = std::make_unique<CGameCreature>();
            cre->SetId(100 + i);
            cre->SetPos(qv_base::QvVector3(float(i % 20 - 10) * 40.0f, float(i / 20) * 60.0f, 0.0f));
            broadcast.SendEvent(&g_evcre_enter_scene, cre.get(), &m_gameScene);
            m_creatures.push_back(std::move(cre));
            CPresentCreature* present = m_present.GetPresentCreature(uint32_t(100 + i));
            auto* actor = present != nullptr ? dynamic_cast<CPresentEngineActor*>(present->GetActor()) : nullptr;
            if (actor == nullptr) std::abort();
            if (meshes && i % 3 != 2 && !actor->AddSkin(i % 3 == 0 ? "hs_mousehit" : "hd_mousehit")) std::abort();
        }
        (void)m_present.Tick(0);
        m_engine.Update(0);
        m_present.SetMousePos(400, 300, 0, 0);
    }
    ~CCrowd() {
        (void)m_present.SetScene(nullptr);
        m_present.Shutdown();
        m_scene->Shutdown();
        m_scene.reset();
        m_actors.reset();
        m_engine.Shutdown();
        qv_graph::QvgDevice::SetDevice(nullptr);
        qv_base::qvSetEngineFileSystem(m_previousFiles);
    }
    CCrowd(const CCrowd&) = delete;
    CCrowd& operator=(const CCrowd&) = delete;
    CPresent& Present() { return m_present; }

private:
    present_harness::CPlainCreatures m_plain;
    qv_base::QvFile* m_previousFiles = nullptr;
    qv_base::QvEngineActor m_engine;
    qv_graph::QvgDeviceNull m_device;
    qv_base::QvCamera m_view;
    std::unique_ptr<CPresentEngineActors> m_actors;
    present_harness::CRecordingGround m_ground;
    std::unique_ptr<CPresentScene> m_scene;
    qv_base::QvIni m_settings;
    qv_base::QvCameraGame m_engineCamera;
    CCamera m_camera;
    CPresentCreatureView m_creatureView;
    CGameScene m_gameScene;
    CGameUser m_user;
    std::vector<std::unique_ptr<CGameCreature>> m_creatures;
    CPresent m_present;
};

void RunHitTests(benchmark::State& state, bool meshes) {
    (void)present_harness::StartHeadlessProcess();   // before any object of the crowd
    CCrowd crowd(meshes);
    CPresent& present = crowd.Present();
    // The first test finds the creature under the mouse; a test that finds
    // none measured nothing.
    if (!present._HitTest() || present.GetMouseOnCre() == nullptr) {
        state.SkipWithError("no creature under the mouse");
        return;
    }
    const CPresentCreature* hovered = present.GetMouseOnCre();
    for (auto _ : state) {
        // Each test walks the 200 creatures and finds the same one again.
        benchmark::DoNotOptimize(present._HitTest());
    }
    if (present.GetMouseOnCre() != hovered) state.SkipWithError("the hover moved while the mouse stood still");
    state.counters["creatures"] = kCreatures;
}

void BM_HoverHitTest(benchmark::State& state) { RunHitTests(state, true); }
void BM_HoverHitTestBoxesOnly(benchmark::State& state) { RunHitTests(state, false); }

BENCHMARK(BM_HoverHitTestBoxesOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HoverHitTest)->Unit(benchmark::kMicrosecond);

}  // namespace
