/*
 * Carries out the skill system's queries and requests by handing each to the client object, the
 * presentation or a game system. Apart from the two references it is built with, it keeps nothing:
 * the cursor, scene, action queue, battle and item systems are fetched again on each call, so a
 * replaced or vanished one is noticed at the next call. When such a target is absent, queries fall
 * back to a neutral value such as 0, false or the normal cursor, and requests do nothing. Chat
 * text is the exception and goes to the log.
 */
#include "client_skill_host.h"

#include "game_client.h"
#include "game_cursor.h"
#include "game_scene.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "gs_battle_clt.h"
#include "gs_chat_system.h"
#include "gs_item_clt.h"
#include "gs_item_operator_clt.h"
#include "gs_skill_clt_ui.h"
#include "kbxb_scene.h"
#include "pk_area_mgr.h"
#include "present.h"
#include "present_scene.h"
#include "present_user_operation.h"
#include "qv_clock.h"
#include "qv_log.h"
#include "qv_window.h"
#include "qvui_richtext.h"
#include "ui_item_compose.h"
#include "ui_main.h"

#include <cstddef>

namespace {

// System messages of the skill client: chat flags 0x11 on the system channel.
constexpr int32_t SKILL_CHAT_FLAGS = 0x11;
constexpr int32_t SKILL_CHAT_CHANNEL = 7;

}  // namespace

// The skill window reads the skill id of the shortcut record "OnShortcut" carries at a fixed place.
static_assert(offsetof(SShortcut, dwId) == CUiSkill::SHORTCUT_ID_OFFSET);

// The leading :: picks the global function; without it the method would call itself without end.
// The same holds for SystemChat and GetUiTargetId.
CGameUser* CClientSkillHost::GetUser() { return ::GetUser(); }

uint32_t CClientSkillHost::NowTick() { return qv_base::qvNowTick; }

// Text logged because no chat system exists yet is not kept for the chat later.
void CClientSkillHost::SystemChat(const std::string& text) {
    if (GetChatSystem() == nullptr) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Info("[system] %s\n", text.c_str());
        return;
    }
    ::SystemChat(text, SKILL_CHAT_FLAGS, SKILL_CHAT_CHANNEL, nullptr, 0);
}

int32_t CClientSkillHost::GetUiTargetId() { return ::GetUiTargetId(); }

bool CClientSkillHost::IsAltDown() { return m_Client.m_pWindow != nullptr && m_Client.m_pWindow->IsKeyDown(VK_ALT); }

int32_t CClientSkillHost::GetBattleCountdown() {
    CGsBattleClt* battle = GetBattleSystem();
    return battle != nullptr ? battle->GetDuelCountdown() : 0;
}

void CClientSkillHost::ResetBattleCountdown() {
    if (CGsBattleClt* battle = GetBattleSystem()) battle->ResetDuelCountdown();
}

// The areas belong to the presented scene, so a point is looked up only when the creature's scene
// data is that same object. Both sides are compared as KbxScene pointers.
int32_t CClientSkillHost::GetPkAreaKind(CGameCreature* creature, float x, float y) {
    CPresentScene* presented = m_Present.GetScene();
    CGameScene* scene = creature != nullptr ? creature->GetScene() : nullptr;
    if (presented == nullptr || scene == nullptr || scene->GetKbxScenePtr() != static_cast<KbxScene*>(presented))
        return 0;
    const CPkAreaMgr* areas = presented->GetPkArea();
    return areas != nullptr ? areas->GetAreaPkAttrib(x, y) : 0;
}

void CClientSkillHost::SetCursor(int32_t type, int32_t radius) {
    // The cursor takes the radius by address; this local ends with the call.
    const int value = radius;
    if (CGameCursor* cursor = m_Client.GetCursorObject()) (void)cursor->SetCursor(type, &value);
}

void CClientSkillHost::PushAction(const SSkillActionEntry& entry) {
    CUserOperation* operation = m_Present.GetUserOperation();
    if (operation == nullptr) return;
    SActionCache cache;
    cache.eType = entry.nType;
    cache.nSkillId = entry.nSkillId;
    cache.nTargetId = entry.nTargetId;
    cache.fX = entry.fX;
    cache.fY = entry.fY;
    // Stamped when queued, with the same frame tick the skill system reads through NowTick.
    cache.dwTime = NowTick();
    (void)operation->PushAction(cache);
}

void CClientSkillHost::ClearActionCache() {
    if (CUserOperation* operation = m_Present.GetUserOperation()) operation->ClearActionCache();
}

// A last use time of 0 counts as no use yet. On false, *tick is left unwritten.
bool CClientSkillHost::GetLastItemUseTick(uint32_t* tick) {
    CGsItemClt* items = GetItemClt();
    if (items == nullptr || items->m_LastUseTime == 0 || tick == nullptr) return false;
    *tick = items->m_LastUseTime;
    return true;
}

void CClientSkillHost::BreakItemUse(int32_t reason) {
    CGsItemClt* items = GetItemClt();
    if (items != nullptr && items->GetOperator() != nullptr) (void)items->GetOperator()->StopUse(GetUser(), reason);
}

void CClientSkillHost::StopPractice() {
    if (CGsItemClt* items = GetItemClt()) (void)items->StopCompose();
}

void CClientSkillHost::UpdatePracticeWindow(int32_t skillId) {
    CGsItemClt* items = GetItemClt();
    CUiItemCompose* window = items != nullptr ? items->GetUiCompose() : nullptr;
    // Without an item client the window is null too, so the test stops before items is
    // dereferenced.
    if (window == nullptr || !window->IsVisible() || items->GetCompose().nSkillId != skillId) return;
    // The recipes the new proficiency allows, then the window over them.
    window->SetRecipeSkill(skillId);
    window->Refresh();
}

int32_t CClientSkillHost::GetCursorType() {
    CGameCursor* cursor = m_Client.GetCursorObject();
    return cursor != nullptr ? cursor->GetCurrentType() : game_cursor_normal;
}

// Without a cursor the coordinates stay untouched, so check the result before reading them.
bool CClientSkillHost::GetGroundPos(float& x, float& y, float& z) {
    CGameCursor* cursor = m_Client.GetCursorObject();
    return cursor != nullptr && cursor->GetGroundPos(x, y, z);
}

void CClientSkillHost::SetDragSkill(int32_t skillId, ui::QvUiWidget* source) {
    SShortcut record;
    record.wSlot = 0;
    record.wType = 1;
    // The id must sit in dwId, the field whose offset the assertion above ties to the skill
    // window's reading.
    record.dwId = uint32_t(skillId);
    record.dwClassId = 0;
    record.wSource = 1;
    SetDragData(record, source);
}

// False means either no item client or a request it turned down.
bool CClientSkillHost::SendTalentLevelUp(int32_t slot, int32_t talentId) {
    CGsItemClt* items = GetItemClt();
    return items != nullptr && items->RequestTalentLevelUp(slot, talentId);
}

void CClientSkillHost::BuildItemTip(ui::QvUiRichText& text, CGameCreature* viewer, CItemInstance* item) {
    if (CGsItemClt* items = GetItemClt()) items->BuildItemTip(text, viewer, item, nullptr, nullptr, false);
}

// Without an interface the question is dropped and onOk never runs, so nothing proceeds
// unconfirmed.
void CClientSkillHost::AskConfirm(const std::string& text, std::function<void()> onOk) {
    if (IClientUi* ui = m_Client.GetUi()) (void)ui->ShowTextBox(EBoxOthers::Close, text, true, std::move(onOk));
}
