/*
 * Runs the mail window of the game client: a paged list of received mails, a form for writing one,
 * and a separate window with one mail's text and attachments. CUiMail holds the three forms and
 * gives them the desktop, the mail system and the user's mailbox; the forms read mails from that
 * mailbox and act on them by sending requests through the mail system, so the screen follows once
 * the mailbox has changed and a refresh runs. Init binds widgets and attaches delegates, and
 * ReleaseWidgets must undo both. With no desktop the same logic runs on member flags and stored
 * texts.
 */
#include "ui_mail.h"

#include "client_globals.h"
#include "client_hooks.h"
#include "client_world_layer.h"
#include "game_client.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "gs_chat_parse.h"
#include "gs_chat_system.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_operator_clt.h"
#include "gs_item_system.h"
#include "gs_mail.h"
#include "gs_mail_clt.h"
#include "misc_formatter.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"
#include "res_language.h"
#include "ui_item.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

QV_EVENT_MAP_NONE(CUiMail)
QV_EVENT_MAP_NONE(CMailRecvForm)
QV_EVENT_MAP_NONE(CMailSendForm)
QV_EVENT_MAP_NONE(CMailDetailForm)
QV_OBJECT_IMPLEMENT(CUiMail, IUiGameWidget, 0);
QV_OBJECT_IMPLEMENT(CMailRecvForm, IUiGameWidget, 0);
QV_OBJECT_IMPLEMENT(CMailSendForm, IUiGameWidget, 0);
QV_OBJECT_IMPLEMENT(CMailDetailForm, IUiGameWidget, 0);

namespace {

constexpr uint32_t HINT_TITLE_COLOUR = 0xFF77AA00;
constexpr uint32_t HINT_MONEY_COLOUR = 0xFFFFFF00;
constexpr uint32_t OVERLAY_ALIGN = 0x20002;
constexpr int32_t SECONDS_PER_DAY = 86400;
constexpr size_t DAYS_TEXT_BYTES = 128;
constexpr size_t BOX_TEXT_BYTES = 256;

// Turns an unknown key into an empty string, because callers build a std::string from the result
// or pass it to atoi, and neither accepts a null pointer.
const char* Text(const char* key) {
    const char* text = GetMessageText(key);
    return text != nullptr ? text : "";
}

// A null widget is skipped, so the forms can make the same calls when no layout is bound.
void SetShown(ui::QvUiWidget* widget, bool shown) {
    if (widget == nullptr) return;
    if (shown) {
        widget->Show();
    } else {
        widget->Hide();
    }
}

// Shown with every parent (a form of a closed window is not).
bool OwnShown(const ui::QvUiWidget* widget) { return widget != nullptr && widget->IsVisible(); }

void SetEnabledWidget(ui::QvUiWidget* widget, bool on) {
    if (widget == nullptr) return;
    if (on) {
        widget->Enable();
    } else {
        widget->Disable();
    }
}

// The cast gives null both for a null widget and for one that is not a check button, so either
// case is left alone.
void SetChecked(ui::QvUiWidget* widget, bool on) {
    if (auto* check = dynamic_cast<ui::QvUiCheckButton*>(widget)) check->SetChecked(on);
}

// ModifyFlag gets the flag in its first argument to turn the hint on and in its second to turn it
// off.
void SetHintFlag(ui::QvUiWidget* widget, bool on) {
    if (widget != nullptr) widget->ModifyFlag(on ? ui::Flag::Hint : 0, on ? 0 : ui::Flag::Hint);
}

// Gives null for a null item or when there is no item system, so callers test the result before
// they read an icon or a count from it.
const CItemClass* ClassOf(const CItemInstance* item) {
    CGsItem* items = GetItemSystem();
    return item != nullptr && items != nullptr ? items->FindItemClass(item->GetClassId()) : nullptr;
}

// The chat client's banned-word chain over a text from another player.
std::string Filtered(const std::string& text) {
    // A chain without parsers would drop every text: none is loaded yet.
    if (g_BannedWordChain.GetCount() == 0) return text;
    std::string out;
    g_BannedWordChain.Process(text, out);
    return out;
}

// Takes a text key, not a text: the line is looked up here and goes to the chat, or to the log
// while there is no chat system.
void SystemLine(const char* key) {
    const std::string text = Text(key);
    if (GetChatSystem() != nullptr) {
        SystemChat(text, CMailSendForm::CHAT_FLAGS, CMailSendForm::CHAT_CHANNEL, nullptr, nullptr);
    } else if (qv_base::QvLog* log = qv_base::GetLogger()) {
        log->Info("[system] %s\n", text.c_str());   // no chat system to post through (never a mail's text)
    }
}

IClientUi* ClientUi() {
    CGameClient* client = GetGameClient();
    return client != nullptr ? client->GetUi() : nullptr;
}

// Returns 0 without a client; a row filled then counts the mail's whole limitTime as time left.
uint32_t ServerTime() {
    CGameClient* client = GetGameClient();
    return client != nullptr ? client->GetServerTime() : 0;
}

ui::SRichTextItem TextItem(std::string text, uint32_t colour) {
    ui::SRichTextItem item;
    item.text = std::move(text);
    item.color = colour;
    return item;
}

void AddLine(ui::QvUiRichText& rich, ui::SRichTextItem item) {
    ui::SRichTextLine line;
    line.items.push_back(std::move(item));
    rich.Lines().push_back(std::move(line));
}

void AddMoneyLine(ui::QvUiRichText& rich, const char* prefix, uint32_t money) {
    AddLine(rich, TextItem(std::string(prefix) + mail_money::Format(money), HINT_MONEY_COLOUR));
}

// The hint of a mail's row: the item's tip, or the title (and the money).
void BuildMailHint(const SMail& mail, ui::QvUiRichText& rich, CGameCreature* viewer) {
    if (viewer == nullptr) return;
    // An item still waiting in the mail takes the whole hint: its tip replaces the title, and
    // money in the same mail is not mentioned. Once the item is taken, the title and any unclaimed
    // money show instead.
    if (mail.hasAccessory != 0 && mail.accessory.item != nullptr && mail.accessory.itemTaken == 0) {
        if (CGsItemClt* items = GetItemClt())
            items->BuildItemTip(rich, viewer, mail.accessory.item.get(), nullptr, nullptr, false);
        return;
    }
    // The title was written by another player, so it goes through the word filter here just as it
    // does in the row and in the text window.
    ui::SRichTextItem title = TextItem(Filtered(mail.title), HINT_TITLE_COLOUR);
    title.font = Text("font_title");
    // A missing size text comes back as an empty string, which atoi reads as 0.
    title.fontsize = std::atoi(Text("font_s_17"));
    AddLine(rich, std::move(title));
    if (mail.hasAccessory != 0 && mail.accessory.money != 0 && mail.accessory.moneyTaken == 0)
        AddMoneyLine(rich, Text("msg_mail_const_a_money"), mail.accessory.money);
}

// Reads the leading digits and stops at the first other character, so "12a3" gives 12 and an empty
// box gives 0. At most 12 digits count, which keeps the value below 10^12 and the loop far from
// the end of 64 bits.
uint64_t Digits(const std::string& text) {
    uint64_t value = 0;
    int32_t digits = 0;
    for (const char c : text) {
        if (c < '0' || c > '9' || digits == 12) break;
        value = value * 10 + uint64_t(c - '0');
        ++digits;
    }
    return value;
}

}  // namespace

// ---- money ----

uint64_t mail_money::Sum(const std::string& gold, const std::string& silver, const std::string& copper) {
    // Digits returns 64-bit values, so the products and the sum are 64-bit too and a large entry
    // reaches the caller's limit checks unwrapped.
    return Digits(gold) * COPPER_PER_GOLD + Digits(silver) * COPPER_PER_SILVER + Digits(copper);
}

