/*
 * Runs the shortcut bars of the game world: a grid of buttons created here, plus ten layout
 * buttons shared by the pages of the main bar. Clicks, keys and hints all end in OnSlotEvent,
 * which broadcasts the slot's record for others to act on; nothing is used or cast here. Drags,
 * the Add functions and LoadBlock change slots through MakeShortcut and ClearShortcut, and changes
 * made by the player are marked pending and sent by Save on a timer. Tick refreshes cooldowns and
 * item counts. Two maps tie it together: slot id to slot for saving and loading, and button to the
 * slot it shows now for input.
 */
#include "ui_shortcut.h"

#include "client_globals.h"
#include "game_client.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "gs_item_bag.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_equipment.h"
#include "gs_item_instance.h"
#include "gs_item_operator_clt.h"
#include "gs_item_system.h"
#include "gs_skill_class.h"
#include "gs_skill_clt.h"
#include "gs_skill_container.h"
#include "gs_skill_host.h"
#include "gs_skill_instance.h"
#include "gs_skill_operator_clt.h"
#include "gs_skill_system.h"
#include "qv_clock.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_ini.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_sound.h"
#include "qvui_button.h"
#include "qvui_desktop.h"
#include "qvui_image.h"
#include "qvui_widget.h"
#include "qvui_widgetfactory.h"
#include "ui_key_setting.h"
#include "ui_log_impl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

QV_EVENT_MAP_NONE(CUiShortcut)
QV_OBJECT_IMPLEMENT(CUiShortcut, CGameObject, 0);

namespace {

// Indexed by the id of a type 4 shortcut. Entry 0 is null, so an index has to be checked for 1 to
// 4 first, as MakeShortcut does.
constexpr const char* BAR_ACTION_ICONS[5] = {nullptr, "ic_action_sit", "ic_action_pracitice", "ic_action_attack",
                                         "ic_action_fuse"};
// The order is the bar number that BarOf returns and the argument order of Event_ToggelShortcut,
// so the three must change together.
constexpr const char* BAR_SETTING_KEYS[CUiShortcut::BAR_COUNT] = {"ShowRight1ActionBar", "ShowRight2ActionBar",
                                                          "ShowLeftDownActionBar", "ShowRightDownActionBar"};
constexpr const char* BAR_SECTION = "interface.advanced.actionbar";
constexpr uint32_t BAR_COUNT_ALIGN = ui::UiAlign(1, 1);   // right, bottom
constexpr uint32_t BAR_KEY_ALIGN = ui::UiAlign(0, 0);     // left, top

qv_base::QvEventBroadcast* BarBroadcast() { return qv_base::qvGetEngineBroadcast(); }

// Numbers in the saved block are little-endian whatever the machine: 0x0102 is stored as 02 01.
// BarU16 and BarU32 read the same order back.
void BarPutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void BarPutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
uint16_t BarU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t BarU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// 0 is an empty slot, 1 a skill, 2 an item and 4 an action. LoadBlock skips a record of another
// type, so a new type has to be added here as well as in MakeShortcut and TickSlot.
bool BarKnownType(uint16_t type) { return type == 0 || type == 1 || type == 2 || type == 4; }

// The remaining part of a cooldown of `length` ms ending at `end`; 0 when it
// has passed or has no length (a server can set an end on a skill of length 0).
double BarRemaining(uint32_t end, uint32_t now, int32_t length) {
    // The signed difference keeps working when the millisecond counter wraps: end 0x10 and now
    // 0xFFFFFFF0 give 32 ms left. It holds as long as the two times are less than about 24.8 days
    // apart.
    const int32_t left = int32_t(end - now);
    if (left <= 0 || length <= 0) return 0.0;
    // With 3000 ms left of 10000 this gives 0.3. The result exceeds 1 when the end lies further
    // away than the length.
    return double(left) / double(length);
}

// A missing client or a missing key reads as 0, so a bar without a setting is off and the bars are
// unlocked.
int BarSetting(const char* key) {
    CGameClient* client = GetGameClient();
    int32_t value = 0;
    if (!client || !client->GetRoleConfig().GetInt(BAR_SECTION, key, &value)) return 0;
    return value;
}

}  // namespace

CUiShortcut::CUiShortcut() {
    // The source decides what a drop does to the origin: records from a slot or from the held
    // button are moved, others are copied. It is set once here, because MakeShortcut and
    // ClearShortcut leave it alone.
    m_Temp.wSource = SOURCE_HELD;
    for (auto& line : m_aShortcut)
        for (SShortcutSlot& slot : line) slot.wSource = SOURCE_SLOT;
    for (auto& page : m_aMain)
        for (SShortcutSlot& slot : page) slot.wSource = SOURCE_SLOT;
}

CUiShortcut::~CUiShortcut() { Shutdown(); }

