/*
 * Turns bounties asked for by the Lua scenario or by a player's request event into contracts kept
 * in a shared murder system and announced to the users in the world. Both routes meet in
 * PostContract, but only a player's request is held to the bounty settings and paid for by the
 * poster; a scripted one costs nobody anything. Requests pass all their checks before money is
 * taken, and each is answered to the poster. The Lua functions hold a bare pointer to the
 * CQvBounties object, so it must outlive their use.
 */
#include "qvserver_bounty.h"

#include "game_user.h"
#include "gs_item_class.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_murder.h"
#include "qvserver_stall.h"
#include "qv_decl_shared_events.h"
#include "qv_event_def.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_script.h"

#include <lua.h>

using qv_base::QvArg;

// The shared system as the server runs it: no commands of its own.
class CQvBounties::CServerMurders final : public CGsMurder {
public:
    // Replaces the base's tick with nothing, so time does not act on the contracts through it; End
    // is what removes them in this code.
    void Tick(int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};

namespace {

// Reads back the pointer that Register bound as the closure's first upvalue. It is light userdata,
// so Lua neither owns nor frees the object.
CQvBounties* BountiesOf(lua_State* state) {
    return static_cast<CQvBounties*>(lua_touserdata(state, lua_upvalueindex(1)));
}

// Lua also counts numeric strings as numbers, so "250" gives 250; a missing argument or other type
// gives 0.
double BountyNumber(lua_State* state, int index) { return lua_isnumber(state, index) ? lua_tonumber(state, index) : 0; }

// The range is tested before the cast because converting an out-of-range double is undefined in
// C++. The open bounds admit fractions that truncate into range, such as 2147483647.9 to
// 2147483647; NaN fails both tests and gives 0.
int32_t BountyInt(lua_State* state, int index) {
    const double number = BountyNumber(state, index);
    return number > -2147483649.0 && number < 2147483648.0 ? int32_t(number) : 0;
}

// bounty(poster, target, money, point): the contract's id, 0 when refused.
int LuaBounty(lua_State* state) {
    CQvBounties* bounties = BountiesOf(state);
    const int64_t id = bounties ? bounties->Post(BountyInt(state, 1), BountyInt(state, 2), BountyInt(state, 3),
                                                 BountyInt(state, 4))
                                : 0;
    lua_pushnumber(state, double(id));
    return 1;
}

// end_bounty(id): whether a contract ended.
int LuaEndBounty(lua_State* state) {
    CQvBounties* bounties = BountiesOf(state);
    const double id = BountyNumber(state, 1);
    // Below 9.0e15 a double still holds every whole number exactly, so the id survives the trip
    // through Lua. A fraction is dropped: 3.7 ends contract 3.
    lua_pushboolean(state, bounties && id >= 1 && id < 9.0e15 && bounties->End(int64_t(id)) ? 1 : 0);
    return 1;
}

// set_money(user, copper): the user's purse (sent to his client); whether he is in the world.
int LuaSetMoney(lua_State* state) {
    CQvBounties* bounties = BountiesOf(state);
    const double copper = BountyNumber(state, 2);
    // The purse is an unsigned 32-bit amount, so 4294967295 is the most accepted; anything outside
    // returns false and leaves the purse alone.
    lua_pushboolean(state, bounties && copper >= 0 && copper < 4294967296.0 &&
                               bounties->SetMoney(BountyInt(state, 1), uint32_t(copper)) ? 1 : 0);
    return 1;
}

// get_money(user): the user's purse in copper; -1 when he is not in the world.
int LuaGetMoney(lua_State* state) {
    CQvBounties* bounties = BountiesOf(state);
    const int64_t copper = bounties ? bounties->GetMoney(BountyInt(state, 1)) : -1;
    lua_pushnumber(state, double(copper));
    return 1;
}

// The text is a format string that must take exactly two 32-bit integers. Without a logger the
// line is dropped.
void BountyLogError(const char* text, int32_t a, int32_t b) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error(text, a, b);
}

}  // namespace

CQvBounties::CQvBounties(IQvBountyHost& host, IQvStallHost* purse)
    : m_host(host), m_pPurse(purse), m_pSystem(std::make_unique<CServerMurders>()) {}