// Splits the sum into three parts and leaves out leading zero ones. Two gold and five copper
// prints 2, 0 and 5, since the silver part is kept whenever gold is there; a sum below one silver
// prints copper alone, and 0 prints a single 0. The copper part is right only while
// COPPER_PER_GOLD is a multiple of COPPER_PER_SILVER.
std::string mail_money::Format(uint64_t copper) {
    const uint64_t gold = copper / COPPER_PER_GOLD;
    const uint64_t silver = copper % COPPER_PER_GOLD / COPPER_PER_SILVER;
    const uint64_t rest = copper % COPPER_PER_SILVER;
    std::string text;
    if (gold != 0) text += std::to_string(gold) + Text("msg_mail_const_gold");
    if (gold != 0 || silver != 0) text += std::to_string(silver) + Text("msg_mail_const_silver");
    return text + std::to_string(rest) + Text("msg_mail_const_bronze");
}

// ---- widgets ----

bool CMailWidgets::Find(ui::QvUiDesktop* desktop, const char* const* paths, size_t count, const char* window) {
    // All or nothing: on success every one of the first count slots holds a widget, which is why
    // the forms use them without a null check after Init. On failure none is kept.
    ReleaseAll();
    if (desktop == nullptr || count > MAX) return false;
    bool found = true;
    for (size_t i = 0; i < count; ++i) {
        // A reference to the slot itself, so FindWidget writes straight into the array.
        ui::QvUiWidget*& slot = m_apWidgets[i];
        if (desktop->FindWidget(paths[i], &slot) && slot != nullptr) continue;
        slot = nullptr;
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("%s: no widget [%s] in the layout\n", window, paths[i]);
        // The loop goes on after a miss, so one run logs every path the layout lacks and not just
        // the first.
        found = false;
    }
    // Must be set before the ReleaseAll below, which walks m_count slots; with the count still 0
    // the widgets already found would keep their references.
    m_count = count;
    if (!found) ReleaseAll();
    return found;
}

// Gives back one reference for each slot held. Nulling the slots and the count makes a second call
// do nothing, so Find can start with it.
void CMailWidgets::ReleaseAll() {
    for (size_t i = 0; i < m_count; ++i) {
        if (m_apWidgets[i] != nullptr) m_apWidgets[i]->Release();
        m_apWidgets[i] = nullptr;
    }
    m_count = 0;
}

// ---- the rows ----

void SMailRow::SetMail(const SMail* mail, uint32_t serverTime) {
    // The row keeps the mail's id and not the pointer; ShowRowHint looks the mail up again by that
    // id, and a mail that has left the mailbox is simply not found.
    bFilled = mail != nullptr;
    mailId = mail != nullptr ? mail->mailId : 0;
    strTime.clear();
    if (mail == nullptr) {
        if (pName != nullptr) {
            pName->SetBackgroundImage(nullptr);
            pName->SetOverlayText("", OVERLAY_ALIGN, 0, 0xFFFFFFFF, 0);
        }
        // An empty row has nothing to tell, so its button stops asking for a hint; filling the row
        // turns it on again.
        SetHintFlag(pName, false);
        for (ui::QvUiWidget* label : {pSender, pTitle, pTime})
            if (label != nullptr) label->SetText("");
        return;
    }
    // A taken item counts as no item, so the row goes back to the plain mail icon.
    const CItemInstance* item = mail->hasAccessory != 0 && mail->accessory.itemTaken == 0
                                    ? mail->accessory.item.get() : nullptr;
    const CItemClass* row = ClassOf(item);
    // A passed limit counts as one second left: "less than a day".
    int64_t left = int64_t(mail->limitTime) - int64_t(serverTime);
    // The difference is formed from values widened to 64 bits, so a limit before the server time
    // comes out negative and is caught here; in 32 unsigned bits it would wrap to a huge time
    // left.
    if (left <= 0) left = 1;
    // Rounds down: 200000 seconds left are 2 days, while 86399 give 0 and take the "less than a
    // day" text.
    const int64_t days = left / SECONDS_PER_DAY;
    if (days >= 1) {
        char buffer[DAYS_TEXT_BYTES] = {};   // zeroed: a text too long for it leaves it empty
        (void)FormatText(buffer, sizeof buffer, Text("msg_mail_remain_days"), int32_t(days));
        strTime = buffer;
    } else {
        strTime = Text("msg_mail_lessthan_oneday");
    }
    dwColour = mail->read != 0 ? CMailRecvForm::READ_COLOUR : CMailRecvForm::UNREAD_COLOUR;
    if (pName != nullptr) {
        // Rows are reused from page to page, so the former mail's icon is dropped before the next
        // one is loaded.
        pName->SetBackgroundImage(nullptr);
        (void)pName->LoadBackgroundImage(row != nullptr ? row->Icon.c_str() : CMailRecvForm::MAIL_ICON, nullptr);
        // A non-null row implies a non-null item, since ClassOf returns null without one; that is
        // why item can be read here without its own test. Items that do not stack get an empty
        // overlay, which also wipes a count left by the row's previous mail.
        const std::string count = row != nullptr && row->m_bCountable ? std::to_string(int32_t(item->m_Count)) : "";
        pName->SetOverlayText(count.c_str(), OVERLAY_ALIGN, 0, 0xFFFFFFFF, 0);
    }
    SetHintFlag(pName, true);
    if (pSender != nullptr) pSender->SetText(mail->senderName.c_str());
    if (pTitle != nullptr) pTitle->SetText(Filtered(mail->title).c_str());
    if (pTime != nullptr) pTime->SetText(strTime.c_str());
    for (ui::QvUiWidget* label : {pSender, pTitle, pTime})
        if (label != nullptr) label->SetTextColor(dwColour);
}

// ---- the receive list ----

CMailRecvForm::~CMailRecvForm() { ReleaseWidgets(); }

// With a desktop every widget must be found before the first delegate is attached, so a failure
// leaves nothing to detach. Without one only the state at the end is reset, and that counts as
// success.
bool CMailRecvForm::Init() {
    ui::QvUiDesktop* desktop = m_pOwner != nullptr ? m_pOwner->GetDesktop() : nullptr;
    if (desktop != nullptr) {
        static const std::string base = "layWorld.frmMail.fmAcceptMail";
        std::array<std::string, W_COUNT> names;
        names[W_FRAME] = base;
        names[W_NEXT] = base + ".btMailRight";
        names[W_PREV] = base + ".btMailLeft";
        names[W_PAGE] = base + ".lbMailPage";
        for (int32_t r = 0; r < ROWS; ++r) {
            // The first row's names carry no number and the others count from 2: r = 0 gives
            // lbMailTeam.btMailName, r = 1 gives lbMailTeam2.btMailName2.
            const std::string n = r == 0 ? "" : std::to_string(r + 1);
            const std::string team = base + ".lbMailTeam" + n;
            // Each row takes four slots in a row, in the order name button, sender, title, time.
            // Row 2 therefore starts at W_ROWS + 8, and the loop that hands the widgets to m_aRows
            // below relies on the same order.
            names[size_t(W_ROWS + r * 4)] = team + ".btMailName" + n;
            names[size_t(W_ROWS + r * 4 + 1)] = team + ".lbMailPlayer" + n;
            names[size_t(W_ROWS + r * 4 + 2)] = team + ".lbMailInfo" + n;
            names[size_t(W_ROWS + r * 4 + 3)] = team + ".lbMailTime" + n;
        }
        std::array<const char*, W_COUNT> paths{};
        // These pointers look into the strings in names, so names must stay unchanged until Find
        // has returned.
        for (size_t i = 0; i < paths.size(); ++i) paths[i] = names[i].c_str();
        if (!m_Widgets.Find(desktop, paths.data(), paths.size(), "mail list")) return false;
        using C = CMailRecvForm;
        for (int32_t r = 0; r < ROWS; ++r) {
            SMailRow& row = m_aRows[size_t(r)];
            // The rows borrow these pointers; the references stay with m_Widgets, so rows must not
            // release them.
            row.pName = m_Widgets[size_t(W_ROWS + r * 4)];
            row.pSender = m_Widgets[size_t(W_ROWS + r * 4 + 1)];
            row.pTitle = m_Widgets[size_t(W_ROWS + r * 4 + 2)];
            row.pTime = m_Widgets[size_t(W_ROWS + r * 4 + 3)];
            // All row buttons share one handler, and RowOf works out from the sender which row was
            // meant.
            row.pName->EventLClick.Attach(ui::UiDelegate(this, &C::OnRowClick));
            row.pName->EventHint.Attach(ui::UiDelegate(this, &C::OnRowHint));
            SetHintFlag(row.pName, true);
        }
        m_Widgets[W_NEXT]->EventLClick.Attach(ui::UiDelegate(this, &C::OnNext));
        m_Widgets[W_PREV]->EventLClick.Attach(ui::UiDelegate(this, &C::OnPrev));
        m_Widgets[W_FRAME]->EventHide.Attach(ui::UiDelegate(this, &C::OnHideFrame));
    }
    SetEnabledWidget(m_Widgets[W_NEXT], false);
    SetEnabledWidget(m_Widgets[W_PREV], false);
    m_bNextEnabled = m_bPrevEnabled = false;
    m_nPage = 0;
    m_nSelection = -1;
    return true;
}

