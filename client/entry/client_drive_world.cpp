#include "client_drive_world.h"

#include "client_assembly.h"
#include "client_globals.h"
#include "client_popmenu.h"
#include "game_client.h"
#include "game_scene.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "game_world.h"
#include "present.h"
#include "present_camera.h"
#include "present_creature.h"
#include "qv_command.h"
#include "qv_log.h"
#include "qvg_device.h"
#include "qvui_combobox.h"
#include "qvui_desktop.h"
#include "qvui_desktop_drive.h"
#include "qvui_editbox.h"
#include "qvui_engine.h"
#include "qvui_listbox.h"
#include "qvui_popupmenu.h"

#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Where "pointnpc" put the pointer, for the clicks after it, and the
// creature it pointed at.
int32_t g_nPointX = -1;
int32_t g_nPointY = -1;
int32_t g_nPointId = 0;
bool g_bRegistered = false;

// Where on a creature's body the pointer aims, as fractions of its height,
// in the order tried: half way up first, then higher and lower, so that a
// figure partly under a window is pointed at where it shows.
constexpr float AIM_HEIGHTS[] = {0.5f, 0.65f, 0.35f, 0.8f, 0.2f};

void Say(const qv_base::SmartPtr<qv_base::QvLog>& output, const std::string& text) {
    if (qv_base::QvLog* out = output.Get()) out->Info("%s\n", text.c_str());
}

// The pointer over a point of a creature's body that the player sees (on
// the screen, not under a window), through the client's mouse input as a
// move of the real mouse goes; false (and why, named by the command) when it
// is not presented, off the screen or covered wherever it is aimed.
bool PointAtCreature(const CGameCreature& creature, const char* command,
                     const qv_base::SmartPtr<qv_base::QvLog>& output) {
    CGameClient* client = GetGameClient();
    qv_graph::QvgDevice* device = qv_graph::QvgDevice::GetDevice();
    if (!client || !device) return false;
    const CPresentCreature* figure = g_Present.GetPresentCreature(uint32_t(creature.GetId()));
    if (!figure) {
        Say(output, std::string(command) + ": the creature is not presented");
        return false;
    }
    std::string why;
    for (const float height : AIM_HEIGHTS) {
        float body[3] = {0, 0, 0};
        figure->GetBodyPos(body, height, false);
        int32_t x = 0, y = 0;
        device->WorldToScreen(qv_base::QvVector3(body[0], body[1], body[2]), &x, &y);
        const std::string at = std::to_string(x) + "," + std::to_string(y);
        if (x < 0 || y < 0 || x >= device->GetWidth() || y >= device->GetHeight()) {
            if (why.empty()) why = "the creature is off the screen at " + at;
            continue;
        }
        client->OnMouseMove(x, y, 0, 0);
        // The world takes no mouse over a window: a click there is the window's.
        if (g_Present.IsMouseOverUi()) {
            why = "the creature is covered by a window at " + at;
            continue;
        }
        g_nPointX = x;
        g_nPointY = y;
        g_nPointId = creature.GetId();
        Say(output, std::string(command) + ": the pointer at " + at);
        return true;
    }
    Say(output, std::string(command) + ": " + why);
    return false;
}

// The creature the presentation finds under the pointer, which a click there
// reaches; true when it is the one "pointnpc" or "pointuser" pointed at (a
// click that would reach another creature, or none, is not made).
bool OverPointedCreature(const char* command, const qv_base::SmartPtr<qv_base::QvLog>& output) {
    const CPresentCreature* under = g_Present.GetMouseOnCre();
    CGameCreature* target = under ? under->GetGameCreature() : nullptr;
    CGameUser* user = GetUser();
    Say(output, std::string(command) + ": over " +
                    (target ? std::to_string(target->GetId()) : std::string("no creature")) +
                    (target && user ? " offering " + std::to_string(target->GetInteractiveFlags(user->GetId())) : ""));
    if (target && target->GetId() == g_nPointId) return true;
    Say(output, std::string(command) + ": the pointer is not over creature " + std::to_string(g_nPointId));
    return false;
}

// "pointnpc CLASS": the pointer over the NPC of that class id in the
// player's scene; false when there is no such NPC in front of the camera.
bool PointNpc(qv_base::QvCommandParams* params, qv_base::SmartPtr<qv_base::QvLog> output) {
    CGameUser* user = GetUser();
    CGameScene* scene = user ? user->GetScene() : nullptr;
    if (!params || params->count != 1 || !scene) return false;
    CGameCreature* npc = scene->FindNpcByTypeId(std::atoi(params->params[0]));
    if (!npc) {
        Say(output, std::string("pointnpc: no NPC of class ") + params->params[0] + " in the scene");
        return false;
    }
    return PointAtCreature(*npc, "pointnpc", output);
}

