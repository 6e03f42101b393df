#pragma once
// CUiLevelUpGuide: the guide "layWorld.frmnewplay" that tells the player
// what to do at his level. It opens on an index page with three guide
// buttons, each leading to a page with a rich-text box: the tasks the player
// can take now (the task client's guide text, whose links mark the task
// giver on the world map), and the monster and dungeon pages, which the guide
// script (script/help/help_levelup.lua) fills with help pages chosen by the
// player's level, school and main trump level. Every page is rebuilt when it
// opens and when the player levels up. One instance, reached by the script
// functions through GetUiLevelUpGuide; the world layer initialises it, toggles
// it from its guide button and releases it. Main thread only.
#include "qv_object.h"
#include "qvui_event.h"
#include "ui_attached.h"
#include "ui_widget_refs.h"

#include <cstdint>
#include <string>

namespace qv_base {
class QvEventListener;
class QvLuaScript;
}  // namespace qv_base

// A "task:locate?" link of the task page: the three values (x, y, name) it
// carries, in order; false (nothing raised) for a value that is no such
// link, does not parse as a Gurl or carries fewer than three pairs.
struct SGuideLocate {
    int32_t x = 0;
    int32_t y = 0;
    std::string name;
    bool Parse(const char* value);
};

class CUiLevelUpGuide final : public ui::IUiEventReceiver, public qv_base::QvObject {
    QV_OBJECT_DECLARE(CUiLevelUpGuide)
public:
    enum EPage : int32_t { PAGE_INDEX = 0, PAGE_TASK = 1, PAGE_MONSTER = 2, PAGE_DUNGEON = 3 };
    static constexpr const char* SCRIPT_FILE = "script/help/help_levelup.lua";

    CUiLevelUpGuide();
    ~CUiLevelUpGuide() override;
    CUiLevelUpGuide(const CUiLevelUpGuide&) = delete;
    CUiLevelUpGuide& operator=(const CUiLevelUpGuide&) = delete;

    // False (logged) when the guide script does not load.
    [[nodiscard]] bool Init();
    void Release();
    // All answer 1.
    int Open();
    int Close();
    int ShowPage();
    bool IsVisible() const;
    int32_t GetPage() const { return m_nPage; }
    qv_base::QvLuaScript* GetScript() const { return m_pScript; }

    bool _UpdateTaskEditBox();
    bool _UpdateMonsterEditBox();
    bool _UpdateDungeonEditBox();
    // Append a help page to the monster or dungeon box: 0 without a name, a
    // box, or for a name that leaves the game's folder; else 1.
    int SetMonsterFile(const char* fileName);
    int SetDungeonFile(const char* fileName);

    void OnHide(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClickCancel(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClickBack(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClickGuide(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLink(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnCreatureLevelUp(void* creature);

private:
    int AppendFile(ui::QvUiWidget* box, const char* fileName, const char* boxName, const char* operation);
    bool UpdateScriptBox(ui::QvUiWidget* box, const char* boxName, const char* function, const char* operation);

    CUiWidgetRefs m_refs;
    CUiAttached m_attached;   // after the widgets: detached before they go
    ui::QvUiWidget* m_pWindow = nullptr;
    ui::QvUiWidget* m_pBtBack = nullptr;
    ui::QvUiWidget* m_pBtCancel = nullptr;
    ui::QvUiWidget* m_pFrmIndex = nullptr;
    ui::QvUiWidget* m_pBtTaskGuide = nullptr;
    ui::QvUiWidget* m_pBtMonsterGuide = nullptr;
    ui::QvUiWidget* m_pBtDungeonGuide = nullptr;
    ui::QvUiWidget* m_pFrmTask = nullptr;
    ui::QvUiWidget* m_pEdtTask = nullptr;       // ui::QvUiEditBox
    ui::QvUiWidget* m_pFrmMonster = nullptr;
    ui::QvUiWidget* m_pEdtMonster = nullptr;    // ui::QvUiEditBox
    ui::QvUiWidget* m_pFrmDungeon = nullptr;
    ui::QvUiWidget* m_pEdtDungeon = nullptr;    // ui::QvUiEditBox
    int32_t m_nPage = PAGE_INDEX;
    qv_base::QvLuaScript* m_pScript = nullptr;  // the script manager's
    std::string m_strHelpDir;
    qv_base::QvEventListener* m_pLevelUpListener = nullptr;
};

// The single guide, or null.
CUiLevelUpGuide* GetUiLevelUpGuide();
