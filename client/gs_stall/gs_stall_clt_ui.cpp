/*
 * Finds the stall windows' widgets in the desktop's layout, fills them from the stall client's
 * copies and turns the player's clicks, drops and typed text into requests. Handlers check what
 * the client can judge (range, free slot, money, banned words) and then call m_System. Requests
 * change little here: the windows are mostly redrawn when the refresh and state events come back
 * through the engine broadcast. A cell carries its item's stall key in Param1, 0 when empty, and
 * the dialogs keep what they were opened for in their own params. Init must have succeeded before
 * any handler runs, and ReleaseWidgets undoes it, also after a partial start.
 */
#include "gs_stall_clt_ui.h"

#include "client_globals.h"
#include "client_hooks.h"
#include "client_world_layer.h"
#include "game_cursor.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_chat_parse.h"
#include "gs_config.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_operator_clt.h"
#include "gs_stall_clt.h"
#include "misc_formatter.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qvui_button.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_form.h"
#include "qvui_image.h"
#include "qvui_input_box.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"
#include "qvui_widgetfactory.h"
#include "res_language.h"
#include "ui_item.h"

#include <cstdio>
#include <ctime>
#include <utility>

QV_EVENT_MAP_NONE(CGSStallCltUI)
// Made by the stall client with its desktop, never by name.
QV_OBJECT_IMPLEMENT_ABSTRACT(CGSStallCltUI, qv_base::QvObject, 0);

namespace {

constexpr uint32_t WHITE = 0xFFFFFFFF;
constexpr uint32_t LINE_COLOR = 0xFFE0E0E0;
// Both pages are 214 by 150. With the cell pitch of 36 and size of 31 used in BuildCells, a sixth
// column ends at 5*36+31 = 211 and a fourth row at 3*36+31 = 139, so a larger grid would leave the
// panel.
constexpr ui::SUiRect OWN_PAGE{22, 96, 236, 246};
constexpr ui::SUiRect OTHER_PAGE{22, 88, 236, 238};

// Falls back to the key itself, so a text missing from the language table shows up as its key and
// callers can build strings from the result without a null test.
const char* UiText(const char* key) {
    const char* text = GetMessageText(key);
    return text != nullptr ? text : key;
}

void Post(const std::string& text) { CGSStallClt::Announce(text); }

template <class... A>
std::string Formatted(const char* key, const A&... args) {
    // The fold over the comma operator passes the arguments strictly left to right, so their order
    // in the call must match the order of the placeholders in the message text.
    CFormatter formatter(UiText(key));
    (formatter.Arg(args), ...);
    return formatter.Str();
}

// Gives back one reference and nulls the caller's own pointer, which makes a second call on the
// same member do nothing.
template <class T>
void ReleaseRef(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

// The banned-word chain of the chat client: the text with its replacements
// (the text itself before the chat client loaded its table).
std::string Processed(const std::string& text) {
    // Input handlers compare the result with the original: any difference means a banned word was
    // found. With an empty chain the text comes back unchanged, so nothing is refused.
    if (g_BannedWordChain.GetCount() == 0) return text;
    std::string out;
    g_BannedWordChain.Process(text, out);
    return out;
}

// A decimal number as the money entries hold it (0 when it is not one).
uint32_t ReadNumber(const std::string& text) { return CBusinessRule::ParseUInt(text); }

CGameUser* User() { return GetUser(); }

CGsItemClt* Items(CGameWorld* world) { return GetItemClt(world); }

// The game clock's year, month, day, hour and minute in local time.
std::string FormatStallTradeTime(uint32_t seconds) {
    const std::time_t now = std::time_t(seconds);
    std::tm local{};
    // When the time can't be converted the result is empty, and the sale line then ends in a bare
    // pair of brackets.
    if (localtime_r(&now, &local) == nullptr) return "";
    CFormatter formatter(UiText("msg_stall10"));
    // tm counts years from 1900 and months from 0, so a tm_year of 100 and a tm_mon of 0 are
    // printed as year 2000, month 1.
    formatter.Arg(int32_t(local.tm_year + 1900))
        .Arg(int32_t(local.tm_mon + 1))
        .Arg(int32_t(local.tm_mday))
        .Arg(int32_t(local.tm_hour))
        .Arg(int32_t(local.tm_min));
    return formatter.Str();
}

}  // namespace

CGSStallCltUI::CGSStallCltUI(ui::QvUiDesktop& desktop, CGSStallClt& system, IClientUi* clientUi)
    : m_Desktop(desktop), m_System(system), m_pClientUi(clientUi) {}

// ReleaseWidgets still asks m_System for its world, so the stall client has to outlive this
// object.
CGSStallCltUI::~CGSStallCltUI() { ReleaseWidgets(); }

// Looks a widget up by its layout path. The reference that comes with a found widget is kept once,
// in m_vecBound; the member behind slot shares it, so such members must not be released on their
// own.
bool CGSStallCltUI::Bind(const char* path, ui::QvUiWidget*& slot) {
    if (m_Desktop.FindWidget(path, &slot) && slot != nullptr) {
        m_vecBound.push_back(slot);
        return true;
    }
    slot = nullptr;
    // The path goes into the log because a single missing widget stops the whole start.
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("stall windows: no widget [%s] in the layout\n", path);
    return false;
}

bool CGSStallCltUI::BindClick(const char* path, ui::QvUiWidget*& slot, Handler handler) {
    if (!Bind(path, slot)) return false;
    slot->EventLClick.Attach(ui::UiDelegate(this, handler));
    // The pair is remembered so that ReleaseWidgets can detach exactly this handler. The list
    // holds no reference of its own and relies on the one in m_vecBound.
    m_vecClicks.emplace_back(slot, handler);
    return true;
}

// Binds every widget, prepares the windows and cells, attaches the handlers and lastly joins the
// broadcast. Any missing widget, wrong widget type or failed cell undoes what was done so far and
// answers false.
bool CGSStallCltUI::Init() {
    constexpr const char* kFunction = "CGSStallCltUI::Init";
    using C = CGSStallCltUI;
    // Takes buttons that nobody needs after binding. It is overwritten again and again without
    // losing a reference, since Bind has already stored each widget in m_vecBound.
    ui::QvUiWidget* unused = nullptr;
    ui::QvUiWidget* edits[3] = {};
    // The && chain stops at the first widget that can't be found, so the log names one path and
    // nothing after it is bound.
    bool found =
        // 1. The minimap button.
        BindClick("layWorld.frmMiniMap.btFreeBuy", m_pBtFreeBuy, &C::OnLClick_FreeBuy) &&
        // 2. The own stall.
        Bind("layWorld.frmFreeShop", m_pFrm_Stall) && Bind("layWorld.frmFreeShop.lbStallOwner", m_pLbStallOwner) &&
        BindClick("layWorld.frmFreeShop.lbShopAD", m_pLbShopAD, &C::OnLClick_SetSlogan) &&
        BindClick("layWorld.frmFreeShop.btCancelStall", m_pBtCancelStall, &C::OnLClick_CancelStall) &&
        BindClick("layWorld.frmFreeShop.btSetAD", m_pBtSetAD, &C::OnLClick_SetSlogan) &&
        // 3. Another player's stall.
        Bind("layWorld.frmLookFreeShop", m_pFrm_OtherStall) &&
        BindClick("layWorld.frmLookFreeShop.btClose", m_pBtCloseOther, &C::OnLClick_CloseOtherStall) &&
        Bind("layWorld.frmLookFreeShop.lbStallOwner", m_pLbOtherOwner) &&
        Bind("layWorld.frmLookFreeShop.lbShopAD", m_pLbOtherAD) &&
        // 4. The price dialog.
        Bind("layWorld.frmSetmoney", m_pFrm_SetMoney) && Bind("layWorld.frmSetmoney.EdbGold", edits[0]) &&
        Bind("layWorld.frmSetmoney.EdbAG", edits[1]) && Bind("layWorld.frmSetmoney.EdbCu", edits[2]) &&
        BindClick("layWorld.frmSetmoney.btSetOk", unused, &C::OnLClick_InputOk) &&
        BindClick("layWorld.frmSetmoney.btSetCancel", unused, &C::OnLClick_InputCancel);
    ui::QvUiWidget* history = nullptr;
    ui::QvUiWidget* talk = nullptr;
    ui::QvUiWidget* otherTalk = nullptr;
    found = found &&
            // 5. The trade history.
            BindClick("layWorld.frmFreeShop.btHistory", unused, &C::OnLClick_History) &&
            Bind("layWorld.frmBussinessHistory", m_pFrm_History) &&
            Bind("layWorld.frmBussinessHistory.edbBusinessHistory", history) &&
            BindClick("layWorld.frmBussinessHistory.btBusinessClear", unused, &C::OnLClick_HistoryClear) &&
            BindClick("layWorld.frmBussinessHistory.btBusinessClose", unused, &C::OnLClick_HistoryClose) &&
            BindClick("layWorld.frmBussinessHistory.btTotalStat", unused, &C::OnLClick_TotalStat) &&
            // 6. The message pages.
            BindClick("layWorld.frmFreeShop.btStallTalk", unused, &C::OnLClick_StallTalk) &&
            Bind("layWorld.frmStallTalk", m_pFrm_StallTalk) && Bind("layWorld.frmStallTalk.edbBusinessHistory", talk) &&
            BindClick("layWorld.frmStallTalk.btBusinessClear", unused, &C::OnLClick_StallTalkClear) &&
            BindClick("layWorld.frmStallTalk.btStallTalk", unused, &C::OnLClick_StallTalkWrite) &&
            BindClick("layWorld.frmStallTalk.btBusinessClose", unused, &C::OnLClick_StallTalkClose) &&
            BindClick("layWorld.frmLookFreeShop.btStallTalk", unused, &C::OnLClick_OtherStallTalk) &&
            Bind("layWorld.frmOtherStallTalk", m_pFrm_OtherStallTalk) &&
            Bind("layWorld.frmOtherStallTalk.edbBusinessHistory", otherTalk) &&
            BindClick("layWorld.frmOtherStallTalk.btStallTalk", unused, &C::OnLClick_OtherStallTalkWrite) &&
            BindClick("layWorld.frmOtherStallTalk.btBusinessClose", unused, &C::OnLClick_OtherStallTalkClose) &&
            // 7. The partial-stack dialog.
            Bind("layWorld.frmFreeBuyBreak", m_pFrm_BuyBreak) &&
            Bind("layWorld.frmFreeBuyBreak.FreebuyIndex", m_pLbBuyIndex) &&
            Bind("layWorld.frmFreeBuyBreak.1354", m_pEdbBuyCount) &&
            BindClick("layWorld.frmFreeBuyBreak.btItemb1", unused, &C::OnLClick_BuyCountDown) &&
            BindClick("layWorld.frmFreeBuyBreak.btItemb2", unused, &C::OnLClick_BuyCountUp) &&
            BindClick("layWorld.frmFreeBuyBreak.btFBBOk", unused, &C::OnLClick_BuyOk) &&
            BindClick("layWorld.frmFreeBuyBreak.btFBBClose", unused, &C::OnLClick_BuyClose);
    // These lines also run after a failed bind: the slots are then null, and dynamic_cast of a
    // null pointer gives null.
    m_pEdbGold = edits[0];
    m_pEdbSilver = edits[1];
    m_pEdbCopper = edits[2];
    m_pEdb_History = dynamic_cast<ui::QvUiEditBox*>(history);
    m_pEdb_StallTalk = dynamic_cast<ui::QvUiEditBox*>(talk);
    m_pEdb_OtherStallTalk = dynamic_cast<ui::QvUiEditBox*>(otherTalk);
    auto* gold = dynamic_cast<ui::QvUiEditBox*>(m_pEdbGold);
    auto* silver = dynamic_cast<ui::QvUiEditBox*>(m_pEdbSilver);
    auto* copper = dynamic_cast<ui::QvUiEditBox*>(m_pEdbCopper);
    // The type check counts only when everything was found; otherwise the log would blame a box's
    // type for what is really a missing widget.
    if (found && (m_pEdb_History == nullptr || m_pEdb_StallTalk == nullptr || m_pEdb_OtherStallTalk == nullptr ||
                  gold == nullptr || silver == nullptr || copper == nullptr ||
                  dynamic_cast<ui::QvUiEditBox*>(m_pEdbBuyCount) == nullptr)) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("stall windows: a text box of the layout is not an edit box\n");
        found = false;
    }
    if (!found) {
        ReleaseWidgets();
        return false;
    }
    m_pBtFreeBuy->Show();
    // The text for a closed stall; Event_StallStateChanged swaps it with "msg_stall27" when the
    // player's stall opens.
    m_pBtCancelStall->SetText(UiText("msg_stall26"));
    // Hidden before the EventHide handlers are attached further down. With OnHide_Stall already
    // attached, hiding could send a clear request to the server during the start.
    for (ui::QvUiWidget* form : {m_pFrm_Stall, m_pFrm_OtherStall, m_pFrm_SetMoney, m_pFrm_History, m_pFrm_StallTalk,
                                 m_pFrm_OtherStallTalk, m_pFrm_BuyBreak})
        form->Hide();
    // Two digits keep silver and copper at 99 or less. Six digits of gold reach 999999, while a
    // 32-bit total at 10000 copper per gold ends at 429496 gold, so gold needs the further limit
    // in OnKeyUp_Gold.
    for (auto [edit, max] : {std::pair{gold, 6}, std::pair{silver, 2}, std::pair{copper, 2}}) {
        edit->SetText("0");
        edit->SetNumberOnly(true);
        edit->SetMaxChar(max);
    }
    dynamic_cast<ui::QvUiEditBox*>(m_pEdbBuyCount)->SetNumberOnly(true);
    // The world layer is optional. m_bEscapeJoined records that the windows were handed to it, so
    // that ReleaseWidgets takes them off again just in that case.
    if (IUiWorldLayer* layer = GetUiWorldLayer()) {
        for (const char* path : {"layWorld.frmFreeShop", "layWorld.frmLookFreeShop", "layWorld.frmBussinessHistory",
                                 "layWorld.frmFreeBuyBreak"})
            layer->RegisterFrame(path);
        for (ui::QvUiWidget* form : {m_pFrm_Stall, m_pFrm_OtherStall, m_pFrm_SetMoney, m_pFrm_History,
                                     m_pFrm_StallTalk, m_pFrm_OtherStallTalk, m_pFrm_BuyBreak})
            layer->AddEscWidget(form);
        m_bEscapeJoined = true;
    }

