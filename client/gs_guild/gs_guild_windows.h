#pragma once
// The guild client's windows over the layout "layout/guild.xml": the main
// page "layWorld.frmGuildIndexPage" (CUiGuild: the sorted member list, the
// bulletin, the member counts and the management buttons) and the founding
// page "layWorld.frmNewGuild" (CUiGuildCreate). CGuildWindows owns both and
// is the guild client's IGuildViews. They read the records only through the
// guild client and ask only through its requests; both join the world
// layer's Escape set through the client's interface. Main thread only.
#include "gs_guild_bank_window.h"
#include "gs_guild_clt.h"
#include "qvui_event.h"
#include "ui_game_widget.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class IClientUi;
struct SGuildMember;
namespace qv_base {
struct QvEventListener;
}
namespace ui {
class QvUiCheckButton;
class QvUiDesktop;
class QvUiEditBox;
class QvUiListBox;
class QvUiWidget;
}  // namespace ui

class CUiGuild final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiGuild)

public:
    static constexpr uint32_t HEADER_COLOR = 0xFFE0E020;
    static constexpr uint32_t ONLINE_COLOR = 0xFFE0E0E0;
    static constexpr uint32_t OFFLINE_COLOR = 0xFF999999;
    static constexpr uint32_t NAME_COLOR = 0xFF20E020;
    static constexpr int32_t COLUMNS = 6;
    static constexpr int32_t TITLE_CHARS = 16;

    // All borrowed; clientUi may be null.
    CUiGuild(ui::QvUiDesktop& desktop, CGsGuildClt& system, IClientUi* clientUi);
    ~CUiGuild() override;

    [[nodiscard]] bool Init() override;
    void Refresh() override;
    void Show() override;
    void Hide() override;
    void Release();
    bool IsShown() const;

    // The list anew from the player's guild, whether the page shows or not.
    void RefreshList();
    void RefreshBulletin();
    // "ToggleGuild": 1 (a key) and 4 (the system button) toggle the page.
    void OnToggleGuild(int32_t kind);

    // The member of the first selected line; null for none.
    SGuildMember* GetSelectedMember() const;
    // The members as listed (the last rebuild), borrowed.
    const std::vector<SGuildMember*>& GetListed() const { return m_Listed; }
    ui::QvUiListBox* GetList() const { return m_pList; }

    // The handlers (public so tests may drive them without a pointer).
    void OnAddClick(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnRemoveClick(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnPublishClick(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnInfoClick(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnTitleClick(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnHouseholdClick(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnLeaderClick(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnDissolveClick(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnListRightDown(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnListSelChanged(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnOfflineClick(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnBulletinChanged(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnAddOk(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnTitleOk(ui::QvUiWidget*, ui::SUiEventArgs*);

private:
    bool Bind(const char* path, ui::QvUiWidget*& slot);
    void SetButtons(bool add, bool bulletin, bool leader);
    void SetCounts(const CGuild& guild);
    int32_t PlayerRank() const;

    ui::QvUiDesktop& m_Desktop;
    CGsGuildClt& m_System;
    IClientUi* m_pClientUi;
    ui::QvUiWidget* m_pForm = nullptr;
    ui::QvUiListBox* m_pList = nullptr;
    ui::QvUiEditBox* m_pBulletin = nullptr;
    ui::QvUiWidget* m_pBtAdd = nullptr;
    ui::QvUiWidget* m_pBtRemove = nullptr;
    ui::QvUiWidget* m_pBtPublish = nullptr;
    ui::QvUiWidget* m_pBtInfo = nullptr;
    ui::QvUiWidget* m_pBtTitle = nullptr;
    ui::QvUiWidget* m_pBtHousehold = nullptr;
    ui::QvUiWidget* m_pBtLeader = nullptr;
    ui::QvUiWidget* m_pBtDissolve = nullptr;
    ui::QvUiEditBox* m_pCounts = nullptr;
    ui::QvUiWidget* m_pLbName = nullptr;
    ui::QvUiWidget* m_pLbLevel = nullptr;
    ui::QvUiCheckButton* m_pCkbOffline = nullptr;
    ui::QvUiWidget* m_pLbBulletinTitle = nullptr;
    qv_base::QvEventListener* m_pToggleListener = nullptr;
    bool m_bEscape = false;
    // Reused by every rebuild: no allocation once it has grown.
    std::vector<std::pair<SGuildMember*, int32_t>> m_Sorted;   // member, household index
    std::vector<SGuildMember*> m_Listed;
};

class CUiGuildCreate final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiGuildCreate)

public:
    CUiGuildCreate(ui::QvUiDesktop& desktop, CGsGuildClt& system, IClientUi* clientUi);
    ~CUiGuildCreate() override;

    [[nodiscard]] bool Init() override;
    void Refresh() override {}
    void Show() override;
    void Hide() override;
    void Release();
    bool IsShown() const;
    // Checks the name in the edit and, when it passes, asks to found the guild.
    void OnCreateClick(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnCancelClick(ui::QvUiWidget*, ui::SUiEventArgs*);

private:
    bool Bind(const char* path, ui::QvUiWidget*& slot);

    ui::QvUiDesktop& m_Desktop;
    CGsGuildClt& m_System;
    IClientUi* m_pClientUi;
    ui::QvUiWidget* m_pForm = nullptr;
    ui::QvUiEditBox* m_pName = nullptr;
    ui::QvUiWidget* m_pBtCreate = nullptr;
    ui::QvUiWidget* m_pBtCancel = nullptr;
    bool m_bEscape = false;
};

class CUiGuildHouseHold;

// One member of the player's guild ("layWorld.frmGMemberInfo"): his record,
// rank up and down, household moves, removal and a team invitation.
class CUiGuildMember final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiGuildMember)

public:
    static constexpr int32_t LABEL_COUNT = 7;   // the last: the household's name
    static const char* const LABELS[LABEL_COUNT];

    CUiGuildMember(ui::QvUiDesktop& desktop, CGsGuildClt& system, IClientUi* clientUi);
    ~CUiGuildMember() override;
    [[nodiscard]] bool Init() override;
    void Refresh() override;
    void Show() override;
    void Hide() override;
    void Release();
    bool IsShown() const;
    void SetMemberId(int64_t id) { m_llMemberId = id; }
    int64_t GetMemberId() const { return m_llMemberId; }
    // The household window this one excludes (borrowed).
    void SetHouseholdWindow(CUiGuildHouseHold* window) { m_pHousehold = window; }

    void OnRankUp(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnRankDown(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnHouseholdBack(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnHouseholdOn(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnRemove(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnTeam(ui::QvUiWidget*, ui::SUiEventArgs*);

private:
    SGuildMember* Member() const;
    void ChangeRank(int32_t step);
    void MoveHousehold(bool next);

    ui::QvUiDesktop& m_Desktop;
    CGsGuildClt& m_System;
    IClientUi* m_pClientUi;
    CUiGuildHouseHold* m_pHousehold = nullptr;
    int64_t m_llMemberId = 0;
    ui::QvUiWidget* m_pForm = nullptr;
    ui::QvUiWidget* m_apLabels[LABEL_COUNT] = {};
    ui::QvUiWidget* m_apButtons[6] = {};
    bool m_bEscape = false;
};

// The guild's households ("layWorld.frmLocalGuildManger") and their renaming.
class CUiGuildHouseHold final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiGuildHouseHold)

public:
    CUiGuildHouseHold(ui::QvUiDesktop& desktop, CGsGuildClt& system, IClientUi* clientUi);
    ~CUiGuildHouseHold() override;
    [[nodiscard]] bool Init() override;
    void Refresh() override;
    void Show() override;
    void Hide() override;
    void Release();
    bool IsShown() const;
    void SetMemberWindow(CUiGuildMember* window) { m_pMember = window; }
    ui::QvUiListBox* GetList() const { return m_pList; }

    void OnSelChanged(ui::QvUiWidget*, ui::SUiEventArgs*);
    void OnRename(ui::QvUiWidget*, ui::SUiEventArgs*);

private:
    ui::QvUiDesktop& m_Desktop;
    CGsGuildClt& m_System;
    IClientUi* m_pClientUi;
    CUiGuildMember* m_pMember = nullptr;
    ui::QvUiWidget* m_pForm = nullptr;
    ui::QvUiListBox* m_pList = nullptr;
    ui::QvUiEditBox* m_pName = nullptr;
    ui::QvUiWidget* m_pBtRename = nullptr;
    bool m_bEscape = false;
};

// The guild ranking inside the rank window's list (which the rank client
// shows and queries for); Show and Hide do nothing.
class CUiGuildRank final : public ui::IUiEventReceiver, public IUiGameWidget {
    QV_OBJECT_DECLARE(CUiGuildRank)

public:
    CUiGuildRank(ui::QvUiDesktop& desktop, CGsGuildClt& system);
    ~CUiGuildRank() override;
    [[nodiscard]] bool Init() override;
    // While the list shows: five columns and one line per row of the rank list.
    void Refresh() override;
    void Show() override {}
    void Hide() override {}
    void Release();
    bool IsShown() const { return false; }

private:
    ui::QvUiDesktop& m_Desktop;
    CGsGuildClt& m_System;
    ui::QvUiListBox* m_pList = nullptr;
};

// The guild client's windows as its views.
class CGuildWindows final : public IGuildViews {
public:
    CGuildWindows(ui::QvUiDesktop& desktop, CGsGuildClt& system, IClientUi* clientUi);
    ~CGuildWindows() override;
    // Both windows' Init; false (logged) when the layout lacks a widget.
    [[nodiscard]] bool Init();

    CUiGuild& Main() { return *m_pMain; }
    CUiGuildCreate& Create() { return *m_pCreate; }
    CUiGuildMember& MemberWindow() { return *m_pMember; }
    CUiGuildHouseHold& HouseholdWindow() { return *m_pHousehold; }

    void ShowCreate() override { m_pCreate->Show(); }
    void RefreshMain() override { m_pMain->Refresh(); }
    void RebuildMainList() override { m_pMain->RefreshList(); }
    void RefreshBulletin() override { m_pMain->RefreshBulletin(); }
    void ShowContribute() override;
    void RefreshMember() override { m_pMember->Refresh(); }
    void HideMember(int64_t memberId) override {
        if (memberId == 0 || m_pMember->GetMemberId() == memberId) m_pMember->Hide();
    }
    void ShowMemberInfo(int64_t memberId) override {
        m_pMember->SetMemberId(memberId);
        m_pMember->Show();
    }
    void SelectMember(int64_t memberId) override {
        if (!m_pMember->IsShown()) return;
        m_pMember->SetMemberId(memberId);
        m_pMember->Refresh();
    }
    void RefreshRank() override { m_pRank->Refresh(); }
    void RefreshHousehold() override { m_pHousehold->Refresh(); }
    void HideHousehold() override { m_pHousehold->Hide(); }
    void ToggleHousehold() override {
        if (m_pHousehold->IsShown()) m_pHousehold->Hide();
        else m_pHousehold->Show();
    }

    CUiGuildBank& Bank() { return *m_pBank; }
    CGuildBankPeers& BankPeers() { return *m_pBankPeers; }
    // The bank's data: redrawn; a non-zero NPC opens it with the bag window.
    void BankData(int32_t npcId) override;
    void BankCell(int32_t bag, int32_t row, int32_t column) override {
        m_pBank->RefreshCell(bag, row, column);
        m_pBank->RefreshHint();
    }
    void BankMoney() override { m_pBank->RefreshMoney(); }
    void BankHistoryStale() override { m_pBank->MarkHistoryStale(); }
    void BankHistory() override { m_pBank->RebuildHistory(); }
    void HideBank() override { m_pBank->Hide(); }
    // The bag window may start after the guild client: its answers go in once it exists.
    void Tick(int32_t ms) override {
        m_pBankPeers->Link();
        m_pBank->Tick(ms);
    }

private:
    ui::QvUiDesktop& m_Desktop;
    CGsGuildClt& m_System;
    std::unique_ptr<CUiGuild> m_pMain;
    std::unique_ptr<CUiGuildCreate> m_pCreate;
    std::unique_ptr<CUiGuildMember> m_pMember;
    std::unique_ptr<CUiGuildHouseHold> m_pHousehold;
    std::unique_ptr<CUiGuildRank> m_pRank;
    std::unique_ptr<CUiGuildBank> m_pBank;
    std::unique_ptr<CGuildBankPeers> m_pBankPeers;
    // The contribution box's OK.
    struct SContributeReceiver;
    std::unique_ptr<SContributeReceiver> m_pContribute;
};
