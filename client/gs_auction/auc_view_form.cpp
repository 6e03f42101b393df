// The browse form: category tree, filter, the server's pages of listings,
// the suggested bid, bid and buy-out.
#include "ui_auction.h"

#include "client_globals.h"
#include "client_hooks.h"
#include "game_client.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "gs_auction_clt.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_system.h"
#include "misc_formatter.h"
#include "qv_log.h"
#include "qv_table.h"
#include "qvui_combobox.h"
#include "qvui_desktop.h"
#include "qvui_richtext.h"
#include "qvui_scrollbar.h"
#include "qvui_tree.h"
#include "qvui_widget.h"
#include "res_language.h"
#include "res_loader.h"

#include <algorithm>
#include <unordered_map>

// Lets the player narrow the auction listings by category, name, level, quality and school, page
// through the results, and bid on or buy out the selected one. Init binds the widgets and loads
// the category tree; from then on BuildFilter turns the form's state into a query, SendBrowse
// sends it, and RefreshList draws whatever results the auction system holds. Selection is an index
// into that result list, not a row on screen, so rows are converted through the scroll offset and
// the index is checked again before money is spent. Most settings live both in a widget and in a
// member, which lets the form work when there is no desktop.
QV_EVENT_MAP_NONE(CAucViewForm)
QV_OBJECT_IMPLEMENT(CAucViewForm, IUiGameWidget, 0);

// Setters take the position in this table, while the query carries the value beside it: position 1
// sends 0. The first entry doubles as the fallback when the shown text matches no choice.
const CAucViewForm::SChoice CAucViewForm::QUALITIES[5] = {{"msg_auc_color_all", -1},
                                                          {"msg_auc_color_white", 0},
                                                          {"msg_auc_color_green", 1},
                                                          {"msg_auc_color_blue", 2},
                                                          {"msg_auc_color_golden", 3}};
// "All" is 6 here, not -1 as for the qualities, so the two tables can't share one constant for it.
const CAucViewForm::SChoice CAucViewForm::SCHOOLS[6] = {{"msg_auc_party_all", 6}, {"msg_auc_party_em", 0},
                                                        {"msg_auc_party_fm", 1},  {"msg_auc_party_qc", 2},
                                                        {"msg_auc_party_bh", 3},  {"msg_auc_party_xq", 4}};