    // 8.-10. The cells' pictures, the pages and cells, then the handlers.
    if (!BuildCells(m_pFrm_Stall, OWN_PAGE, true) || !BuildCells(m_pFrm_OtherStall, OTHER_PAGE, false)) {
        // The own side may be complete and the other one half built; ReleaseWidgets skips null
        // cells and panels and so handles both.
        ReleaseWidgets();
        return false;
    }
    // The clean-up of these windows hangs on EventHide, not on their close buttons, so it also
    // runs when code elsewhere hides them, for example Event_ToggleStall or
    // Event_CreatureLeaveScene.
    m_pFrm_Stall->EventHide.Attach(ui::UiDelegate(this, &C::OnHide_Stall));
    m_pFrm_OtherStall->EventHide.Attach(ui::UiDelegate(this, &C::OnHide_OtherStall));
    m_pFrm_StallTalk->EventHide.Attach(ui::UiDelegate(this, &C::OnHide_StallTalk));
    m_pEdbGold->EventKeyUp.Attach(ui::UiDelegate(this, &C::OnKeyUp_Gold));
    m_pEdbBuyCount->EventKeyUp.Attach(ui::UiDelegate(this, &C::OnKeyUp_BuyCount));
    for (ui::QvUiEditBox* box : {m_pEdb_History, m_pEdb_StallTalk, m_pEdb_OtherStallTalk})
        box->EventRClick.Attach(ui::UiDelegate(this, &C::OnRClick_TextLine));
    // The form's own close button is not looked up by path and so is not in m_vecBound. It takes
    // its own reference here and is detached and released separately in ReleaseWidgets. A form
    // without such a button is accepted.
    if (auto* form = dynamic_cast<ui::QvUiForm*>(m_pFrm_BuyBreak); form != nullptr && form->GetCloseButton() != nullptr) {
        m_pBtBuyClose = form->GetCloseButton();
        m_pBtBuyClose->AddRef();
        m_pBtBuyClose->EventLClick.Attach(ui::UiDelegate(this, &C::OnLClick_BuyClose));
    }

    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
        // Joined last, because handlers such as Event_RefreshOtherStall use their windows without
        // a null test.
        m_vecListeners = {broadcast->AddListener(&g_evPopmenuAddItem, this, &C::Event_PopmenuAddItem),
                          broadcast->AddListener(&g_evToggleStall, this, &C::Event_ToggleStall),
                          broadcast->AddListener(&g_evViewCurrentTargetStall, this, &C::Event_ViewCurrentTargetStall),
                          broadcast->AddListener(&g_evcre_stall_state_changed, this, &C::Event_StallStateChanged),
                          broadcast->AddListener(&g_evcre_stall_slogan_changed, this, &C::Event_SloganChanged),
                          broadcast->AddListener(&g_evRefreshStall, this, &C::Event_RefreshStall),
                          broadcast->AddListener(&g_evRefreshOtherStall, this, &C::Event_RefreshOtherStall),
                          broadcast->AddListener(&g_evRefreshStallTalk, this, &C::Event_RefreshStallTalk),
                          broadcast->AddListener(&g_evRefreshOtherStallTalk, this, &C::Event_RefreshOtherStallTalk),
                          broadcast->AddListener(&g_evMouse, this, &C::Event_Mouse),
                          broadcast->AddListener(&g_evcre_leave_scene, this, &C::Event_CreatureLeaveScene)};
        // Drops listeners that could not be added, so ReleaseWidgets hands no null to
        // RemoveListener.
        std::erase(m_vecListeners, nullptr);
    }
    (void)kFunction;
    return true;
}

