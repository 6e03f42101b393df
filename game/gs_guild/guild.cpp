/*
 * Keeps one guild's members, households, money, bulletin and level, and decides which member may
 * change what. The guild owns its members by user id and its households by position, while a
 * household lists only user ids, so going from one to the other means a lookup. The permission
 * tests clear the stored error text first and set it on most refusals; a false with empty text is
 * a refusal without a message. Changing methods mostly trust their caller or take a check flag,
 * then send a guild event once the new state is in place. Level drives the capacities and is
 * copied from the hall building of the guild's territory.
 */
#include "guild.h"

#include "game_user.h"
#include "gs_guild.h"
#include "guild_events.h"
#include "guild_territory.h"
#include "misc_formatter.h"
#include "res_language.h"

#include <algorithm>
#include <ctime>

namespace {

// Whether two calendar times fall on the same local date.
bool SameLocalDate(int64_t a, int64_t b) {
    // The year is compared as well because the day of the year repeats every year. A time that
    // cannot be converted counts as a different date.
    const time_t ta = time_t(a);
    const time_t tb = time_t(b);
    tm da{};
    tm db{};
    if (!localtime_r(&ta, &da) || !localtime_r(&tb, &db)) return false;
    return da.tm_year == db.tm_year && da.tm_yday == db.tm_yday;
}

// The message text of key formatted with one int (empty when it does not fit
// the 2048-byte text buffer).
std::string FormatKey(const char* key, int32_t value) {
    char buffer[2048];
    if (FormatText(buffer, sizeof buffer, GetMessageText(key), value) < 0) return std::string();
    return buffer;
}

}  // namespace

// The rank is the index into KEYS, so the table needs one entry, in rank order, for each value up
// to GUILD_OFFICIAL_LEADER. A rank outside that range gives an error text instead.
std::string GetGuildOfficialText(int32_t rank) {
    static const char* const KEYS[] = {"GUILD_OFFICIAL_NEWBIE", "GUILD_OFFICIAL_MASS", "GUILD_OFFICIAL_MANAGER",
                                       "GUILD_OFFICIAL_SENETOR", "GUILD_OFFICIAL_LEADER"};
    if (rank < 0 || rank > GUILD_OFFICIAL_LEADER) return GuildRawText("MSG_ITEM_TYPE_ERROR");
    return GuildRawText(KEYS[rank]);
}

// ---- SGuildMember and SGuildHousehold ----

void SGuildMember::Reset() { *this = SGuildMember(); }

// An amount outside 1 to GUILD_COUNTER_MAX is dropped whole, not cut down, and sends no event. The
// sum is taken in 64 bits so that it can pass the cap before being limited to it.
void SGuildMember::AddContribution(int32_t amount) {
    if (amount <= 0 || amount > GUILD_COUNTER_MAX) return;
    m_nContribute = int32_t(std::min<int64_t>(int64_t(m_nContribute) + amount, GUILD_COUNTER_MAX));
    SendGuildEvent(g_evguild_user_contribute_changed, m_pGuild, this);
}

// Takes at most what the member has: 50 from 30 leaves 0. The event goes out even when the total
// was already 0.
void SGuildMember::SubContribution(int32_t amount) {
    if (amount <= 0) return;
    m_nContribute -= std::min(amount, m_nContribute);
    if (m_nContribute < 0) m_nContribute = 0;
    SendGuildEvent(g_evguild_user_contribute_changed, m_pGuild, this);
}

// Reading the counter also rolls it over: the first call on a new local date zeroes it and stores
// that time as the current day. No timer is needed for the daily reset, but the stored field may
// be stale until this is called.
uint16_t SGuildMember::GetTodayContribution(int64_t now) {
    if (!SameLocalDate(m_llContributeDay, now)) {
        m_wTodayContribute = 0;
        m_llContributeDay = now;
    }
    return m_wTodayContribute;
}