// "pointuser NAME": the pointer over another player of that name in the
// world; false when there is none in front of the camera.
bool PointUser(qv_base::QvCommandParams* params, qv_base::SmartPtr<qv_base::QvLog> output) {
    CGameUser* user = GetUser();
    CGameWorld* world = user ? user->GetWorld() : nullptr;
    if (!params || params->count != 1 || !world) return false;
    CGameUser* other = world->FindUserByName(params->params[0]);
    if (!other || other == user) {
        Say(output, std::string("pointuser: no other player named ") + params->params[0]);
        return false;
    }
    return PointAtCreature(*other, "pointuser", output);
}

// "rclick": a right press and release where "pointnpc" put the pointer.
bool RightClick(qv_base::QvCommandParams*, qv_base::SmartPtr<qv_base::QvLog> output) {
    CGameClient* client = GetGameClient();
    if (!client || g_nPointX < 0 || !OverPointedCreature("rclick", output)) return false;
    client->OnRButtonDown(g_nPointX, g_nPointY);
    client->OnRButtonUp(g_nPointX, g_nPointY);
    return true;
}

// "lclick": a left press and release where "pointnpc" put the pointer (a
// creature there becomes the player's target).
bool LeftClick(qv_base::QvCommandParams*, qv_base::SmartPtr<qv_base::QvLog> output) {
    CGameClient* client = GetGameClient();
    if (!client || g_nPointX < 0 || !OverPointedCreature("lclick", output)) return false;
    client->OnLButtonDown(g_nPointX, g_nPointY);
    client->OnLButtonUp(g_nPointX, g_nPointY);
    return true;
}

// "uilink PATH VALUE [N]": a left click in the middle of the Nth (default
// first) hyperlink whose value begins with VALUE in the shown edit box at
// PATH, through the desktop's mouse input. A link the box does not show (one
// scrolled out of its text area) or one another window covers is not
// clicked: the step fails, as a player could not click it either.
bool ClickLink(qv_base::QvCommandParams* params, qv_base::SmartPtr<qv_base::QvLog> output) {
    ui::QvUi* engine = ui::QvUi::GetCurrent();
    if (!engine || !params || (params->count != 2 && params->count != 3)) return false;
    int32_t wanted = 1;
    if (params->count == 3) {
        wanted = std::atoi(params->params[2]);
        if (wanted < 1 || wanted > 99) {
            Say(output, std::string("uilink: the link number '") + params->params[2] + "' is not 1 to 99");
            return false;
        }
    }
    ui::QvUiDesktop& desktop = engine->GetDesktop();
    auto* box = dynamic_cast<ui::QvUiEditBox*>(desktop.FindWidget(params->params[0]));
    if (!box || !box->IsVisible()) return false;
    for (int32_t i = 0; i < box->GetLineCount(); ++i) {
        const ui::SRichTextLine* line = box->GetLine(i);
        for (const ui::SRichTextItem& item : line->items) {
            if (!item.IsHyperLink() || item.hlink.text.rfind(params->params[1], 0) != 0 || --wanted > 0) continue;
            const int32_t x = item.rect.left + (item.rect.right - item.rect.left) / 2;
            const int32_t y = item.rect.top + (item.rect.bottom - item.rect.top) / 2;
            const ui::SUiRect shown = box->GetTextRect();
            if (x < shown.left || x > shown.right || y < shown.top || y > shown.bottom) {
                Say(output, std::string("uilink: the link '") + params->params[1] + "' lies outside what " +
                                params->params[0] + " shows (scroll it into view)");
                return false;
            }
            if (!ui::UiDriveReaches(desktop, box, x, y)) {
                Say(output, std::string("uilink: the link '") + params->params[1] + "' in " + params->params[0] +
                                " is covered by another window");
                return false;
            }
            (void)desktop.OnMouseDown(ui::QvUiDesktop::BUTTON_LEFT);
            (void)desktop.OnMouseUp(ui::QvUiDesktop::BUTTON_LEFT);
            return true;
        }
    }
    Say(output, std::string("uilink: no link '") + params->params[1] + "' in " + params->params[0]);
    return false;
}

