/*
 * Runs two windows of the client: a page with the player's god level, model, bars and skills, and
 * a form for offline practice. Init binds every widget by its layout path, attaches the click,
 * drag, hint and show handlers, and listens for engine events; Shutdown undoes all of that in
 * reverse dependency order. Events about the user, the level and the skills rebuild the matching
 * part of the page, while Tick turns the model and keeps two bars current. Clicks either change
 * what is shown or pass a request to m_System, which also supplies the titles, hints and practice
 * figures. The handlers rely on Init having bound either all widgets or none, so one null test can
 * stand for the whole set.
 */
#include "gs_god_clt_ui.h"

#include "client_drag.h"
#include "client_hooks.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "gs_config.h"
#include "gs_god_clt.h"
#include "gs_god_model_view.h"
#include "gs_item_container.h"
#include "gs_skill_class.h"
#include "gs_skill_clt.h"
#include "gs_skill_container.h"
#include "gs_skill_instance.h"
#include "gs_skill_operator_clt.h"
#include "gs_skill_tip.h"
#include "misc_formatter.h"
#include "qv_clock.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qvg_device.h"
#include "qvui_button.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_image.h"
#include "qvui_progress_bar.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"
#include "res_exp.h"
#include "res_language.h"
#include "res_loader.h"

#include <algorithm>
#include <iterator>
#include <string>

QV_EVENT_MAP_NONE(CGSGodCltUI)
// Made by the god client with its desktop, never by name.
QV_OBJECT_IMPLEMENT_ABSTRACT(CGSGodCltUI, qv_base::QvObject, 0);

namespace {

// Child widgets are looked up as this path plus a dot and their name, so a change in the layout's
// nesting has to be matched here.
constexpr const char* kPage = "layWorld.frmAll.frmGod";
constexpr const char* kForm = "layWorld.frmGodOffline";
// Format texts fill buffers of this size.
constexpr unsigned kTextBytes = 1024;
constexpr ui::SUiRect kIconEdges{2, 2, -2, -2};
// The drag record of a god skill: a skill (1) from the god page (12).
constexpr uint16_t kDragTypeSkill = 1;
constexpr uint16_t kDragSourceGodPage = 12;

// One lookup at file scope, shared by every instance of the class. The handlers ask it afresh on
// each call instead of keeping a user pointer that could go stale.
CGSGodCltUI::UserLookup g_pUser = &GetUser;

// Falls back to the key itself, so a missing message shows up as, say, "msg_god16" on the widget
// and the formatter still gets a usable string.
const char* Text(const char* key) {
    const char* text = GetMessageText(key);
    return text != nullptr ? text : key;
}

// Nulling the slot after the release makes a second call harmless, which lets Shutdown run after a
// failed Init and again from the destructor.
template <class T>
void ReleaseRef(T*& widget) {
    if (widget != nullptr) widget->Release();
    widget = nullptr;
}

}  // namespace

CGSGodCltUI::CGSGodCltUI(ui::QvUiDesktop& desktop, CGSGodClt& system, IClientUi* clientUi)
    : m_Desktop(desktop), m_System(system), m_pClientUi(clientUi) {}

CGSGodCltUI::~CGSGodCltUI() { Shutdown(); }

// Passing null puts the default GetUser back, so g_pUser can be called without a null test.
void CGSGodCltUI::SetUserLookup(UserLookup lookup) { g_pUser = lookup != nullptr ? lookup : &GetUser; }

// Turns a value and its maximum into a fill from 0 to 1: 50 of 200 gives 0.25, 300 of 200 is held
// at 1, and a negative value is held at 0.
double CGSGodCltUI::BarValue(int64_t value, int64_t maximum) {
    // A maximum of 0 (a server pair, a table row, a god-power maximum not
    // yet known) shows an empty bar rather than dividing by it.
    if (maximum <= 0) return 0.0;
    // Both sides are cast before dividing; integer division would turn 50 / 200 into 0.
    return std::clamp(double(value) / double(maximum), 0.0, 1.0);
}

// Also false before Init has made the view and after Shutdown has dropped it, so callers need no
// null test of their own.
bool CGSGodCltUI::HasModel() const { return m_pModelView != nullptr && m_pModelView->HasModel(); }

