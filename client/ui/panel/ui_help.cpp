/*
 * Turns game events and script calls into waiting prompts, and the rows of a table into a list of
 * pages. Init binds the widgets, fills the topic list, loads the script and only then attaches
 * handlers and subscribes. An event calls a function of the script, the script calls back through
 * the global instance, and Offer stores the text in the first slot whose button is hidden; a click
 * opens it and empties the slot. A button's visibility is thus the only mark of a taken slot.
 * Release undoes the bindings in an order that keeps late events away from the script.
 */
#include "ui_help.h"

#include "client_globals.h"
#include "game_client.h"
#include "game_expression_clt.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "gs_item_equipment.h"
#include "gs_item_instance.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_file_path.h"
#include "qv_ini.h"
#include "qv_log.h"
#include "qv_script_mgr.h"
#include "qv_table.h"
#include "qvui_editbox.h"
#include "qvui_listbox.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"
#include "res_language.h"
#include "res_loader.h"
#include "ui_layer_world.h"
#include "ui_log_impl.h"
#include "ui_main.h"

QV_EVENT_MAP_NONE(CUiHelp)
QV_OBJECT_IMPLEMENT(CUiHelp, CGameObject, 0);

namespace {

// Functions registered with Lua are plain functions without an object, so they reach the help
// through this pointer. The instance constructed last holds it.
CUiHelp* g_pUiHelp = nullptr;

qv_base::QvEventBroadcast* HelpBroadcast() { return qv_base::qvGetEngineBroadcast(); }

// The failed-check line of the interface's windows.
void GameUiError(const char* condition, int line, const char* operation) { UiProcessError(condition, line, operation); }

// Gives 0 while there is no player, so a script may ask at any time without a check of its own.
int32_t LuaGetUserLevel() {
    CGameUser* user = GetUser();
    return user ? int32_t(user->GetAttr().Level) : 0;
}

// The step through uint8_t keeps the result within 0 to 255: a stored -1 reaches the script as
// 255, not as a negative number.
int32_t LuaGetUserParty() {
    CGameUser* user = GetUser();
    return user ? int32_t(uint8_t(user->GetAttr().Party)) : 0;
}

// The level of the item in equipment slot 0. No player, no equipment and an empty slot all give 0,
// which a script can't tell from an item of level 0.
int32_t LuaGetMainTrumpLev() {
    CGameUser* user = GetUser();
    const CCreatureEquipments* worn = user ? user->GetEquipments() : nullptr;
    const CItemInstance* item = worn ? worn->GetEquipment(0) : nullptr;
    return item ? item->GetItemLevel() : 0;
}

// A null key is looked up as an empty one and a missing text becomes "", so the script can join
// the result to a string without a nil check.
const char* LuaLanFind(const char* key) {
    const char* text = GetMessageText(key ? key : "");
    return text ? text : "";
}

// Offer's answer is dropped: the script doesn't learn whether a button was lit, prompts are off or
// all slots were taken.
void LuaSetPromptMsg(const char* text) {
    if (CUiHelp* help = GetUiHelp()) (void)help->SetPromptMsg(text);
}

void LuaSetPromptFile(const char* fileName) {
    if (CUiHelp* help = GetUiHelp()) (void)help->SetPromptFile(fileName);
}

// Null when there is no script manager or it is of another class; both callers check for that.
qv_base::QvScriptMgr* ScriptManager() { return dynamic_cast<qv_base::QvScriptMgr*>(GetScriptMgr()); }

}  // namespace

CUiHelp* GetUiHelp() { return g_pUiHelp; }

std::string HelpDirectory() { return GetResTableDir() + "help/"; }

// Null and empty names are refused as well, and logged as ''. The operation is the caller's name,
// so the log shows which path brought the name in.
bool IsSafeHelpName(const char* name, const char* operation) {
    if (name && *name && qv_base::qvIsSafeRelativePath(name)) return true;
    if (qv_base::QvLog* log = qv_base::GetLogger())
        log->Error("%s: the help file '%s' leaves the game's folder; refused\n", operation, name ? name : "");
    return false;
}

