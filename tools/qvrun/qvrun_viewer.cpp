/*
 * Runs the viewer's frames: input handlers record keys and drags, OnFrameMove steps the world with
 * them, OnRenderScene draws it, and HandleFrameDrawn counts the finished frame and may save it as
 * a picture. The world is loaded by the first OnFrameMove, unless one was set before; while there
 * is none, the handlers do nothing with it and frames still count. In headless runs with a fixed
 * frame time the device reads a clock owned by the viewer, which moves one count per frame.
 */
#include "qvrun_viewer.h"
#include "qvrun_viewer_log.h"

#include "kbxb_scene.h"
#include "qv_base.h"
#include "qv_base_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_memory_archive.h"
#include "qvg_device.h"
#include "qvg_device_d3d8.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace qv_base;

QV_EVENT_MAP_NONE(QvRunViewer)
QV_OBJECT_IMPLEMENT(QvRunViewer, qv_graph::QvFramework, 0);

namespace {

// Virtual-key codes of the window's key events.
enum : uint8_t {
    KEY_LEFT = 0x25,
    KEY_UP = 0x26,
    KEY_RIGHT = 0x27,
    KEY_DOWN = 0x28,
    // Letter keys carry the code of their capital letter, whether or not Shift is held.
    KEY_A = 'A',
    KEY_D = 'D',
    KEY_S = 'S',
    KEY_W = 'W',
};

// One set of options for the whole program, built on first use. It exists apart from any viewer,
// so it can be filled before the engine creates one.
QvRunViewerOptions& Options() {
    static QvRunViewerOptions options;
    return options;
}

}  // namespace

QvRunViewer::QvRunViewer() = default;

QvRunViewer::~QvRunViewer() = default;

void QvRunViewer::SetOptions(const QvRunViewerOptions& options) { Options() = options; }
const QvRunViewerOptions& QvRunViewer::GetOptions() { return Options(); }

// Without a broadcast Init still succeeds, but nothing here calls HandleFrameDrawn, so no frame is
// counted and no screenshot saved.
bool QvRunViewer::Init() {
    // Subscribed after the framework's own "EngineTickEnd" route, so it runs
    // once the device has drawn the frame.
    if (QvEventBroadcast* broadcast = qvGetEngineBroadcast())
        broadcast->AddListener(&g_evEngineTickEnd, this, &QvRunViewer::HandleFrameDrawn);
    return true;
}

// The device holds a pointer to m_frameClock, a member of this object, so it must be taken back
// before the viewer goes. m_bStarted stays set: a frame after shutdown does not load the world
// again.
void QvRunViewer::OnShutdown() {
    m_pWorld.reset();
    // The device may outlive the viewer: it goes back to the platform clock.
    if (auto* device = dynamic_cast<qv_graph_dx8::QvgDeviceD3D8*>(m_pDevice); device && m_bFrameClock) device->SetClock(nullptr);
    m_bFrameClock = false;
}

void QvRunViewer::OnDeviceCreate() { InstallFrameClock(); }

// Called when the device is created and again from Start, in case the first call came too early to
// find a fitting device or the options. m_bFrameClock makes a repeated call harmless.
void QvRunViewer::InstallFrameClock() {
    const QvRunViewerOptions& options = Options();
    if (m_bFrameClock || !options.m_bHeadless || options.m_fFrameSeconds <= 0.0f) return;
    auto* device = dynamic_cast<qv_graph_dx8::QvgDeviceD3D8*>(m_pDevice);
    if (device == nullptr) return;
    // Installed before the first frame: that frame's time step is one frame
    // too (the sky turns by every step, so one step of real time would
    // differ from run to run). The timer starts at 0 and the counter is
    // already one frame on.
    const double perSecond = 1.0 / double(options.m_fFrameSeconds);
    m_frameClock.SetCounter(0, perSecond);
    device->SetClock(&m_frameClock);
    m_frameClock.SetCounter(1, perSecond);
    m_bFrameClock = true;
}