// Builds one side's item grid: a panel added to the form, and in it ROWS by COLUMNS buttons. own
// picks the member arrays and the handlers. On failure it answers false and leaves the finished
// cells in the members for ReleaseWidgets.
bool CGSStallCltUI::BuildCells(ui::QvUiWidget* form, const ui::SUiRect& page, bool own) {
    constexpr const char* kFunction = "CGSStallCltUI::Init";
    ui::QvUiWidgetFactory* factory = m_Desktop.GetFactory();
    ui::IUiImageFactory* images = m_Desktop.GetImageFactory();
    // The same picture is loaded once per use, and each gets its own source rectangle below: the
    // highlight's is 39 wide (216 to 255), the pushed one's 36 (219 to 255). Without an image
    // factory both stay null.
    ui::IUiImage* highlight = images != nullptr ? images->LoadImage("ky_007") : nullptr;
    ui::IUiImage* pushed = images != nullptr ? images->LoadImage("ky_007") : nullptr;
    if (highlight != nullptr) highlight->SetSourceRect({216, 142, 255, 181});
    if (pushed != nullptr) pushed->SetSourceRect({219, 142, 255, 181});
    // A reference to the member itself: the assignment below stores straight into the array, and
    // ReleaseRef on failure nulls the member too.
    ui::QvUiWidget*& panel = own ? m_apWgt_StallItem[0] : m_apWgt_OtherStallItem[0];
    // The pages and cells carry names so that a drive can click them by path
    // ("layWorld.frmLookFreeShop.pnlItems.cell07"); nothing here finds them by name.
    panel = factory != nullptr ? factory->CreateWidget(ui::UI_TYPE_BUTTON, "pnlItems") : nullptr;
    bool ok = panel != nullptr && form->AddChild(panel);
    if (!ok) {
        gs_config::LogProcessError(kLogName, own ? "m_apWgt_StallItem[i]" : "m_apWgt_OtherStallItem[i]", __LINE__,
                                   kFunction);
        ReleaseRef(panel);
    } else {
        panel->SetRect(page, false, false, false);
    }
    using C = CGSStallCltUI;
    for (int32_t r = 0; ok && r < ROWS; ++r) {
        for (int32_t c = 0; ok && c < COLUMNS; ++c) {
            char name[16];
            // Numbers run row by row, so the cell at row r and column c is r * COLUMNS + c, the
            // same in both grids. A renumbering would break scripts that click cells by path.
            std::snprintf(name, sizeof name, "cell%02d", int(r * COLUMNS + c));
            ui::QvUiWidget*& cell = own ? m_apBtn_StallItem[0][r][c] : m_apBtn_OtherStallItem[0][r][c];
            cell = factory->CreateWidget(ui::UI_TYPE_BUTTON, name);
            if (cell == nullptr || !panel->AddChild(cell)) {
                gs_config::LogProcessError(
                    kLogName, own ? "m_apBtn_StallItem[i][j][k]" : "m_apBtn_OtherStallItem[i][j][k]", __LINE__, kFunction);
                ReleaseRef(cell);
                // Ends both loops, as each tests ok; the break alone would leave just the column
                // loop.
                ok = false;
                break;
            }
            // Measured from the panel's corner, with 31-pixel cells 36 apart. Row 1, column 2
            // gives left 72, top 36, right 103, bottom 67, which leaves a gap of 5 to the next
            // cell.
            cell->SetRect({36 * c, 36 * r, 36 * c + 31, 36 * r + 31}, false, false, false);
            cell->SetHighlightImage(highlight);
            if (auto* button = dynamic_cast<ui::QvUiButton*>(cell)) button->SetPushedImage(pushed);
            // 0 stands for an empty cell. It can't clash with a shown item, because the key walks
            // end at 0 and so list no such key.
            cell->SetParam1(0);
            // The own grid takes drops from the bag, which put items up for sale; the other
            // player's grid has no drag handler. On both sides left and right click do the same.
            if (own) {
                cell->ModifyFlag(DROP_FLAG, 0);
                cell->EventLClick.Attach(ui::UiDelegate(this, &C::OnClick_Item));
                cell->EventRClick.Attach(ui::UiDelegate(this, &C::OnClick_Item));
                cell->EventDragIn.Attach(ui::UiDelegate(this, &C::OnDragIn_Item));
                cell->EventHint.Attach(ui::UiDelegate(this, &C::OnHint_Item));
            } else {
                cell->EventLClick.Attach(ui::UiDelegate(this, &C::OnClick_OtherItem));
                cell->EventRClick.Attach(ui::UiDelegate(this, &C::OnClick_OtherItem));
                cell->EventHint.Attach(ui::UiDelegate(this, &C::OnHint_OtherItem));
            }
        }
    }
    // The cells keep their own references to the pictures.
    ReleaseRef(highlight);
    ReleaseRef(pushed);
    return ok;
}

// Undoes Init in an order where nothing can call back into a half-released window: events and
// reminders first, then the delegates, then the references. It tests or empties whatever it
// releases, so it can follow a partial Init or run twice.
void CGSStallCltUI::ReleaseWidgets() {
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        for (qv_base::QvEventListener* listener : m_vecListeners) broadcast->RemoveListener(listener);
    m_vecListeners.clear();
    // Queued reminders point at this object and would otherwise call it after it is gone.
    if (IRemindQueue* queue = FindRemindQueue(m_System.GetWorld())) queue->RemoveFor(this);
    if (m_bEscapeJoined) {
        if (IUiWorldLayer* layer = GetUiWorldLayer())
            for (ui::QvUiWidget* form : {m_pFrm_Stall, m_pFrm_OtherStall, m_pFrm_SetMoney, m_pFrm_History,
                                         m_pFrm_StallTalk, m_pFrm_OtherStallTalk, m_pFrm_BuyBreak})
                if (form != nullptr) layer->RemoveEscWidget(form);
        m_bEscapeJoined = false;
    }
    using C = CGSStallCltUI;
    // Must come before the references in m_vecBound are dropped, since m_vecClicks holds bare
    // pointers to the same widgets.
    for (auto& [widget, handler] : m_vecClicks) widget->EventLClick.Detach(ui::UiDelegate(this, handler));
    m_vecClicks.clear();
    // Whatever else was attached goes with one detach per list: a receiver's
    // delegates compare by receiver.
    const ui::SUiDelegate mine = ui::UiDelegate(this, &C::OnHide_Stall);
    // These are the event kinds that Init attaches to bound widgets besides the clicks. A handler
    // attached to another kind of event needs that event added to this list, or it outlives the
    // object.
    for (ui::QvUiWidget* widget : m_vecBound)
        for (ui::QvUiEvent* e : {&widget->EventHide, &widget->EventKeyUp, &widget->EventRClick}) e->Detach(mine);
    if (m_pBtBuyClose != nullptr) m_pBtBuyClose->EventLClick.Detach(ui::UiDelegate(this, &C::OnLClick_BuyClose));
    ReleaseRef(m_pBtBuyClose);
    for (int32_t side = 0; side < 2; ++side) {
        for (int32_t r = 0; r < ROWS; ++r) {
            for (int32_t c = 0; c < COLUMNS; ++c) {
                ui::QvUiWidget*& cell = side == 0 ? m_apBtn_StallItem[0][r][c] : m_apBtn_OtherStallItem[0][r][c];
                // Cells stay null when BuildCells stopped early or was not reached.
                if (cell == nullptr) continue;
                for (ui::QvUiEvent* e : {&cell->EventLClick, &cell->EventRClick, &cell->EventDragIn, &cell->EventHint})
                    e->Detach(mine);
                // The cells are detached and released while their panel still exists; the panel is
                // destroyed after the loops over its rows.
                ReleaseRef(cell);
            }
        }
        ui::QvUiWidget*& panel = side == 0 ? m_apWgt_StallItem[0] : m_apWgt_OtherStallItem[0];
        if (panel != nullptr) panel->Destroy();
        ReleaseRef(panel);
    }
    // One release for each lookup that succeeded. The members nulled below shared these
    // references, so they are just reset, without a release.
    for (ui::QvUiWidget*& widget : m_vecBound) ReleaseRef(widget);
    m_vecBound.clear();
    m_pBtFreeBuy = m_pFrm_Stall = m_pLbStallOwner = m_pLbShopAD = m_pBtCancelStall = m_pBtSetAD = nullptr;
    m_pFrm_OtherStall = m_pBtCloseOther = m_pLbOtherOwner = m_pLbOtherAD = nullptr;
    m_pFrm_SetMoney = m_pEdbGold = m_pEdbSilver = m_pEdbCopper = nullptr;
    m_pFrm_History = m_pFrm_StallTalk = m_pFrm_OtherStallTalk = nullptr;
    m_pEdb_History = m_pEdb_StallTalk = m_pEdb_OtherStallTalk = nullptr;
    m_pFrm_BuyBreak = m_pLbBuyIndex = m_pEdbBuyCount = nullptr;
    m_pInputBox = nullptr;
}