// Fails as a whole: each error path calls Shutdown, which undoes what was built up to that point.
// As m_bInit is set last, that clean-up cannot send a half-built arrangement to the server.
bool CUiShortcut::Init(ui::QvUiDesktop* desktop) {
    static const char* const op = "CUiShortcut::Init";
    if (!UI_CHECK(desktop && desktop->GetFactory(), op)) return false;
    m_pDesktop = desktop;
    // Page widgets and the main bar's ten buttons.
    if (!desktop->FindWidget("layWorld.frSystemButton.btUp", &m_pBtPageUp) ||
        !desktop->FindWidget("layWorld.frSystemButton.btDown", &m_pBtPageDown) ||
        !desktop->FindWidget("layWorld.frSystemButton.lbPageNumber", &m_pLbPageNumber)) {
        UiProcessError("page widgets", __LINE__, op);
        Shutdown();
        return false;
    }
    m_pBtPageUp->EventLClick.Attach(ui::UiDelegate(this, &CUiShortcut::OnPageButton));
    m_pBtPageDown->EventLClick.Attach(ui::UiDelegate(this, &CUiShortcut::OnPageButton));
    desktop->GetDragBeginEvent().Attach(ui::UiDelegate(this, &CUiShortcut::OnDesktopDragBegin));
    desktop->GetDragInEvent().Attach(ui::UiDelegate(this, &CUiShortcut::OnDesktopDragIn));
    desktop->GetDragEndEvent().Attach(ui::UiDelegate(this, &CUiShortcut::OnDesktopDragEnd));
    // The frame of a lit or pressed slot: the sheet "ky_007"'s highlight
    // frame, the part the bag window's cells take for theirs.
    if (ui::IUiImageFactory* images = desktop->GetImageFactory()) {
        m_pFrameImage = images->LoadImage("ky_007");
        if (m_pFrameImage != nullptr) m_pFrameImage->SetSourceRect({216, 142, 255, 181});
    }

    // The grid: 384 buttons of our own on the desktop, hidden.
    for (int line = 0; line < MAX_SHORTCUT_LINE; ++line) {
        for (int column = 0; column < MAX_SHORTCUT_COLUMN; ++column) {
            SShortcutSlot& slot = GridSlot(line, column);
            slot.wSlot = uint16_t(line * MAX_SHORTCUT_COLUMN + column + 1);
            char name[48];
            std::snprintf(name, sizeof name, "btShortcut%02d%02d", line, column);
            ui::QvUiWidget* button = desktop->GetFactory()->CreateWidget(ui::UI_TYPE_BUTTON, name);
            if (!button) {
                UiProcessError("(m_aShortcut[i][j].pBtnShortcut)", __LINE__, op);
                Shutdown();
                return false;
            }
            // The slot keeps the reference from creation, and Shutdown gives it back after taking
            // the button off the desktop.
            slot.pBtnShortcut = button;
            desktop->AddWidget(button, false);
            button->Hide();
            m_mapShortcut[slot.wSlot] = &slot;
            m_mapButtonSlot[button] = &slot;
            AttachSlotHandlers(button);
            button->ModifyFlag(FLAG_DRAG_IN | ui::Flag::MouseEvent | ui::Flag::MouseMove | ui::Flag::DoubleClick, 0);
            if (ui::IUiImageFactory* images = desktop->GetImageFactory()) {
                if (ui::IUiImage* box = images->LoadImage("background_box.tga")) {
                    button->SetBackgroundImage(box);
                    box->Release();
                }
            }
            slot.nIsMain = 0;
            slot.nLine = line;
            slot.nColumn = column;
        }
    }
    // The main bar: three pages on the layout's ten buttons.
    for (int index = 0; index < MAIN_SHORTCUT_NUM; ++index) {
        char path[80];
        std::snprintf(path, sizeof path, "layWorld.frSystemButton.btMainShortcut%d", index);
        if (!desktop->FindWidget(path, &m_apMainButtons[size_t(index)])) {
            UiProcessError("main shortcut button", __LINE__, op);
            Shutdown();
            return false;
        }
        ui::QvUiWidget* button = m_apMainButtons[size_t(index)];
        AttachSlotHandlers(button);
        button->ModifyFlag(FLAG_DRAG_IN | ui::Flag::MouseEvent | ui::Flag::MouseMove | ui::Flag::DoubleClick, 0);
        for (int page = 0; page < MAX_MAIN_SHORTCUT_PAGE_NUM; ++page) {
            SShortcutSlot& slot = MainSlot(page, index);
            // Main ids run on page by page: the second page's button 3 gets the first main id plus
            // 13. Like the grid ids they are part of the saved data.
            slot.wSlot = uint16_t(FIRST_MAIN_SLOT_ID + page * MAIN_SHORTCUT_NUM + index);
            slot.pBtnShortcut = button;
            // The slots of all pages point to the same button and Shutdown releases it once for
            // each, so each takes a reference of its own besides the one kept in m_apMainButtons.
            button->AddRef();
            m_mapShortcut[slot.wSlot] = &slot;
            slot.nIsMain = 1;
            slot.nLine = page;
            slot.nColumn = index;
        }
        // Until the first load the buttons stand for the first page.
        m_mapButtonSlot[button] = &MainSlot(0, index);
    }
    // The held slot: a shortcut displaced by a drop, following the mouse.
    ui::QvUiWidget* held = desktop->GetFactory()->CreateWidget(ui::UI_TYPE_BUTTON, "TempShortcut");
    if (!held) {
        UiProcessError("m_Temp.pBtnShortcut", __LINE__, op);
        Shutdown();
        return false;
    }
    m_Temp.pBtnShortcut = held;
    desktop->AddWidget(held, false);
    held->Hide();
    // Only the drag handlers are attached: the held button carries a shortcut to its next place
    // and is neither clicked nor dropped on. It also stays out of m_mapShortcut, so its content is
    // not saved.
    held->EventDragEnd.Attach(ui::UiDelegate(this, &CUiShortcut::OnDragEnd_Shortcut));
    held->EventDragBegin.Attach(ui::UiDelegate(this, &CUiShortcut::OnDragBegin_Shortcut));
    held->ModifyFlag(HELD_FLAGS, 0);
    held->SetRect({0, 0, 31, 31}, true, false, false);
    m_mapButtonSlot[held] = &m_Temp;

    SetTimer(SAVE_TIMER, SAVE_PERIOD_MS);
    if (qv_base::QvEventBroadcast* broadcast = BarBroadcast()) {
        // The listener handles are kept because Shutdown has to remove them; the broadcast would
        // otherwise still call into this object after it is gone. Both main shortcut events lead
        // to the same handler.
        m_listListeners = {
            broadcast->AddListener(&g_evToggelShortcut, this, &CUiShortcut::Event_ToggelShortcut),
            broadcast->AddListener(&g_evShortcut, this, &CUiShortcut::Event_Shortcut),
            broadcast->AddListener(&g_evMainShortcut, this, &CUiShortcut::Event_MainShortcut),
            broadcast->AddListener(&g_evMainShortcutS, this, &CUiShortcut::Event_MainShortcut),
            broadcast->AddListener(&g_evMainShortcutPage, this, &CUiShortcut::Event_MainShortcutPage),
            broadcast->AddListener(&g_evConfigChange, this, &CUiShortcut::Event_ConfigChange),
            broadcast->AddListener(&g_evKeySettingChange, this, &CUiShortcut::Event_KeySettingChange),
        };
    }
    // The console's "Shortcut" command (client core) reaches these bars
    // through the interface: no second command is registered here.
    m_bInit = true;
    return true;
}

// The handlers look their slot up through m_mapButtonSlot when they fire, so turning a page only
// changes the map and no handler has to be attached again.
void CUiShortcut::AttachSlotHandlers(ui::QvUiWidget* button) {
    button->EventLClick.Attach(ui::UiDelegate(this, &CUiShortcut::OnSlotLClick));
    button->EventRClick.Attach(ui::UiDelegate(this, &CUiShortcut::OnSlotRClick));
    button->EventDoubleClick.Attach(ui::UiDelegate(this, &CUiShortcut::OnSlotDoubleClick));
    button->EventDragIn.Attach(ui::UiDelegate(this, &CUiShortcut::OnDragIn_Shortcut));
    button->EventDragBegin.Attach(ui::UiDelegate(this, &CUiShortcut::OnDragBegin_Shortcut));
    button->EventDragEnd.Attach(ui::UiDelegate(this, &CUiShortcut::OnDragEnd_Shortcut));
    button->EventHint.Attach(ui::UiDelegate(this, &CUiShortcut::OnSlotHint));
}

