/*
 * Keeps a list of menu entries sorted by their order value and mirrors it into the desktop's popup
 * widget. A load splits the table into keyed and extended rows and subscribes the menu to its
 * events, so it has to succeed before the events can open a menu. Show records the target, empties
 * the list and broadcasts; the handlers answer during that call through AddListenerItem, which
 * inserts one entry and redraws the widget. The widget reports back by line number, which Dispatch
 * matches with the index stored in the entries. Hiding calls the listeners a last time and resets
 * the target.
 */
#include "ui_popmenu.h"

#include "client_globals.h"
#include "game_client.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "gs_chat_send.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_table.h"
#include "qvui_button.h"
#include "qvui_clipboard.h"
#include "qvui_desktop.h"
#include "qvui_hold.h"
#include "qvui_listbox.h"
#include "qvui_popupmenu.h"
#include "res_language.h"
#include "ui_log_impl.h"
#include "ui_main.h"

#include <algorithm>

QV_EVENT_MAP_NONE(CUIPopmenu)
QV_OBJECT_IMPLEMENT(CUIPopmenu, CGameObject, 0);

namespace {

ui::QvUiDesktop* MenuDesktop() { return GetUiMain() ? GetUiMain()->GetDesktop() : nullptr; }

// Looked up anew on each use. Null means there is no UI, no desktop or no popup of this type;
// callers then keep the entry list up to date without drawing it.
ui::QvUiPopupMenu* MenuWidget() {
    ui::QvUiDesktop* desktop = MenuDesktop();
    return desktop ? dynamic_cast<ui::QvUiPopupMenu*>(desktop->GetPopupMenu()) : nullptr;
}

// The match is exact and case-sensitive. An empty or unknown target cell gives TYPE_OTHER, so such
// a row is offered to targets of that type, not to every target.
int32_t MenuTargetType(const std::string& text) {
    if (text == "player") return SPopmenuObject::TYPE_PLAYER;
    if (text == "npc") return SPopmenuObject::TYPE_NPC;
    if (text == "pet") return SPopmenuObject::TYPE_PET;
    return SPopmenuObject::TYPE_OTHER;
}

bool MenuIsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

CUIPopmenu::~CUIPopmenu() {
    // The global is cleared only while it still names this menu, so destroying one menu does not
    // unregister another that has been set since.
    if (GetUiPopmenu() == this) SetUiPopmenu(nullptr);
    // The desktop's widget outlives the menu: none of our handlers stays on it.
    if (ui::QvUiPopupMenu* menu = m_pAttached) {
        // The delegates name the same object and methods that Show and Rebuild attach; a handler
        // added there needs its counterpart here.
        menu->EventHide.Detach(ui::UiDelegate(this, &CUIPopmenu::OnMenuHide));
        menu->GetChooseEvent().Detach(ui::UiDelegate(this, &CUIPopmenu::OnItemClick));
        menu->GetEnterEvent().Detach(ui::UiDelegate(this, &CUIPopmenu::OnItemEnter));
        menu->GetLeaveEvent().Detach(ui::UiDelegate(this, &CUIPopmenu::OnItemLeave));
        // Released last, because the reference taken in HoldWidget is what keeps the widget usable
        // while the handlers are detached.
        menu->Release();
        m_pAttached = nullptr;
    }
}

uint32_t CUIPopmenu::ParseColor(std::string_view cell) {
    if (cell.size() <= 1) return 0;
    uint64_t value = 0;
    // The first character is skipped whatever it is, and reading stops at the first character that
    // is not a hexadecimal digit: "#12" gives 1 * 16 + 2 = 0x12, "#zz" gives 0.
    for (size_t i = 1; i < cell.size() && MenuIsHexDigit(cell[i]); ++i) {
        const char c = cell[i];
        // Setting bit 0x20 folds upper case to lower: 'F' becomes 'f', and 'f' - 'a' + 10 is 15.
        // The loop condition has already ruled out other characters.
        const uint32_t digit = c <= '9' ? uint32_t(c - '0') : uint32_t((c | 0x20) - 'a' + 10);
        value = std::min<uint64_t>(value * 16 + digit, 0xFFFFFFFFull);   // more digits saturate
    }
    return uint32_t(value);
}

int32_t CUIPopmenu::ParseInt(std::string_view cell) {
    size_t i = 0;
    while (i < cell.size() && (cell[i] == ' ' || cell[i] == '\t')) ++i;
    bool negative = false;
    // One sign at most is taken, so a second one ends the number at once and "--4" reads 0.
    if (i < cell.size() && (cell[i] == '-' || cell[i] == '+')) negative = cell[i++] == '-';
    // The magnitude may reach INT32_MAX + 1, so that "-2147483648" negates to exactly INT32_MIN; a
    // positive value is cut to INT32_MAX afterwards. Capping after every digit keeps the 64-bit
    // product from overflowing however long the cell is.
    int64_t value = 0;
    for (; i < cell.size() && cell[i] >= '0' && cell[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (cell[i] - '0'), int64_t(INT32_MAX) + 1);
    value = negative ? -value : std::min<int64_t>(value, INT32_MAX);
    return int32_t(value);
}

bool CUIPopmenu::IsCommandSafeName(std::string_view name) {
    if (name.empty()) return false;
    for (const char c : name) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters; the cast lets names with such bytes pass.
        const auto byte = uint8_t(c);
        // Blanks split a command's arguments and ';' separates commands.
        if (byte <= 0x20 || byte == 0x7F || c == ';') return false;
    }
    return true;
}

bool CUIPopmenu::Init() {
    CGameClient* client = GetGameClient();
    // The table name is appended without a separator, so the locale folder has to end in one.
    // Without a client the path is relative to the working directory.
    const std::string path = (client ? client->GetLocaleDir() : std::string()) + TABLE;
    return InitFromFile(path.c_str());
}

bool CUIPopmenu::InitFromFile(const char* path) {
    qv_base::QvCsv table;
    if (!table.Load(path, &GetMessageText)) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("popup menu: cannot read '%s'\n", path);
        return false;
    }
    return InitFromTable(table, path);
}

