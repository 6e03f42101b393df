#pragma once
// UiMain: the root of the client's own user interface. It owns the four layer
// windows (1 login, 2 character selection, 3 character creation, 4 world),
// shows the one the current stage asks for, ticks and draws the bulletins,
// switches text input on and off as the keyboard focus enters and leaves
// ordinary edit boxes, and makes the game's hint widget. Beside it live the
// services every game window uses: widget lookup by dotted path, message and
// input boxes, the drag slot, the restorable windows and two text services.
// One root exists at a time; the functions below reach it through the
// process-wide slot SetUiMain fills. Main thread only.
#include "qv_object.h"
#include "qv_sys_window.h"
#include "client_drag.h"
#include "ui_game_widget.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {
class IUiEventReceiver;
class QvUiDesktop;
class QvUiInputBox;
class QvUiMessageBox;
class QvUiWidget;
}  // namespace ui

class CBulletinManager;
class CGameCreature;
class UiLayerWorld;


class UiMain final : public qv_base::QvObject {
    QV_OBJECT_DECLARE(UiMain)
public:
    static constexpr int LAYER_COUNT = 5;
    static constexpr int LAYER_LOGIN = 1;
    static constexpr int LAYER_SELECT = 2;
    static constexpr int LAYER_CREATE = 3;
    static constexpr int LAYER_WORLD = 4;
    static constexpr int SCHOOL_COUNT = 5;

    // Makes the layer of one slot; null leaves the slot empty.
    using LayerMaker = IUiGameWidget* (*)();
    // Sets what typed keys give on the platform window (keys only, plain
    // characters, characters through the input method).
    using InputMethodSwitch = std::function<void(QvSysTextInput mode)>;

    // On the running desktop (the program's one).
    UiMain();
    // On the given desktop (borrowed; it outlives the root).
    explicit UiMain(ui::QvUiDesktop* desktop);
    // Deletes the layers and the bulletin manager, releases the restorable windows.
    ~UiMain() override;
    UiMain(const UiMain&) = delete;
    UiMain& operator=(const UiMain&) = delete;

    // Before Init: the maker of a slot (1 to 4); null leaves the slot empty.
    void SetLayerMaker(int index, LayerMaker maker);
    void SetInputMethodSwitch(InputMethodSwitch fn) { m_fnInputMethod = std::move(fn); }

    // Makes and initialises the layers (each hidden after its Init), the
    // school names and the bulletins; false at the first layer that fails.
    [[nodiscard]] bool Init();
    // Once the world exists: the top-drawn windows and the game hint widget;
    // false when the hint widget cannot be made.
    bool PostInit();
    void Tick(int32_t ms);
    void Render();
    void ShowLayer(int index);
    void HideLayer(int index);
    void RestoreWindows();
    void Event_RestoreUIWindow() { RestoreWindows(); }

    int GetCurrentLayer() const { return m_nCurLayer; }
    IUiGameWidget* GetLayer(int index) const;
    CBulletinManager* GetBulletinManager() const { return m_pBulletinManager.get(); }
    ui::QvUiDesktop* GetDesktop() const { return m_pDesktop; }
    // The text input the interface last asked for.
    QvSysTextInput GetTextInput() const { return m_eTextInput; }
    const std::string& GetSchoolName(int school) const;

private:
    std::unique_ptr<CBulletinManager> m_pBulletinManager;
    std::array<std::unique_ptr<IUiGameWidget>, LAYER_COUNT> m_apLayers;
    int m_nCurLayer = 0;
    QvSysTextInput m_eTextInput = QvSysTextInput::Composed;   // the window's mode before the first tick
    ui::QvUiDesktop* m_pDesktop = nullptr;
    std::array<LayerMaker, LAYER_COUNT> m_apfnMakers{};
    InputMethodSwitch m_fnInputMethod;
    std::array<std::string, SCHOOL_COUNT> m_aSchoolNames;
    ui::QvUiWidget* m_pHint = nullptr;   // the game hint widget; the desktop holds it too
};

// The root of the process (borrowed; null when none).
UiMain* GetUiMain();
void SetUiMain(UiMain* root);

// The widget at the dotted path with one reference the caller releases. A
// missing path is logged with the path and answers false (out stays null).
[[nodiscard]] bool UiFindWidget(const char* path, ui::QvUiWidget** out);
// Releases one reference and clears the pointer (null does nothing).
void UiRelease(ui::QvUiWidget*& widget);

UiLayerWorld* GetWorldLayer();
int GetUiTargetId();
// A new desktop box, prepared but not shown (its close button hidden); null
// without a desktop. With closeOthers the open boxes of that kind close first;
// a message box opened over others is set a little lower right of the front one.
ui::QvUiMessageBox* ShowMessageBox(bool closeOthers);
ui::QvUiInputBox* ShowInputBox(bool closeOthers);

// The drag slot: the record and the widget it was dragged from. The slot
// holds a reference on its source and forgets it once the widget is
// destroyed, so a stale source never answers.
void SetDragData(const SShortcut& record, ui::QvUiWidget* source);
const SShortcut* GetDragData(const ui::QvUiWidget* widget);
// Empties the drag slot (the root's destructor).
void ClearDragData();

void RegisterRestorableWindow(const char* path);
size_t GetRestorableWindowCount();

std::string GetCreatureDisplayName(const CGameCreature* creature);
bool SetWidgetHintText(ui::QvUiWidget* widget, const char* text);
