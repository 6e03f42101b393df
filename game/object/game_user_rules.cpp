// The user's rules of death, revive, relation, force credit and level-up.
#include "game_event.h"
#include "game_formula.h"
#include "game_scene.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_chat_send.h"
#include "kbxb_scene.h"
#include "misc_formatter.h"
#include "qv_decl_shared_events.h"
#include "qv_log.h"

#include <algorithm>
#include <cmath>

namespace {

// Decides what death costs a user, where the user revives, how it stands to other creatures, and
// how force credit and levels grow. Questions about shared systems go through GetUserRules, which
// answers from a built-in base until other rules are installed; the base reads its rows through
// the lookups given to SetUserResLookups. OnDie records the causes of a death, and Revive later
// reads them to choose the punishment, then clears them.
CGameEvent g_evUserDeadPunish{g_evuser_dead_punish};
CGameEvent g_evReviveInWar{g_evQV_UserReviveInWar};
CGameEvent g_evUpdateCredit{g_evQV_UpdateCredit};
CGameEvent g_evRebornPos{g_evSceneGetRebornPos};

SUserResLookups g_resLookups;

// The answers while no owner of the shared systems has installed its rules:
// the rows through the resource lookups, "none" to every system question,
// and every NPC may be talked to from anywhere.
class CBaseUserRules final : public IUserRules {
public:
    bool GetDeadPunish(int32_t pkColor, int32_t cause, float rates[3]) override {
        return UserRowDeadPunish(pkColor, cause, rates);
    }
    bool GetForce(int16_t forceId, uint32_t* maxCredit, std::string* name) override {
        return UserRowForce(forceId, maxCredit, name);
    }
    bool IsPrivileged(int32_t privLevel) override { return UserRowPrivileged(privLevel); }
    bool IsNoncombatantPet(const CGameCreature* pet) override { return UserRowNoncombatantPet(pet); }
    bool IsInWarTimeArea(const CGameCreature*) override { return false; }
    int32_t QueryWarSystem(const CGameCreature*) override { return 0; }
    bool IsMurderer(int64_t) override { return false; }
    int32_t CheckDungeonEnemy(int32_t, int32_t) override { return 0; }
    bool GetDungeonReviveCell(const CGameUser*, int32_t*, int32_t*) override { return false; }
    bool IsTeamMember(const CGameUser*, const CGameCreature*) override { return false; }
    bool IsGuildMember(const CGameUser*, const std::string&) override { return false; }
    void DetachUser(CGameCreature*, CGameUser*) override {}
    void SyncSwitch(int32_t) override {}
    bool CanBeTalkedTo(const CGameCreature*) override { return true; }
    bool IsInTalkRange(const CGameCreature*, const CGameUser*) override { return true; }
    bool IsFighting(const CGameCreature*) override { return false; }
    void PetFollow(CGameCreature*) override {}
    std::optional<int32_t> SetPetRecordFighting(CGameUser*, CGameCreature*, bool) override { return std::nullopt; }
    void UpdatePet(CGameUser*, int32_t, int32_t) override {}
    // Callers read a negative answer as "skill not found", so with the base rules pet skill
    // requests end there.
    int32_t GetPetSkillTarget(CGameCreature*, int32_t) override { return -1; }
    bool CanPetUseSkill(CGameCreature*, int32_t, CGameCreature*, int32_t) override { return false; }
    void ReleasePetSkill(CGameCreature*, int32_t) override {}
    void SetPetPendingSkill(CGameCreature*, int32_t, CGameCreature*) override {}
    int32_t FlipPetSkillAuto(CGameUser*, CGameCreature*, int32_t) override { return AUTO_NO_DATA; }
    bool ConsumeItemOfType(CGameUser*, int32_t) override { return false; }
    CGameCreature* CreateNoncombatPet(CGameUser*, const SNoncombatPetSpec&) override { return nullptr; }
    void ForgetNoncombatPet(CGameUser*, CGameCreature*) override {}
    bool FindGuildMember(CGameUser*, int64_t, SUserGuildInfo*) override { return false; }
};

CBaseUserRules g_baseRules;
IUserRules* g_pRules = &g_baseRules;

// How deep a relation follows bosses and masters before it answers hostile
// (a boss chain that loops must not recurse for ever).
constexpr int32_t RELATION_DEPTH_MAX = 8;

// Keeps a rate reduced below zero from turning a loss into a gain: 3 - 5 gives 0, and 120 gives
// 100.
float Percent(float rate) { return std::clamp(rate, 0.0f, 100.0f); }

}  // namespace

