// The actor viewer of qvactor: an actor instance plays a pose on the
// Direct3D 8-style device (OpenGL underneath), lit by a point and a
// directional light, with the camera orbiting it; headless, the last frame
// is written as a screenshot.
#include "qv_actor.h"
#include "qv_actor_instance.h"
#include "qv_base_events.h"
#include "qv_engine_actor.h"
#include "qv_event_broadcast.h"
#include "qv_object.h"
#include "qv_window.h"
#include "qvactor_impl.h"
#include "qvg_device_d3d8.h"
#include "qvg_texture.h"
#include "qvrun_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>

using namespace qv_base;
using namespace qv_graph;

namespace qvactor {

namespace {

constexpr float PI = 3.14159265f;

// Runs the two startups once per process, however often a viewer function is called.
void StartSystems() {
    static bool started = false;
    if (started) return;
    started = true;
    qvEventSystemStartup();
    qvObjectSystemInit();
}

// Camera and lights for a frame: the camera looks at the rest box's centre
// from three box sizes away, turned by angle about the vertical (z) axis.
void SetScene(QvgDevice& device, const QV_ActorInstance& instance, float angle, int width, int height) {
    const SFrameBox& box = instance.GetRestBox();
    const QvVector3 centre = box.m_vCentre;
    // The longest side sets the scale for camera, depth range and light, so small and large actors
    // fill the image alike. A box of 1 x 1 x 2 gives size 2 and distance 6; at angle 0 the eye is
    // then 6 from the centre along -y and 1.8 above it.
    const float size = std::fmax(box.m_vSize.x, std::fmax(box.m_vSize.y, box.m_vSize.z));
    const float distance = 3.0f * size;
    // Actors stand along +z.
    const QvVector3 eye(centre.x + distance * std::sin(angle), centre.y - distance * std::cos(angle),
                        centre.z + 0.3f * distance);
    QvMatrix16 view;
    view.SetIdentity();
    view.SetLookAtRH(eye, centre, QvVector3(0, 0, 1));
    QvMatrix16 projection;
    projection.SetIdentity();
    // The depth range follows the distance too: a distance of 6 gives 0.6 to 60. The aspect ratio
    // is a float division; dividing the integers first would turn 160 x 120 into 1.
    projection.SetPerspective(PI / 4, float(width) / float(height), distance * 0.1f, distance * 10.0f);
    device.SetTransform(QVGTS_VIEW, &view);
    device.SetTransform(QVGTS_PROJECTION, &projection);

    QvgLight point;
    point.iType = QVGLIGHT_POINT;
    point.fDiffuseR = 1.0f;
    point.fDiffuseG = 0.85f;
    point.fDiffuseB = 0.6f;
    point.vPosition = QvVector3(centre.x + size, centre.y - size * 2, centre.z + size);   // beside the camera
    point.fRange = distance * 10.0f;
    point.fAttenuation0 = 1.0f;
    QvgLight sun;
    sun.iType = QVGLIGHT_DIRECTIONAL;
    sun.fDiffuseR = 0.4f;
    sun.fDiffuseG = 0.5f;
    sun.fDiffuseB = 0.8f;
    sun.vDirection = QvVector3(-0.4f, 0.3f, -1.0f);
    sun.vDirection.Normalize();
    device.SetLight(0, &point);
    device.SetLight(1, &sun);
    device.SetLight(2, nullptr);
    device.SetRenderState(QVGRS_AMBIENT, 0xFF303030);
    device.EnableLighting(true);
}

}  // namespace

// Draws off the window path: returns true only if the last picture could be read back, and
// otherwise fills error. The pose advances by stepMs for each frame whatever time the drawing
// takes, so the result does not depend on the machine's speed.
bool RenderActor(const ViewSetup& setup, std::vector<uint32_t>& pixels, std::string& error,
                 std::vector<std::vector<uint32_t>>* snapshots) {
    if (setup.width < 8 || setup.height < 8 || setup.width > 4096 || setup.height > 4096) {
        error = "the image size must be 8..4096 on each side";
        return false;
    }
    Loaded loaded = LoadFile(setup.path);
    auto* actor = dynamic_cast<QV_Actor*>(loaded.object.get());
    if (actor == nullptr) {
        error = loaded.object ? "not an actor" : loaded.error;
        return false;
    }
    // The actor stays owned by loaded, so it is marked as unpooled before the engine gets it.
    actor->m_byOrigin = QV_ObjectData::ORIGIN_UNPOOLED;
    StartSystems();
    QvWin32Window window;
    window.m_rcClient = {0, 0, setup.width, setup.height};
    qv_graph_dx8::QvgDeviceD3D8 device;
    device.SetRenderWindow(&window);
    if (!device.CreateDevice()) {
        error = "no OpenGL context can be made here";
        return false;
    }
    if (QvgTexture* textures = device.GetTextureManager()) {
        const std::string dir = std::filesystem::path(setup.path).parent_path().string();
        textures->Init(&device, nullptr);
        // An actor given by its bare file name has an empty parent path; "." makes the current
        // folder the search path then.
        textures->AddSearchPath(dir.empty() ? "." : dir.c_str());
    }
    bool ok = false;
    {
        // The inner block ends the engine's life before the textures and the device are shut down
        // below, since the instance was created on that device.
        QvEngineActor engine;
        if (!engine.Init(nullptr)) {
            error = "the actor engine is already running";
        } else {
            auto* instance =
                dynamic_cast<QV_ActorInstance*>(engine.CreateInstanceFromData(QvEngineActor::KIND_ACTOR, actor));
            if (instance == nullptr || !instance->Create(&device, nullptr)) {
                // The else-if chain lets failures fall through to the common release and shutdown;
                // an early return here would skip them.
                error = "no instance can be made";
            } else if (!setup.pose.empty() && !instance->PlayPose(setup.pose.c_str(), true, 1.0f)) {
                error = "no pose \"" + setup.pose + "\"";
            } else {
                ok = true;
                for (int frame = 0; frame < setup.frames && ok; ++frame) {
                    // The update comes before BeginScene, so a frame whose scene cannot begin
                    // still moves the pose and the camera angle on, but is neither drawn nor kept.
                    engine.Update(setup.stepMs);
                    if (!device.BeginScene()) continue;
                    device.Clear(false, true, true, 0xFF203040, 1.0f, 0);
                    // The angle follows from the frame index alone: at 4 degrees per frame, index
                    // 45 gives 180 degrees, the opposite side of the actor.
                    SetScene(device, *instance, setup.orbitDegrees * float(frame) * PI / 180.0f, setup.width,
                             setup.height);
                    instance->Render(&device, 2);
                    instance->Render(&device, 1);
                    (void)device.EndScene();
                    // keepFrames counts from 1 and the loop from 0. Snapshots come out in drawing
                    // order and once each: a list of 5, 2, 2 gives frame 2 and then frame 5.
                    const bool kept = std::find(setup.keepFrames.begin(), setup.keepFrames.end(), frame + 1) !=
                                      setup.keepFrames.end();
                    if (kept && snapshots != nullptr) {
                        snapshots->emplace_back();
                        // A failed read ends the loop through ok, and the message is set once
                        // after it.
                        ok = device.m_pd3dDevice != nullptr && device.m_pd3dDevice->ReadBackBuffer(snapshots->back());
                    }
                }
                // Must come before the instance and the device go away; it reads what the last
                // drawn frame left in the back buffer.
                ok = ok && device.m_pd3dDevice != nullptr && device.m_pd3dDevice->ReadBackBuffer(pixels);
                if (!ok) error = "the frame cannot be read back";
            }
            if (instance != nullptr) engine.ReleaseInstance(instance);
            engine.Shutdown();
        }
    }
    if (QvgTexture* textures = device.GetTextureManager()) textures->Shutdown();
    device.DestroyDevice();
    return ok;
}

// Writes an uncompressed 24-bit BMP, dropping alpha. A pixel count that does not fit the size is
// refused before the file is opened, so an existing file is left alone in that case.
bool WriteBmp(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels) {
    if (pixels.size() != size_t(width) * size_t(height)) return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16,
    // while a width of 160 needs 480 and gets no padding.
    const uint32_t rowBytes = (uint32_t(width) * 3u + 3u) & ~3u;
    const uint32_t imageBytes = rowBytes * uint32_t(height);
    uint8_t header[54] = {'B', 'M'};
    // Stores the value low byte first, as BMP requires, whatever the byte order of the machine.
    auto put32 = [&header](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + i] = uint8_t(v >> (8 * i));
    };
    // The pixels start at byte 54, after a file header of 14 bytes and an info header of 40. An
    // image of 160 x 120 has 57600 bytes of pixels, so the file size is 57654. Fields not set here
    // stay zero from the array's initialisation.
    put32(2, 54 + imageBytes);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    header[26] = 1;
    header[28] = 24;
    put32(34, imageBytes);
    bool ok = std::fwrite(header, 1, sizeof(header), file) == sizeof(header);
    // Starts zeroed, and the loop below writes only the pixel bytes, so the padding at the row's
    // end stays zero.
    std::vector<uint8_t> row(rowBytes, 0);
    // Bottom row first; pixels are 0xAARRGGBB, top row first.
    for (int y = height - 1; y >= 0 && ok; --y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
            // BMP stores blue, green, red: 0xFF203040 is written as 40 30 20.
            row[size_t(x) * 3] = uint8_t(p);
            row[size_t(x) * 3 + 1] = uint8_t(p >> 8);
            row[size_t(x) * 3 + 2] = uint8_t(p >> 16);
        }
        ok = std::fwrite(row.data(), 1, row.size(), file) == row.size();
    }
    // fclose stands first so that the file is closed even when a write has failed; its own result
    // counts too, because buffered data may only reach the disk there.
    return std::fclose(file) == 0 && ok;
}