// A bound slot holds a reference that Shutdown later releases. On failure the slot is set to null,
// so the release pass skips it.
bool CGSGodCltUI::Bind(const char* path, ui::QvUiWidget*& slot) {
    if (m_Desktop.FindWidget(path, &slot) && slot != nullptr) return true;
    slot = nullptr;
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("god window: no widget [%s] in the layout\n", path);
    return false;
}

// Succeeds completely or leaves nothing behind: a missing widget or a failed camera ends in
// Shutdown and false. Widgets must all be bound before any handler is attached, because the
// handlers use them without testing each one.
bool CGSGodCltUI::Init() {
    constexpr const char* kFunction = "CGSGodCltUI::Init";
    const std::string page = kPage;
    const std::string form = kForm;
    // Returns a temporary string. Its c_str() stays valid through the Bind call it is passed to,
    // since temporaries live to the end of the full expression.
    const auto at = [&](const std::string& base, const char* name) { return base + "." + name; };
    // The && chain stops at the first missing widget, so only that one is logged and the slots
    // after it are left untouched.
    bool found = Bind(kPage, m_pFrmGod) && Bind(at(page, "mdvGod").c_str(), m_pMdvGod) &&
                 Bind(at(page, "bt3DLeft").c_str(), m_pBt3DLeft) && Bind(at(page, "bt3DRight").c_str(), m_pBt3DRight) &&
                 Bind(at(page, "lbGodFeel").c_str(), m_pLbGodFeel) && Bind(at(page, "lbGodLevel").c_str(), m_pLbGodLevel) &&
                 Bind(at(page, "edbGodHelp").c_str(), m_pEdbGodHelp) && Bind(at(page, "btOffline").c_str(), m_pBtOffline) &&
                 Bind(at(page, "3976").c_str(), m_pBarExp) && Bind(at(page, "4229").c_str(), m_pBarPower) &&
                 Bind(at(page, "6673").c_str(), m_pBarStoredExp) && Bind(at(page, "7178").c_str(), m_pBarStoredNimbus) &&
                 Bind(at(page, "7465").c_str(), m_pBtStoredExp) && Bind(at(page, "8011").c_str(), m_pBtStoredNimbus) &&
                 Bind(at(page, "lbGodSkillNumber").c_str(), m_pLbSkillNumber) &&
                 Bind(at(page, "btGodLeft").c_str(), m_pBtGodLeft) && Bind(at(page, "btGodRight").c_str(), m_pBtGodRight);
    // The layout counts from 01 while the array counts from 0: i = 0 binds btGodSkill01 into
    // m_apSkill[0].
    for (int32_t i = 0; found && i < SKILL_BUTTONS; ++i) {
        char name[64];
        (void)FormatText(name, sizeof name, "%s.frmGodSkill.btGodSkill%02d", kPage, i + 1);
        found = Bind(name, m_apSkill[size_t(i)]);
    }
    // Bind fills plain widget pointers, so the two check boxes land here first. They start as null
    // because the chain below may stop before reaching them.
    ui::QvUiWidget* checks[2] = {};
    found = found && Bind(kForm, m_pFrmOffline) && Bind(at(form, "lbGodFeel2").c_str(), m_pLbGodFeel2) &&
            Bind(at(form, "edbWill").c_str(), m_pEdbWill) && Bind(at(form, "ckbUseItem1").c_str(), checks[0]) &&
            Bind(at(form, "ckbUseItem2").c_str(), checks[1]) && Bind(at(form, "btWillItem1").c_str(), m_apWillItem[0]) &&
            Bind(at(form, "btWillItem2").c_str(), m_apWillItem[1]) &&
            Bind(at(form, "edbWillItemInfo1").c_str(), m_apWillItemInfo[0]) &&
            Bind(at(form, "edbWillItemInfo2").c_str(), m_apWillItemInfo[1]) && Bind(at(form, "6169").c_str(), m_pBtStart);
    // Kept typed; a widget of the wrong kind counts as missing.
    for (int32_t i = 0; i < 2; ++i) {
        // The cast takes no reference of its own; the one obtained by Bind simply moves on to
        // m_apUseItem.
        m_apUseItem[i] = dynamic_cast<ui::QvUiCheckButton*>(checks[i]);
        if (checks[i] == nullptr || m_apUseItem[i] != nullptr) continue;
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("god window: widget [%s] is not a check button\n", checks[i]->GetPath().c_str());
        // A box of the wrong kind never reaches m_apUseItem, so Shutdown could not find it and its
        // reference has to be given back here.
        checks[i]->Release();
        found = false;
    }
    // Detach does nothing at this point because m_bAttached is still false; that matters, as some
    // of the widgets it would touch may be null.
    if (!found) {
        Shutdown();
        return false;
    }
    // The form is hidden and its boxes are ticked before any handler is attached, so this setup
    // does not run OnShow_GodPractise or OnLClick_PractiseItem.
    m_pFrmOffline->Hide();
    if (m_pClientUi != nullptr) {
        m_pClientUi->AddEscapeWindow(m_pFrmOffline);
        // Remembered so that Shutdown takes the form off the escape list only if it was really put
        // on it.
        m_bEscapeJoined = true;
    }
    for (ui::QvUiCheckButton* box : m_apUseItem) box->SetChecked(true);

    using C = CGSGodCltUI;
    // Each delegate carries a raw this pointer. Every Attach in this block needs its twin in
    // Detach, or the widget could call into a destroyed object.
    m_pMdvGod->EventEndRender.Attach(ui::UiDelegate(this, &C::OnRenderModel));
    m_pBtOffline->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_Offline));
    m_pBtStoredExp->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_StoredExp));
    m_pBtStoredNimbus->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_StoredNimbus));
    for (ui::QvUiWidget* button : m_apSkill) {
        button->EventDragBegin.Attach(ui::UiDelegate(this, &C::OnDragBegin_GodSkill));
        button->EventHint.Attach(ui::UiDelegate(this, &C::OnHint_GodSkill));
        button->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_GodSkill));
    }
    m_pBtGodLeft->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_GodLeft));
    m_pBtGodRight->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_GodRight));
    m_pFrmOffline->EventShow.Attach(ui::UiDelegate(this, &C::OnShow_GodPractise));
    m_pBtStart->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_StartPractise));
    for (ui::QvUiCheckButton* box : m_apUseItem) box->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_PractiseItem));
    m_bAttached = true;

    // OnRenderModel is already attached by now, but it checks HasModel first and so copes with the
    // view not existing yet.
    m_pModelView = std::make_unique<CGodModelView>();
    const ui::SUiRect view = m_pMdvGod->GetRect();
    // The camera takes its width and height from the widget's rectangle as it is at this moment.
    if (!m_pModelView->InitCamera(view.Width(), view.Height())) {
        gs_config::LogProcessError(kLogName, "m_pCamera", __LINE__, kFunction);
        Shutdown();
        return false;
    }

    // Without a broadcast Init still succeeds; the windows then work on clicks and ticks but get
    // none of these four events.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        m_vecListeners = {broadcast->AddListener(&g_evSetUser, this, &C::OnSetUser),
                          broadcast->AddListener(&g_evCre_GodLevelUp, this, &C::OnGodLevelUp),
                          broadcast->AddListener(&g_evUserSkillRefresh, this, &C::OnUserSkillRefresh),
                          broadcast->AddListener(&g_evgod_state_changed, this, &C::Event_GodStateChanged)};
        // Failed registrations are dropped so that RemoveListener is never handed a null listener.
        std::erase(m_vecListeners, nullptr);
    }
    return true;
}