void SetUserResLookups(const SUserResLookups& lookups) { g_resLookups = lookups; }

// A lookup that was not installed counts as a row not found; this holds for the three functions
// below as well.
bool UserRowDeadPunish(int32_t pkColor, int32_t cause, float* rates) {
    return g_resLookups.deadPunish && g_resLookups.deadPunish(pkColor, cause, rates);
}
bool UserRowForce(int16_t forceId, uint32_t* maxCredit, std::string* name) {
    return g_resLookups.force && g_resLookups.force(forceId, maxCredit, name);
}
bool UserRowPrivileged(int32_t privLevel) { return g_resLookups.privileged && g_resLookups.privileged(privLevel); }
bool UserRowNoncombatantPet(const CGameCreature* pet) {
    return pet && g_resLookups.noncombatantPet && g_resLookups.noncombatantPet(pet->GetNpcId());
}
// Tells three cases apart: -1 when no lookup is installed, 0 when it finds no actor, 1 when it
// does.
int32_t FindUserActor(int32_t party, int32_t sex, int32_t* actorId, int32_t* modelId) {
    if (!g_resLookups.actor) return -1;
    return g_resLookups.actor(party, sex, actorId, modelId) ? 1 : 0;
}

// Keeps the pointer and takes no ownership, so the rules must stay alive until replaced. Null
// brings back the base rules, which is why GetUserRules can dereference without a check.
void SetUserRules(IUserRules* rules) { g_pRules = rules ? rules : &g_baseRules; }
IUserRules& GetUserRules() { return *g_pRules; }

int32_t CGameUser::GetPkColor() const {
    const int32_t pk = GetAttr().Pk;
    // The red limit is tested first, so a value that reaches both limits answers 2.
    if (pk >= s_nPkRed) return 2;
    return pk >= s_nPkYellow ? 1 : 0;
}

bool CGameUser::IsPunishable() const {
    // A red user is punishable even in a war area or with m_nPkProtect at 2. Revive fetches no
    // rates for a dungeon death, though, so such a death costs a red user nothing either.
    if (GetAttr().Pk >= s_nPkRed) return true;
    return !IsInWarTimeArea() && m_nPkProtect != 2 && !IsDieDungeon();
}

void CGameUser::OnDie(CGameCreature* killer, int32_t kind) {
    if (IsDead()) return;
    // Forgets the place left from an earlier death; kind 0 in Revive would otherwise move the user
    // there.
    m_vRebornPos = {0, 0, 0};
    if (CGameScene* scene = GetScene()) {
        for (const SLinkedNpc& linked : m_LinkedNpcs) {
            CGameCreature* npc = GetWorld() ? GetWorld()->FindCreature(linked.m_nObjectId) : nullptr;
            if (npc && npc->GetScene() == scene && npc->IsNpc()) GetUserRules().DetachUser(npc, this);
        }
    }
    bool dieMur = false;
    if (killer) {
        // The killer's owner creature is judged, not the killer itself, and the death counts as
        // murder only when that owner is a user.
        CGameCreature* owner = killer->GetOwnerCreature();
        dieMur = owner && owner->IsUser() && GetUserRules().IsMurderer(m_nDbId);
    }
    // The causes are stored before the base class handles the death, with the dead flag still
    // false.
    RestoreDeathState(false, GetDieTime(), GetCanReviveTime(), IsDiePk(), dieMur, GetDungeonId() != 0);
    CGameCreature::OnDie(killer, kind);
}

