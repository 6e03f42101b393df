#pragma once
// The harness's desktop drawn on llvmpipe (Mesa's software GL), for the
// client windows' picture tests: an offscreen device of the client's window
// size and the desktop of StartDesktop restarted on it with the interface's
// render device and picture factory. Main thread only, one device at a time;
// the device stops after the windows and the desktop let its textures go.
#include "gs_harness.h"
#include "llvmpipe_device.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gs_harness {

// The frame the window tests draw: the client's default window size.
inline constexpr int32_t LLVMPIPE_WIDTH = 800;
inline constexpr int32_t LLVMPIPE_HEIGHT = 600;

enum class EDesktopFonts {
    Test,   // the test fonts, which draw no glyphs: the pictures hold no text
    Game,   // the game's back end with the real face (the texts need their code page set)
};

// Starts gl at LLVMPIPE_WIDTH x LLVMPIPE_HEIGHT with the texture manager's
// search paths, then shuts the recording desktop of StartDesktop down and
// starts it again on gl from the same interface ("ui/start.xml"). Skips the
// running test when no GL context can be made here and fails it when a step
// fails; a caller with more to do checks IsSkipped() and HasFatalFailure().
void RestartDesktopOnLlvmpipe(GsHarnessTest& test, present_harness::CLlvmpipeDevice& gl,
                              const std::vector<std::string>& texturePaths, EDesktopFonts fonts = EDesktopFonts::Test);
// The desktop shut down and dropped, then gl stopped (while the engine's
// events it raises still exist). Called once the world's systems and their
// windows are gone, before the fixture's own TearDown.
void StopDesktopOnLlvmpipe(GsHarnessTest& test, present_harness::CLlvmpipeDevice& gl);

// A window test's fixture with its desktop on llvmpipe. Base derives from
// GsHarnessTest and calls its virtual OnDesktopStarted() right after
// StartDesktop. A derived TearDown lets go of what it holds on the windows,
// then calls this one.
template <class Base>
struct LlvmpipeDesktopTest : Base {
    static constexpr int32_t WIDTH = LLVMPIPE_WIDTH, HEIGHT = LLVMPIPE_HEIGHT;

    void OnDesktopStarted() override { RestartDesktopOnLlvmpipe(*this, m_gl, TexturePaths()); }
    void TearDown() override {
        this->world.Shutdown();
        StopDesktopOnLlvmpipe(*this, m_gl);
        Base::TearDown();
    }
    // The texture manager's search paths, in order: by default the
    // interface's folder, then the data folder (pictures named with their folders).
    virtual std::vector<std::string> TexturePaths() const { return {"ui/", "./"}; }

    present_harness::CLlvmpipeDevice m_gl;
};

}  // namespace gs_harness
