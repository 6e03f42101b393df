/*
 * Drives a four-page guide window: an index, a task page whose text comes from the task client,
 * and monster and dungeon pages filled by a Lua script. A click sets m_nPage, and ShowPage then
 * hides all pages, shows the chosen one and rebuilds its box. For a script page, control goes out
 * to Lua and comes back through the registered free functions, which find the guide through
 * g_pGuide and append files to the box just cleared. Links in the boxes either rebuild their own
 * box or, on the task page, raise a map note event. Init must succeed before the pages have
 * content, and Release undoes it.
 */
#include "ui_level_up_guide.h"

#include "client_globals.h"
#include "game_client.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_task_clt.h"
#include "gs_task_guide_text.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_gurl.h"
#include "qv_log.h"
#include "qv_script.h"
#include "qvui_editbox.h"
#include "qvui_link_target.h"
#include "qvui_widget.h"
#include "ui_help.h"
#include "ui_layer_world.h"
#include "ui_log_impl.h"
#include "ui_main.h"

#include <cstdlib>
#include <cstring>

QV_EVENT_MAP_NONE(CUiLevelUpGuide)
QV_OBJECT_IMPLEMENT(CUiLevelUpGuide, qv_base::QvObject, 0);

namespace {

// Non-owning: the constructor sets it and the destructor clears it. It is what lets plain script
// callbacks reach the guide.
CUiLevelUpGuide* g_pGuide = nullptr;

constexpr char LOCATE_PREFIX[] = "task:locate?";

// The script calls a plain function with no object, so the guide is looked up at each call. The 0
// or 1 result is dropped, so the script does not learn that a name was refused.
void LuaSetMonsterFile(const char* fileName) {
    if (CUiLevelUpGuide* guide = GetUiLevelUpGuide()) (void)guide->SetMonsterFile(fileName);
}

void LuaSetDungeonFile(const char* fileName) {
    if (CUiLevelUpGuide* guide = GetUiLevelUpGuide()) (void)guide->SetDungeonFile(fileName);
}

// Null for a null widget as well as for one that is not an edit box, so callers need a single
// test.
ui::QvUiEditBox* Box(ui::QvUiWidget* widget) { return dynamic_cast<ui::QvUiEditBox*>(widget); }

}  // namespace

CUiLevelUpGuide* GetUiLevelUpGuide() { return g_pGuide; }

// Fields are written only after every check has passed, so a false return leaves them as they
// were. With "task:locate?a=-5&b=7x&c=Old Well" the result is x = -5, y = 7 (atol stops at the x)
// and name "Old Well".
bool SGuideLocate::Parse(const char* value) {
    // sizeof counts the terminating zero, so one is taken off and 12 characters are compared, the
    // question mark included. A bare "task:locate" therefore fails here, before any parsing.
    if (!value || std::strncmp(value, LOCATE_PREFIX, sizeof LOCATE_PREFIX - 1) != 0) return false;
    SGurl gurl = MakeEmptyGurl();
    if (!gurl.Parse(value)) return false;
    if (gurl.nParamCount < 3) {
        // The task client always writes three pairs; a shorter link is not followed.
        UiProcessError("stGurl.nParamCount >= 3", __LINE__, "CUiLevelUpGuide::OnLink");
        return false;
    }
    // By place: x, y and the name, whatever their keys.
    x = int32_t(std::atol(gurl.aParams[0].szValue));
    y = int32_t(std::atol(gurl.aParams[1].szValue));
    name = gurl.aParams[2].szValue;
    return true;
}

CUiLevelUpGuide::CUiLevelUpGuide() { g_pGuide = this; }

CUiLevelUpGuide::~CUiLevelUpGuide() {
    Release();
    // Cleared only if it still names this guide, so destroying an earlier guide does not unhook
    // one constructed later.
    if (g_pGuide == this) g_pGuide = nullptr;
}