void QvRunViewer::Start() {
    // Set before anything can fail, so a failed load is reported once and not tried again on every
    // frame.
    m_bStarted = true;
    InstallFrameClock();
    QvBase* base = QvBase::GetPublished();
    // The cast gives null both for a missing engine and for one of another type, so one message
    // serves both.
    auto* manager = base != nullptr ? dynamic_cast<KbxSceneMgr*>(base->FindEngine("Kestrilon")) : nullptr;
    if (manager == nullptr) {
        QVRUN_LOG(Error, "viewer: the engine configuration starts no scene service (\"Kestrilon\"); nothing to show\n");
        return;
    }
    if (m_pDevice == nullptr) {
        QVRUN_LOG(Error, "viewer: no graphics device; nothing to show\n");
        return;
    }
    // The world stays local until its scene is loaded; if that fails, m_pWorld remains null. The
    // character and the creatures are optional, so their results are dropped.
    auto world = std::make_unique<QvRunViewerWorld>(Options().m_dwSeed);
    if (!world->LoadScene(*manager, *m_pDevice, Options().m_strWorld)) return;
    (void)world->LoadCharacter(Options().m_strActor);
    (void)world->LoadCreatures();
    m_pWorld = std::move(world);
}

void QvRunViewer::OnFrameMove(float seconds) {
    if (!m_bStarted) Start();
    // The next frame's time: one counter step is one frame.
    if (m_bFrameClock) m_frameClock.SetCounter(m_frameClock.PerfCounter() + 1, m_frameClock.PerfFrequency());
    // Counted apart from m_nFrame, because a tick whose clock stood still draws a frame without
    // coming through here.
    ++m_nSteps;
    if (!m_pWorld) return;
    const QvRunViewerOptions& options = Options();
    // Opposite keys cancel to 0, while an arrow and its letter held together count once.
    float turn = 0.0f, zoom = 0.0f;
    if (m_aKeys[KEY_LEFT] || m_aKeys[KEY_A]) turn -= 1.0f;
    if (m_aKeys[KEY_RIGHT] || m_aKeys[KEY_D]) turn += 1.0f;
    if (m_aKeys[KEY_UP] || m_aKeys[KEY_W]) zoom -= 1.0f;
    if (m_aKeys[KEY_DOWN] || m_aKeys[KEY_S]) zoom += 1.0f;
    const int width = m_pDevice != nullptr ? m_pDevice->GetWidth() : 0;
    const int height = m_pDevice != nullptr ? m_pDevice->GetHeight() : 0;
    // An aspect of 0 stands for a view without a size and avoids dividing by zero.
    const float aspect = width > 0 && height > 0 ? float(width) / float(height) : 0.0f;
    // A fixed frame time replaces the measured one, so the world moves equally far on each step
    // however long the frame took.
    m_pWorld->Step(options.m_fFrameSeconds > 0.0f ? options.m_fFrameSeconds : seconds, options.m_bHeadless,
                   m_nSteps, turn, zoom, aspect);
}

void QvRunViewer::OnRenderScene() {
    if (m_pWorld && m_pDevice != nullptr) m_pWorld->Draw(*m_pDevice);
}

// ---- Screenshots ---------------------------------------------------------------------------

void QvRunViewer::HandleFrameDrawn() {
    // One engine tick per window frame: this counts the frames as the
    // window's run does (a tick whose clock did not advance moves nothing
    // but still draws).
    ++m_nFrame;
    const QvRunViewerOptions& options = Options();
    if (!options.m_bHeadless) return;
    // With 120 frames and a shot every 50, pictures are saved at 50, 100 and 120. A frame that
    // meets both conditions is still saved once.
    const bool last = options.m_nFrames > 0 && m_nFrame == options.m_nFrames;
    const bool periodic = options.m_nShotEvery > 0 && m_nFrame % options.m_nShotEvery == 0;
    if (!last && !periodic) return;
    char name[32];
    // The number is padded to four digits but not cut, and even 19 digits fit: 7 + 19 + 4
    // characters and the terminator make 31.
    std::snprintf(name, sizeof(name), "viewer_%04ld.bmp", m_nFrame);
    const std::filesystem::path path = std::filesystem::path(options.m_strShotDir) / name;
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec).lexically_normal();
    // If the full path cannot be worked out, the relative one is used for both saving and
    // reporting.
    const std::string shown = ec ? path.string() : full.string();
    // SaveShot has its own messages for read and write failures, so the run simply goes on without
    // this picture.
    if (!SaveShot(shown)) return;
    std::printf("qvrun: screenshot %s\n", shown.c_str());
    // Flushed at once, since output to a pipe or file would otherwise wait in the buffer.
    std::fflush(stdout);
    QVRUN_LOG(Info, "viewer: screenshot %s\n", shown.c_str());
}