bool CGSStallCltUI::IsShown(const ui::QvUiWidget* widget) const { return widget != nullptr && widget->IsVisible(); }

// A box that the player has closed counts as no box, although the pointer to it is still held.
ui::QvUiInputBox* CGSStallCltUI::GetInputBox() const {
    return m_pInputBox != nullptr && m_pInputBox->IsFrameVisible() ? m_pInputBox : nullptr;
}

void CGSStallCltUI::ShowBox(const std::string& text) {
    if (m_pClientUi != nullptr) (void)m_pClientUi->ShowTextBox(EBoxOthers::KeepOpen, text, false, {});
}

// Asks the player for one text. The answer arrives later in onOk, which gets the box as the
// event's first pointer; cancelling sends nothing here.
void CGSStallCltUI::AskText(const char* messageKey, int32_t maxChar, bool showCancel, Handler onOk) {
    // Open input boxes close first: one answer at a time.
    (void)m_Desktop.CloseInputBoxes();
    m_pInputBox = m_Desktop.CreateInputBox();
    if (m_pInputBox == nullptr) return;
    m_pInputBox->Show(UiText(messageKey), "", "", true, showCancel);
    // Limits the typing only. The slogan handler measures the text again in bytes before it is
    // sent.
    if (auto* edit = dynamic_cast<ui::QvUiEditBox*>(m_pInputBox->GetEditBox())) edit->SetMaxChar(maxChar);
    m_pInputBox->EventOk.Attach(ui::UiDelegate(this, onOk));
}

// ---- cells ----

void CGSStallCltUI::EmptyCell(ui::QvUiWidget* cell) {
    cell->SetBackgroundImage(nullptr);
    cell->SetOverlayText("", COUNT_ALIGN, 0, WHITE, 0);
    // FillCell turns the hint flag back on, so an empty cell offers no item tip.
    cell->ModifyFlag(0, HINT_FLAG);
    cell->SetParam1(0);
}

// Expects a cell that EmptyCell has just reset: for an item that doesn't stack the overlay text is
// left alone, and an earlier item's count would stay visible.
void CGSStallCltUI::FillCell(ui::QvUiWidget* cell, uint32_t key, CItemInstance* item) {
    const CItemClass* row = item->GetItemClass();
    // Without a class row, an icon name or a loadable icon the picture is cleared, so the cell
    // can't show the icon of an item that was there before.
    if (row == nullptr || row->Icon.empty() || !cell->LoadBackgroundImage(row->Icon.c_str(), ""))
        cell->SetBackgroundImage(nullptr);
    if (row != nullptr && row->m_bCountable)
        cell->SetOverlayText(std::to_string(int(item->m_Count)).c_str(), COUNT_ALIGN, 0, WHITE, 0);
    cell->ModifyFlag(HINT_FLAG, 0);
    // The click and hint handlers find their item by this key. The cell's position would not do,
    // because it shifts when an item with a lower key goes.
    cell->SetParam1(intptr_t(key));
}

void CGSStallCltUI::ItemHint(ui::QvUiWidget* cell, CItemInstance* item, uint32_t price) {
    CGsItemClt* items = Items(m_System.GetWorld());
    if (items == nullptr) return;
    ui::QvUiRichText tip;
    items->BuildItemTip(tip, User(), item, &price, nullptr, false);
    // An empty tip takes the cell's hint away instead of showing an empty box.
    cell->SetHintRichText(tip.Lines().empty() ? nullptr : &tip);
}

// Redraws the own stall from the stall client's copy: all cells are emptied, then filled in
// ascending key order. Answers false when the local player or a listed item can't be found.
bool CGSStallCltUI::_UpdateStallUI() {
    constexpr const char* kFunction = "CGSStallCltUI::_UpdateStallUI";
    // A hidden window is skipped without an error. Whoever shows it must therefore call Show first
    // and this method after it, as ShowStall does.
    if (!IsShown(m_pFrm_Stall)) return true;
    for (int32_t n = 0; n < CELLS; ++n) EmptyCell(GetOwnCell(n));
    CGameUser* pUser = User();
    QV_CONFIG_CHECK(pUser, false);
    m_pLbStallOwner->SetText(Formatted("msg_stall2", pUser->GetName().c_str()).c_str());
    m_pLbShopAD->SetText(pUser->GetStallSlogan().c_str());
    int32_t n = 0;
    // Keys 4 and 9 fill cells 0 and 1: gaps between keys leave no gaps in the grid. Items beyond
    // CELLS are not shown.
    for (uint32_t key = m_System.GetFirstStallItem(); key != 0 && n < CELLS; key = m_System.GetNextStallItem(), ++n) {
        CItemInstance* pItemIns = m_System.GetStallItem(key);
        QV_CONFIG_CHECK(pItemIns, false);
        FillCell(GetOwnCell(n), key, pItemIns);
    }
    return true;
}

bool CGSStallCltUI::_UpdateOtherStallUI() {
    constexpr const char* kFunction = "CGSStallCltUI::_UpdateOtherStallUI";
    if (!IsShown(m_pFrm_OtherStall)) return true;
    // Emptied before the holder is looked up, so a holder who has left or closed the stall leaves
    // an empty grid and not old goods that can still be clicked.
    for (int32_t n = 0; n < CELLS; ++n) EmptyCell(GetOtherCell(n));
    CGameWorld* world = m_System.GetWorld();
    CGameCreature* pGameCre = world != nullptr ? world->FindCreature(int32_t(m_System.GetOtherStallOwnerId())) : nullptr;
    QV_CONFIG_CHECK(pGameCre, false);
    // A closed stall is a normal case and no error: the grid stays empty and the two labels keep
    // their texts.
    if (!pGameCre->IsStall()) return true;
    m_pLbOtherOwner->SetText(Formatted("msg_stall2", pGameCre->GetName().c_str()).c_str());
    m_pLbOtherAD->SetText(pGameCre->GetStallSlogan().c_str());
    int32_t n = 0;
    for (uint32_t key = m_System.GetFirstOtherStallItem(); key != 0 && n < CELLS;
         key = m_System.GetNextOtherStallItem(), ++n) {
        CItemInstance* pItemIns = m_System.GetOtherStallItem(key);
        QV_CONFIG_CHECK(pItemIns, false);
        FillCell(GetOtherCell(n), key, pItemIns);
    }
    return true;
}

// ---- the own stall ----

void CGSStallCltUI::Event_ToggleStall(int32_t argument) {
    // Argument 2 is ignored; other values toggle the window, such as the 4 that OnLClick_FreeBuy
    // sends.
    if (argument == 2) return;
    if (!IsShown(m_pFrm_Stall)) {
        ShowStall();
    } else {
        m_pFrm_Stall->Hide();
    }
}

