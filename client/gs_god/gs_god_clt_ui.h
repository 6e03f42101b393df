#pragma once
// CGSGodCltUI: the god window object of the god client. It drives the god
// page "layWorld.frmAll.frmGod" of the character window (title, level, state
// hint, the god form's model, the experience, god power and stored-reward
// bars, the god skills ten to a page) and the practice form
// "layWorld.frmGodOffline" (what an hour of practice costs and yields, the
// two practice items and the parameters sent to the server). Widgets are
// found by path in Init; the model view and its camera are owned here.
// Main thread only.
#include "qv_object.h"
#include "qvui_event.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CGSGodClt;
class CGameCreature;
class CGameUser;
class CGodModelView;
class IClientUi;
namespace qv_base {
struct QvEventListener;
}
namespace ui {
class QvUiCheckButton;
class QvUiDesktop;
class QvUiEditBox;
class QvUiProgressBar;
class QvUiWidget;
}  // namespace ui

class CGSGodCltUI final : public qv_base::QvObject, public ui::IUiEventReceiver {
    QV_OBJECT_DECLARE(CGSGodCltUI)

public:
    static constexpr int32_t SKILL_BUTTONS = 10;
    static constexpr int32_t SKILL_PAGES = 2;
    // The widget flags a skill button carries while it holds a skill (hint
    // and drag out).
    static constexpr uint32_t SKILL_FLAGS = 0x1600;
    // Radians the model turns per millisecond a turn button is held.
    static constexpr float TURN_PER_MS = 0.002f;
    // Class types of the two practice items.
    static constexpr int32_t PRACTISE_ITEM1_TYPE = 120;
    static constexpr int32_t PRACTISE_ITEM2_TYPE = 121;

    // The local player; the default is the world stage's.
    using UserLookup = CGameUser* (*)();

    // desktop and system borrowed (both outlive the window); clientUi may be null.
    CGSGodCltUI(ui::QvUiDesktop& desktop, CGSGodClt& system, IClientUi* clientUi);
    ~CGSGodCltUI() override;

    // Finds the widgets of both forms (a missing one fails, logged), hides
    // the practice form, checks both use-item boxes, makes the model view's
    // camera and listens for the player's events.
    [[nodiscard]] bool Init();
    // Releases the model, the camera and every widget reference.
    void Shutdown();
    void Tick(int32_t ms);

    // The events the window listens for.
    void OnSetUser(void* user);
    void OnGodLevelUp(void* creature);
    void OnUserSkillRefresh();
    void Event_GodStateChanged(void* creature);
    void OnRefreshStoredInfo(int32_t a, int32_t b, int32_t c, int32_t d);
    void OnPractiseInfo(const char* text);

    // Fills the god texts and the model for the player's god level; nothing
    // changes for god level 0.
    void RebuildGodLevInfo(CGameUser* user);
    // Shows the god skills of the page (0 or 1; any other page is ignored).
    void RefreshGodSkillPage(CGameUser* user, int32_t page);
    // The practice form's texts and pictures for the player.
    void ShowGodPractise(CGameUser* user);

    int32_t GetSkillPage() const { return m_nSkillPage; }
    float GetAngle() const { return m_fAngle; }
    CGodModelView* GetModelView() const { return m_pModelView.get(); }
    bool HasModel() const;
    // The picture a practice item's button shows ("zixuanguo" or
    // "dis_zixuanguo" for item 0, "yuanlingjinghun" or "dis_yuanlingjinghun"
    // for item 1); empty before the form was first shown.
    const std::string& GetItemPicture(int32_t item) const { return m_astrWillPicture[item == 0 ? 0 : 1]; }

    // The value a bar shows for a pair; a maximum of 0 or less shows empty.
    static double BarValue(int64_t value, int64_t maximum);

    static void SetUserLookup(UserLookup lookup);

private:
    static constexpr const char* kLogName = "gs_god";

    void OnLClick_Offline(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_StoredExp(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_StoredNimbus(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDragBegin_GodSkill(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnHint_GodSkill(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_GodSkill(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_GodLeft(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_GodRight(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnRenderModel(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnShow_GodPractise(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_StartPractise(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnLClick_PractiseItem(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

    // A bar's value and its text from a message format of two numbers.
    void SetBar(ui::QvUiWidget* bar, int32_t value, int32_t maximum, const char* key);
    void SetButtonImage(ui::QvUiWidget* button, const char* name);
    int32_t SkillIdOf(ui::QvUiWidget* button) const;
    bool Bind(const char* path, ui::QvUiWidget*& slot);
    void Detach();

    ui::QvUiDesktop& m_Desktop;
    CGSGodClt& m_System;
    IClientUi* m_pClientUi;

    // The god page; one reference each, taken in Init.
    ui::QvUiWidget* m_pFrmGod = nullptr;
    ui::QvUiWidget* m_pMdvGod = nullptr;
    ui::QvUiWidget* m_pBt3DLeft = nullptr;
    ui::QvUiWidget* m_pBt3DRight = nullptr;
    ui::QvUiWidget* m_pLbGodFeel = nullptr;
    ui::QvUiWidget* m_pLbGodLevel = nullptr;
    ui::QvUiWidget* m_pEdbGodHelp = nullptr;
    ui::QvUiWidget* m_pBtOffline = nullptr;
    ui::QvUiWidget* m_pBarExp = nullptr;          // "3976"
    ui::QvUiWidget* m_pBarPower = nullptr;        // "4229"
    ui::QvUiWidget* m_pBarStoredExp = nullptr;    // "6673"
    ui::QvUiWidget* m_pBarStoredNimbus = nullptr; // "7178"
    ui::QvUiWidget* m_pBtStoredExp = nullptr;     // "7465"
    ui::QvUiWidget* m_pBtStoredNimbus = nullptr;  // "8011"
    std::array<ui::QvUiWidget*, SKILL_BUTTONS> m_apSkill{};
    ui::QvUiWidget* m_pLbSkillNumber = nullptr;
    ui::QvUiWidget* m_pBtGodLeft = nullptr;
    ui::QvUiWidget* m_pBtGodRight = nullptr;
    // The practice form.
    ui::QvUiWidget* m_pFrmOffline = nullptr;
    ui::QvUiWidget* m_pLbGodFeel2 = nullptr;
    ui::QvUiWidget* m_pEdbWill = nullptr;
    ui::QvUiCheckButton* m_apUseItem[2] = {};
    ui::QvUiWidget* m_apWillItem[2] = {};
    ui::QvUiWidget* m_apWillItemInfo[2] = {};
    ui::QvUiWidget* m_pBtStart = nullptr;         // "6169"
    std::string m_astrWillPicture[2];

    std::unique_ptr<CGodModelView> m_pModelView;
    float m_fAngle = 0.0f;
    // The pairs the tick's two bars show (experience, its row's "exp", god
    // power, its maximum).
    int32_t m_anTickBars[4] = {};
    bool m_bTickBarsSet = false;
    int32_t m_nSkillPage = 0;
    bool m_bEscapeJoined = false;
    bool m_bAttached = false;
    std::vector<qv_base::QvEventListener*> m_vecListeners;
};
