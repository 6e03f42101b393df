/*
 * Keeps each user's pets as records in the shared pet system and brings the carried one into the
 * world as a creature on demand. Scenario functions and the client's pet requests both end in
 * CQvPets methods, which find user and creature by id through the host on each call. While a pet
 * is out, its values live in the creature and reach the record when they are saved back, so a save
 * has to come before the creature is removed or the list is sent. What the pet was told to do is
 * kept by its object id, and the tick turns that into walking and blows. Summoning needs the host
 * to call the spawn hook while it is still making the creature.
 */
#include "qvserver_pet.h"

#include "game_user.h"
#include "gs_npc.h"
#include "gs_sync_commands.h"
#include "gs_sync_formats.h"
#include "qv_decl_shared_events.h"
#include "qv_event_def.h"
#include "qv_mem_packet.h"
#include "qv_script.h"
#include "qvserver_world.h"

#include <lua.h>

#include <algorithm>
#include <cmath>
#include <string>

// The shared pet system as the server runs it, keeping each user's pet data.
class CQvPets::CServerPets final : public CGameSystemPet {};

namespace {

// Where a summoned pet stands from its master.
constexpr float PET_OFFSET = 40.0f;
// What a feeding gives (the server's own rule).
constexpr int32_t FEED_ENJOY = 10;
constexpr int32_t FEED_CLOSE = 100;
// What fighting gives (the server's own rule): closeness each blow, and for
// a kill experience of this much per level of the fallen.
constexpr int32_t BLOW_CLOSE = 5;
// Multiplied by the fallen creature's level, so a kill at level 30 gives 600.
constexpr int32_t KILL_EXP_PER_LEVEL = 20;

// The pointer is the closure's first upvalue, which Register puts there, so the functions below
// work only as closures made by it.
CQvPets* PetsOf(lua_State* state) { return static_cast<CQvPets*>(lua_touserdata(state, lua_upvalueindex(1))); }

// A missing or non-numeric argument becomes 0, which the methods then treat like any id they
// cannot find.
int32_t IntArg(lua_State* state, int index) {
    if (!lua_isnumber(state, index)) return 0;
    const double number = lua_tonumber(state, index);
    // Converting a double outside the int32_t range is undefined, so the range is checked first.
    // The bounds lie one past each end because the cast cuts the fraction: 2147483647.5 still
    // gives 2147483647, while 2147483648 gives 0. A NaN fails both comparisons and gives 0 too.
    return number > -2147483649.0 && number < 2147483648.0 ? int32_t(number) : 0;
}

int LuaPetTame(lua_State* state) {
    CQvPets* pets = PetsOf(state);
    lua_pushnumber(state, pets ? pets->Tame(IntArg(state, 1), IntArg(state, 2)) : 0);
    return 1;
}

int LuaPetGrant(lua_State* state) {
    CQvPets* pets = PetsOf(state);
    lua_pushnumber(state, pets ? pets->Grant(IntArg(state, 1), IntArg(state, 2)) : 0);
    return 1;
}

int LuaPetFeed(lua_State* state) {
    CQvPets* pets = PetsOf(state);
    // Zero means fed here, so the answer without a CQvPets has to be something else.
    lua_pushnumber(state, pets ? pets->Feed(IntArg(state, 1), IntArg(state, 2)) : 4);
    return 1;
}

int LuaPetSummon(lua_State* state) {
    CQvPets* pets = PetsOf(state);
    lua_pushnumber(state, pets ? pets->Summon(IntArg(state, 1)) : 0);
    return 1;
}

// user_level(user, level): the user's level on the server (a trainer must
// be at least as high as what it tames); false for no such user.
int LuaUserLevel(lua_State* state) {
    CQvPets* pets = PetsOf(state);
    lua_pushboolean(state, pets && pets->SetUserLevel(IntArg(state, 1), IntArg(state, 2)) ? 1 : 0);
    return 1;
}

// user_party(user): the user's school (party), -1 for no such user.
int LuaUserParty(lua_State* state) {
    CQvPets* pets = PetsOf(state);
    lua_pushnumber(state, pets ? pets->GetUserParty(IntArg(state, 1)) : -1);
    return 1;
}

int LuaPetDismiss(lua_State* state) {
    CQvPets* pets = PetsOf(state);
    lua_pushboolean(state, pets && pets->Dismiss(IntArg(state, 1)) ? 1 : 0);
    return 1;
}

}  // namespace

