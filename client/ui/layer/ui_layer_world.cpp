/*
 * Runs the in-game screen: it starts and releases the member windows, passes ticks and keys to
 * them, and keeps the network icon, the sun and moon labels and the level-up button up to date.
 * Init finds the widgets, starts the members in a fixed order, adds the listeners and installs the
 * layer globally; the Escape set can be joined from then on. Keys and the two timers wait for
 * OnSetUser, which delivers the player. Button clicks and text commands both become broadcast
 * events, so the sender need not know which window answers. The destructor also cleans up after an
 * Init that stopped halfway.
 */
#include "ui_layer_world.h"

#include "client_globals.h"
#include "game_client.h"
#include "game_user.h"
#include "gs_item_clt.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_event_queue.h"
#include "ui_help.h"
#include "qv_log.h"
#include "qv_net_client.h"
#include "qv_window.h"
#include "qvui_desktop.h"
#include "qvui_image.h"
#include "qvui_messagebox.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"
#include "ui_key_setting.h"
#include "ui_log_impl.h"
#include "ui_main.h"
#include "ui_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

QV_EVENT_MAP_NONE(UiLayerWorld)
QV_OBJECT_IMPLEMENT(UiLayerWorld, IUiGameWidget, 0);

namespace {

// Ties one button to the event its click sends, the text key of its hint and the command under
// which the key settings list its shortcut.
struct SSystemButton {
    const char* path;
    const qv_base::QvEventDef* event;
    const char* hintKey;
    const char* command;
};

// A row's index is also the button's index in m_apSystemButtons; Init, the hints and the click
// handler rely on that. The command must match the key settings' text exactly, brackets included,
// or the hint shows no key.
const SSystemButton SYSTEM_BUTTONS[UiLayerWorld::SYSTEM_BUTTON_COUNT] = {
    {"layWorld.frSystemButton.cbAttribute", &g_evToggleAttribute, "msg_hint_actor", "ToggleAttribute()"},
    {"layWorld.frSystemButton.cbMagicWeapon", &g_evToggleMagicWeapon, "msg_hint_skill", "ToggleMagicWeapon()"},
    {"layWorld.frSystemButton.cbItem", &g_evToggleItem, "msg_hint_item", "ToggleItem()"},
    {"layWorld.frSystemButton.cbTask", &g_evToggleTask, "msg_hint_task", "ToggleTask()"},
    {"layWorld.frSystemButton.cbSystem", &g_evToggleSystem, "msg_hint_system", "ToggleSystem()"},
    {"layWorld.frSystemButton.cbFriends", &g_evToggleConnection, "msg_hint_friend", "ToggleConnection()"},
    {"layWorld.frSystemButton.cbGuild", &g_evToggleGuild, "msg_hint_guild", "ToggleGuild()"},
};

qv_base::QvEventBroadcast* WorldBroadcast() { return qv_base::qvGetEngineBroadcast(); }

// Null while no UI main is installed; it is asked again at each use, so no stale desktop is kept.
ui::QvUiDesktop* WorldDesktop() { return GetUiMain() ? GetUiMain()->GetDesktop() : nullptr; }

// The hour and minute of the server's calendar clock (UTC); false when it
// cannot be converted.
bool ServerHourMinute(int& hour, int& minute) {
    // On failure hour and minute are left as they were, so callers set them beforehand. gmtime_r
    // fills a local struct and shares no buffer with other callers.
    CGameClient* client = GetGameClient();
    if (!client) return false;
    const std::time_t seconds = std::time_t(client->GetServerCalendarTime());
    std::tm utc{};
    if (!gmtime_r(&seconds, &utc)) return false;
    hour = utc.tm_hour;
    minute = utc.tm_min;
    return true;
}

}  // namespace

// Runs after a failed Init too, so members may be released here a second time or without having
// been started; their Release and Shutdown have to allow both. The widget references go last,
// after the members are done.
UiLayerWorld::~UiLayerWorld() {
    // Cleared only when it still names this layer, so a layer installed later is left alone.
    if (GetUiWorldLayer() == this) SetUiWorldLayer(nullptr);
    KillTimer(TIMER_NET_STATUS);
    KillTimer(TIMER_DAY_NIGHT);
    m_Shortcut.Shutdown();   // sends a pending arrangement first
    m_Attrib.Release();
    m_Pet.Shutdown();
    m_CtrlPet.Shutdown();
    GetUiKeySetting().Release();
    // Gives back the reference that AddEscWidget took for each entry.
    for (ui::QvUiWidget*& widget : m_listEscWidgets) UiRelease(widget);
    m_listEscWidgets.clear();
    (void)m_Map.Release();
    (void)m_WorldMap.Release();
    m_SceneHint.Release();
    m_MinimapHint.Release();
    (void)m_NpcDialog.Release();
    m_SystemMenu.Release();
    m_Guide.Release();
    m_Character.Release();
    (void)m_MoneyInput.Release();
    m_refs.ReleaseAll();
}