// Opens the own stall window if it isn't shown yet. Show has to come before the update, which does
// nothing for a hidden window.
void CGSStallCltUI::ShowStall() {
    if (m_pFrm_Stall == nullptr || IsShown(m_pFrm_Stall)) return;
    m_pFrm_Stall->Show();
    (void)_UpdateStallUI();
    // The bag opens along with the stall, as items are put up for sale by dragging them from its
    // slots.
    if (CGsItemClt* items = Items(m_System.GetWorld()); items != nullptr && items->GetUiItem() != nullptr)
        items->GetUiItem()->Show();
}

void CGSStallCltUI::OnLClick_FreeBuy(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // Goes through the broadcast and comes back to Event_ToggleStall, so the button and other
    // senders of the event share one path.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) broadcast->SendEvent(&g_evToggleStall, 4);
}

void CGSStallCltUI::OnHide_Stall(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // The price dialog would add an item to a stall that is just being cleared.
    m_pFrm_SetMoney->Hide();
    (void)m_System.ClearStall();
    // Closing the own stall window clears the offered items and unlocks their bag slots through
    // ClearStall above. Hiding the page also runs OnHide_StallTalk, which allows new reminders.
    m_pFrm_StallTalk->Hide();
}

void CGSStallCltUI::OnLClick_CancelStall(ui::QvUiWidget*, ui::SUiEventArgs*) {
    CGameUser* user = User();
    if (user == nullptr) return;
    // Just asks for the change. The player's flag and the button's text follow when the server's
    // answer raises Event_StallStateChanged.
    if (user->IsStall()) {
        (void)m_System.CloseStall();
    } else {
        (void)m_System.OpenStall();
    }
}

void CGSStallCltUI::Event_StallStateChanged(void* pointer) {
    constexpr const char* kFunction = "CGSStallCltUI::Event_StallStateChanged";
    auto* pGameCre = static_cast<CGameCreature*>(pointer);
    QV_CONFIG_CHECK(pGameCre, );
    CGameUser* pUser = User();
    QV_CONFIG_CHECK(pUser, );
    // For the local player just the button changes: its text names one of two messages by the new
    // state.
    if (pGameCre == pUser) {
        if (m_pBtCancelStall != nullptr) m_pBtCancelStall->SetText(UiText(pGameCre->IsStall() ? "msg_stall27" : "msg_stall26"));
        return;
    }
    // When the stall looked at closes, its window goes too, and OnHide_OtherStall then empties the
    // copy and the cells. Other creatures' changes are ignored.
    if (!pGameCre->IsStall() && uint32_t(pGameCre->GetId()) == m_System.GetOtherStallOwnerId() && m_pFrm_OtherStall != nullptr)
        m_pFrm_OtherStall->Hide();
}

void CGSStallCltUI::Event_SloganChanged(void* pointer) {
    constexpr const char* kFunction = "CGSStallCltUI::Event_SloganChanged";
    auto* pGameCre = static_cast<CGameCreature*>(pointer);
    QV_CONFIG_CHECK(pGameCre, );
    CGameUser* pUser = User();
    QV_CONFIG_CHECK(pUser, );
    // For anyone else the other window is redrawn without asking whose slogan changed: the redraw
    // reads the slogan of the holder looked at, so an unrelated change alters nothing.
    if (pGameCre == pUser) {
        (void)_UpdateStallUI();
    } else {
        (void)_UpdateOtherStallUI();
    }
}

void CGSStallCltUI::Event_RefreshStall() { (void)_UpdateStallUI(); }

void CGSStallCltUI::OnLClick_SetSlogan(ui::QvUiWidget*, ui::SUiEventArgs*) {
    AskText("msg_stall1", m_System.GetMaxSloganTextSize(), true, &CGSStallCltUI::OnSloganInputOk);
}

void CGSStallCltUI::OnSloganInputOk(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    // The OK event carries its input box as the first pointer; the text is read from there and not
    // from m_pInputBox.
    const auto* box = args != nullptr ? args->GetPointer<ui::QvUiInputBox>(0) : nullptr;
    if (box == nullptr) return;
    const std::string text = box->GetText();
    if (text.empty()) return;
    // A slogan with a banned word is refused whole, unlike a received message, which FillTalkPage
    // shows with the words replaced.
    if (Processed(text) != text) {
        Post(UiText("msg_invalid_language"));
        return;
    }
    // The message holds 127 bytes and its terminator; a longer slogan is refused, not cut.
    if (text.size() > size_t(m_System.GetMaxSloganTextSize())) {
        // size() counts bytes, not characters: with a limit of 127, 64 double-byte characters make
        // 128 bytes and end up here.
        Post(UiText("msg_stall30"));
        return;
    }
    (void)m_System.SetSlogan(text.c_str());
}

// A bag item dropped on a cell of the own stall. Nothing is added yet: the item is checked and
// remembered, and the price dialog opens; OnLClick_InputOk sends the request. The cell it was
// dropped on plays no part, since cells are filled in key order.
void CGSStallCltUI::OnDragIn_Item(ui::QvUiWidget* pWidget, ui::SUiEventArgs* pEvent) {
    constexpr const char* kFunction = "CGSStallCltUI::OnDragIn_Item";
    QV_CONFIG_CHECK(pWidget, );
    QV_CONFIG_CHECK(pEvent, );
    auto* pDragWidget = pEvent->GetPointer<ui::QvUiWidget>(0);
    QV_CONFIG_CHECK(pDragWidget, );
    CGameUser* pUser = User();
    QV_CONFIG_CHECK(pUser, );
    if (pUser->IsStall()) {
        Post(UiText("msg_stall25"));
        return;
    }
    CGsItemClt* items = Items(m_System.GetWorld());
    if (items == nullptr || items->GetUiItem() == nullptr || pUser->GetItems() == nullptr) return;
    const CUiItem::SCellPos pos = items->GetUiItem()->FindSlotWidget(pDragWidget);
    // A negative bag means that the dragged widget is no bag slot, for example a cell of the stall
    // itself; the drop then ends quietly below.
    CItemInstance* item = pos.bag >= 0 ? pUser->GetItems()->GetItem(pos.bag, pos.row, pos.column) : nullptr;
    // A locked slot is refused without a message. This covers items already on the stall, as
    // AddStallItem locks their slots.
    if (item == nullptr || items->GetOperator() == nullptr || items->GetOperator()->IsSlotLocked(pos.bag, pos.row, pos.column))
        return;
    if (!pUser->GetItems()->CanTradeItem(item)) {
        Post(UiText("msg_trade_item_can_not_trade"));
        return;
    }
    // The dialog carries the item's runtime id until OK. A further drop before that replaces it,
    // so the price goes to the item dropped last.
    m_pFrm_SetMoney->SetParam1(intptr_t(item->m_RuntimeId));
    m_pFrm_SetMoney->ShowAndFocus();
}

void CGSStallCltUI::OnKeyUp_Gold(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // Text that is no number reads as 0 and is left alone. Silver and copper need no such check,
    // since Init limits them to two digits.
    if (ReadNumber(m_pEdbGold->GetText()) > GOLD_LIMIT) m_pEdbGold->SetText(std::to_string(GOLD_LIMIT).c_str());
}

void CGSStallCltUI::OnLClick_InputOk(ui::QvUiWidget* pWidget, ui::SUiEventArgs* pEvent) {
    constexpr const char* kFunction = "CGSStallCltUI::OnLClick_InputOk";
    QV_CONFIG_CHECK(pWidget, );
    QV_CONFIG_CHECK(pEvent, );
    // Closed before the price is checked, so after a refused price the item has to be dropped
    // again. The dialog keeps its Param1, which is read further down.
    m_pFrm_SetMoney->Hide();
    std::string gold = m_pEdbGold->GetText(), silver = m_pEdbSilver->GetText(), copper = m_pEdbCopper->GetText();
    const uint32_t price = CBusinessRule::ParseMoney(gold, silver, copper);
    // UINT32_MAX is ParseMoney's sign for a refusal, so 4294967295 can't be used as a price.
    if (price == UINT32_MAX) {
        Post(UiText("msg_stall16"));
        return;
    }
    // ParseMoney works on these strings, and the boxes take them back as it left them, ready for
    // the next item.
    m_pEdbGold->SetText(gold.c_str());
    m_pEdbSilver->SetText(silver.c_str());
    m_pEdbCopper->SetText(copper.c_str());
    (void)m_System.AddStallItem(uint32_t(m_pFrm_SetMoney->GetParam1()), price);
}