// Must mirror Init: each delegate attached there points at this form and has to be detached while
// the widget is still held. Both the owner and the destructor call this, and the test for bound
// widgets makes the later call harmless.
void CMailRecvForm::ReleaseWidgets() {
    if (!m_Widgets.Bound()) return;
    using C = CMailRecvForm;
    for (SMailRow& row : m_aRows) {
        if (row.pName != nullptr) {
            row.pName->EventLClick.Detach(ui::UiDelegate(this, &C::OnRowClick));
            row.pName->EventHint.Detach(ui::UiDelegate(this, &C::OnRowHint));
        }
        // Cleared because ReleaseAll below gives up the references these pointers borrow.
        row.pName = row.pSender = row.pTitle = row.pTime = nullptr;
    }
    m_Widgets[W_NEXT]->EventLClick.Detach(ui::UiDelegate(this, &C::OnNext));
    m_Widgets[W_PREV]->EventLClick.Detach(ui::UiDelegate(this, &C::OnPrev));
    m_Widgets[W_FRAME]->EventHide.Detach(ui::UiDelegate(this, &C::OnHideFrame));
    m_Widgets.ReleaseAll();
}

// With widgets the frame itself answers. Without them m_bShown only says which form is chosen and
// stays set while the window is closed, so the owner must be open as well.
bool CMailRecvForm::IsVisible() const {
    return m_Widgets.Bound() ? OwnShown(m_Widgets[W_FRAME]) : m_bShown && m_pOwner != nullptr && m_pOwner->IsOpen();
}

// Counts what is left after the earlier pages and clamps it to 0..ROWS. With ROWS + 1 mails, page
// 0 has ROWS rows and page 1 has one; a page past the end has none.
int32_t CMailRecvForm::RowsOnPage() const {
    const SUserMail* box = m_pOwner != nullptr ? m_pOwner->Mailbox() : nullptr;
    const int32_t count = box != nullptr ? int32_t(box->GetMails().size()) : 0;
    const int32_t rows = count - ROWS * m_nPage;
    return rows < 0 ? 0 : rows > ROWS ? ROWS : rows;
}

// Turns a position in the mailbox into a row of the current page, or -1 when it lies on another
// page or there is no mailbox. It does not check that a mail exists at that position.
int32_t CMailRecvForm::RowOfIndex(int32_t index) const {
    const int32_t row = index - ROWS * m_nPage;
    return row >= 0 && row < ROWS && m_pOwner != nullptr && m_pOwner->Mailbox() != nullptr ? row : -1;
}

// Rebuilds the page from the mailbox. The page number is settled first, because the buttons, the
// label, the rows and the selection are all worked out from it.
void CMailRecvForm::Fill() {
    SUserMail* box = m_pOwner != nullptr ? m_pOwner->Mailbox() : nullptr;
    const int32_t count = box != nullptr ? int32_t(box->GetMails().size()) : 0;
    // A page past the mails (they went while the list was away) shows the last one.
    while (m_nPage > 0 && ROWS * m_nPage >= count) --m_nPage;
    // True only if a mail exists beyond this page: with exactly 2 * ROWS mails, page 1 is the last
    // and the button is off.
    m_bNextEnabled = ROWS * m_nPage + ROWS < count;
    m_bPrevEnabled = m_nPage != 0;
    SetEnabledWidget(m_Widgets[W_NEXT], m_bNextEnabled);
    SetEnabledWidget(m_Widgets[W_PREV], m_bPrevEnabled);
    // Rounds up, so ROWS + 1 mails make 2 pages. An empty mailbox still counts as one page and
    // reads "1/1".
    const int32_t pages = count > 0 ? (count + ROWS - 1) / ROWS : 1;
    (void)std::snprintf(m_szPage, sizeof(m_szPage), "%d/%d", int(m_nPage + 1), int(pages));
    if (m_Widgets[W_PAGE] != nullptr) m_Widgets[W_PAGE]->SetText(m_szPage);
    const uint32_t now = ServerTime();
    // Every row is emptied first, so those after the last mail do not keep the mails of an earlier
    // fill.
    for (SMailRow& row : m_aRows) row.SetMail(nullptr, now);
    const int32_t rows = RowsOnPage();
    // Without a mailbox rows is 0, so box is not touched here.
    for (int32_t i = 0; i < rows; ++i) m_aRows[size_t(i)].SetMail(&box->GetMails()[size_t(ROWS * m_nPage + i)], now);
    // The selection is a position in the whole mailbox, not a row, and is dropped when the mailbox
    // has become too short for it.
    if (m_nSelection >= count || count == 0) m_nSelection = -1;
    if (m_nSelection >= 0 && m_nSelection < ROWS * m_nPage) {
        SetSelection(-1);
    } else if (m_nSelection >= 0) {
        // A selection on a later page gives a row of ROWS or more here, which matches no button,
        // so all of them end up unchecked.
        CheckOnly(m_nSelection - ROWS * m_nPage);
    } else {
        CheckOnly(-1);
    }
    // The text window follows the mailbox's current state of its mail.
    CMailDetailForm* detail = m_pOwner != nullptr ? m_pOwner->GetDetailForm() : nullptr;
    // A selection that got this far lies below count, so the mailbox exists and holds a mail at
    // that position.
    if (m_nSelection >= 0 && detail != nullptr && detail->IsVisible()) {
        const SMail& selected = box->GetMails()[size_t(m_nSelection)];
        // After the mailbox has changed, the same position can hold another mail, so the ids are
        // compared before the text window is refilled.
        if (selected.mailId == detail->GetMailId()) {
            detail->SetMail(selected);
            // Show also turns the take and delete buttons back on, which a click had switched off
            // while its request was under way.
            detail->Show();
        }
    }
}

// A hidden list is left stale on purpose of cost-free refreshes: Show fills it again before it
// appears.
void CMailRecvForm::Refresh() {
    if (!IsVisible()) return;
    Fill();
    SetShown(m_Widgets[W_FRAME], true);
}

void CMailRecvForm::Show() {
    Fill();
    m_bShown = true;
    SetShown(m_Widgets[W_FRAME], true);
}

// Both branches lead to OnHideFrame, through the frame's hide event when widgets are bound and by
// a direct call when not, so the clean-up is the same.
void CMailRecvForm::Hide() {
    if (!IsVisible()) return;
    m_bShown = false;
    if (m_Widgets.Bound()) {
        m_Widgets[W_FRAME]->Hide();   // OnHideFrame
    } else {
        OnHideFrame(nullptr, nullptr);
    }
}