// A false result stops the start-up. The order matters: widgets are found before handlers are
// attached to them, and the members that join the Escape set start after the layer has been
// installed.
bool UiLayerWorld::Init() {
    if (!m_refs.Find("layWorld", m_pLayer)) return false;
    for (int i = 0; i < SYSTEM_BUTTON_COUNT; ++i)
        if (!m_refs.Find(SYSTEM_BUTTONS[i].path, m_apSystemButtons[size_t(i)])) return false;
    if (!m_refs.Find("layWorld.frSystemButton.lbNetStatus", m_pLbNetStatus)) return false;
    m_pLbNetStatus->ModifyFlag(ui::Flag::Hint, 0);
    // The icon is optional: without a factory or image the start-up goes on, and
    // UpdateNetStatusIcon later finds no image to change.
    if (ui::QvUiDesktop* desktop = WorldDesktop(); desktop && desktop->GetImageFactory()) {
        if (ui::IUiImage* image = desktop->GetImageFactory()->LoadImage("ky_004")) {
            image->SetSourceRect({NET_GOOD.left, NET_GOOD.top, NET_GOOD.right, NET_GOOD.bottom});
            m_pLbNetStatus->SetBackgroundImage(image);
            // Gives back the loader's reference; the label goes on holding the image, which
            // UpdateNetStatusIcon fetches from it again.
            image->Release();
        }
    }
    if (!m_refs.Find("layWorld.frmMiniMap.btLevUpGuide", m_pBtLevUpGuide) ||
        !m_refs.Find("layWorld.frmMiniMap.lbSun", m_pLbSun) || !m_refs.Find("layWorld.frmMiniMap.lbNight", m_pLbNight))
        return false;
    m_pBtLevUpGuide->Show();
    m_pBtLevUpGuide->SetFlicker(false, nullptr, 0.0, 0);
    m_pBtLevUpGuide->EventLClick.Attach(ui::UiDelegate(this, &UiLayerWorld::OnLevUpGuideClick));
    // Sun and moon share one hint handler, since UpdateDayNight shows one of them at a time and
    // the hint is the same clock.
    for (ui::QvUiWidget* label : {m_pLbSun, m_pLbNight}) {
        label->ModifyFlag(ui::Flag::Hint, 0);
        label->EventHint.Attach(ui::UiDelegate(this, &UiLayerWorld::OnHint_Time));
    }

    // The member windows initialise here in their order as they are built;
    // a failure undoes the ones that did and stops the start-up.
    if (!GetUiKeySetting().Init()) {
        UiProcessError("nKeySettingInitFlag", __LINE__, "UiLayerWorld::Init");
        // Up to the guide, a failure is undone by hand in the branch where it happens. A member
        // added to this sequence also needs its release in the branches after it.
        GetUiKeySetting().Release();
        return false;
    }
    if (!m_Character.Init()) {
        UiProcessError("nUiCharacterInitFlag", __LINE__, "UiLayerWorld::Init");
        m_Character.Release();
        GetUiKeySetting().Release();
        return false;
    }
    if (!m_SystemMenu.Init()) {
        UiProcessError("nSystemMenuInitFlag", __LINE__, "UiLayerWorld::Init");
        m_Character.Release();
        GetUiKeySetting().Release();
        return false;
    }
    if (!m_Map.Init()) {
        UiProcessError("nMapInitFlag", __LINE__, "UiLayerWorld::Init");
        m_SystemMenu.Release();
        m_Character.Release();
        (void)m_Map.Release();
        GetUiKeySetting().Release();
        return false;
    }
    if (!m_WorldMap.Init()) {
        UiProcessError("nWorldMapInitFlag", __LINE__, "UiLayerWorld::Init");
        (void)m_WorldMap.Release();
        m_Character.Release();
        (void)m_Map.Release();
        GetUiKeySetting().Release();
        return false;
    }
    if (!m_Popmenu.Init()) {
        (void)m_WorldMap.Release();
        UiProcessError("nPopmenuInitFlag", __LINE__, "UiLayerWorld::Init");
        m_SystemMenu.Release();
        m_Character.Release();
        (void)m_Map.Release();
        GetUiKeySetting().Release();
        return false;
    }
    // Published once its Init has succeeded, so users of the global pointer do not get a
    // half-built menu.
    SetUiPopmenu(&m_Popmenu);
    // The minimap's hover hint: the minimap fills and shows it; like the
    // scene hint, its result does not stop the start-up.
    (void)m_MinimapHint.Init();
    (void)m_SceneHint.Init();
    (void)m_NpcDialog.Init();   // always true with the layout's widgets
    if (!m_Guide.Init()) {
        UiProcessError("nUILevelUpGuideFlag", __LINE__, "UiLayerWorld::Init");
        m_Guide.Release();
        m_SystemMenu.Release();
        (void)m_WorldMap.Release();
        (void)m_NpcDialog.Release();
        (void)m_Map.Release();
        GetUiKeySetting().Release();
        return false;
    }
    for (ui::QvUiWidget* button : m_apSystemButtons)
        button->EventLClick.Attach(ui::UiDelegate(this, &UiLayerWorld::OnSystemButtonClick));
    m_pLbNetStatus->EventHint.Attach(ui::UiDelegate(this, &UiLayerWorld::OnHint_NetStatus));

    // Of the seven button events the layer itself answers g_evToggleSystem; the others it just
    // sends.
    if (qv_base::QvEventBroadcast* broadcast = WorldBroadcast()) {
        broadcast->AddListener(&g_evDisconnectServer, this, &UiLayerWorld::OnDisconnect);
        broadcast->AddListener(&g_evToggleSystem, this, &UiLayerWorld::OnToggleSystem);
        broadcast->AddListener(&g_evSetUser, this, &UiLayerWorld::OnSetUser);
        broadcast->AddListener(&g_evCre_LevelUp, this, &UiLayerWorld::OnCreLevelUp);
    }
    SetUiWorldLayer(this);
    // After the layer is installed: the members below join its Escape set.
    m_MoneyInput.SetDesktop(WorldDesktop());
    (void)m_MoneyInput.Init();   // logs a missing widget; the game runs without it
    if (!m_Shortcut.Init(WorldDesktop())) {
        UiProcessError("nShortcutInitFlag", __LINE__, "UiLayerWorld::Init");
        return false;   // the destructor undoes the members
    }
    if (!m_Attrib.Init()) {
        UiProcessError("nCharacterAttribInitFlag", __LINE__, "UiLayerWorld::Init");
        return false;
    }
    // The action page's fuse action: the bag window with the fuse window beside it.
    m_Attrib.SetItemWindowsOpener([]() {
        // The item client is looked up when the action runs, not when the opener is set, so it may
        // appear or go away in between; without one the action does nothing.
        if (CGsItemClt* items = GetItemClt()) {
            items->NotifyWindow(EItemWindow::Bag, IItemClientHost::EWindowCall::Show);
            items->NotifyWindow(EItemWindow::Fuse, IItemClientHost::EWindowCall::Show);
        }
    });
    // When the first Init fails the second is not run; the destructor shuts both down in either
    // case.
    if (!m_Pet.Init() || !m_CtrlPet.Init()) {
        UiProcessError("nPetInitFlag", __LINE__, "UiLayerWorld::Init");
        return false;
    }
    return true;
}

