// The guild members' requests on the scripted server: invitations between
// users and their answers, leaving and kicks, ranks, households and their
// names, and the guild bank (items, money, history). Each is checked by the
// shared guild rules, applied to the server's records, stored, and answered
// with the events the guild clients apply.
#include "qvserver_guild.h"

#include "game_user.h"
#include "game_world.h"
#include "gs_guild.h"
#include "gs_item_class.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "guild.h"
#include "guild_bank.h"
#include "guild_territory.h"
#include "qv_decl_shared_events.h"
#include "qv_event.h"
#include "qv_mem_packet.h"

#include <cstring>

using qv_base::QvArg;
using qv_base::QvMemPacket;

namespace {

// Caps both the guild bank's money and the user's own after a transfer. It lies below the int32_t
// maximum of 2147483647, so an amount that passes fits the int32_t casts in BankMoney.
constexpr int64_t BANK_MONEY_LIMIT = 1999999999;

// A 64-bit id arrives as the address of its value, not in the word itself; a null word reads as 0.
int64_t IdOf(qv_base::QvArgWord word) { return word != 0 ? *reinterpret_cast<const int64_t*>(word) : 0; }

// A null word becomes the empty string, which OnlineByName matches to nobody.
std::string TextOf(qv_base::QvArgWord word) {
    const char* text = reinterpret_cast<const char*>(word);
    return text != nullptr ? text : "";
}

// Only the low 32 bits of the word count, so 0xFFFFFFFF reads as -1 whatever the upper half of a
// wider word holds. The household request relies on -1 for "no household".
int32_t IntOf(qv_base::QvArgWord word) { return int32_t(uint32_t(word)); }

}  // namespace

// Until a sender is set, ToUser answers false and requests change the records without any client
// hearing of it.
void CQvGuilds::SetSender(SendEvent send, uint8_t guildSystem, uint8_t itemSystem) {
    m_send = std::move(send);
    m_nGuildSystem = guildSystem;
    m_nItemSystem = itemSystem;
}

CGameUser* CQvGuilds::OnlineByName(const std::string& name) const {
    // Without a user list, or for an empty name, nobody is online. Otherwise the name has to match
    // exactly.
    if (!m_users || name.empty()) return nullptr;
    for (CGameUser* user : m_users())
        if (user != nullptr && user->GetName() == name) return user;
    return nullptr;
}

CGameUser* CQvGuilds::OnlineByDbId(int64_t dbId) const {
    // Database id 0 counts as no user here, so a user without an id is never taken for a member.
    if (!m_users || dbId == 0) return nullptr;
    for (CGameUser* user : m_users())
        if (user != nullptr && user->GetDbId() == dbId) return user;
    return nullptr;
}

// Answers true because a refused request is still a handled one; Receive returns this straight to
// its caller, and the text is the only sign of refusal. The texts start with a verb, since the
// user's name is put before them, as in "Bob invites without a guild rank that may".
bool CQvGuilds::Refuse(const std::string& why) {
    m_strRefusal = why;
    return true;
}

// Users are addressed by object id here, while guild records know them by database id.
bool CQvGuilds::ToUser(CGameUser& user, const qv_base::QvEventDef& event, int count, const QvArg* args) {
    return m_send && m_send(user.GetId(), uint8_t(m_nGuildSystem), event, count, args);
}

// The member list is keyed by database id, so each member is looked up among the users online;
// those offline are skipped and nothing is queued for them.
void CQvGuilds::ToMembers(CGuild& guild, const qv_base::QvEventDef& event, int count, const QvArg* args) {
    for (const auto& entry : guild.GetMembers())
        if (CGameUser* user = OnlineByDbId(entry.first)) (void)ToUser(*user, event, count, args);
}