namespace view_parts {

const std::string BASE = "layWorld.frBuyAll.frBuyBrowes.";
// These are positions in the list that Paths() returns, so both must change together and in the
// same order. W_ROWS must stay last: it is the number of single widgets, 23, and the position
// where the row widgets begin.
enum : size_t {
    W_FORM, W_COUNT_LINE, W_SCROLL, W_BID, W_BUYOUT, W_CLOSE, W_PORTRAIT, W_NEXT, W_PREV, W_GOLD, W_SILVER, W_COPPER,
    W_BID_GOLD, W_BID_SILVER, W_BID_COPPER, W_SEARCH, W_USABLE, W_QUALITY, W_SCHOOL, W_MIN, W_MAX, W_NAME, W_TREE,
    W_ROWS
};
// Must equal the number of paths pushed for each row in Paths(), or every row after the first
// binds to the wrong widgets.
constexpr size_t ROW_PARTS = 9;   // box, highlight, image, name, level, time, player, bid, unique

std::vector<std::string> Paths() {
    std::vector<std::string> p = {
        "layWorld.frBuyAll.frBuyBrowes", "layWorld.frBuyAll.lbItemsNumber", BASE + "sbBuyBrowes",
        BASE + "BtBrowesChange", BASE + "btOneMoney", BASE + "btAllClose", BASE + "btPlayBrowesImg",
        BASE + "btBuyBrowesRight", BASE + "btBuyBrowesLeft", BASE + "edbNowGold", BASE + "edbNowAg",
        BASE + "edbNowCu", BASE + "edbChangeGold", BASE + "EdbChangeAg", BASE + "edbChangeCu", BASE + "btsearch",
        BASE + "ckbtUseItem", BASE + "cbItemQuality", BASE + "cbItemSchool", BASE + "edbItem1", BASE + "edbItem2",
        BASE + "edbItemName", BASE + "trBrowes"};
    // Widget names count rows from 1, while m_List.rows counts from 0.
    for (int32_t r = 1; r <= auc::ROWS; ++r) {
        const std::string n = std::to_string(r);
        const std::string box = BASE + "lbBuyItem" + n + ".";
        p.push_back(BASE + "lbBuyItem" + n);
        p.push_back(box + "lbShowItem" + n);
        p.push_back(box + "btBuyItem" + n);
        p.push_back(box + "lbBuyItemName" + n);
        p.push_back(box + "lbBuyItemLev" + n);
        p.push_back(box + "lbBuyLastTime" + n);
        p.push_back(box + "lbBuyPlayer" + n);
        // The first row's bid box has no number in its name: row 1 is "edbBuyGold", row 2 is
        // "edbBuyGold2".
        p.push_back(box + (r == 1 ? std::string("edbBuyGold") : "edbBuyGold" + n));
        // The number is written twice here, so row 3 gives "edOneBuyGold33".
        p.push_back(box + "edOneBuyGold" + n + n);
    }
    return p;
}

// Treats a null cell as empty and strips only trailing spaces and carriage returns; leading spaces
// stay and become part of the path.
std::string Trim(const char* cell) {
    std::string text = cell != nullptr ? cell : "";
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace view_parts
using namespace view_parts;

// Turns the table into a flat list in which a parent always stands before its children and is
// referred to by index. BuildTree relies on that order to find the parent's tree node. On failure,
// error says why and out may hold the lines read so far, so callers must not use it.
bool ParseAuctionCategories(const std::string& text, std::vector<SAucCategory>& out, std::string& error) {
    out.clear();
    qv_base::QvCsv table;
    if (!table.LoadFromText(text.c_str(), text.size())) {
        error = "the table does not read";
        return false;
    }
    int32_t title = -1, column = -1;
    // The title may stand on any line; whatever is above it is ignored, since reading starts at
    // the line below.
    if (!table.Find("treeitem", &title, &column)) {
        error = "no \"treeitem\" title";
        return false;
    }
    // This column is optional. Without it every category gets code 0.
    const int32_t param = table.FindColumn("param");
    std::unordered_map<std::string, int32_t> byPath;
    for (int32_t line = title + 1; line < table.GetLineCount(); ++line) {
        const std::string path = Trim(table.GetCell(line, column));
        if (path.empty()) continue;   // a blank line
        SAucCategory node;
        node.path = path;
        const size_t slash = path.rfind('/');
        // The path carries the hierarchy: "a/b" has the key "b" and the parent "a", while "a"
        // alone is a top-level category. The key is also the name under which the text is looked
        // up.
        const std::string key = slash == std::string::npos ? path : path.substr(slash + 1);
        if (slash != std::string::npos) {
            const auto parent = byPath.find(path.substr(0, slash));
            if (parent == byPath.end()) {
                // Only earlier lines are in byPath, so "a/b" placed above "a" is refused just like
                // a child whose parent is absent.
                error = "the parent of \"" + path + "\" is not before it";
                return false;
            }
            node.parent = parent->second;
        }
        if (byPath.count(path) != 0) {
            error = "\"" + path + "\" twice";
            return false;
        }
        node.text = auc::Text(key.c_str());
        // With no text for the key, the raw key is shown rather than a blank node.
        if (node.text.empty()) node.text = key;
        const std::string code = param >= 0 ? Trim(table.GetCell(line, param)) : std::string();
        int32_t value = 0;
        // An empty code is allowed and counts as 0; a code that is not a number refuses the whole
        // table.
        if (!code.empty() && !StringToInt(code, &value)) {
            error = "\"" + path + "\" has no number for its code";
            return false;
        }
        node.code = value;
        // The size before the push is the index this node is about to get.
        byPath[path] = int32_t(out.size());
        out.push_back(std::move(node));
    }
    return true;
}

// The widgets hold delegates to this object, so they are detached before it goes.
CAucViewForm::~CAucViewForm() { ReleaseWidgets(); }

// Without a desktop the widget part is skipped and the form runs on its members alone, but the
// categories are loaded either way. Returns false if a widget or the category table can't be had.
bool CAucViewForm::Init() {
    ui::QvUiDesktop* desktop = m_pOwner != nullptr ? m_pOwner->GetDesktop() : nullptr;
    if (desktop != nullptr) {
        // Nothing has been attached yet at this point, so there is nothing to undo on failure.
        if (!m_Widgets.Find(desktop, Paths(), "auction browse form")) return false;
        using C = CAucViewForm;
        m_Widgets[W_CLOSE]->EventLClick.Attach(ui::UiDelegate(this, &C::OnClose));
        m_Widgets[W_SEARCH]->EventLClick.Attach(ui::UiDelegate(this, &C::OnSearchClick));
        m_Widgets[W_BUYOUT]->EventLClick.Attach(ui::UiDelegate(this, &C::OnBuyOutClick));
        m_Widgets[W_BID]->EventLClick.Attach(ui::UiDelegate(this, &C::OnBidClick));
        m_Widgets[W_NEXT]->EventLClick.Attach(ui::UiDelegate(this, &C::OnNextClick));
        m_Widgets[W_PREV]->EventLClick.Attach(ui::UiDelegate(this, &C::OnPrevClick));
        if (auto* tree = dynamic_cast<ui::QvUiTree*>(m_Widgets[W_TREE]))
            tree->EventSelect.Attach(ui::UiDelegate(this, &C::OnTreeSelect));
        if (auto* bar = dynamic_cast<ui::QvUiScrollBar*>(m_Widgets[W_SCROLL]))
            bar->EventScroll.Attach(ui::UiDelegate(this, &C::OnScroll));
        for (int32_t r = 0; r < auc::ROWS; ++r) {
            // Row r starts at W_ROWS + r * ROW_PARTS; for r = 2 that is 23 + 18 = 41. The offsets
            // below follow the order of the pushes in Paths().
            const size_t at = W_ROWS + size_t(r) * ROW_PARTS;
            auc::SAucRow& row = m_List.rows[size_t(r)];
            row.pBox = m_Widgets[at];
            row.pHighlight = m_Widgets[at + 1];
            row.pImage = m_Widgets[at + 2];
            row.pName = m_Widgets[at + 3];
            row.pLevel = m_Widgets[at + 4];
            row.pTime = m_Widgets[at + 5];
            row.pPlayer = m_Widgets[at + 6];
            row.pBid = m_Widgets[at + 7];
            row.pUnique = m_Widgets[at + 8];
            row.pBox->EventLClick.Attach(ui::UiDelegate(this, &C::OnRowClick));
            row.pBox->EventMouseWheel.Attach(ui::UiDelegate(this, &C::OnRowWheel));
            // The image takes clicks as well as the box around it, so a click on the picture
            // selects the row too.
            row.pImage->EventLClick.Attach(ui::UiDelegate(this, &C::OnRowClick));
            row.pImage->EventHint.Attach(ui::UiDelegate(this, &C::OnRowHint));
            auc::SetHintFlag(row.pImage, true);
            row.pBox->ModifyFlag(ui::Flag::MouseEvent | ui::Flag::MouseMove | ui::Flag::MouseWheel, 0);
            row.pBox->Show();
            auc::SetReadOnly(row.pBid);
            auc::SetReadOnly(row.pUnique);
        }
        m_List.pScroll = m_Widgets[W_SCROLL];
        m_List.pNext = m_Widgets[W_NEXT];
        m_List.pPrev = m_Widgets[W_PREV];
        m_BidBoxes.Bind(m_Widgets[W_BID_GOLD], m_Widgets[W_BID_SILVER], m_Widgets[W_BID_COPPER]);
        m_MoneyBoxes.Bind(m_Widgets[W_GOLD], m_Widgets[W_SILVER], m_Widgets[W_COPPER]);
        for (const auto& [widget, choices, count] :
             {std::tuple{W_QUALITY, QUALITIES, std::size(QUALITIES)}, std::tuple{W_SCHOOL, SCHOOLS, std::size(SCHOOLS)}}) {
            if (auto* combo = dynamic_cast<ui::QvUiComboBox*>(m_Widgets[widget])) {
                combo->SetEnableInput(false);
                combo->ClearItems();
                for (size_t i = 0; i < count; ++i) (void)combo->AddItem(auc::Text(choices[i].key), choices[i].value);
                // The text shown is what BuildFilter matches against the table, so it has to come
                // from the same keys as the items.
                combo->SetText(auc::Text(choices[0].key));
            }
        }
        auc::SetNumberBox(m_Widgets[W_MIN], 2);
        auc::SetNumberBox(m_Widgets[W_MAX], 2);
        auc::SetText(m_Widgets[W_NAME], "");
        auc::SetChecked(m_Widgets[W_USABLE], false);
        auc::SetNumberBox(m_Widgets[W_BID_GOLD], 6);
        auc::SetNumberBox(m_Widgets[W_BID_SILVER], 2);
        auc::SetNumberBox(m_Widgets[W_BID_COPPER], 2);
    }
    // Comes after the binding, because the nodes are inserted into the bound tree widget.
    if (!LoadTree()) {
        ReleaseWidgets();
        return false;
    }
    m_List.selection = -1;
    return true;
}

// Undoes what Init attached; each Attach there needs its Detach here. Does nothing when no widgets
// are bound, so both Init's failure path and the destructor can call it.
void CAucViewForm::ReleaseWidgets() {
    if (!m_Widgets.Bound()) return;
    m_nPortraitNpc = 0;   // the next widgets get the picture again
    using C = CAucViewForm;
    m_Widgets[W_CLOSE]->EventLClick.Detach(ui::UiDelegate(this, &C::OnClose));
    m_Widgets[W_SEARCH]->EventLClick.Detach(ui::UiDelegate(this, &C::OnSearchClick));
    m_Widgets[W_BUYOUT]->EventLClick.Detach(ui::UiDelegate(this, &C::OnBuyOutClick));
    m_Widgets[W_BID]->EventLClick.Detach(ui::UiDelegate(this, &C::OnBidClick));
    m_Widgets[W_NEXT]->EventLClick.Detach(ui::UiDelegate(this, &C::OnNextClick));
    m_Widgets[W_PREV]->EventLClick.Detach(ui::UiDelegate(this, &C::OnPrevClick));
    if (auto* tree = dynamic_cast<ui::QvUiTree*>(m_Widgets[W_TREE]))
        tree->EventSelect.Detach(ui::UiDelegate(this, &C::OnTreeSelect));
    if (auto* bar = dynamic_cast<ui::QvUiScrollBar*>(m_Widgets[W_SCROLL]))
        bar->EventScroll.Detach(ui::UiDelegate(this, &C::OnScroll));
    for (auc::SAucRow& row : m_List.rows) {
        row.pBox->EventLClick.Detach(ui::UiDelegate(this, &C::OnRowClick));
        row.pBox->EventMouseWheel.Detach(ui::UiDelegate(this, &C::OnRowWheel));
        row.pImage->EventLClick.Detach(ui::UiDelegate(this, &C::OnRowClick));
        row.pImage->EventHint.Detach(ui::UiDelegate(this, &C::OnRowHint));
        // Clears the widget pointers and the item pointer together, so no row refers to a released
        // widget.
        row = auc::SAucRow{};
    }
    m_List.pScroll = m_List.pNext = m_List.pPrev = nullptr;
    m_BidBoxes = {};
    m_MoneyBoxes = {};
    // The nodes belong to the tree widget. The categories themselves stay, and with them the codes
    // and parents that the filter needs.
    for (SAucCategory& c : m_Categories) c.node = nullptr;
    // Has to come last: the detaching above still reaches the widgets through m_Widgets.
    m_Widgets.ReleaseAll();
}

// Loads the table from disk and writes it back out as comma-separated text, because BuildTree
// takes text and not a table.
bool CAucViewForm::LoadTree() {
    // The region's table first, then the common one.
    qv_base::QvCsv table;
    std::string path = GetLocalDir() + TABLE;
    if (!table.Load(path.c_str())) {
        path = GetCommonDir() + TABLE;
        if (!table.Load(path.c_str())) {
            // Both folders have failed by now, so the message gives the common name and not one of
            // the two paths.
            if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("auction: cannot read '%s'\n", TABLE);
            return false;
        }
    }
    std::string text;
    for (int32_t line = 0; line < table.GetLineCount(); ++line) {
        for (int32_t c = 0; c < table.GetColumnCount(); ++c) {
            if (c != 0) text += ',';
            const char* cell = table.GetCell(line, c);
            text += cell != nullptr ? cell : "";
        }
        text += '\n';
    }
    if (!BuildTree(text)) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("auction: '%s' refused\n", path.c_str());
        return false;
    }
    return true;
}

// Parses into a local list first, so a refused text leaves the tree and the current categories as
// they were.
bool CAucViewForm::BuildTree(const std::string& text) {
    std::vector<SAucCategory> nodes;
    std::string error;
    if (!ParseAuctionCategories(text, nodes, error)) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("auction categories: %s\n", error.c_str());
        return false;
    }
    auto* tree = dynamic_cast<ui::QvUiTree*>(m_Widgets[W_TREE]);
    if (tree != nullptr) {
        tree->Clear();
        for (SAucCategory& node : nodes) {
            // The parent's node is already set, because parents come before their children in the
            // list.
            ui::SUiTreeNode* parent = node.parent >= 0 ? nodes[size_t(node.parent)].node : nullptr;
            node.node = tree->InsertNode(node.text.c_str(), parent, nullptr);
            if (node.node == nullptr) return false;
            if (parent != nullptr) tree->Expand(parent);   // the second level shows at once
        }
        tree->UpdateLayout();
    }
    m_Categories = std::move(nodes);
    // The remembered category was an index into the old list and means nothing in the new one.
    m_nCategory = -1;
    m_bSingleCategory = m_Categories.size() == 1;
    return true;
}

