#pragma once
// CGameSystemFriendClt: the client's "friend" game system. It keeps the local
// player's friend data (one record per related user: friend, block and
// enemy lists), applies the server's four friend events to it, tells the
// player when a friend enters or leaves the world, sends the add and remove
// requests through its own remote sender, shows the lists in the connection
// window "layWorld.frmAllConnection" (its 22 widgets bound in Init and
// released in Shutdown; without a desktop the data is kept and nothing is
// drawn) and adds the friend entries to the popup menu of a player. It meets
// the chat, bounty, team and bag clients only through client/core's social
// interfaces. Main thread only.
#include "client_popmenu.h"
#include "client_social.h"
#include "gs_friend.h"
#include "gs_friend_sort.h"
#include "net_remote_event.h"
#include "qvui_event.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qv_base {
class QvMemPacket;
struct QvEventListener;
}  // namespace qv_base
namespace ui {
class QvUiCheckButton;
class QvUiDesktop;
class QvUiInputBox;
class QvUiListBox;
class QvUiWidget;
}  // namespace ui
class IClientUi;

class CGameSystemFriendClt final : public CGameSystemFriendShared, public ui::IUiEventReceiver, public IConnectionWindow {
    QV_OBJECT_DECLARE(CGameSystemFriendClt)

public:
    // Row colours of the friend list; block and enemy rows are white.
    static constexpr uint32_t FriendVavudiColour = 0xFFFFFFFF;
    static constexpr uint32_t FriendOfflineColour = 0xFF8F8F8F;
    // The longest name the add boxes take.
    static constexpr int32_t ADD_NAME_MAX_CHARS = 16;
    // The notice's flags and channel (a system line).
    static constexpr int32_t NOTICE_FLAGS = 0x12;
    static constexpr int32_t NOTICE_CHANNEL = 7;
    // Pages of SelectPage.
    enum : int32_t { PAGE_FRIENDS = 0, PAGE_ENEMY = 1, PAGE_BLOCK = 2 };
    // The 22 widgets, in member order.
    enum EWidget : int32_t {
        W_WINDOW, W_FRM_FRIENDS, W_FRM_BADMAN, W_FRM_BAD, W_BTN_FRIENDS, W_BTN_BADMAN, W_BTN_BAD, W_LB_TITLE,
        W_LT_FRIENDS, W_LT_BADMAN, W_LT_ENEMY, W_BT_ADD_FRIENDS, W_BT_SEND_MESSENGER, W_BT_SEND_EMAIL,
        W_BT_DELETE_FRIENDS, W_BT_TEAM, W_BT_FRIENDS_SYSTEM, W_BT_ADD_BLOCK, W_BT_DEL_BLOCK, W_BT_BLOCK_SYSTEM,
        W_BT_ADD_ENEMY, W_BT_ENEMY_SYSTEM, W_COUNT
    };
    static const char* const WIDGET_PATHS[W_COUNT];

    CGameSystemFriendClt();
    ~CGameSystemFriendClt() override;

