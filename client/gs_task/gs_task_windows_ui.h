#pragma once
// CTaskWindowsUi: the task windows on the desktop, layout "layout/task.xml":
// the dialog "layWorld.frmTask", the list "layWorld.frmTaskList" and the
// tracker "layWorld.lbTrackTask". It finds their widgets by dotted path (a
// missing one fails Init, logged), hands their clicks, tree selections and
// links to the task system, draws the chosen reward's frames (the two
// "ky_004" pictures) over the dialog's text, and releases every reference
// it took when it goes. The dialog and the list join the world layer's
// Escape set through the client's interface. Main thread only.
#include "gs_task_windows.h"
#include "qvui_event.h"
#include "ui_game_widget.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CGameSystemTaskClt;
class CItemInstance;
class IClientUi;

namespace ui {
class IUiImage;
class QvUiCheckButton;
class QvUiDesktop;
class QvUiEditBox;
class QvUiTree;
class QvUiWidget;
struct SRichTextItem;
}  // namespace ui

class CTaskWindowsUi final : public ui::IUiEventReceiver, public IUiGameWidget, public ITaskWindows {
    QV_OBJECT_DECLARE(CTaskWindowsUi)

public:
    // The source rectangles of the two reward frames in "ky_004".
    static constexpr int32_t FRAME_SMALL[4] = {170, 72, 201, 105};
    static constexpr int32_t FRAME_WIDE[4] = {65, 0, 191, 35};

    // desktop and system borrowed (both outlive the windows); clientUi may be null.
    CTaskWindowsUi(ui::QvUiDesktop& desktop, CGameSystemTaskClt& system, IClientUi* clientUi);
    ~CTaskWindowsUi() override;

    [[nodiscard]] bool Init() override;
    void Refresh() override;
    void Show() override;
    void Hide() override;
    void Release();

    // ITaskWindows.
    void ShowDialog(CGameCreature* npc, const std::string& richText, const char* actionText,
                    const char* closeText) override;
    void HideDialog() override;
    bool IsDialogShown() const override;
    void ShowList(bool show) override;
    bool IsListShown() const override;
    void SetTree(const std::vector<STaskTreeNode>& nodes, int32_t selectValue) override;
    int32_t GetSelectedValue() const override;
    void SetListText(const std::string& richText) override;
    bool IsNearLevelChecked() const override;
    bool IsTraceChecked() const override;
    void SetTraceChecked(bool checked) override;
    void SetTracker(const std::string& richText, bool show) override;

    // The reward line of an item of the dialog's text (-1 none), as the
    // dialog's left click finds it.
    int32_t RewardIndexOf(const ui::SRichTextItem* item);
    ui::QvUiEditBox* GetDialogText() const { return m_pEdtTest; }

private:
    void OnTreeSelect(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClickAcceptCheck(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClickTrace(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClickCancelTask(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClickCancelMapPoint(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnTaskLink(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnEmptyClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDialogClickItem(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnDialogEndRender(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    // Item tooltips of both text boxes: a mouse move over an item link
    // raises the box's hint with a temporary item, which OnTextHint describes;
    // anything else hides the shared hint window.
    void OnTextMouseMove(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnTextHint(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClickAction(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnClickClose(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    // The lines' first text items of the dialog, for the reward index.
    std::vector<std::string> DialogLineTexts();
    bool Find(const char* path, ui::QvUiWidget*& slot);

    ui::QvUiDesktop& m_Desktop;
    CGameSystemTaskClt& m_System;
    IClientUi* m_pClientUi;
    // One reference each, taken in Init, in the order of the layout.
    ui::QvUiWidget* m_pFrmTask = nullptr;
    ui::QvUiEditBox* m_pEdtTest = nullptr;
    ui::QvUiWidget* m_pBtAction = nullptr;
    ui::QvUiWidget* m_pBtClose = nullptr;
    ui::QvUiWidget* m_pBtTaskImg = nullptr;
    ui::QvUiWidget* m_pLbNpcName = nullptr;
    ui::QvUiWidget* m_pFrmTaskList = nullptr;
    ui::QvUiTree* m_pTlTask = nullptr;
    ui::QvUiEditBox* m_pEbTaskText = nullptr;
    ui::QvUiCheckButton* m_pCkbTrace = nullptr;
    ui::QvUiWidget* m_pBtnCancelTask = nullptr;
    ui::QvUiCheckButton* m_pCkbAcceptTask = nullptr;
    ui::QvUiWidget* m_pBtCancelMapPoint = nullptr;
    ui::QvUiWidget* m_pLbTrackTask = nullptr;
    ui::QvUiEditBox* m_pEbTask = nullptr;
    std::array<ui::IUiImage*, 2> m_apFrames{};   // one reference each; null when not loaded
    // The item a text box's hint describes, only while that hint is raised.
    std::unique_ptr<CItemInstance> m_pHintItem;
    bool m_bEscapeJoined = false;
};