void CGameUser::Revive(CGameCreature* by, int32_t kind) {
    if (!CanRevive()) return;
    float rates[3] = {0, 0, 0};
    bool haveRates = false;
    if (!IsDieDungeon()) {
        // The first cause that fits wins: murder, then PK, and only then the kind of revival. A
        // murdered user who revives with kind 1 is thus charged the murder rates, not the
        // automatic ones.
        const int32_t cause = IsDieMur()      ? IUserRules::PUNISH_MURDER
                              : IsDiePk()     ? IUserRules::PUNISH_PK
                              : kind != 0     ? IUserRules::PUNISH_AUTO
                                              : IUserRules::PUNISH_SKILL;
        haveRates = GetUserRules().GetDeadPunish(GetPkColor(), cause, rates);
    }
    const bool punish = haveRates && IsPunishable();
    bool moveToReborn = false;
    // Only kinds 0 and 1 can cost anything. Kind 3 moves the user without loss, and kinds not
    // listed, such as 4, revive without loss or move.
    switch (kind) {
    case 0:
        if (punish) ApplyDeadPunish(rates[0], rates[1], rates[2], 2);
        // All zeros means no place was set since the death, and the user revives where it is.
        if (m_vRebornPos.x != 0 || m_vRebornPos.y != 0 || m_vRebornPos.z != 0)
            SetPosition(m_vRebornPos.x, m_vRebornPos.y);
        break;
    case 1:
        if (punish) ApplyDeadPunish(rates[0], rates[1], rates[2], 3);
        if (IsInWarTimeArea())
            g_evReviveInWar.Raise(static_cast<void*>(this));
        else
            moveToReborn = true;
        break;
    case 3:
        moveToReborn = true;
        break;
    default:
        break;
    }
    if (moveToReborn) {
        float x = 0, y = 0, dirX = 0, dirY = 0;
        GetRebornPos(&x, &y, &dirX, &dirY);
        // GetRebornPos answers true on each of its paths, so the position itself tells whether a
        // place was found; 0, 0 leaves the user where it is. A zero direction likewise keeps the
        // present one.
        if (x != 0 || y != 0) {
            SetPosition(x, y);
            if (dirX != 0 || dirY != 0) SetDir({dirX, dirY, GetDir().z});
        }
    }
    // Clears the three causes only now, as the choice of rates and IsPunishable above still needed
    // them.
    RestoreDeathState(IsDead(), GetDieTime(), GetCanReviveTime(), false, false, false);
    CGameCreature::Revive(by, kind);
}

bool CGameUser::GetRebornPos(float* x, float* y, float* dirX, float* dirY) {
    CGameScene* scene = GetScene();
    if (!scene || !scene->GetKbxScenePtr()) return true;
    int32_t cellX = 0, cellY = 0;
    // A dungeon's revive cell takes precedence over the scene event and sets no direction.
    if (GetUserRules().GetDungeonReviveCell(this, &cellX, &cellY)) {
        scene->GetKbxScenePtr()->CellToWorld(cellX, cellY, x, y);
        return true;
    }
    // Listeners write into these copies. They start from the caller's values, so when nobody
    // answers the caller gets its own values back.
    qv_base::QvVector3 pos = GetPos(), outPos{*x, *y, 0}, outDir{*dirX, *dirY, 0};
    g_evRebornPos.Raise(static_cast<void*>(&pos), static_cast<void*>(&outPos), static_cast<void*>(&outDir));
    *x = outPos.x;
    *y = outPos.y;
    *dirX = outDir.x;
    *dirY = outDir.y;
    return true;
}