CQvPets::CQvPets(IQvPetHost& host) : m_host(host), m_pSystem(std::make_unique<CServerPets>()) {
    // Set in the constructor, before Adopt can create any user's pet data.
    m_pSystem->SetDataIndex(QVS_PET_SYSTEM_ID);
}

// Defined here, where CServerPets is a complete type; the unique_ptr could not delete it from the
// header's forward declaration.
CQvPets::~CQvPets() = default;

void CQvPets::Register(qv_base::QvLuaScript* scenario) {
    lua_State* state = scenario ? scenario->GetState() : nullptr;
    // Without a scenario or its Lua state nothing is bound, and that is no error.
    if (!state) return;
    const struct {
        const char* name;
        lua_CFunction function;
    } functions[] = {
        {"pet_tame", &LuaPetTame},
        {"pet_grant", &LuaPetGrant},
        {"pet_feed", &LuaPetFeed},
        {"pet_summon", &LuaPetSummon},
        {"pet_dismiss", &LuaPetDismiss},
        {"user_level", &LuaUserLevel},
        {"user_party", &LuaUserParty},
    };
    for (const auto& f : functions) {
        // The closure holds a bare pointer and owns nothing: this object must outlive every call
        // the script makes. lua_setglobal pops the closure again, so each round leaves the Lua
        // stack as it was.
        lua_pushlightuserdata(state, this);
        lua_pushcclosure(state, f.function, 1);
        lua_setglobal(state, f.name);
    }
}

int32_t CQvPets::Tame(int32_t userId, int32_t npcId) { return Adopt(userId, npcId, true, "pet_tame"); }

int32_t CQvPets::Grant(int32_t userId, int32_t npcId) { return Adopt(userId, npcId, false, "pet_grant"); }

// The common path of taming and granting. The creature stays in the world until its record exists,
// so a refusal at any earlier step leaves it where it was. The answer is the new record's slot id,
// or 0.
int32_t CQvPets::Adopt(int32_t userId, int32_t npcId, bool taming, const char* what) {
    CGameUser* user = m_host.FindUser(userId);
    CGameNpc* npc = m_host.FindNpc(npcId);
    // A creature that is already somebody's pet cannot be adopted a second time.
    if (user == nullptr || npc == nullptr || npc->IsUserPet()) {
        m_host.Warn((std::string("scenario: ") + what + ": no such user or wild creature").c_str());
        return 0;
    }
    SUserPetData* data = m_pSystem->CreateUserPetData(user);
    // A refusal of the taming rules is the user's message, not a fault of the scenario.
    if (data == nullptr || (taming && !m_pSystem->CanTame(npc, user))) return 0;
    // A gift skips the taming school, not the holder's limits: a second
    // carried pet or a fourth would leave the list with two carried or the
    // creature gone for nothing.
    if (!taming && (data->GetCurrPet() != nullptr || data->GetPetCount() >= MAX_PET_NUM)) {
        m_host.Warn((std::string("scenario: ") + what + ": the user already carries a pet or has three").c_str());
        return 0;
    }
    // The record is filled from the living creature, so this must come before the creature is
    // removed below.
    SPetRecord* record = data->AddPetFromNpc(npc);
    if (record == nullptr) return 0;
    // Pet ids count up from 1 across all users and are not used again while this object lives;
    // they are separate from the slot id and from the creature's object id.
    record->m_nPetId = m_nNextPetId++;
    record->m_bySummonable = 1;
    record->m_byMode = 1;
    // Read out now, so that nothing after the removal depends on the record pointer.
    const int32_t slot = record->m_nSlotId;
    (void)m_host.Remove(npcId);
    return SendPets(userId) ? slot : 0;
}