// The middle of the visible widget at path, where a player's press reaches
// it; false (and why, named by the command) when there is none.
bool WidgetCentre(ui::QvUiDesktop& desktop, const char* path, int32_t& x, int32_t& y, const char* command,
                  const qv_base::SmartPtr<qv_base::QvLog>& output) {
    ui::QvUiWidget* widget = desktop.FindWidget(path);
    if (!widget || !widget->IsVisible()) {
        Say(output, std::string(command) + ": no visible widget " + path);
        return false;
    }
    const ui::SUiRect r = widget->GetRect();
    x = r.left + (r.right - r.left) / 2;
    y = r.top + (r.bottom - r.top) / 2;
    std::string cover;
    if (!ui::UiDriveReaches(desktop, widget, x, y, &cover)) {
        Say(output, std::string(command) + ": " + path + " is covered by another window" +
                        (cover.empty() ? std::string() : " (" + cover + ")"));
        return false;
    }
    return true;
}

void LeftClickAt(ui::QvUiDesktop& desktop, int32_t x, int32_t y) {
    (void)desktop.OnMouseMove(x, y);
    (void)desktop.OnMouseDown(ui::QvUiDesktop::BUTTON_LEFT);
    (void)desktop.OnMouseUp(ui::QvUiDesktop::BUTTON_LEFT);
}

// "uidrag FROM TO": the widget at FROM dragged onto the widget at TO through
// the desktop's mouse input, as a player does: a widget picked up by a click
// is put down by a click on the target; one dragged out by pressing on it
// and moving is put down where the button is released, on the target.
bool DragWidget(qv_base::QvCommandParams* params, qv_base::SmartPtr<qv_base::QvLog> output) {
    ui::QvUi* engine = ui::QvUi::GetCurrent();
    if (!engine || !params || params->count != 2) return false;
    ui::QvUiDesktop& desktop = engine->GetDesktop();
    int32_t fromX = 0, fromY = 0, toX = 0, toY = 0;
    if (!WidgetCentre(desktop, params->params[1], toX, toY, "uidrag", output) ||
        !WidgetCentre(desktop, params->params[0], fromX, fromY, "uidrag", output))
        return false;
    LeftClickAt(desktop, fromX, fromY);
    if (desktop.GetDragWidget()) {
        if (!WidgetCentre(desktop, params->params[1], toX, toY, "uidrag", output)) return false;
        LeftClickAt(desktop, toX, toY);
    } else {
        (void)desktop.OnMouseMove(fromX, fromY);
        (void)desktop.OnMouseDown(ui::QvUiDesktop::BUTTON_LEFT);
        (void)desktop.OnMouseMove(toX, toY);
        const bool dragged = desktop.GetDragWidget() != nullptr;
        (void)desktop.OnMouseUp(ui::QvUiDesktop::BUTTON_LEFT);
        if (!dragged) {
            Say(output, std::string("uidrag: ") + params->params[0] + " drags nothing");
            return false;
        }
    }
    if (desktop.GetDragWidget()) {
        Say(output, std::string("uidrag: ") + params->params[0] + " stays on the pointer: " + params->params[1] +
                        " did not take it");
        return false;
    }
    Say(output, std::string("uidrag: ") + params->params[0] + " put down on " + params->params[1]);
    return true;
}

// "uipressdrag FROM TO": the widget at FROM dragged onto the widget at TO as
// a hand does it: pressed, moved in steps with the button held, released on
// the target. Fails unless the release puts it down (nothing stays on the
// pointer).
bool PressDragWidget(qv_base::QvCommandParams* params, qv_base::SmartPtr<qv_base::QvLog> output) {
    ui::QvUi* engine = ui::QvUi::GetCurrent();
    if (!engine || !params || params->count != 2) return false;
    ui::QvUiDesktop& desktop = engine->GetDesktop();
    int32_t fromX = 0, fromY = 0, toX = 0, toY = 0;
    if (!WidgetCentre(desktop, params->params[1], toX, toY, "uipressdrag", output) ||
        !WidgetCentre(desktop, params->params[0], fromX, fromY, "uipressdrag", output))
        return false;
    (void)desktop.OnMouseDown(ui::QvUiDesktop::BUTTON_LEFT);
    constexpr int32_t STEPS = 8;
    for (int32_t i = 1; i <= STEPS; ++i)
        (void)desktop.OnMouseMove(fromX + (toX - fromX) * i / STEPS, fromY + (toY - fromY) * i / STEPS);
    if (!desktop.GetDragWidget()) {
        (void)desktop.OnMouseUp(ui::QvUiDesktop::BUTTON_LEFT);
        Say(output, std::string("uipressdrag: ") + params->params[0] + " is not dragged out by the move");
        return false;
    }
    (void)desktop.OnMouseUp(ui::QvUiDesktop::BUTTON_LEFT);
    if (desktop.GetDragWidget()) {
        Say(output, std::string("uipressdrag: the release on ") + params->params[1] + " did not put it down");
        return false;
    }
    Say(output, std::string("uipressdrag: ") + params->params[0] + " put down on " + params->params[1]);
    return true;
}