bool QvRunViewer::SaveShot(const std::string& path) {
    if (m_pDevice == nullptr) return false;
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // The error is not looked at here: if the folder is missing, opening the file below fails and
    // is reported there.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    QvMemoryArchive image;
    // The order matters: the archive must be open for writing before the device fills it, and an
    // empty result counts as a failure too.
    if (!image.BeginWrite(64 * 1024) || !m_pDevice->SaveRenderTargetToStream(&image, false) || image.GetSize() <= 0) {
        QVRUN_LOG(Error, "viewer: the frame cannot be read back for the screenshot '%s'\n", path.c_str());
        std::fprintf(stderr, "qvrun: the frame cannot be read back for the screenshot %s\n", path.c_str());
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.GetStart()), image.GetSize());
    // Closed before the test because closing writes the buffered rest. The single check below thus
    // covers opening, writing and a full disk at the end.
    out.close();
    if (!out) {
        QVRUN_LOG(Error, "viewer: cannot write the screenshot '%s'\n", path.c_str());
        std::fprintf(stderr, "qvrun: cannot write the screenshot %s\n", path.c_str());
        return false;
    }
    return true;
}

// ---- Input ---------------------------------------------------------------------------------

void QvRunViewer::OnKeyDown(char key) { m_aKeys[uint8_t(key)] = true; }
// The cast keeps the index within 0 to 255: where char is signed, code 0xC0 would otherwise be
// -64.
void QvRunViewer::OnKeyUp(char key) { m_aKeys[uint8_t(key)] = false; }

// The power lets partial notches add up: a delta of 60 scales by about 0.92, and two of them equal
// one full notch. The factor is positive for either direction, as Zoom requires.
void QvRunViewer::OnMouseWheel(int delta, int /*x*/, int /*y*/) {
    // One notch (120) comes 15 % closer or goes 15 % farther.
    if (m_pWorld) m_pWorld->GetOrbit().Zoom(std::pow(0.85f, float(delta) / 120.0f));
}

void QvRunViewer::OnLButtonDown(int x, int y) {
    m_bLeftDown = true;
    m_bDragged = false;
    m_iPressX = x;
    m_iPressY = y;
}

// The walk order is given on release, when it is known that the press was no drag. The flag is
// cleared before the early return, so it cannot carry over to a later release.
void QvRunViewer::OnLButtonUp(int x, int y) {
    const bool click = m_bLeftDown && !m_bDragged;
    m_bLeftDown = false;
    if (!click || !m_pWorld || m_pDevice == nullptr) return;
    (void)m_pWorld->WalkToScreenPoint(float(x), float(y), float(m_pDevice->GetWidth()),
                                      float(m_pDevice->GetHeight()));
}

// The distance from the press point is the sum of both axes: 2 + 2 pixels is still a click, 3 + 2
// is a drag. Once set, m_bDragged holds until the next press, so moving back to the start does not
// make it a click again.
void QvRunViewer::OnLDrag(int x, int y, int dx, int dy) {
    // A few pixels of wobble still count as a click.
    if (std::abs(x - m_iPressX) + std::abs(y - m_iPressY) > 4) m_bDragged = true;
    // Moves made before the threshold do not turn the camera. After it, 100 pixels sideways turn
    // it by 0.8 radians.
    if (m_bDragged && m_pWorld) m_pWorld->GetOrbit().Turn(float(dx) * 0.008f, float(dy) * 0.006f);
}

// The right button has no click action here, so its drags turn the camera from the first pixel.
void QvRunViewer::OnRDrag(int /*x*/, int /*y*/, int dx, int dy) {
    if (m_pWorld) m_pWorld->GetOrbit().Turn(float(dx) * 0.008f, float(dy) * 0.006f);
}