// Defined here because the unique_ptr needs the complete CServerMurders to delete it, and the
// header only declares that class.
CQvBounties::~CQvBounties() = default;

// Gives each function its own copy of the pointer. Every push is consumed by the closure or by
// lua_setglobal, so the Lua stack ends as it began.
void CQvBounties::Register(qv_base::QvLuaScript* scenario) {
    lua_State* state = scenario ? scenario->GetState() : nullptr;
    if (!state) return;
    lua_pushlightuserdata(state, this);
    lua_pushcclosure(state, &LuaBounty, 1);
    lua_setglobal(state, "bounty");
    lua_pushlightuserdata(state, this);
    lua_pushcclosure(state, &LuaEndBounty, 1);
    lua_setglobal(state, "end_bounty");
    lua_pushlightuserdata(state, this);
    lua_pushcclosure(state, &LuaSetMoney, 1);
    lua_setglobal(state, "set_money");
    lua_pushlightuserdata(state, this);
    lua_pushcclosure(state, &LuaGetMoney, 1);
    lua_setglobal(state, "get_money");
}

int64_t CQvBounties::GetMoney(int32_t userId) {
    CGameUser* user = m_host.FindUser(userId);
    return user != nullptr ? int64_t(user->GetMoney()) : -1;
}

bool CQvBounties::SetMoney(int32_t userId, uint32_t copper) {
    CGameUser* user = m_host.FindUser(userId);
    if (user == nullptr) return false;
    user->SetMoney(copper);
    // Without a purse host the amount still changes, but the client is not told.
    if (m_pPurse != nullptr) (void)m_pPurse->SendAttributes(*user);
    return true;
}

void CQvBounties::Announce(const qv_base::QvEventDef& event, int count, const QvArg* args) {
    // A failed send is ignored, so one unreachable user does not keep the others from hearing.
    for (int32_t userId : m_host.UserIds()) (void)m_host.SendSysEvent(userId, QVS_MURDER_SYSTEM_ID, event, count, args);
}

// Checks only that both users are present and the reward is positive; the settings' limits apply
// to Receive alone. The poster's purse is not touched, and the poster is always named.
int64_t CQvBounties::Post(int32_t posterId, int32_t targetId, int32_t money, int32_t point) {
    CGameUser* poster = m_host.FindUser(posterId);
    CGameUser* target = m_host.FindUser(targetId);
    if (!poster || !target || money <= 0) {
        BountyLogError("bounty(%d, %d): no such users, or no reward\n", posterId, targetId);
        return 0;
    }
    return PostContract(*poster, *target, money, point, true);
}

