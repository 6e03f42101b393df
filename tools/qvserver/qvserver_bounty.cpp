/*
 * Lets a Lua scenario post and end contracts on users, and tells the users in the world about
 * both. A script call passes through a closure that turns its arguments into integers, then into
 * Post or End, which change the shared murder system first and announce the change afterwards. The
 * closures carry a plain pointer to the CQvBounties object, so that object has to outlive every
 * script call made through them.
 */
#include "qvserver_bounty.h"

#include "game_user.h"
#include "gs_murder.h"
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
    void Tick(int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};

namespace {

// Reads the pointer that Register bound as the closure's first upvalue. Lua answers null if that
// value is no userdata, which is why the callers test it.
CQvBounties* BountiesOf(lua_State* state) {
    return static_cast<CQvBounties*>(lua_touserdata(state, lua_upvalueindex(1)));
}

// lua_isnumber also accepts numeric strings, so "12" counts as 12; a missing argument or another
// type becomes 0.
double BountyNumber(lua_State* state, int index) { return lua_isnumber(state, index) ? lua_tonumber(state, index) : 0; }

int32_t BountyInt(lua_State* state, int index) {
    const double number = BountyNumber(state, index);
    // Converting a double outside the int32_t range is undefined, so the range is tested first.
    // The open bounds admit values that truncate into range, such as 2147483647.9, and NaN fails
    // both tests and gives 0.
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
    // The bound lies below 2^53, up to which a double holds each integer exactly. A fraction is
    // cut off, so 2.7 ends contract 2.
    lua_pushboolean(state, bounties && id >= 1 && id < 9.0e15 && bounties->End(int64_t(id)) ? 1 : 0);
    return 1;
}

void BountyLogError(const char* text, int32_t a, int32_t b) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error(text, a, b);
}

}  // namespace

CQvBounties::CQvBounties(IQvBountyHost& host) : m_host(host), m_pSystem(std::make_unique<CServerMurders>()) {}

// Defined here because unique_ptr needs the complete CServerMurders to delete it, and the header
// only declares that class.
CQvBounties::~CQvBounties() = default;

void CQvBounties::Register(qv_base::QvLuaScript* scenario) {
    lua_State* state = scenario ? scenario->GetState() : nullptr;
    if (!state) return;
    lua_pushlightuserdata(state, this);
    lua_pushcclosure(state, &LuaBounty, 1);
    lua_setglobal(state, "bounty");
    lua_pushlightuserdata(state, this);
    lua_pushcclosure(state, &LuaEndBounty, 1);
    lua_setglobal(state, "end_bounty");
}

void CQvBounties::Announce(const qv_base::QvEventDef& event, int count, const QvArg* args) {
    // A failed send is ignored, so the remaining users still get the event.
    for (int32_t userId : m_host.UserIds()) (void)m_host.SendSysEvent(userId, QVS_MURDER_SYSTEM_ID, event, count, args);
}

int64_t CQvBounties::Post(int32_t posterId, int32_t targetId, int32_t money, int32_t point) {
    CGameUser* poster = m_host.FindUser(posterId);
    CGameUser* target = m_host.FindUser(targetId);
    if (!poster || !target || money <= 0) {
        BountyLogError("bounty(%d, %d): no such users, or no reward\n", posterId, targetId);
        return 0;
    }
    auto contract = std::make_unique<SMurder>();
    // The number is used up even if Serialize fails below, so ids may have gaps but do not repeat.
    contract->dbid = m_llNextId++;
    contract->applyid = poster->GetDbId();
    contract->applyname = poster->GetName();
    contract->targetid = target->GetDbId();
    contract->targetname = target->GetName();
    contract->rewardmoney = money;
    contract->rewardpoint = point;
    contract->flag = 1;   // the announcement names the poster
    qv_base::QvMemPacket form(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    form.BeginWrite();
    // Written out before the contract is added, so a failure here leaves the system unchanged.
    if (!contract->Serialize(&form)) return 0;
    // Taken now because the move on the next line empties contract.
    const int64_t id = contract->dbid;
    m_pSystem->AddMurder(std::move(contract));
    const QvArg args[] = {QvArg(&form)};
    Announce(g_evdaz_murder_begin, 1, args);
    return id;
}

bool CQvBounties::End(int64_t id) {
    SMurder* contract = m_pSystem->FindMurder(id);
    if (!contract) return false;
    // Copied before the removal, since the contract belongs to the system and the pointer must not
    // be used after RemoveMurder.
    const int64_t dbid = contract->dbid;
    const std::string poster = contract->applyname;
    const std::string target = contract->targetname;
    (void)m_pSystem->RemoveMurder(id);
    const QvArg args[] = {QvArg(&dbid), QvArg(poster.c_str()), QvArg(target.c_str())};
    Announce(g_evdaz_murder_end, 3, args);
    return true;
}
