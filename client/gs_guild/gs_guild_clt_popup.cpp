// The guild client's invitations, popup entries and the boxes they open.
#include "gs_guild_clt.h"

#include "client_globals.h"
#include "client_hooks.h"
#include "game_client.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "guild.h"
#include "misc_formatter.h"
#include "qv_decl_shared_events.h"

namespace {

// Null when there is no client, so callers have to test the result.
IClientUi* Ui() {
    CGameClient* client = GetGameClient();
    return client != nullptr ? client->GetUi() : nullptr;
}

// A question box; false when the interface shows none.
bool Ask(EBoxOthers others, const std::string& text, std::function<void()> onOk, std::function<void()> onCancel = {}) {
    IClientUi* ui = Ui();
    // An empty onCancel is replaced by a function that does nothing, because calling an empty
    // std::function throws.
    return ui != nullptr && ui->ShowQuestionBox(others, text, std::move(onOk), onCancel ? std::move(onCancel) : [] {});
}

// Handlers are told the mode with each call; anything but a click on a real target is ignored.
bool Chosen(const SPopmenuObject* target, IUiPopmenu::EMode mode) {
    return target != nullptr && mode == IUiPopmenu::PM_CLICK;
}

// The handler is a template argument, so the method behind each entry is fixed at compile time.
// The key is the entry's text.
template <IUiPopmenu::Handler<CGsGuildClt> H>
void AddEntry(IUiPopmenu* menu, CGsGuildClt* system, SPopmenuObject* target, const char* key) {
    menu->AddItem<CGsGuildClt, H>(system, target, key, "builtin", 100, 0, 0, "", "");
}

}  // namespace

// ---- invitations ----

void CGsGuildClt::OnInvite(const char* inviter, const char* guildName) {
    // Building a std::string from a null pointer is undefined, so missing names become empty ones
    // here.
    const std::string from = inviter != nullptr ? inviter : "";
    const std::string name = guildName != nullptr ? guildName : "";
    // If the queue refuses the reminder, the box is shown at once, so the invitation is not lost.
    if (IsRemindWanted("GuildSmall") && QueueInviteReminder(from, name)) return;
    ShowInviteBox(from, name);
}

// True means the invitation is taken care of, either queued now or already waiting, and OnInvite
// then opens no box.
bool CGsGuildClt::QueueInviteReminder(const std::string& inviter, const std::string& guildName) {
    // One waiting invitation per guild and inviter: a server repeating it
    // cannot fill the reminder queue.
    for (const auto& pending : m_PendingInvites)
        if (pending.first == inviter && pending.second == guildName) return true;
    aide::CArgList args;
    args << inviter.c_str() << guildName.c_str();
    // The pair is noted as pending after the queue has accepted it. Noted earlier, a refused
    // invitation would count as waiting and its repeat would be swallowed.
    if (!AddRemind<CGsGuildClt, &CGsGuildClt::OnRemindRequestGuild>(GetWorld(), this, args)) return false;
    m_PendingInvites.emplace_back(inviter, guildName);
    // Keeps the list bounded by forgetting the oldest pair. Its reminder is not withdrawn here, so
    // a repeat of that invitation can be queued again.
    if (m_PendingInvites.size() > IRemindQueue::MAX_REMINDERS) m_PendingInvites.pop_front();
    return true;
}

// Runs when the queue executes the reminder. The arguments are read in the order
// QueueInviteReminder wrote them: inviter, then guild.
void CGsGuildClt::OnRemindRequestGuild(aide::CArgList& args) {
    if (args.GetCount() < 2) return;
    std::string inviter, guildName;
    args >> inviter >> guildName;
    // The pair is dropped before the box opens, so a new invitation from the same inviter can be
    // queued again. A pair already pushed out of the list is simply not found, and the box still
    // shows.
    for (auto it = m_PendingInvites.begin(); it != m_PendingInvites.end(); ++it) {
        if (it->first == inviter && it->second == guildName) {
            m_PendingInvites.erase(it);
            break;
        }
    }
    ShowInviteBox(inviter, guildName);
}

// The reply names the inviter, not the guild. Both answers copy that name, since the box is
// answered after the strings of this call may be gone.
void CGsGuildClt::ShowInviteBox(const std::string& inviter, const std::string& guildName) {
    const std::string text = Format("GUILD_OTHER_INVITE", inviter.c_str(), Filtered(guildName).c_str());
    // The invitation stands over the boxes already open.
    (void)Ask(
        EBoxOthers::KeepOpen, text, [this, inviter] { (void)Send(&g_evvuv_guild_response, inviter.c_str(), true); },
        [this, inviter] { (void)Send(&g_evvuv_guild_response, inviter.c_str(), false); });
}

// ---- popup entries ----