// Mirrors the Attach calls of Init one for one. It uses the widgets without null tests, so it has
// to run while they are still held, and m_bAttached guarantees that it acts once per successful
// attach.
void CGSGodCltUI::Detach() {
    if (!m_bAttached) return;
    m_bAttached = false;
    using C = CGSGodCltUI;
    m_pMdvGod->EventEndRender.Detach(ui::UiDelegate(this, &C::OnRenderModel));
    m_pBtOffline->EventLClick.Detach(ui::UiDelegate(this, &C::OnLClick_Offline));
    m_pBtStoredExp->EventLClick.Detach(ui::UiDelegate(this, &C::OnLClick_StoredExp));
    m_pBtStoredNimbus->EventLClick.Detach(ui::UiDelegate(this, &C::OnLClick_StoredNimbus));
    for (ui::QvUiWidget* button : m_apSkill) {
        button->EventDragBegin.Detach(ui::UiDelegate(this, &C::OnDragBegin_GodSkill));
        button->EventHint.Detach(ui::UiDelegate(this, &C::OnHint_GodSkill));
        button->EventLClick.Detach(ui::UiDelegate(this, &C::OnLClick_GodSkill));
    }
    m_pBtGodLeft->EventLClick.Detach(ui::UiDelegate(this, &C::OnLClick_GodLeft));
    m_pBtGodRight->EventLClick.Detach(ui::UiDelegate(this, &C::OnLClick_GodRight));
    m_pFrmOffline->EventShow.Detach(ui::UiDelegate(this, &C::OnShow_GodPractise));
    m_pBtStart->EventLClick.Detach(ui::UiDelegate(this, &C::OnLClick_StartPractise));
    for (ui::QvUiCheckButton* box : m_apUseItem) box->EventLClick.Detach(ui::UiDelegate(this, &C::OnLClick_PractiseItem));
}