bool CUIPopmenu::InitFromTable(qv_base::QvTable& table, const char* path) {
    int32_t idLine = -1;
    int32_t idColumn = -1;
    if (!table.Find("ID", &idLine, &idColumn) || idLine <= 0) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("popup menu: '%s' has no \"ID\" row after its first line\n", path);
        return false;
    }
    // Read into locals first, so a table that fails leaves nothing half-loaded.
    std::vector<SPopmenuConfig> extend;
    std::unordered_map<std::string, SPopmenuConfig> configs;
    for (int32_t line = idLine + 1; line < table.GetLineCount(); ++line) {
        SPopmenuConfig row;
        row.strId = table.GetCellByName(line, "STRID");
        row.strTitle = table.GetCellByName(line, "title");
        row.strTarget = table.GetCellByName(line, "target");
        row.strCmd = table.GetCellByName(line, "cmd");
        row.nPriv = ParseInt(table.GetCellByName(line, "priv"));
        row.nOrder = ParseInt(table.GetCellByName(line, "order"));
        row.dwBgColor = ParseColor(table.GetCellByName(line, "bgcolor"));
        row.dwTextColor = ParseColor(table.GetCellByName(line, "textcolor"));
        if (row.strId.empty()) {
            extend.push_back(std::move(row));
        } else {
            // The key is copied out first because the row, its strId included, is moved from in
            // the same call.
            const std::string key = row.strId;
            configs.insert_or_assign(key, std::move(row));   // a later row of a key wins
        }
    }
    m_vecExtendRows = std::move(extend);
    m_mapConfigs = std::move(configs);
    // A reload must not register the handlers twice. Without a broadcast the flag stays false, so
    // a later load tries again.
    if (!m_bSubscribed) {
        if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
            broadcast->AddListener(&g_evPopPopmenu, this, &CUIPopmenu::OnPopPopmenu);
            broadcast->AddListener(&g_evReflashPopmenu, this, &CUIPopmenu::OnReflashPopmenu);
            broadcast->AddListener(&g_evPopmenuAddItem, this, &CUIPopmenu::OnPopmenuAddItem);
            m_bSubscribed = true;
        }
    }
    return true;
}

