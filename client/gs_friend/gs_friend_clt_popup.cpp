// The friend client's entries of a player's popup menu: the chat client's
// copy-name entry, the three list additions, the bounty window's name and
// the pending summon's name, each offered when its condition holds.
#include "gs_friend_clt.h"

#include "game_stage_game.h"
#include "game_user.h"
#include "qv_log.h"
#include "qvui_desktop.h"
#include "qvui_widget.h"

namespace {

using C = CGameSystemFriendClt;

constexpr const char* BOUNTY_WINDOW = "layWorld.frmKillerTip";
constexpr const char* FRIEND_PAGE = "layWorld.frmAllConnection.frmFriends";
constexpr int32_t ITEM_ORDER = 100;

// Shared guard of the entry handlers: they get the menu's mode with the target, and anything but a
// click on a player is ignored. The null test comes first because the type is read from the
// target.
bool IsChosenPlayer(const SPopmenuObject* target, IUiPopmenu::EMode mode) {
    return target != nullptr && mode == IUiPopmenu::PM_CLICK && target->nType == SPopmenuObject::TYPE_PLAYER;
}

}  // namespace

// Init subscribes this one handler to both the online and the offline popup event. The pointer
// arrives untyped, so those events must pass an SPopmenuObject. Each entry is decided on its own,
// so a player who is already a friend can still be offered the block and enemy entries.
void CGameSystemFriendClt::OnPopmenuAddItem(void* target) {
    auto* object = static_cast<SPopmenuObject*>(target);
    IUiPopmenu* menu = GetUiPopmenu();
    if (object == nullptr || menu == nullptr || object->nType != SPopmenuObject::TYPE_PLAYER) return;
    const std::string& name = object->strName;
    const bool other = name != LocalName();
    // The handler is passed as an integral_constant because AddItem takes it as a template
    // argument: a plain function parameter is no constant expression, but the value inside its
    // type is.
    auto add = [&](const char* key, auto handler) {
        // "builtin": the popup table's row of the key gives the title, colours,
        // order and privilege; a missing row adds nothing.
        menu->AddItem<C, decltype(handler)::value>(this, object, key, "builtin", ITEM_ORDER, 0, 0, "", "");
    };
    if (ISocialChat* chat = GetSocialChat()) chat->AddCopyNameItem(*menu, object);
    // The search is limited to one relation, so a record of that name with only the block bit does
    // not hide the friend entry.
    if (m_Data.FindUserByName(SFriendUser::RELATION_FRIEND, name) == nullptr)
        add("AddFriend", std::integral_constant<IUiPopmenu::Handler<C>, &C::OnPopmenuAddFriend>());
    if (other && m_Data.FindUserByName(SFriendUser::RELATION_BLOCK, name) == nullptr)
        add("AddBlock", std::integral_constant<IUiPopmenu::Handler<C>, &C::OnPopmenuAddBlock>());
    if (other && m_Data.FindUserByName(SFriendUser::RELATION_ENEMY, name) == nullptr)
        add("AddEnemy", std::integral_constant<IUiPopmenu::Handler<C>, &C::OnPopmenuAddEnemy>());
    // The widget is looked up each time a menu is built. With no bound desktop the pointer stays
    // null and the entry is left out.
    const ui::QvUiWidget* bounty = m_pDesktop != nullptr ? m_pDesktop->FindWidget(BOUNTY_WINDOW) : nullptr;
    if (other && bounty != nullptr && bounty->IsVisible())
        add("AddToMurder", std::integral_constant<IUiPopmenu::Handler<C>, &C::OnPopmenuAddToMurder>());
    ICallFriendInput* callFriend = GetCallFriendInput();
    const ui::QvUiWidget* page = m_pDesktop != nullptr ? m_pDesktop->FindWidget(FRIEND_PAGE) : nullptr;
    // An item must be pending and the friends page must be showing. The handler later checks the
    // focused field instead of repeating these two tests.
    if (other && callFriend != nullptr && callFriend->HasPendingItem() && page != nullptr && page->IsVisible())
        add("AddToCallFriend", std::integral_constant<IUiPopmenu::Handler<C>, &C::OnPopmenuAddToCallFriend>());
}

// Nothing is changed locally, and the result of the send is dropped; the new friend appears once
// the server's event brings the record. The block and enemy handlers work the same way with their
// own relation.
void CGameSystemFriendClt::OnPopmenuAddFriend(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string&) {
    if (IsChosenPlayer(target, mode)) (void)RequestAdd(SFriendUser::RELATION_FRIEND, target->strName);
}

void CGameSystemFriendClt::OnPopmenuAddBlock(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string&) {
    if (IsChosenPlayer(target, mode)) (void)RequestAdd(SFriendUser::RELATION_BLOCK, target->strName);
}

void CGameSystemFriendClt::OnPopmenuAddEnemy(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string&) {
    if (IsChosenPlayer(target, mode)) (void)RequestAdd(SFriendUser::RELATION_ENEMY, target->strName);
}

void CGameSystemFriendClt::OnPopmenuAddToMurder(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string&) {
    if (!IsChosenPlayer(target, mode)) return;
    const ui::QvUiWidget* bounty = m_pDesktop != nullptr ? m_pDesktop->FindWidget(BOUNTY_WINDOW) : nullptr;
    if (bounty == nullptr || !bounty->IsVisible()) return;   // closed since the menu opened
    IBountyNameInput* input = GetBountyNameInput();
    // A missing input and a refused name end in the same warning, and the menu click then has no
    // other effect.
    if (input == nullptr || !input->SetKillerName(target->strName)) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Warn("friend: no bounty window takes the name [%s]\n", target->strName.c_str());
    }
}

void CGameSystemFriendClt::OnPopmenuAddToCallFriend(SPopmenuObject* target, IUiPopmenu::EMode mode,
                                                    const std::string&) {
    // m_pDesktop is tested here because the focus check below reads it; it is set only while the
    // window is bound.
    if (!IsChosenPlayer(target, mode) || m_pDesktop == nullptr) return;
    ICallFriendInput* input = GetCallFriendInput();
    // The field stays null when there is no input object, so one test below covers both a missing
    // input and a missing field.
    ui::QvUiWidget* edit = input != nullptr ? input->GetNameEdit() : nullptr;
    // Only the call-friend box's own field, and only while it has the focus.
    if (edit != nullptr && m_pDesktop->GetFocusWidget() == edit) edit->SetText(target->strName.c_str());
}