void ReplaceHelpExpressions(ui::QvUiRichText* content) {
    if (content) ReplaceExprInRichText(*content);
}

// The chain stops at the first registration that fails, leaving the later functions unregistered.
bool RegisterHelpPlayerFunctions(qv_base::QvLuaScript& script) {
    return script.RegisterFunction("GetUserLevel", &LuaGetUserLevel) &&
           script.RegisterFunction("GetUserParty", &LuaGetUserParty) &&
           script.RegisterFunction("GetMainTrumpLev", &LuaGetMainTrumpLev);
}

qv_base::QvLuaScript* LoadHelpScript(const char* fileName) {
    qv_base::QvScriptMgr* scripts = ScriptManager();
    qv_base::QvLuaScript* script = scripts ? scripts->LoadScript(fileName, true) : nullptr;
    if (!script) qv_base::qvLogBaseError("Can not load the help script %s.\n", fileName);
    return script;
}

// Takes the caller's pointer by reference and clears it, even when the manager is already gone, so
// a second call does nothing and no stale pointer remains.
void UnloadHelpScript(qv_base::QvLuaScript*& script) {
    if (!script) return;
    if (qv_base::QvScriptMgr* scripts = ScriptManager()) scripts->UnloadScript(script);
    script = nullptr;
}

CUiHelp::CUiHelp() { g_pUiHelp = this; }

// The pointer is cleared only if it is still this object, so destroying an older instance doesn't
// cut the script functions off from a newer one.
CUiHelp::~CUiHelp() {
    Release();
    if (g_pUiHelp == this) g_pUiHelp = nullptr;
}

// Each failure returns at once and leaves what was bound so far for Release, which the destructor
// calls. Handlers and listeners come after the last step that can fail, so a help whose Init
// failed hears no events.
bool CUiHelp::Init() {
    static const char* const op = "CUiHelp::Init";
    UiLayerWorld* layer = GetWorldLayer();
    if (!m_refs.Find("layWorld.frmHelp", m_pFrmHelp)) return false;
    // Registered as soon as the frame is found. Release removes each frame whose pointer is set,
    // so the two stay paired even if a later lookup fails.
    if (layer) layer->AddEscWidget(m_pFrmHelp);
    if (!m_refs.Find("layWorld.frmHelp.lstHelpInfo", m_pLstHelpInfo) ||
        !m_refs.Find("layWorld.frmHelp.edtContext", m_pEdtContext) ||
        !m_refs.Find("layWorld.frmHelpbox", m_pFrmHelpbox))
        return false;
    if (layer) layer->AddEscWidget(m_pFrmHelpbox);
    if (!m_refs.Find("layWorld.frmHelpbox.edbHelpIndex", m_pEdbHelpIndex)) return false;
    static constexpr const char* BUTTONS[PROMPT_COUNT] = {"layWorld.btHelp", "layWorld.btHelp2", "layWorld.btHelp3"};
    // Every button starts hidden, which is what marks its slot as free for Offer.
    for (int i = 0; i < PROMPT_COUNT; ++i) {
        SHelpPrompt& prompt = m_aPrompts[size_t(i)];
        if (!m_refs.Find(BUTTONS[i], prompt.pButton)) return false;
        prompt.pButton->Hide();
    }
    auto* list = dynamic_cast<ui::QvUiListBox*>(m_pLstHelpInfo);
    auto* context = dynamic_cast<ui::QvUiEditBox*>(m_pEdtContext);
    auto* box = dynamic_cast<ui::QvUiEditBox*>(m_pEdbHelpIndex);
    // LoadTopics casts the list with static_cast and relies on this check having passed first.
    if (!UI_CHECK(list && context && box, op)) return false;   // widgets of another kind in the layout
    // The column has to exist before LoadTopics writes into cell 0 of each row.
    if (!list->InsertColumn(GetMessageText("help_reference"), LIST_WIDTH, TOPIC_COLOR, -1, 0, true)) return false;
    if (!LoadTopics()) return false;

    // The functions below are added after the load, so the script may use them inside its handlers
    // but shouldn't count on them in code that runs while the file loads.
    m_pScript = LoadHelpScript(SCRIPT_FILE);
    if (!m_pScript) return false;
    (void)RegisterHelpPlayerFunctions(*m_pScript);
    (void)m_pScript->RegisterFunction("LanFind", &LuaLanFind);
    (void)m_pScript->RegisterFunction("SetPromptMsg", &LuaSetPromptMsg);
    (void)m_pScript->RegisterFunction("SetPromptFile", &LuaSetPromptFile);
    m_strHelpDir = HelpDirectory();

    m_attached.Attach(list->EventSelChanged, ui::UiDelegate(this, &CUiHelp::OnSelectHelp));
    m_attached.Attach(context->EventHyperLink, ui::UiDelegate(this, &CUiHelp::OnContextLink));
    for (SHelpPrompt& prompt : m_aPrompts)
        m_attached.Attach(prompt.pButton->EventLClick, ui::UiDelegate(this, &CUiHelp::OnClickPrompt));
    // Set on both boxes during Init, before a topic or prompt can load a page, so expressions are
    // replaced from the first page on.
    context->SetBeforeAppend(&ReplaceHelpExpressions);
    box->SetBeforeAppend(&ReplaceHelpExpressions);

    // Without a broadcast the listeners stay null and Init still succeeds; the window works, but
    // no game event reaches the script.
    if (qv_base::QvEventBroadcast* broadcast = HelpBroadcast()) {
        m_apListeners = {broadcast->AddListener(&g_evConfigChange, this, &CUiHelp::Event_ConfigChange),
                         broadcast->AddListener(&g_evCre_LevelUp, this, &CUiHelp::Event_CreatureLevelUp),
                         broadcast->AddListener(&g_evaccept_task, this, &CUiHelp::Event_CreatureAccpetTask),
                         broadcast->AddListener(&g_evfinish_task, this, &CUiHelp::Event_CreatureFinishTask),
                         broadcast->AddListener(&g_evQV_FirstEnterWorld, this,
                                                &CUiHelp::Event_CreatureFirstEnterWorld)};
    }
    // Changes the line spacing alone: the column spacing is read back and passed in unchanged.
    context->SetSpacing(context->GetColSpacing(), LINE_SPACING);
    return true;
}