int32_t CQvPets::Feed(int32_t userId, int32_t itemClassId) {
    CGameUser* user = m_host.FindUser(userId);
    CGameNpc* pet = CombatPetOf(user);
    // A null user or pet is passed on to the shared check, whose nonzero answer ends the feeding
    // before the pet is touched.
    const int32_t answer = m_pSystem->CanFeed(user, pet, itemClassId);
    if (answer != 0) return answer;
    pet->AddEnjoyRate(FEED_ENJOY);
    pet->AddCloseRate(FEED_CLOSE);
    // The pet list is written from the records, so the creature's new values must be saved before
    // the list is sent.
    if (SUserPetData* data = m_pSystem->GetUserPetData(user)) (void)data->SavePetFromNpc(pet);
    (void)SendPets(userId);
    return 0;
}

int32_t CQvPets::Summon(int32_t userId) {
    CGameUser* user = m_host.FindUser(userId);
    // CanSummonCombatPet has to hold before the next line, which uses the user's pet data and
    // carried record without further checks.
    if (user == nullptr || !m_pSystem->CanSummonCombatPet(user)) return 0;
    const SPetRecord* record = m_pSystem->GetUserPetData(user)->GetCurrPet();
    // Tells OnSpawn, which runs inside SpawnClass, whose pet is being made. It goes back to 0
    // right after, so that creatures spawned later are not taken for this user's pet.
    m_nPendingUser = userId;
    const int32_t id = m_host.SpawnClass(record->m_nNpcId, user->GetPos().x + PET_OFFSET, user->GetPos().y);
    m_nPendingUser = 0;
    CGameNpc* pet = id != 0 ? m_host.FindNpc(id) : nullptr;
    // OnSpawn marks the creature as a pet only when it found the carried record; without that mark
    // it gets no orders and the summoning answers 0.
    if (pet == nullptr || !pet->IsUserPet()) return 0;
    // It fights or not as its record says until its master's bar says otherwise.
    m_Orders[id] = SQvPetOrders{0, record->m_byMode != 0 ? 1 : 0, 0};
    // Summoning only reads the record, so the owner gets the sync system's pet data and no new pet
    // list.
    return SendPetIds(userId, pet) ? id : 0;
}

bool CQvPets::Dismiss(int32_t userId) {
    CGameUser* user = m_host.FindUser(userId);
    CGameNpc* pet = CombatPetOf(user);
    if (pet == nullptr) return false;
    // First of all steps: once the creature is removed, the values it gained while it was out
    // could no longer be read.
    if (SUserPetData* data = m_pSystem->GetUserPetData(user)) (void)data->SavePetFromNpc(pet);
    const int32_t id = pet->GetId();
    m_Orders.erase(id);
    m_NextBlow.erase(id);
    // The links are cut on both sides before the removal, so that neither the user nor the
    // creature keeps pointing at the other.
    user->SetCombatPet(nullptr);
    user->SetCombatPetId(0);
    pet->SetMaster(nullptr, 0);
    (void)m_host.Remove(id);
    return SendPetIds(userId, nullptr) && SendPets(userId);
}

bool CQvPets::SetUserLevel(int32_t userId, int32_t level) {
    CGameUser* user = m_host.FindUser(userId);
    // Levels 1 to 200 are accepted, both ends included, which also keeps the cast to int16_t below
    // exact.
    if (user == nullptr || level < 1 || level > 200) return false;
    user->GetAttr().Level = int16_t(level);
    return true;
}

int32_t CQvPets::GetUserParty(int32_t userId) {
    CGameUser* user = m_host.FindUser(userId);
    return user != nullptr ? user->GetAttr().Party : -1;
}