// The wheel's notches of a step ("uiwheel", "zoom"): a whole number from -20
// to 20 other than 0, the whole text; else refused, saying why.
bool ParseNotches(const char* text, const char* command, const qv_base::SmartPtr<qv_base::QvLog>& output,
                  int32_t& notches) {
    const std::string_view view(text);
    const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), notches);
    if (ec != std::errc() || end != view.data() + view.size() || notches == 0 || notches < -20 || notches > 20) {
        Say(output, std::string(command) + ": the notches '" + text + "' are not -20 to 20 nor 0");
        return false;
    }
    return true;
}

// "uiwheel PATH NOTCHES": the mouse wheel turned over the middle of the
// visible widget at PATH, NOTCHES notches (negative: towards the player, as
// when reading on).
bool TurnWheel(qv_base::QvCommandParams* params, qv_base::SmartPtr<qv_base::QvLog> output) {
    ui::QvUi* engine = ui::QvUi::GetCurrent();
    if (!engine || !params || params->count != 2) return false;
    int32_t notches = 0;
    if (!ParseNotches(params->params[1], "uiwheel", output, notches)) return false;
    ui::QvUiDesktop& desktop = engine->GetDesktop();
    int32_t x = 0, y = 0;
    if (!WidgetCentre(desktop, params->params[0], x, y, "uiwheel", output)) return false;
    constexpr int32_t NOTCH = 120;   // the platform's units of one notch
    for (int32_t i = 0; i < (notches < 0 ? -notches : notches); ++i)
        (void)desktop.OnMouseWheel(notches < 0 ? -NOTCH : NOTCH, x, y);
    return true;
}

// "zoom NOTCHES": the mouse wheel turned over the middle of the scene,
// through the client's mouse input as a real wheel goes, NOTCHES notches
// (negative: towards the player, the camera draws back). Refused when a
// window there takes the wheel or the camera's distance does not change
// (already at its limit), as a player's wheel would not zoom either.
bool ZoomCamera(qv_base::QvCommandParams* params, qv_base::SmartPtr<qv_base::QvLog> output) {
    CGameClient* client = GetGameClient();
    qv_graph::QvgDevice* device = qv_graph::QvgDevice::GetDevice();
    if (!client || !device || !params || params->count != 1 || g_Present.GetCameraPtr() == nullptr) return false;
    int32_t notches = 0;
    if (!ParseNotches(params->params[0], "zoom", output, notches)) return false;
    const int32_t x = device->GetWidth() / 2, y = device->GetHeight() / 2;
    client->OnMouseMove(x, y, 0, 0);
    if (g_Present.IsMouseOverUi()) {
        Say(output, "zoom: a window covers the middle of the scene");
        return false;
    }
    const float before = g_Present.GetCameraPtr()->GetDistance();
    constexpr int32_t NOTCH = 120;   // the platform's units of one notch
    for (int32_t i = 0; i < (notches < 0 ? -notches : notches); ++i)
        client->OnMouseWheel(notches < 0 ? -NOTCH : NOTCH, x, y);
    const float after = g_Present.GetCameraPtr()->GetDistance();
    if (after == before) {
        Say(output, "zoom: the camera's distance stayed " + std::to_string(int(before)));
        return false;
    }
    Say(output, "zoom: the camera's distance from " + std::to_string(int(before)) + " to " + std::to_string(int(after)));
    return true;
}