// The pointer leads into the map and is good only until the next successful load replaces it.
const SPopmenuConfig* CUIPopmenu::FindConfig(const std::string& key) const {
    auto it = m_mapConfigs.find(key);
    return it == m_mapConfigs.end() ? nullptr : &it->second;
}

// Without a user the level is 0, which hides every row that asks for more.
int32_t CUIPopmenu::PrivLevel() const {
    const CGameUser* user = ::GetUser();
    return user ? user->GetPrivLevel() : 0;
}

// Fills the entry from the keyed row, or returns false and leaves it untouched. The row's command
// is not copied, so the listener of a "builtin" entry receives an empty one.
bool CUIPopmenu::GetItemConfig(SPopmenuObject*, SPopmenuItem* out, const std::string& key) {
    const SPopmenuConfig* row = FindConfig(key);
    if (!row || !out || PrivLevel() < row->nPriv) return false;
    out->strText = row->strTitle;
    out->dwBgColor = row->dwBgColor;
    out->dwTextColor = row->dwTextColor;
    out->nOrder = row->nOrder;
    return true;
}

bool CUIPopmenu::CopyText(const std::string& text) {
    ui::QvUiDesktop* desktop = MenuDesktop();
    ui::IUiClipboard* clipboard = desktop ? desktop->GetClipboard() : nullptr;
    return clipboard && clipboard->SetText(text);
}

void CUIPopmenu::ClearItems() { m_listItems.clear(); }

void CUIPopmenu::Show(SPopmenuObject* target) {
    ClearItems();
    if (!target) return;
    // Copied because the listeners get this record on later clicks and on closing, when the
    // caller's may be gone.
    m_Target = *target;
    ui::QvUiPopupMenu* menu = MenuWidget();
    if (menu) {
        menu->Clear();
        if (ui::QvUiListBox* list = menu->GetList()) {
            if (ui::QvUiButton* header = list->GetColumnWidget(0)) {
                header->SetAlign(HEADER_ALIGN);
                std::string title = m_Target.strName;
                if (!m_Target.bOnline) title += GetMessageText("msg_popmenu_offline_flag");
                header->SetText(title.c_str());
            }
        }
        menu->EventHide.Attach(ui::UiDelegate(this, &CUIPopmenu::OnMenuHide));   // once: a second is ignored
        HoldWidget(menu);
    }
    // The record passed in, as the systems may compare it by address.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(m_Target.bOnline ? &g_evPopmenuAddItem : &g_evPopmenuAddOfflineItem,
                             static_cast<void*>(target));
    // The check works only because the handlers have run inside SendEvent and added their entries
    // by now.
    if (m_listItems.empty() && menu) menu->Hide();
}