// Looks up the widgets, loads the script, then attaches handlers, so no handler is attached to a
// guide that lacks a widget or its script. A false return can leave the Esc entry and found
// widgets behind; Release, which the destructor also runs, gives them back.
bool CUiLevelUpGuide::Init() {
    if (!m_refs.Find("layWorld.frmnewplay", m_pWindow)) return false;
    if (UiLayerWorld* layer = GetWorldLayer()) layer->AddEscWidget(m_pWindow);
    if (!m_refs.Find("layWorld.frmnewplay.btBack", m_pBtBack) ||
        !m_refs.Find("layWorld.frmnewplay.btCancel", m_pBtCancel) ||
        !m_refs.Find("layWorld.frmnewplay.frmHelpIndex", m_pFrmIndex) ||
        !m_refs.Find("layWorld.frmnewplay.frmHelpIndex.btTaskGuide", m_pBtTaskGuide) ||
        !m_refs.Find("layWorld.frmnewplay.frmHelpIndex.btMonsterGuide", m_pBtMonsterGuide) ||
        !m_refs.Find("layWorld.frmnewplay.frmHelpIndex.btDungeonGuild", m_pBtDungeonGuide) ||
        !m_refs.Find("layWorld.frmnewplay.frmgettask", m_pFrmTask) ||
        !m_refs.Find("layWorld.frmnewplay.frmgettask.edbtask", m_pEdtTask) ||
        !m_refs.Find("layWorld.frmnewplay.frmkillmonster", m_pFrmMonster) ||
        !m_refs.Find("layWorld.frmnewplay.frmkillmonster.edbmonster", m_pEdtMonster) ||
        !m_refs.Find("layWorld.frmnewplay.frmhelpfubenIndex", m_pFrmDungeon) ||
        !m_refs.Find("layWorld.frmnewplay.frmhelpfubenIndex.edbfubenname", m_pEdtDungeon))
        return false;
    // Later code in this method calls through Box() without a null test, which relies on this
    // check of all three boxes.
    if (!UI_CHECK(Box(m_pEdtTask) && Box(m_pEdtMonster) && Box(m_pEdtDungeon), "CUiLevelUpGuide::Init")) return false;

    m_pScript = LoadHelpScript(SCRIPT_FILE);
    if (!m_pScript) return false;
    (void)RegisterHelpPlayerFunctions(*m_pScript);
    (void)m_pScript->RegisterFunction("SetMonsterFile", &LuaSetMonsterFile);
    (void)m_pScript->RegisterFunction("SetDungeonFile", &LuaSetDungeonFile);
    m_strHelpDir = HelpDirectory();

    m_attached.Attach(m_pWindow->EventHide, ui::UiDelegate(this, &CUiLevelUpGuide::OnHide));
    m_attached.Attach(m_pBtCancel->EventLClick, ui::UiDelegate(this, &CUiLevelUpGuide::OnClickCancel));
    m_attached.Attach(m_pBtBack->EventLClick, ui::UiDelegate(this, &CUiLevelUpGuide::OnClickBack));
    // The three buttons share one handler, which tells them apart by sender.
    for (ui::QvUiWidget* button : {m_pBtTaskGuide, m_pBtMonsterGuide, m_pBtDungeonGuide})
        m_attached.Attach(button->EventLClick, ui::UiDelegate(this, &CUiLevelUpGuide::OnClickGuide));
    for (ui::QvUiWidget* box : {m_pEdtTask, m_pEdtMonster, m_pEdtDungeon}) {
        m_attached.Attach(Box(box)->EventHyperLink, ui::UiDelegate(this, &CUiLevelUpGuide::OnLink));
        Box(box)->SetBeforeAppend(&ReplaceHelpExpressions);
    }
    // Without a broadcast Init still succeeds; the pages are then rebuilt only on opening or by a
    // "Return" link.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        m_pLevelUpListener = broadcast->AddListener(&g_evCre_LevelUp, this, &CUiLevelUpGuide::OnCreatureLevelUp);
    return true;
}