namespace {

// Draws one frame of the window's run at every "WindowTick".
class FrameListener : public QvObject {
public:
    FrameListener(QvgDevice& device, QvEngineActor& engine, QV_ActorInstance& instance, const ViewSetup& setup)
        : m_device(device), m_engine(engine), m_instance(instance), m_setup(setup) {}
    void OnTick(void*) {
        // Each tick moves the pose by the fixed stepMs and not by the time measured, so late ticks
        // slow the playback down instead of making it jump.
        m_engine.Update(m_setup.stepMs);
        if (!m_device.BeginScene()) return;
        m_device.Clear(false, true, true, 0xFF203040, 1.0f, 0);
        // The frame number goes up only for frames whose scene began, so a skipped one does not
        // turn the camera. The device's own size is preferred to the requested one, which serves
        // as a fallback while the device reports none.
        SetScene(m_device, m_instance, m_setup.orbitDegrees * float(m_iFrame++) * PI / 180.0f,
                 m_device.GetWidth() > 0 ? m_device.GetWidth() : m_setup.width,
                 m_device.GetHeight() > 0 ? m_device.GetHeight() : m_setup.height);
        m_instance.Render(&m_device, 2);
        m_instance.Render(&m_device, 1);
        (void)m_device.EndScene();
        if (auto* gl = dynamic_cast<qv_graph_dx8::QvgDeviceD3D8*>(&m_device); gl != nullptr && gl->m_pd3dDevice) {
            (void)gl->m_pd3dDevice->Present();
        }
    }

private:
    QvgDevice& m_device;
    QvEngineActor& m_engine;
    QV_ActorInstance& m_instance;
    const ViewSetup& m_setup;
    int m_iFrame = 0;
};

}  // namespace