void CGameUser::ApplyDeadPunish(float expRate, float nimbusRate, float moneyRate, int8_t reason) {
    SCreatureAttr& attr = GetAttr();
    // Misc7 lowers the rate by whole points: a rate of 5 with Misc7 at 2 leaves 3 percent.
    const float e = Percent(expRate - float(attr.Misc7.Get()));
    const SLevelExp* row = FindLevelExp(attr.Level);
    // The share is taken from the experience the next level needs, not from what the user has: 3
    // percent of 20000 is 600. A level without a row loses no experience.
    const uint32_t loss = row ? uint32_t(double(e) * double(row->m_dwNextExp) / 100.0) : 0;
    int32_t expTaken = 0;
    // The loss stops at zero: with 500 experience and a loss of 600, 500 is taken and reported.
    if (attr.Exp < loss) {
        expTaken = int32_t(std::min<uint32_t>(attr.Exp, uint32_t(INT32_MAX)));
        attr.Exp = 0;
    } else {
        expTaken = int32_t(std::min<uint32_t>(loss, uint32_t(INT32_MAX)));
        attr.Exp -= loss;
    }
    // Unlike experience, nimbus and money lose a share of what the user holds. Misc8 lowers the
    // nimbus rate; nothing lowers the money rate.
    const float n = Percent(nimbusRate - float(attr.Misc8.Get()));
    const int32_t nimbusTaken = int32_t(double(n) * double(attr.Nimbus) / 100.0);
    if (attr.Nimbus >= nimbusTaken) attr.Nimbus -= nimbusTaken;
    const double money = double(Percent(moneyRate)) * double(GetMoney()) / 100.0;
    // The switch is set to 0 only around SubMoney. A return added between the two calls would
    // leave it there.
    GetUserRules().SyncSwitch(0);
    const int32_t moneyTaken = SubMoney(int32_t(std::min(money, double(INT32_MAX))), 1, 5);
    GetUserRules().SyncSwitch(1);
    g_evUserDeadPunish.Raise(static_cast<void*>(this), expTaken, nimbusTaken, moneyTaken, reason);
}

int32_t CGameUser::GetRelation(int32_t creatureId) const { return RelationTo(creatureId, 0); }

// Answers 2 for friendly, 1 for hostile and 0 when the creature or a pet's master is unknown. The
// order matters: self, then dungeon, then bosses and masters, then duels and enemy names, and the
// PK mode last.
int32_t CGameUser::RelationTo(int32_t creatureId, int32_t depth) const {
    if (creatureId == GetId()) return 2;
    CGameWorld* world = GetWorld();
    CGameCreature* other = world ? world->FindCreature(creatureId) : nullptr;
    if (!other) return 0;
    // Inside a dungeon the rules alone decide; duels, war camps and PK modes are not looked at.
    if (GetDungeonId() != 0) return GetUserRules().CheckDungeonEnemy(GetId(), creatureId);
    if (depth >= RELATION_DEPTH_MAX) return 1;
    if (!other->IsUser() && !other->IsUserPet()) {
        CGameCreature* boss = other->GetBoss();
        // A creature with a boss in the same scene is treated as its boss is. Otherwise the
        // creature is asked for its own view of this user.
        if (boss && boss != other && boss->GetScene() == GetScene() && boss->GetScene())
            return RelationTo(boss->GetId(), depth + 1);
        return other->GetRelation(GetId());
    }
    if (other->IsUserPet()) {
        // A non-combat pet is friendly to all users here, while a combat pet stands as its master
        // does. The user's own combat pet thus answers 2 through the test on the own id.
        if (GetUserRules().IsNoncombatantPet(other)) return 2;
        const int32_t masterId = other->GetMasterId();
        return masterId != 0 && masterId != creatureId ? RelationTo(masterId, depth + 1) : 0;
    }
    const CGameUser* user = static_cast<const CGameUser*>(other);
    if (user->GetDuelTarget() == this || IsEnemyName(user->GetName())) return 1;
    const bool bothAtWar = m_nWarFlag != 0 && user->m_nWarFlag != 0;
    const bool bothCamp2 = bothAtWar && m_nWarCamp == 2 && user->m_nWarCamp == 2;
    // Mode 0 follows the camps when both users are at war: camps 1 and 2 are hostile, 1 and 1
    // friendly. Modes 1 to 3 spare only a pair that is in camp 2 together, then judge by Pk value,
    // team or guild; two users of camp 1 go through that same test. Other modes are hostile to all
    // users who get this far.
    switch (GetPkMode()) {
    case 0:
        if (bothAtWar) return m_nWarCamp == user->m_nWarCamp ? 2 : 1;
        return 2;
    case 1:
        if (bothCamp2) return 2;
        return user->GetAttr().Pk >= s_nPkYellow ? 1 : 2;
    case 2:
        if (bothCamp2) return 2;
        return GetUserRules().IsTeamMember(this, user) ? 2 : 1;
    case 3:
        if (bothCamp2) return 2;
        return GetUserRules().IsGuildMember(this, user->GetName()) ? 2 : 1;
    default:
        return 1;
    }
}