    // Subscribes the popup and "ToggleConnection" events, then binds the
    // window on the interface's desktop. False only when the desktop's
    // layout lacks one of the window's widgets (logged).
    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t) override {}
    // Unsubscribes and releases every widget of the window; the data stays.
    void Shutdown() override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
    // The data when the id is the local player's database id; else null.
    CFriendData* GetFriendData(uint32_t idLow, uint32_t idHigh) override;
    CFriendData& GetData() { return m_Data; }

    // The chat client's name searches on the data.
    SFriendUser* FindUserByName(uint16_t mask, const std::string& name) { return m_Data.FindUserByName(mask, name); }
    bool IsUserInGroup(uint16_t mask, const std::string& name) { return m_Data.IsUserInGroup(mask, name); }

    // Requests (nothing waits for an answer). The name goes unchecked, also empty.
    bool RequestAdd(uint16_t relation, const std::string& name);
    // Sends the removal of the first record of that name when it has the bit.
    bool RequestRemove(uint16_t relation, const std::string& name);

    // The server's events.
    void OnFriendAddUser(int32_t high, int32_t low);
    void OnFriendDelUser(int32_t high, int32_t low);
    void OnFriendUpdateUser(qv_base::QvMemPacket* packet);
    void OnFriendUpdateAllUser(qv_base::QvMemPacket* packet);

    // The window (gs_friend_clt_window.cpp).
    // Rebuilds the friend, block and enemy lists, then refreshes the popup
    // menu of a selected user.
    void RefreshLists();
    // 1 and 4 toggle the window (shown with the focus); others do nothing.
    void OnToggleConnection(int32_t value);
    void SelectPage(int32_t page);
    // IConnectionWindow: the window shown on its enemy page.
    void OpenEnemyPage() override;
    bool HasWindow() const { return m_apWidgets[W_WINDOW] != nullptr; }
    ui::QvUiWidget* GetWidget(EWidget which) const { return m_apWidgets[size_t(which)]; }
    // The column-0 text of the list's first selected line; empty for none.
    static std::string GetSelectedName(ui::QvUiListBox* list);
    ui::QvUiListBox* GetList(EWidget which) const;

    // The popup menu (gs_friend_clt_popup.cpp).
    void OnPopmenuAddItem(void* target);
    void OnPopmenuAddFriend(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd);
    void OnPopmenuAddBlock(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd);
    void OnPopmenuAddEnemy(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd);
    void OnPopmenuAddToMurder(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd);
    void OnPopmenuAddToCallFriend(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd);

    // The window's handlers (public for the tests that press them).
    void ShowFriendPage(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void ShowBlockPage(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void ShowEnemyPage(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnFriendListSelect(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnBlockListSelect(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnEnemyListSelect(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnFriendListRightDown(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnBlockListRightDown(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnEnemyListRightDown(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClickAddFriend(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClickAddBlock(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClickAddEnemy(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClickDelFriend(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClickDelBlock(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClickDelEnemy(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClickSendMessage(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClickTeam(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClickNothing(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnInputAddFriend(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnInputAddBlock(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnInputAddEnemy(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnAddBoxClosed(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    // The add box while it shows (the desktop owns it), else null.
    ui::QvUiInputBox* GetAddBox() const { return m_pAddBox; }

    // The popup target of a record: its object id when the user is in view.
    SPopmenuObject MakePopmenuTarget(const SFriendUser& user) const;
    // The world's "chat" and "team" systems, looked up by name once and kept
    // (a failed lookup is tried again on the next use; forgotten at Shutdown).
    CGameSystemImp* GetChatSystemCached();
    CGameSystemImp* GetTeamSystemCached();

    // Binds the window's widgets on the desktop (Init does it on the
    // interface's desktop); clientUi, when given, takes the window into its
    // Escape set. False, nothing kept, when a widget is missing (logged).
    [[nodiscard]] bool BindWindow(ui::QvUiDesktop& desktop, IClientUi* clientUi);

private:
    void ReleaseWindow();
    void RefreshFriendList();
    void RefreshNameList(EWidget list, uint16_t relation);
    // Sorts m_vecScratch stably by the order's keys (the online flag when it
    // has two, then the name).
    void SortScratch(const CMultiKeyLess& order);
    void RefreshPopmenu();
    void ShowPage(int32_t page);
    void OpenAddBox(const char* messageKey, const char* titleKey,
                    void (CGameSystemFriendClt::*onOk)(ui::QvUiWidget*, ui::SUiEventArgs*));
    void SendFromInput(uint16_t relation, ui::SUiEventArgs* args);
    void RaisePopmenuFor(EWidget list, uint16_t relation, bool pop);
    void ShowNotice(const char* key, const std::string& name);
    void SetEnabled(EWidget which, bool enabled);
    const std::string& LocalName() const;

    CNetSysEventClient m_Sender;
    CFriendData m_Data;
    std::array<ui::QvUiWidget*, W_COUNT> m_apWidgets{};
    IClientUi* m_pEscapeUi = nullptr;   // the interface the window joined the Escape set of
    ui::QvUiDesktop* m_pDesktop = nullptr;   // the window's desktop while bound (its add boxes)
    ui::QvUiInputBox* m_pAddBox = nullptr;   // shown; closed with the window so no handler outlives the system
    CGameSystemImp* m_pChatSystem = nullptr;   // cached lookups, same world
    CGameSystemImp* m_pTeamSystem = nullptr;
    CMultiKeyLess m_FriendOrder;   // online first, then names descending
    CMultiKeyLess m_NameOrder;     // names descending
    // Scratch of the sorts, kept so a refresh allocates nothing once grown.
    std::vector<const void*> m_vecKeys;
    std::vector<uint32_t> m_vecOrder;
    std::vector<SFriendUser*> m_vecSorted;
    // The friend list's records by line, for the hints made as lines show.
    std::vector<const SFriendUser*> m_vecFriendRows;
    std::vector<qv_base::QvEventListener*> m_vecListeners;
    // Scratch of the list rebuilds, kept so a refresh allocates nothing once grown.
    std::vector<SFriendUser*> m_vecScratch;
};

// The world's friend client, or null.
CGameSystemFriendClt* GetFriendClt(const CGameWorld* world);
// The hint of a friend's row: the text of "msg_friend_user_info_flag" with
// the name, the online state's text, the party's name, the level (signed) and
// the extra text, through the program's shared formatter (parsed again for
// every row; a text with a directive too many leaves it empty).
std::string FriendHintFormatter(const SFriendUser& user);