// Can run on a half-built object and more than once, since pointers are tested, released and set
// to null. The save comes first because it walks m_mapShortcut, and m_pDesktop is cleared last
// because removing the widgets needs it.
void CUiShortcut::Shutdown() {
    // The last minute's changes are not lost: a pending arrangement goes now.
    if (m_bInit && m_nSavePending) (void)Save();
    m_bInit = false;
    KillTimer(SAVE_TIMER);
    if (qv_base::QvEventBroadcast* broadcast = BarBroadcast())
        for (qv_base::QvEventListener* listener : m_listListeners)
            if (listener) broadcast->RemoveListener(listener);
    m_listListeners.clear();
    if (m_pDesktop) {
        m_pDesktop->GetDragBeginEvent().Detach(ui::UiDelegate(this, &CUiShortcut::OnDesktopDragBegin));
        m_pDesktop->GetDragInEvent().Detach(ui::UiDelegate(this, &CUiShortcut::OnDesktopDragIn));
        m_pDesktop->GetDragEndEvent().Detach(ui::UiDelegate(this, &CUiShortcut::OnDesktopDragEnd));
    }
    // For buttons created here: all handlers go, the widget leaves the desktop, and only then is
    // the slot's reference released. The images are released even when the slot has no button.
    const auto dropOwn = [this](SShortcutSlot& slot) {
        ReleaseImages(slot);
        if (!slot.pBtnShortcut) return;
        slot.pBtnShortcut->EventLClick.DetachAll();
        slot.pBtnShortcut->EventRClick.DetachAll();
        slot.pBtnShortcut->EventDoubleClick.DetachAll();
        slot.pBtnShortcut->EventDragIn.DetachAll();
        slot.pBtnShortcut->EventDragBegin.DetachAll();
        slot.pBtnShortcut->EventDragEnd.DetachAll();
        slot.pBtnShortcut->EventHint.DetachAll();
        if (m_pDesktop) (void)m_pDesktop->RemoveWidget(slot.pBtnShortcut->GetId());
        slot.pBtnShortcut->Release();
        slot.pBtnShortcut = nullptr;
    };
    dropOwn(m_Temp);
    for (auto& line : m_aShortcut)
        for (SShortcutSlot& slot : line) dropOwn(slot);
    for (int index = 0; index < MAIN_SHORTCUT_NUM; ++index) {
        for (auto& page : m_aMain) {
            SShortcutSlot& slot = page[size_t(index)];
            ReleaseImages(slot);
            if (slot.pBtnShortcut) slot.pBtnShortcut->Release();
            slot.pBtnShortcut = nullptr;
        }
        if (ui::QvUiWidget*& button = m_apMainButtons[size_t(index)]) {
            // These buttons belong to the layout and live on, so only the handlers attached here
            // are detached. Their images and cooldown are reset too, so that no shortcut is left
            // showing on them.
            button->EventLClick.Detach(ui::UiDelegate(this, &CUiShortcut::OnSlotLClick));
            button->EventRClick.Detach(ui::UiDelegate(this, &CUiShortcut::OnSlotRClick));
            button->EventDoubleClick.Detach(ui::UiDelegate(this, &CUiShortcut::OnSlotDoubleClick));
            button->EventDragIn.Detach(ui::UiDelegate(this, &CUiShortcut::OnDragIn_Shortcut));
            button->EventDragBegin.Detach(ui::UiDelegate(this, &CUiShortcut::OnDragBegin_Shortcut));
            button->EventDragEnd.Detach(ui::UiDelegate(this, &CUiShortcut::OnDragEnd_Shortcut));
            button->EventHint.Detach(ui::UiDelegate(this, &CUiShortcut::OnSlotHint));
            if (auto* typed = dynamic_cast<ui::QvUiButton*>(button)) typed->SetImages(nullptr, nullptr, nullptr, nullptr);
            button->SetCoolDown(0.0);
            button->Release();
            button = nullptr;
        }
    }
    for (ui::QvUiWidget** widget : {&m_pBtPageUp, &m_pBtPageDown, &m_pLbPageNumber}) {
        if (!*widget) continue;
        (*widget)->EventLClick.Detach(ui::UiDelegate(this, &CUiShortcut::OnPageButton));
        (*widget)->Release();
        *widget = nullptr;
    }
    if (m_pFrameImage) m_pFrameImage->Release();
    m_pFrameImage = nullptr;
    m_mapShortcut.clear();
    m_mapButtonSlot.clear();
    m_pDesktop = nullptr;
}

// Hides the grid only and leaves the enabled state alone, so the next RefreshVisibility in the
// world brings the bars back. The main bar is not touched.
void CUiShortcut::HideAll() {
    for (auto& line : m_aShortcut)
        for (SShortcutSlot& slot : line)
            if (slot.pBtnShortcut) slot.pBtnShortcut->Hide();
}

// ---------------------------------------------------------------- slots

SShortcutSlot* CUiShortcut::FindSlot(uint16_t id) {
    if (id == 0) return nullptr;
    const auto it = m_mapShortcut.find(id);
    return it == m_mapShortcut.end() ? nullptr : it->second;
}

SShortcutSlot* CUiShortcut::SlotOfButton(const ui::QvUiWidget* button) {
    const auto it = m_mapButtonSlot.find(button);
    return it == m_mapButtonSlot.end() ? nullptr : it->second;
}

// A grid slot owns its button, but a main slot shares one with the same index on the other pages.
// Only the slot that m_mapButtonSlot names may touch that button; without this test, a change to a
// hidden page would draw over the visible one.
bool CUiShortcut::IsShownSlot(const SShortcutSlot& slot) const {
    if (!slot.pBtnShortcut) return false;
    if (!slot.nIsMain) return true;
    const auto it = m_mapButtonSlot.find(slot.pBtnShortcut);
    return it != m_mapButtonSlot.end() && it->second == &slot;
}

// Drops the slot's own references and nulls them, so a second call does nothing.
void CUiShortcut::ReleaseImages(SShortcutSlot& slot) {
    for (ui::IUiImage*& image : slot.apImages) {
        if (image) image->Release();
        image = nullptr;
    }
}

// The slot order differs from the argument order: entries 0 and 1 are the icon and go first and
// last, entries 2 and 3 are the frame and go between them. SetPage passes them in the same order.
void CUiShortcut::ApplyImages(SShortcutSlot& slot) {
    if (!IsShownSlot(slot)) return;
    if (auto* button = dynamic_cast<ui::QvUiButton*>(slot.pBtnShortcut))
        button->SetImages(slot.apImages[0], slot.apImages[2], slot.apImages[3], slot.apImages[1]);
}

// Fills a slot from a record and builds its images. The slot keeps its own wSlot and wSource, so a
// record can come from another place without changing the slot's identity. A missing icon is no
// failure: the slot is filled without one, and false comes back only when there is no user.
bool CUiShortcut::MakeShortcut(SShortcutSlot& slot, const SShortcut& record) {
    CGameUser* user = User();
    if (!UI_CHECK(user, "CUiShortcut::_MakeShortcut")) return false;
    slot.wType = record.wType;
    slot.dwId = record.dwId;
    slot.dwClassId = record.dwClassId;
    std::string icon;
    if (slot.wType == 1) {
        if (CGsSkill* skills = GetSkillSystem())
            if (const CSkillClass* row = skills->FindSkillClass(int32_t(slot.dwId))) icon = row->Icon;
    } else if (slot.wType == 2) {
        // The runtime id names one particular item, which may no longer be in the bags. The class
        // id then still finds the icon, so a shortcut to a used-up item keeps its picture.
        const CItemClass* row = nullptr;
        if (CItemContainer* bags = user->GetItems())
            if (CItemInstance* item = bags->FindItem(slot.dwId)) row = item->GetItemClass();
        if (!row)
            if (CGsItem* items = GetItemSystem()) row = items->FindItemClass(int32_t(slot.dwClassId));
        if (row) {
            icon = row->Icon;
            // Brings the class id in line with the item found, since TickItemShortcut relies on it
            // to find a replacement and to count.
            slot.dwClassId = uint32_t(row->ID);
        }
    } else if (slot.wType == 4 && slot.dwId >= 1 && slot.dwId <= 4) {
        icon = BAR_ACTION_ICONS[slot.dwId];
    }
    ReleaseImages(slot);
    if (ui::IUiImageFactory* images = m_pDesktop ? m_pDesktop->GetImageFactory() : nullptr; images && !icon.empty()) {
        slot.apImages[0] = images->LoadImage(icon.c_str());
        slot.apImages[1] = images->LoadImage(icon.c_str());
        if (slot.apImages[0] && !slot.nIsMain) slot.apImages[0]->SetOffset({2, 2, -2, -2});
    }
    if (m_pFrameImage) {
        // Both entries share one frame image, and ReleaseImages releases each entry separately, so
        // each needs its own reference.
        for (size_t i : {size_t(2), size_t(3)}) {
            m_pFrameImage->AddRef();
            slot.apImages[i] = m_pFrameImage;
        }
    }
    if (IsShownSlot(slot)) {
        ApplyImages(slot);
        slot.pBtnShortcut->ModifyFlag(FLAG_HINT, 0);
        UpdateKeyText(slot);
    }
    return true;
}

