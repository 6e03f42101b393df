#pragma once
// What the client core needs of the user interface and of the presentation,
// both built above it: each installs its implementation into CGameClient
// before CGameClient::Init. Nothing is installed by default; the client then
// routes input straight to the stage, draws no interface and has no ground
// under the mouse. Main thread only.
#include <cstdint>
#include <functional>

namespace qv_graph {
class QvgDevice;
}

// Desktop button codes of the mouse routing.
constexpr int UI_BUTTON_LEFT = 1;
constexpr int UI_BUTTON_RIGHT = 2;
constexpr int UI_BUTTON_MIDDLE = 4;

// The user interface: the UI root and its desktop. The input operations
// answer true when the interface took the input (the stage then does not
// see it).
class IClientUi {
public:
    virtual ~IClientUi() = default;
    [[nodiscard]] virtual bool Init() = 0;
    virtual void Shutdown() = 0;
    // The in-game windows' set-up once the world exists.
    virtual void LateSetup() = 0;
    virtual void Tick(int32_t ms) = 0;
    // The desktop, then the UI root.
    virtual void Render() = 0;
    virtual void OnDeviceReset() = 0;

    virtual bool OnMouseDown(int button, int x, int y) = 0;
    virtual bool OnMouseUp(int button, int x, int y) = 0;
    virtual void OnMouseMove(int x, int y) = 0;
    virtual bool OnMouseWheel(int delta, int x, int y) = 0;
    virtual bool OnKeyDown(uint8_t key) = 0;
    virtual bool OnKeyUp(uint8_t key) = 0;
    virtual bool OnChar(char ch) = 0;
    virtual void OnPaste(const char* text) = 0;

    // The stages' layers: 1 login, 2 character selection, 3 character
    // creation, 4 world. Showing one hides the others; an index above 4 does
    // nothing. Hiding makes no layer current.
    virtual void ShowLayer(int index) = 0;
    virtual void HideLayer(int index) = 0;
    // Closes every open message box, then shows a new modal one with the
    // interface's language text of textKey, an empty caption and the buttons
    // asked for. False when no box can be shown.
    virtual bool ShowMessageBox(const char* textKey, bool showOk, bool showCancel) = 0;
    virtual void CloseMessageBoxes() = 0;

    // Asks the player to confirm quitting (text of "msg_exit_game", both
    // buttons); onConfirm runs when the player confirms. False when no box
    // can be shown.
    virtual bool ConfirmQuit(std::function<void()> onConfirm) = 0;
};

// Mouse kinds of the presentation: 1 left down, 2 left up, 3 right down,
// 4 right up, 5 middle down, 6 middle up.
constexpr int PRESENT_MOUSE_LDOWN = 1;
constexpr int PRESENT_MOUSE_LUP = 2;
constexpr int PRESENT_MOUSE_RDOWN = 3;
constexpr int PRESENT_MOUSE_RUP = 4;
constexpr int PRESENT_MOUSE_MDOWN = 5;
constexpr int PRESENT_MOUSE_MUP = 6;

// The presentation: the scene, camera and presented creatures.
class IClientPresent {
public:
    virtual ~IClientPresent() = default;
    [[nodiscard]] virtual bool Init() = 0;
    virtual void Shutdown() = 0;
    virtual void Tick(int32_t ms) = 0;
    virtual void Render(qv_graph::QvgDevice& device) = 0;

    virtual void OnMouse(int kind) = 0;
    // Stores the mouse position (every move and drag).
    virtual void StoreMouse(int x, int y, int dx, int dy) = 0;
    // A right drag turns the camera (before the position is stored).
    virtual void TurnCamera(int x, int y, int dx, int dy) = 0;
    virtual void Zoom(int delta, int x, int y) = 0;

    // The ground under the mouse; false, nothing written, without a scene or a hit.
    virtual bool GetMouseGroundPos(float& x, float& y, float& z, uint32_t hitMask) = 0;
    // Whether a scene is current (the ground marker needs one).
    virtual bool HasScene() const = 0;
    virtual void AddMouseEffect(const char* effect, int radius, int value) = 0;
    virtual void RemoveMouseEffect() = 0;
};