// With widgets, the form's real visibility decides. Without them, the form counts as shown only if
// Show() was called and the owner's frame is shown as well.
bool CAucViewForm::IsShown() const {
    return m_Widgets.Bound() ? m_Widgets[W_FORM]->IsVisible() : m_bShown && m_pOwner != nullptr && m_pOwner->IsFrameShown();
}

void CAucViewForm::Refresh() {
    if (!IsShown()) return;
    (void)RefreshWithNpc();
    auc::SetShown(m_Widgets[W_FORM], true);
}

// The list is refreshed only if the owner could show the portrait. m_nPortraitNpc remembers whose
// picture is in place; ReleaseWidgets sets it to 0 to have it drawn anew.
bool CAucViewForm::RefreshWithNpc() {
    if (m_pOwner == nullptr || !m_pOwner->ShowNpcPortraitOn(m_Widgets[W_PORTRAIT], m_nPortraitNpc)) return false;
    RefreshList();
    return true;
}

void CAucViewForm::Show() {
    // Set before the refresh, because without widgets IsShown() reads this flag when RefreshList
    // decides on the count line.
    m_bShown = true;
    auc::SetShown(m_Widgets[W_FORM], true);
    // The tree lays its nodes out where it is shown.
    if (auto* tree = dynamic_cast<ui::QvUiTree*>(m_Widgets[W_TREE])) tree->UpdateLayout();
    (void)RefreshWithNpc();
}