// The data is emptied for a slot on any page, but the button is reset only when it shows this
// slot. The caller marks the change for saving.
void CUiShortcut::ClearShortcut(SShortcutSlot& slot) {
    slot.wType = 0;
    slot.dwId = 0;
    slot.dwClassId = 0;
    slot.dCoolDown = 0.0;
    ReleaseImages(slot);
    if (!IsShownSlot(slot)) return;
    ui::QvUiWidget* button = slot.pBtnShortcut;
    button->SetCoolDown(0.0);
    button->ModifyFlag(0, FLAG_HINT);
    button->SetOverlayText("", BAR_COUNT_ALIGN, 0, 0xffffffff, 0);
    button->SetOverlayText2("", BAR_KEY_ALIGN, 0, 0xffffffff, 0);
    if (auto* typed = dynamic_cast<ui::QvUiButton*>(button)) typed->SetImages(nullptr, nullptr, nullptr, nullptr);
}

// Fills empty slots only and returns 0 for an occupied one, so the Add functions cannot overwrite
// the player's choice. Success returns 1 and marks the arrangement for saving.
int CUiShortcut::Place(SShortcutSlot& slot, uint16_t type, uint32_t id) {
    if (slot.wType != 0) return 0;
    SShortcut record;
    record.wType = type;
    record.dwId = id;
    if (type == 2) {
        // An item needs the player to hold one of that class: the first one's runtime id.
        CGameUser* user = User();
        CItemContainer* bags = user ? user->GetItems() : nullptr;
        CItemInstance* item = bags ? bags->FindItemByClassId(int32_t(id)) : nullptr;
        if (!item) return 0;
        // For items the id passed in is a class id. The record stores the runtime id of the item
        // found in dwId and keeps the class in dwClassId, the form that dragging, loading and
        // ticking expect.
        record.dwId = item->m_RuntimeId;
        record.dwClassId = id;
    }
    if (!MakeShortcut(slot, record)) return 0;
    m_nSavePending = 1;
    RefreshVisibility();
    return 1;
}

int CUiShortcut::PlaceMain(uint16_t type, uint32_t id, int32_t page, int32_t index) {
    // Cutting to 16 bits turns a negative number into a large one, so -1 becomes 65535 and the
    // upper bound rejects it. Pages count from 1 and indexes from 0: page 2, index 3 is
    // MainSlot(1, 3). The id is cut to 16 bits as well.
    const int32_t p = int32_t(uint16_t(page));
    const int32_t i = int32_t(uint16_t(index));
    if (p < 1 || p > MAX_MAIN_SHORTCUT_PAGE_NUM || i > MAIN_SHORTCUT_NUM - 1) return 0;
    return Place(MainSlot(p - 1, i), type, uint32_t(uint16_t(id)));
}

int CUiShortcut::PlaceGrid(uint16_t type, uint32_t id, int32_t line, int32_t column) {
    // Line and column count from 0 here, unlike in the key commands, which count from 1. Negative
    // values become large in the cut to 16 bits and fail the upper bound.
    const int32_t l = int32_t(uint16_t(line));
    const int32_t c = int32_t(uint16_t(column));
    if (l > MAX_SHORTCUT_LINE - 1 || c > MAX_SHORTCUT_COLUMN - 1) return 0;
    return Place(GridSlot(l, c), type, uint32_t(uint16_t(id)));
}

int CUiShortcut::AddSkillShortcut(int32_t id, int32_t page, int32_t index) { return PlaceMain(1, uint32_t(id), page, index); }
int CUiShortcut::AddItemShortcut(int32_t classId, int32_t page, int32_t index) {
    return PlaceMain(2, uint32_t(classId), page, index);
}
int CUiShortcut::AddMiscShortcut(int32_t id, int32_t page, int32_t index) { return PlaceMain(4, uint32_t(id), page, index); }
int CUiShortcut::AddSkillShortcutAt(int32_t id, int32_t line, int32_t column) {
    return PlaceGrid(1, uint32_t(id), line, column);
}
int CUiShortcut::AddItemShortcutAt(int32_t classId, int32_t line, int32_t column) {
    return PlaceGrid(2, uint32_t(classId), line, column);
}

// ---------------------------------------------------------------- pages and keys

void CUiShortcut::SetPage(int32_t page) {
    if (page < 1 || page > MAX_MAIN_SHORTCUT_PAGE_NUM || page == m_nCurPage) return;
    // The buttons still carry the cooldown, hint flag and texts of the old page. Tick skips empty
    // slots, so without this reset an empty slot on the new page would keep the old page's count
    // and cooldown.
    for (ui::QvUiWidget* button : m_apMainButtons) {
        if (!button) continue;
        button->SetCoolDown(0.0);
        button->ModifyFlag(0, FLAG_HINT);
        button->SetOverlayText("", BAR_COUNT_ALIGN, 0, 0xffffffff, 0);
        button->SetOverlayText2("", BAR_KEY_ALIGN, 0, 0xffffffff, 0);
    }
    m_nCurPage = page;
    if (m_pLbPageNumber) m_pLbPageNumber->SetText(std::to_string(page).c_str());
    for (int index = 0; index < MAIN_SHORTCUT_NUM; ++index) {
        ui::QvUiWidget* button = m_apMainButtons[size_t(index)];
        if (!button) continue;
        SShortcutSlot& slot = MainSlot(page - 1, index);
        // The map must change before UpdateKeyText, which does nothing for a slot that is not the
        // shown one. From here on clicks and drags on this button reach the new page's slot.
        m_mapButtonSlot[button] = &slot;
        // Set even when the new slot is empty: its null images remove the old page's icon.
        if (auto* typed = dynamic_cast<ui::QvUiButton*>(button))
            typed->SetImages(slot.apImages[0], slot.apImages[2], slot.apImages[3], slot.apImages[1]);
        if (slot.wType != 0) button->ModifyFlag(FLAG_HINT, 0);
        UpdateKeyText(slot);
    }
}

