#pragma once
// CUiDungeons: the windows of the dungeon the local player is in, bound to
// frames of the world layer: the message window "layWorld.frmDungeonMsg"
// (script messages, the result, a quit button), the protection window
// (Type 1: the protected NPC's level, the bulletin), the escort window
// (Type 2: the elapsed time), the battle panel (Type 3: "layWorld.btn3C" and
// the kill list "layWorld.frmDungeon3C") and the kill tip
// "layWorld.labKiller". A one-second timer follows the dungeon's kind; the
// dungeon client tells it of server events. Owned by the dungeon client.
// Main thread only.
#include "qvui_event.h"
#include "ui_game_widget.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CDungeon;
class CGameCreature;
class CGsDungeonClt;
struct SDungeonActor;
namespace ui {
class QvUiCheckButton;
class QvUiDesktop;
class QvUiEditBox;
class QvUiListBox;
class QvUiWidget;
}  // namespace ui

// The battle list's order: more kills first, then fewer deaths, then the
// lower object id, a strict weak ordering over any actors.
bool BattleListBefore(const SDungeonActor& a, const SDungeonActor& b);
bool BattleOrderBefore(int32_t killsA, int32_t deathsA, uint32_t idA, int32_t killsB, int32_t deathsB, uint32_t idB);
// Whether server markup names pictures only inside the game's data folder
// (no absolute name, drive or ".."); false as well for markup that does not parse.
bool IsDungeonMarkupSafe(const char* xml);

class CUiDungeons final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiDungeons)

public:
    static constexpr int32_t STATE_TIMER = 101;
    static constexpr int32_t STATE_TIMER_MS = 1000;
    static constexpr uint32_t BULLETIN_FADE_AFTER_MS = 10000;
    static constexpr uint32_t SELF_COLOR = 0xFF20E020;
    static constexpr uint32_t OTHER_COLOR = 0xFFE02020;
    // Where a creature's head shows on the screen (false when it does not);
    // the default projects the presented creature's top with the device.
    using ScreenProjector = bool (*)(CGameCreature* creature, int32_t& x, int32_t& y);

    CUiDungeons(ui::QvUiDesktop& desktop, CGsDungeonClt& system);
    ~CUiDungeons() override;

    [[nodiscard]] bool Init() override;
    void Refresh() override {}
    void Show() override {}
    void Hide() override {}
    void OnTimer(int32_t timerId) override;

    void Update(int32_t elapsedMs);
    // Replaces the message's content with the server's rich text.
    void SetMessageText(const char* xml);
    void ShowMessage(bool modal, bool quitButton);
    void HideMessage();
    void SetBulletin(std::string text, uint32_t nowMs) {
        m_strBulletin = std::move(text);
        m_dwBulletinTime = nowMs;
    }
    void ShowBulletin();
    void OnActorDataChanged();
    void ShowKillTip();
    // Rebuilds the kill list of the dungeon (nothing while it is hidden).
    void RefreshBattleList(CDungeon& dungeon);

    bool IsBattleListDirty() const { return m_bBattleListDirty; }
    bool IsBattleFrameWanted() const { return m_bBattleFrameWanted; }
    float GetKillTipAlpha() const { return m_fKillTipAlpha; }
    static void SetScreenProjector(ScreenProjector projector);

private:
    void OnLClick_Quit(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_QuitProtect(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_QuitEscort(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_DropDown(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnShow_BattleFrame(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    // Sends "vuv_dungeon_quit" unless this button sent it within 2 seconds.
    void Quit(uint32_t& lastSent);
    // The quit confirmation; its OK runs onOk.
    void ConfirmQuit(void (CUiDungeons::*onOk)());
    // The OK of the protection's and the escort's quit confirmations.
    void OnQuitProtectOk();
    void OnQuitEscortOk();
    void Release();

    // One line of the kill list: a side's heading or an actor.
    struct SBattleRow {
        int32_t kills;
        int32_t deaths;
        uint32_t id;
        const char* name;   // the actor's name or the heading, alive while the list is filled
        uint32_t color;
        bool heading;
    };

    ui::QvUiDesktop& m_Desktop;
    CGsDungeonClt& m_System;
    std::string m_strBulletin;
    uint32_t m_dwBulletinTime = 0;
    ui::QvUiWidget* m_pFrmMsg = nullptr;
    ui::QvUiWidget* m_pEdtState = nullptr;
    ui::QvUiWidget* m_pLbDungeonName = nullptr;
    ui::QvUiEditBox* m_pEdtContent = nullptr;
    ui::QvUiWidget* m_pBtnQuit = nullptr;
    ui::QvUiWidget* m_pFrmProtect = nullptr;
    ui::QvUiWidget* m_pLbNpcLev = nullptr;
    ui::QvUiWidget* m_pEdbAtcInfo = nullptr;
    ui::QvUiWidget* m_pBtnQuitProtect = nullptr;
    ui::QvUiWidget* m_pFrmEscort = nullptr;
    ui::QvUiWidget* m_pLbTime = nullptr;
    ui::QvUiWidget* m_pLbEscortName = nullptr;
    ui::QvUiWidget* m_pBtnQuitEscort = nullptr;
    bool m_bBattleFrameWanted = true;
    bool m_bBattleListDirty = false;
    uint32_t m_dwKillTipStart = 0;
    float m_fKillTipTop = 0.0f;
    float m_fKillTipAlpha = 1.0f;
    ui::QvUiWidget* m_pBtn3C = nullptr;
    ui::QvUiWidget* m_pFrmDungeon3C = nullptr;
    ui::QvUiListBox* m_pLstInfo = nullptr;
    ui::QvUiCheckButton* m_pChkSelfTeam = nullptr;
    ui::QvUiCheckButton* m_pChkOtherTeam = nullptr;
    ui::QvUiWidget* m_pLabKiller = nullptr;
    ui::QvUiWidget* m_pWgtDropDown = nullptr;
    uint32_t m_dwLastQuit = 0;
    uint32_t m_dwLastQuitProtect = 0;
    uint32_t m_dwLastQuitEscort = 0;
    std::string m_strSelfHeading;
    std::string m_strOtherHeading;
    std::vector<SBattleRow> m_vecRows;   // reused by every rebuild
};