// Can be called at any stage and more than once. The order matters: listeners and delegates go
// first so no callback meets a half-cleared object, and the widgets are released last because the
// steps before still use them.
void CGSGodCltUI::Shutdown() {
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        for (qv_base::QvEventListener* listener : m_vecListeners) broadcast->RemoveListener(listener);
    }
    m_vecListeners.clear();
    Detach();
    // Has to come before the release loop, which sets m_pFrmOffline to null.
    if (m_bEscapeJoined && m_pClientUi != nullptr) m_pClientUi->RemoveEscapeWindow(m_pFrmOffline);
    m_bEscapeJoined = false;
    m_pModelView.reset();
    // The loop walks addresses of the members, not copies, so ReleaseRef can null the members
    // themselves. A new widget member must be added here as well as in Init.
    for (ui::QvUiWidget** slot :
         {&m_pFrmGod, &m_pMdvGod, &m_pBt3DLeft, &m_pBt3DRight, &m_pLbGodFeel, &m_pLbGodLevel, &m_pEdbGodHelp,
          &m_pBtOffline, &m_pBarExp, &m_pBarPower, &m_pBarStoredExp, &m_pBarStoredNimbus, &m_pBtStoredExp,
          &m_pBtStoredNimbus, &m_pLbSkillNumber, &m_pBtGodLeft, &m_pBtGodRight, &m_pFrmOffline, &m_pLbGodFeel2,
          &m_pEdbWill, &m_apWillItem[0], &m_apWillItem[1], &m_apWillItemInfo[0], &m_apWillItemInfo[1], &m_pBtStart})
        ReleaseRef(*slot);
    for (ui::QvUiWidget*& button : m_apSkill) ReleaseRef(button);
    for (ui::QvUiCheckButton*& box : m_apUseItem) ReleaseRef(box);
}

// ---- the god page ----

void CGSGodCltUI::RebuildGodLevInfo(CGameUser* user) {
    constexpr const char* kFunction = "CGSGodCltUI::_RebuildGodLevInfo";
    CGameUser* pUser = user;
    QV_CONFIG_CHECK(pUser, );
    const int32_t godLevel = pUser->GetAttr().GodLevel;
    if (godLevel == 0 || m_pLbGodFeel == nullptr) return;
    m_pLbGodFeel->SetText(m_System.GetGodTitle(godLevel).c_str());
    m_pLbGodLevel->SetText(std::to_string(godLevel).c_str());
    m_pEdbGodHelp->SetText(m_System.GetGodHint(godLevel, pUser->GetGodState()).c_str());

    // The texts are already set by now, so a model that cannot be built costs only the picture and
    // a log entry.
    const CGodModelView::EBuild built = m_pModelView->Rebuild(m_System.GetGodModel(godLevel).c_str());
    if (built == CGodModelView::NO_INSTANCE) {
        gs_config::LogProcessError(kLogName, "m_pGodModel", __LINE__, kFunction);
    } else if (built == CGodModelView::NOT_BUILT) {
        gs_config::LogProcessError(kLogName, "nRetCode", __LINE__, kFunction);
    }
}

