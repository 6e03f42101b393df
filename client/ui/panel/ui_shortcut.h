#pragma once
// CUiShortcut: the player's shortcut bars. The main bar is three pages of ten
// slots shown one page at a time on the ten buttons of "layWorld.frSystemButton";
// a grid of 16 lines by 24 columns of small buttons, made here, holds the four
// optional extra bars (right 1 and 2, left-down, right-down). Slots are filled
// by drags from other windows and from other slots (a drop on a filled slot
// swaps through the held slot, whose shortcut follows the mouse), show icons,
// cooldowns, stack counts and bound keys, raise "OnShortcut" when used, and
// the arrangement is kept on the server (loaded from "s2c_shortcut", written
// back with message 1020 at most once a minute, and at once when the world is
// left or the program quits). The world layer owns the one instance,
// initialises, ticks and shuts it down. Main thread only.
#include "client_hooks.h"
#include "game_object.h"
#include "qvui_event.h"
#include "ui_main.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv_base {
class QvMemPacket;
}
namespace ui {
class IUiImage;
class QvUiDesktop;
class QvUiWidget;
}  // namespace ui
class CGameUser;
class CItemInstance;
class CSkillInstance;

// A slot: its shortcut (slot id, type, id, class id, source) and its button.
struct SShortcutSlot : SShortcut {
    ui::QvUiWidget* pBtnShortcut = nullptr;     // one reference; main slots share a page's ten
    // normal, disabled, highlight, pushed: the icon twice, then "ky_007" twice;
    // one reference each, null while the slot is empty.
    std::array<ui::IUiImage*, 4> apImages{};
    int32_t nEnabled = 0;    // grid slots: the bar holding it is switched on
    int32_t nIsMain = 0;
    int32_t nLine = 0;       // grid line 0..15, or main page 0..2
    int32_t nColumn = 0;     // grid column 0..23, or main index 0..9
    double dCoolDown = 0.0;  // the cooldown value last given to the button (0 ready, 1 covered)
};

class CUiShortcut final : public ui::IUiEventReceiver, public CGameObject, public IUiShortcut {
    QV_OBJECT_DECLARE(CUiShortcut)
public:
    static constexpr int MAX_SHORTCUT_LINE = 16;
    static constexpr int MAX_SHORTCUT_COLUMN = 24;
    static constexpr int MAX_MAIN_SHORTCUT_PAGE_NUM = 3;
    static constexpr int MAIN_SHORTCUT_NUM = 10;
    static constexpr int BAR_SLOT_COUNT = 48;       // the four extra bars
    static constexpr uint16_t FIRST_MAIN_SLOT_ID = 385;
    static constexpr uint16_t LAST_SLOT_ID = 414;
    static constexpr uint16_t MSG_SAVE_SHORTCUT = 1020;
    static constexpr int32_t RECORD_SIZE = 16;
    static constexpr int32_t SAVE_TIMER = 4;         // the save timer's id
    static constexpr int32_t SAVE_PERIOD_MS = 60000;
    static constexpr uint16_t SOURCE_SLOT = 4;
    static constexpr uint16_t SOURCE_HELD = 6;
    static constexpr uint32_t FLAG_HINT = 0x200;
    static constexpr uint32_t FLAG_DRAG_OUT = 0x400;
    static constexpr uint32_t FLAG_DRAG_IN = 0x2000;
    static constexpr uint32_t HELD_FLAGS = 0x1C00;
    // "OnShortcut" kinds.
    static constexpr int32_t KIND_LCLICK = 1, KIND_RCLICK = 2, KIND_DBLCLICK = 3, KIND_KEYUP = 4, KIND_HINT = 5,
                             KIND_KEYDOWN = 6;
    // Bars and their setting keys, in "ToggelShortcut" order: right 1, right 2, left-down, right-down.
    static constexpr int BAR_COUNT = 4;