void CGSStallCltUI::OnLClick_InputCancel(ui::QvUiWidget*, ui::SUiEventArgs*) { m_pFrm_SetMoney->Hide(); }

void CGSStallCltUI::OnClick_Item(ui::QvUiWidget* pWidget, ui::SUiEventArgs*) {
    constexpr const char* kFunction = "CGSStallCltUI::OnClick_Item";
    QV_CONFIG_CHECK(pWidget, );
    CGameUser* pUser = User();
    QV_CONFIG_CHECK(pUser, );
    // An open stall can't be changed. DelStallItem refuses this too, but the player is told the
    // reason here.
    if (pUser->IsStall()) {
        Post(UiText("msg_stall25"));
        return;
    }
    // The cell is not emptied here; the window is redrawn when fresh stall data raises
    // RefreshStall.
    const bool nRetCode = m_System.DelStallItem(uint32_t(pWidget->GetParam1()));
    QV_CONFIG_CHECK(nRetCode, );
}

void CGSStallCltUI::OnHint_Item(ui::QvUiWidget* pWidget, ui::SUiEventArgs*) {
    constexpr const char* kFunction = "CGSStallCltUI::OnHint_Item";
    QV_CONFIG_CHECK(pWidget, );
    const auto key = uint32_t(pWidget->GetParam1());
    CItemInstance* pItemIns = m_System.GetStallItem(key);
    QV_CONFIG_CHECK(pItemIns, );
    ItemHint(pWidget, pItemIns, m_System.GetStallItemPrice(key));
}

// ---- another player's stall ----

void CGSStallCltUI::Event_PopmenuAddItem(void* pointer) {
    auto* target = static_cast<SPopmenuObject*>(pointer);
    IUiPopmenu* menu = GetUiPopmenu();
    CGameWorld* world = m_System.GetWorld();
    if (target == nullptr || menu == nullptr || world == nullptr || target->nType != SPopmenuObject::TYPE_PLAYER) return;
    CGameUser* player = world->FindUserByName(target->strName.c_str());
    // The entry is offered just for a player the client knows by name, other than the local one,
    // whose stall is open at this moment.
    if (player == nullptr || player == User() || !player->IsStall()) return;
    menu->AddItem<CGSStallCltUI, &CGSStallCltUI::Event_PopmenueViewStall>(this, target, "ViewStall", "builtin", 100, 0,
                                                                           0, "", "");
}

void CGSStallCltUI::Event_PopmenueViewStall(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string&) {
    if (target == nullptr || mode != IUiPopmenu::PM_CLICK) return;
    uint32_t id = uint32_t(target->nId);
    // A name from a list carries no id: the player the client knows by it.
    if (id == 0 && m_System.GetWorld() != nullptr)
        if (CGameUser* player = m_System.GetWorld()->FindUserByName(target->strName.c_str())) id = uint32_t(player->GetId());
    (void)m_System.ViewOtherStall(id);
}

void CGSStallCltUI::Event_ViewCurrentTargetStall(int32_t argument) {
    if (argument == 2) return;
    CGsItemClt* items = Items(m_System.GetWorld());
    // Without an item system the id is 0, and ViewOtherStall turns down a holder it doesn't know.
    const int32_t id = items != nullptr ? items->GetHost().GetUiTargetId() : 0;
    (void)m_System.ViewOtherStall(uint32_t(id));
}

void CGSStallCltUI::Event_Mouse(int32_t kind, int32_t hitKind, void* object) {
    CClientGlobals* globals = GetClientGlobals();
    const int32_t cursor = globals != nullptr ? globals->m_Cursor.GetCurrentType() : 0;
    // Under these three cursor types a click on a stall holder opens no stall.
    if (cursor == game_cursor_aoe || cursor == game_cursor_aoe_item || cursor == game_cursor_cannotaoe) return;
    if (kind != 4 || hitKind != 1) return;
    CGameUser* user = User();
    // object is an untyped pointer, so this cast is valid only after the hit kind test above has
    // let the event through.
    auto* creature = static_cast<CGameCreature*>(object);
    // The presentation names a creature with this hit kind; a null one is ignored, never followed.
    if (user == nullptr || creature == nullptr) return;
    if (creature != user && creature->IsStall()) (void)m_System.ViewOtherStall(uint32_t(creature->GetId()));
}

void CGSStallCltUI::Event_RefreshOtherStall() {
    // Shown before the update, which skips a hidden window. A refresh that finds the window
    // already open takes the same path and asks for the message page again.
    m_pFrm_OtherStall->Show();
    if (CGsItemClt* items = Items(m_System.GetWorld()); items != nullptr && items->GetUiItem() != nullptr)
        items->GetUiItem()->Show();
    (void)_UpdateOtherStallUI();
    (void)m_System.ViewStallTalk(m_System.GetOtherStallOwnerId());
    // The page may still show earlier messages at this point; it is refilled by
    // Event_RefreshOtherStallTalk when the requested page arrives.
    m_pFrm_OtherStallTalk->ShowAndFocus();
}

// Hiding is enough: OnHide_OtherStall releases the copy and empties the cells.
void CGSStallCltUI::OnLClick_CloseOtherStall(ui::QvUiWidget*, ui::SUiEventArgs*) { m_pFrm_OtherStall->Hide(); }

void CGSStallCltUI::OnHide_OtherStall(ui::QvUiWidget*, ui::SUiEventArgs*) {
    (void)m_System.ClearOtherStall();
    // The cells name keys of the copy just emptied.
    for (int32_t n = 0; n < CELLS; ++n) EmptyCell(GetOtherCell(n));
    m_pFrm_OtherStallTalk->Hide();
}

void CGSStallCltUI::Event_CreatureLeaveScene(void* pointer, void*) {
    constexpr const char* kFunction = "CGSStallCltUI::Event_CreatureLeaveScene";
    auto* pGameCre = static_cast<CGameCreature*>(pointer);
    QV_CONFIG_CHECK(pGameCre, );
    QV_CONFIG_CHECK(m_pFrm_OtherStall, );
    // A holder out of the scene can't be looked up any more, so the window is closed and not left
    // with goods that can't be bought.
    if (uint32_t(pGameCre->GetId()) == m_System.GetOtherStallOwnerId() && IsShown(m_pFrm_OtherStall))
        m_pFrm_OtherStall->Hide();
}

void CGSStallCltUI::OnHint_OtherItem(ui::QvUiWidget* pWidget, ui::SUiEventArgs*) {
    constexpr const char* kFunction = "CGSStallCltUI::OnHint_OtherItem";
    QV_CONFIG_CHECK(pWidget, );
    const auto key = uint32_t(pWidget->GetParam1());
    CItemInstance* pItemIns = m_System.GetOtherStallItem(key);
    QV_CONFIG_CHECK(pItemIns, );
    ItemHint(pWidget, pItemIns, m_System.GetOtherStallItemPrice(key));
}