// Shows one page of god skills, with pages counted from 0 and displayed from 1. A page out of
// range changes nothing, which is what lets the left and right handlers pass the neighbouring
// number without checking it.
void CGSGodCltUI::RefreshGodSkillPage(CGameUser* user, int32_t page) {
    constexpr const char* kFunction = "CGSGodCltUI::_RefreshGodSkillPage";
    CGameUser* pUser = user;
    QV_CONFIG_CHECK(pUser, );
    if (page < 0 || page >= SKILL_PAGES || m_pLbSkillNumber == nullptr) return;
    // Stored so that a later skill refresh redraws the page the player is on.
    m_nSkillPage = page;
    m_pLbSkillNumber->SetText(std::to_string(page + 1).c_str());
    // Every button is emptied first, since a short last page fills only some of them. Param1 of 0
    // marks a button without a skill, which SkillIdOf reads as id 0.
    for (ui::QvUiWidget* button : m_apSkill) {
        if (auto* plain = dynamic_cast<ui::QvUiButton*>(button)) plain->SetNormalImage(nullptr);
        button->SetParam1(0);
        button->ModifyFlag(0, SKILL_FLAGS);
    }
    CSkillContainer* skills = pUser->GetSkills();
    if (skills == nullptr) return;
    ui::IUiImageFactory* images = m_Desktop.GetImageFactory();
    int32_t counted = 0;
    for (const auto& [id, skill] : skills->GetSkills()) {
        // Other skills are passed over before counting, so index is the position among god skills
        // alone.
        if (!CGSGod::IsGodSkill(id)) continue;
        const int32_t index = counted++;
        // Page p covers the indexes from p * SKILL_BUTTONS up to, but not including, (p + 1) *
        // SKILL_BUTTONS. If there were 10 buttons, index 13 would be skipped on page 0 and land on
        // button 3 of page 1.
        if (index < page * SKILL_BUTTONS) continue;
        // The index only grows, so nothing after this one can belong to the page.
        if (index >= (page + 1) * SKILL_BUTTONS) break;
        const CSkillClass* pSkillClass = skill != nullptr ? skill->GetSkillClass() : nullptr;
        QV_CONFIG_CHECK(pSkillClass, );
        ui::QvUiWidget* button = m_apSkill[size_t(index % SKILL_BUTTONS)];
        // With no image factory or no icon name the button stays without a picture, yet still gets
        // its skill and flags below.
        ui::IUiImage* icon =
            images != nullptr && !pSkillClass->Icon.empty() ? images->LoadImage(pSkillClass->Icon.c_str()) : nullptr;
        if (icon != nullptr) {
            icon->SetOffset(kIconEdges);
            if (auto* plain = dynamic_cast<ui::QvUiButton*>(button)) plain->SetNormalImage(icon);
            icon->Release();   // the button holds its own reference
        }
        // The button keeps a bare pointer to the skill's class row, so that row has to outlive the
        // button's use of it or be replaced by another refresh.
        button->SetParam1(reinterpret_cast<intptr_t>(pSkillClass));
        button->ModifyFlag(SKILL_FLAGS, 0);
    }
}

// Reads back what RefreshGodSkillPage stored and returns 0 for a null or empty button. Param1 must
// hold either 0 or a CSkillClass pointer, as the cast cannot check it.
int32_t CGSGodCltUI::SkillIdOf(ui::QvUiWidget* button) const {
    const auto* row = button != nullptr ? reinterpret_cast<const CSkillClass*>(button->GetParam1()) : nullptr;
    return row != nullptr ? row->ID : 0;
}

// The message receives the value first and the maximum second. A widget that is no progress bar
// still gets the text, and a failed format leaves the text empty.
void CGSGodCltUI::SetBar(ui::QvUiWidget* bar, int32_t value, int32_t maximum, const char* key) {
    if (bar == nullptr) return;
    if (auto* progress = dynamic_cast<ui::QvUiProgressBar*>(bar)) progress->SetValue(BarValue(value, maximum));
    char text[kTextBytes] = "";
    if (FormatText(text, sizeof text, Text(key), value, maximum) < 0) text[0] = 0;
    bar->SetText(text);
}