void CQvPets::OnSpawn(CGameNpc* npc) {
    // With no summoning under way this is an ordinary creature and stays untouched.
    if (m_nPendingUser == 0 || npc == nullptr) return;
    CGameUser* user = m_host.FindUser(m_nPendingUser);
    SUserPetData* data = m_pSystem->GetUserPetData(user);
    const SPetRecord* record = data != nullptr ? data->GetCurrPet() : nullptr;
    if (record == nullptr) return;
    // CombatPetOf accepts a creature only when its master is the asking user, so without this link
    // the pet could be neither fed, ordered nor dismissed.
    npc->SetMaster(user, 0);
    npc->SetUserPet(true);
    (void)npc->InitPetFromRecord(record);
    npc->SetName(record->m_attr.Name.c_str());
    npc->PetFields().m_strMasterName = user->GetName();
    user->SetCombatPet(npc);
}

bool CQvPets::Receive(CGameUser& user, const qv_base::QvEventDef* def, const qv_base::QvArgWord* words) {
    // Events are told apart by the address of their shared definition, not by name or number.
    const bool command = def == &g_evQV_PetCommand, state = def == &g_evQV_PetState, skill = def == &g_evQV_PetUseSKill;
    if (!command && !state && !skill) return false;
    CGameNpc* pet = CombatPetOf(&user);
    if (pet == nullptr) {
        m_host.Warn(("pets: " + user.GetName() + " gives orders without a combat pet").c_str());
        return true;
    }
    // Makes default orders (fighting, no target) when the pet has none yet.
    SQvPetOrders& orders = m_Orders[pet->GetId()];
    // An attack or skill target: a living creature of the scenario, no player's pet.
    auto target = [&](int32_t id) -> CGameNpc* {
        CGameNpc* npc = id != 0 ? m_host.FindNpc(id) : nullptr;
        if (npc == nullptr || m_host.IsDead(id) || npc->IsUserPet()) {
            m_host.Warn(("pets: " + user.GetName() + "'s pet cannot attack creature " + std::to_string(id)).c_str());
            return nullptr;
        }
        return npc;
    };
    if (command) {
        const int32_t what = int32_t(words[0]);
        if (what == 1) {
            // Following drops the told skill together with the target, so the skill does not go
            // off in a later fight.
            orders.m_nTarget = orders.m_nSkill = 0;
            pet->SetTarget(nullptr);
        } else if (what == 0) {
            // A refused target leaves the earlier orders standing. In passive mode the target is
            // stored, but Tick does not act on it.
            if (CGameNpc* npc = target(int32_t(words[1]))) {
                orders.m_nTarget = npc->GetId();
                pet->SetTarget(npc);
            }
        }
        return true;
    }
    SUserPetData* data = m_pSystem->GetUserPetData(&user);
    SPetRecord* record = data != nullptr ? data->GetCurrPet() : nullptr;
    if (state) {
        const int32_t mode = int32_t(words[0]);
        if ((mode != 0 && mode != 1) || record == nullptr) return true;
        // The mode is kept in three places: Tick reads the orders, the creature carries its own,
        // and the next Summon starts from the record.
        orders.m_nMode = mode;
        pet->SetPetMode(mode);
        record->m_byMode = uint8_t(mode);
        // Going passive also forgets the target, so a later change back to fighting does not
        // resume the old attack.
        if (mode == 0) {
            orders.m_nTarget = orders.m_nSkill = 0;
            pet->SetTarget(nullptr);
        }
        const int32_t slot = record->m_nSlotId;
        (void)m_host.SendCommand(user.GetId(), QVS_PET_SYSTEM_ID, QVS_PET_UPDATE_ONE, [&](qv_base::QvMemPacket* out) {
            // Form 1, the state form, of the carried record.
            return GsPutU8(out, 1) && GsPutU32(out, uint32_t(slot)) && record->SerializeState(out);
        });
        return true;
    }
    const int32_t skillId = int32_t(words[0]), targetId = int32_t(words[1]);
    // Skill 0 stands for no skill in the orders, so it cannot be asked for.
    if (record == nullptr || skillId == 0 || record->FindSkill(skillId) == nullptr) {
        m_host.Warn(("pets: " + user.GetName() + "'s pet has no skill " + std::to_string(skillId)).c_str());
        return true;
    }
    if (targetId == 0) {
        orders.m_nSkill = skillId;   // on itself
        return true;
    }
    // Skill and target change together or not at all.
    if (CGameNpc* npc = target(targetId)) {
        orders.m_nSkill = skillId;
        orders.m_nTarget = npc->GetId();
        pet->SetTarget(npc);
    }
    return true;
}

