#pragma once
// CUiCharacterAttrib: the character window "layWorld.frmAll" with four pages
// chosen by tab buttons: the user page (name, school, PK value, statistics,
// damage, armour and chances, each explained by a two-line hint, and the
// experience, health and nimbus bars), the god page (shown after the god
// system's level check), the reputation page (five credit rows with a scroll
// bar) and the action page (sit or stand, practice, normal attack and fuse,
// clicked or dragged onto the shortcut bars). It also carries out those four
// actions when they are used from the bars ("OnShortcut" of type 4). A member
// of the world layer. Main thread only.
#include "qvui_event.h"
#include "ui_game_widget.h"
#include "ui_widget_refs.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qv_base {
class QvEventListener;
}
class CGameUser;
struct SCreatureAttr;

class CUiCharacterAttrib final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiCharacterAttrib)
public:
    static constexpr int PAGE_COUNT = 4;
    static constexpr int CREDIT_ROWS = 5;
    static constexpr int ACTION_COUNT = 4;
    static constexpr uint32_t NAME_GREY = 0xffe0e0e0;
    static constexpr uint32_t NAME_YELLOW = 0xfffcff00;
    static constexpr uint32_t NAME_RED = 0xffc30000;
    static constexpr uint32_t HINT_TITLE_COLOR = 0xffe0e0e0;
    static constexpr uint32_t HINT_TEXT_COLOR = 0xffdddd22;
    static constexpr uint16_t SOURCE_ACTION_BUTTON = 5;
    static constexpr int32_t SYSTEM_FLAGS = 18;
    static constexpr int32_t SYSTEM_CHANNEL = 7;

    // What the window reads: the local player, and the fuse and bag windows it opens.
    using UserLookup = std::function<CGameUser*()>;
    using ItemWindowsOpener = std::function<void()>;

    CUiCharacterAttrib() = default;
    ~CUiCharacterAttrib() override;
    CUiCharacterAttrib(const CUiCharacterAttrib&) = delete;
    CUiCharacterAttrib& operator=(const CUiCharacterAttrib&) = delete;

    // Binds every widget, attaches and subscribes; false, logged, when the
    // layout lacks a widget (nothing then stays bound).
    [[nodiscard]] bool Init() override;
    void Refresh() override;
    void Show() override;
    void Hide() override;
    void Release();
    void Tick(int32_t) {}
    bool IsShown() const;

    void SelectPage(int32_t page);
    int32_t GetPage() const { return m_nPage; }
    // The reputation page from the player's credit list.
    void RefreshCredit();
    // The credit entry's row (null: cleared and hidden).
    void SetCreditRow(int row, const int16_t* forceId, const int32_t* credit);

    void SetUserLookup(UserLookup lookup) { m_fnUser = std::move(lookup); }
    void SetItemWindowsOpener(ItemWindowsOpener opener) { m_fnItemWindows = std::move(opener); }

    // A credit row's figures: the force's level 0 to 10, the credit reached
    // within the level and the level's step ("done/step"), the bar's value.
    // A full credit under 10 has no step: level 0 and an empty bar.
    struct SCreditProgress {
        int32_t level = 0;
        int64_t done = 0;
        uint32_t step = 0;
        double bar = 0.0;
    };
    static SCreditProgress CreditProgress(int32_t fullCredit, int32_t value);
    // The first entry the rows show: position × (count − 5) / (maximum − minimum)
    // of the scroll bar, held to 0 .. count − 1 (0 for five entries or fewer).
    static int32_t FirstCreditShown(int32_t count, int32_t position, int32_t minimum, int32_t maximum);

    // The hint subject of a label ("labDex" or its caption "897"), -1 for none.
    static int SubjectOf(const std::string& name);

    // Events of the broadcast.
    void Event_ToggleAttribute(int32_t trigger);
    void Event_CreatureChanged(void* creature);
    void Event_CreatureAttribChanged(void* creature, int8_t attribute);
    void Event_OnShortcut(int32_t kind, int32_t type, void* record, void* button);

private:
    struct SCreditRow {
        ui::QvUiWidget* pRow = nullptr;
        ui::QvUiWidget* pName = nullptr;
        ui::QvUiWidget* pLevel = nullptr;
        ui::QvUiWidget* pNext = nullptr;
        ui::QvUiWidget* pBar = nullptr;
    };

    void OnTab(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnGodTab(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnActionButton(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDragAction(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnScrollCredit(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHintAttrib(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    // Carries out action 1 to 4; hideAfterPractice: the button hides the window, the bar does not.
    void UseAction(uint32_t action, bool hideAfterPractice);
    CGameUser* User() const;
    void SetText(const char* name, const std::string& text);
    bool IsLocalPlayer(void* creature) const;

    CUiWidgetRefs m_refs;
    ui::QvUiWidget* m_pFrame = nullptr;
    std::array<ui::QvUiWidget*, PAGE_COUNT> m_apPages{};
    std::array<ui::QvUiWidget*, PAGE_COUNT> m_apTabs{};
    std::vector<std::pair<std::string, ui::QvUiWidget*>> m_listLabels;   // user-page labels by name
    std::array<SCreditRow, CREDIT_ROWS> m_aCreditRows{};
    ui::QvUiWidget* m_pScrollCredit = nullptr;
    ui::QvUiWidget* m_pBarExp = nullptr;
    ui::QvUiWidget* m_pBarHp = nullptr;
    ui::QvUiWidget* m_pBarNimbus = nullptr;
    std::array<ui::QvUiWidget*, ACTION_COUNT> m_apActions{};
    int32_t m_nPage = 0;
    UserLookup m_fnUser;
    ItemWindowsOpener m_fnItemWindows;
    std::vector<qv_base::QvEventListener*> m_listListeners;
};