// Takes the elapsed time in ms and does nothing while the page is hidden.
void CGSGodCltUI::Tick(int32_t ms) {
    constexpr const char* kFunction = "CGSGodCltUI::Tick";
    if (m_pFrmGod == nullptr || !m_pFrmGod->IsVisible()) return;
    CGameUser* pUser = g_pUser();
    QV_CONFIG_CHECK(pUser, );
    if (HasModel()) {
        // The widget holding the capture tells which turn button is being held down. The turn
        // scales with elapsed time, so two ticks of 20 ms turn the model as far as one of 40 ms.
        ui::QvUiWidget* capture = m_Desktop.GetCaptureWidget();
        if (capture != nullptr && capture == m_pBt3DLeft) m_fAngle -= float(ms) * TURN_PER_MS;
        if (capture != nullptr && capture == m_pBt3DRight) m_fAngle += float(ms) * TURN_PER_MS;
        const ui::SUiRect view = m_pMdvGod->GetRect();
        const ui::SUiRect screen = m_Desktop.GetViewport();
        // The model view is hidden once its rectangle passes the left, right or bottom edge of the
        // viewport, and shown again on a later tick when it is back inside.
        if (view.left < screen.left || view.right > screen.right || view.bottom > screen.bottom) {
            m_pMdvGod->Hide();
        } else {
            m_pMdvGod->Show();
        }
    }
    const SCreatureAttr& attr = pUser->GetAttr();
    const SGodExpInfo* pGodExpInfo = GetGodExpRes(attr.GodLevel);
    QV_CONFIG_CHECK(pGodExpInfo, );
    // The texts are formatted again only when a pair changed, so a steady
    // page costs its tick no text work.
    const int32_t pairs[4] = {attr.GodExp, pGodExpInfo->exp, attr.MiscValue, attr.Misc9.Get()};
    // The flag forces the first pass through; without it, starting values that happened to equal
    // m_anTickBars would leave the bars unset.
    if (!m_bTickBarsSet || !std::equal(std::begin(pairs), std::end(pairs), std::begin(m_anTickBars))) {
        SetBar(m_pBarExp, pairs[0], pairs[1], "msg_god16");
        SetBar(m_pBarPower, pairs[2], pairs[3], "msg_god17");
        std::copy(std::begin(pairs), std::end(pairs), std::begin(m_anTickBars));
        m_bTickBarsSet = true;
    }
}

// Takes two pairs, a of b for stored experience and c of d for stored nimbus, and formats them on
// every call without the comparison Tick makes.
void CGSGodCltUI::OnRefreshStoredInfo(int32_t a, int32_t b, int32_t c, int32_t d) {
    SetBar(m_pBarStoredExp, a, b, "msg_god18");
    SetBar(m_pBarStoredNimbus, c, d, "msg_god19");
}

void CGSGodCltUI::OnPractiseInfo(const char* text) {
    if (m_pClientUi != nullptr) m_pClientUi->SetHelpPrompt(text != nullptr ? text : "");
}

// Called when the model widget has finished rendering, so the model is drawn over it, inside its
// rectangle and at the angle Tick has built up.
void CGSGodCltUI::OnRenderModel(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    qv_graph::QvgDevice* device = qv_graph::QvgDevice::GetDevice();
    if (device == nullptr || sender == nullptr || !HasModel()) return;
    (void)m_pModelView->Render(*device, sender->GetRect(), m_Desktop.GetViewport(), m_fAngle);
}

// Only passes the request on; the bar itself changes when OnRefreshStoredInfo is called with new
// figures.
void CGSGodCltUI::OnLClick_StoredExp(ui::QvUiWidget*, ui::SUiEventArgs*) { (void)m_System.RequestStoredExp(); }

void CGSGodCltUI::OnLClick_StoredNimbus(ui::QvUiWidget*, ui::SUiEventArgs*) { (void)m_System.RequestStoredNimbus(); }

void CGSGodCltUI::OnLClick_GodLeft(ui::QvUiWidget*, ui::SUiEventArgs*) {
    RefreshGodSkillPage(g_pUser(), m_nSkillPage - 1);
}