int64_t CQvBounties::PostContract(CGameUser& poster, CGameUser& target, int32_t money, int32_t point, bool publish) {
    auto contract = std::make_unique<SMurder>();
    // Ids start at 1, which leaves 0 free to mean failure. A number is used up even when
    // serializing fails.
    contract->dbid = m_llNextId++;
    contract->applyid = poster.GetDbId();
    contract->applyname = poster.GetName();
    contract->targetid = target.GetDbId();
    contract->targetname = target.GetName();
    contract->rewardmoney = money;
    contract->rewardpoint = point;
    contract->flag = publish ? 1 : 0;   // whether the announcement names the poster
    qv_base::QvMemPacket form(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    form.BeginWrite();
    // Written out before the contract is stored, so a failure here leaves nothing behind and
    // nothing announced.
    if (!contract->Serialize(&form)) return 0;
    // Copied now because the next step moves the contract away and leaves the pointer null.
    const int64_t id = contract->dbid;
    m_pSystem->AddMurder(std::move(contract));
    const QvArg args[] = {QvArg(&form)};
    Announce(g_evdaz_murder_begin, 1, args);
    return id;
}

bool CQvBounties::End(int64_t id) {
    SMurder* contract = m_pSystem->FindMurder(id);
    if (!contract) return false;
    // The values are copied before the removal, after which the contract pointer must not be used.
    const int64_t dbid = contract->dbid;
    const std::string poster = contract->applyname;
    const std::string target = contract->targetname;
    (void)m_pSystem->RemoveMurder(id);
    const QvArg args[] = {QvArg(&dbid), QvArg(poster.c_str()), QvArg(target.c_str())};
    Announce(g_evdaz_murder_end, 3, args);
    return true;
}

// An exact, case-sensitive match over the users in the world; the first in the host's order wins.
CGameUser* CQvBounties::FindUserNamed(const std::string& name) {
    for (int32_t id : m_host.UserIds())
        if (CGameUser* user = m_host.FindUser(id); user != nullptr && user->GetName() == name) return user;
    return nullptr;
}

bool CQvBounties::Answer(CGameUser& poster, bool granted) {
    const QvArg args[] = {QvArg(granted)};
    return m_host.SendSysEvent(poster.GetId(), QVS_MURDER_SYSTEM_ID, g_evdaz_murder_apply_result, 1, args);
}

// The reason completes the log's "it ...", as in "names nobody in the world". Returns true because
// a refused request has still been handled; callers tell the outcome from GetRefusal.
bool CQvBounties::Refuse(CGameUser& poster, const char* why) {
    m_strRefusal = why;
    if (qv_base::QvLog* log = qv_base::GetLogger())
        log->Warn("game server: a bounty request of %s refused: it %s\n", poster.GetName().c_str(), why);
    (void)Answer(poster, false);
    return true;
}

// False means the event belongs to someone else, and the last refusal is then left as it was. For
// its own event the result is true whether granted or refused.
bool CQvBounties::Receive(CGameUser& poster, const qv_base::QvEventDef* def, const uint64_t* words) {
    // Events are recognised by the address of their shared definition, not by name.
    if (def != &g_evvuv_murder_apply || words == nullptr) return false;
    m_strRefusal.clear();
    const char* text = reinterpret_cast<const char*>(words[0]);
    const std::string name = text != nullptr ? text : "";
    // The reward and diamond words carry signed 32-bit values; widened
    // before any sum, so a negative one is seen as negative.
    const int64_t reward = int32_t(uint32_t(words[1]));
    const int64_t diamonds = int32_t(uint32_t(words[2]));
    // Only the low byte counts, so a word of 256 reads as not published.
    const bool publish = uint8_t(words[3]) != 0;
    const uint32_t itemId = uint32_t(words[4]);
    const SMurderSettings& rules = GetMurderSettings();
    CGameUser* target = FindUserNamed(name);
    if (!rules.Murder_Enable) return Refuse(poster, "bounties are closed");
    if (target == nullptr) return Refuse(poster, "names nobody in the world");
    if (target == &poster) return Refuse(poster, "names the poster");
    if (diamonds != 0) return Refuse(poster, "offers diamonds");
    // Both limits are inclusive and compared as signed 64-bit values: a reward word of 4294947296
    // has become -20000 and falls below the minimum.
    if (reward < int64_t(rules.Murder_RewardMinMoney) || reward > int64_t(rules.Murder_RewardMaxMoney))
        return Refuse(poster, "offers a reward out of range");
    if (int64_t(poster.GetMoney()) < reward) return Refuse(poster, "offers more money than it has");
    CItemContainer* bags = poster.GetItems();
    SItemPos pos;
    if (m_bRequireItems) {
        // Null bags, id 0 and an unknown id all end as a null class and are refused below, so the
        // bags are known to exist when the item is removed.
        CItemInstance* item = bags != nullptr && itemId != 0 ? bags->FindItem(itemId) : nullptr;
        const CItemClass* cls = item != nullptr ? item->GetItemClass() : nullptr;
        if (cls == nullptr || cls->m_Type != 71) return Refuse(poster, "has no such bounty item");
        // The position is noted before the removal, since the client must later be told which cell
        // was emptied.
        pos = bags->FindItemPos(itemId);
        // The last step that can refuse, placed before the payment so that a failure costs no
        // money.
        if (!bags->RemoveItemAt(pos.bag, pos.row, pos.column, 0)) return Refuse(poster, "cannot give up the bounty item");
    }
    // Cannot go below zero, as the purse was found to cover the reward: 50000 less 20000 leaves
    // 30000.
    poster.SetMoney(uint32_t(int64_t(poster.GetMoney()) - reward));
    if (m_pPurse != nullptr) {
        if (m_bRequireItems) m_pPurse->SendCell(poster, pos.bag, pos.row, pos.column);
        (void)m_pPurse->SendAttributes(poster);
    }
    (void)Answer(poster, true);
    (void)PostContract(poster, *target, int32_t(reward), 0, publish);
    return true;
}