bool CQvPets::ReceiveStorage(CGameUser& user, const qv_base::QvEventDef* def, const qv_base::QvArgWord* words) {
    const bool save = def == &g_evQV_C2S_SavePet, carry = def == &g_evQV_C2S_CarryPet, free = def == &g_evQV_C2S_FreePet,
               freeCurrent = def == &g_evQV_C2S_FreeCurrentPet, rename = def == &g_evQV_C2S_RenamePet;
    if (!save && !carry && !free && !freeCurrent && !rename) return false;
    SUserPetData* data = m_pSystem->GetUserPetData(&user);
    // Answers true because the event was one of these requests, even though it changed nothing.
    auto refuse = [&](const std::string& why) {
        m_host.Warn(("pets: " + user.GetName() + " " + why).c_str());
        return true;
    };
    if (data == nullptr) return refuse("has no pet data");
    SPetRecord* carried = data->GetCurrPet();
    // The combat pet goes back into its record before the record changes.
    auto takeBack = [&] {
        if (CombatPetOf(&user) != nullptr) (void)Dismiss(user.GetId());
    };
    if (save) {
        if (carried == nullptr) return refuse("stores no carried pet");
        // Has to come before the uncarrying, because the creature is saved back through the user's
        // pet data while its record is still the carried one.
        takeBack();
        data->UncarryCurrPet();
    } else if (carry) {
        const int32_t slot = int32_t(words[0]);
        if (carried != nullptr) return refuse("carries a pet already");
        if (data->SetCurrPet(slot) == nullptr) return refuse("carries no pet " + std::to_string(slot));
    } else if (free || freeCurrent) {
        // With nothing carried, freeing the current pet looks for slot 0, the value Adopt answers
        // when there is no pet.
        const int32_t slot = free ? int32_t(words[0]) : (carried != nullptr ? carried->m_nSlotId : 0);
        if (data->FindPet(slot) == nullptr) return refuse("frees no pet " + std::to_string(slot));
        // Only freeing the carried pet calls the creature back; freeing a stored one leaves the
        // summoned pet out.
        if (carried != nullptr && carried->m_nSlotId == slot) takeBack();
        (void)data->ClearPet(slot);
    } else {
        // The word of a text argument holds a pointer; the text is copied at once, and a null
        // becomes an empty name, which is refused.
        const char* name = reinterpret_cast<const char*>(words[0]);
        const std::string text = name != nullptr ? name : "";
        if (carried == nullptr) return refuse("renames no carried pet");
        // The limit counts bytes, not characters: ten bytes hold five characters of a two-byte
        // encoding.
        if (text.empty() || text.size() > 10) return refuse("gives a pet name of " + std::to_string(text.size()) + " bytes");
        carried->m_attr.Name = text;
        if (CGameNpc* pet = CombatPetOf(&user)) {
            pet->SetName(text);
            pet->GetAttr().Name = text;   // what the record takes back when the pet returns
        }
    }
    (void)SendPets(user.GetId());
    return true;
}

SQvPetOrders CQvPets::GetOrders(int32_t userId) const {
    CGameUser* user = m_host.FindUser(userId);
    CGameNpc* pet = user != nullptr && user->GetCombatPetId() != 0 ? m_host.FindNpc(user->GetCombatPetId()) : nullptr;
    // Uses find, so that asking for the orders does not create an entry.
    const auto found = pet != nullptr ? m_Orders.find(pet->GetId()) : m_Orders.end();
    return found != m_Orders.end() ? found->second : SQvPetOrders{};
}