void CGSGodCltUI::OnLClick_GodRight(ui::QvUiWidget*, ui::SUiEventArgs*) {
    RefreshGodSkillPage(g_pUser(), m_nSkillPage + 1);
}

// An empty skill button yields id 0 and starts no drag.
void CGSGodCltUI::OnDragBegin_GodSkill(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const int32_t skillId = SkillIdOf(sender);
    IUiDragSlot* slot = GetUiDragSlot();
    if (skillId == 0 || slot == nullptr) return;
    SShortcut record;
    record.wSlot = 0;
    record.wType = kDragTypeSkill;
    record.dwId = uint32_t(skillId);
    record.dwClassId = 0;
    record.wSource = kDragSourceGodPage;
    slot->SetDragData(record, sender);
}

// Looks the skill up again by id in the user's container, so the tip describes the user's own
// instance and not just the class row behind the button.
void CGSGodCltUI::OnHint_GodSkill(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    CGameUser* user = g_pUser();
    const int32_t skillId = SkillIdOf(sender);
    CSkillContainer* skills = user != nullptr ? user->GetSkills() : nullptr;
    CSkillInstance* skill = skills != nullptr && skillId != 0 ? skills->GetSkill(skillId) : nullptr;
    if (sender == nullptr) return;
    ui::QvUiRichText tip;
    if (skill != nullptr) BuildSkillTip(tip, user, skill, qv_base::qvNowTick);
    // A tip without lines is passed as null, which also replaces any hint set for a skill the
    // button held earlier.
    sender->SetHintRichText(tip.Lines().empty() ? nullptr : &tip);
}

void CGSGodCltUI::OnLClick_GodSkill(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const int32_t skillId = SkillIdOf(sender);
    CGsSkillClt* client = GetSkillClt();
    CSkillOperator_Clt* op = client != nullptr ? client->GetOperator() : nullptr;
    if (skillId != 0 && op != nullptr) (void)op->UseSkill(skillId, 0, 0, 0, 0, true);
}

// ---- player events ----

void CGSGodCltUI::OnSetUser(void* player) {
    auto* user = static_cast<CGameUser*>(player);
    RebuildGodLevInfo(user);
    RefreshGodSkillPage(user, m_nSkillPage);
}

void CGSGodCltUI::OnGodLevelUp(void* creature) {
    CGameUser* user = g_pUser();
    // The user is cast to its base class before the comparison, since a void pointer carries no
    // type and a base part may sit at another address than the whole object. The null test keeps a
    // null event from matching a missing user.
    if (creature != nullptr && creature == static_cast<CGameCreature*>(user)) RebuildGodLevInfo(user);
}

void CGSGodCltUI::OnUserSkillRefresh() { RefreshGodSkillPage(g_pUser(), m_nSkillPage); }

// Only the hint depends on the god state, so title, level and model are left alone. Events about
// other players are ignored.
void CGSGodCltUI::Event_GodStateChanged(void* creature) {
    constexpr const char* kFunction = "CGSGodCltUI::Event_GodStateChanged";
    auto* pGameUser = static_cast<CGameUser*>(creature);
    QV_CONFIG_CHECK(pGameUser, );
    if (pGameUser != g_pUser() || m_pEdbGodHelp == nullptr) return;
    m_pEdbGodHelp->SetText(m_System.GetGodHint(pGameUser->GetAttr().GodLevel, pGameUser->GetGodState()).c_str());
}

// ---- the practice form ----

void CGSGodCltUI::OnLClick_Offline(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_pFrmOffline == nullptr) return;
    if (m_pFrmOffline->IsVisible()) {
        m_pFrmOffline->Hide();
    } else {
        m_pFrmOffline->ShowAndFocus();
    }
}

void CGSGodCltUI::OnShow_GodPractise(ui::QvUiWidget*, ui::SUiEventArgs*) { ShowGodPractise(g_pUser()); }

// Takes the picture name without its extension. If the image cannot be loaded, null is set and the
// button loses its former picture instead of keeping a wrong one.
void CGSGodCltUI::SetButtonImage(ui::QvUiWidget* button, const char* name) {
    auto* plain = dynamic_cast<ui::QvUiButton*>(button);
    ui::IUiImageFactory* images = m_Desktop.GetImageFactory();
    if (plain == nullptr) return;
    const std::string file = std::string(name) + ".bmp";
    ui::IUiImage* image = images != nullptr ? images->LoadImage(file.c_str()) : nullptr;
    plain->SetNormalImage(image);
    if (image != nullptr) image->Release();
}