// "uipopup KEY": a left click on the shown popup menu's entry of the popup
// table's row KEY (its title as the menu shows it), through the desktop's
// mouse input.
bool ChoosePopupEntry(qv_base::QvCommandParams* params, qv_base::SmartPtr<qv_base::QvLog> output) {
    ui::QvUi* engine = ui::QvUi::GetCurrent();
    IUiPopmenu* popmenu = GetUiPopmenu();
    if (!engine || !popmenu || !params || params->count != 1) return false;
    ui::QvUiDesktop& desktop = engine->GetDesktop();
    auto* menu = dynamic_cast<ui::QvUiPopupMenu*>(desktop.GetPopupMenu());
    ui::QvUiListBox* list = menu && menu->IsVisible() ? menu->GetList() : nullptr;
    if (!list) {
        Say(output, "uipopup: no popup menu is shown");
        return false;
    }
    SPopmenuItem row;
    if (!popmenu->GetItemConfig(nullptr, &row, params->params[0])) {
        Say(output, std::string("uipopup: the popup table has no row ") + params->params[0] + " for this player");
        return false;
    }
    const int32_t index = menu->FindItem(row.strText.c_str());
    if (index < 0) {
        Say(output, std::string("uipopup: the menu offers no ") + params->params[0]);
        return false;
    }
    const ui::SUiRect r = list->GetLineRect(index);
    if (r.bottom <= r.top) {
        Say(output, std::string("uipopup: the entry ") + params->params[0] + " is not on show");
        return false;
    }
    LeftClickAt(desktop, r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2);
    Say(output, std::string("uipopup: ") + params->params[0] + " chosen");
    return true;
}

// "uicombo PATH": a left click on the drop-down button of the visible combo
// box at PATH, which must then show its list. "uicombo PATH LINE": a left
// click on line LINE (from 0) of that box's shown list, which must then
// close. Both through the desktop's mouse input, as a player picks; each
// fails where the point is covered or off the screen.
bool PickComboLine(qv_base::QvCommandParams* params, qv_base::SmartPtr<qv_base::QvLog> output) {
    ui::QvUi* engine = ui::QvUi::GetCurrent();
    if (!engine || !params || params->count < 1 || params->count > 2) return false;
    ui::QvUiDesktop& desktop = engine->GetDesktop();
    const std::string path = params->params[0];
    auto* combo = dynamic_cast<ui::QvUiComboBox*>(desktop.FindWidget(path.c_str()));
    if (!combo || !combo->IsVisible()) {
        Say(output, "uicombo: no visible combo box " + path);
        return false;
    }
    ui::QvUiButton* button = combo->GetDropButton();
    ui::QvUiListBox* list = combo->GetDropList();
    if (!button || !list) {
        Say(output, "uicombo: " + path + " has no drop-down parts");
        return false;
    }
    if (params->count == 1) {
        const ui::SUiRect r = button->GetRect();
        const int32_t x = r.left + (r.right - r.left) / 2, y = r.top + (r.bottom - r.top) / 2;
        if (!ui::UiDriveReaches(desktop, button, x, y)) {
            Say(output, "uicombo: the drop-down button of " + path + " is covered or off the screen");
            return false;
        }
        LeftClickAt(desktop, x, y);
        if (!combo->IsDropped() || !list->IsVisible()) {
            Say(output, "uicombo: the click on the drop-down button of " + path + " showed no list");
            return false;
        }
        Say(output, "uicombo: " + path + " shows " + std::to_string(list->getLineCount()) + " lines");
        return true;
    }
    const int32_t line = std::atoi(params->params[1]);
    if (!combo->IsDropped() || !list->IsVisible()) {
        Say(output, "uicombo: the list of " + path + " is not shown");
        return false;
    }
    if (line < 0 || line >= list->getLineCount()) {
        Say(output, "uicombo: the list of " + path + " has no line " + params->params[1]);
        return false;
    }
    const ui::SUiRect r = list->GetLineRect(line);
    const int32_t x = r.left + (r.right - r.left) / 2, y = r.top + (r.bottom - r.top) / 2;
    if (r.bottom <= r.top || !ui::UiDriveReaches(desktop, list, x, y)) {
        Say(output, "uicombo: line " + std::string(params->params[1]) + " of " + path + " is not on show");
        return false;
    }
    LeftClickAt(desktop, x, y);
    if (combo->IsDropped()) {
        Say(output, "uicombo: the click on line " + std::string(params->params[1]) + " left the list of " + path +
                        " open");
        return false;
    }
    Say(output, "uicombo: " + path + " shows '" + combo->GetText() + "'");
    return true;
}