// m_nShown is what OnDisconnect checks before it opens its box.
void UiLayerWorld::Show() {
    m_nShown = 1;
    if (m_pLayer) m_pLayer->Show();
}

// Message boxes belong to the desktop and the shortcut windows to their own member, so hiding the
// layer's widget is not enough and both are closed by their own calls.
void UiLayerWorld::Hide() {
    m_nShown = 0;
    if (ui::QvUiDesktop* desktop = WorldDesktop()) (void)desktop->CloseMessageBoxes();
    if (m_pLayer) m_pLayer->Hide();
    m_Shortcut.HideAll();
}

// The ticks go on while the layer is hidden, as m_nShown is not checked here.
void UiLayerWorld::Tick(int32_t ms) {
    // The windows that tick (shortcut bar, world map, pets, attributes) join
    // the character frames and the NPC dialogue here as they are built.
    m_Character.Tick(ms);
    m_NpcDialog.Tick(ms);
    m_Shortcut.Tick(ms);
    m_Attrib.Tick(ms);
    m_Pet.Tick(ms);
    (void)m_WorldMap.Tick(ms);
}

void UiLayerWorld::Render() { (void)m_WorldMap.DrawPlayerArrow(); }

void UiLayerWorld::OnTimer(int32_t timerId) {
    CGameObject::OnTimer(timerId);
    if (timerId == TIMER_NET_STATUS) UpdateNetStatusIcon();
    if (timerId == TIMER_DAY_NIGHT) UpdateDayNight();
}