// Starts a purchase. The holder must be a known player in trade range, and the buyer needs a free
// slot and enough money. A single item then gets a question box, a stack the dialog for choosing a
// count. Each refusal posts its own message.
void CGSStallCltUI::OnClick_OtherItem(ui::QvUiWidget* pWidget, ui::SUiEventArgs*) {
    constexpr const char* kFunction = "CGSStallCltUI::OnClick_OtherItem";
    QV_CONFIG_CHECK(pWidget, );
    const auto key = uint32_t(pWidget->GetParam1());
    CItemInstance* pItemIns = m_System.GetOtherStallItem(key);
    QV_CONFIG_CHECK(pItemIns, );
    const uint32_t price = m_System.GetOtherStallItemPrice(key);
    std::string gold, silver, copper;
    CBusinessRule::FormatMoney(price, gold, silver, copper);
    CGameUser* pUser = User();
    QV_CONFIG_CHECK(pUser, );
    const uint32_t holder = m_System.GetOtherStallOwnerId();
    CGameWorld* world = m_System.GetWorld();
    CGameUser* pStallHolder = world != nullptr ? world->FindUser(int32_t(holder)) : nullptr;
    QV_CONFIG_CHECK(pStallHolder, );
    if (!CBusinessRule::IsInTradeRange(pUser, pStallHolder)) {
        Post(UiText("msg_stall7"));
        return;
    }
    if (!CBusinessRule::HasFreeSlots(pUser, 1, true, false)) {
        Post(UiText("msg_stall14"));
        return;
    }
    const int32_t count = pItemIns->m_Count;
    // A count of 0 or 1 is sold as a whole at the full price, with no division of the price.
    if (count <= 1) {
        if (!CBusinessRule::CanPay(pUser, price)) {
            Post(UiText("msg_stall13"));
            return;
        }
        const CItemClass* row = pItemIns->GetItemClass();
        const std::string text =
            Formatted("msg_stall4", gold.c_str(), silver.c_str(), copper.c_str(), row != nullptr ? row->Name.c_str() : "");
        // The box keeps the holder and the key it was opened for: its OK buys
        // that item from that stall, whatever stall is looked at by then.
        if (m_pClientUi != nullptr)
            (void)m_pClientUi->ShowQuestionBox(EBoxOthers::KeepOpen, text, [this, holder, key] { OnBuyConfirmOk(holder, key); }, {});
        return;
    }
    // For a stack it is enough to afford one piece, so a player who can't pay for the whole can
    // still buy a part. One of 3 at a price of 10 costs 4, the share of 3.33 rounded up.
    if (!CBusinessRule::CanPay(pUser, StallPartCost(1, uint32_t(count), price))) {
        Post(UiText("msg_stall13"));
        return;
    }
    // The dialog's state: Param1 is the stall key, Param2 the stack size and m_dwBuyHolder the
    // seller. SetBuyCount and OnLClick_BuyOk read it back, so it must be complete before the first
    // SetBuyCount.
    m_pFrm_BuyBreak->SetParam1(intptr_t(key));
    m_pFrm_BuyBreak->SetParam2(count);
    m_dwBuyHolder = holder;
    // Reset first: should SetBuyCount below refuse, OK must not send the count accepted for an
    // earlier item.
    m_nAcceptedBuyCount = 0;
    (void)SetBuyCount(1);
    m_pFrm_BuyBreak->ShowAndFocus();
}

// A count of 0 asks for the whole item.
void CGSStallCltUI::OnBuyConfirmOk(uint32_t holder, uint32_t key) { (void)m_System.BuyStallItemFrom(holder, key, 0); }

// Limits the count to 1 up to the stack size, prices it and shows the result. When the player
// can't pay, it answers false and leaves the box, the label and the accepted count as they were.
bool CGSStallCltUI::SetBuyCount(int32_t count) {
    const int32_t stack = m_pFrm_BuyBreak->GetParam2();
    if (count > stack) count = stack;
    // The lower limit comes last and wins, so a cleared box, read as 0, becomes 1.
    if (count < 1) count = 1;
    const uint32_t price = m_System.GetOtherStallItemPrice(uint32_t(m_pFrm_BuyBreak->GetParam1()));
    // The share of the stack's price, rounded up: 1 of 5 at 101 is 20.2 and costs 21. Buying piece
    // by piece can therefore cost more than the whole stack.
    const uint32_t cost = StallPartCost(uint32_t(count), uint32_t(stack), price);
    if (!CBusinessRule::CanPay(User(), cost)) {
        Post(UiText("msg_stall13"));
        return false;
    }
    // Writes the limited count back: 50 typed for a stack of 20 turns into 20.
    m_pEdbBuyCount->SetText(std::to_string(count).c_str());
    std::string gold, silver, copper;
    CBusinessRule::FormatMoney(cost, gold, silver, copper);
    m_pLbBuyIndex->SetText(Formatted("msg_stall29", count, gold.c_str(), silver.c_str(), copper.c_str()).c_str());
    // Set together with the label, so that OK buys what the label says and not what the box
    // happens to hold.
    m_nAcceptedBuyCount = count;
    return true;
}

int32_t CGSStallCltUI::TypedBuyCount() const {
    const uint32_t typed = ReadNumber(m_pEdbBuyCount->GetText());
    // Larger numbers would turn negative as int32_t and be raised to 1; capped, they end at the
    // stack size in SetBuyCount.
    return typed > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(typed);
}

void CGSStallCltUI::OnKeyUp_BuyCount(ui::QvUiWidget*, ui::SUiEventArgs*) { (void)SetBuyCount(TypedBuyCount()); }

// Going below 1 needs no check here: 1 gives 0 and an empty box gives -1, and SetBuyCount raises
// both to 1.
void CGSStallCltUI::OnLClick_BuyCountDown(ui::QvUiWidget*, ui::SUiEventArgs*) {
    (void)SetBuyCount(TypedBuyCount() - 1);
}

void CGSStallCltUI::OnLClick_BuyCountUp(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // Adding 1 to INT32_MAX would overflow, which is undefined for signed integers, so the top
    // value is passed on as it is.
    const int32_t typed = TypedBuyCount();
    (void)SetBuyCount(typed == INT32_MAX ? typed : typed + 1);
}

void CGSStallCltUI::OnLClick_BuyOk(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // The count the label shows, which passed the money check; a typed count
    // that failed it (or a "0", the whole stack) is never sent.
    if (m_nAcceptedBuyCount >= 1)
        (void)m_System.BuyStallItemFrom(m_dwBuyHolder, uint32_t(m_pFrm_BuyBreak->GetParam1()), m_nAcceptedBuyCount);
    // Closes in either case, also when no count was accepted and nothing was sent.
    m_pFrm_BuyBreak->Hide();
}

void CGSStallCltUI::OnLClick_BuyClose(ui::QvUiWidget*, ui::SUiEventArgs*) { m_pFrm_BuyBreak->Hide(); }

// ---- message pages ----

void CGSStallCltUI::OnLClick_StallTalk(ui::QvUiWidget*, ui::SUiEventArgs*) {
    CGameUser* user = User();
    if (user == nullptr) return;
    (void)m_System.ViewStallTalk(uint32_t(user->GetId()));
    m_pFrm_StallTalk->ShowAndFocus();
    // While the holder has the page open the flag blocks reminders; OnHide_StallTalk resets it.
    m_nTalkRemindFlag = 1;
}

void CGSStallCltUI::OnHide_StallTalk(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // The page the holder opened is closed: new messages may remind again.
    m_nTalkRemindFlag = 0;
}

void CGSStallCltUI::OnLClick_OtherStallTalk(ui::QvUiWidget*, ui::SUiEventArgs*) {
    (void)m_System.ViewStallTalk(m_System.GetOtherStallOwnerId());
    m_pFrm_OtherStallTalk->ShowAndFocus();
}

void CGSStallCltUI::AppendLine(ui::QvUiEditBox* box, const std::string& text, const std::string& link) {
    // Players' texts go in as one plain text item: never read as markup.
    ui::SRichTextLine line;
    ui::SRichTextItem item;
    item.type = ui::SRichTextItem::TEXT;
    item.text = text;
    item.color = LINE_COLOR;
    // The player's name travels unseen with the line, and OnRClick_TextLine reads it back to open
    // the menu for that player.
    item.strParam = link;
    line.items.push_back(std::move(item));
    (void)box->InsertLine(line, -1);
}

void CGSStallCltUI::FillTalkPage(ui::QvUiEditBox* box, bool own) {
    (void)box->Clear();
    // The page is rebuilt from the copy at each refresh, so nothing has to be matched against the
    // lines already shown. Banned words are replaced for display; the stored message stays as
    // received.
    const SStallTalkPage& page = own ? m_System.GetStallTalkPage() : m_System.GetOtherStallTalkPage();
    for (const SStallTalkPageItem& message : page.items)
        AppendLine(box, Formatted("msg_stall20", message.strFirst.c_str(), Processed(message.strSecond).c_str()),
                   message.strFirst);
}

void CGSStallCltUI::Event_RefreshStallTalk() {
    CGameUser* user = User();
    if (user == nullptr) return;
    // Filled even while the page is hidden, so its lines are there when it is opened.
    FillTalkPage(m_pEdb_StallTalk, true);
    const SStallTalkPage& page = m_System.GetStallTalkPage();
    // Reminds when the page is hidden, no reminder is pending and the last message names someone
    // other than the player. Only the last one is looked at: if the player's own answer follows a
    // visitor's message, no reminder comes.
    if (!IsShown(m_pFrm_StallTalk) && m_nTalkRemindFlag == 0 && !page.items.empty() &&
        !page.items.back().strFirst.empty() && page.items.back().strFirst != user->GetName()) {
        // Set before the reminder is queued, so further messages don't queue more until this one
        // is opened or the page is closed.
        m_nTalkRemindFlag = 1;
        RemindNewTalk(UiText("msg_stall23"));
    }
}

