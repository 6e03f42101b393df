/*
 * Drives the auction window: a frame, a separate tab bar and three forms, of which a tab switch
 * shows one and hides the other two. Init binds the widgets, starts the forms and attaches the
 * handlers, and ReleaseWidgets undoes this. Clicks pass through OnClickTab to SelectTab, while
 * Show and Hide open and close the whole window. The forms reach the shared NPC id and auction
 * system through their owner pointer. Without a desktop no widgets are bound, and m_bShown stands
 * in for the frame's visibility.
 */
#include "ui_auction.h"

#include "client_globals.h"
#include "client_hooks.h"
#include "client_world_layer.h"
#include "game_client.h"
#include "game_world.h"
#include "gs_auction_clt.h"
#include "gs_npc.h"
#include "qvui_desktop.h"
#include "qvui_widget.h"

QV_EVENT_MAP_NONE(CUiAuction)
QV_OBJECT_IMPLEMENT(CUiAuction, IUiGameWidget, 0);

namespace frame_parts {

// These values index m_Widgets, so their order must match the path list in Init.
enum : size_t { W_FRAME, W_BAR, W_TAB_BROWSE, W_TAB_BID, W_TAB_SALE, W_COUNT };

IClientUi* ClientUi() {
    CGameClient* client = GetGameClient();
    return client != nullptr ? client->GetUi() : nullptr;
}

ui::QvUiDesktop* RunningDesktop() {
    IClientUi* clientUi = ClientUi();
    return clientUi != nullptr ? clientUi->GetDesktop() : nullptr;
}

}  // namespace frame_parts
using namespace frame_parts;

// Either argument may come out null; the code below tests both pointers before using them.
CUiAuction::CUiAuction() : CUiAuction(RunningDesktop(), GetAuctionClt()) {}

CUiAuction::CUiAuction(ui::QvUiDesktop* desktop, CGameSystemAuction_Clt* system)
    : m_pDesktop(desktop), m_pSystem(system) {
    m_View.SetOwner(this);
    m_Bid.SetOwner(this);
    m_Sale.SetOwner(this);
}

CUiAuction::~CUiAuction() { ReleaseWidgets(); }

bool CUiAuction::Init() {
    if (m_pDesktop != nullptr) {
        const std::vector<std::string> paths = {FRAME, "layWorld.frButtons", "layWorld.frButtons.ckbAllBrowes",
                                                "layWorld.frButtons.ckbAllChange", "layWorld.frButtons.ckbAllBuy"};
        // A layout lacking one of these widgets fails here, before the forms are initialised or a
        // handler is attached.
        if (!m_Widgets.Find(m_pDesktop, paths, "auction frame")) return false;
        if (IUiWorldLayer* layer = GetUiWorldLayer()) layer->RegisterFrame(FRAME);
    }
    // The sale form reads the single-category flag the browse form sets.
    if (!m_View.Init() || !m_Bid.Init() || !m_Sale.Init()) {
        // A form that did start may already hold widgets, so all three are released even if only
        // the last one failed.
        ReleaseWidgets();
        return false;
    }
    if (m_Widgets.Bound()) {
        using C = CUiAuction;
        m_Widgets[W_TAB_BROWSE]->EventLClick.Attach(ui::UiDelegate(this, &C::OnBrowseTab));
        m_Widgets[W_TAB_BID]->EventLClick.Attach(ui::UiDelegate(this, &C::OnBidTab));
        m_Widgets[W_TAB_SALE]->EventLClick.Attach(ui::UiDelegate(this, &C::OnSaleTab));
        m_Widgets[W_FRAME]->EventHide.Attach(ui::UiDelegate(this, &C::OnHideFrame));
        for (size_t tab : {W_TAB_BROWSE, W_TAB_BID, W_TAB_SALE}) {
            m_Widgets[tab]->EventFocusGot.Attach(ui::UiDelegate(this, &C::OnTabFocus));
            auc::SetChecked(m_Widgets[tab], false);
        }
        m_pDesktop->AddTopRenderWidget(m_Widgets[W_FRAME]);
        m_pDesktop->AddTopRenderWidget(m_Widgets[W_BAR]);
        if (IClientUi* clientUi = ClientUi()) {
            clientUi->AddEscapeWindow(m_Widgets[W_FRAME]);
            // Remembers that the escape list holds the frame, so ReleaseWidgets removes it only if
            // it was added.
            m_bEscapeJoined = true;
        }
        m_Widgets[W_FRAME]->HideNow();
        m_Widgets[W_BAR]->HideNow();
    }
    // With the flag false and no form showing, Hide would return before its reset calls.
    m_bShown = true;   // Hide resets every form
    Hide();
    return true;
}

// The forms let go first, then the frame's handlers are detached; ReleaseAll comes last because
// the detaching and the escape removal still need the widget pointers. Once the widgets are
// unbound, a repeated call only reaches the forms.
void CUiAuction::ReleaseWidgets() {
    m_View.ReleaseWidgets();
    m_Bid.ReleaseWidgets();
    m_Sale.ReleaseWidgets();
    if (!m_Widgets.Bound()) return;
    using C = CUiAuction;
    m_Widgets[W_TAB_BROWSE]->EventLClick.Detach(ui::UiDelegate(this, &C::OnBrowseTab));
    m_Widgets[W_TAB_BID]->EventLClick.Detach(ui::UiDelegate(this, &C::OnBidTab));
    m_Widgets[W_TAB_SALE]->EventLClick.Detach(ui::UiDelegate(this, &C::OnSaleTab));
    m_Widgets[W_FRAME]->EventHide.Detach(ui::UiDelegate(this, &C::OnHideFrame));
    for (size_t tab : {W_TAB_BROWSE, W_TAB_BID, W_TAB_SALE})
        m_Widgets[tab]->EventFocusGot.Detach(ui::UiDelegate(this, &C::OnTabFocus));
    if (m_bEscapeJoined) {
        if (IClientUi* clientUi = ClientUi()) clientUi->RemoveEscapeWindow(m_Widgets[W_FRAME]);
        m_bEscapeJoined = false;
    }
    m_Widgets.ReleaseAll();
}