    // What Save sends through; tests capture it (default: the game client).
    using Sender = std::function<bool(qv_base::QvMemPacket& packet)>;
    // What a slot use plays (default: the sound engine, not positional, volume 1).
    using SoundPlayer = std::function<void(const char* file)>;
    // The millisecond clock of cooldowns (default: the skill system's, else the platform's).
    using Clock = std::function<uint32_t()>;
    // The local player (default: the world stage's).
    using UserLookup = std::function<CGameUser*()>;

    CUiShortcut();
    ~CUiShortcut() override;
    CUiShortcut(const CUiShortcut&) = delete;
    CUiShortcut& operator=(const CUiShortcut&) = delete;

    // On the desktop given (borrowed; it outlives Shutdown). False, logged,
    // when the page widgets or a main button are missing.
    [[nodiscard]] bool Init(ui::QvUiDesktop* desktop);
    // Sends a pending arrangement first; then removes the grid and the held
    // button from the desktop and lets every widget and image go.
    void Shutdown();
    void Tick(int32_t elapsedMs);
    void HideAll();

    // IUiShortcut.
    int Load(qv_base::QvMemPacket* packet) override;
    bool Save() override;
    int AddSkillShortcut(int32_t id, int32_t page, int32_t index) override;
    int AddItemShortcut(int32_t classId, int32_t page, int32_t index) override;
    int AddMiscShortcut(int32_t id, int32_t page, int32_t index) override;
    int AddSkillShortcutAt(int32_t id, int32_t line, int32_t column) override;
    int AddItemShortcutAt(int32_t classId, int32_t line, int32_t column) override;

    // The screen y just above a grid line (16: above the main bar); 0, logged, past 16.
    int GetShortcutLineTopPos(int32_t line) const;
    void SetPage(int32_t page);
    int32_t GetPage() const { return m_nCurPage; }
    // A slot by id (null for 0 or an id not in the map).
    SShortcutSlot* FindSlot(uint16_t id);
    SShortcutSlot& GridSlot(int line, int column) { return m_aShortcut[size_t(line)][size_t(column)]; }
    SShortcutSlot& MainSlot(int page, int index) { return m_aMain[size_t(page)][size_t(index)]; }
    const SShortcutSlot& Held() const { return m_Temp; }
    ui::QvUiWidget* GetHeldButton() const { return m_Temp.pBtnShortcut; }
    bool IsSavePending() const { return m_nSavePending != 0; }
    bool IsAlwaysShow() const { return m_nAlwaysShow != 0; }

    // The record block of every non-empty slot in slot-id order (n, then records).
    std::vector<uint8_t> MakeShortcutBlock() const;
    // Fills the slots a block names; false for a block under the count.
    bool LoadBlock(std::span<const uint8_t> block);

    // Test seams.
    void SetSender(Sender sender) { m_fnSender = std::move(sender); }
    void SetSoundPlayer(SoundPlayer player) { m_fnSound = std::move(player); }
    void SetClock(Clock clock) { m_fnClock = std::move(clock); }
    void SetUserLookup(UserLookup lookup) { m_fnUser = std::move(lookup); }

    // A cooldown's covered part: while the own cooldown (ending at end, of
    // length ms) runs, its remaining part; after it, the public cooldown's.
    // 0 once passed or for a length of 0; never below 0.
    static double CooldownValue(uint32_t end, int32_t length, uint32_t publicEnd, int32_t publicLength, uint32_t now);

    // The bar settings of "interface.advanced.actionbar" and the layout of "Graph".
    void LoadBarSettings();
    void LayoutGrid();
    void RefreshVisibility();
    void UpdateKeyText(SShortcutSlot& slot);
    void UpdateAllKeyTexts();
    // The use of a slot: the pushed look or the sound, then "OnShortcut".
    void OnSlotEvent(int32_t kind, SShortcutSlot* slot);
    void ClearShortcut(SShortcutSlot& slot);