// Failures are logged under Init's name, as this is one of its steps.
bool CUiHelp::LoadTopics() {
    static const char* const op = "CUiHelp::Init";
    auto* list = static_cast<ui::QvUiListBox*>(m_pLstHelpInfo);
    qv_base::QvTable table(',');
    const std::string path = GetResTableDir() + TABLE_FILE;
    if (!table.Load(path.c_str(), &GetMessageText)) {
        GameUiError("nRetCode && \"Can not find the help.csv.\"", __LINE__, op);
        return false;
    }
    std::vector<SHelpEntry> topics;
    if (!CollectHelpTopics(table, topics)) {
        GameUiError("nTitleLine >= 0", __LINE__, op);
        return false;
    }
    // The topic's number is both its row in the list and its key in the map, which is how
    // OnSelectHelp gets from a selected row to a page. That holds because the numbers start at 0
    // and rows are appended in the same order. The name is copied into the cell before the entry
    // is moved away.
    for (SHelpEntry& entry : topics) {
        const int32_t n = entry.nLine;
        if (!list->InsertBlankLine(-1, true, -1) || !list->SetCellText(n, 0, entry.strName.c_str(), TOPIC_COLOR))
            return false;
        m_mapTopics[n] = std::move(entry);
    }
    return true;
}

bool CollectHelpTopics(qv_base::QvTable& table, std::vector<SHelpEntry>& topics) {
    topics.clear();
    const int32_t titleLine = table.FindLine("helpreference");
    if (titleLine < 0) return false;
    int32_t n = 0;
    for (int32_t line = titleLine + 1; line < table.GetLineCount(); ++line, ++n)
        topics.push_back({n, table.GetCellByName(line, "helpreference"), table.GetCellByName(line, "contentfile")});
    return true;
}