void CAucViewForm::Hide() {
    m_bShown = false;
    auc::SetShown(m_Widgets[W_FORM], false);
    // The count line is a sibling of the form, not a child, so hiding the form does not hide it.
    auc::SetShown(m_Widgets[W_COUNT_LINE], false);
}

void CAucViewForm::OnClose(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // Closes the owner's whole window, not just this form.
    if (m_pOwner != nullptr) m_pOwner->Hide();
}

void CAucViewForm::ShowMoney() {
    CGameUser* user = GetUser();
    if (user == nullptr) return;
    std::string g, s, c;
    auc::SplitMoney(uint32_t(user->GetMoney()), g, s, c);
    // Rewrites the boxes only when one of the three texts differs, so repeated refreshes with the
    // same money touch no widget.
    if (g != m_MoneyBoxes.gold || s != m_MoneyBoxes.silver || c != m_MoneyBoxes.copper)
        m_MoneyBoxes.Set(uint32_t(user->GetMoney()));
}

// Draws the system's current results and brings the selection back in line with them, since they
// may have changed since the row was picked.
void CAucViewForm::RefreshList() {
    CGameSystemAuction_Clt* system = m_pOwner != nullptr ? m_pOwner->GetSystem() : nullptr;
    if (system == nullptr) return;
    const auto& results = system->GetBrowseResults();
    m_bCount = !results.empty();
    if (m_bCount) {
        // Pages count from 0 inside and from 1 on screen, hence the + 1 in the text.
        char buffer[128] = {};
        (void)FormatText(buffer, sizeof buffer, auc::Text("msg_auc_total"), system->GetBrowseTotal(),
                         m_List.curPage + 1);
        m_strCount = buffer;
        auc::SetText(m_Widgets[W_COUNT_LINE], m_strCount);
    }
    auc::SetShown(m_Widgets[W_COUNT_LINE], m_bCount && IsShown());
    ShowMoney();
    // Must run before SelectRow below, which refuses a row that has no item in it.
    m_List.Fill(results, true, system->GetBrowseTotal(), auc::ERowKind::Browse, GetUser());
    // The row on screen is the selection less the scroll offset: selection 9 at offset 7 is row 2,
    // while selection 3 at offset 7 gives -4, which is out of view.
    const int32_t row = m_List.selection - m_List.offset;
    if (m_List.selection >= int32_t(results.size())) {
        // The list has become shorter than the selection: index 5 is gone when only 5 results
        // remain.
        ClearSelection();
    } else if (m_List.selection >= 0 && row >= 0 && row < auc::ROWS) {
        // Selecting again renews the buttons for the listing's present state, and also writes the
        // suggested bid into the boxes again.
        SelectRow(row);
    } else {
        // A selection scrolled out of view loses only its highlight; it stays selected and its
        // buttons keep their state.
        m_List.HighlightRow(-1);
    }
    if (m_List.selection < 0) {
        SetEnabledFlag(W_BID, m_bBid, false);
        SetEnabledFlag(W_BUYOUT, m_bBuyOut, false);
    }
}

