#pragma once
// What the client core needs of the user interface and of the presentation,
// both built above it: each installs its implementation into CGameClient
// before CGameClient::Init. Nothing is installed by default; the client then
// routes input straight to the stage, draws no interface and has no ground
// under the mouse. Main thread only.
#include <cstdint>
#include <functional>
#include <string>

namespace qv_base {
class QvMemPacket;
}
namespace qv_graph {
class IQvConsoleText;
class QvgDevice;
}
namespace ui {
class QvUiDesktop;
class QvUiWidget;
}
class CGameCreature;
class CGameWorld;

// The world layer's shortcut bars. The Add operations fill only an empty
// place and answer 1, else 0: pages 1 to 3 with slots 0 to 9, or the extended
// grid's rows 0 to 15 and columns 0 to 23.
class IUiShortcut {
public:
    virtual ~IUiShortcut() = default;
    // Reads the bars of message 1017 (a block: an int16 count of 16-byte
    // entries); 0 read, non-zero when the message cannot be read.
    virtual int Load(qv_base::QvMemPacket* packet) = 0;
    virtual int AddSkillShortcut(int32_t id, int32_t page, int32_t slot) = 0;
    virtual int AddItemShortcut(int32_t itemType, int32_t page, int32_t slot) = 0;
    virtual int AddMiscShortcut(int32_t id, int32_t page, int32_t slot) = 0;
    virtual int AddSkillShortcutAt(int32_t id, int32_t row, int32_t column) = 0;
    virtual int AddItemShortcutAt(int32_t itemType, int32_t row, int32_t column) = 0;
    // Sends every bar to the server (message 1020); false when nothing was sent.
    virtual bool Save() = 0;
};

// Desktop button codes of the mouse routing.
constexpr int UI_BUTTON_LEFT = 1;
constexpr int UI_BUTTON_RIGHT = 2;
constexpr int UI_BUTTON_MIDDLE = 4;

// Whether a new message box closes the open ones first or stands over them.
enum class EBoxOthers : uint8_t { Close, KeepOpen };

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
    // Closes every open message box; an open question is answered Cancel.
    virtual void CloseMessageBoxes() = 0;

    // Asks the player to confirm quitting (text of "msg_exit_game", both
    // buttons) in a box over the open ones; onConfirm runs when the player
    // confirms. False when no box can be shown.
    virtual bool ConfirmQuit(std::function<void()> onConfirm) = 0;
    // The message boxes of the game's windows. Each window chooses whether
    // its box closes the open ones first (others) or stands over them, the
    // newest in front. Every box keeps its own answer: its buttons answer for
    // it alone, whatever other boxes open or close meanwhile.
    // A modal box with a text already made (an empty caption), OK and, when
    // asked, Cancel; onOk (may be empty) runs when the player presses OK.
    // False when no box can be shown.
    virtual bool ShowTextBox(EBoxOthers others, const std::string& text, bool showCancel,
                             std::function<void()> onOk) = 0;
    // A question with OK and Cancel: onOk runs on OK, onCancel on Cancel and
    // when the box closes without an answer (closed by another box, Escape or
    // a time-out), so a request waiting for the answer is never left open.
    // False when no box can be shown.
    virtual bool ShowQuestionBox(EBoxOthers others, const std::string& text, std::function<void()> onOk,
                                 std::function<void()> onCancel) = 0;

    // The world layer (layer 4), for the world stage: keys below 256 that the
    // desktop left go to its own handling (Escape, bindings); non-zero when
    // it used the key. An interface without a world layer answers 0.
    virtual int OnWorldKeyDown(uint8_t key) = 0;
    virtual int OnWorldKeyUp(uint8_t key) = 0;
    // Queues a scrolling bulletin (at most 5 repeats; colour 0: the default).
    virtual void AddBulletin(const char* text, int32_t count, uint32_t colour) = 0;
    // The shortcut bars, or null while the world layer does not exist.
    virtual IUiShortcut* GetShortcut() = 0;
    // A game window's frame joins (or leaves) the world layer's set that
    // Escape hides; the set holds a reference of its own.
    virtual void AddEscapeWindow(ui::QvUiWidget* frame) = 0;
    virtual void RemoveEscapeWindow(ui::QvUiWidget* frame) = 0;
    // The desktop the game windows are found on; null for an interface
    // without one (the game-system clients then keep their windows' state
    // without drawing it).
    virtual ui::QvUiDesktop* GetDesktop() = 0;
    // Lights the world layer's help prompt with a text (a server's notice).
    virtual void SetHelpPrompt(const char* text) = 0;
    // What draws the in-game console's lines in the interface's font, from
    // Init to Shutdown; null: the console keeps the debug font.
    virtual qv_graph::IQvConsoleText* GetConsoleText() { return nullptr; }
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
    // Empties the user operation's cache of pending actions (the player died
    // or killed).
    virtual void ClearActionCache() = 0;
    // The actor statistics drawn after the scene each frame (off at start).
    virtual void SetActorStat(bool on) = 0;
    // A world the client made has started (its game systems exist); the
    // presentation joins the systems that show through it.
    virtual void OnWorldMade(CGameWorld& world) = 0;
    // The creature under the player's control, null when the player leaves
    // the world.
    virtual void SetLocalUser(CGameCreature* creature) = 0;
};