// The array is cleared afterwards, so calling this again removes nothing twice.
void CUiHelp::Unsubscribe() {
    if (qv_base::QvEventBroadcast* broadcast = HelpBroadcast())
        for (qv_base::QvEventListener*& listener : m_apListeners)
            if (listener) broadcast->RemoveListener(listener);
    m_apListeners.fill(nullptr);
}

// Listeners go before the script, so no event finds it unloaded. Handlers are detached and the Esc
// entries removed while the widget pointers are still valid, before the references are released.
// With the button pointers cleared, a later offer finds no slot and answers 0.
void CUiHelp::Release() {
    m_mapTopics.clear();
    Unsubscribe();
    UnloadHelpScript(m_pScript);
    m_attached.DetachAll();
    if (UiLayerWorld* layer = GetWorldLayer()) {
        if (m_pFrmHelp) layer->RemoveEscWidget(m_pFrmHelp);
        if (m_pFrmHelpbox) layer->RemoveEscWidget(m_pFrmHelpbox);
    }
    m_refs.ReleaseAll();
    for (SHelpPrompt& prompt : m_aPrompts) prompt.pButton = nullptr;
}

// Dropping the selection lets the player pick the same topic again and have it count as a change.
// The page shown last stays in the box.
int CUiHelp::Show() {
    if (auto* list = dynamic_cast<ui::QvUiListBox*>(m_pLstHelpInfo)) list->SelectLine(-1);
    if (m_pFrmHelp) m_pFrmHelp->ShowAndFocus();
    return 1;
}

int CUiHelp::Hide() {
    if (m_pFrmHelp) m_pFrmHelp->Hide();
    return 1;
}

bool CUiHelp::IsVisible() const { return m_pFrmHelp && m_pFrmHelp->IsVisible(); }

int CUiHelp::SetPromptMsg(const char* text) { return Offer(text, false, "CUiHelp::SetPromptMsg"); }

int CUiHelp::SetPromptFile(const char* fileName) { return Offer(fileName, true, "CUiHelp::SetPromptFile"); }

// The order of checks decides the answer: an empty text gives 0 even with prompts off, while any
// other text gives 1 with prompts off, before its name is looked at.
int CUiHelp::Offer(const char* text, bool isFile, const char* operation) {
    if (!text || !*text) return 0;
    if (!m_bPromptOn) return 1;
    // A page named by the script is read only from inside the game's folder.
    if (isFile && !IsSafeHelpName(text, operation)) return 0;
    SHelpPrompt* free = nullptr;
    // The lowest hidden button wins. With buttons 0 and 2 lit, the offer goes to slot 1. Slots
    // without a button, as before Init, are passed over.
    for (SHelpPrompt& prompt : m_aPrompts) {
        if (prompt.pButton && !prompt.pButton->IsVisible()) {
            free = &prompt;
            break;
        }
    }
    if (!free) {
        GameUiError("pHelpPrompt", __LINE__, operation);
        return 0;
    }
    (isFile ? free->strFile : free->strMessage) = text;
    free->pButton->Show();
    return 1;
}

// Hiding the button frees the slot. A message is set as text, a file is loaded as a rich-text page
// from the help folder, and if both were set the message would win.
void CUiHelp::OnClickPrompt(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    SHelpPrompt* prompt = nullptr;
    for (SHelpPrompt& candidate : m_aPrompts)
        if (sender && candidate.pButton == sender) prompt = &candidate;
    if (!prompt) return;
    prompt->pButton->Hide();
    auto* box = dynamic_cast<ui::QvUiEditBox*>(m_pEdbHelpIndex);
    if (!prompt->strMessage.empty()) {
        if (m_pEdbHelpIndex) m_pEdbHelpIndex->SetText(prompt->strMessage.c_str());
        if (m_pFrmHelpbox) m_pFrmHelpbox->Show();
    } else if (!prompt->strFile.empty()) {
        // A page that does not load leaves the box empty; it opens anyway.
        if (box) (void)box->LoadRichTextFile((m_strHelpDir + prompt->strFile).c_str(), false);
        if (m_pFrmHelpbox) m_pFrmHelpbox->Show();
    }
    // Both are cleared because a slot is reused for either kind: a message left behind would hide
    // the next page offered here.
    prompt->strMessage.clear();
    prompt->strFile.clear();
}