void CQvPets::Tick(uint32_t now) {
    // By id, looked up again for each pet: a blow can kill, and the
    // scenario's answer to a death can dismiss any pet.
    m_vecTickPets.clear();
    for (const auto& [id, orders] : m_Orders)
        if (orders.m_nTarget != 0) m_vecTickPets.push_back(id);
    for (const int32_t petId : m_vecTickPets) {
        const auto found = m_Orders.find(petId);
        CGameNpc* pet = m_host.FindNpc(petId);
        // A pet dismissed by an earlier blow of this same tick has no orders left.
        if (found == m_Orders.end()) continue;
        if (pet == nullptr || !pet->IsUserPet()) {
            // Removed by the scenario, not dismissed: its orders go with it.
            m_Orders.erase(found);
            m_NextBlow.erase(petId);
            continue;
        }
        // A dead pet does nothing, but its orders stay until it is dismissed or removed.
        if (m_host.IsDead(petId)) continue;
        SQvPetOrders& orders = found->second;
        if (orders.m_nMode == 0) continue;
        CGameNpc* target = m_host.FindNpc(orders.m_nTarget);
        if (target == nullptr || m_host.IsDead(orders.m_nTarget)) {
            orders.m_nTarget = orders.m_nSkill = 0;
            pet->SetTarget(nullptr);
            continue;
        }
        const auto from = pet->GetPos();
        const auto to = target->GetPos();
        const float dx = to.x - from.x, dy = to.y - from.y;
        const float distance = std::sqrt(dx * dx + dy * dy);
        if (distance > QVS_PET_REACH) {
            // Up to half its reach short of the target, on the line to it.
            const float stop = QVS_PET_REACH * 0.5f / distance;
            // Example: at distance 300 the factor is 60 / 300 = 0.2, so the pet walks four fifths
            // of the way and stops 60 from the target. The distance is above the reach here, so it
            // is never zero. A pet already on its way is not sent again until that walk ends.
            if (!m_host.IsWalking(petId)) (void)m_host.Walk(petId, to.x - dx * stop, to.y - dy * stop);
            continue;
        }
        uint32_t& next = m_NextBlow[petId];
        // A time of 0 means no blow has been struck yet. The signed difference keeps the order
        // right when the 32-bit clock wraps: a blow at 4294967000 sets the next to 704, and at
        // 4294967100 the difference is -900, so the pet still waits.
        if (next != 0 && int32_t(now - next) < 0) continue;
        // Copied before the blow, since the target and the orders may be gone once Strike returns.
        const int32_t targetId = orders.m_nTarget, skillId = orders.m_nSkill;
        const int32_t fallenLevel = target->GetAttr().Level;
        // A blow that fails sets no waiting time, so it is tried again on the next tick.
        if (!m_host.Strike(petId, targetId, skillId)) continue;
        // Looked up anew instead of written through next, because a dismissal during Strike can
        // erase that entry.
        m_NextBlow[petId] = now + QVS_PET_BLOW_MS;
        // What the blow did, found again: the pet or its orders may be gone.
        pet = m_host.FindNpc(petId);
        const auto still = m_Orders.find(petId);
        if (pet == nullptr || still == m_Orders.end()) continue;
        still->second.m_nSkill = 0;   // a told skill goes with one blow
        pet->AddCloseRate(BLOW_CLOSE);
        // The closeness of an ordinary blow stays in the creature for now; it reaches the record
        // with the next save, at a kill, a feeding or a dismissal.
        if (!m_host.IsDead(targetId)) continue;
        still->second.m_nTarget = 0;
        pet->SetTarget(nullptr);
        // The level was read before the blow, and anything below 1 counts as 1, so each kill gives
        // at least 20.
        pet->AddExp(KILL_EXP_PER_LEVEL * std::max<int32_t>(1, fallenLevel), false);
        auto* master = dynamic_cast<CGameUser*>(pet->GetMaster());
        SUserPetData* data = master != nullptr ? m_pSystem->GetUserPetData(master) : nullptr;
        if (data == nullptr) continue;
        (void)data->SavePetFromNpc(pet);
        (void)SendPets(master->GetId());
    }
}