void CAucViewForm::SetEnabledFlag(int32_t widget, bool& flag, bool on) {
    // The member mirrors the widget's state, so it can be read when there is no widget.
    flag = on;
    auc::SetEnabled(m_Widgets[size_t(widget)], on);
}

void CAucViewForm::EnableSearch(bool on) { SetEnabledFlag(W_SEARCH, m_bSearch, on); }

// Leaves curPage alone, so the page being browsed survives; ResetFilters uses m_List.Reset()
// instead.
void CAucViewForm::ResetList() {
    m_List.maxPage = 0;
    m_List.selection = -1;
    m_List.onPage = 0;
    m_List.offset = 0;
}

void CAucViewForm::ResetFilters() {
    m_List.Reset();
    // An index out of range clears the category. The level, quality and school choices are not
    // touched here.
    OnSelectCategory(-2);
    m_strName.clear();
    auc::SetText(m_Widgets[W_NAME], "");
    SetUsableOnly(false);
}

// ---- the filter ----

void CAucViewForm::OnTreeSelect(ui::QvUiWidget*, ui::SUiEventArgs*) {
    auto* tree = dynamic_cast<ui::QvUiTree*>(m_Widgets[W_TREE]);
    const ui::SUiTreeNode* node = tree != nullptr ? tree->GetSelectedNode() : nullptr;
    // Finds the category by its node pointer. The test for null matters, because categories
    // without a tree widget have null nodes and would match an empty selection.
    for (size_t i = 0; i < m_Categories.size(); ++i)
        if (node != nullptr && m_Categories[i].node == node) return OnSelectCategory(int32_t(i));
}

