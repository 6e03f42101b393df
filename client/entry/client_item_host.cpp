/*
 * Carries requests for chat, sound, cursor, figure effects, a confirm box and the casting bar to
 * the client's own systems, and answers questions from them. Systems reached through a global
 * getter are looked up anew on each call, and where one is absent the method does nothing or
 * returns a plain default. The confirm callbacks are state kept between calls: AskConfirm stores a
 * pair, and the box's OK or Cancel event runs one and drops both. The casting bar methods all
 * drive the one progress bar that the skill system hands out.
 */
#include "client_item_host.h"

#include "game_client.h"
#include "game_creature.h"
#include "game_cursor.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "gs_battle_clt.h"
#include "gs_chat_system.h"
#include "gs_skill_clt.h"
#include "gs_skill_operator_clt.h"
#include "present.h"
#include "present_creature.h"
#include "present_scene.h"
#include "qv_clock.h"
#include "qv_log.h"
#include "qv_sound.h"
#include "qvui_desktop.h"
#include "qvui_messagebox.h"
#include "res_loader.h"
#include "res_rules.h"
#include "scene_area_mgr.h"
#include "scene_mgr.h"
#include "ui_main.h"
#include "ui_progress.h"

#include <charconv>

namespace {

constexpr int32_t ITEM_CHAT_CHANNEL = 7;

}  // namespace

// The leading :: picks the global function; without it the method would call itself without end.
CGameUser* CClientItemHost::GetUser() { return ::GetUser(); }

uint32_t CClientItemHost::NowTick() { return qv_base::qvNowTick; }

uint32_t CClientItemHost::GetServerTime() { return m_Client.GetServerTime(); }

void CClientItemHost::SystemChat(const std::string& text, int32_t flags) {
    // Without a chat system the text goes to the log instead, and `flags` has no use there.
    if (GetChatSystem() == nullptr) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Info("[system] %s\n", text.c_str());
        return;
    }
    ::SystemChat(text, flags, ITEM_CHAT_CHANNEL, nullptr, 0);
}

int32_t CClientItemHost::GetUiTargetId() { return ::GetUiTargetId(); }

// A result of 0 can also mean that there is no battle system.
int32_t CClientItemHost::GetBattleCountdown() {
    CGsBattleClt* battle = GetBattleSystem();
    return battle != nullptr ? battle->GetDuelCountdown() : 0;
}

// Only x and y decide, as the height handed on is always 0.
bool CClientItemHost::AcceptsGroundPoint(float x, float y) { return m_Present.IsWalkable(qv_base::QvVector3(x, y, 0.0f)); }

void CClientItemHost::PlaySound(const char* file) {
    if (file == nullptr || *file == '\0') return;
    if (qv_audio::QvSound* sound = qv_audio::QvSound::GetInstance())
        sound->PlaySound(file, false, 1.0f, qv_base::QvVector3(0.0f, 0.0f, 0.0f));
}

void CClientItemHost::OnWindow(EItemWindow, EWindowCall, int32_t) {}

bool CClientItemHost::IsWindowVisible(EItemWindow) { return false; }

bool CClientItemHost::CheckPkTarget(const SReleaseParam* param, CGameCreature* creature) {
    CGsSkillClt* skills = GetSkillClt();
    CSkillOperator_Clt* op = skills != nullptr ? skills->GetOperator() : nullptr;
    // Without a skill system or its operator the target is accepted; only an operator's own check
    // can refuse it.
    return op == nullptr || op->CheckTargetRelation(param, creature);
}

std::string CClientItemHost::GetTeleportDestName() {
    const CGameUser* user = ::GetUser();
    return user != nullptr ? user->GetHome() : std::string();
}

// Gives an empty string when the viewer is null, is in no dungeon (id 0), or the dungeon's row is
// missing or names no exit scene.
std::string CClientItemHost::GetSceneReturnName(CGameCreature* viewer) {
    const SEctypeInfo* dungeon = viewer != nullptr && viewer->GetDungeonId() != 0 ? GetEctypeRes(viewer->GetDungeonId())
                                                                                  : nullptr;
    if (dungeon == nullptr || dungeon->exitScene.empty()) return {};
    // The row names the exit scene by its id in the scene table; a name
    // that is not a known id is shown as it is written.
    const std::string& exit = dungeon->exitScene;
    int32_t sceneId = 0;
    const auto [end, error] = std::from_chars(exit.data(), exit.data() + exit.size(), sceneId);
    // The whole text must be a number, hence the test on `end`: "12" is looked up as scene 12,
    // while "12a" stops at the letter and is shown as written. A number too large for int32_t sets
    // `error` and is also shown as written.
    if (m_pScenes != nullptr && error == std::errc() && end == exit.data() + exit.size()) {
        const SSceneInfo scene = m_pScenes->GetSceneInfo(sceneId);
        // A scene with id 0 or an empty name falls through to the row's own text, so the player
        // still sees something.
        if (scene.nId != 0 && !scene.Name.empty()) return scene.Name;
    }
    return exit;
}

int32_t CClientItemHost::GetCursorType() {
    CGameCursor* cursor = m_Client.GetCursorObject();
    return cursor != nullptr ? cursor->GetCurrentType() : 0;
}

