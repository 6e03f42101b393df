/*
 * Hands the release's kind to the casting bar as a phase ends; without a bar nothing happens and
 * nothing is kept.
 */
#include "gs_release_ctrl_clt.h"

#include "ui_progress.h"

void CReleaseCtrl_Clt::OnPreActEnd() {
    if (CUiProgress* bar = CUiProgress::GetCastingBar()) bar->ContinueRelease(m_nKind);
}

void CReleaseCtrl_Clt::OnLoadingEnd() {
    if (m_nKind != CReleaseAction::KIND_SKILL && m_nKind != CReleaseAction::KIND_ITEM) return;
    if (CUiProgress* bar = CUiProgress::GetCastingBar()) bar->ContinueRelease(m_nKind);
}