void CMailRecvForm::OnHideFrame(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // Cleared before the text window is hidden, because that window's AfterHide calls SetSelection
    // on this list while a selection remains.
    m_nSelection = -1;
    if (m_pOwner != nullptr) m_pOwner->GetDetailForm()->Hide();
}

// Makes the row buttons behave as a group with at most one checked; -1 or a row off the page
// unchecks them all.
void CMailRecvForm::CheckOnly(int32_t row) {
    for (int32_t r = 0; r < ROWS; ++r) SetChecked(m_aRows[size_t(r)].pName, r == row);
}

// A negative row clears the selection and closes the text window. The selection is already -1 when
// that window is hidden, so its AfterHide has no cause to call back here.
void CMailRecvForm::SetSelection(int32_t row) {
    if (row < 0) {
        m_nSelection = -1;
        CheckOnly(-1);
        CMailDetailForm* detail = m_pOwner != nullptr ? m_pOwner->GetDetailForm() : nullptr;
        if (detail != nullptr && detail->IsVisible()) detail->Hide();
        return;
    }
    if (row >= ROWS) return;   // no such row
    CheckOnly(row);
    // Stored as a mailbox position: row 3 on page 2 becomes 2 * ROWS + 3. This way Fill can tell
    // whether the selection is on the page it shows.
    m_nSelection = ROWS * m_nPage + row;
}

void CMailRecvForm::SelectRow(int32_t row) {
    SUserMail* box = m_pOwner != nullptr ? m_pOwner->Mailbox() : nullptr;
    const int32_t index = ROWS * m_nPage + row;
    if (row < 0 || row >= ROWS || box == nullptr || index >= int32_t(box->GetMails().size())) {
        // The click may have checked the button of an empty row, so the check is taken off again.
        if (row >= 0 && row < ROWS) SetChecked(m_aRows[size_t(row)].pName, false);
        return;
    }
    // Dropping the old selection first also hides a text window still open on the former mail;
    // SetMail below then replaces the id that window works from.
    SetSelection(-1);
    SetSelection(row);
    const SMail& mail = box->GetMails()[size_t(index)];
    CMailDetailForm* detail = m_pOwner->GetDetailForm();
    detail->SetMail(mail);
    detail->Show();
    // Read only once the server says so (its reply turns the row).
    if (mail.read == 0 && m_pOwner->GetSystem() != nullptr) (void)m_pOwner->GetSystem()->RequestReadMail(mail.mailId);
}

// Has no upper bound of its own: if the new page holds no mail, Fill, run by Refresh, steps back
// to the last page that does. The selection is dropped because it belongs to the page being left.
void CMailRecvForm::OnClickNext() {
    ++m_nPage;
    SetSelection(-1);
    Refresh();
}

void CMailRecvForm::OnClickPrev() {
    if (m_nPage > 0) --m_nPage;
    SetSelection(-1);
    Refresh();
}

// Returns -1 for a sender that is no row button, which SelectRow and ShowRowHint both reject. The
// null test matters without widgets: every pName is null then, and a null sender would match row
// 0.
int32_t CMailRecvForm::RowOf(const ui::QvUiWidget* widget) const {
    for (int32_t r = 0; r < ROWS; ++r)
        if (widget != nullptr && m_aRows[size_t(r)].pName == widget) return r;
    return -1;
}

void CMailRecvForm::OnRowClick(ui::QvUiWidget* sender, ui::SUiEventArgs*) { SelectRow(RowOf(sender)); }

void CMailRecvForm::OnRowHint(ui::QvUiWidget* sender, ui::SUiEventArgs*) { ShowRowHint(RowOf(sender)); }

// Builds the hint anew each time it is asked for, from the mail as the mailbox has it now, so a
// taken item no longer shows its tip.
void CMailRecvForm::ShowRowHint(int32_t row) {
    if (row < 0 || row >= ROWS || !m_aRows[size_t(row)].bFilled || m_pOwner == nullptr) return;
    SUserMail* box = m_pOwner->Mailbox();
    const SMail* mail = box != nullptr ? box->FindMail(m_aRows[size_t(row)].mailId) : nullptr;
    ui::QvUiWidget* button = m_aRows[size_t(row)].pName;
    if (mail == nullptr || button == nullptr) return;
    ui::QvUiRichText rich;
    BuildMailHint(*mail, rich, GetUser());
    button->SetHintRichText(&rich);
}

// ---- the send form ----

const char* const CMailSendForm::PATHS[W_COUNT] = {
    "layWorld.frmMail.frmSendMail",
    "layWorld.frmMail.frmSendMail.edbSendMailName",
    "layWorld.frmMail.frmSendMail.edbMailTitle",
    "layWorld.frmMail.frmSendMail.edbMailText",
    "layWorld.frmMail.frmSendMail.edtMailGold",
    "layWorld.frmMail.frmSendMail.edtMailAg",
    "layWorld.frmMail.frmSendMail.edtMailCu",
    "layWorld.frmMail.frmSendMail.btMailSend",
    "layWorld.frmMail.frmSendMail.btMailCancel",
    "layWorld.frmMail.frmSendMail.btnItem",
};

CMailSendForm::~CMailSendForm() { ReleaseWidgets(); }

bool CMailSendForm::Init() {
    ui::QvUiDesktop* desktop = m_pOwner != nullptr ? m_pOwner->GetDesktop() : nullptr;
    if (desktop != nullptr) {
        if (!m_Widgets.Find(desktop, PATHS, W_COUNT, "mail send form")) return false;
        using C = CMailSendForm;
        m_Widgets[W_SEND]->EventLClick.Attach(ui::UiDelegate(this, &C::OnSend));
        m_Widgets[W_CANCEL]->EventLClick.Attach(ui::UiDelegate(this, &C::OnCancel));
        ui::QvUiWidget* slot = m_Widgets[W_ITEM];
        slot->EventDragIn.Attach(ui::UiDelegate(this, &C::OnDragIn));
        slot->EventDragBegin.Attach(ui::UiDelegate(this, &C::OnDragBeginItem));
        slot->EventHint.Attach(ui::UiDelegate(this, &C::OnHint));
        slot->ModifyFlag(ui::Flag::DragIn | ui::Flag::Hint, 0);
        // Keeps other characters and overlong numbers out of the money boxes while typing. A
        // layout that uses another kind of widget here gets no such limit, and Digits still stops
        // at the first character that is not a digit.
        const std::pair<EWidget, int32_t> boxes[] = {{W_GOLD, GOLD_DIGITS}, {W_SILVER, SMALL_DIGITS}, {W_COPPER, SMALL_DIGITS}};
        for (const auto& [which, digits] : boxes) {
            if (auto* edit = dynamic_cast<ui::QvUiEditBox*>(m_Widgets[size_t(which)])) {
                edit->SetNumberOnly(true);
                edit->SetMaxChar(digits);
            }
        }
    }
    // Zeroed first so that SetAttachment(0) has no old slot to unlock and just draws the empty
    // item slot.
    m_dwItemId = 0;
    SetAttachment(0);
    return true;
}

void CMailSendForm::ReleaseWidgets() {
    if (!m_Widgets.Bound()) return;
    // The attached item's bag slot is locked while it sits in the form, so it must be unlocked
    // before the id is forgotten; afterwards nothing here would know which slot to free.
    LockSlot(m_dwItemId, false);
    m_dwItemId = 0;
    using C = CMailSendForm;
    m_Widgets[W_SEND]->EventLClick.Detach(ui::UiDelegate(this, &C::OnSend));
    m_Widgets[W_CANCEL]->EventLClick.Detach(ui::UiDelegate(this, &C::OnCancel));
    ui::QvUiWidget* slot = m_Widgets[W_ITEM];
    slot->EventDragIn.Detach(ui::UiDelegate(this, &C::OnDragIn));
    slot->EventDragBegin.Detach(ui::UiDelegate(this, &C::OnDragBeginItem));
    slot->EventHint.Detach(ui::UiDelegate(this, &C::OnHint));
    m_Widgets.ReleaseAll();
}

