/*
 * Binds a money form from the layout and turns its three text boxes into one copper amount. Init
 * finds the widgets, attaches the handlers and publishes the box through g_pShared; Release undoes
 * this and also runs after a failed search and in the destructor. Confirming fires the caller's
 * event first and hides the form afterwards, because the hide handler empties the boxes and drops
 * the callers' handlers.
 */
#include "ui_money_input.h"

#include "client_hooks.h"
#include "client_world_layer.h"
#include "game_client.h"
#include "qv_log.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_widget.h"

#include <limits>

QV_EVENT_MAP_NONE(CUiMoneyInput)
QV_OBJECT_IMPLEMENT(CUiMoneyInput, CGameObject, 0);

namespace {

constexpr const char* FORM = "layWorld.frmSavemoney";

// The box the world layer made and bound: the warehouse, mail and guild
// clients reach it here without linking the layer.
CUiMoneyInput* g_pShared = nullptr;

// The decimal digits at the start of a text, saturated far above any sum a
// caller accepts (so that a long run of digits cannot wrap).
int64_t LeadingDecimal(const char* text) {
    // 2^40 times 10 000 is about 1.1 × 10^16, so the sum in SumMoney still fits 64 bits. A capped
    // copper box alone is already past the 32-bit limit and gives MONEY_TOO_LARGE.
    constexpr int64_t CAP = int64_t(1) << 40;
    int64_t value = 0;
    for (const char* p = text; p && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > CAP) return CAP;
    }
    return value;
}

}  // namespace

CUiMoneyInput::~CUiMoneyInput() { (void)Release(); }

// Leaves slot null on failure, so that Release does not give back a reference that was never
// taken.
bool CUiMoneyInput::Find(ui::QvUiDesktop& desktop, const char* path, ui::QvUiWidget*& slot) {
    if (desktop.FindWidget(path, &slot) && slot) return true;
    slot = nullptr;
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("money input: no widget [%s] in the layout\n", path);
    return false;
}

bool CUiMoneyInput::Init() {
    ui::QvUiDesktop* desktop = m_pDesktop;
    if (!desktop) {
        CGameClient* client = GetGameClient();
        IClientUi* clientUi = client ? client->GetUi() : nullptr;
        desktop = clientUi ? clientUi->GetDesktop() : nullptr;
    }
    if (!desktop) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("money input: no desktop\n");
        return false;
    }
    // The chain stops at the first missing widget: only that path is logged, and the slots behind
    // it stay null.
    const bool found = Find(*desktop, FORM, m_pForm) && Find(*desktop, "layWorld.frmSavemoney.EdbGold", m_pEdbGold) &&
                       Find(*desktop, "layWorld.frmSavemoney.EdbAG", m_pEdbSilver) &&
                       Find(*desktop, "layWorld.frmSavemoney.EdbCu", m_pEdbCopper) &&
                       Find(*desktop, "layWorld.frmSavemoney.btRoll", m_pBtConfirm) &&
                       Find(*desktop, "layWorld.frmSavemoney.btCancel", m_pBtCancel);
    if (!found) {
        (void)Release();
        return false;
    }
    for (ui::QvUiWidget* box : {m_pEdbGold, m_pEdbSilver, m_pEdbCopper})
        if (auto* edit = dynamic_cast<ui::QvUiEditBox*>(box)) edit->SetNumberOnly(true);
    m_pForm->EventShow.Attach(ui::UiDelegate(this, &CUiMoneyInput::OnFormShow));
    m_pForm->EventHide.Attach(ui::UiDelegate(this, &CUiMoneyInput::OnFormHide));
    m_pBtConfirm->EventLClick.Attach(ui::UiDelegate(this, &CUiMoneyInput::OnConfirm));
    m_pBtCancel->EventLClick.Attach(ui::UiDelegate(this, &CUiMoneyInput::OnCancel));
    // The flag records that a layer was there to join, so Release leaves the Escape set only if
    // Init entered it.
    if (IUiWorldLayer* layer = GetUiWorldLayer()) {
        layer->AddEscWidget(m_pForm);
        m_bEscapeJoined = true;
    }
    m_pForm->Hide();
    g_pShared = this;
    return true;
}