void CClientItemHost::SetCursor(int32_t type, int32_t radius) {
    // The cursor takes its value by address, and this local lives only until the method returns.
    const int value = radius;
    if (CGameCursor* cursor = m_Client.GetCursorObject()) (void)cursor->SetCursor(type, &value);
}

bool CClientItemHost::GetGroundPos(float* x, float* y, float* z) {
    CGameCursor* cursor = m_Client.GetCursorObject();
    // The pointers are tested before they are dereferenced for the cursor's call; if one is null
    // or there is no cursor, nothing is written.
    return cursor != nullptr && x != nullptr && y != nullptr && z != nullptr && cursor->GetGroundPos(*x, *y, *z);
}

// The figure is found by the creature's id, and a creature without one in the presentation is
// skipped. RemoveFigureEffect finds the effect by name, so it needs the same `effect` text as was
// given here.
void CClientItemHost::AddFigureEffect(CGameCreature* creature, const std::string& effect, const std::string& link) {
    CPresentCreature* figure = creature != nullptr ? m_Present.GetPresentCreature(uint32_t(creature->GetId())) : nullptr;
    if (figure != nullptr) (void)figure->AddEffect(effect.c_str(), true, link.c_str(), 0, true);
}

void CClientItemHost::RemoveFigureEffect(CGameCreature* creature, const std::string& effect) {
    CPresentCreature* figure = creature != nullptr ? m_Present.GetPresentCreature(uint32_t(creature->GetId())) : nullptr;
    if (figure != nullptr) (void)figure->RemoveEffect(effect.c_str(), 0);
}

void CClientItemHost::AskConfirm(const std::string& text, std::function<void()> onOk, std::function<void()> onCancel) {
    ui::QvUiMessageBox* box = ShowMessageBox(false);
    // Without a box the question is dropped: neither callback runs, and a pair stored earlier
    // stays as it was.
    if (box == nullptr) return;
    // There is room for one pair only, so a new question replaces the callbacks of one still open.
    m_onOk = std::move(onOk);
    m_onCancel = std::move(onCancel);
    box->ShowModal(text.c_str(), "", true, true);
    // The delegates point at this object, so it must still exist whenever the box raises either
    // event.
    box->GetOkEvent().Attach(ui::UiDelegate(this, &CClientItemHost::OnOk));
    box->GetCancelEvent().Attach(ui::UiDelegate(this, &CClientItemHost::OnCancel));
}

ui::IUiImageFactory* CClientItemHost::GetImageFactory() {
    ui::QvUiDesktop* desktop = GetUiMain() != nullptr ? GetUiMain()->GetDesktop() : nullptr;
    return desktop != nullptr ? desktop->GetImageFactory() : nullptr;
}

// The area comes from the point in the scene now presented; the creature plays no part. No scene,
// no area data or no area at the point gives an empty string.
std::string CClientItemHost::GetAreaName(CGameCreature*, float x, float y) {
    CPresentScene* scene = m_Present.GetScene();
    const CSceneAreaMgr* areas = scene != nullptr ? scene->GetAreaScene() : nullptr;
    const SSceneArea* area = areas != nullptr ? areas->FindSceneArea(x, y) : nullptr;
    return area != nullptr ? area->Name : std::string();
}

void CClientItemHost::OnOk(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // The callback is moved out and both members are cleared before it runs, because it may call
    // AskConfirm itself. Clearing afterwards would wipe the pair that the new question had just
    // stored.
    std::function<void()> run = std::move(m_onOk);
    m_onOk = nullptr;
    m_onCancel = nullptr;
    if (run) run();
}

void CClientItemHost::OnCancel(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // Same order as in OnOk, for the same reason. An empty cancel callback is allowed and simply
    // does nothing.
    std::function<void()> run = std::move(m_onCancel);
    m_onOk = nullptr;
    m_onCancel = nullptr;
    if (run) run();
}

// The argument is not used: the bar is only opened here, and its fill comes from later
// SetCastingProgress calls.
void CClientItemHost::ShowCastingBar(int32_t) {
    CGsSkillClt* skills = GetSkillClt();
    if (CUiProgress* bar = skills != nullptr ? skills->GetProgress() : nullptr) bar->Show(CUiProgress::MODE_PREACT);
}

void CClientItemHost::SetCastingProgress(float fraction) {
    CGsSkillClt* skills = GetSkillClt();
    CUiProgress* bar = skills != nullptr ? skills->GetProgress() : nullptr;
    if (bar == nullptr) return;
    // The mode is set again with every step, so the fraction applies to the pre-act mode even if
    // the shared bar was switched in between.
    bar->SetMode(CUiProgress::MODE_PREACT);
    bar->SetProgress(fraction);
}

void CClientItemHost::FinishCastingBar() {
    CGsSkillClt* skills = GetSkillClt();
    if (CUiProgress* bar = skills != nullptr ? skills->GetProgress() : nullptr) bar->Finish();
}

void CClientItemHost::CancelCastingBar() {
    CGsSkillClt* skills = GetSkillClt();
    if (CUiProgress* bar = skills != nullptr ? skills->GetProgress() : nullptr) bar->Cancel();
}