void CQvPets::OnStruck(int32_t attackerId, int32_t targetId) {
    CGameNpc* pet = CombatPetOf(m_host.FindUser(attackerId));
    // Leaves at once when the attacker is no user with a pet out, or when the master struck the
    // pet itself.
    if (pet == nullptr || targetId == pet->GetId()) return;
    CGameNpc* target = m_host.FindNpc(targetId);
    if (target == nullptr || m_host.IsDead(targetId) || target->IsUserPet()) return;
    const auto found = m_Orders.find(pet->GetId());
    // A pet that already has a target keeps it, so its master's blows on other creatures do not
    // pull it away.
    if (found == m_Orders.end() || found->second.m_nMode == 0 || found->second.m_nTarget != 0) return;
    found->second.m_nTarget = targetId;
    pet->SetTarget(target);
}

// The user must still be found by id when this is called, or the pet would stay behind. The
// creature is not saved into its record, because all of the user's pet data is released at the
// end, and nothing is sent to the client.
void CQvPets::OnUserLeft(int32_t userId) {
    CGameUser* user = m_host.FindUser(userId);
    if (user == nullptr) return;
    if (CGameNpc* pet = CombatPetOf(user)) {
        const int32_t id = pet->GetId();
        m_Orders.erase(id);
        m_NextBlow.erase(id);
        user->SetCombatPet(nullptr);
        pet->SetMaster(nullptr, 0);
        (void)m_host.Remove(id);
    }
    m_pSystem->ReleaseUserPetData(user);
}

// By the user's combat pet id among the world's creatures: the object the
// user may still point at can be gone (removed by the scenario).
CGameNpc* CQvPets::CombatPetOf(CGameUser* user) {
    CGameNpc* pet = user != nullptr && user->GetCombatPetId() != 0 ? m_host.FindNpc(user->GetCombatPetId()) : nullptr;
    // The id alone is not enough: a creature whose master link was cut, or which belongs to
    // someone else, is not this user's pet.
    return pet != nullptr && pet->GetMaster() == user ? pet : nullptr;
}

bool CQvPets::SendPets(int32_t userId) {
    SUserPetData* data = m_pSystem->GetUserPetData(m_host.FindUser(userId));
    if (data == nullptr) return false;
    // The puppet is sent only when the list went out, and the answer is true only when both did.
    return m_host.SendCommand(userId, QVS_PET_SYSTEM_ID, QVS_PET_UPDATE_LIST,
                              [data](qv_base::QvMemPacket* out) { return data->WritePets(out); }) &&
           m_host.SendCommand(userId, QVS_PET_SYSTEM_ID, QVS_PET_UPDATE_PUPPET, [data](qv_base::QvMemPacket* out) {
               // The puppet, then no puppet creature.
               return data->WritePuppet(out) && GsPutU32(out, 0);
           });
}

// The sync system's pet data: the ids, then the combat pet's information.
bool CQvPets::SendPetIds(int32_t userId, CGameNpc* combat) {
    // Called with a null combat pet after a dismissal: the id and the flag are then 0, which tells
    // the client that no combat pet is out.
    CGameUser* user = m_host.FindUser(userId);
    if (user == nullptr) return false;
    const int32_t noncombat = user->GetNoncombatPetId();
    return m_host.SendCommand(userId, QVS_SYNC_SYSTEM_ID, GS_SYNC_UPDATE_PET_DATA, [&](qv_base::QvMemPacket* out) {
        // The flag of each kind, and the combat pet's information after its flag.
        GsSyncWritePetIds(out, SGsPetIds{combat != nullptr ? combat->GetId() : 0, noncombat});
        GsPutU8(out, combat != nullptr ? 1 : 0);
        if (combat != nullptr && !GsSyncWritePetData(out, *combat)) return false;
        GsPutU8(out, 0);
        // The results of the single writes are not looked at; the packet's error state at the end
        // answers for them.
        return !out->IsError();
    });
}