// Picking works as a switch: with category 4 remembered, picking 4 again gives -1, meaning no
// category. BuildFilter reads m_nCategory, and the tree's selection is only made to follow it.
void CAucViewForm::OnSelectCategory(int32_t index) {
    auto* tree = dynamic_cast<ui::QvUiTree*>(m_Widgets[W_TREE]);
    // -2 (or the remembered node again) forgets the category.
    if (index < 0 || index >= int32_t(m_Categories.size()) || index == m_nCategory) {
        m_nCategory = -1;
        if (tree != nullptr) tree->SetSelectedNode(nullptr);
        return;
    }
    m_nCategory = index;
    if (tree != nullptr) tree->SetSelectedNode(m_Categories[size_t(index)].node);
}

// Writes the members and the boxes together, since BuildFilter reads the boxes when they exist and
// the members otherwise.
void CAucViewForm::SetFilterTexts(const std::string& name, const std::string& minLevel, const std::string& maxLevel) {
    m_strName = name;
    m_strMin = minLevel;
    m_strMax = maxLevel;
    auc::SetText(m_Widgets[W_NAME], name);
    auc::SetText(m_Widgets[W_MIN], minLevel);
    auc::SetText(m_Widgets[W_MAX], maxLevel);
}

void CAucViewForm::SetQuality(int32_t index) {
    // Takes a position, not a query value, and forces it into the table: with five entries, 9
    // becomes 4 and -1 becomes 0.
    m_nQuality = std::clamp(index, 0, int32_t(std::size(QUALITIES)) - 1);
    auc::SetText(m_Widgets[W_QUALITY], auc::Text(QUALITIES[m_nQuality].key));
}

void CAucViewForm::SetSchool(int32_t index) {
    // As with the quality, this is a position: 1 selects the entry whose query value is 0.
    m_nSchool = std::clamp(index, 0, int32_t(std::size(SCHOOLS)) - 1);
    auc::SetText(m_Widgets[W_SCHOOL], auc::Text(SCHOOLS[m_nSchool].key));
}

void CAucViewForm::SetUsableOnly(bool on) {
    m_bUsable = on;
    auc::SetChecked(m_Widgets[W_USABLE], on);
}

// The widget's text wins over the member, because the player may have typed into it since the
// member was set.
std::string CAucViewForm::BoxText(int32_t widget, const std::string& own) const {
    const ui::QvUiWidget* w = m_Widgets[size_t(widget)];
    return w != nullptr ? w->GetText() : own;
}

// Collects the query from what the form shows at this moment, including the page, so curPage must
// be set before this is called.
SAuctionQuery CAucViewForm::BuildFilter() const {
    SAuctionQuery filter;
    int32_t value = 0;
    // A level that is empty or not a number is sent as 0.
    filter.minLevel = StringToInt(BoxText(W_MIN, m_strMin), &value) ? value : 0;
    value = 0;
    filter.maxLevel = StringToInt(BoxText(W_MAX, m_strMax), &value) ? value : 0;
    filter.name = BoxText(W_NAME, m_strName);
    // Works back from the shown text to its value, so the texts within one table must differ, or
    // the first match wins. Without a widget the remembered position is used; an unknown text
    // counts as the first choice, "all".
    auto choice = [this](int32_t widget, const SChoice* choices, size_t count, int32_t own) {
        const ui::QvUiWidget* w = m_Widgets[size_t(widget)];
        if (w == nullptr) return choices[own].value;
        const std::string text = w->GetText();
        for (size_t i = 0; i < count; ++i)
            if (text == auc::Text(choices[i].key)) return choices[i].value;
        return choices[0].value;
    };
    filter.color = choice(W_QUALITY, QUALITIES, std::size(QUALITIES), m_nQuality);
    filter.school = choice(W_SCHOOL, SCHOOLS, std::size(SCHOOLS), m_nSchool);
    filter.flag = auc::IsChecked(m_Widgets[W_USABLE], m_bUsable) ? 1 : 0;
    filter.itemClass = ANY_CATEGORY;
    filter.itemSubClass = ANY_CATEGORY;
    if (m_nCategory >= 0) {
        // A child sends its parent's code as the class and its own as the subclass: a child with
        // code 5 under a parent with code 2 gives 2 and 5. A top-level category with code 2 gives
        // class 2 and leaves the subclass at ANY_CATEGORY.
        const SAucCategory& node = m_Categories[size_t(m_nCategory)];
        if (node.parent >= 0) {
            filter.itemClass = m_Categories[size_t(node.parent)].code;
            filter.itemSubClass = node.code;
        } else {
            filter.itemClass = node.code;
        }
    }
    filter.page = m_List.curPage;
    return filter;
}