bool CMailSendForm::IsVisible() const {
    return m_Widgets.Bound() ? OwnShown(m_Widgets[W_FRAME]) : m_bShown && m_pOwner != nullptr && m_pOwner->IsOpen();
}

void CMailSendForm::Refresh() {
    if (IsVisible()) SetShown(m_Widgets[W_FRAME], true);
}

void CMailSendForm::Show() {
    m_bShown = true;
    SetShown(m_Widgets[W_FRAME], true);
}

void CMailSendForm::Hide() {
    m_bShown = false;
    SetShown(m_Widgets[W_FRAME], false);
}

// Writes each text both to the widget and to m_aTexts, so GetText has an answer with or without a
// layout.
void CMailSendForm::SetTexts(const std::string& receiver, const std::string& title, const std::string& text,
                             const std::string& gold, const std::string& silver, const std::string& copper) {
    const std::pair<EWidget, const std::string*> texts[] = {{W_RECEIVER, &receiver}, {W_TITLE, &title},
                                                            {W_TEXT, &text},         {W_GOLD, &gold},
                                                            {W_SILVER, &silver},     {W_COPPER, &copper}};
    for (const auto& [which, value] : texts) {
        m_aTexts[size_t(which)] = *value;
        if (ui::QvUiWidget* widget = m_Widgets[size_t(which)]) widget->SetText(value->c_str());
    }
}

// The widget wins because the player types into it; the stored copy is not updated by typing and
// serves only when there is no widget.
std::string CMailSendForm::GetText(EWidget which) const {
    const ui::QvUiWidget* widget = m_Widgets[size_t(which)];
    return widget != nullptr ? widget->GetText() : m_aTexts[size_t(which)];
}

// The button is off from the moment a send starts, so a second click cannot start another one.
// Clear, a cancelled question and a failed send turn it on again.
void CMailSendForm::EnableSend(bool on) {
    m_bSendEnabled = on;
    SetEnabledWidget(m_Widgets[W_SEND], on);
}

void CMailSendForm::Refuse(const char* key) { SystemLine(key); }

// Returns the key of the refusal it posted, or an empty string when the mail passed the checks. An
// empty string does not mean the mail was sent, as the player may still be answering the question
// box.
std::string CMailSendForm::OnClickSendMail() {
    const std::string receiver = GetText(W_RECEIVER), title = GetText(W_TITLE), text = GetText(W_TEXT);
    CItemInstance* item = GetAttachedItem();
    const char* refusal = nullptr;
    // Computed in 64 bits: six digits of gold go past what 32 bits hold and
    // would wrap to a small sum that passes.
    const uint64_t money = mail_money::Sum(GetText(W_GOLD), GetText(W_SILVER), GetText(W_COPPER));
    CGameUser* user = GetUser();
    const uint64_t has = user != nullptr ? uint64_t(user->GetMoney()) : 0;
    // The first test that fails picks the message, so the order decides what the player reads. An
    // empty text is refused unless an item is attached; money alone does not make up for it.
    if (receiver.empty()) {
        refusal = "msg_mail_recv_null";
    } else if (title.empty()) {
        refusal = "msg_mail_title_null";
    } else if (!CGameSystemMail::IsValidTitle(title.c_str())) {
        refusal = "msg_mail_title_invalid";
    } else if (item == nullptr && text.empty()) {
        refusal = "msg_mail_content_null";
    } else if (item == nullptr && !CGameSystemMail::IsValidContent(text.c_str())) {
        refusal = "msg_mail_content_invalid";
    } else if (money > UINT32_MAX) {
        refusal = "msg_mail_money_overflow";   // no purse holds it: not a sum to compare
    } else if (money != 0 && money > has) {
        // The sum is known to fit 32 bits by this point, so comparing it with the purse makes
        // sense.
        refusal = "msg_mail_notenough_money";
    } else if (money >= mail_money::LIMIT) {
        refusal = "msg_mail_money_overflow";
    } else if (m_dwItemId != 0 && !CGameSystemMail::CanAttach(item)) {
        refusal = "msg_mail_cannot_send";
    } else if (has < POSTAGE) {
        refusal = "msg_mail_notenough_postage";
    }
    if (refusal != nullptr) {
        Refuse(refusal);
        return refusal;
    }
    // Kept in members because with an attachment the send runs later, from the question box, and
    // must use the texts and the sum that were checked here, whatever the boxes hold by then.
    m_strReceiver = receiver;
    m_strTitle = title;
    m_strText = text;
    // The cast loses nothing, since sums above UINT32_MAX were refused above.
    m_dwMoney = uint32_t(money);
    EnableSend(false);
    // A plain letter goes out at once; only an item or money is worth a question.
    if (item == nullptr && money == 0) {
        Send(false);
        return "";
    }
    char buffer[BOX_TEXT_BYTES] = {};   // zeroed: a text too long for it leaves it empty
    (void)FormatText(buffer, sizeof buffer, Text("msg_mail_ask_ack"), receiver.c_str());
    // If the box cannot be shown, no answer will come to turn the button back on, so that happens
    // here.
    IClientUi* clientUi = ClientUi();
    if (clientUi == nullptr ||
        !clientUi->ShowQuestionBox(EBoxOthers::KeepOpen, buffer, [this] { OnConfirmSend(); }, [this] { OnCancelSend(); }))
        EnableSend(true);
    return "";
}

// The mail is checked again because the bags may have changed since the question was put.
void CMailSendForm::OnConfirmSend() {
    if (GetAttachedItem() == nullptr && m_dwMoney == 0) {
        // The item went from the bag while the box asked: nothing to attach.
        EnableSend(true);
        return;
    }
    Send(true);
}

