#pragma once
// QvRunViewer: the application framework of qvrun's main window when the
// engine configuration names it ("Framework = QvRunViewer"). On its first
// frame it loads the sample world through the scene service "Kestrilon" and
// the sample character through the actor engine (QvRunViewerWorld); then
// every frame steps the world and draws it. Mouse drags (either button) and
// A/D or the left and right arrows turn the camera, the wheel and W/S or the
// up and down arrows zoom, and a left click sends the character to the
// ground under it. Headless runs follow a fixed camera path and save
// screenshots after the device has drawn the frame. The console and its
// commands are the framework's. Main thread only.
#include "qv_clock.h"
#include "qv_framework.h"
#include "qvrun_viewer_world.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What the program asks of the viewer (set before the engine starts).
struct QvRunViewerOptions {
    bool m_bHeadless = false;    // the fixed camera path and the screenshots
    long m_nFrames = 0;          // frames of the run (0: until closed); the last one is shot
    long m_nShotEvery = 50;      // headless: a screenshot every this many frames (0: the last only)
    std::string m_strShotDir = "log";   // relative to the data directory
    std::string m_strWorld = "scene/sample/sample.scn";
    std::string m_strActor = "actor/hero.qva";
    uint32_t m_dwSeed = 1;            // the character's own goals
    float m_fFrameSeconds = 0.0f;     // > 0: every frame steps the world by this (headless)
};

class QvRunViewer : public qv_graph::QvFramework {
    QV_OBJECT_DECLARE(QvRunViewer)
public:
    QvRunViewer();
    ~QvRunViewer() override;

    static void SetOptions(const QvRunViewerOptions& options);
    static const QvRunViewerOptions& GetOptions();

    bool Init() override;
    void OnShutdown() override;
    void OnDeviceCreate() override;
    void OnFrameMove(float seconds) override;
    void OnRenderScene() override;
    void OnKeyDown(char key) override;
    void OnKeyUp(char key) override;
    void OnMouseWheel(int delta, int x, int y) override;
    void OnLButtonDown(int x, int y) override;
    void OnLButtonUp(int x, int y) override;
    void OnLDrag(int x, int y, int dx, int dy) override;
    void OnRDrag(int x, int y, int dx, int dy) override;

    // After the device drew the frame: the frame count, the headless screenshot.
    void HandleFrameDrawn();

    QvRunViewerWorld* GetWorld() const { return m_pWorld.get(); }
    // A world loaded elsewhere (embedding programs, tests): the first frame
    // then loads none of its own.
    void SetWorld(std::unique_ptr<QvRunViewerWorld> world) {
        m_pWorld = std::move(world);
        m_bStarted = true;
    }
    long GetFrame() const { return m_nFrame; }

private:
    void Start();
    void InstallFrameClock();
    bool SaveShot(const std::string& path);

    bool m_bStarted = false;
    long m_nFrame = 0;   // frames drawn
    long m_nSteps = 0;   // world steps (frames whose clock advanced)
    std::unique_ptr<QvRunViewerWorld> m_pWorld;
    // Headless: the device's frame timer, one step per frame, so that two
    // runs with the same switches draw the same pixels (the sky turns by it).
    qv_base::QvSteppedClock m_frameClock{0, 0};
    bool m_bFrameClock = false;
    // Input: held keys, the left button's press and whether it dragged.
    bool m_aKeys[256] = {};
    bool m_bLeftDown = false;
    bool m_bDragged = false;
    int m_iPressX = 0;
    int m_iPressY = 0;
};
