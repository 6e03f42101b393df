#include "client_item_host.h"

#include "gs_skill_clt.h"
#include "ui_progress.h"

#include "game_client.h"
#include "game_creature.h"
#include "game_cursor.h"
#include "present.h"
#include "present_creature.h"
#include "present_scene.h"
#include "scene_area_mgr.h"
#include "qvui_desktop.h"
#include "qvui_messagebox.h"
#include "ui_main.h"

int32_t CClientItemHost::GetUiTargetId() { return ::GetUiTargetId(); }

int32_t CClientItemHost::GetCursorType() {
    CGameCursor* cursor = m_Client.GetCursorObject();
    return cursor != nullptr ? cursor->GetCurrentType() : 0;
}

void CClientItemHost::SetCursor(int32_t type, int32_t radius) {
    const int value = radius;
    if (CGameCursor* cursor = m_Client.GetCursorObject()) (void)cursor->SetCursor(type, &value);
}

bool CClientItemHost::GetGroundPos(float* x, float* y, float* z) {
    CGameCursor* cursor = m_Client.GetCursorObject();
    return cursor != nullptr && x != nullptr && y != nullptr && z != nullptr && cursor->GetGroundPos(*x, *y, *z);
}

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
    if (box == nullptr) return;
    m_onOk = std::move(onOk);
    m_onCancel = std::move(onCancel);
    box->ShowModal(text.c_str(), "", true, true);
    box->GetOkEvent().Attach(ui::UiDelegate(this, &CClientItemHost::OnOk));
    box->GetCancelEvent().Attach(ui::UiDelegate(this, &CClientItemHost::OnCancel));
}

ui::IUiImageFactory* CClientItemHost::GetImageFactory() {
    ui::QvUiDesktop* desktop = GetUiMain() != nullptr ? GetUiMain()->GetDesktop() : nullptr;
    return desktop != nullptr ? desktop->GetImageFactory() : nullptr;
}

std::string CClientItemHost::GetAreaName(CGameCreature*, float x, float y) {
    CPresentScene* scene = m_Present.GetScene();
    const CSceneAreaMgr* areas = scene != nullptr ? scene->GetAreaScene() : nullptr;
    const SSceneArea* area = areas != nullptr ? areas->FindSceneArea(x, y) : nullptr;
    return area != nullptr ? area->Name : std::string();
}

void CClientItemHost::OnOk(ui::QvUiWidget*, ui::SUiEventArgs*) {
    std::function<void()> run = std::move(m_onOk);
    m_onOk = nullptr;
    m_onCancel = nullptr;
    if (run) run();
}

void CClientItemHost::OnCancel(ui::QvUiWidget*, ui::SUiEventArgs*) {
    std::function<void()> run = std::move(m_onCancel);
    m_onOk = nullptr;
    m_onCancel = nullptr;
    if (run) run();
}

void CClientItemHost::ShowCastingBar(int32_t) {
    CGsSkillClt* skills = GetSkillClt();
    if (CUiProgress* bar = skills != nullptr ? skills->GetProgress() : nullptr) bar->Show(CUiProgress::MODE_PREACT);
}

void CClientItemHost::SetCastingProgress(float fraction) {
    CGsSkillClt* skills = GetSkillClt();
    CUiProgress* bar = skills != nullptr ? skills->GetProgress() : nullptr;
    if (bar == nullptr) return;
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