void CUIPopmenu::AddListenerItem(std::unique_ptr<CPopmenuListener> listener, SPopmenuObject* target,
                                 const std::string& text, const std::string& cmd, int32_t order, uint32_t bgcolor,
                                 uint32_t textcolor, const std::string& param1, const std::string& param2) {
    SPopmenuItem entry;
    entry.nOrder = order;
    entry.pListener = std::move(listener);
    // The command "builtin" turns the text into a table key. The row then supplies title, colours
    // and order, and overrides the order passed in: "Trade" added with 100 lands at the row's 30.
    if (cmd != "builtin") {
        entry.strText = text;
        entry.strCmd = cmd;
        entry.dwBgColor = bgcolor;
        entry.dwTextColor = textcolor;
    } else if (!GetItemConfig(target, &entry, text)) {
        return;   // the listener goes with the entry
    }
    // Only the shown text is filled in, never the command. An empty parameter leaves its
    // placeholder standing.
    if (!param1.empty()) ReplaceFirst(entry.strText, "$param1$", param1);
    if (!param2.empty()) ReplaceFirst(entry.strText, "$param2$", param2);
    // Zero stands for "no colour given", from the caller or from an empty cell, and becomes white.
    // The background keeps its zero.
    if (entry.dwTextColor == 0) entry.dwTextColor = 0xFFFFFFFF;
    // Inserting before the first strictly greater order keeps equal orders in order of arrival:
    // 10, 5, 10 becomes 5, 10, 10 with the later ten last.
    auto at = std::find_if(m_listItems.begin(), m_listItems.end(),
                           [&](const SPopmenuItem& item) { return item.nOrder > entry.nOrder; });
    m_listItems.insert(at, std::move(entry));

    ui::QvUiPopupMenu* menu = MenuWidget();
    if (!menu) {
        // Rebuild does the numbering otherwise; Dispatch needs it with or without a widget.
        int32_t index = 0;
        for (SPopmenuItem& item : m_listItems) item.nIndex = index++;
        return;
    }
    Rebuild(menu);
    ui::QvUiDesktop* desktop = MenuDesktop();
    // Read after Rebuild has fitted the size and before the desktop shows the menu, so that a
    // refresh puts the menu back where it was with room for the new entry.
    const ui::SUiRect kept = menu->GetRect();
    if (desktop) desktop->ShowPopupMenu();
    if (m_bKeepPosition) menu->SetRect(kept, true, true, true);
}

void CUIPopmenu::HoldWidget(ui::QvUiPopupMenu* menu) {
    // Returning early for the same widget keeps the count at one reference, however often the menu
    // is rebuilt.
    if (m_pAttached == menu) return;
    if (m_pAttached) m_pAttached->Release();
    menu->AddRef();
    m_pAttached = menu;
}

void CUIPopmenu::Rebuild(ui::QvUiPopupMenu* menu) {
    const ui::UiHold hold(menu);
    HoldWidget(menu);
    menu->Clear();
    menu->GetChooseEvent().Attach(ui::UiDelegate(this, &CUIPopmenu::OnItemClick));
    menu->GetEnterEvent().Attach(ui::UiDelegate(this, &CUIPopmenu::OnItemEnter));
    menu->GetLeaveEvent().Attach(ui::UiDelegate(this, &CUIPopmenu::OnItemLeave));
    int32_t index = 0;
    for (SPopmenuItem& item : m_listItems) {
        // Every entry is renumbered, since an insertion shifts those after it: an entry at 0 moves
        // to 1 when a lower order arrives.
        item.nIndex = index++;
        if (!menu->AddItem(item.strText.c_str(), item.dwTextColor, true)) {
            if (qv_base::QvLog* log = qv_base::GetLogger()) log->Warn("popup menu: line %d not added\n", item.nIndex);
        }
    }
    menu->AdjustSize();
}