// The rollover in GetTodayContribution must come first, or yesterday's total would be carried into
// today. A negative amount adds nothing, and the total stops at the 16-bit limit: 65000 plus 1000
// is stored as 65535.
void SGuildMember::AddTodayContribution(int32_t amount, int64_t now) {
    const int32_t today = GetTodayContribution(now);
    m_wTodayContribute = uint16_t(std::clamp(today + std::max(amount, 0), 0, 65535));
}

bool SGuildHousehold::Contains(int64_t userId) const {
    return std::find(m_Members.begin(), m_Members.end(), userId) != m_Members.end();
}

void SGuildHousehold::RemoveMember(int64_t userId) {
    const auto it = std::find(m_Members.begin(), m_Members.end(), userId);
    if (it != m_Members.end()) m_Members.erase(it);
}

// ---- CGuild ----

CGuild::CGuild() = default;
CGuild::~CGuild() = default;

// The guild keeps ownership, so the pointer is good only while the member stays in the map.
SGuildMember* CGuild::FindMemberById(int64_t userId) const {
    const auto it = m_Members.find(userId);
    return it == m_Members.end() ? nullptr : it->second.get();
}

SGuildMember* CGuild::FindMemberByName(const std::string& name) const {
    for (const auto& entry : m_Members)
        if (entry.second->m_strName == name) return entry.second.get();
    return nullptr;
}

int32_t CGuild::GetVavudiMemberCount() const {
    int32_t count = 0;
    for (const auto& entry : m_Members) count += entry.second->m_bOnline ? 1 : 0;
    return count;
}

int32_t CGuild::CountMembersFromLevel(int32_t level) const {
    int32_t count = 0;
    for (const auto& entry : m_Members) count += entry.second->m_cLevel >= level ? 1 : 0;
    return count;
}

// Both capacities are worked out from the current level on each call, so they change as soon as
// the level does.
int32_t CGuild::GetMemberCapacity() const { return GetGuildMemberCapacity(m_cLevel); }
int32_t CGuild::GetHouseholdCapacity() const { return GetGuildHouseholdCapacity(m_cLevel); }

// An index out of range gives null. The finders below rely on this by passing on the -1 of a
// failed index search.
SGuildHousehold* CGuild::GetHousehold(int32_t index) const {
    if (index < 0 || index >= GetHouseholdCount()) return nullptr;
    return m_Households[size_t(index)].get();
}

SGuildHousehold* CGuild::FindHouseholdOfMember(int64_t userId) const {
    return GetHousehold(GetHouseholdIndexOfMember(userId));
}

int32_t CGuild::GetHouseholdIndexOfMember(int64_t userId) const {
    for (size_t i = 0; i < m_Households.size(); ++i)
        if (m_Households[i]->Contains(userId)) return int32_t(i);
    return -1;
}

SGuildHousehold* CGuild::FindHouseholdByName(const std::string& name) const {
    return GetHousehold(GetHouseholdIndexByName(name));
}

int32_t CGuild::GetHouseholdIndexByName(const std::string& name) const {
    for (size_t i = 0; i < m_Households.size(); ++i)
        if (m_Households[i]->m_strName == name) return int32_t(i);
    return -1;
}

SGuildHousehold* CGuild::FindHouseholdOfMemberByName(const std::string& memberName) const {
    const SGuildMember* member = FindMemberByName(memberName);
    return member ? FindHouseholdOfMember(member->m_llUserId) : nullptr;
}

// Ids that match no member of the guild are skipped. The result is null for a null household, so
// the result of a failed household lookup can be passed straight in.
SGuildMember* CGuild::FindHouseholdManager(const SGuildHousehold* household) const {
    if (!household) return nullptr;
    for (int64_t id : household->m_Members) {
        SGuildMember* member = FindMemberById(id);
        if (member && member->m_nOfficial == GUILD_OFFICIAL_MANAGER) return member;
    }
    return nullptr;
}

// The territory belongs to the guild system and is looked up by guild id on every call; without an
// installed system there is none.
CGuildTerritory* CGuild::GetTerritory() const {
    CGsGuild* system = GetGuildSystem();
    return system ? system->FindTerritory(m_llId) : nullptr;
}

