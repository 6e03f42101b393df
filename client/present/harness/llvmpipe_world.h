#pragma once
// The sample world on the llvmpipe device, as the presentation's tests draw
// it: the engine's actors, the sample scene ("scene/sample/sample.scn")
// through the client's scene engine, and a presentation started on the
// sample tables with the scene set, its timers never started on the engine.
// The test installs its creature view and creatures. One at a time, main
// thread only; Stop (or the destructor) takes it all down, the tables the
// presentation's start filled included.
#include "llvmpipe_device.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CPresent;
class CPresentScene;
class IMinimapHost;
namespace qv_base {
class QvCamera;
class QvEngineActor;
class QvVector3;
}

namespace present_harness {

struct SLlvmpipeWorldOptions {
    // The sample data set, without a trailing '/'.
    std::string strDataDir;
    int32_t nWidth = 96;
    int32_t nHeight = 72;
    // Where the actors lie below the data set ("actor/" or "model/actor/"):
    // searched after the data set's root for actors and textures.
    std::string strActorDir = "actor/";
    // The presentation's minimap answers to this host (null: no minimap, as
    // a client without a minimap window). It outlives the world.
    IMinimapHost* pMinimapHost = nullptr;
};

class CLlvmpipeWorld {
public:
    CLlvmpipeWorld();
    ~CLlvmpipeWorld();
    CLlvmpipeWorld(const CLlvmpipeWorld&) = delete;
    CLlvmpipeWorld& operator=(const CLlvmpipeWorld&) = delete;

    // NoContext when no GL context can be made here (a test skips), Failed
    // with the reason when a part does not start.
    [[nodiscard]] CLlvmpipeDevice::EStart Start(qv_base::QvEventBroadcast& broadcast,
                                                const SLlvmpipeWorldOptions& options, std::string& error);
    // The local user (id 1) stands userBehind units south of (x, y) and a
    // creature (id 7) enters through the presentation's bridge at (x, y),
    // facing facing when given; both on the ground, the scene's view centred
    // on (x, y). The ground's height there; nullopt when there is no ground
    // there or the creature did not enter.
    [[nodiscard]] std::optional<float> StandUserAndCreature(float x, float y, float userBehind,
                                                            const qv_base::QvVector3* facing = nullptr);
    // Puts view on the device and warms the scene's drawing up for it.
    void LookThrough(qv_base::QvCamera& view);
    // One frame of the presentation as CLlvmpipeDevice::DrawFrame reads it.
    [[nodiscard]] bool DrawFrame(uint32_t clear, std::vector<uint32_t>& pixels);
    // Detaches the scene and shuts the presentation down: a test that owns
    // what the presentation draws with (a creature view's actors) stops it
    // first, drops those, then calls Stop.
    void StopPresent();
    void Stop();

    CLlvmpipeDevice& Gl() { return m_Gl; }
    const CLlvmpipeDevice& Gl() const { return m_Gl; }
    qv_graph_dx8::QvgDeviceD3D8& Device() { return m_Gl.Device(); }
    qv_base::QvEngineActor& Actors();
    CPresentScene& Scene() { return *m_pScene; }
    CPresent& Present();

private:
    struct SImpl;
    CLlvmpipeDevice m_Gl;
    std::unique_ptr<SImpl> m;
    CPresentScene* m_pScene = nullptr;
};

}  // namespace present_harness