int32_t CGameUser::GetForceLevel(int16_t forceId) const {
    uint32_t maxCredit = 0;
    if (!GetUserRules().GetForce(forceId, &maxCredit, nullptr)) return 0;
    const uint32_t credit = GetCredit(forceId);
    if (maxCredit == 0) return credit > 0 ? 10 : 0;   // the division would give infinity or no number
    // Tenths of the maximum, rounded down: 350 of 1000 gives level 3, and 1500 of 1000 gives 15,
    // held to 10.
    const double level = std::trunc(double(credit) / double(maxCredit) * 10.0);
    return int32_t(std::clamp(level, 0.0, 10.0));
}

void CGameUser::AddCredit(int16_t forceId, int32_t amount) {
    uint32_t maxCredit = 0;
    std::string forceName;
    if (!GetUserRules().GetForce(forceId, &maxCredit, &forceName)) {
        qv_base::qvLogBaseError("add not exist credit\n");
        return;
    }
    int32_t added = 0;
    auto found = std::find_if(m_Credits.begin(), m_Credits.end(),
                              [forceId](const SUserCredit& credit) { return credit.m_nForceId == forceId; });
    if (found != m_Credits.end()) {
        // The stored value is read as unsigned and added in 64 bits, so credit above INT32_MAX
        // does not turn negative. With 950 held, a maximum of 1000 and an amount of 80, only 50 is
        // added, and the message shows 50. At the maximum there is neither message nor event.
        const int64_t have = uint32_t(found->m_nCredit);
        if (have >= int64_t(maxCredit)) return;
        added = int32_t(std::min<int64_t>(amount, int64_t(maxCredit) - have));
        found->m_nCredit = int32_t(uint32_t(have + added));
    } else {
        added = amount;
        m_Credits.push_back({forceId, amount});
    }
    char text[512];
    if (FormatText(text, sizeof text, GetGameMessageText("msg_drop_credit_show"), forceName.c_str(), added) > 0)
        ChatSend(7, text, GetId(), 0, 18);
    g_evUpdateCredit.Raise(static_cast<void*>(this));
}

bool CGameUser::CanLevelUp(int32_t) const {
    // From level 99 on, only a privileged user may go further.
    return GetAttr().Level < 99 || GetUserRules().IsPrivileged(m_nPrivLevel);
}

bool CGameUser::CanGodLevelUp(int32_t) const {
    const int32_t godLevel = GetAttr().GodLevel;
    // The steps are tested from the highest down. Levels from 30 need god state 1, from 60 state
    // 2, and from 100 state 3 plus privilege; level 75 with state 1 is refused.
    if (godLevel >= 100 && !GetUserRules().IsPrivileged(m_nPrivLevel)) return false;
    if (godLevel >= 100) return m_cGodState >= 3;
    if (godLevel >= 60) return m_cGodState >= 2;
    if (godLevel >= 30) return m_cGodState >= 1;
    return true;
}