// Returns false always, so a test can store its message and leave in one statement. A null key
// keeps the text already stored.
bool CGuild::Refuse(const char* key) {
    if (key) m_strError = GuildRawText(key);
    return false;
}

bool CGuild::RefuseFormatted(const char* key, int32_t value) {
    m_strError = FormatKey(key, value);
    return false;
}

bool CGuild::CanAddMember(const SGuildMember* member) {
    m_strError.clear();
    // Capacity comes before the null test, so a full guild gives its message even for a null
    // member.
    if (GetMemberCount() >= GetMemberCapacity()) return Refuse("GUILD_MEMBER_FULL");
    if (member && FindMemberById(member->m_llUserId)) return Refuse("GUILD_MEMBER_EXIST");
    return member != nullptr;
}

bool CGuild::CanSetBulletin(const SGuildMember* actor, const std::string& text) {
    m_strError.clear();
    if (!actor) return false;
    if (actor->m_nOfficial < GUILD_OFFICIAL_SENATOR) return Refuse("GUILD_BULL_ERROR1");
    if (text.size() > BULLETIN_MAX) return Refuse("GUILD_BULL_ERROR2");
    return true;
}

// Needs a rank above GUILD_OFFICIAL_MASS and a target strictly below the actor; equals cannot
// remove each other, and nobody can remove themselves.
bool CGuild::CanRemoveMember(const SGuildMember* actor, const SGuildMember* target) {
    m_strError.clear();
    if (!actor || !target) return false;
    if (actor == target) return Refuse("GUILD_BULL_ERROR1");
    if (actor->m_nOfficial > GUILD_OFFICIAL_MASS && target->m_nOfficial < actor->m_nOfficial) return true;
    return Refuse("GUILD_BULL_ERROR1");
}

bool CGuild::CanSetTitle(const SGuildMember* actor, const SGuildMember* target, const std::string& title) {
    m_strError.clear();
    if (!actor || !target) return false;
    // The leader may title anyone. Others above GUILD_OFFICIAL_MASS may title themselves or
    // members of lower rank.
    const bool allowed = actor->m_nOfficial == GUILD_OFFICIAL_LEADER ||
                         (actor->m_nOfficial > GUILD_OFFICIAL_MASS &&
                          (actor == target || target->m_nOfficial < actor->m_nOfficial));
    if (!allowed) return Refuse("GUILD_BULL_ERROR1");
    if (title.size() > TITLE_MAX) return Refuse("GUILD_TITLE_INVALID");
    return true;
}

bool CGuild::CanRenameHousehold(const SGuildMember* actor, int32_t index, const std::string& name) {
    m_strError.clear();
    if (!actor || name.empty()) return false;
    const SGuildHousehold* household = GetHousehold(index);
    // Renaming to the present name is refused without a message, and doing it here keeps the
    // duplicate test below from finding the household itself.
    if (!household || household->m_strName == name) return false;
    if (actor->m_nOfficial < GUILD_OFFICIAL_MANAGER) return Refuse("GUILD_BULL_ERROR1");
    if (!IsValidGuildName(name, HOUSEHOLD_NAME_MAX)) return Refuse("GUILD_HOUSEHOLD_NAME_INVALID");
    if (GetHouseholdIndexByName(name) >= 0) return Refuse("GUILD_HOUSEHOLD_SAMENAME");
    return true;
}