// Builds broadcast, window, device, engine and instance in that order and takes them down in
// reverse, as the later ones use the earlier. The status stays 1 until the window's run has
// returned, so each failure on the way ends in 1 after the same cleanup.
int ViewInWindow(const ViewSetup& setup, std::ostream& out, std::ostream& err) {
    Loaded loaded = LoadFile(setup.path);
    auto* actor = dynamic_cast<QV_Actor*>(loaded.object.get());
    if (actor == nullptr) {
        err << setup.path << ": " << (loaded.object ? "not an actor" : loaded.error) << "\n";
        return 1;
    }
    actor->m_byOrigin = QV_ObjectData::ORIGIN_UNPOOLED;
    StartSystems();
    QvEventBroadcast broadcast;
    broadcast.Init();
    QvWindow* window = QvWin32Window::CreateWin32Window("qvactor", -1, -1, setup.width, setup.height, &broadcast);
    if (window == nullptr) {
        err << "view: no window can be made here\n";
        broadcast.Shutdown();
        return 1;
    }
    int status = 1;
    {
        qv_graph_dx8::QvgDeviceD3D8 device;
        device.SetEventBroadcast(&broadcast);
        device.SetRenderWindow(window);
        if (!device.CreateDevice()) {
            err << "view: no OpenGL context can be made here\n";
        } else {
            if (QvgTexture* textures = device.GetTextureManager()) {
                const std::string dir = std::filesystem::path(setup.path).parent_path().string();
                textures->Init(&device, nullptr);
                textures->AddSearchPath(dir.empty() ? "." : dir.c_str());
            }
            QvEngineActor engine;
            if (engine.Init(nullptr)) {
                auto* instance =
                    dynamic_cast<QV_ActorInstance*>(engine.CreateInstanceFromData(QvEngineActor::KIND_ACTOR, actor));
                if (instance == nullptr || !instance->Create(&device, nullptr)) {
                    err << setup.path << ": no instance can be made\n";
                } else if (!setup.pose.empty() && !instance->PlayPose(setup.pose.c_str(), true, 1.0f)) {
                    err << setup.path << ": no pose \"" << setup.pose << "\"\n";
                } else {
                    // Its destructor drops its subscription.
                    FrameListener frames(device, engine, *instance, setup);
                    // The loop in qvRunWindow draws nothing by itself here: the picture comes from
                    // this subscription, which has to be in place before the run starts.
                    broadcast.AddListener(&g_evWindowTick, &frames, &FrameListener::OnTick);
                    const QvRunWindowResult run =
                        qvRunWindow(*window, broadcast, setup.frames, uint32_t(setup.stepMs));
                    out << "shown " << run.nFrames << " frames (ended by " << qvRunWindowEndName(run.end) << ")\n";
                    status = 0;
                }
                // The listener went out of scope with the branch above, so no tick can reach the
                // instance any more when it is released.
                if (instance != nullptr) engine.ReleaseInstance(instance);
                engine.Shutdown();
            }
            if (QvgTexture* textures = device.GetTextureManager()) textures->Shutdown();
        }
        device.DestroyDevice();
    }
    // Deleted only after the device that renders into it is destroyed, and before the broadcast it
    // was created with is shut down.
    delete window;
    broadcast.Shutdown();
    return status;
}

// The window takes precedence, and a screenshot path is ignored with it. Without a window the
// frames are drawn even if no path is given, so the exit status still tells whether the actor can
// be rendered.
int View(const ViewSetup& setup, std::ostream& out, std::ostream& err) {
    if (setup.window) return ViewInWindow(setup, out, err);
    std::vector<uint32_t> pixels;
    std::string error;
    if (!RenderActor(setup, pixels, error)) {
        err << setup.path << ": " << error << "\n";
        return 1;
    }
    if (!setup.shot.empty()) {
        if (!WriteBmp(setup.shot, setup.width, setup.height, pixels)) {
            err << setup.shot << ": cannot write the screenshot\n";
            return 1;
        }
        out << "wrote " << setup.shot << " (" << setup.width << "x" << setup.height << ", " << setup.frames
            << " frames)\n";
    }
    return 0;
}

}  // namespace qvactor