CUiMoneyInput* CUiMoneyInput::GetShared() { return g_pShared; }

bool CUiMoneyInput::Release() {
    // Another box may have run Init since and taken the pointer over; its entry must stay.
    if (g_pShared == this) g_pShared = nullptr;
    // The delegates point at this object and the widgets may outlive it, so they are detached
    // before the references are given up and the slots cleared.
    if (m_pForm) {
        m_pForm->EventShow.Detach(ui::UiDelegate(this, &CUiMoneyInput::OnFormShow));
        m_pForm->EventHide.Detach(ui::UiDelegate(this, &CUiMoneyInput::OnFormHide));
        if (m_bEscapeJoined)
            if (IUiWorldLayer* layer = GetUiWorldLayer()) layer->RemoveEscWidget(m_pForm);
    }
    if (m_pBtConfirm) m_pBtConfirm->EventLClick.Detach(ui::UiDelegate(this, &CUiMoneyInput::OnConfirm));
    if (m_pBtCancel) m_pBtCancel->EventLClick.Detach(ui::UiDelegate(this, &CUiMoneyInput::OnCancel));
    m_bEscapeJoined = false;
    for (ui::QvUiWidget** slot : {&m_pForm, &m_pEdbGold, &m_pEdbSilver, &m_pEdbCopper, &m_pBtConfirm, &m_pBtCancel}) {
        if (*slot) (*slot)->Release();
        *slot = nullptr;
    }
    m_EventShown.DetachAll();
    m_EventConfirm.DetachAll();
    return true;
}

bool CUiMoneyInput::IsVisible() const { return m_pForm && m_pForm->IsVisible(); }

void CUiMoneyInput::Show() {
    if (m_pForm) m_pForm->ShowAndFocus();
}

void CUiMoneyInput::Hide() {
    if (m_pForm) m_pForm->Hide();
}

int32_t CUiMoneyInput::SumMoney(const char* gold, const char* silver, const char* copper) {
    // 1 gold, 2 silver and 3 copper give 10 000 + 200 + 3 = 10 203. 214 748 gold, 36 silver and 48
    // copper give 2 147 483 648, one past the limit, and so MONEY_TOO_LARGE.
    const int64_t sum =
        LeadingDecimal(gold) * COPPER_PER_GOLD + LeadingDecimal(silver) * COPPER_PER_SILVER + LeadingDecimal(copper);
    return sum > std::numeric_limits<int32_t>::max() ? MONEY_TOO_LARGE : int32_t(sum);
}

int32_t CUiMoneyInput::GetMoney() const {
    // Without bound boxes, before Init or after Release, the amount is 0.
    if (!m_pEdbGold || !m_pEdbSilver || !m_pEdbCopper) return 0;
    return SumMoney(m_pEdbGold->GetText().c_str(), m_pEdbSilver->GetText().c_str(), m_pEdbCopper->GetText().c_str());
}

void CUiMoneyInput::OnFormShow(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_EventShown.GetCount() == 0) return;
    ui::SUiEventArgs args(0);
    m_EventShown.Fire(m_pForm, &args);
}

// Ends one showing. m_nMode is not reset, so a caller that depends on the mode sets it for its own
// showing.
void CUiMoneyInput::OnFormHide(ui::QvUiWidget*, ui::SUiEventArgs*) {
    for (ui::QvUiWidget* box : {m_pEdbGold, m_pEdbSilver, m_pEdbCopper})
        if (box) box->SetText("");
    m_EventShown.DetachAll();
    m_EventConfirm.DetachAll();
}

void CUiMoneyInput::OnConfirm(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_EventConfirm.GetCount() > 0) {
        ui::SUiEventArgs args(0);
        m_EventConfirm.Fire(m_pForm, &args);
    }
    // Runs without a confirm handler too, so the button closes the form either way.
    Hide();
}

// Hides without firing the confirm event; the caller gets no notice, its handlers are just dropped
// by OnFormHide.
void CUiMoneyInput::OnCancel(ui::QvUiWidget*, ui::SUiEventArgs*) { Hide(); }