void CUiShortcut::UpdateKeyText(SShortcutSlot& slot) {
    if (!IsShownSlot(slot)) return;
    char command[48];
    if (slot.nIsMain) std::snprintf(command, sizeof command, "MainShortcut(%d)", slot.nColumn);
    else std::snprintf(command, sizeof command, "Shortcut(%d,%d)", slot.nLine + 1, slot.nColumn + 1);
    const SKeySettingLineItem* key = slot.wType != 0 ? GetUiKeySetting().GetCommandKey(command) : nullptr;
    slot.pBtnShortcut->SetOverlayText2(key ? key->strKey.c_str() : "", BAR_KEY_ALIGN, 0, 0xffffffff, 0);
}

void CUiShortcut::UpdateAllKeyTexts() {
    if (m_nCurPage >= 1)
        for (SShortcutSlot& slot : m_aMain[size_t(m_nCurPage - 1)]) UpdateKeyText(slot);
    for (auto& line : m_aShortcut)
        for (SShortcutSlot& slot : line) UpdateKeyText(slot);
}

// ---------------------------------------------------------------- bars, visibility and layout

bool CUiShortcut::IsBarSlot(int line, int column) const { return BarOf(line, column) >= 0; }

int CUiShortcut::BarOf(int line, int column) const {
    if (line == 15) return column < 12 ? 2 : 3;
    if (line >= 3 && line <= 14 && column == 22) return 0;
    if (line >= 3 && line <= 14 && column == 23) return 1;
    return -1;
}

void CUiShortcut::ToggleBar(int bar, int32_t value) {
    // A value other than 0 or 1 leaves the bar as it is, so a sender can change one bar without
    // knowing the state of the others.
    if (value != 0 && value != 1) return;
    m_anBarOn[size_t(bar)] = value;
    for (int line = 0; line < MAX_SHORTCUT_LINE; ++line)
        for (int column = 0; column < MAX_SHORTCUT_COLUMN; ++column)
            if (BarOf(line, column) == bar) GridSlot(line, column).nEnabled = value;
}

// Records the states only; the buttons follow at the next RefreshVisibility.
void CUiShortcut::Event_ToggelShortcut(int32_t right1, int32_t right2, int32_t leftDown, int32_t rightDown,
                                       int32_t always) {
    const int32_t values[BAR_COUNT] = {right1, right2, leftDown, rightDown};
    for (int bar = 0; bar < BAR_COUNT; ++bar) ToggleBar(bar, values[bar]);
    if (always == 0 || always == 1) m_nAlwaysShow = always;
}

void CUiShortcut::LoadBarSettings() {
    m_bLocked = BarSetting("LockActionBar") != 0;
    const auto lock = [this](ui::QvUiWidget* button) {
        // ModifyFlag takes the flags to add first and those to remove second. A locked button can
        // no longer be dragged from, but it still takes drops, as FLAG_DRAG_IN is left alone.
        if (button) m_bLocked ? button->ModifyFlag(0, FLAG_DRAG_OUT) : button->ModifyFlag(FLAG_DRAG_OUT, 0);
    };
    for (auto& line : m_aShortcut)
        for (SShortcutSlot& slot : line) lock(slot.pBtnShortcut);
    for (ui::QvUiWidget* button : m_apMainButtons) lock(button);
    // The comparisons turn each stored value into 0 or 1. Without them a stored 5, for example,
    // would be ignored by ToggleBar and the bar would keep its former state.
    Event_ToggelShortcut(BarSetting(BAR_SETTING_KEYS[0]) != 0, BarSetting(BAR_SETTING_KEYS[1]) != 0, BarSetting(BAR_SETTING_KEYS[2]) != 0,
                         BarSetting(BAR_SETTING_KEYS[3]) != 0, BarSetting("AlwaysShowActionBar") != 0);
    RefreshVisibility();
}

// Works in the world layer only, so that a load or a settings change on another screen does not
// bring the bars up there.
void CUiShortcut::RefreshVisibility() {
    UiMain* root = GetUiMain();
    if (!root || root->GetCurrentLayer() != UiMain::LAYER_WORLD) return;
    for (auto& line : m_aShortcut) {
        for (SShortcutSlot& slot : line) {
            if (!slot.pBtnShortcut) continue;
            // An enabled bar shows its filled slots; the empty ones appear only with the
            // always-show setting or while OnDesktopDragBegin has them shown as drop targets.
            const bool show = slot.nEnabled && (slot.wType != 0 || m_nAlwaysShow);
            show ? slot.pBtnShortcut->Show() : slot.pBtnShortcut->Hide();
        }
    }
}

// Places the grid from the configured resolution, scaled against 1024 x 768. At 1920 x 1080 the
// scales are 1.875 and 1.40625, so buttons are 45 wide and the gaps 7 across and 5 down. A missing
// or non-positive setting falls back to 1024 or 768.
void CUiShortcut::LayoutGrid() {
    if (!m_pDesktop) return;
    int32_t w = 1024;
    int32_t h = 768;
    if (CGameClient* client = GetGameClient()) {
        if (!client->GetUserConfig().GetInt("Graph", "W", &w) || w <= 0) w = 1024;
        if (!client->GetUserConfig().GetInt("Graph", "H", &h) || h <= 0) h = 768;
    }
    const double x = double(w) / 1024.0;
    const double y = double(h) / 768.0;
    // The smaller scale is used for both sides, which keeps the buttons square on a wide screen.
    const int32_t size = int32_t(32.0 * std::min(x, y));
    const int32_t gapX = int32_t(4.0 * x);
    const int32_t gapY = int32_t(4.0 * y);
    const ui::SUiRect view = m_pDesktop->GetViewport();
    int32_t tops[MAX_SHORTCUT_LINE];
    // Upwards from line 15, whose bottom is 87 units above the desktop's bottom.
    int32_t bottom = view.bottom + 1 - int32_t(87.0 * y);
    for (int line = MAX_SHORTCUT_LINE - 1; line >= 0; --line) {
        tops[line] = bottom - size;
        bottom = tops[line] - gapY;
    }
    // Rectangles include their right and bottom edges, hence the - 1 here and the + 1 wherever a
    // viewport edge is the starting point.
    const auto place = [&](int line, int column, int32_t left) {
        if (ui::QvUiWidget* button = GridSlot(line, column).pBtnShortcut)
            button->SetRect({left, tops[line], left + size - 1, tops[line] + size - 1}, true, false, false);
    };
    // Columns 0 to 11 are laid from the left edge inwards and 23 down to 12 from the right edge
    // inwards, so the middle of the screen stays free. At scale 1 and 1024 wide, column 23 starts
    // at 988 and column 22 at 952.
    for (int line = 0; line < MAX_SHORTCUT_LINE - 1; ++line) {
        int32_t left = view.left + gapX;
        for (int column = 0; column <= 11; ++column, left += size + gapX) place(line, column, left);
        int32_t right = view.right + 1 - gapX;
        for (int column = 23; column >= 12; --column, right -= size + gapX) place(line, column, right - size);
    }
    const int32_t centre = view.left + view.Width() / 2;
    int32_t right = centre - int32_t(2.0 * x);
    for (int column = 11; column >= 0; --column, right -= size + gapX) place(15, column, right - size);
    int32_t left = centre + int32_t(2.0 * x);
    for (int column = 12; column <= 23; ++column, left += size + gapX) place(15, column, left);
}

