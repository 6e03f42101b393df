/*
 * Turns creature events into text lines that tests can compare, and supplies fixed AI priority
 * rows. Listen ties each event to one handler; when the broadcast delivers it, the handler joins
 * creature ids and numbers with commas, and Add appends the line to the shared list in order of
 * arrival. Listen has to run before the events under test are raised, as nothing is recorded
 * earlier.
 */
#include "game_test_fixture.h"

#include "qv_decl_shared_events.h"

using namespace qv_base;

namespace {
// A null creature becomes the word null, so a death of creature 7 without a killer, kind 0, reads
// die:7,null,0 and keeps its number of fields.
std::string Id(const CGameCreature* creature) { return creature ? std::to_string(creature->GetId()) : "null"; }
}  // namespace

namespace game_test {

// Ids count from 1 while the table counts from 0, so id 3 reads rows[2] and gives 3, 3, 3, false.
// An id outside 1 to 4 returns false and leaves the output as it was; the output pointer must not
// be null for a valid id.
bool TestAiPriority(int32_t id, SAiCmdPriority* out) {
    static const SAiCmdPriority rows[] = {{1, 5, 5, false}, {2, 5, 5, false}, {3, 3, 3, false}, {4, 4, 4, false}};
    if (id < 1 || id > 4) return false;
    *out = rows[id - 1];
    return true;
}

void CEventRecorder::Listen(QvEventBroadcast& broadcast) {
    broadcast.AddListener(&g_evcre_die, this, &CEventRecorder::OnDie);
    broadcast.AddListener(&g_evcre_revive, this, &CEventRecorder::OnRevive);
    broadcast.AddListener(&g_evcre_kill, this, &CEventRecorder::OnKill);
    broadcast.AddListener(&g_evcre_recv_damage, this, &CEventRecorder::OnRecvDamage);
    broadcast.AddListener(&g_evCre_ShowAttrib_Changed, this, &CEventRecorder::OnShowAttrib);
    broadcast.AddListener(&g_evCre_RareShowAttrib_Changed, this, &CEventRecorder::OnRareShowAttrib);
    broadcast.AddListener(&g_evspecial_state_changed, this, &CEventRecorder::OnSpecialState);
    broadcast.AddListener(&g_evmoney_change, this, &CEventRecorder::OnMoney);
    broadcast.AddListener(&g_evexp_change, this, &CEventRecorder::OnExp);
    broadcast.AddListener(&g_evnimbus_change, this, &CEventRecorder::OnNimbus);
    broadcast.AddListener(&g_evcre_stall_state_changed, this, &CEventRecorder::OnStall);
    broadcast.AddListener(&g_evQV_DmgPreReceiveUseUp, this, &CEventRecorder::OnShieldUsedUp);
    broadcast.AddListener(&g_evCre_Scale_Changed, this, &CEventRecorder::OnScale);
    broadcast.AddListener(&g_evCre_LevelUp, this, &CEventRecorder::OnLevelUp);
}

// std::to_string widens the int8_t to int, so kind 1 is written as the digit 1 and not as a
// character code.
void CEventRecorder::OnDie(CGameCreature* self, CGameCreature* killer, int8_t kind) {
    Add("die", Id(self) + "," + Id(killer) + "," + std::to_string(kind));
}
void CEventRecorder::OnRevive(CGameCreature* self, CGameCreature* by, int8_t kind) {
    Add("revive", Id(self) + "," + Id(by) + "," + std::to_string(kind));
}
void CEventRecorder::OnKill(CGameCreature* self, CGameCreature* victim) { Add("kill", Id(self) + "," + Id(victim)); }
void CEventRecorder::OnRecvDamage(CGameCreature* self, CGameCreature* attacker, int32_t damage) {
    Add("damage", Id(self) + "," + Id(attacker) + "," + std::to_string(damage));
}
void CEventRecorder::OnShowAttrib(CGameCreature* self, int8_t code) {
    Add("show", Id(self) + "," + std::to_string(code));
}
void CEventRecorder::OnRareShowAttrib(CGameCreature* self, int32_t code) {
    Add("rare", Id(self) + "," + std::to_string(code));
}
void CEventRecorder::OnSpecialState(CGameCreature* self) { Add("special", Id(self)); }
void CEventRecorder::OnMoney(CGameCreature* self, int32_t amount, int32_t a, int32_t b) {
    Add("money", Id(self) + "," + std::to_string(amount) + "," + std::to_string(a) + "," + std::to_string(b));
}
void CEventRecorder::OnExp(CGameCreature* self, int32_t amount) { Add("exp", Id(self) + "," + std::to_string(amount)); }
void CEventRecorder::OnNimbus(CGameCreature* self, int32_t amount) {
    Add("nimbus", Id(self) + "," + std::to_string(amount));
}
void CEventRecorder::OnStall(CGameCreature* self) { Add("stall", Id(self)); }
void CEventRecorder::OnShieldUsedUp(CGameCreature* self) { Add("shield", Id(self)); }
void CEventRecorder::OnScale(CGameCreature* self) { Add("scale", Id(self)); }
void CEventRecorder::OnLevelUp(CGameCreature* self) { Add("levelup", Id(self)); }

}  // namespace game_test
