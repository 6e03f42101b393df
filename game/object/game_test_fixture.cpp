#include "game_test_fixture.h"

using namespace qv_base;

namespace {
QvEventDef g_evDie("cre die", "ppc");
QvEventDef g_evRevive("cre revive", "ppc");
QvEventDef g_evKill("cre kill", "pp");
QvEventDef g_evRecvDamage("cre recv damage", "ppi");
QvEventDef g_evShowAttrib("Cre ShowAttrib Changed", "pc");
QvEventDef g_evRareShowAttrib("Cre RareShowAttrib Changed", "pi");
QvEventDef g_evSpecialState("special state changed", "p");
QvEventDef g_evMoney("money change", "piii");
QvEventDef g_evExp("exp change", "pi");
QvEventDef g_evNimbus("nimbus change", "pi");
QvEventDef g_evStall("cre_stall_state_changed", "p");
QvEventDef g_evShieldUsedUp("QV_DmgPreReceiveUseUp", "p");
QvEventDef g_evScale("Cre Scale Changed", "p");
QvEventDef g_evLevelUp("Cre LevelUp", "p");

std::string Id(const CGameCreature* creature) { return creature ? std::to_string(creature->GetId()) : "null"; }
}  // namespace

namespace game_test {

void CEventRecorder::Listen(QvEventBroadcast& broadcast) {
    broadcast.AddListener(&g_evDie, this, &CEventRecorder::OnDie);
    broadcast.AddListener(&g_evRevive, this, &CEventRecorder::OnRevive);
    broadcast.AddListener(&g_evKill, this, &CEventRecorder::OnKill);
    broadcast.AddListener(&g_evRecvDamage, this, &CEventRecorder::OnRecvDamage);
    broadcast.AddListener(&g_evShowAttrib, this, &CEventRecorder::OnShowAttrib);
    broadcast.AddListener(&g_evRareShowAttrib, this, &CEventRecorder::OnRareShowAttrib);
    broadcast.AddListener(&g_evSpecialState, this, &CEventRecorder::OnSpecialState);
    broadcast.AddListener(&g_evMoney, this, &CEventRecorder::OnMoney);
    broadcast.AddListener(&g_evExp, this, &CEventRecorder::OnExp);
    broadcast.AddListener(&g_evNimbus, this, &CEventRecorder::OnNimbus);
    broadcast.AddListener(&g_evStall, this, &CEventRecorder::OnStall);
    broadcast.AddListener(&g_evShieldUsedUp, this, &CEventRecorder::OnShieldUsedUp);
    broadcast.AddListener(&g_evScale, this, &CEventRecorder::OnScale);
    broadcast.AddListener(&g_evLevelUp, this, &CEventRecorder::OnLevelUp);
}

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
