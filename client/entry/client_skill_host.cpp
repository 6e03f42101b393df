#include "client_skill_host.h"

#include "game_client.h"
#include "game_cursor.h"
#include "game_user.h"
#include "gs_item_clt.h"
#include "gs_item_operator_clt.h"
#include "present.h"
#include "present_user_operation.h"
#include "ui_main.h"

int32_t CClientSkillHost::GetUiTargetId() { return ::GetUiTargetId(); }

void CClientSkillHost::SetCursor(int32_t type, int32_t radius) {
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
    cache.dwTime = NowTick();
    (void)operation->PushAction(cache);
}

void CClientSkillHost::ClearActionCache() {
    if (CUserOperation* operation = m_Present.GetUserOperation()) operation->ClearActionCache();
}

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