// The listener goes first, so no level-up reaches a guide being taken down. Handlers are detached
// and the Esc entry removed while the widgets are still held, hence ReleaseAll comes last. The
// destructor calls this too, so it has to cope with a partial Init and with a second call.
void CUiLevelUpGuide::Release() {
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast(); broadcast && m_pLevelUpListener)
        broadcast->RemoveListener(m_pLevelUpListener);
    m_pLevelUpListener = nullptr;
    UnloadHelpScript(m_pScript);
    m_attached.DetachAll();
    if (m_pWindow)
        if (UiLayerWorld* layer = GetWorldLayer()) layer->RemoveEscWidget(m_pWindow);
    m_refs.ReleaseAll();
}

bool CUiLevelUpGuide::IsVisible() const { return m_pWindow && m_pWindow->IsVisible(); }

int CUiLevelUpGuide::Open() {
    // An open guide stays on its current page; only a hidden one is sent back to the index.
    if (IsVisible()) return 1;
    m_nPage = PAGE_INDEX;
    return ShowPage();
}

int CUiLevelUpGuide::Close() {
    if (IsVisible()) m_pWindow->Hide();
    return 1;
}

// Hiding all four pages first means the previous page need not be known. Update results are
// ignored, so a page whose rebuild fails is still shown, with its error logged. The window itself
// is shown last, once the page is ready.
int CUiLevelUpGuide::ShowPage() {
    for (ui::QvUiWidget* page : {m_pFrmIndex, m_pFrmTask, m_pFrmMonster, m_pFrmDungeon})
        if (page) page->Hide();
    const auto show = [](ui::QvUiWidget* page, ui::QvUiWidget* box) {
        if (page) page->Show();
        if (box) box->Show();
    };
    switch (m_nPage) {
        case PAGE_INDEX: show(m_pFrmIndex, nullptr); break;
        case PAGE_TASK: show(m_pFrmTask, m_pEdtTask), (void)_UpdateTaskEditBox(); break;
        case PAGE_MONSTER: show(m_pFrmMonster, m_pEdtMonster), (void)_UpdateMonsterEditBox(); break;
        case PAGE_DUNGEON: show(m_pFrmDungeon, m_pEdtDungeon), (void)_UpdateDungeonEditBox(); break;
        default: break;
    }
    if (m_pWindow) m_pWindow->Show();
    return 1;
}

// The error returns use the comma operator: log, then answer false. The box is cleared before the
// task client is looked up, so without a client it ends up empty instead of showing outdated
// tasks.
bool CUiLevelUpGuide::_UpdateTaskEditBox() {
    static const char* const op = "CUiLevelUpGuide::_UpdateTaskEditBox";
    ui::QvUiEditBox* box = Box(m_pEdtTask);
    if (!box) return UiProcessError("m_pEdt_Task", __LINE__, op), false;
    if (!m_pScript) return UiProcessError("m_pScript", __LINE__, op), false;
    (void)box->Clear();
    CGameSystemTaskClt* tasks = GetTaskClt(GetGameWorld());
    if (!tasks) return UiProcessError("pTaskSysClt", __LINE__, op), false;
    (void)box->SetRichText(BuildTaskGuideText(*tasks, GetUser(), 0, 0, 0).c_str(), false);
    return true;
}

// Clearing comes first because the script only appends: one call may add several files, such as
// d1.xml and then school0.xml. True means the box and script were there; the outcome of the Lua
// call is not reported.
bool CUiLevelUpGuide::UpdateScriptBox(ui::QvUiWidget* widget, const char* boxName, const char* function,
                                      const char* operation) {
    ui::QvUiEditBox* box = Box(widget);
    if (!box) return UiProcessError(boxName, __LINE__, operation), false;
    if (!m_pScript) return UiProcessError("m_pScript", __LINE__, operation), false;
    (void)box->Clear();
    (void)m_pScript->CallFunction(function, ":");
    return true;
}

bool CUiLevelUpGuide::_UpdateMonsterEditBox() {
    return UpdateScriptBox(m_pEdtMonster, "m_pEdt_Monster", "OnUpdateMonster", "CUiLevelUpGuide::_UpdateMonsterEditBox");
}

