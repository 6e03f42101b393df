// The bag window's figure of the player: built from the player's school, sex,
// hair, head and equipment, turned by the held turn buttons and drawn after
// the model widget through the shared preview routine.
#include "game_creature.h"
#include "game_user.h"
#include "gs_item_clt.h"
#include "qvg_device.h"
#include "qvui_desktop.h"
#include "qvui_render_device.h"
#include "qvui_widget.h"
#include "res_loader.h"
#include "res_model.h"
#include "role_preview.h"
#include "ui_item.h"

bool CUiItem::BuildRoleModel() {
    // The widget's rectangle is needed for the build, so there is no figure without the widget.
    if (m_pModel == nullptr) return false;
    CGameUser* user = User();
    return m_pPreview->Build(user, nullptr, m_pModel->GetRect());
}

bool CUiItem::AttachEquipmentParts(const SModel* model) {
    CGameUser* user = User();
    return m_pPreview->AttachEquipmentParts(user, nullptr, model);
}

void CUiItem::OnRoleChanged(void* creature) {
    CGameUser* user = User();
    // The event passes an untyped pointer. The user is cast to its CGameCreature base before
    // comparing, because a base part may lie at another address than the whole object.
    if (user == nullptr || creature != static_cast<CGameCreature*>(user)) return;
    // When the actors are not there yet, the build is put off and TickRoleModel does it once they
    // are.
    m_bRoleModelPending = !m_pPreview->HasActors(user);
    if (!m_bRoleModelPending) (void)BuildRoleModel();
}

void CUiItem::TickRoleModel(uint32_t elapsedMs) {
    if (m_pDesktop == nullptr || m_pModel == nullptr) return;
    if (m_bRoleModelPending && m_pPreview->HasActors(User())) {
        // Cleared whatever the build returns, so one role change leads to one delayed build and
        // not to a try on each tick.
        m_bRoleModelPending = false;
        (void)BuildRoleModel();
    }
    const ui::QvUiWidget* pressed = m_pDesktop->GetCaptureWidget();
    // The null test comes first so that no capture can't match a turn button that is itself null.
    const int32_t direction = pressed == nullptr ? 0 : pressed == m_pTurnLeft ? -1 : pressed == m_pTurnRight ? 1 : 0;
    m_pPreview->Turn(direction, elapsedMs);
    const bool fits = CRolePreview::FitsViewport(m_pModel->GetRect(), m_pDesktop->GetViewport());
    // Show and Hide are called only when the fit differs from the current flag, not on each tick.
    if (fits != m_pModel->TestFlag(ui::Flag::Show, false)) {
        if (fits) m_pModel->Show();
        else m_pModel->Hide();
    }
}

void CUiItem::RenderRoleModel(ui::QvUiWidget*, ui::SUiEventArgs*) {
    qv_graph::QvgDevice* device = qv_graph::QvgDevice::GetDevice();
    ui::IUiRenderDevice* ui = m_pDesktop != nullptr ? m_pDesktop->GetRenderDevice() : nullptr;
    if (device == nullptr || ui == nullptr || m_pModel == nullptr) return;
    ui::SUiRect viewport;
    ui->GetViewport(viewport);
    m_pPreview->Render(*device, m_pModel->GetRect(), viewport);
}