// Index -1 means taking the target out of its household, any other index means moving it into that
// one. A bad index, or a household that already has the target, is refused without a message.
bool CGuild::CanSetHousehold(const SGuildMember* actor, const SGuildMember* target, int32_t index) {
    m_strError.clear();
    if (!actor || !target) return false;
    const SGuildHousehold* household = nullptr;
    if (index != -1) {
        household = GetHousehold(index);
        if (!household) return false;
        if (household->Contains(target->m_llUserId)) return false;
    }
    if (actor->m_nOfficial != GUILD_OFFICIAL_LEADER) {
        if (target->m_nOfficial >= actor->m_nOfficial) return Refuse("GUILD_BULL_ERROR1");
        // A manager may only take members out of households: the rule for a
        // move into one would admit only a household that already lists
        // the target, which the test above has excluded.
        const bool passes = actor->m_nOfficial == GUILD_OFFICIAL_SENATOR ||
                            (actor->m_nOfficial == GUILD_OFFICIAL_MANAGER && index == -1);
        if (!passes) return Refuse("GUILD_BULL_ERROR1");
    }
    // This holds for the leader as actor too: members ranked above manager cannot be placed or
    // taken out here.
    if (target->m_nOfficial > GUILD_OFFICIAL_MANAGER) return Refuse("GUILD_BULL_ERROR1");
    // The target is known not to be in this household, so a manager found here is another member,
    // and a household may have only one.
    if (household && target->m_nOfficial == GUILD_OFFICIAL_MANAGER && FindHouseholdManager(household))
        return Refuse("GUILD_HOUSEHOLD_ONEMANAGER");
    return true;
}

bool CGuild::CanSetOfficial(const SGuildMember* actor, const SGuildMember* target, int32_t rank) {
    m_strError.clear();
    if (!actor || !target) return false;
    if (actor->m_nOfficial != GUILD_OFFICIAL_LEADER) return Refuse("GUILD_BULL_ERROR1");
    if (actor == target) return Refuse(rank == 3 || rank == 5 ? "GUILD_OFF_ERR3" : "GUILD_BULL_ERROR1");
    if (rank > GUILD_OFFICIAL_LEADER) return false;
    // The counts as they would be with the target at the new rank.
    auto countRank = [&](int32_t wanted) {
        int32_t count = 0;
        for (const auto& entry : m_Members) {
            const int32_t r = entry.second.get() == target ? rank : entry.second->m_nOfficial;
            count += r == wanted ? 1 : 0;
        }
        return count;
    };
    // There may be no more managers than households: with 4 of each, promoting another member
    // counts 5 and is refused, with the household count in the message.
    if (rank == GUILD_OFFICIAL_MANAGER && countRank(GUILD_OFFICIAL_MANAGER) > GetHouseholdCount())
        return RefuseFormatted("GUILD_OFF_ERR1", GetHouseholdCount());
    // The target is included in the count, so two senators are allowed and a third is refused.
    if (rank == GUILD_OFFICIAL_SENATOR && countRank(GUILD_OFFICIAL_SENATOR) >= 3) return Refuse("GUILD_OFF_ERR2");
    if (rank == GUILD_OFFICIAL_LEADER) return Refuse("GUILD_OFF_ERR3");
    // A senator may not belong to a household, so the target has to be taken out of its own before
    // the promotion.
    if (rank == GUILD_OFFICIAL_SENATOR && FindHouseholdOfMember(target->m_llUserId))
        return Refuse("GUILD_HOUSEHOLD_MANAGERUP_OFF1");
    if (rank == GUILD_OFFICIAL_MANAGER && FindHouseholdManager(FindHouseholdOfMember(target->m_llUserId)))
        return Refuse("GUILD_OFF_ERR4");
    return true;
}

// On success the guild takes the object and the caller's pointer becomes empty. A failed check
// destroys the member, while a zero user id leaves it with the caller. With check off, a member
// already stored under the same id is replaced and destroyed.
SGuildMember* CGuild::AddMember(std::unique_ptr<SGuildMember>& member, bool check) {
    if (!member || member->m_llUserId == 0) return nullptr;
    if (check && !CanAddMember(member.get())) {
        member.reset();
        return nullptr;
    }
    SGuildMember* added = member.get();
    added->m_pGuild = this;
    m_Members[added->m_llUserId] = std::move(member);
    // Sent after the member is stored and linked to the guild, so a listener can already find it
    // by id.
    SendGuildEvent(g_evguild_user_joined, this, added);
    return added;
}