bool CUiLevelUpGuide::_UpdateDungeonEditBox() {
    return UpdateScriptBox(m_pEdtDungeon, "m_pEdt_Dungeon", "OnUpdateDungeon", "CUiLevelUpGuide::_UpdateDungeonEditBox");
}

// Adds to what the box holds, without clearing it. The name is joined directly to m_strHelpDir, so
// that string must end with its own separator. A result of 1 means the name was accepted and a
// load was tried, not that the file was read.
int CUiLevelUpGuide::AppendFile(ui::QvUiWidget* widget, const char* fileName, const char* boxName,
                                const char* operation) {
    if (!fileName || !*fileName) return UiProcessError("pszFileName", __LINE__, operation), 0;
    ui::QvUiEditBox* box = Box(widget);
    if (!box) return UiProcessError(boxName, __LINE__, operation), 0;
    // A page named by the script is read only from inside the game's folder.
    if (!IsSafeHelpName(fileName, operation)) return 0;
    (void)box->LoadRichTextFile((m_strHelpDir + fileName).c_str(), true);
    return 1;
}

int CUiLevelUpGuide::SetMonsterFile(const char* fileName) {
    return AppendFile(m_pEdtMonster, fileName, "m_pEdt_Monster", "CUiLevelUpGuide::SetMonsterFile");
}

int CUiLevelUpGuide::SetDungeonFile(const char* fileName) {
    return AppendFile(m_pEdtDungeon, fileName, "m_pEdt_Dungeon", "CUiLevelUpGuide::SetDungeonFile");
}

// Nothing to undo on hiding: m_nPage keeps its value until the next Open resets it.
void CUiLevelUpGuide::OnHide(ui::QvUiWidget*, ui::SUiEventArgs*) {}

void CUiLevelUpGuide::OnClickCancel(ui::QvUiWidget*, ui::SUiEventArgs*) { (void)Close(); }

void CUiLevelUpGuide::OnClickBack(ui::QvUiWidget*, ui::SUiEventArgs*) {
    m_nPage = PAGE_INDEX;
    (void)ShowPage();
}

void CUiLevelUpGuide::OnClickGuide(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    if (!sender) return;
    if (sender == m_pBtTaskGuide) m_nPage = PAGE_TASK;
    else if (sender == m_pBtMonsterGuide) m_nPage = PAGE_MONSTER;
    else if (sender == m_pBtDungeonGuide) m_nPage = PAGE_DUNGEON;
    else return;
    (void)ShowPage();
}

void CUiLevelUpGuide::OnLink(ui::QvUiWidget* sender, ui::SUiEventArgs* args) {
    const auto* link = args ? args->GetPointer<ui::SUiLinkTarget>(0) : nullptr;
    // The toolkit always sends the value; a missing one is a fault, refused here.
    if (!link) return UiProcessError("pEvent", __LINE__, "CUiLevelUpGuide::OnLink");
    // "Return" is tested before the sender is narrowed to the task box, because it works in all
    // three boxes and rebuilds just the one it came from.
    if (link->text == "Return") {
        if (sender == m_pEdtTask) (void)_UpdateTaskEditBox();
        else if (sender == m_pEdtMonster) (void)_UpdateMonsterEditBox();
        else if (sender == m_pEdtDungeon) (void)_UpdateDungeonEditBox();
        return;
    }
    if (sender != m_pEdtTask) return;
    SGuideLocate locate;
    if (!locate.Parse(link->text.c_str())) return;
    // The name pointer belongs to the local locate and dies with this call, so a receiver that
    // wants to keep the name must copy it.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evAddMapNote, locate.x, locate.y, locate.name.c_str());
}

void CUiLevelUpGuide::OnCreatureLevelUp(void* creature) {
    // The event is raised for other creatures too, so the pointer is compared with the player's.
    // With no player set, GetUser() gives null and a non-null creature cannot match. All three
    // boxes are then rebuilt, whether or not the guide is visible.
    if (!creature || creature != static_cast<void*>(GetUser())) return;
    (void)_UpdateTaskEditBox();
    (void)_UpdateMonsterEditBox();
    (void)_UpdateDungeonEditBox();
}