    // Events of the broadcast.
    void Event_Shortcut(int32_t state, int32_t line, int32_t column);
    void Event_MainShortcut(int32_t state, int32_t index);
    void Event_MainShortcutPage(int32_t state, int32_t page);
    void Event_ToggelShortcut(int32_t right1, int32_t right2, int32_t leftDown, int32_t rightDown, int32_t always);
    void Event_ConfigChange(const char* section);
    void Event_KeySettingChange();
    void OnTimer(int32_t timerId) override;

private:
    // Widget handlers.
    void OnPageButton(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnSlotLClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnSlotRClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnSlotDoubleClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnSlotHint(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDragIn_Shortcut(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDragBegin_Shortcut(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDragEnd_Shortcut(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDesktopDragBegin(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDesktopDragIn(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDesktopDragEnd(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

    void AttachSlotHandlers(ui::QvUiWidget* button);
    // The slot a button stands for now (a main button: the current page's).
    SShortcutSlot* SlotOfButton(const ui::QvUiWidget* button);
    // Whether the slot's button shows this slot (a main slot of another page does not).
    bool IsShownSlot(const SShortcutSlot& slot) const;
    // Copies type, id and class id in and gives the button its icon; false without a player.
    bool MakeShortcut(SShortcutSlot& slot, const SShortcut& record);
    void ApplyImages(SShortcutSlot& slot);
    void ReleaseImages(SShortcutSlot& slot);
    void ToggleBar(int bar, int32_t value);
    bool IsBarSlot(int line, int column) const;
    int BarOf(int line, int column) const;
    int PlaceMain(uint16_t type, uint32_t id, int32_t page, int32_t index);
    int PlaceGrid(uint16_t type, uint32_t id, int32_t line, int32_t column);
    int Place(SShortcutSlot& slot, uint16_t type, uint32_t id);
    uint32_t Now() const;
    CGameUser* User() const;
    void TickSlot(SShortcutSlot& slot, CGameUser& user, uint32_t now);
    double TickSkillShortcut(SShortcutSlot& slot, CGameUser& user, uint32_t now, bool& hint);
    double TickItemShortcut(SShortcutSlot& slot, CGameUser& user, uint32_t now, std::string& count);
    bool SendPacket(qv_base::QvMemPacket& packet);

    std::array<std::array<SShortcutSlot, MAX_SHORTCUT_COLUMN>, MAX_SHORTCUT_LINE> m_aShortcut{};
    std::array<std::array<SShortcutSlot, MAIN_SHORTCUT_NUM>, MAX_MAIN_SHORTCUT_PAGE_NUM> m_aMain{};
    SShortcutSlot m_Temp;
    std::map<uint16_t, SShortcutSlot*> m_mapShortcut;
    // The buttons' "user data": the slot each button stands for.
    std::unordered_map<const ui::QvUiWidget*, SShortcutSlot*> m_mapButtonSlot;
    std::array<ui::QvUiWidget*, MAIN_SHORTCUT_NUM> m_apMainButtons{};   // one reference each
    ui::QvUiWidget* m_pBtPageUp = nullptr;
    ui::QvUiWidget* m_pBtPageDown = nullptr;
    ui::QvUiWidget* m_pLbPageNumber = nullptr;
    ui::QvUiDesktop* m_pDesktop = nullptr;
    ui::IUiImage* m_pFrameImage = nullptr;     // "ky_007", shared by every filled slot
    int32_t m_nCurPage = 0;
    int32_t m_nAlwaysShow = 0;
    std::array<int32_t, BAR_COUNT> m_anBarOn{};
    int32_t m_nSavePending = 0;
    bool m_bInit = false;
    bool m_bLocked = false;
    Sender m_fnSender;
    SoundPlayer m_fnSound;
    Clock m_fnClock;
    UserLookup m_fnUser;
    std::vector<qv_base::QvEventListener*> m_listListeners;
};