// Gives the height just above a line, one gap over its buttons, so the answer depends on
// LayoutGrid having placed them. MAX_SHORTCUT_LINE itself is accepted and stands for the space
// below the grid: 768 - 60 = 708 in a viewport 768 high.
int CUiShortcut::GetShortcutLineTopPos(int32_t line) const {
    if (line < 0 || line > MAX_SHORTCUT_LINE) {
        UiProcessError("(nLine >= 0) && (nLine <= MAX_SHORTCUT_LINE)", __LINE__, "CUiShortcut::GetShortcutLineTopPos");
        return 0;
    }
    const ui::SUiRect view = m_pDesktop ? m_pDesktop->GetViewport() : ui::SUiRect{0, 0, 1023, 767};
    const double y = double(view.Height()) / 768.0;
    if (line == MAX_SHORTCUT_LINE) return view.Height() - int32_t(60.0 * y);
    const SShortcutSlot& slot = m_aShortcut[size_t(line)][0];
    const int32_t top = slot.pBtnShortcut ? slot.pBtnShortcut->GetRect().top : 0;
    return top - int32_t(4.0 * y);
}

// A null or empty section name counts as a change of everything and refreshes both settings and
// layout.
void CUiShortcut::Event_ConfigChange(const char* section) {
    const char* name = section ? section : "";
    if (!*name || std::strcmp(name, BAR_SECTION) == 0) LoadBarSettings();
    if (!*name || std::strcmp(name, "Graph") == 0) LayoutGrid();
}

void CUiShortcut::Event_KeySettingChange() { UpdateAllKeyTexts(); }

// ---------------------------------------------------------------- use

void CUiShortcut::OnSlotEvent(int32_t kind, SShortcutSlot* slot) {
    if (!slot) return;
    // Only a key press lights the slot; each other kind puts the light out, so the key-up event
    // has to arrive to end it.
    if (slot->pBtnShortcut) slot->pBtnShortcut->SetForceHighlight(kind == KIND_KEYDOWN);
    // Comes before the test for an empty slot, so empty slots sound too. A key press is silent and
    // its release makes the sound.
    if (kind != KIND_KEYDOWN) {
        if (m_fnSound) m_fnSound("ui_shortcut.wav");
        else if (qv_audio::QvSound* sound = qv_audio::QvSound::GetInstance())
            sound->PlaySound("ui_shortcut.wav", false, 1.0f, qv_base::QvVector3(0.0f, 0.0f, 0.0f));
    }
    if (slot->wType == 0) return;
    // Receivers get a pointer to the live slot, not a copy. The cast to SShortcut before the cast
    // to void* matters: the receiver casts back from void* and must find the address of that base
    // part.
    if (qv_base::QvEventBroadcast* broadcast = BarBroadcast())
        broadcast->SendEvent(&g_evOnShortcut, kind, int32_t(slot->wType), static_cast<void*>(static_cast<SShortcut*>(slot)),
                             static_cast<void*>(slot->pBtnShortcut));
}

void CUiShortcut::OnSlotLClick(ui::QvUiWidget* sender, ui::SUiEventArgs*) { OnSlotEvent(KIND_LCLICK, SlotOfButton(sender)); }
void CUiShortcut::OnSlotRClick(ui::QvUiWidget* sender, ui::SUiEventArgs*) { OnSlotEvent(KIND_RCLICK, SlotOfButton(sender)); }
void CUiShortcut::OnSlotDoubleClick(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    OnSlotEvent(KIND_DBLCLICK, SlotOfButton(sender));
}
void CUiShortcut::OnSlotHint(ui::QvUiWidget* sender, ui::SUiEventArgs*) { OnSlotEvent(KIND_HINT, SlotOfButton(sender)); }

// Line and column count from 1, as in the command text that UpdateKeyText builds. State 2 is the
// release of the key; other states count as a press.
void CUiShortcut::Event_Shortcut(int32_t state, int32_t line, int32_t column) {
    if (line < 1 || line > MAX_SHORTCUT_LINE || column < 1 || column > MAX_SHORTCUT_COLUMN) return;
    OnSlotEvent(state == 2 ? KIND_KEYUP : KIND_KEYDOWN, &GridSlot(line - 1, column - 1));
}

void CUiShortcut::Event_MainShortcut(int32_t state, int32_t index) {
    if (index < 0 || index > MAIN_SHORTCUT_NUM - 1) return;
    // Before the first load no page is current, and page 0 would index in front of the pages.
    if (m_nCurPage < 1 || m_nCurPage > MAX_MAIN_SHORTCUT_PAGE_NUM) {
        UiProcessError("(m_nCurPage >= 1) && (m_nCurPage <= MAX_MAIN_SHORTCUT_PAGE_NUM)", __LINE__,
                       "CUiShortcut::Event_MainShortcut");
        return;
    }
    OnSlotEvent(state == 2 ? KIND_KEYUP : KIND_KEYDOWN, &MainSlot(m_nCurPage - 1, index));
}

void CUiShortcut::Event_MainShortcutPage(int32_t state, int32_t page) {
    // Acts on the press only; reacting to the release as well would request the same page twice.
    if (state != 2) SetPage(page);
}

void CUiShortcut::OnPageButton(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    if (sender == m_pBtPageUp) SetPage(m_nCurPage - 1);
    else if (sender == m_pBtPageDown) SetPage(m_nCurPage + 1);
}

// ---------------------------------------------------------------- drags

void CUiShortcut::OnDragBegin_Shortcut(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    if (SShortcutSlot* slot = SlotOfButton(sender)) SetDragData(*slot, sender);
}

void CUiShortcut::OnDragEnd_Shortcut(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    // Dropped on nothing: thrown away.
    SShortcutSlot* slot = SlotOfButton(sender);
    if (!slot) return;
    const bool had = slot->wType != 0;
    ClearShortcut(*slot);
    if (had || slot == &m_Temp) m_nSavePending = 1;
}