bool CUiAuction::IsShown() const { return m_View.IsShown() || m_Bid.IsShown() || m_Sale.IsShown(); }

bool CUiAuction::IsFrameShown() const {
    return m_Widgets.Bound() ? m_Widgets[W_FRAME]->IsVisible() : m_bShown;
}

void CUiAuction::SelectTab(ETab tab) {
    m_eTab = tab;
    auc::SetChecked(m_Widgets[W_TAB_BROWSE], tab == TAB_BROWSE);
    auc::SetChecked(m_Widgets[W_TAB_BID], tab == TAB_BID);
    auc::SetChecked(m_Widgets[W_TAB_SALE], tab == TAB_SALE);
    // Hidden first: a form's hide handler must not undo the one shown.
    if (tab != TAB_SALE) m_Sale.Hide();
    if (tab != TAB_BID) m_Bid.Hide();
    if (tab != TAB_BROWSE) m_View.Hide();
    if (tab == TAB_BROWSE) m_View.Show();
    if (tab == TAB_BID) m_Bid.Show();
    if (tab == TAB_SALE) m_Sale.Show();
}

void CUiAuction::OnClickTab(ETab tab) {
    const size_t widget = tab == TAB_BROWSE ? W_TAB_BROWSE : tab == TAB_BID ? W_TAB_BID : W_TAB_SALE;
    // The active tab clicked again unchecked itself: it stays the active one.
    if (tab == m_eTab && IsShown()) {
        auc::SetChecked(m_Widgets[widget], true);
        return;
    }
    SelectTab(tab);
}

// Looks the object up anew on each call instead of keeping a pointer, so an NPC that has left the
// world yields null. The type check precedes the cast because the id could name another kind of
// object.
CGameNpc* CUiAuction::FindNpc() const {
    CGameWorld* world = m_pSystem != nullptr ? m_pSystem->GetWorld() : nullptr;
    CGameObject* object = world != nullptr && m_nNpcId != 0 ? world->FindObject(m_nNpcId) : nullptr;
    return object != nullptr && object->IsKindOf(&CGameNpc::s_classType) ? static_cast<CGameNpc*>(object) : nullptr;
}

bool CUiAuction::ShowNpcPortraitOn(ui::QvUiWidget* portrait, int32_t& shownNpc) const {
    if (m_pSystem == nullptr || m_pSystem->GetLocalData() == nullptr) return false;
    if (m_nNpcId == 0) return true;
    CGameNpc* npc = FindNpc();
    if (npc == nullptr) return false;
    // The picture is loaded once per NPC, not at every list update.
    if (shownNpc != m_nNpcId) {
        auc::ShowNpcPortrait(portrait, npc);
        // The caller keeps this id, one per form. With NPC 7, a form's first call loads the
        // portrait and stores 7; later calls skip the load until the id changes.
        shownNpc = m_nNpcId;
    }
    return true;
}

void CUiAuction::OnTabFocus(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_Widgets.Bound()) m_Widgets[W_FRAME]->SetFocus();
}

void CUiAuction::Show() {
    m_bShown = true;
    if (m_Widgets.Bound()) {
        m_Widgets[W_BAR]->Show();
        for (size_t tab : {W_TAB_BROWSE, W_TAB_BID, W_TAB_SALE}) m_Widgets[tab]->Show();
        m_Widgets[W_FRAME]->ShowAndFocus();
    }
    // Opening starts on the browse tab, whichever tab was active at the last close.
    SelectTab(TAB_BROWSE);
}

void CUiAuction::Hide() {
    // Taken before anything is hidden, since the calls below clear the very state it reads.
    const bool wasShown = m_bShown || IsShown();
    m_bShown = false;
    if (m_Widgets.Bound()) m_Widgets[W_FRAME]->Hide();
    m_Sale.Hide();
    m_Bid.Hide();
    m_View.Hide();
    if (m_Widgets.Bound()) {
        m_Widgets[W_BAR]->Hide();
        for (size_t tab : {W_TAB_BROWSE, W_TAB_BID, W_TAB_SALE}) m_Widgets[tab]->Hide();
    }
    // A repeated Hide stops here, so the browse results and filters are cleared once per opening.
    if (!wasShown) return;
    m_Sale.ResetMode();
    if (m_pSystem != nullptr) m_pSystem->ClearBrowseResults();
    m_View.ResetFilters();
}

void CUiAuction::OnHideFrame(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // The bar is not a child of the frame and would stay on screen if the frame were hidden by
    // something other than Hide. m_bShown is left alone, so a later Hide still performs the
    // resets.
    if (m_Widgets.Bound()) m_Widgets[W_BAR]->Hide();
}

void CUiAuction::Refresh() {
    if (!IsShown()) return;
    if (m_Sale.IsShown()) {
        m_Sale.Refresh();
    } else if (m_Bid.IsShown()) {
        m_Bid.Refresh();
    } else {
        m_View.Refresh();
    }
}

// The bid form is left out because it takes no money input. Boxes are normalised before ShowMoney
// runs.
void CUiAuction::TickEntries() {
    if (m_Sale.IsShown()) {
        (void)m_Sale.NormaliseBase();
        (void)m_Sale.NormaliseUnique();
        m_Sale.ShowMoney();
    }
    if (m_View.IsShown()) {
        (void)m_View.NormaliseBid();
        m_View.ShowMoney();
    }
}