// With attached false the packet carries no item and no money, whatever the members hold. If the
// packet cannot be written or the request is not taken, the button comes back for another try;
// after a successful request it stays off until something such as Clear enables it.
void CMailSendForm::Send(bool attached) {
    CGameSystemMail_Clt* system = m_pOwner != nullptr ? m_pOwner->GetSystem() : nullptr;
    if (system == nullptr) return;
    qv_base::QvMemPacket packet(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    // The item is looked up once more at this point, and one that is no longer in the bags goes
    // out as id 0.
    const uint32_t itemId = attached && GetAttachedItem() != nullptr ? m_dwItemId : 0;
    if (!WriteSendMailPacket(packet, m_strReceiver, m_strTitle, m_strText, attached, itemId,
                             attached ? m_dwMoney : 0) ||
        !system->RequestSendMail(&packet))
        EnableSend(true);
}

// Closes the whole mail window, not just this form; the owner's AfterHide then calls Clear, which
// empties the boxes and frees the item.
void CMailSendForm::OnClickCancel() {
    if (m_pOwner != nullptr) m_pOwner->Hide();
}

void CMailSendForm::Clear() {
    EnableSend(true);
    SetTexts("", "", "", "", "", "");
    SetAttachment(0);
}

// Looks the item up by its runtime id on each call instead of keeping a pointer, so an item that
// has left the bags yields null and not a stale address.
CItemInstance* CMailSendForm::GetAttachedItem() const {
    CGameUser* user = GetUser();
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    return m_dwItemId != 0 && bags != nullptr ? bags->FindItem(m_dwItemId) : nullptr;
}

// Finds the slot from the item's present place in the bags. An id of 0, or an item that is no
// longer there, leaves every lock as it is.
void CMailSendForm::LockSlot(uint32_t runtimeId, bool lock) {
    CGameUser* user = GetUser();
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    CGsItemClt* items = GetItemClt();
    CItemOperator_Clt* op = items != nullptr ? items->GetOperator() : nullptr;
    int32_t bag = -1, row = -1, column = -1;
    if (runtimeId == 0 || bags == nullptr || op == nullptr || !bags->FindItemSlot(runtimeId, &bag, &row, &column)) return;
    if (lock) {
        op->LockSlot(bag, row, column);
    } else {
        op->UnlockSlot(bag, row, column);
    }
}

void CMailSendForm::SetAttachment(uint32_t runtimeId) {
    // Must run before the id is overwritten, since LockSlot finds the old slot by it. Replacing
    // item 12 with item 15 first unlocks the slot of 12 and then locks that of 15.
    LockSlot(m_dwItemId, false);
    m_dwItemId = runtimeId;
    CItemInstance* item = GetAttachedItem();
    // An id that is not in the bags counts as no attachment, so m_dwItemId is non-zero only after
    // the item was really found.
    if (item == nullptr) m_dwItemId = 0;
    ui::QvUiWidget* slot = m_Widgets[W_ITEM];
    if (item == nullptr) {
        if (slot != nullptr) {
            slot->SetBackgroundImage(nullptr);
            (void)slot->LoadBackgroundImage("ky_004.bmp", "3,69,35,101");
            SetHintFlag(slot, false);
            slot->SetOverlayText("", OVERLAY_ALIGN, 0, 0xFFFFFFFF, 0);
        }
        return;
    }
    // Comes before the widget test, so the bag slot is locked even when there is no widget to draw
    // the item in.
    LockSlot(m_dwItemId, true);
    if (slot == nullptr) return;
    const CItemClass* row = ClassOf(item);
    slot->SetBackgroundImage(nullptr);
    if (row != nullptr) (void)slot->LoadBackgroundImage(row->Icon.c_str(), nullptr);
    SetHintFlag(slot, true);
    const std::string count = row != nullptr && row->m_bCountable ? std::to_string(int32_t(item->m_Count)) : "";
    slot->SetOverlayText(count.c_str(), OVERLAY_ALIGN, 0, 0xFFFFFFFF, 0);
}

void CMailSendForm::OnDragIn(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    OnDragInItem(args != nullptr ? args->GetPointer<ui::QvUiWidget>(0) : nullptr);
}

// The drop delivers a widget, not an item: the item window says which bag cell the widget stands
// for, and the cell is checked against the bags before it is read. A drag that leads to no item is
// ignored without a message.
void CMailSendForm::OnDragInItem(ui::QvUiWidget* dragged) {
    CGsItemClt* items = GetItemClt();
    CUiItem* window = items != nullptr ? items->GetUiItem() : nullptr;
    CGameUser* user = GetUser();
    CItemContainer* bags = user != nullptr ? user->GetItems() : nullptr;
    if (window == nullptr || bags == nullptr || dragged == nullptr) return;
    const CUiItem::SCellPos cell = window->FindSlotWidget(dragged);
    if (!bags->IsValidSlot(cell.bag, cell.row, cell.column)) return;
    CItemInstance* item = bags->GetItem(cell.bag, cell.row, cell.column);
    if (item == nullptr) return;
    // Refused at the drop, so the player hears of it before filling in the rest; OnClickSendMail
    // tests the item again with CanAttach.
    if (!bags->CanTradeItem(item)) {
        Refuse("msg_mail_item_cannot_trade");
        return;
    }
    SetAttachment(item->m_RuntimeId);
}

void CMailSendForm::OnHint(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    CItemInstance* item = GetAttachedItem();
    CGsItemClt* items = GetItemClt();
    if (item == nullptr || items == nullptr || sender == nullptr) return;
    ui::QvUiRichText rich;
    items->BuildItemTip(rich, GetUser(), item, nullptr, nullptr, false);
    sender->SetHintRichText(&rich);
}

// ---- the text window ----

const char* const CMailDetailForm::PATHS[W_COUNT] = {
    "layWorld.frmMailTexts",
    "layWorld.frmMailTexts.frmSendMailTexts.lbTextName",
    "layWorld.frmMailTexts.frmSendMailTexts.lbTextTitle",
    "layWorld.frmMailTexts.frmSendMailTexts.edbMail",
    "layWorld.frmMailTexts.frmSendMailTexts.lbGetA",
    "layWorld.frmMailTexts.frmSendMailTexts.btnA1",
    "layWorld.frmMailTexts.frmSendMailTexts.btnA2",
    "layWorld.frmMailTexts.frmSendMailTexts.btMailDelete",
    "layWorld.frmMailTexts.frmSendMailTexts.btMailClose",
};

CMailDetailForm::~CMailDetailForm() { ReleaseWidgets(); }

bool CMailDetailForm::Init() {
    ui::QvUiDesktop* desktop = m_pOwner != nullptr ? m_pOwner->GetDesktop() : nullptr;
    if (desktop != nullptr) {
        if (!m_Widgets.Find(desktop, PATHS, W_COUNT, "mail text window")) return false;
        using C = CMailDetailForm;
        m_Widgets[W_FRAME]->EventHide.Attach(ui::UiDelegate(this, &C::OnHideFrame));
        m_Widgets[W_DELETE]->EventLClick.Attach(ui::UiDelegate(this, &C::OnDelete));
        m_Widgets[W_CLOSE]->EventLClick.Attach(ui::UiDelegate(this, &C::OnClose));
        m_Widgets[W_ITEM]->EventLClick.Attach(ui::UiDelegate(this, &C::OnGetItem));
        m_Widgets[W_MONEY]->EventLClick.Attach(ui::UiDelegate(this, &C::OnGetMoney));
        m_Widgets[W_ITEM]->EventHint.Attach(ui::UiDelegate(this, &C::OnHintItem));
        m_Widgets[W_MONEY]->EventHint.Attach(ui::UiDelegate(this, &C::OnHintMoney));
        SetHintFlag(m_Widgets[W_ITEM], true);
        SetHintFlag(m_Widgets[W_MONEY], true);
        // The mail's text sits in an edit box that is for reading here, so typing is switched off
        // and the box no longer takes keyboard events.
        if (auto* edit = dynamic_cast<ui::QvUiEditBox*>(m_Widgets[W_TEXT])) {
            edit->SetEnableInput(false);
            edit->ModifyFlag(0, ui::Flag::KeyboardEvent);
        }
    }
    // The starting state matches an empty window: the buttons count as enabled, but no attachment
    // part is shown until SetMail says so.
    m_abEnabled.fill(true);
    m_abShown.fill(false);
    m_bPending = false;
    return true;
}

void CMailDetailForm::ReleaseWidgets() {
    if (!m_Widgets.Bound()) return;
    using C = CMailDetailForm;
    m_Widgets[W_FRAME]->EventHide.Detach(ui::UiDelegate(this, &C::OnHideFrame));
    m_Widgets[W_DELETE]->EventLClick.Detach(ui::UiDelegate(this, &C::OnDelete));
    m_Widgets[W_CLOSE]->EventLClick.Detach(ui::UiDelegate(this, &C::OnClose));
    m_Widgets[W_ITEM]->EventLClick.Detach(ui::UiDelegate(this, &C::OnGetItem));
    m_Widgets[W_MONEY]->EventLClick.Detach(ui::UiDelegate(this, &C::OnGetMoney));
    m_Widgets[W_ITEM]->EventHint.Detach(ui::UiDelegate(this, &C::OnHintItem));
    m_Widgets[W_MONEY]->EventHint.Detach(ui::UiDelegate(this, &C::OnHintMoney));
    m_Widgets.ReleaseAll();
}

// Unlike the other two forms this one does not ask whether the owner is open: its frame lies
// beside the mail window in the layout, not inside it.
bool CMailDetailForm::IsVisible() const { return m_Widgets.Bound() ? OwnShown(m_Widgets[W_FRAME]) : m_bShown; }

// Looks the mail up by id each time, so the result is null once it has left the mailbox. A
// non-null result also proves that m_pOwner is set, and the callers below rely on that when they
// use the owner without a test.
SMail* CMailDetailForm::Mail() const {
    SUserMail* box = m_pOwner != nullptr && m_bHasMail ? m_pOwner->Mailbox() : nullptr;
    return box != nullptr ? box->FindMail(m_MailId) : nullptr;
}

void CMailDetailForm::SetEnabled(EWidget which, bool on) {
    m_abEnabled[size_t(which)] = on;
    SetEnabledWidget(m_Widgets[size_t(which)], on);
}

void CMailDetailForm::SetPartShown(EWidget which, bool on) {
    m_abShown[size_t(which)] = on;
    SetShown(m_Widgets[size_t(which)], on);
}

// Fills the window without showing it; callers follow up with Show. Each part shows only while it
// is still to be taken, so running this again after a take removes its button.
void CMailDetailForm::SetMail(const SMail& mail) {
    const bool attached = mail.hasAccessory != 0;
    const bool item = attached && mail.accessory.item != nullptr && mail.accessory.itemTaken == 0;
    const bool money = attached && mail.accessory.money != 0 && mail.accessory.moneyTaken == 0;
    // Depends on the mail having an attachment at all, so the caption stays after both parts have
    // been taken.
    SetPartShown(W_CAPTION, attached);
    SetPartShown(W_ITEM, item);
    SetPartShown(W_MONEY, money);
    SetHintFlag(m_Widgets[W_ITEM], item);
    SetHintFlag(m_Widgets[W_MONEY], money);
    if (ui::QvUiWidget* button = m_Widgets[W_ITEM]; button != nullptr && item) {
        const CItemClass* row = ClassOf(mail.accessory.item.get());
        button->SetBackgroundImage(nullptr);
        if (row != nullptr) (void)button->LoadBackgroundImage(row->Icon.c_str(), nullptr);
    }
    if (ui::QvUiWidget* button = m_Widgets[W_MONEY]; button != nullptr && money) {
        button->SetBackgroundImage(nullptr);
        (void)button->LoadBackgroundImage(MONEY_ICON, nullptr);
    }
    if (ui::QvUiWidget* w = m_Widgets[W_SENDER]) w->SetText(mail.senderName.c_str());
    if (ui::QvUiWidget* w = m_Widgets[W_TITLE]) w->SetText(Filtered(mail.title).c_str());
    if (ui::QvUiWidget* w = m_Widgets[W_TEXT]) w->SetText(Filtered(mail.content).c_str());
    m_MailId = mail.mailId;
    m_bHasMail = true;
}

// Forgets any request under way and turns all three buttons on again, so showing the window again
// after a reply or a failure makes it usable.
void CMailDetailForm::Show() {
    m_bPending = false;
    SetEnabled(W_ITEM, true);
    SetEnabled(W_MONEY, true);
    SetEnabled(W_DELETE, true);
    m_bShown = true;
    SetShown(m_Widgets[W_FRAME], true);
}

void CMailDetailForm::Refresh() {
    if (IsVisible()) Show();
}

void CMailDetailForm::Hide() {
    if (!IsVisible()) return;
    // Cleared before AfterHide, which goes through the list's SetSelection and can come back to
    // this Hide; the visibility test above then ends the circle.
    m_bShown = false;
    if (m_Widgets.Bound()) {
        m_Widgets[W_FRAME]->Hide();   // OnHideFrame
    } else {
        AfterHide();
    }
}

void CMailDetailForm::OnHideFrame(ui::QvUiWidget*, ui::SUiEventArgs*) { AfterHide(); }

// Runs however the window was closed. It drops the list's selection and then asks the server to
// delete a mail whose attachments are used up.
void CMailDetailForm::AfterHide() {
    if (m_pOwner != nullptr) {
        CMailRecvForm* list = m_pOwner->GetRecvForm();
        if (list->GetSelection() >= 0) list->SetSelection(-1);
    }
    // An emptied mail goes when its text window closes.
    const SMail* mail = Mail();
    // A mail that had no attachment stays in the mailbox when closed. With m_bPending set, a
    // delete has been requested or is being asked about, so no second request goes out.
    if (mail == nullptr || mail->hasAccessory == 0 || m_bPending) return;
    // A part counts as gone if it was not there or has been taken: a mail with 500 copper and no
    // item qualifies as soon as moneyTaken is set.
    const bool itemGone = mail->accessory.item == nullptr || mail->accessory.itemTaken != 0;
    const bool moneyGone = mail->accessory.money == 0 || mail->accessory.moneyTaken != 0;
    if (itemGone && moneyGone && m_pOwner->GetSystem() != nullptr) {
        m_bPending = true;
        (void)m_pOwner->GetSystem()->RequestDeleteMail(mail->mailId);
    }
}

void CMailDetailForm::OnClickGetItem() {
    const SMail* mail = Mail();
    if (mail == nullptr || m_pOwner->GetSystem() == nullptr) return;
    (void)m_pOwner->GetSystem()->RequestGetAccessory(mail->mailId, 0);
    // Turned off so that a second click cannot repeat the request; Show turns it on again. Nothing
    // is marked as taken here, that comes with the mailbox's own state.
    SetEnabled(W_ITEM, false);
}

void CMailDetailForm::OnClickGetMoney() {
    const SMail* mail = Mail();
    if (mail == nullptr || m_pOwner->GetSystem() == nullptr) return;
    (void)m_pOwner->GetSystem()->RequestGetAccessory(mail->mailId, 1);
    SetEnabled(W_MONEY, false);
}

void CMailDetailForm::DeleteNow() {
    const SMail* mail = Mail();
    if (mail == nullptr || m_pOwner->GetSystem() == nullptr) return;
    (void)m_pOwner->GetSystem()->RequestDeleteMail(mail->mailId);
    SetEnabled(W_DELETE, false);
    // Set before Hide, because AfterHide would otherwise request the deletion of an emptied mail a
    // second time.
    m_bPending = true;
    Hide();
}

void CMailDetailForm::OnClickDelete() {
    const SMail* mail = Mail();
    if (mail == nullptr) return;
    const bool itemGone = mail->accessory.item == nullptr || mail->accessory.itemTaken != 0;
    const bool moneyGone = mail->accessory.money == 0 || mail->accessory.moneyTaken != 0;
    // Nothing would be lost with this mail, so it goes without a question; the question below is
    // for mails with an item or money still inside.
    if (mail->hasAccessory == 0 || (itemGone && moneyGone)) {
        DeleteNow();
        return;
    }
    char buffer[BOX_TEXT_BYTES] = {};   // zeroed: a text too long for it leaves it empty
    (void)FormatText(buffer, sizeof buffer, Text("msg_mail_del_ask"));
    SetEnabled(W_DELETE, false);
    // Keeps AfterHide from sending its own delete request while the question is open.
    m_bPending = true;
    // Without a client UI, or if the box cannot be shown, the click is treated as a "no", which
    // frees the button again.
    IClientUi* clientUi = ClientUi();
    if (clientUi == nullptr ||
        !clientUi->ShowQuestionBox(EBoxOthers::Close, buffer, [this] { OnConfirmDelete(); }, [this] { OnCancelDelete(); }))
        OnCancelDelete();
}

void CMailDetailForm::OnConfirmDelete() { DeleteNow(); }

void CMailDetailForm::OnCancelDelete() {
    SetEnabled(W_DELETE, true);
    m_bPending = false;
}

void CMailDetailForm::OnHintItem(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const SMail* mail = Mail();
    CGsItemClt* items = GetItemClt();
    if (mail == nullptr || mail->accessory.item == nullptr || items == nullptr || sender == nullptr) return;
    ui::QvUiRichText rich;
    items->BuildItemTip(rich, GetUser(), mail->accessory.item.get(), nullptr, nullptr, false);
    sender->SetHintRichText(&rich);
}

void CMailDetailForm::OnHintMoney(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const SMail* mail = Mail();
    if (mail == nullptr || mail->accessory.money == 0 || sender == nullptr) return;
    ui::QvUiRichText rich;
    AddMoneyLine(rich, "", mail->accessory.money);
    sender->SetHintRichText(&rich);
}

// ---- the window ----

const char* const CUiMail::PATHS[W_COUNT] = {
    "layWorld.frmMail",
    "layWorld.frmMail.btnRecv",
    "layWorld.frmMail.btnSend",
    "layWorld.frmMiniMap.btmail",
};

namespace {
// Null without a client or its UI, and a null desktop is what puts the window and its forms into
// the mode without widgets.
ui::QvUiDesktop* RunningDesktop() {
    IClientUi* clientUi = ClientUi();
    return clientUi != nullptr ? clientUi->GetDesktop() : nullptr;
}
}  // namespace

// Takes the desktop and mail system of the running client; the other constructor accepts any pair,
// and either may be null.
CUiMail::CUiMail() : CUiMail(RunningDesktop(), GetMailClt()) {}

CUiMail::CUiMail(ui::QvUiDesktop* desktop, CGameSystemMail_Clt* system) : m_pDesktop(desktop), m_pSystem(system) {
    // The forms reach the desktop, the mailbox and each other through their owner, so it must be
    // set before Init runs.
    m_Recv.SetOwner(this);
    m_Send.SetOwner(this);
    m_Detail.SetOwner(this);
}

CUiMail::~CUiMail() { ReleaseWidgets(); }

bool CUiMail::Init() {
    if (m_pDesktop != nullptr) {
        // Returns before anything is attached or registered, so there is nothing to undo.
        if (!m_Widgets.Find(m_pDesktop, PATHS, W_COUNT, "mail window")) return false;
        if (IUiWorldLayer* layer = GetUiWorldLayer()) layer->RegisterFrame(FRAME);
        using C = CUiMail;
        m_Widgets[W_FRAME]->EventHide.Attach(ui::UiDelegate(this, &C::OnHideFrame));
        m_Widgets[W_TAB_RECV]->EventLClick.Attach(ui::UiDelegate(this, &C::OnRecvTab));
        m_Widgets[W_TAB_SEND]->EventLClick.Attach(ui::UiDelegate(this, &C::OnSendTab));
        if (IClientUi* clientUi = ClientUi()) {
            clientUi->AddEscapeWindow(m_Widgets[W_FRAME]);
            // Remembers that the window joined the Escape list, so ReleaseWidgets takes it off
            // only if it was put there.
            m_bEscapeJoined = true;
        }
    }
    // One form that fails undoes the whole window; ReleaseWidgets copes with forms that were not
    // bound yet.
    if (!m_Recv.Init() || !m_Send.Init() || !m_Detail.Init()) {
        ReleaseWidgets();
        return false;
    }
    if (m_Widgets.Bound()) m_Widgets[W_FRAME]->HideNow();
    m_bShown = false;
    m_Detail.Hide();
    SetMailLight(false);
    return true;
}

void CUiMail::ReleaseWidgets() {
    // The forms hold widget references of their own, so they are released even when the window
    // itself has none bound.
    m_Recv.ReleaseWidgets();
    m_Send.ReleaseWidgets();
    m_Detail.ReleaseWidgets();
    if (!m_Widgets.Bound()) return;
    using C = CUiMail;
    m_Widgets[W_FRAME]->EventHide.Detach(ui::UiDelegate(this, &C::OnHideFrame));
    m_Widgets[W_TAB_RECV]->EventLClick.Detach(ui::UiDelegate(this, &C::OnRecvTab));
    m_Widgets[W_TAB_SEND]->EventLClick.Detach(ui::UiDelegate(this, &C::OnSendTab));
    if (m_bEscapeJoined) {
        // Has to happen while the frame is still held, before ReleaseAll gives its reference back.
        if (IClientUi* clientUi = ClientUi()) clientUi->RemoveEscapeWindow(m_Widgets[W_FRAME]);
        m_bEscapeJoined = false;
    }
    m_Widgets.ReleaseAll();
}

// Asked for anew on each call and null without a mail system or a user, so callers test it each
// time instead of keeping it.
SUserMail* CUiMail::Mailbox() const {
    CGameUser* user = GetUser();
    return m_pSystem != nullptr && user != nullptr ? m_pSystem->GetMailbox(user) : nullptr;
}

bool CUiMail::IsVisible() const { return m_Recv.IsVisible() || m_Send.IsVisible(); }

// The check button's own state comes first, as a click may have changed it before the handler
// runs; m_bRecvTab answers when there is no such button.
bool CUiMail::IsTabChecked(EWidget tab) const {
    if (auto* check = dynamic_cast<ui::QvUiCheckButton*>(m_Widgets[size_t(tab)])) return check->IsChecked();
    return tab == W_TAB_RECV ? m_bRecvTab : !m_bRecvTab;
}

// Sets both check buttons and both forms together, so exactly one tab is active. Leaving the list
// also closes the text window, through the list's OnHideFrame.
void CUiMail::SetTab(bool recv) {
    m_bRecvTab = recv;
    SetChecked(m_Widgets[W_TAB_RECV], recv);
    SetChecked(m_Widgets[W_TAB_SEND], !recv);
    if (recv) {
        m_Recv.Show();
        m_Send.Hide();
    } else {
        m_Send.Show();
        m_Recv.Hide();
    }
}

void CUiMail::Show() {
    // Opens on the received mails whichever tab was used last. The list can be filled before the
    // window is open, because its Show, unlike its Refresh, does not ask whether it is visible.
    SetTab(true);
    m_bShown = true;
    SetShown(m_Widgets[W_FRAME], true);
}

bool CUiMail::IsOpen() const { return m_Widgets.Bound() ? OwnShown(m_Widgets[W_FRAME]) : m_bShown; }

void CUiMail::Hide() {
    const bool wasShown = m_bShown;
    m_bShown = false;
    // The text window is a frame of its own and would stay on screen if only the mail window were
    // hidden.
    m_Detail.Hide();
    if (m_Widgets.Bound()) {
        m_Widgets[W_FRAME]->Hide();   // OnHideFrame
    } else if (wasShown) {
        AfterHide();
    }
}

void CUiMail::Refresh() {
    if (m_Recv.IsVisible()) {
        m_Recv.Refresh();
    } else if (m_Send.IsVisible()) {
        m_Send.Refresh();
    }
}

void CUiMail::OnClickRecv() {
    // A click on the active tab unchecks it: it stays the active one.
    if (m_Widgets.Bound() && !IsTabChecked(W_TAB_RECV) && m_bRecvTab) {
        SetChecked(m_Widgets[W_TAB_RECV], true);
        return;
    }
    SetTab(true);
}

// The counterpart of OnClickRecv: a click on the send tab while it is active puts its check back
// and leaves the form as it is.
void CUiMail::OnClickSend() {
    if (m_Widgets.Bound() && !IsTabChecked(W_TAB_SEND) && !m_bRecvTab) {
        SetChecked(m_Widgets[W_TAB_SEND], true);
        return;
    }
    SetTab(false);
}

void CUiMail::OnHideFrame(ui::QvUiWidget*, ui::SUiEventArgs*) { AfterHide(); }

void CUiMail::AfterHide() {
    // Repeated here because the frame can also be hidden without going through Hide; the call
    // returns at once if the text window is already closed.
    m_Detail.Hide();
    m_Send.Clear();   // also lets the attached item's bag slot go
}

// The light is a widget on the minimap, outside the mail window, so it can show while that window
// is closed.
void CUiMail::SetMailLight(bool on) {
    m_bLight = on;
    SetShown(m_Widgets[W_LIGHT], on);
}
