#pragma once
// CUiHelp: the player's help. The help window "layWorld.frmHelp" lists the
// topics of the help table (table/help.csv: "helpreference" names a topic,
// "contentfile" its rich-text page under the help folder) and shows the
// chosen one; the help script (script/help/help.lua) hears of moments of the
// game (a level-up, a task accepted or finished, the first entry into the
// world) and offers help with SetPromptMsg or SetPromptFile, which light one
// of three prompt buttons; a click on a lit button opens the help box with
// that message or page and frees the button. Prompts appear only while the
// player's setting "ShowHelpPrompt" (section "interface.basic.help") is on.
// One instance, reached by the script functions through GetUiHelp; the
// system menu holds it. Main thread only.
#include "game_object.h"
#include "qvui_event.h"
#include "ui_attached.h"
#include "ui_widget_refs.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qv_base {
class QvEventListener;
class QvLuaScript;
class QvTable;
}  // namespace qv_base
namespace ui {
class QvUiRichText;
}

struct SHelpEntry {
    int32_t nLine = 0;
    std::string strName;   // the "helpreference" cell
    std::string strFile;   // the "contentfile" cell, under the help folder
};

struct SHelpPrompt {
    std::string strMessage;
    std::string strFile;   // under the help folder
    ui::QvUiWidget* pButton = nullptr;
};

class CUiHelp final : public ui::IUiEventReceiver, public CGameObject {
    QV_OBJECT_DECLARE(CUiHelp)
public:
    static constexpr int PROMPT_COUNT = 3;
    static constexpr int32_t LIST_WIDTH = 150;
    static constexpr uint32_t TOPIC_COLOR = 0xffffff00;
    static constexpr int32_t LINE_SPACING = 4;
    static constexpr const char* TABLE_FILE = "table/help.csv";
    static constexpr const char* SCRIPT_FILE = "script/help/help.lua";
    static constexpr const char* SETTINGS_SECTION = "interface.basic.help";

    CUiHelp();
    ~CUiHelp() override;
    CUiHelp(const CUiHelp&) = delete;
    CUiHelp& operator=(const CUiHelp&) = delete;

    // Binds the widgets, reads the table, loads the script, attaches and
    // subscribes; false (logged) without the table, its title line or the script.
    [[nodiscard]] bool Init();
    void Release();
    // Both answer 1.
    int Show();
    int Hide();
    bool IsVisible() const;
    // Offers a prompt: 0 without a text or when all three buttons are lit
    // (the offer is dropped), 1 when lit or when prompts are switched off.
    int SetPromptMsg(const char* text);
    int SetPromptFile(const char* fileName);

    bool IsPromptOn() const { return m_bPromptOn; }
    const std::map<int32_t, SHelpEntry>& GetTopics() const { return m_mapTopics; }
    const SHelpPrompt& GetPrompt(int index) const { return m_aPrompts[size_t(index)]; }
    qv_base::QvLuaScript* GetScript() const { return m_pScript; }
    const std::string& GetHelpDir() const { return m_strHelpDir; }

    void OnSelectHelp(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnContextLink(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClickPrompt(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

    void Event_ConfigChange(const char* section);
    void Event_CreatureLevelUp(void* creature);
    void Event_CreatureAccpetTask(void* creature, int32_t taskId);
    void Event_CreatureFinishTask(void* creature, int32_t taskId);
    void Event_CreatureFirstEnterWorld();

private:
    int Offer(const char* text, bool isFile, const char* operation);
    bool LoadTopics();
    void Unsubscribe();

    CUiWidgetRefs m_refs;
    CUiAttached m_attached;   // after the widgets: detached before they go
    ui::QvUiWidget* m_pFrmHelp = nullptr;
    ui::QvUiWidget* m_pLstHelpInfo = nullptr;   // a ui::QvUiListBox
    ui::QvUiWidget* m_pEdtContext = nullptr;    // a ui::QvUiEditBox
    std::map<int32_t, SHelpEntry> m_mapTopics;
    qv_base::QvLuaScript* m_pScript = nullptr;  // the script manager's
    std::string m_strHelpDir;
    ui::QvUiWidget* m_pFrmHelpbox = nullptr;
    ui::QvUiWidget* m_pEdbHelpIndex = nullptr;  // a ui::QvUiEditBox
    std::array<SHelpPrompt, PROMPT_COUNT> m_aPrompts;
    bool m_bPromptOn = true;
    std::array<qv_base::QvEventListener*, 5> m_apListeners{};
};

// The single help, or null.
CUiHelp* GetUiHelp();

// The topics of a help table: every line after its title line (the line
// holding "helpreference"), numbered from 0, by the cells of the columns
// "helpreference" and "contentfile". False when there is no title line.
bool CollectHelpTopics(qv_base::QvTable& table, std::vector<SHelpEntry>& topics);

// What the help and the level-up guide share:
// the help folder: the resource folder's "help/";
std::string HelpDirectory();
// whether a help page or script name from the table or a script stays inside
// the game's folder (relative, no drive, no ".."): logged when it does not;
bool IsSafeHelpName(const char* name, const char* operation);
// the rich-text hook of their boxes: every "$name$" of every text item
// replaced by the client expression's value;
void ReplaceHelpExpressions(ui::QvUiRichText* content);
// "GetUserLevel", "GetUserParty" and "GetMainTrumpLev" added to a script.
bool RegisterHelpPlayerFunctions(qv_base::QvLuaScript& script);
// The script manager's script of that file (run at once), or null (logged
// "Can not load the help script %s.").
qv_base::QvLuaScript* LoadHelpScript(const char* fileName);
void UnloadHelpScript(qv_base::QvLuaScript*& script);