// Writes the guild's id ahead of its serialized record and sends both to this one user. The guild
// is read from the user, so Respond has to attach it first.
bool CQvGuilds::SendGuildData(CGameUser& user) {
    CGuild* guild = user.GetGuild();
    if (guild == nullptr) return false;
    QvMemPacket form(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    form.BeginWrite();
    form.WriteValue(guild->GetId());
    if (!guild->Serialize(&form)) return false;
    const QvArg args[] = {QvArg(&form)};
    return ToUser(user, g_evdaz_guild_data, 1, args);
}

// Events are told apart by the address of their definition, and that decides how each word is
// read. Invitations and answers come first because they do their own membership checks; everything
// below needs a member record, and the bank events an open bank as well. False leaves the event to
// the caller.
bool CQvGuilds::Receive(CGameUser& user, const qv_base::QvEventDef* def, const qv_base::QvArgWord* words) {
    // Cleared on every call, so that GetRefusal speaks of the latest request and an empty text
    // means nothing went wrong.
    m_strRefusal.clear();
    if (!m_pSystem || def == nullptr) return false;
    if (def == &g_evvuv_guild_invite_by_name || def == &g_evvuv_guild_invite) {
        CGameUser* target = nullptr;
        if (def == &g_evvuv_guild_invite) {
            // This form of the invitation carries the target's object id in the word itself; the
            // other carries a pointer to a name.
            for (CGameUser* online : m_users ? m_users() : std::vector<CGameUser*>{})
                if (online != nullptr && online->GetId() == IntOf(words[0])) target = online;
        } else {
            target = OnlineByName(TextOf(words[0]));
        }
        // By name, a name that is no user online is the caller's (scripted players).
        if (target == nullptr) return def == &g_evvuv_guild_invite ? Refuse("invites no user in the world") : false;
        return Invite(user, *target);
    }
    // The first word is the inviter's name, not an id; only the lowest bit of the second decides
    // yes or no.
    if (def == &g_evvuv_guild_response) return Respond(user, TextOf(words[0]), (words[1] & 1) != 0);
    const bool member = def == &g_evvuv_guild_leave || def == &g_evvuv_guild_kick || def == &g_evvuv_guild_official ||
                        def == &g_evvuv_guild_set_household || def == &g_evvuv_guild_set_household_name;
    // The history query has no test of its own further down: it is what remains once money and
    // items are handled. A bank event added here without its own branch would be answered with the
    // history.
    const bool bank = def == &g_evvuv_update_guildbank_item || def == &g_evvuv_update_guildbank_money ||
                      def == &g_evvuv_guildbank_history_query;
    if (!member && !bank) return false;
    CGuild* guild = user.GetGuild();
    // The branches below use this record without checking it again, so having a guild pointer is
    // not enough: the user must also be listed as a member.
    SGuildMember* self = guild != nullptr ? guild->FindMemberById(user.GetDbId()) : nullptr;
    if (self == nullptr) return Refuse("asks its guild while in none");
    if (def == &g_evvuv_guild_leave) {
        if (self->m_nOfficial == GUILD_OFFICIAL_LEADER) return Refuse("leads its guild and cannot leave it");
        return Leave(user, *guild, user.GetDbId(), 0);
    }
    if (def == &g_evvuv_guild_kick) {
        SGuildMember* target = guild->FindMemberById(IdOf(words[0]));
        if (target == nullptr || !guild->CanRemoveMember(self, target))
            return Refuse("kicks whom it may not: " + guild->GetErrorText());
        // Reason 1 marks a kick, where leaving by one's own request passes 0. The id goes by
        // value, so it outlives the target's record, which Leave removes.
        return Leave(user, *guild, target->m_llUserId, 1);
    }
    if (def == &g_evvuv_guild_official) {
        SGuildMember* target = guild->FindMemberById(IdOf(words[0]));
        const int32_t rank = IntOf(words[1]);
        // A rank below GUILD_OFFICIAL_NEWBIE is turned away before the shared rule is asked;
        // whether this member may give a higher one is left to CanSetOfficial.
        if (target == nullptr || rank < GUILD_OFFICIAL_NEWBIE || !guild->CanSetOfficial(self, target, rank))
            return Refuse("sets a rank it may not: " + guild->GetErrorText());
        target->m_nOfficial = rank;
        // The member record holds the rank; a user online also carries a copy, which has to follow
        // it. For a member offline the record alone changes.
        if (CGameUser* online = OnlineByDbId(target->m_llUserId))
            online->SetGuildMember(guild->GetName(), target->m_strTitle, uint8_t(rank), rank == GUILD_OFFICIAL_LEADER);
        const QvArg args[] = {QvArg(&target->m_llUserId), QvArg(uint8_t(rank))};
        ToMembers(*guild, g_evdaz_guild_user_official_changed, 2, args);
        // A failed store does not undo the change: the rank is already live and announced, so the
        // event stays handled and only the text reports it. The household requests do the same.
        if (!Store(guild->GetId())) m_strRefusal = "changed a rank that could not be stored";
        return true;
    }
    if (def == &g_evvuv_guild_set_household) {
        SGuildMember* target = guild->FindMemberById(IdOf(words[0]));
        const int32_t index = IntOf(words[1]);
        // Index -1 is valid and takes the member out of any household. In a guild with one
        // household, -1 and 0 pass on to the shared rule and 1 is refused.
        if (target == nullptr || index < -1 || index >= guild->GetHouseholdCount() ||
            !guild->CanSetHousehold(self, target, index))
            return Refuse("moves a member where it may not: " + guild->GetErrorText());
        // Looked up before the removal, since the old household can no longer be found from the
        // member afterwards.
        const int32_t from = guild->GetHouseholdIndexOfMember(target->m_llUserId);
        // Removing before adding keeps a member from being listed twice: a move from household 0
        // to 0 takes the id out and puts it back at the end.
        if (SGuildHousehold* old = guild->GetHousehold(from)) old->RemoveMember(target->m_llUserId);
        if (SGuildHousehold* to = guild->GetHousehold(index)) to->m_Members.push_back(target->m_llUserId);
        // Both sides of the move are announced: from none into 0 sends one update, from 0 to 1
        // sends two, and from 0 to -1 one again.
        if (from >= 0) (void)SendHousehold(*guild, from);
        if (index >= 0) (void)SendHousehold(*guild, index);
        if (!Store(guild->GetId())) m_strRefusal = "moved a member that could not be stored";
        return true;
    }
    if (def == &g_evvuv_guild_set_household_name) {
        const int32_t index = IntOf(words[1]);
        const std::string name = TextOf(words[2]);
        // The request names its guild, so a rename meant for another guild than the user's present
        // one is refused.
        if (IdOf(words[0]) != guild->GetId() || !guild->CanRenameHousehold(self, index, name) ||
            guild->GetHousehold(index) == nullptr)
            return Refuse("renames a household it may not: " + guild->GetErrorText());
        guild->GetHousehold(index)->m_strName = name;
        (void)SendHousehold(*guild, index);
        if (!Store(guild->GetId())) m_strRefusal = "renamed a household that could not be stored";
        return true;
    }
    // The bank: only while the user stands at its NPC.
    if (m_openBanks.count(user.GetId()) == 0) return Refuse("asks the guild bank while it is not open");
    if (def == &g_evvuv_update_guildbank_money) return BankMoney(user, *guild, (words[0] & 1) != 0, uint32_t(words[1]));
    if (def == &g_evvuv_update_guildbank_item) return BankItem(user, *guild, words);
    CGuildTerritory* territory = m_pSystem->FindTerritory(guild->GetId());
    if (territory == nullptr || territory->GetBankHistory() == nullptr) return Refuse("asks a history of no bank");
    QvMemPacket form(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    form.BeginWrite();
    // The history goes into one packet of fixed size; when it does not fit, the request is refused
    // and nothing is sent.
    if (!territory->GetBankHistory()->Serialize(&form)) return Refuse("has a bank history that does not fit");
    const QvArg args[] = {QvArg(&form)};
    (void)ToUser(user, g_evdaz_guildbank_history_data, 1, args);
    return true;
}

// Only notes the invitation and tells the target; the guild itself does not change until Respond
// accepts it.
bool CQvGuilds::Invite(CGameUser& self, CGameUser& target) {
    CGuild* guild = self.GetGuild();
    const SGuildMember* inviter = guild != nullptr ? guild->FindMemberById(self.GetDbId()) : nullptr;
    if (inviter == nullptr || inviter->m_nOfficial < GUILD_OFFICIAL_MANAGER)
        return Refuse("invites without a guild rank that may");
    // A target without a database id is refused because m_invites is keyed by that id.
    if (&target == &self || target.GetGuild() != nullptr || target.GetDbId() == 0)
        return Refuse("invites " + target.GetName() + ", who cannot join");
    // One open invitation per user: a later one replaces it.
    m_invites[target.GetDbId()] = SInvite{guild->GetId(), self.GetDbId(), self.GetName()};
    // The inviter's name goes first; the answer has to bring the same name back for Respond to
    // accept it.
    const QvArg args[] = {QvArg(self.GetName().c_str()), QvArg(guild->GetName().c_str())};
    (void)ToUser(target, g_evdaz_guild_invite, 2, args);
    return true;
}

bool CQvGuilds::Respond(CGameUser& self, const std::string& inviterName, bool agreed) {
    const auto found = m_invites.find(self.GetDbId());
    // The name must fit the invitation still open. If Ann's was replaced by Cy's, an answer to Ann
    // is refused here and Cy's stays open.
    if (found == m_invites.end() || found->second.inviter != inviterName)
        return Refuse("answers an invitation it never had");
    // Copied because the erase destroys the entry. Erasing before the checks below means an
    // invitation is used up by its first answer, even when joining then fails.
    const SInvite invite = found->second;
    m_invites.erase(found);
    // Time may have passed since the invitation: the guild is looked up afresh by id and may be
    // gone, and the inviter may be offline.
    CGuild* guild = m_pSystem->FindGuild(invite.guildId);
    CGameUser* inviter = OnlineByDbId(invite.inviterId);
    const auto answer = [&](bool joined) {
        const QvArg args[] = {QvArg(joined), QvArg(self.GetName().c_str())};
        if (inviter != nullptr) (void)ToUser(*inviter, g_evdaz_guild_response, 2, args);
    };
    if (!agreed) {
        answer(false);
        return true;
    }
    // The user may have joined another guild after being invited, so this is checked again here.
    if (guild == nullptr || self.GetGuild() != nullptr) {
        answer(false);
        return Refuse("accepts an invitation to a guild it cannot join");
    }
    SGuildMember* member = guild->AddMemberFromUser(&self, true);
    if (member == nullptr) {
        answer(false);
        return Refuse("cannot join " + guild->GetName() + ": " + guild->GetErrorText());
    }
    // Rank and online mark are set before the record is serialized below, so the other members
    // receive them with it.
    member->m_nOfficial = GUILD_OFFICIAL_MASS;
    member->m_bOnline = true;
    // The guild pointer, the guild id and the shown name and rank have to agree; Leave clears the
    // same three together.
    self.SetGuild(guild, member);
    self.SetGuildId(guild->GetId());
    self.SetGuildMember(guild->GetName(), "", uint8_t(GUILD_OFFICIAL_MASS), false);
    QvMemPacket form(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    form.BeginWrite();
    if (member->Serialize(&form)) {
        const QvArg joined[] = {QvArg(&form)};
        for (const auto& entry : guild->GetMembers()) {
            // The newcomer is skipped here, as he gets the whole guild, himself included, from
            // SendGuildData below.
            CGameUser* user = entry.first != self.GetDbId() ? OnlineByDbId(entry.first) : nullptr;
            if (user != nullptr) (void)ToUser(*user, g_evdaz_guild_user_joined, 1, joined);
        }
    }
    (void)SendGuildData(self);
    answer(true);
    if (!Store(guild->GetId())) m_strRefusal = "joined a guild that could not be stored";
    return true;
}

// Serves both leaving and kicks and checks no rights itself: Receive has done so. The member may
// be offline, in which case only the guild's records change.
bool CQvGuilds::Leave(CGameUser& self, CGuild& guild, int64_t userId, uint8_t reason) {
    (void)self;
    // Everyone hears it while the leaver is still listed, the leaver too.
    int64_t id = userId;
    const QvArg args[] = {QvArg(&id), QvArg(reason)};
    ToMembers(guild, g_evdaz_guild_user_left, 2, args);
    // Noted while the member is still in the guild; the household keeps its own list of ids and is
    // cleaned separately below.
    const int32_t household = guild.GetHouseholdIndexOfMember(userId);
    guild.RemoveMember(userId, reason);
    if (SGuildHousehold* hh = guild.GetHousehold(household)) {
        hh->RemoveMember(userId);
        (void)SendHousehold(guild, household);
    }
    if (CGameUser* gone = OnlineByDbId(userId)) {
        gone->SetGuild(nullptr, nullptr);
        gone->SetGuildId(0);
        gone->SetGuildMember({}, {}, uint8_t(GUILD_OFFICIAL_MASS), false);
        // Access to the bank ends with the membership; a later guild has to open its own.
        m_openBanks.erase(gone->GetId());
    }
    if (!Store(guild.GetId())) m_strRefusal = "left a guild that could not be stored";
    return true;
}

// Sends the household's full record rather than the change. An index that names no household, such
// as -1, sends nothing and answers false.
bool CQvGuilds::SendHousehold(CGuild& guild, int32_t index) {
    SGuildHousehold* household = guild.GetHousehold(index);
    if (household == nullptr) return false;
    QvMemPacket form(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    form.BeginWrite();
    if (!household->Serialize(&form)) return false;
    const QvArg args[] = {QvArg(index), QvArg(&form)};
    ToMembers(guild, g_evdaz_guild_household_update, 2, args);
    return true;
}

// Sends the territory first and then the bank, to this user only. The bank counts as open only
// after both forms were written, so a failure on the way leaves bank requests refused.
bool CQvGuilds::OpenBank(CGameUser& user, int32_t npcId) {
    CGuild* guild = user.GetGuild();
    CGuildTerritory* territory = guild != nullptr && m_pSystem ? m_pSystem->FindTerritory(guild->GetId()) : nullptr;
    CGuildBank* bank = territory != nullptr ? territory->GetBank() : nullptr;
    if (bank == nullptr) return false;
    // The guild's bank has two bags of 4 x 6.
    while (bank->GetBagCount() < 2) {
        auto bag = std::make_unique<CItemBag>(CGuildBank::BAG_ROWS, CGuildBank::BAG_COLUMNS);
        // Without this break a bank that takes no further bag would keep the loop running forever.
        if (!bank->AddBag(bag)) break;
    }
    QvMemPacket summary(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    summary.BeginWrite();
    if (!territory->Serialize(&summary)) return false;
    int64_t id = guild->GetId();
    const QvArg terr[] = {QvArg(&id), QvArg(&summary)};
    (void)ToUser(user, g_evdaz_guildterr_data, 2, terr);
    QvMemPacket form(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    form.BeginWrite();
    if (!bank->Serialize(&form)) return false;
    const QvArg args[] = {QvArg(&form), QvArg(npcId)};
    (void)ToUser(user, g_evdaz_guildbank_data, 2, args);
    // The entry's presence is what Receive checks before a bank request; opening at another NPC
    // just replaces the id.
    m_openBanks[user.GetId()] = npcId;
    return true;
}

// Open banks are keyed by object id and invitations by the invited user's database id, hence the
// two different keys.
void CQvGuilds::OnLeave(CGameUser& user) {
    m_openBanks.erase(user.GetId());
    m_invites.erase(user.GetDbId());
}

bool CQvGuilds::BankItem(CGameUser& self, CGuild& guild, const qv_base::QvArgWord* w) {
    CGuildTerritory* territory = m_pSystem->FindTerritory(guild.GetId());
    CGuildBank* bank = territory != nullptr ? territory->GetBank() : nullptr;
    CItemContainer* bags = self.GetItems();
    if (bank == nullptr || bags == nullptr) return Refuse("moves items of no bank");
    // Words 0 to 3 are the source (bank or not, bag, row, column), words 4 to 7 the target. For
    // example false, 0, 0, 0, true, 1, 2, 3 moves the first cell of the user's bags into the
    // bank's second bag, row 2, column 3.
    const bool fromBank = (w[0] & 1) != 0, toBank = (w[4] & 1) != 0;
    const int32_t b = IntOf(w[1]), r = IntOf(w[2]), c = IntOf(w[3]), b2 = IntOf(w[5]), r2 = IntOf(w[6]),
                  c2 = IntOf(w[7]);
    // The bank and the user's bags share a base type, so the same checks and moves serve both
    // directions.
    CItemBags& from = fromBank ? static_cast<CItemBags&>(*bank) : *bags;
    CItemBags& to = toBank ? static_cast<CItemBags&>(*bank) : *bags;
    // The positions come from the client and are checked before any lookup, and before they are
    // narrowed to 8 bits for the events, where -1 would turn into 255.
    if (!from.IsValidSlot(b, r, c) || !to.IsValidSlot(b2, r2, c2))
        return Refuse("moves from or to a guild bank slot that is not there");
    CItemInstance* item = from.GetItem(b, r, c);
    if (item == nullptr) return Refuse("moves an empty slot of the guild bank");
    if (!fromBank && !toBank) return Refuse("moves inside the bags through the guild bank");
    if (fromBank && toBank) {
        // An item dropped on its own cell is done already: nothing is sent, stored or refused.
        if (b == b2 && r == r2 && c == c2) return true;
        // Moves inside the bank are announced and stored but leave no history record.
        if (!bank->MoveItem(b, r, c, b2, r2, c2)) return Refuse("moves inside the guild bank where it cannot");
        const QvArg args[] = {QvArg(uint8_t(b)),  QvArg(uint8_t(r)),  QvArg(uint8_t(c)),
                              QvArg(uint8_t(b2)), QvArg(uint8_t(r2)), QvArg(uint8_t(c2))};
        ToMembers(guild, g_evdaz_guildbank_item_exchange_grid, 6, args);
        (void)Store(guild.GetId());
        return true;
    }
    // Between bags and bank nothing is swapped or stacked: the target cell must be empty.
    if (to.GetItem(b2, r2, c2) != nullptr) return Refuse("moves onto a taken slot");
    const CItemClass* cls = item->GetItemClass();
    // Tested on the way in only; taking an item out does not depend on these flags. An item whose
    // class is unknown cannot be stored.
    if (toBank && (cls == nullptr || cls->m_bTaskItem || !cls->m_bCanBank))
        return Refuse("stores an item the guild bank does not take");
    // Copied for the history while the item is still in its cell, before its ownership moves.
    const uint8_t quality = uint8_t(item->m_Color), count = item->m_Count;
    const uint16_t classId = uint16_t(item->GetClassId());
    std::unique_ptr<CItemInstance> moved = from.TakeItemAt(b, r, c, 0);
    if (!moved || !to.AddItemAt(moved, b2, r2, c2, 0)) return Refuse("moves an item that does not go");
    // The bag side: the user's item client hears its cell.
    const int32_t bb = toBank ? b : b2, br = toBank ? r : r2, bc = toBank ? c : c2;
    // The cell's content after the move picks the event: a deposit leaves it empty and sends a
    // removal, a withdrawal fills it and sends the item.
    if (CItemInstance* held = bags->GetItem(bb, br, bc)) {
        QvMemPacket form(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        form.BeginWrite();
        if (held->SerializeNet(&form) && m_send) {
            const QvArg args[] = {QvArg(int8_t(bb)), QvArg(int8_t(br)), QvArg(int8_t(bc)), QvArg(&form)};
            (void)m_send(self.GetId(), uint8_t(m_nItemSystem), g_evdaz_bag_item_update, 4, args);
        }
    } else if (m_send) {
        const QvArg args[] = {QvArg(int8_t(bb)), QvArg(int8_t(br)), QvArg(int8_t(bc))};
        (void)m_send(self.GetId(), uint8_t(m_nItemSystem), g_evdaz_bag_item_removed, 3, args);
    }
    if (toBank) {
        QvMemPacket form(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        form.BeginWrite();
        CItemInstance* placed = bank->GetItem(b2, r2, c2);
        if (placed == nullptr || !placed->SerializeNet(&form)) return Refuse("stored an item that does not fit its form");
        const QvArg args[] = {QvArg(uint8_t(b2)), QvArg(uint8_t(r2)), QvArg(uint8_t(c2)), QvArg(&form)};
        ToMembers(guild, g_evdaz_guildbank_item_added, 4, args);
    } else {
        const QvArg args[] = {QvArg(uint8_t(b)), QvArg(uint8_t(r)), QvArg(uint8_t(c))};
        ToMembers(guild, g_evdaz_guildbank_item_removed, 3, args);
    }
    // Type 0 is a deposit and 1 a withdrawal; the money field stays 0 for items, just as BankMoney
    // leaves the item fields 0.
    if (CGuildBankHistory* history = territory->GetBankHistory())
        history->AddRecord(self.GetName(), toBank ? 0 : 1, 0, quality, count, classId);
    (void)Store(guild.GetId());
    return true;
}

bool CQvGuilds::BankMoney(CGameUser& self, CGuild& guild, bool deposit, uint32_t amount) {
    CGuildTerritory* territory = m_pSystem->FindTerritory(guild.GetId());
    if (territory == nullptr) return Refuse("moves money of no bank");
    if (amount == 0 || amount > BANK_MONEY_LIMIT) return Refuse("moves a guild bank amount out of range");
    // In 64 bits: two sums near the limit never wrap.
    const int64_t carried = int64_t(self.GetMoney()), stored = territory->GetMoney();
    if (deposit) {
        // The giving side must hold the amount and the receiving side must stay within the limit.
        // With 5000 carried and an empty bank, depositing 3000 leaves 2000 and 3000.
        if (carried < amount || stored + amount > BANK_MONEY_LIMIT) return Refuse("deposits money it cannot");
        (void)self.SubMoney(int32_t(amount), 0, 0);
        (void)territory->AddMoney(int32_t(amount), false);
    } else {
        // The same test the other way round: a bank holding 2000 refuses 9000, and a user carrying
        // 1999999000 cannot take 1000, as the sum of 2000000000 passes the limit.
        if (stored < amount || carried + amount > BANK_MONEY_LIMIT) return Refuse("withdraws money it cannot");
        (void)territory->SubMoney(int32_t(amount), false);
        (void)self.AddMoney(amount, 0, 0);
    }
    if (CGuildBankHistory* history = territory->GetBankHistory())
        history->AddRecord(self.GetName(), deposit ? 0 : 1, amount, 0, 0, 0);
    // Members hear the bank's new total, not the amount moved.
    const QvArg args[] = {QvArg(territory->GetMoney())};
    ToMembers(guild, g_evdaz_guildbank_money_updated, 1, args);
    (void)Store(guild.GetId());
    return true;
}