// Null and repeated widgets are ignored. A widget is held by one reference per entry, and a
// duplicate would survive RemoveEscWidget, which takes out a single entry.
void UiLayerWorld::AddEscWidget(ui::QvUiWidget* widget) {
    if (!widget || std::find(m_listEscWidgets.begin(), m_listEscWidgets.end(), widget) != m_listEscWidgets.end())
        return;
    widget->AddRef();
    m_listEscWidgets.push_back(widget);
}

void UiLayerWorld::RegisterFrame(const char* path) { RegisterRestorableWindow(path); }

// An unknown widget or null is not found and changes nothing. The reference is released through
// the stored entry, so this comes before the erase.
void UiLayerWorld::RemoveEscWidget(ui::QvUiWidget* widget) {
    auto it = std::find(m_listEscWidgets.begin(), m_listEscWidgets.end(), widget);
    if (it == m_listEscWidgets.end()) return;
    UiRelease(*it);
    m_listEscWidgets.erase(it);
}

// Works in two passes: the first drops destroyed widgets with their references, the second hides
// what is visible. The result tells OnKeyDown whether this press of Escape did something.
bool UiLayerWorld::HideEscWindows() {
    bool hidden = false;
    // Frames destroyed since they joined are dropped; the rest hide.
    std::vector<ui::QvUiWidget*> alive;
    alive.reserve(m_listEscWidgets.size());
    for (ui::QvUiWidget* widget : m_listEscWidgets) {
        if (widget->IsDestroyed()) {
            widget->Release();
            continue;
        }
        alive.push_back(widget);
    }
    m_listEscWidgets.swap(alive);
    // The loop walks the member list itself, so nothing that runs inside Hide may add or remove
    // Escape widgets.
    for (ui::QvUiWidget* widget : m_listEscWidgets) {
        if (widget->IsVisible()) {
            widget->Hide();
            hidden = true;
        }
    }
    return hidden;
}

// Ignores keys until a user is set. One press of Escape undoes one thing, tried in this order:
// message boxes, input boxes, whatever a listener handles, open windows, the target. If none
// applies, it goes on to the dialogue and the key settings like another key.
int UiLayerWorld::OnKeyDown(uint8_t key) {
    if (!m_pUser) return 1;
    if (key == KEY_ESCAPE) {
        ui::QvUiDesktop* desktop = WorldDesktop();
        if (desktop && desktop->CloseMessageBoxes()) return 1;
        if (desktop && desktop->CloseInputBoxes()) return 1;
        // Skills, item uses and composing stop here once their clients exist.
        bool handled = false;
        // Listeners get the address of a local flag and set it to claim the key; this works
        // because they run before SendEvent returns, and they must not keep the pointer.
        if (qv_base::QvEventBroadcast* broadcast = WorldBroadcast())
            broadcast->SendEvent(&g_evESCKeyDown, static_cast<void*>(&handled));
        if (handled) return 1;
        if (HideEscWindows()) return 1;
        // The target is cleared by event, so those who show it hear of it as well.
        if (GetUiTargetId() != 0) {
            if (qv_base::QvEventBroadcast* broadcast = WorldBroadcast()) broadcast->SendEvent(&g_evClearTarget, int32_t(1));
            return 1;
        }
    }
    // The reader's keys scroll the dialogue page the player is looking at.
    if (m_NpcDialog.OnReaderKey(key)) return 1;
    (void)GetUiKeySetting().OnKeyDown(key);
    return 1;
}