void CGSStallCltUI::Event_RefreshOtherStallTalk() { FillTalkPage(m_pEdb_OtherStallTalk, false); }

void CGSStallCltUI::OnLClick_StallTalkClear(ui::QvUiWidget*, ui::SUiEventArgs*) { (void)m_System.ClearStallTalk(); }

void CGSStallCltUI::OnLClick_StallTalkWrite(ui::QvUiWidget*, ui::SUiEventArgs*) {
    AskText("msg_stall21", m_System.GetMaxStallTalkPageItemSize(), false, &CGSStallCltUI::OnStallTalkInputOk);
}

void CGSStallCltUI::OnLClick_OtherStallTalkWrite(ui::QvUiWidget*, ui::SUiEventArgs*) {
    AskText("msg_stall21", m_System.GetMaxStallTalkPageItemSize(), false, &CGSStallCltUI::OnOtherStallTalkInputOk);
}

void CGSStallCltUI::OnLClick_StallTalkClose(ui::QvUiWidget*, ui::SUiEventArgs*) { m_pFrm_StallTalk->Hide(); }

void CGSStallCltUI::OnLClick_OtherStallTalkClose(ui::QvUiWidget*, ui::SUiEventArgs*) { m_pFrm_OtherStallTalk->Hide(); }

namespace {
// The typed message of an input box's OK; empty when there is none or it
// holds a banned word (said so).
std::string TypedMessage(ui::SUiEventArgs* args) {
    // Both message handlers take an empty result as nothing to send, so a missing box, an empty
    // text and a refused one end the same way.
    const auto* box = args != nullptr ? args->GetPointer<ui::QvUiInputBox>(0) : nullptr;
    if (box == nullptr) return "";
    std::string text = box->GetText();
    if (!text.empty() && Processed(text) != text) {
        Post(UiText("msg_invalid_language"));
        return "";
    }
    return text;
}
}  // namespace

void CGSStallCltUI::OnStallTalkInputOk(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    const std::string text = TypedMessage(args);
    CGameUser* user = User();
    if (text.empty() || user == nullptr) return;
    (void)m_System.AddStallTalkPageItem(uint32_t(user->GetId()), text.c_str());
}

void CGSStallCltUI::OnOtherStallTalkInputOk(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    const std::string text = TypedMessage(args);
    if (text.empty()) return;
    (void)m_System.AddStallTalkPageItem(m_System.GetOtherStallOwnerId(), text.c_str());
}

// ---- trade history ----

void CGSStallCltUI::Event_StallTradeHistory(const char* pszBuyer, const char* pszSeller, const char* pszItem,
                                             int32_t gold, int32_t silver, int32_t copper) {
    constexpr const char* kFunction = "CGSStallCltUI::Event_StallTradeHistory";
    QV_CONFIG_CHECK(pszBuyer, );
    QV_CONFIG_CHECK(pszSeller, );
    QV_CONFIG_CHECK(pszItem, );
    CGameUser* pUser = User();
    QV_CONFIG_CHECK(pUser, );
    // The time printed is the item system's clock, not the computer's; without an item system it
    // counts from 0.
    CGsItem* items = m_Rule.GetItemSystem();
    const std::string time = "(" + FormatStallTradeTime(items != nullptr ? items->GetNow() : 0) + ")";
    // The buyer just gets a chat line. Everything below is for the seller: the history line, the
    // totals and the reminder.
    if (pUser->GetName() == pszBuyer) {
        Post(Formatted("msg_stall8", gold, silver, copper, pszSeller, pszItem) + time);
        return;
    }
    const std::string line = Formatted("msg_stall9", pszBuyer, gold, silver, copper, pszItem) + time;
    Post(line);
    // The buyer's name is the line's link, so a right click on the sale opens the menu for the
    // buyer.
    AppendLine(m_pEdb_History, line, pszBuyer);
    ++m_nTradeCount;
    // The server's parts, added without wrapping past the 32-bit total.
    uint64_t income = uint64_t(m_dwTradeIncome) + uint64_t(uint32_t(gold)) * 10000u + uint64_t(uint32_t(silver)) * 100u +
                      uint64_t(uint32_t(copper));
    // 2 gold, 3 silver and 4 copper add 20304. The sum is made in 64 bits, and a total past
    // 4294967295 stays at that value instead of starting again near 0.
    m_dwTradeIncome = income > UINT32_MAX ? UINT32_MAX : uint32_t(income);
    // One reminder stands for all sales until it is opened; OnRemindNewTrade then allows the next.
    if (m_nTradeRemindFlag == 0) {
        m_nTradeRemindFlag = 1;
        RemindNewTrade(UiText("msg_stall24"));
    }
}

void CGSStallCltUI::OnLClick_History(ui::QvUiWidget*, ui::SUiEventArgs*) { m_pFrm_History->ShowAndFocus(); }

void CGSStallCltUI::OnLClick_HistoryClear(ui::QvUiWidget*, ui::SUiEventArgs*) {
    (void)m_pEdb_History->Clear();
    // The totals are cleared with the lines, so that OnLClick_TotalStat reports on the sales since
    // the last clearing.
    m_nTradeCount = 0;
    m_dwTradeIncome = 0;
}

void CGSStallCltUI::OnLClick_HistoryClose(ui::QvUiWidget*, ui::SUiEventArgs*) { m_pFrm_History->Hide(); }

void CGSStallCltUI::OnLClick_TotalStat(ui::QvUiWidget*, ui::SUiEventArgs*) {
    std::string gold, silver, copper;
    CBusinessRule::FormatMoney(m_dwTradeIncome, gold, silver, copper);
    ShowBox(Formatted("msg_stall19", m_nTradeCount, gold.c_str(), silver.c_str(), copper.c_str()));
}

void CGSStallCltUI::OnRClick_TextLine(ui::QvUiWidget* sender, ui::SUiEventArgs* args) {
    auto* box = dynamic_cast<ui::QvUiEditBox*>(sender);
    if (box == nullptr) return;
    // The click's position comes as the event's second and third argument; without arguments the
    // mouse position is used.
    const ui::SUiPoint point =
        args != nullptr ? ui::SUiPoint{args->GetInt(1), args->GetInt(2)} : m_Desktop.GetMousePosition();
    const ui::SRichTextItem* item = box->GetItemAt(point);
    // Clicks beside the lines, or on text without a player's name, open no menu.
    if (item == nullptr || item->strParam.empty()) return;
    SPopmenuObject target;
    CGameWorld* world = m_System.GetWorld();
    CGameUser* player = world != nullptr ? world->FindUserByName(item->strParam.c_str()) : nullptr;
    // A player the client doesn't know gets the id 0; Event_PopmenueViewStall then tries the name
    // again when the entry is clicked.
    target.nId = player != nullptr ? player->GetId() : 0;
    target.strName = item->strParam;
    target.nType = SPopmenuObject::TYPE_PLAYER;
    target.bOnline = true;
    // target is a local variable, so the pointer sent with the event is valid only until this
    // method returns.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evPopPopmenu, static_cast<void*>(&target));
}

// ---- reminders ----

void CGSStallCltUI::RemindNewTrade(const std::string& text) {
    aide::CArgList args;
    // The text waits in the reminder's argument list and is read back by OnRemindNewTrade, so both
    // sides must agree on the order of the arguments.
    args << text;
    (void)AddRemind<CGSStallCltUI, &CGSStallCltUI::OnRemindNewTrade>(m_System.GetWorld(), this, args);
}

void CGSStallCltUI::RemindNewTalk(const std::string& text) {
    aide::CArgList args;
    args << text;
    (void)AddRemind<CGSStallCltUI, &CGSStallCltUI::OnRemindNewTalk>(m_System.GetWorld(), this, args);
}

void CGSStallCltUI::OnRemindNewTrade(aide::CArgList& args) {
    std::string text;
    if (args.GetCount() > 0) args >> text;
    ShowBox(text);
    // The next sale may queue a reminder again.
    m_nTradeRemindFlag = 0;
}

void CGSStallCltUI::OnRemindNewTalk(aide::CArgList& args) {
    std::string text;
    // Read only when an argument is there; otherwise the box opens with an empty text.
    if (args.GetCount() > 0) args >> text;
    ShowBox(text);
    m_nTalkRemindFlag = 0;
}