void CGsGuildClt::OnPopmenuAddItem(void* pointer) {
    auto* target = static_cast<SPopmenuObject*>(pointer);
    IUiPopmenu* menu = GetUiPopmenu();
    const CGameUser* user = Player();
    if (menu == nullptr || target == nullptr || user == nullptr || target->nType != SPopmenuObject::TYPE_PLAYER) return;
    const SGuildMember* self = PlayerMember();
    // Leaving is offered on the player's own object alone, and not while he leads the guild.
    if (self == nullptr || self->m_nOfficial == GUILD_OFFICIAL_LEADER || target->nId != user->GetId()) return;
    AddEntry<&CGsGuildClt::OnPopmeu_Leave>(menu, this, target, "GuildLeave");
}

// Works by name, not by object id, and a name that is not in the guild gets no entries. For
// another member, a manager sees info and removal; the leader also sees the hand-over.
void CGsGuildClt::OnPopmenuAddOfflineItem(void* pointer) {
    auto* target = static_cast<SPopmenuObject*>(pointer);
    IUiPopmenu* menu = GetUiPopmenu();
    const CGameUser* user = Player();
    CGuild* guild = PlayerGuild();
    if (menu == nullptr || target == nullptr || user == nullptr || guild == nullptr ||
        target->nType != SPopmenuObject::TYPE_PLAYER)
        return;
    const SGuildMember* self = PlayerMember();
    if (self == nullptr || guild->FindMemberByName(target->strName) == nullptr) return;
    const bool himself = target->strName == user->GetName();
    using C = CGsGuildClt;
    AddEntry<&C::OnPopmeu_MemberInfo>(menu, this, target, "GuildMemberInfo");
    if (self->m_nOfficial > GUILD_OFFICIAL_MASS && !himself)
        AddEntry<&C::OnPopmeu_RemoveMember>(menu, this, target, "GuildRemoveMember");
    if (self->m_nOfficial == GUILD_OFFICIAL_LEADER && !himself)
        AddEntry<&C::OnPopmeu_SetToLeader>(menu, this, target, "GuildSetToLeader");
}

void CGsGuildClt::OnPopmeu_Leave(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string&) {
    // The guild is asked for again at the click, because it may have gone since the menu was
    // built.
    if (!Chosen(target, mode) || PlayerGuild() == nullptr) return;
    CFormatter formatter("%s\xA3\xBF");   // the text, then a full-width question mark
    formatter.Arg(Format("GUILD_I_LEAVE").c_str());
    (void)Ask(EBoxOthers::Close, formatter.Str(), [this] { (void)Send(&g_evvuv_guild_leave); });
}

void CGsGuildClt::OnPopmeu_MemberInfo(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string&) {
    CGuild* guild = PlayerGuild();
    if (!Chosen(target, mode) || guild == nullptr) return;
    if (const SGuildMember* member = guild->FindMemberByName(target->strName)) m_pViews->ShowMemberInfo(member->m_llUserId);
}

void CGsGuildClt::OnPopmeu_RemoveMember(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string&) {
    CGuild* guild = PlayerGuild();
    if (!Chosen(target, mode) || guild == nullptr) return;
    const SGuildMember* member = guild->FindMemberByName(target->strName);
    if (member == nullptr) return;
    // The menu looked just at the player's rank; whether this member may be removed is decided
    // here. A manager who picks the leader gets the guild's reason and no question box.
    if (guild->CanRemoveMember(PlayerMember(), member)) {
        ShowRemoveMemberConfirm(member->m_strName);
    } else {
        ErrorMessage(guild->GetErrorText());
    }
}

void CGsGuildClt::ShowRemoveMemberConfirm(const std::string& name) {
    (void)Ask(EBoxOthers::Close, Format("GUILD_MEM_REMOVE_CONFIRM", name.c_str()), [this, name] {
        // Looked up again: the member may have gone while the box showed.
        CGuild* guild = PlayerGuild();
        const SGuildMember* member = guild != nullptr ? guild->FindMemberByName(name) : nullptr;
        // The box is keyed by name, but the request carries the member's id.
        if (member != nullptr) (void)Send(&g_evvuv_guild_kick, &member->m_llUserId);
    });
}

void CGsGuildClt::OnPopmeu_SetToLeader(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string&) {
    CGuild* guild = PlayerGuild();
    const SGuildMember* self = PlayerMember();
    // The rank is checked again at the click, since it may have changed while the menu was open.
    if (!Chosen(target, mode) || guild == nullptr || self == nullptr || self->m_nOfficial != GUILD_OFFICIAL_LEADER)
        return;
    const SGuildMember* member = guild->FindMemberByName(target->strName);
    if (member == nullptr) return;
    // Copied because the callback runs later, when the member record may no longer exist.
    const std::string name = member->m_strName;
    (void)Ask(EBoxOthers::Close, Format("GUILD_MEM_SET_TO_LEADER", name.c_str()), [this, name] {
        CGuild* guild = PlayerGuild();
        const SGuildMember* member = guild != nullptr ? guild->FindMemberByName(name) : nullptr;
        // A member who left while the box was open is not found, and nothing is sent.
        if (member != nullptr) (void)Send(&g_evvuv_guild_set_to_leader, &member->m_llUserId);
    });
}