// Puts the dragged record into the target. If shortcut A is dragged from slot 5 onto slot 9
// holding B, B moves to the held button and goes on being dragged, A is written to slot 9 and slot
// 5 is emptied. B then lands with the next drop, or is thrown away by OnDragEnd_Shortcut.
void CUiShortcut::OnDragIn_Shortcut(ui::QvUiWidget* sender, ui::SUiEventArgs* args) {
    static const char* const op = "CUiShortcut::OnDragIn_Shortcut";
    SShortcutSlot* target = SlotOfButton(sender);
    if (!target || target == &m_Temp) {
        UiProcessError("pUiShortcut", __LINE__, op);
        return;
    }
    ui::QvUiWidget* source = args ? args->GetPointer<ui::QvUiWidget>(0) : nullptr;
    if (!source) {
        UiProcessError("pDragOutWidget", __LINE__, op);
        return;
    }
    const SShortcut* dragged = GetDragData(source);
    if (!dragged || dragged->wType == 0) return;
    const SShortcut record = *dragged;   // the drag slot changes when the held button starts its drag
    SShortcutSlot* from = SlotOfButton(source);
    // Guards a drop from the held button onto a filled slot: m_Temp is both the source and the new
    // home of the displaced shortcut. Clearing the source at the end would then delete what was
    // just picked up.
    bool heldEmptied = false;
    if (target->wType != 0) {
        if (m_Temp.wType != 0) {
            ClearShortcut(m_Temp);
            heldEmptied = true;
        }
        static_cast<SShortcut&>(m_Temp) = static_cast<const SShortcut&>(*target);
        // The copy above also brought over the target's slot id and source, so both are put back
        // to what the held button must have.
        m_Temp.wSlot = 0;
        m_Temp.wSource = SOURCE_HELD;
        (void)MakeShortcut(m_Temp, m_Temp);
        if (m_pDesktop && m_Temp.pBtnShortcut) m_pDesktop->BeginDrag(m_Temp.pBtnShortcut);
        ClearShortcut(*target);
    }
    (void)MakeShortcut(*target, record);
    if (target->pBtnShortcut && IsShownSlot(*target)) target->pBtnShortcut->RefreshHint();
    // Only shortcuts from these bars are moved. A record from another window has a different
    // source and leaves its origin untouched.
    if ((record.wSource == SOURCE_SLOT || record.wSource == SOURCE_HELD) && !heldEmptied && from) ClearShortcut(*from);
    m_nSavePending = 1;
}

// Shows all bar slots during a drag, also the empty ones, so that there is something to drop on.
// The other grid positions stay hidden.
void CUiShortcut::OnDesktopDragBegin(ui::QvUiWidget*, ui::SUiEventArgs*) {
    UiMain* root = GetUiMain();
    if (!root || root->GetCurrentLayer() != UiMain::LAYER_WORLD) return;
    for (int line = 0; line < MAX_SHORTCUT_LINE; ++line)
        for (int column = 0; column < MAX_SHORTCUT_COLUMN; ++column)
            if (IsBarSlot(line, column) && GridSlot(line, column).pBtnShortcut)
                GridSlot(line, column).pBtnShortcut->Show();
}

void CUiShortcut::OnDesktopDragIn(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // A swap leaves the held shortcut dragging: the bars stay shown for it.
    if (!m_pDesktop || !m_pDesktop->GetDragWidget()) RefreshVisibility();
}

void CUiShortcut::OnDesktopDragEnd(ui::QvUiWidget*, ui::SUiEventArgs*) { RefreshVisibility(); }

// ---------------------------------------------------------------- save and load

std::vector<uint8_t> CUiShortcut::MakeShortcutBlock() const {
    std::vector<uint8_t> block;
    int16_t count = 0;
    // Leaves room for the count, which is known only after the loop and written into these two
    // bytes at the end.
    block.resize(2);
    for (const auto& [id, slot] : m_mapShortcut) {
        // Empty slots are left out, so a removed shortcut is saved by its absence.
        if (slot->wType == 0) continue;
        BarPutU16(block, id);
        BarPutU16(block, slot->wType);
        BarPutU32(block, slot->dwId);
        BarPutU32(block, slot->dwClassId);
        BarPutU16(block, 0);
        BarPutU16(block, 0);   // padding, written as 0
        ++count;
    }
    block[0] = uint8_t(uint16_t(count));
    block[1] = uint8_t(uint16_t(count) >> 8);
    return block;
}

bool CUiShortcut::SendPacket(qv_base::QvMemPacket& packet) {
    if (m_fnSender) return m_fnSender(packet);
    CGameClient* client = GetGameClient();
    return client && client->Send(&packet);
}

// Sends the whole arrangement, not the changes. The pending mark is cleared only after a
// successful send, so a failed one is tried again at the next timer tick.
bool CUiShortcut::Save() {
    static const char* const op = "CUiShortcut::Save";
    if (!User()) return false;
    // Bars that were never loaded and never changed are not the player's
    // arrangement: sending them would wipe the one the server keeps.
    if (m_nCurPage == 0 && !m_nSavePending) return false;
    qv_base::QvMemPacket* packet = GetMemPacket();
    if (!UI_CHECK(packet, op)) return false;
    const std::vector<uint8_t> block = MakeShortcutBlock();
    packet->BeginWrite();
    const bool written = packet->WriteValue(MSG_SAVE_SHORTCUT) && packet->WriteBlock(block.data(), int32_t(block.size()));
    if (!written || packet->IsError() || !SendPacket(*packet)) {
        UiProcessError("nRetCode", __LINE__, op);
        return false;
    }
    m_nSavePending = 0;
    return true;
}

// Returns false only when the count itself does not fit. Slots that the block does not mention
// keep their content, because nothing is cleared beforehand.
bool CUiShortcut::LoadBlock(std::span<const uint8_t> block) {
    if (block.size() < 2) return false;
    int32_t count = int16_t(BarU16(block.data()));
    size_t at = 2;
    // Stops at the count or at the last complete record, whichever comes first; a negative count
    // reads nothing. Both continue statements below still run the step, so a skipped record is
    // consumed.
    for (; count > 0 && at + RECORD_SIZE <= block.size(); --count, at += RECORD_SIZE) {
        const uint8_t* p = block.data() + at;
        SShortcut record;
        record.wSlot = BarU16(p);
        record.wType = BarU16(p + 2);
        record.dwId = BarU32(p + 4);
        record.dwClassId = BarU32(p + 8);
        if (!BarKnownType(record.wType)) {
            if (qv_base::QvLog* log = qv_base::GetLogger())
                log->Error("s2c_shortcut: slot %u has the unknown type %u; skipped\n", unsigned(record.wSlot),
                           unsigned(record.wType));
            continue;
        }
        SShortcutSlot* slot = FindSlot(record.wSlot);
        if (!slot) continue;
        if (record.wType == 0) ClearShortcut(*slot);
        else (void)MakeShortcut(*slot, record);
    }
    return true;
}

// Returns 0 for success and 1 for an error. Loading does not mark the arrangement as changed, so
// it is not sent straight back.
int CUiShortcut::Load(qv_base::QvMemPacket* packet) {
    static const char* const op = "CUiShortcut::Load";
    if (!packet) {
        UiProcessError("pPacket", __LINE__, op);
        return 1;
    }
    const void* data = nullptr;
    int32_t length = 0;
    if (!packet->ReadBlock(data, length) || length < 0) {
        UiProcessError("nRetCode", __LINE__, op);
        return 1;
    }
    // A block too short for its count reads nothing; it is still no error.
    if (length >= 3) (void)LoadBlock({static_cast<const uint8_t*>(data), size_t(length)});
    // On the first load this leaves page 0, which also allows Save to run from then on. If page 1
    // is already shown the call does nothing, and MakeShortcut has by then updated the visible
    // buttons itself.
    SetPage(1);
    RefreshVisibility();
    return 0;
}

void CUiShortcut::OnTimer(int32_t timerId) {
    CGameObject::OnTimer(timerId);
    if (timerId == SAVE_TIMER && m_nSavePending) (void)Save();
}

// ---------------------------------------------------------------- cooldowns

