/*
 * Runs the presentation over the sample scene on the llvmpipe device, with one user and one
 * creature to look at. Start builds upwards from the device through the actor engine, the scene
 * engine and the scene to the presentation, and Stop takes them down in reverse. In between,
 * StandUserAndCreature places the two figures, LookThrough sets the camera and DrawFrame renders
 * what the presentation holds. The flags in SImpl and the scene pointer tell Stop how far Start
 * got.
 */
#include "llvmpipe_world.h"

#include "game_creature.h"
#include "game_scene.h"
#include "game_user.h"
#include "present.h"
#include "present_camera.h"
#include "present_scene.h"
#include "qv_decl_shared_events.h"
#include "qv_engine_actor.h"
#include "qv_event_broadcast.h"
#include "qv_ini.h"
#include "qvg_device_d3d8.h"
#include "qvm_camera.h"
#include "sample_tables.h"

namespace present_harness {

namespace {

// The creatures' fades run on timers the test fires itself, if at all.
int32_t NoTimerStart(uint32_t, int32_t, qv_base::QvObject*, int32_t user) { return 100 + user; }
// The start function above sets nothing running and only returns a number, such as 103 for user 3,
// so there is nothing to cancel.
void NoTimerStop(int32_t) {}

}  // namespace

// Members are destroyed from the last one up, so the presentation goes before the cameras,
// settings and scene engine declared above it, which it uses through pointers.
struct CLlvmpipeWorld::SImpl {
    bool started = false;
    bool presentUp = false;   // from the scene's load until StopPresent
    qv_base::QvEngineActor actors;
    CPresentSceneMgr scenes;
    qv_base::QvIni settings;
    qv_base::QvCameraGame engineCamera;
    CCamera camera;
    CPresent present;
    qv_base::QvEventBroadcast* broadcast = nullptr;
    CGameScene gameScene;
    CGameUser user;
    CGameCreature creature;
};

CLlvmpipeWorld::CLlvmpipeWorld() : m(std::make_unique<SImpl>()) {}
CLlvmpipeWorld::~CLlvmpipeWorld() { Stop(); }

qv_base::QvEngineActor& CLlvmpipeWorld::Actors() { return m->actors; }
CPresent& CLlvmpipeWorld::Present() { return m->present; }

CLlvmpipeDevice::EStart CLlvmpipeWorld::Start(qv_base::QvEventBroadcast& broadcast,
                                              const SLlvmpipeWorldOptions& options, std::string& error) {
    // Set before the first step that can fail, so that Stop also cleans up after a failed start.
    m->started = true;
    m->broadcast = &broadcast;
    const std::string root = options.strDataDir + "/";
    // The data folder comes without a closing slash, but the actor folder must bring its own,
    // since texture search paths have to end in '/'.
    const std::string actorDir = root + options.strActorDir;
    SLlvmpipeOptions device;
    device.nWidth = options.nWidth;
    device.nHeight = options.nHeight;
    device.texturePaths = {root, root + "scene/ortex/", actorDir};
    const CLlvmpipeDevice::EStart started = m_Gl.Start(broadcast, device, error);
    // NoContext is passed on unchanged, so a caller can still tell it from a failure.
    if (started != CLlvmpipeDevice::EStart::Started) return started;
    if (!m->actors.Init(nullptr)) {
        error = "the actor engine does not start";
        return CLlvmpipeDevice::EStart::Failed;
    }
    // The scene's library models lie in its own actor folder, as the client finds them.
    AddActorSearchPaths(m->actors, {root, root + "scene/actor/", actorDir});
    if (!m->scenes.Init(nullptr)) {
        error = "the scene engine does not start";
        return CLlvmpipeDevice::EStart::Failed;
    }
    const std::string sceneFile = root + "scene/sample/sample.scn";
    // The cast gives null both when nothing loads and when the scene is of another class.
    m_pScene = dynamic_cast<CPresentScene*>(m->scenes.LoadScene(sceneFile.c_str(), false, false));
    if (m_pScene == nullptr) {
        error = "the sample scene does not load";
        return CLlvmpipeDevice::EStart::Failed;
    }
    // Raised before Init, so a presentation that fails halfway is still shut down by StopPresent.
    m->presentUp = true;

    SPresentInitEnv env;
    env.pBroadcast = &broadcast;
    env.pUserSettings = &m->settings;
    env.strCommonDir = root + "local/common/";
    env.pStartTimer = &NoTimerStart;
    env.pStopTimer = &NoTimerStop;
    env.pEngineCamera = &m->engineCamera;
    env.pCamera = &m->camera;
    env.pMinimapHost = options.pMinimapHost;
    if (!m->present.Init(env)) {
        error = "the presentation does not start";
        return CLlvmpipeDevice::EStart::Failed;
    }
    if (!m_pScene->Init(&m->present) || !m->present.SetScene(m_pScene)) {
        error = "the presentation does not take the sample scene";
        return CLlvmpipeDevice::EStart::Failed;
    }
    return CLlvmpipeDevice::EStart::Started;
}

std::optional<float> CLlvmpipeWorld::StandUserAndCreature(float x, float y, float userBehind,
                                                          const qv_base::QvVector3* facing) {
    m_pScene->SetViewPosition(qv_base::QvVector3(x, y, 0.0f));
    float ground = 0.0f;
    // Without ground at this spot the call ends before either figure is placed.
    if (!m_pScene->GetGroundHeight(x, y, &ground)) return std::nullopt;
    m->user.SetId(1);
    // The user stands userBehind units towards negative y, at the height of the creature's spot
    // and not of its own: with y 50 and userBehind 20 it is at y 30.
    m->user.SetPos(qv_base::QvVector3(x, y - userBehind, ground));
    m->present.SetLocalUser(&m->user);
    m->creature.SetId(7);
    m->creature.SetPos(qv_base::QvVector3(x, y, ground));
    if (facing != nullptr) m->creature.SetDir(*facing);
    // The creature enters through the broadcast the presentation was given in Start, not by a
    // direct call, so the lookup by its id is what shows whether it was taken in.
    m->broadcast->SendEvent(&g_evcre_enter_scene, &m->creature, &m->gameScene);
    if (m->present.GetPresentCreature(7) == nullptr) return std::nullopt;
    return ground;
}

void CLlvmpipeWorld::LookThrough(qv_base::QvCamera& view) {
    // Set before warming up too, so that the warm-up starts from the view the frames will use.
    Device().SetCamera(&view);
    (void)m_pScene->WarmUpDrawing(&Device());
    // Warming up may draw with cameras of its own.
    Device().SetCamera(&view);
}

bool CLlvmpipeWorld::DrawFrame(uint32_t clear, std::vector<uint32_t>& pixels) {
    // The lambda always returns true, so a false result comes only from the device's own steps or
    // a wrong frame size.
    return m_Gl.DrawFrame(clear, [this](qv_graph_dx8::QvgDeviceD3D8& device) {
        m->present.Render(&device);
        return true;
    }, pixels);
}

void CLlvmpipeWorld::StopPresent() {
    // Lets a caller stop the presentation early; the later call from Stop then does nothing.
    if (!m->presentUp) return;
    m->presentUp = false;
    (void)m->present.SetScene(nullptr);
    m->present.Shutdown();
}

void CLlvmpipeWorld::Stop() {
    if (!m->started) return;
    m->started = false;
    // A null scene means Start broke off before the presentation was begun, so only the engines
    // below are left to stop.
    if (m_pScene != nullptr) {
        // The presentation lets go of the scene before the scene itself is shut down and deleted.
        StopPresent();
        m_pScene->Shutdown();
        // Blocks are unloaded one by one while the scene can still find them; a cell without a
        // record is passed over.
        for (int32_t row = 0; row < m_pScene->GetHeight(); ++row)
            for (int32_t column = 0; column < m_pScene->GetWidth(); ++column)
                if (KbxBlockMap* record = m_pScene->GetBlockMapByIndex(column, row)) record->UnloadBlock();
        m->scenes.DeleteScene(m_pScene);
        m_pScene = nullptr;
    }
    m->scenes.Shutdown();
    m->actors.Shutdown();
    // The device outlives the scene and actor engines, which were started after it.
    m_Gl.Stop();
    // The presentation's start filled the shared tables from the sample data.
    ClearSampleTables();
}

}  // namespace present_harness