void CAucViewForm::SendBrowse() {
    CGameSystemAuction_Clt* system = m_pOwner != nullptr ? m_pOwner->GetSystem() : nullptr;
    if (system == nullptr) return;
    (void)system->RequestBrowse(BuildFilter());
    // Search is switched off as soon as a request goes out, page changes included, so that clicks
    // don't pile up requests.
    EnableSearch(false);
}

void CAucViewForm::OnSearch() {
    // A new search starts at its first page, whatever page was shown.
    m_List.curPage = 0;
    SendBrowse();
    // The selection points into the old results, which are dropped next.
    ClearSelection();
    if (CGameSystemAuction_Clt* system = m_pOwner != nullptr ? m_pOwner->GetSystem() : nullptr)
        system->ClearBrowseResults();
    m_List.curPage = 0;
}

void CAucViewForm::OnNextPage() {
    // maxPage is the last page's index, not a count: with maxPage 2 the pages are 0, 1 and 2, and
    // page 2 has no next.
    if (m_List.curPage >= m_List.maxPage) return;
    ++m_List.curPage;
    SendBrowse();
    // Both page buttons go off with the request, so a quick second click can't skip a page. bNext
    // and bPrev record the same state.
    auc::SetEnabled(m_List.pNext, false);
    auc::SetEnabled(m_List.pPrev, false);
    m_List.bNext = m_List.bPrev = false;
    // An index from the old page would point at a different listing on the new one.
    ClearSelection();
    m_List.ScrollToMin();
}

void CAucViewForm::OnPrevPage() {
    // Page 0 is the first, so curPage never goes negative here.
    if (m_List.curPage <= 0) return;
    --m_List.curPage;
    SendBrowse();
    auc::SetEnabled(m_List.pNext, false);
    auc::SetEnabled(m_List.pPrev, false);
    m_List.bNext = m_List.bPrev = false;
    ClearSelection();
    m_List.ScrollToMin();
}

// ---- rows ----

void CAucViewForm::ClearSelection() {
    // Keeps the rule that bid and buy-out are off whenever nothing is selected.
    SetEnabledFlag(W_BID, m_bBid, false);
    SetEnabledFlag(W_BUYOUT, m_bBuyOut, false);
    m_List.selection = -1;
    m_List.HighlightRow(-1);
}

// Selects the listing shown in the given row and sets the buttons and the suggested bid for it. A
// row that is empty, out of range or past the end of the results leaves the present selection
// unchanged.
void CAucViewForm::SelectRow(int32_t row) {
    if (row < 0 || row >= auc::ROWS || m_List.rows[size_t(row)].m_pIns == nullptr) return;
    CGameSystemAuction_Clt* system = m_pOwner != nullptr ? m_pOwner->GetSystem() : nullptr;
    const int32_t index = m_List.offset + row;
    if (system == nullptr || index >= int32_t(system->GetBrowseResults().size())) return;
    m_List.HighlightRow(row);
    m_List.selection = index;
    const SAuctionItem& listing = system->GetBrowseResults()[size_t(index)];
    CGameUser* user = GetUser();
    // A buyerId of 0 means nobody has bid, so it must not be compared with the user's id.
    const bool holder = user != nullptr && listing.buyerId != 0 && listing.buyerId == uint64_t(user->GetDbId());
    // Whoever holds the highest bid can't bid against themselves, but may still buy out.
    SetEnabledFlag(W_BID, m_bBid, !holder);
    // A uniquePrice of 0 means the listing has no buy-out price.
    SetEnabledFlag(W_BUYOUT, m_bBuyOut, listing.uniquePrice != 0);
    m_BidBoxes.Set(SuggestBid(listing));
}