CGameUser* CUiShortcut::User() const { return m_fnUser ? m_fnUser() : GetUser(); }

// The own cooldown counts while it runs, otherwise the public one. At now 2000, an end of 5000
// with length 10000 gives 0.3; if the own end was 1500, a public end of 2500 with length 1000
// gives 0.5. An end of 0 means none is set.
double CUiShortcut::CooldownValue(uint32_t end, int32_t length, uint32_t publicEnd, int32_t publicLength,
                                  uint32_t now) {
    if (end == 0 || int32_t(end - now) < 0) return BarRemaining(publicEnd, now, publicLength);
    return BarRemaining(end, now, length);
}

// Prefers the clock of the skill system, because the cooldown ends are compared with this time; a
// clock with another starting point would give wrong remainders.
uint32_t CUiShortcut::Now() const {
    if (m_fnClock) return m_fnClock();
    if (CGsSkill* skills = GetSkillSystem()) return skills->NowMs();
    return qv_base::qvPlatformClock().TickMs();
}

// Returns the part of the button to cover: 1.0 when the player lacks the skill or its precondition
// fails, otherwise the remaining cooldown. The hint is offered only for a skill the player has.
double CUiShortcut::TickSkillShortcut(SShortcutSlot& slot, CGameUser& user, uint32_t now, bool& hint) {
    CSkillContainer* skills = user.GetSkills();
    CSkillInstance* skill = skills ? skills->GetSkill(int32_t(slot.dwId)) : nullptr;
    hint = skill != nullptr;
    if (!skill) return 1.0;
    CGsSkillClt* client = GetSkillClt();
    CSkillOperator_Clt* op = client ? client->GetOperator() : nullptr;
    if (op && !op->CheckPrecondition(skill)) return 1.0;
    // The same test as in CooldownValue, so the length is worked out only when it will be used;
    // otherwise the 0 passed on is ignored in favour of the public cooldown.
    const bool cooling = skill->m_dwCDEnd != 0 && int32_t(skill->m_dwCDEnd - now) >= 0;
    return CooldownValue(skill->m_dwCDEnd, cooling ? skills->UseSkill_CDTime(skill) : 0, skills->GetPublicCDEnd(),
                         skills->GetPublicCD(), now);
}

double CUiShortcut::TickItemShortcut(SShortcutSlot& slot, CGameUser& user, uint32_t now, std::string& count) {
    CItemContainer* bags = user.GetItems();
    CItemInstance* item = bags ? bags->FindItem(slot.dwId) : nullptr;
    if (!item && bags) {
        // The item was used up or moved away: another of its class takes its place.
        item = bags->FindItemByClassId(int32_t(slot.dwClassId));
        // The slot now follows the replacement item. This does not mark the arrangement for
        // saving, and the class id stays the same, so a saved runtime id that has gone stale can
        // be replaced this way again.
        if (item) slot.dwId = item->m_RuntimeId;
    }
    // An item that is worn shows as ready even if it is not in the bags or cannot be used;
    // otherwise the button is fully covered. The slot is captured by reference, so a replaced
    // runtime id is the one looked up.
    const auto equipped = [&]() {
        CCreatureEquipments* worn = user.GetEquipments();
        return worn && worn->FindEquipment(slot.dwId) ? 0.0 : 1.0;
    };
    if (!item) return equipped();
    const CItemClass* row = item->GetItemClass();
    // Counts all items of the class, not just this stack. It is done before the usability test, so
    // the number also shows on an item that cannot be used now.
    if (row && row->m_bCountable) count = std::to_string(bags->CountItems(int32_t(slot.dwClassId)));
    CGsItemClt* client = GetItemClt();
    CItemOperator_Clt* op = client ? client->GetOperator() : nullptr;
    if (op && !op->CanUseItem(item)) return equipped();
    uint32_t end = item->m_CooldownEnd;
    const uint32_t classEnd = bags->GetCooldownEnd(item->GetClassId());
    // The later of the item's own end and its class's end wins: 5000 and 8000 give 8000. The
    // signed difference keeps the comparison right when the counter wraps, and 0 stands for no
    // cooldown.
    if (classEnd != 0 && (end == 0 || int32_t(classEnd - end) > 0)) end = classEnd;
    if (end == 0 || int32_t(end - now) < 0) {
        CSkillContainer* skills = user.GetSkills();
        return skills ? BarRemaining(skills->GetPublicCDEnd(), now, skills->GetPublicCD()) : 0.0;
    }
    // The length comes from the class's CDTime expression, evaluated for this user, and only while
    // a cooldown runs. Without an expression it stays 0 and the item shows as ready.
    double length = 0.0;
    if (row && row->m_ReleaseParam.CDTime)
        (void)GetSkillHost().Eval(row->m_ReleaseParam.CDTime.get(), &user, nullptr, nullptr, &length);
    return length > 0.0 ? BarRemaining(end, now, int32_t(length)) : 0.0;
}

void CUiShortcut::TickSlot(SShortcutSlot& slot, CGameUser& user, uint32_t now) {
    ui::QvUiWidget* button = slot.pBtnShortcut;
    if (!button || slot.wType == 0) return;
    // Actions have no cooldown and no precondition here, so they always show as ready with a hint.
    if (slot.wType == 4) {
        button->ModifyFlag(FLAG_HINT, 0);
        slot.dCoolDown = 0.0;
        button->SetCoolDown(0.0);
        return;
    }
    double value = 0.0;
    if (slot.wType == 1) {
        bool hint = false;
        value = TickSkillShortcut(slot, user, now, hint);
        hint ? button->ModifyFlag(FLAG_HINT, 0) : button->ModifyFlag(0, FLAG_HINT);
    } else if (slot.wType == 2) {
        std::string count;
        value = TickItemShortcut(slot, user, now, count);
        // Written only when the text differs, as this runs for each slot on each tick. An empty
        // count also removes a number left from before.
        if (count != button->GetOverlayText(0).text) button->SetOverlayText(count.c_str(), BAR_COUNT_ALIGN, 0, 0xffffffff, 0);
    }
    slot.dCoolDown = std::max(0.0, value);
    button->SetCoolDown(slot.dCoolDown);
}

void CUiShortcut::Tick(int32_t) {
    if (!m_bInit) return;
    // Outside the world there is nothing to cool down (and nothing to log each frame).
    CGameUser* user = User();
    if (!user) return;
    const uint32_t now = Now();
    // Only the current page is ticked. The other pages share its buttons and would overwrite their
    // cooldown and count.
    if (m_nCurPage >= 1)
        for (SShortcutSlot& slot : m_aMain[size_t(m_nCurPage - 1)]) TickSlot(slot, *user, now);
    for (int line = 0; line < MAX_SHORTCUT_LINE; ++line) {
        for (int column = 0; column < MAX_SHORTCUT_COLUMN; ++column) {
            SShortcutSlot& slot = GridSlot(line, column);
            // Positions outside the four bars are skipped even when a shortcut is stored there.
            // Filled slots of a bar that is switched off are still ticked, so they are up to date
            // when it is shown.
            if (IsBarSlot(line, column) && (slot.nEnabled || slot.wType != 0)) TickSlot(slot, *user, now);
        }
    }
}