// Fills the form from the user's level and god level, and picks the item pictures by what is in
// the bags. Nothing here follows later changes, so the form shows the state at the time of the
// call.
void CGSGodCltUI::ShowGodPractise(CGameUser* user) {
    constexpr const char* kFunction = "CGSGodCltUI::OnShow_GodPractise";
    CGameUser* pUser = user;
    QV_CONFIG_CHECK(pUser, );
    if (m_pLbGodFeel2 == nullptr) return;
    const int32_t level = pUser->GetAttr().Level;
    const int32_t godLevel = pUser->GetAttr().GodLevel;
    m_pLbGodFeel2->SetText(m_System.GetGodTitle(godLevel).c_str());
    char text[kTextBytes] = "";
    if (FormatText(text, sizeof text, Text("msg_god14"), m_System.PractiseConsumeGodPowerPerHour(),
                   m_System.GetGodExpInc(level, godLevel), m_System.GetGodNimbusInc(level, godLevel)) < 0)
        text[0] = 0;
    m_pEdbWill->SetText(text);

    CItemContainer* items = pUser->GetItems();
    // A bag of 0 or more means the item was found; without an item container both items count as
    // not owned.
    const bool has1 = items != nullptr && items->FindItemPosByType(PRACTISE_ITEM1_TYPE).bag >= 0;
    const bool has2 = items != nullptr && items->FindItemPosByType(PRACTISE_ITEM2_TYPE).bag >= 0;
    // An item the user does not own gets the picture with the dis_ prefix.
    m_astrWillPicture[0] = has1 ? "zixuanguo" : "dis_zixuanguo";
    m_astrWillPicture[1] = has2 ? "yuanlingjinghun" : "dis_yuanlingjinghun";
    SetButtonImage(m_apWillItem[0], m_astrWillPicture[0].c_str());
    SetButtonImage(m_apWillItem[1], m_astrWillPicture[1].c_str());

    // The buffer still holds the previous text, so a failed format has to empty it or the item box
    // would repeat the text above. The same goes for the second item.
    if (FormatText(text, sizeof text, Text("msg_god12"), m_System.GetZiXuanGuoExpIncPerHour(level, godLevel),
                   m_System.GetZiXuanGuoNimbusIncPerHour(level, godLevel),
                   m_System.GetZiXuanGuoExpandPerHour(level, godLevel)) < 0)
        text[0] = 0;
    m_apWillItemInfo[0]->SetText(text);
    if (FormatText(text, sizeof text, Text("msg_god13"), m_System.GetYuanLingJingHunNimbusIncPerHour(level, godLevel),
                   m_System.GetYuanLingJingHunExpandPerHour(level, godLevel)) < 0)
        text[0] = 0;
    m_apWillItemInfo[1]->SetText(text);
}

// Sends the state of both boxes, then disables the button. That disabled state doubles as the
// record that practice was started, and OnLClick_PractiseItem reads it.
void CGSGodCltUI::OnLClick_StartPractise(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_pBtStart == nullptr) return;
    (void)m_System.SetPractiseParam(m_apUseItem[0]->IsChecked(), m_apUseItem[1]->IsChecked(), true);
    // Started: every later change of a box goes to the server at once.
    m_pBtStart->Disable();
}

void CGSGodCltUI::OnLClick_PractiseItem(ui::QvUiWidget*, ui::SUiEventArgs*) {
    constexpr const char* kFunction = "CGSGodCltUI::OnLClick_PractiseItem";
    CGameUser* pUser = g_pUser();
    QV_CONFIG_CHECK(pUser, );
    // While the start button is enabled, a click on a box stays local; its state is sent along
    // when the player presses start.
    if (m_pBtStart == nullptr || m_pBtStart->IsEnabled()) return;
    (void)m_System.SetPractiseParam(m_apUseItem[0]->IsChecked(), m_apUseItem[1]->IsChecked(), true);
}