// The release is passed on even when the press was used up by Escape or the dialogue, so receivers
// can see a release without its press; OnToggleSystem filters that case.
int UiLayerWorld::OnKeyUp(uint8_t key) {
    if (m_pUser) (void)GetUiKeySetting().OnKeyUp(key);
    return 1;
}

// Turns a text such as "ToggleItem()" into a broadcast event: the part before the bracket names
// it, the list inside fills its arguments. False means the command was malformed, its event
// unknown or there was no broadcast; otherwise the result is that of the send.
bool UiLayerWorld::ExecuteEvent(int32_t keyState, const char* command) {
    if (!command) return false;
    // The parser writes terminators into the text, so it needs a copy; a command longer than 1023
    // characters is cut.
    char text[1024];
    std::snprintf(text, sizeof text, "%s", command);
    char* open = std::strchr(text, '(');
    char* inside = nullptr;
    if (open) {
        *open = '\0';
        // A missing closing bracket is accepted, and the rest of the text then counts as the list.
        inside = open + 1;
        if (char* close = std::strchr(inside, ')')) *close = '\0';
    }
    if (!text[0]) return false;
    const qv_base::QvEventDef* event = qv_base::QvEvent::FindEventDef(text);
    if (!event) return false;
    const int count = event->GetArgCount();
    // Checked before the arrays below are filled. MAX_EVENT_ARGS must not exceed QvArg::MAX_ARG,
    // their size.
    if (count > MAX_EVENT_ARGS) {
        UiProcessError("false", __LINE__, "UiLayerWorld::ExecuteEvent");
        return false;
    }
    qv_base::QvArg args[qv_base::QvArg::MAX_ARG];
    // Holds the string arguments in place until the send has returned.
    std::string texts[qv_base::QvArg::MAX_ARG];
    // The first argument is the key state and does not come from the text, so the list starts with
    // the second. For an event of three arguments, "(5,7)" gives keyState, 5 and 7.
    if (count >= 1) args[0] = qv_base::QvArg::Int(keyState);
    if (count > 1 && !inside) return false;
    char* cursor = inside;
    for (int i = 1; i < count; ++i) {
        // Too few values fail: with "(5)" the cursor is null when the third argument is due.
        // Surplus values are ignored, since the loop ends at the event's count.
        if (!cursor || !*cursor) return false;
        char* comma = std::strchr(cursor, ',');
        if (comma) *comma = '\0';
        const char* piece = cursor;
        cursor = comma ? comma + 1 : nullptr;
        // Text that is no number reads as 0, and so does an empty piece before a comma.
        const long value = std::strtol(piece, nullptr, 10);
        switch (event->GetArgType(i)) {
        case 'b': args[i] = qv_base::QvArg(value != 0); break;
        // Narrowed to 8 bits here and to 16 below: 300 becomes 44, and 70000 for 'w' becomes 4464.
        case 'c': args[i] = qv_base::QvArg('c', qv_base::QvArgWord(uint8_t(value))); break;
        case 'w': args[i] = qv_base::QvArg('w', qv_base::QvArgWord(uint16_t(value))); break;
        case 'd':
        case 'i': args[i] = qv_base::QvArg::Int(int32_t(value)); break;
        case 'f': args[i] = qv_base::QvArg(std::strtof(piece, nullptr)); break;
        case 's':
            texts[i] = piece;
            args[i] = qv_base::QvArg(texts[i].c_str());
            break;
        default:
            // A type letter without a case above is an error in the event's definition, not in the
            // command, so it is logged.
            if (qv_base::QvLog* log = qv_base::GetLogger())
                log->Error("QvEvent::Alloc : event '%s' has a bad argument format '%s'\n", event->GetName(),
                           event->GetFormat());
            return false;
        }
    }
    qv_base::QvEventBroadcast* broadcast = WorldBroadcast();
    return broadcast && broadcast->SendEventArgs(event, count, args);
}