// Sets the texts as given, without checking them; the amount is worked out only when OnBid calls
// NormaliseBid.
void CAucViewForm::SetBidTexts(const std::string& gold, const std::string& silver, const std::string& copper) {
    m_BidBoxes.gold = gold;
    m_BidBoxes.silver = silver;
    m_BidBoxes.copper = copper;
    auc::SetText(m_BidBoxes.pGold, gold);
    auc::SetText(m_BidBoxes.pSilver, silver);
    auc::SetText(m_BidBoxes.pCopper, copper);
}

void CAucViewForm::OnBid() {
    CGameSystemAuction_Clt* system = m_pOwner != nullptr ? m_pOwner->GetSystem() : nullptr;
    // The results may have shrunk since the row was picked, so the index is checked again.
    if (system == nullptr || m_List.selection < 0 ||
        m_List.selection >= int32_t(system->GetBrowseResults().size()))
        return;
    const uint32_t amount = NormaliseBid();
    const SAuctionItem& listing = system->GetBrowseResults()[size_t(m_List.selection)];
    // Only a lower amount is stopped here: at a bidPrice of 500, 499 is refused and 500 is sent.
    // After a refusal the selection stays, so the player can correct the amount.
    if (amount < listing.bidPrice) {
        auc::SystemLine("msg_auc_need_higher_price", auc::CHAT_FLAGS_SALE);
        return;
    }
    (void)system->RequestBid(listing.auctionItemId, amount);
    ClearSelection();
}

void CAucViewForm::OnBuyOut() {
    CGameSystemAuction_Clt* system = m_pOwner != nullptr ? m_pOwner->GetSystem() : nullptr;
    if (system == nullptr || m_List.selection < 0 ||
        m_List.selection >= int32_t(system->GetBrowseResults().size()))
        return;
    const SAuctionItem& listing = system->GetBrowseResults()[size_t(m_List.selection)];
    if (listing.uniquePrice == 0) return;
    CGsItem* items = GetItemSystem();
    // The name is only for the question; if the item or its class can't be found, the question is
    // asked with an empty name.
    const CItemClass* row = items != nullptr && listing.item != nullptr ? items->FindItemClass(listing.item->GetClassId())
                                                                          : nullptr;
    char buffer[256] = {};
    (void)FormatText(buffer, sizeof buffer, auc::Text("msg_auc_unique_ask"), row != nullptr ? row->Name.c_str() : "");
    // The box keeps the listing and price it asked about: 302 and 303 may
    // change the results while it is open.
    const uint64_t id = listing.auctionItemId;
    const uint32_t price = listing.uniquePrice;
    CGameClient* client = GetGameClient();
    IClientUi* clientUi = client != nullptr ? client->GetUi() : nullptr;
    // Without a client UI there is nobody to ask, so nothing is sent. The callback holds a plain
    // pointer to this form, which therefore has to outlive the box.
    if (clientUi != nullptr) (void)clientUi->ShowQuestionBox(EBoxOthers::Close, buffer, [this, id, price] { OnConfirmBuyOut(id, price); }, [] {});
}

// A buy-out is an ordinary bid at the buy-out price. It uses the id and price from the question
// and does not look at the current selection, which may have moved.
void CAucViewForm::OnConfirmBuyOut(uint64_t listingId, uint32_t price) {
    CGameSystemAuction_Clt* system = m_pOwner != nullptr ? m_pOwner->GetSystem() : nullptr;
    if (system == nullptr) return;
    (void)system->RequestBid(listingId, price);
    ClearSelection();
}

// A sender that belongs to no row needs no check here, since SelectRow refuses a negative row.
void CAucViewForm::OnRowClick(ui::QvUiWidget* sender, ui::SUiEventArgs*) { SelectRow(m_List.RowOf(sender)); }

void CAucViewForm::OnRowWheel(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    if (args == nullptr) return;
    // The negative divisor turns the direction round and the division drops the rest: 120 gives
    // -1, -120 gives 1, and anything smaller than 100 either way gives 0.
    m_List.ScrollBy(int32_t(args->GetInt(0)) / -100);
}

// Builds the tip when the hint is asked for, so it describes the item that is in the row at that
// moment.
void CAucViewForm::OnRowHint(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const int32_t row = m_List.RowOf(sender);
    CGsItemClt* items = GetItemClt();
    if (row < 0 || items == nullptr || sender == nullptr) return;
    const CItemInstance* item = m_List.rows[size_t(row)].m_pIns;
    if (item == nullptr) return;
    ui::QvUiRichText rich;
    // The row keeps its item as const, but BuildItemTip takes a non-const pointer, hence the cast.
    items->BuildItemTip(rich, GetUser(), const_cast<CItemInstance*>(item), nullptr, nullptr, false);
    sender->SetHintRichText(&rich);
}