void CUIPopmenu::OnPopmenuAddItem(void* target) {
    auto* object = static_cast<SPopmenuObject*>(target);
    if (!object || !object->bOnline) return;
    const int32_t priv = PrivLevel();
    // The name goes into a command line that is sent: one that could change
    // the command (a blank, a control byte, a separator) gets no extended entry.
    const bool safeName = IsCommandSafeName(object->strName);
    // Walks by index and asks for the size each time, as a reload during AddItem would invalidate
    // iterators.
    for (size_t i = 0; i < m_vecExtendRows.size(); ++i) {
        const SPopmenuConfig row = m_vecExtendRows[i];   // a copy: a listener may reload the table
        if (MenuTargetType(row.strTarget) != object->nType) continue;
        // Title and command both count, because an id of 0 would be written into either as a plain
        // "0".
        const bool needsId = row.strTitle.find("$objid$") != std::string::npos ||
                             row.strCmd.find("$objid$") != std::string::npos;
        if (needsId && object->nId == 0) continue;
        if (priv < row.nPriv) continue;
        // Only the command matters here, as a title is merely displayed. "Bo;x" still gets an
        // entry whose title shows the name while its command uses the id.
        const bool needsName = row.strCmd.find("$name$") != std::string::npos;
        if (needsName && !safeName) continue;
        std::string title = row.strTitle;
        std::string cmd = row.strCmd;
        const std::string id = std::to_string(object->nId);
        for (std::string* text : {&title, &cmd}) {
            // The id goes in before the name, so a name that itself contains "$objid$" is not
            // expanded.
            ReplaceFirst(*text, "$objid$", id);
            ReplaceFirst(*text, "$name$", object->strName);
        }
        AddItem<CUIPopmenu, &CUIPopmenu::OnPopmenuExtend>(this, object, title, cmd, row.nOrder, row.dwBgColor,
                                                          row.dwTextColor, "", "");
    }
}

void CUIPopmenu::OnPopmenuExtend(SPopmenuObject*, EMode mode, const std::string& cmd) {
    // Enter, leave and close arrive here too; without the check, moving over the line would send
    // the command.
    if (mode == PM_CLICK) SendChatText(cmd.c_str());
}

void CUIPopmenu::OnReflashPopmenu(void* target) {
    auto* object = static_cast<SPopmenuObject*>(target);
    if (object) {
        // Targets are matched by name alone, so a record with another id but the same name
        // replaces the current one.
        if (object->strName != m_Target.strName) return;
        // Set before Show, because the entries are placed while Show is still broadcasting.
        m_bKeepPosition = true;
        m_Target = *object;
    } else {
        // OnMenuHide empties the target, so an empty name means that no menu is open to refresh.
        if (m_Target.strName.empty()) return;
        m_bKeepPosition = true;
    }
    SPopmenuObject current = m_Target;   // Show copies from it
    Show(&current);
}

void CUIPopmenu::Dispatch(ui::SUiEventArgs* args, EMode mode) {
    if (!args) return;
    const int32_t line = args->GetInt(0);
    for (SPopmenuItem& item : m_listItems) {
        if (item.nIndex != line) continue;
        // The listener may open another menu, which replaces the entries:
        // call through copies that outlive that.
        const std::string cmd = item.strCmd;
        if (item.pListener) item.pListener->Invoke(&m_Target, mode, cmd);
        // Leaves at once: the listener may have replaced the list, and stepping the loop on would
        // use a dead iterator.
        return;
    }
}

void CUIPopmenu::OnItemClick(ui::QvUiWidget*, ui::SUiEventArgs* args) { Dispatch(args, PM_CLICK); }
void CUIPopmenu::OnItemEnter(ui::QvUiWidget*, ui::SUiEventArgs* args) { Dispatch(args, PM_ENTER); }
void CUIPopmenu::OnItemLeave(ui::QvUiWidget*, ui::SUiEventArgs* args) { Dispatch(args, PM_LEAVE); }

void CUIPopmenu::OnMenuHide(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // A listener may open another menu while it closes, which replaces the
    // entries: walk them aside and put them back unless that happened.
    std::list<SPopmenuItem> closing;
    // The swap also leaves m_listItems empty, which is how the check below tells whether a
    // listener has added new entries.
    closing.swap(m_listItems);
    SPopmenuObject target = m_Target;
    for (SPopmenuItem& item : closing)
        if (item.pListener) item.pListener->Invoke(&target, PM_CLOSE, item.strCmd);
    // Still empty: the old entries return and the state is reset. Otherwise the new menu keeps its
    // target and position flag, and the old entries are destroyed on return.
    if (m_listItems.empty()) {
        m_listItems.swap(closing);
        m_Target = SPopmenuObject{};
        m_bKeepPosition = false;
    }
}