void UiLayerWorld::UpdateSystemButtonHints() {
    // One line each: the window's name and "(" in the title font, the bound
    // key in green, ")" (an unbound command shows its brackets empty).
    const std::string font = UiText("font_title");
    const int32_t size = std::atoi(UiText("font_s_18"));
    for (int i = 0; i < SYSTEM_BUTTON_COUNT; ++i) {
        ui::QvUiWidget* button = m_apSystemButtons[size_t(i)];
        if (!button) continue;
        // The plain hint is emptied before the rich one is set, so no old text remains beside it.
        button->SetHintText("");
        // The key's name is written into the hint, so after a change of bindings this method has
        // to run again.
        const SKeySettingLineItem* key = GetUiKeySetting().GetCommandKey(SYSTEM_BUTTONS[i].command);
        const std::pair<std::string, uint32_t> parts[3] = {
            {std::string(UiText(SYSTEM_BUTTONS[i].hintKey)) + "(", 0xffe0e0e0},
            {key ? key->strKey : std::string(), 0xffaacc00},
            {")", 0xffe0e0e0}};
        ui::QvUiRichText hint;
        hint.Lines().emplace_back();
        for (const auto& [text, color] : parts) {
            ui::SRichTextItem item;
            item.type = ui::SRichTextItem::TEXT;
            item.text = text;
            item.font = font;
            item.fontsize = size;
            item.color = color;
            hint.Lines().back().items.push_back(std::move(item));
        }
        button->SetHintRichText(&hint);
    }
}

// The sender is found by its pointer, and its index picks the event from the table. The value 4
// marks a click: OnToggleSystem acts on it at once, without waiting for a release.
void UiLayerWorld::OnSystemButtonClick(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    if (!sender) return;
    for (int i = 0; i < SYSTEM_BUTTON_COUNT; ++i) {
        if (m_apSystemButtons[size_t(i)] != sender) continue;
        if (qv_base::QvEventBroadcast* broadcast = WorldBroadcast())
            broadcast->SendEvent(SYSTEM_BUTTONS[i].event, int32_t(4));
        return;
    }
}

// The states 1 and 2 are a press and its release, others count as a click. The sequence 1, 2
// toggles once, at the 2. After 1, 4, 2 the 4 toggles and the 2 is dropped, because the last state
// is no longer 1.
void UiLayerWorld::OnToggleSystem(int32_t state) {
    if (state == 2 && m_nLastToggleSystem != 1) return;
    m_nLastToggleSystem = state;
    // A press waits for its release; a release after a press and a click toggle.
    if (state == 1) return;
    if (m_SystemMenu.IsVisible()) {
        m_SystemMenu.HideAll();
    } else {
        m_SystemMenu.Show();
    }
}

// A null user is refused and leaves the previous one in place. The icon and the day labels are not
// updated here but when their timers first fire.
void UiLayerWorld::OnSetUser(void* user) {
    if (!UI_CHECK(user, "UiLayerWorld::OnSetUser")) return;
    m_pUser = static_cast<CGameUser*>(user);
    SetTimer(TIMER_NET_STATUS, NET_STATUS_MS);
    SetTimer(TIMER_DAY_NIGHT, DAY_NIGHT_MS);
    m_bTimersRunning = true;
}

// Level-ups of other creatures arrive here too and are told apart by address, so this event and
// g_evSetUser must carry the same pointer for the player. The button flickers until it is clicked.
void UiLayerWorld::OnCreLevelUp(void* creature) {
    if (creature && creature == m_pUser && m_pBtLevUpGuide) m_pBtLevUpGuide->SetFlicker(true, nullptr, 0.0, 0);
}

void UiLayerWorld::OnLevUpGuideClick(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_pBtLevUpGuide) m_pBtLevUpGuide->SetFlicker(false, nullptr, 0.0, 0);
    (void)(m_Guide.IsVisible() ? m_Guide.Close() : m_Guide.Open());
}

// Works on half the round trip, roughly one way: 999 ms gives 499 and level 0, 1000 gives 500 and
// level 1, 2000 gives 1000 and level 2.
int UiLayerWorld::NetStatusLevel(uint32_t roundTripMs) {
    const uint32_t half = roundTripMs / 2;
    return half < 500 ? 0 : half < 1000 ? 1 : 2;
}

void UiLayerWorld::UpdateNetStatusIcon() {
    if (!m_pLbNetStatus) return;
    // While the pointer rests on the icon its hint is asked for again, so the numbers shown keep
    // up.
    if (ui::QvUiDesktop* desktop = WorldDesktop(); desktop && desktop->GetHighlightWidget() == m_pLbNetStatus)
        m_pLbNetStatus->RefreshHint();
    QV_NetClientStats stats;
    // Preset to the worst value, so that without a client the icon shows the poor state and not a
    // perfect one.
    stats.m_dwRoundTripMs = UINT32_MAX;
    if (CGameClient* client = GetGameClient()) (void)client->GetNetStats(stats);
    m_nNetLevel = NetStatusLevel(stats.m_dwRoundTripMs);
    // The order must follow NetStatusLevel, whose result is the index.
    static constexpr SImageRect RECTS[3] = {NET_GOOD, NET_FAIR, NET_POOR};
    const SImageRect& r = RECTS[m_nNetLevel];
    if (ui::IUiImage* image = m_pLbNetStatus->GetBackgroundImage())
        image->SetSourceRect({r.left, r.top, r.right, r.bottom});
}