void CUiHelp::OnSelectHelp(ui::QvUiWidget*, ui::SUiEventArgs*) {
    auto* list = dynamic_cast<ui::QvUiListBox*>(m_pLstHelpInfo);
    auto* context = dynamic_cast<ui::QvUiEditBox*>(m_pEdtContext);
    if (!list || !context) return;
    // No selection becomes -1, which is never a key of the map, so the lookup fails and the
    // current page stays.
    const int32_t line = list->GetSelection().empty() ? -1 : list->GetSelection().front();
    const auto found = m_mapTopics.find(line);
    if (found == m_mapTopics.end()) return;
    // Table names are checked here, when a page is about to be read, not when the table loads. A
    // refused topic is still listed, and choosing it leaves the previous page in place.
    if (!IsSafeHelpName(found->second.strFile.c_str(), "CUiHelp::OnSelectHelp")) return;
    (void)context->LoadRichTextFile((m_strHelpDir + found->second.strFile).c_str(), false);
}

void CUiHelp::OnContextLink(ui::QvUiWidget*, ui::SUiEventArgs*) {}

// A null or empty section counts as a change to everything; a named one matters only if it is the
// help's own.
void CUiHelp::Event_ConfigChange(const char* section) {
    const std::string name = section ? section : "";
    if (!name.empty() && name != SETTINGS_SECTION) return;
    // A missing setting or client reads as 0 and turns prompts off. Until the first such event the
    // switch keeps its initial value, on.
    int32_t value = 0;
    if (CGameClient* client = GetGameClient())
        if (!client->GetRoleConfig().GetInt(SETTINGS_SECTION, "ShowHelpPrompt", &value)) value = 0;
    m_bPromptOn = value != 0;
}

// The event comes for any creature, but only the local player's level goes to the script, read
// from the creature at this moment.
void CUiHelp::Event_CreatureLevelUp(void* creature) {
    static const char* const op = "CUiHelp::Event_CreatureLevelUp";
    if (!creature) return GameUiError("pGameCre", __LINE__, op);
    if (!m_pScript) return GameUiError("m_pScript", __LINE__, op);
    auto* cre = static_cast<CGameCreature*>(creature);
    if (cre != GetUser()) return;
    (void)m_pScript->CallFunction("OnLevelUp", "i:", int32_t(cre->GetAttr().Level));
}

// Task 0 is logged as an error rather than passed on. Another creature's task is dropped silently,
// as that is a normal case.
void CUiHelp::Event_CreatureAccpetTask(void* creature, int32_t taskId) {
    static const char* const op = "CUiHelp::Event_CreatureAccpetTask";
    if (!creature) return GameUiError("pUser", __LINE__, op);
    if (taskId == 0) return GameUiError("nTaskId", __LINE__, op);
    if (!m_pScript) return GameUiError("m_pScript", __LINE__, op);
    if (static_cast<CGameCreature*>(creature) != GetUser()) return;
    (void)m_pScript->CallFunction("OnAcceptTask", "i:", taskId);
}

void CUiHelp::Event_CreatureFinishTask(void* creature, int32_t taskId) {
    static const char* const op = "CUiHelp::Event_CreatureFinishTask";
    if (!creature) return GameUiError("pUser", __LINE__, op);
    if (taskId == 0) return GameUiError("nTaskId", __LINE__, op);
    if (!m_pScript) return GameUiError("m_pScript", __LINE__, op);
    if (static_cast<CGameCreature*>(creature) != GetUser()) return;
    (void)m_pScript->CallFunction("OnFinishTask", "i:", taskId);
}

// The event carries no creature, so there is nothing to compare with the local player.
void CUiHelp::Event_CreatureFirstEnterWorld() {
    if (!m_pScript) return GameUiError("m_pScript", __LINE__, "CUiHelp::Event_CreatureFirstEnterWorld");
    (void)m_pScript->CallFunction("OnFirstEnterWorld", ":");
}