// "uiclickin PATH DX DY": a left click DX, DY pixels inside the visible
// widget's top-left corner, as a player picks one line of a list; it fails
// where another window covers that point.
bool ClickInside(qv_base::QvCommandParams* params, qv_base::SmartPtr<qv_base::QvLog> output) {
    ui::QvUi* engine = ui::QvUi::GetCurrent();
    if (!engine || !params || params->count != 3) return false;
    ui::QvUiDesktop& desktop = engine->GetDesktop();
    ui::QvUiWidget* widget = desktop.FindWidget(params->params[0]);
    if (!widget || !widget->IsVisible()) {
        Say(output, std::string("uiclickin: no visible widget ") + params->params[0]);
        return false;
    }
    const ui::SUiRect r = widget->GetRect();
    const int32_t dx = std::atoi(params->params[1]), dy = std::atoi(params->params[2]);
    if (dx < 0 || dy < 0 || dx >= r.right - r.left || dy >= r.bottom - r.top) {
        Say(output, std::string("uiclickin: the point lies outside ") + params->params[0]);
        return false;
    }
    if (!ui::UiDriveReaches(desktop, widget, r.left + dx, r.top + dy)) {
        Say(output, std::string("uiclickin: ") + params->params[0] + " is covered there by another window");
        return false;
    }
    LeftClickAt(desktop, r.left + dx, r.top + dy);
    return true;
}

// Refused, naming each, when a part the program installs is missing or is
// not the program's own class.
bool CheckAssembled(qv_base::QvCommandParams*, qv_base::SmartPtr<qv_base::QvLog> output) {
    const CGameClient* client = GetGameClient();
    if (!client) {
        Say(output, "assembled: no client runs");
        return false;
    }
    const std::vector<std::string> foreign = FindForeignParts(*client);
    for (const std::string& line : foreign) Say(output, "assembled: " + line);
    if (foreign.empty()) Say(output, "assembled: every part is the program's own");
    return foreign.empty();
}

}  // namespace

void RegisterDriveWorldCommands(qv_base::QvCommandMgr& commands) {
    commands.AddCommand("pointnpc", &PointNpc, "pointnpc CLASS: the pointer over an NPC of that class", 0);
    commands.AddCommand("rclick", &RightClick, "rclick: a right click where pointnpc put the pointer", 0);
    commands.AddCommand("lclick", &LeftClick, "lclick: a left click where pointnpc put the pointer", 0);
    commands.AddCommand("uilink", &ClickLink, "uilink PATH VALUE [N]: a click on the Nth hyperlink of an edit box whose value begins with VALUE", 0);
    commands.AddCommand("uidrag", &DragWidget, "uidrag FROM TO: the widget at FROM dragged onto the widget at TO (by clicks, or by a press and a move)", 0);
    commands.AddCommand("uipressdrag", &PressDragWidget, "uipressdrag FROM TO: the widget at FROM pressed, moved onto TO and released there", 0);
    commands.AddCommand("zoom", &ZoomCamera, "zoom NOTCHES: the mouse wheel turned over the middle of the scene (negative: the camera draws back)", 0);
    commands.AddCommand("uiwheel", &TurnWheel, "uiwheel PATH NOTCHES: the mouse wheel turned over the widget at PATH (negative: down)", 0);
    commands.AddCommand("pointuser", &PointUser, "pointuser NAME: the pointer over another player of that name", 0);
    commands.AddCommand("uipopup", &ChoosePopupEntry, "uipopup KEY: a click on the shown popup menu's entry of row KEY", 0);
    commands.AddCommand("uicombo", &PickComboLine, "uicombo PATH [LINE]: a click on the combo box's drop-down button, or on LINE of its shown list", 0);
    commands.AddCommand("uiclickin", &ClickInside, "uiclickin PATH DX DY: a left click that far inside the widget at PATH", 0);
    commands.AddCommand("assembled", &CheckAssembled, "assembled: refused unless every installed part is the program's own", 0);
    g_bRegistered = true;
}

void UnregisterDriveWorldCommands(qv_base::QvCommandMgr& commands) {
    if (!g_bRegistered) return;
    commands.RemoveCommand("pointnpc");
    commands.RemoveCommand("rclick");
    commands.RemoveCommand("lclick");
    commands.RemoveCommand("uilink");
    commands.RemoveCommand("uidrag");
    commands.RemoveCommand("uipressdrag");
    commands.RemoveCommand("uiwheel");
    commands.RemoveCommand("zoom");
    commands.RemoveCommand("uicombo");
    commands.RemoveCommand("pointuser");
    commands.RemoveCommand("uipopup");
    commands.RemoveCommand("uiclickin");
    commands.RemoveCommand("assembled");
    g_bRegistered = false;
    g_nPointX = g_nPointY = -1;
    g_nPointId = 0;
}