// Day runs from 6:00 to 17:59 on the server's UTC clock, whatever the player's own time zone; when
// the clock cannot be read it counts as night.
void UiLayerWorld::UpdateDayNight() {
    int hour = 0;
    int minute = 0;
    const bool day = ServerHourMinute(hour, minute) && hour >= 6 && hour <= 17;
    if (m_pLbSun) day ? m_pLbSun->Show() : m_pLbSun->Hide();
    if (m_pLbNight) day ? m_pLbNight->Hide() : m_pLbNight->Show();
}

void UiLayerWorld::OnHint_NetStatus(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    if (!sender) return;
    if (!UI_CHECK(m_pUser, "UiLayerWorld::OnHint_NetStatus")) return;
    QV_NetClientStats stats;
    stats.m_dwRoundTripMs = UINT32_MAX;
    if (CGameClient* client = GetGameClient()) (void)client->GetNetStats(stats);
    std::string text = UiFormatInts(UiText("net_status_hint1"), int64_t(stats.m_dwRoundTripMs / 2));
    text += "\r\n";
    text += UiText("net_status_hint2");
    // The raw traffic counters are added just for users with a privilege level other than 0; their
    // labels are fixed and do not come from the text table.
    if (m_pUser->GetPrivLevel() != 0) {
        const std::pair<const char*, uint32_t> counters[] = {
            {"sendPacketNum: ", stats.m_dwPacketsSent},     {"recvPacketNum: ", stats.m_dwPacketsReceived},
            {"totalByteSend: ", stats.m_dwWireBytesSent},   {"totalByteRecv: ", stats.m_dwWireBytesReceived},
            {"secByteSend: ", stats.m_dwAverageSendRate},   {"secByteRecv: ", stats.m_dwAverageRecvRate},
            {"lastSecByteSend: ", stats.m_dwSendRate},      {"lastSecByteRecv: ", stats.m_dwRecvRate}};
        for (const auto& [label, value] : counters) text += std::string("\r\n") + label + std::to_string(value);
    }
    sender->SetHintText(text.c_str());
}

// The hour stays in the 24-hour form: 13:05 picks the afternoon text and passes 13 and 5. Without
// a server clock the hint shows 0 and 0 with the morning text.
void UiLayerWorld::OnHint_Time(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    if (!sender) return;
    int hour = 0;
    int minute = 0;
    if (!ServerHourMinute(hour, minute)) hour = minute = 0;
    const char* format = UiText(hour < 12 ? "msg_time_hint_am" : "msg_time_hint_pm");
    sender->SetHintText(UiFormatInts(format, hour, minute).c_str());
}

// Posts the request to the window instead of ending the client inside a widget handler.
void UiLayerWorld::OnQuitClick(ui::QvUiWidget*, ui::SUiEventArgs*) {
    CGameClient* client = GetGameClient();
    if (client && client->m_pWindow) client->m_pWindow->PostQuit(0);
}

// Does nothing while the layer is hidden, so a disconnect during another screen is left to that
// screen.
void UiLayerWorld::OnDisconnect() {
    if (!m_nShown) return;
    ui::QvUiMessageBox* box = ShowMessageBox(false);
    if (!box) return;
    box->ShowModal(UiText("server_disconnect1"), "", true, false);
    // OK and cancel both lead to OnQuitClick, so however the box is answered the client quits.
    box->GetOkEvent().Attach(ui::UiDelegate(this, &UiLayerWorld::OnQuitClick));
    box->GetCancelEvent().Attach(ui::UiDelegate(this, &UiLayerWorld::OnQuitClick));
}

// Returns 0 when there is no help window, otherwise that window's own result.
int UiLayerWorld::SetPromptMsg(const char* text) {
    CUiHelp* help = GetUiHelp();
    return help != nullptr ? help->SetPromptMsg(text) : 0;
}