SGuildMember* CGuild::AddMemberFromUser(CGameUser* user, bool check) {
    m_strError.clear();
    if (!user) return nullptr;
    auto member = std::make_unique<SGuildMember>();
    member->m_llUserId = user->GetDbId();
    member->m_strName = user->GetName();
    member->m_cParty = uint8_t(user->GetAttr().Party);
    // Clamped before narrowing to 8 bits: level 300 becomes 255, where a plain cast would wrap to
    // 44.
    member->m_cLevel = uint8_t(std::clamp<int32_t>(user->GetAttr().Level, 0, 255));
    member->m_strArea = user->GetArea();
    member->m_bOnline = true;
    return AddMember(member, check);
}

void CGuild::RemoveMember(int64_t userId, uint8_t reason) {
    if (m_Members.erase(userId) == 0) return;
    // The member object is already destroyed here, so the event carries the address of the id
    // instead. That address is of a parameter and must not be kept after the call.
    SendGuildEvent(g_evguild_user_left, this, &userId, reason);
}

bool CGuild::SetBulletin(const SGuildMember* actor, const std::string& text, bool check) {
    if (check && !CanSetBulletin(actor, text)) return false;
    m_strBulletin = text;
    m_bDirty = true;
    SendGuildEvent(g_evguild_bulletin_udpate, this);
    return true;
}

// The balance stops at GUILD_COUNTER_MAX and the excess is lost. Zero and negative amounts do
// nothing, so money is taken only through SubGuildMoney.
void CGuild::AddGuildMoney(int32_t amount) {
    if (amount <= 0) return;
    if (amount >= GUILD_COUNTER_MAX) {
        m_nGuildMoney = GUILD_COUNTER_MAX;
        return;
    }
    m_nGuildMoney = int32_t(std::min<int64_t>(int64_t(m_nGuildMoney) + amount, GUILD_COUNTER_MAX));
}

// The balance stops at 0 and the caller is not told of a shortfall: 250 from 100 leaves 0. A
// caller that needs full payment must test the balance first.
void CGuild::SubGuildMoney(int32_t amount) {
    if (amount <= 0) return;
    m_nGuildMoney = m_nGuildMoney < amount ? 0 : m_nGuildMoney - amount;
}

// Appends without testing capacity or name, and returns the index of the new household.
int32_t CGuild::AddHousehold(std::string name) {
    auto household = std::make_unique<SGuildHousehold>();
    household->m_strName = std::move(name);
    m_Households.push_back(std::move(household));
    return GetHouseholdCount() - 1;
}

// Adds households up to the capacity and never removes any. Names are numbered from the present
// count plus one: with 2 households and a capacity of 4, the new ones get 3 and 4.
void CGuild::FillDefaultHouseholds(bool notify) {
    const int32_t capacity = GetHouseholdCapacity();
    while (GetHouseholdCount() < capacity) {
        const int32_t index = AddHousehold(FormatKey("GUILD_HOUSEHOLD_DEFNAME", GetHouseholdCount() + 1));
        if (notify) SendGuildEvent(g_evguild_household_udpate, this, index);
    }
}

// The new level must be set before this call, since the household capacity is read from it. The
// households are filled first, so listeners of the level event see them.
void CGuild::OnLevelUp() {
    FillDefaultHouseholds(true);
    SendGuildEvent(g_evguild_levelup, this);
    m_bDirty = true;
}

void CGuild::SyncLevelFromHall() {
    CGuildTerritory* territory = GetTerritory();
    SGuildBuilding* hall = territory ? territory->FindBuilding(GUILD_BUILDING_HALL) : nullptr;
    // Without a territory or hall, or with a hall level of 0 or less, the guild keeps its own
    // level. An equal level returns here too, so repeated calls send no further events.
    if (!hall || hall->m_nLevel <= 0 || hall->m_nLevel == m_cLevel) return;
    m_cLevel = uint8_t(std::min(hall->m_nLevel, 255));
    OnLevelUp();
}
