/*
 * Carries the task system's windows onto desktop widgets and sends the player's input back. Init
 * looks the widgets up, holds one reference to each and attaches the handlers; Release undoes this
 * and runs both on a failed Init and from the destructor. In between, the task system pushes text,
 * tree nodes and check states in through the ITaskWindows methods, and most handlers only forward
 * to that system, which holds the task data and the selected reward. Reward clicks and frames
 * share one path from a rich-text line to a reward index. Item tooltips pass a short-lived item
 * from the mouse-move handler to the hint handler through m_pHintItem.
 */
#include "gs_task_windows_ui.h"

#include "client_hooks.h"
#include "game_creature.h"
#include "gs_item_create.h"
#include "gs_item_system.h"
#include "gs_task_clt.h"
#include "qv_log.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_image.h"
#include "qvui_render_device.h"
#include "qvui_richtext.h"
#include "qvui_tree.h"
#include "qvui_widget.h"
#include "res_loader.h"
#include "res_model.h"
#include "res_npc.h"

#include <algorithm>

QV_EVENT_MAP_NONE(CTaskWindowsUi)
// Made by the task system with its desktop, never by name.
QV_OBJECT_IMPLEMENT_ABSTRACT(CTaskWindowsUi, IUiGameWidget, 0);

namespace {

// Takes the pointer by reference so that it is null afterwards: a second Release finds nothing to
// give back, and the null checks in the other methods see that the widget is gone.
template <class T>
void ReleaseRef(T*& widget) {
    if (widget != nullptr) widget->Release();
    widget = nullptr;
}

// The image of a name through the desktop's factory, or null.
ui::IUiImage* LoadDesktopImage(ui::QvUiDesktop& desktop, const char* name) {
    // The caller owns the reference of the returned image and must release it. A null or empty
    // name gives null without asking the factory, as does a desktop that has no factory.
    ui::IUiImageFactory* factory = desktop.GetImageFactory();
    return factory != nullptr && name != nullptr && name[0] != 0 ? factory->LoadImage(name) : nullptr;
}

// An item link: a picture whose parameter names an item (the reward texts
// put the creation text there; the item's text is the name it shows). The
// item read from it goes to `linked`.
bool ReadItemLink(const ui::SRichTextItem* item, SCreateItem& linked) {
    // The type is tested before the parse, so only a picture's parameter is read as creation text.
    // A null item answers false, which lets callers pass the result of a lookup straight in.
    return item != nullptr && item->type == ui::SRichTextItem::IMAGE && linked.LoadFromString(item->strParam);
}

// An item link: a reward the player can pick.
bool IsItemLink(const ui::SRichTextItem* item) {
    // The parsed item is thrown away; only whether the text parses counts here.
    SCreateItem named;
    return ReadItemLink(item, named);
}

}  // namespace

CTaskWindowsUi::CTaskWindowsUi(ui::QvUiDesktop& desktop, CGameSystemTaskClt& system, IClientUi* clientUi)
    : m_Desktop(desktop), m_System(system), m_pClientUi(clientUi) {}

// Works after a failed or skipped Init too, because Release passes over null members.
CTaskWindowsUi::~CTaskWindowsUi() { Release(); }

// On success the slot holds a reference that Release must give back. On failure it is set to null,
// so the cleanup never touches a half-filled slot.
bool CTaskWindowsUi::Find(const char* path, ui::QvUiWidget*& slot) {
    if (m_Desktop.FindWidget(path, &slot) && slot != nullptr) return true;
    slot = nullptr;
    // A layout that lacks a widget fails the system's start with the path named.
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("task windows: no widget [%s] in the layout\n", path);
    return false;
}

// Either every widget is found and of its kind, or all references taken so far are released and
// false is returned. Handlers, Escape entries and pictures come after that check, so a failed
// start leaves none of them behind.
bool CTaskWindowsUi::Init() {
    ui::QvUiWidget* tree = nullptr;
    ui::QvUiWidget* edtTest = nullptr;
    ui::QvUiWidget* ebTaskText = nullptr;
    ui::QvUiWidget* ckbTrace = nullptr;
    ui::QvUiWidget* ckbAccept = nullptr;
    ui::QvUiWidget* ebTask = nullptr;
    // The chain stops at the first missing widget, so one path is logged and the later slots stay
    // null. The six widgets that need a concrete type go to locals first and are cast below.
    const bool found = Find("layWorld.frmTask", m_pFrmTask) && Find("layWorld.frmTask.edtTest", edtTest) &&
                       Find("layWorld.frmTask.btAction", m_pBtAction) && Find("layWorld.frmTask.btClose", m_pBtClose) &&
                       Find("layWorld.frmTask.btTaskImg", m_pBtTaskImg) &&
                       Find("layWorld.frmTask.lbNpcName", m_pLbNpcName) && Find("layWorld.frmTaskList", m_pFrmTaskList) &&
                       Find("layWorld.frmTaskList.tlTask", tree) && Find("layWorld.frmTaskList.ebTaskText", ebTaskText) &&
                       Find("layWorld.frmTaskList.ckbTrace", ckbTrace) &&
                       Find("layWorld.frmTaskList.btnCancelTask", m_pBtnCancelTask) &&
                       Find("layWorld.frmTaskList.ckbAcceptTask", ckbAccept) &&
                       Find("layWorld.frmTaskList.btCancelMapPoint", m_pBtCancelMapPoint) &&
                       Find("layWorld.lbTrackTask", m_pLbTrackTask) && Find("layWorld.lbTrackTask.ebTask", ebTask);
    // Kept typed; a widget of the wrong kind counts as missing.
    m_pEdtTest = dynamic_cast<ui::QvUiEditBox*>(edtTest);
    // A cast of null gives null, so a widget the chain never reached ends up the same as one of
    // the wrong kind; the loop below tells the two apart by the raw pointer.
    m_pTlTask = dynamic_cast<ui::QvUiTree*>(tree);
    m_pEbTaskText = dynamic_cast<ui::QvUiEditBox*>(ebTaskText);
    m_pCkbTrace = dynamic_cast<ui::QvUiCheckButton*>(ckbTrace);
    m_pCkbAcceptTask = dynamic_cast<ui::QvUiCheckButton*>(ckbAccept);
    m_pEbTask = dynamic_cast<ui::QvUiEditBox*>(ebTask);
    // A raw pointer with no typed partner means the cast failed. Its reference is in no member, so
    // Release could not give it back and it has to be dropped here. Where the cast worked, the
    // member has taken over the same reference and nothing is released.
    for (auto [raw, typed] : {std::pair<ui::QvUiWidget*, void*>{edtTest, m_pEdtTest}, {tree, m_pTlTask},
                              {ebTaskText, m_pEbTaskText}, {ckbTrace, m_pCkbTrace}, {ckbAccept, m_pCkbAcceptTask},
                              {ebTask, m_pEbTask}}) {
        if (raw != nullptr && typed == nullptr) {
            raw->Release();
            if (qv_base::QvLog* log = qv_base::GetLogger())
                log->Error("task windows: widget [%s] is not of its kind\n", raw->GetPath().c_str());
        }
    }
    if (!found || !m_pEdtTest || !m_pTlTask || !m_pEbTaskText || !m_pCkbTrace || !m_pCkbAcceptTask || !m_pEbTask) {
        Release();
        return false;
    }
    if (m_pClientUi != nullptr) {
        m_pClientUi->AddEscapeWindow(m_pFrmTaskList);
        m_pClientUi->AddEscapeWindow(m_pFrmTask);
        // Remembers that both windows were added, so that Release, which also runs when Init fails
        // before this point, removes them only if they really joined.
        m_bEscapeJoined = true;
    }
    // The reward frames; a picture that does not load draws nothing.
    const int32_t* const sources[2] = {FRAME_SMALL, FRAME_WIDE};
    // The picture is requested once for each frame because the source rectangle is set on the
    // image object itself: entry 0 gets FRAME_SMALL and entry 1 FRAME_WIDE.
    for (size_t i = 0; i < m_apFrames.size(); ++i) {
        m_apFrames[i] = LoadDesktopImage(m_Desktop, "ky_004");
        if (m_apFrames[i] != nullptr)
            m_apFrames[i]->SetSourceRect({sources[i][0], sources[i][1], sources[i][2], sources[i][3]});
    }
    using C = CTaskWindowsUi;
    m_pTlTask->EventSelect.Attach(ui::UiDelegate(this, &C::OnTreeSelect));
    m_pCkbTrace->EventLClick.Attach(ui::UiDelegate(this, &C::OnClickTrace));
    m_pCkbAcceptTask->EventLClick.Attach(ui::UiDelegate(this, &C::OnClickAcceptCheck));
    m_pBtnCancelTask->EventLClick.Attach(ui::UiDelegate(this, &C::OnClickCancelTask));
    m_pBtCancelMapPoint->EventLClick.Attach(ui::UiDelegate(this, &C::OnClickCancelMapPoint));
    m_pEbTaskText->EventLClick.Attach(ui::UiDelegate(this, &C::OnEmptyClick));
    m_pEbTaskText->EventHyperLink.Attach(ui::UiDelegate(this, &C::OnTaskLink));
    m_pEdtTest->EventLClick.Attach(ui::UiDelegate(this, &C::OnDialogClickItem));
    m_pEdtTest->EventEndRender.Attach(ui::UiDelegate(this, &C::OnDialogEndRender));
    // Both text boxes share the same two tooltip handlers, which tell the boxes apart by their
    // sender argument.
    for (ui::QvUiEditBox* box : {m_pEbTaskText, m_pEdtTest}) {
        // Mouse moves reach the box's handlers only with their flag.
        box->ModifyFlag(ui::Flag::MouseMove, 0);
        box->EventMouseMove.Attach(ui::UiDelegate(this, &C::OnTextMouseMove));
        box->EventHint.Attach(ui::UiDelegate(this, &C::OnTextHint));
    }
    m_pBtAction->EventLClick.Attach(ui::UiDelegate(this, &C::OnClickAction));
    m_pBtClose->EventLClick.Attach(ui::UiDelegate(this, &C::OnClickClose));
    // The widgets may still be visible or hold text from earlier use, so the windows start hidden
    // and the tracker empty.
    Hide();
    return true;
}

// Can be called repeatedly: null widgets are skipped and the Escape flag is cleared. The order
// matters, since detaching and leaving the Escape set both need the pointers that the ReleaseRef
// calls then set to null. A handler attached in Init needs its matching detach here, or the widget
// would go on calling a destroyed object.
void CTaskWindowsUi::Release() {
    // The widgets outlive the windows (the desktop keeps them across worlds):
    // the handlers go with the windows.
    const auto detach = [this](ui::QvUiWidget* widget, ui::QvUiEvent ui::QvUiWidget::*event, auto handler) {
        if (widget != nullptr) (widget->*event).Detach(ui::UiDelegate(this, handler));
    };
    using C = CTaskWindowsUi;
    // These two are detached through the typed pointers; the lambda takes only events that are
    // members of QvUiWidget itself.
    if (m_pTlTask != nullptr) m_pTlTask->EventSelect.Detach(ui::UiDelegate(this, &C::OnTreeSelect));
    if (m_pEbTaskText != nullptr) m_pEbTaskText->EventHyperLink.Detach(ui::UiDelegate(this, &C::OnTaskLink));
    detach(m_pCkbTrace, &ui::QvUiWidget::EventLClick, &C::OnClickTrace);
    detach(m_pCkbAcceptTask, &ui::QvUiWidget::EventLClick, &C::OnClickAcceptCheck);
    detach(m_pBtnCancelTask, &ui::QvUiWidget::EventLClick, &C::OnClickCancelTask);
    detach(m_pBtCancelMapPoint, &ui::QvUiWidget::EventLClick, &C::OnClickCancelMapPoint);
    detach(m_pEbTaskText, &ui::QvUiWidget::EventLClick, &C::OnEmptyClick);
    detach(m_pEdtTest, &ui::QvUiWidget::EventLClick, &C::OnDialogClickItem);
    detach(m_pEdtTest, &ui::QvUiWidget::EventEndRender, &C::OnDialogEndRender);
    ui::QvUiWidget* const boxes[2] = {m_pEbTaskText, m_pEdtTest};
    for (ui::QvUiWidget* box : boxes) {
        detach(box, &ui::QvUiWidget::EventMouseMove, &C::OnTextMouseMove);
        detach(box, &ui::QvUiWidget::EventHint, &C::OnTextHint);
    }
    detach(m_pBtAction, &ui::QvUiWidget::EventLClick, &C::OnClickAction);
    detach(m_pBtClose, &ui::QvUiWidget::EventLClick, &C::OnClickClose);
    if (m_bEscapeJoined && m_pClientUi != nullptr) {
        m_pClientUi->RemoveEscapeWindow(m_pFrmTaskList);
        m_pClientUi->RemoveEscapeWindow(m_pFrmTask);
    }
    m_bEscapeJoined = false;
    ReleaseRef(m_pFrmTask);
    ReleaseRef(m_pEdtTest);
    ReleaseRef(m_pBtAction);
    ReleaseRef(m_pBtClose);
    ReleaseRef(m_pBtTaskImg);
    ReleaseRef(m_pLbNpcName);
    ReleaseRef(m_pFrmTaskList);
    ReleaseRef(m_pTlTask);
    ReleaseRef(m_pEbTaskText);
    ReleaseRef(m_pCkbTrace);
    ReleaseRef(m_pBtnCancelTask);
    ReleaseRef(m_pCkbAcceptTask);
    ReleaseRef(m_pBtCancelMapPoint);
    ReleaseRef(m_pLbTrackTask);
    ReleaseRef(m_pEbTask);
    for (ui::IUiImage*& image : m_apFrames) ReleaseRef(image);
}

// The windows keep no task data of their own, so a refresh asks the system to produce the list and
// the tracker again.
void CTaskWindowsUi::Refresh() {
    m_System.RebuildTaskList();
    m_System.RefreshTracker();
}

void CTaskWindowsUi::Show() { ShowList(true); }

// Also empties the tracker's text. Show brings back only the list; the dialog and the tracker
// return through their own calls.
void CTaskWindowsUi::Hide() {
    HideDialog();
    ShowList(false);
    SetTracker("", false);
}

// Testing the frame alone is enough, because a successful Init sets all the widgets together and
// Release clears them together.
void CTaskWindowsUi::ShowDialog(CGameCreature* npc, const std::string& richText, const char* actionText,
                                const char* closeText) {
    if (m_pFrmTask == nullptr) return;
    (void)m_pEdtTest->SetRichText(richText.c_str(), false);
    if (npc != nullptr) {
        const SNpc* row = GetNpcRes(npc->GetNpcId());
        const SModel* model = row != nullptr ? GetModelRes(row->modelId) : nullptr;
        // Portrait and name change together: an NPC without a row, or whose row has no model,
        // leaves both as the previous call set them. A model whose icon does not load still gets
        // the new name, with the picture removed.
        if (model != nullptr) {
            ui::IUiImage* portrait = LoadDesktopImage(m_Desktop, model->headIcon.c_str());
            m_pBtTaskImg->SetBackgroundImage(portrait);   // null: no picture
            // Drops the reference that came with the load; the button's background is no longer
            // this method's concern.
            if (portrait != nullptr) portrait->Release();
            m_pLbNpcName->SetText(npc->GetName().c_str());
        }
    }
    if (actionText != nullptr) {
        m_pBtAction->SetText(actionText);
        // Null leaves the button alone, while an empty text both disables and hides it. Any other
        // text has to undo both, since an earlier call may have left it disabled and hidden.
        if (actionText[0] != 0) {
            m_pBtAction->Enable();
            m_pBtAction->Show();
        } else {
            m_pBtAction->Disable();
            m_pBtAction->Hide();
        }
    }
    if (closeText != nullptr) m_pBtClose->SetText(closeText);
    m_pFrmTask->ShowAndFocus();
}

void CTaskWindowsUi::HideDialog() {
    if (m_pFrmTask != nullptr) m_pFrmTask->Hide();
}

bool CTaskWindowsUi::IsDialogShown() const { return m_pFrmTask != nullptr && m_pFrmTask->IsVisible(); }

void CTaskWindowsUi::ShowList(bool show) {
    if (m_pFrmTaskList == nullptr) return;
    if (show) {
        m_pFrmTaskList->ShowAndFocus();
    } else {
        m_pFrmTaskList->Hide();
    }
}

bool CTaskWindowsUi::IsListShown() const { return m_pFrmTaskList != nullptr && m_pFrmTaskList->IsVisible(); }

// Nodes must come in display order, each force ahead of its tasks, because a node of depth 1 is
// put under the last root made. For a force followed by tasks 12 and 15, both tasks become its
// children, and a selectValue of 15 selects the second.
void CTaskWindowsUi::SetTree(const std::vector<STaskTreeNode>& nodes, int32_t selectValue) {
    if (m_pTlTask == nullptr) return;
    m_pTlTask->Clear();
    ui::SUiTreeNode* root = nullptr;
    ui::SUiTreeNode* select = nullptr;
    for (const STaskTreeNode& node : nodes) {
        ui::SUiTreeNode* made = m_pTlTask->InsertNode(node.text.c_str(), node.depth == 0 ? nullptr : root, nullptr);
        if (made == nullptr) continue;
        made->color = node.colour;
        made->userValue = node.value;
        if (node.depth == 0) root = made;
        if (node.depth == 0 && node.expanded) m_pTlTask->Expand(made);
        // Only positive values are matched, so the list entries (-100 to -102) and the forces (0)
        // are never selected again from here. Without a match, select stays null and no node is
        // passed on.
        if (selectValue > 0 && node.value == selectValue) select = made;   // a task, under its force or not
    }
    m_pTlTask->UpdateLayout();
    // Selected again without a selection event.
    m_pTlTask->SetSelectedNode(select);
}

// Answers 0 for a selected force as well as for no selection, since a force node carries the value
// 0.
int32_t CTaskWindowsUi::GetSelectedValue() const {
    const ui::SUiTreeNode* node = m_pTlTask != nullptr ? m_pTlTask->GetSelectedNode() : nullptr;
    return node != nullptr ? node->userValue : 0;
}

void CTaskWindowsUi::SetListText(const std::string& richText) {
    if (m_pEbTaskText == nullptr) return;
    if (richText.empty()) {
        (void)m_pEbTaskText->Clear();
    } else {
        (void)m_pEbTaskText->SetRichText(richText.c_str(), false);
    }
}

bool CTaskWindowsUi::IsNearLevelChecked() const { return m_pCkbAcceptTask != nullptr && m_pCkbAcceptTask->IsChecked(); }

bool CTaskWindowsUi::IsTraceChecked() const { return m_pCkbTrace != nullptr && m_pCkbTrace->IsChecked(); }

void CTaskWindowsUi::SetTraceChecked(bool checked) {
    if (m_pCkbTrace != nullptr) m_pCkbTrace->SetChecked(checked);
}

void CTaskWindowsUi::SetTracker(const std::string& richText, bool show) {
    // The label that is shown or hidden below is the text box's parent and is set and cleared
    // along with it, so this one test covers both.
    if (m_pEbTask == nullptr) return;
    if (richText.empty()) {
        (void)m_pEbTask->Clear();
    } else {
        (void)m_pEbTask->SetRichText(richText.c_str(), false);
    }
    if (show) {
        m_pLbTrackTask->Show();
    } else {
        m_pLbTrackTask->Hide();
    }
}

// Gives exactly one entry per line, empty where a line is null or has no text item, so that an
// index into the result is also a line number of the box. Leaving such lines out would shift every
// later reward.
std::vector<std::string> CTaskWindowsUi::DialogLineTexts() {
    std::vector<std::string> texts;
    if (m_pEdtTest == nullptr) return texts;
    for (int32_t i = 0; i < m_pEdtTest->GetLineCount(); ++i) {
        const ui::SRichTextLine* line = m_pEdtTest->GetLine(i);
        std::string first;
        if (line != nullptr) {
            for (const ui::SRichTextItem& item : line->items) {
                if (item.type == ui::SRichTextItem::TEXT) {
                    first = item.text;
                    break;
                }
            }
        }
        texts.push_back(std::move(first));
    }
    return texts;
}

int32_t CTaskWindowsUi::RewardIndexOf(const ui::SRichTextItem* item) {
    if (m_pEdtTest == nullptr || !IsItemLink(item)) return -1;
    for (int32_t i = 0; i < m_pEdtTest->GetLineCount(); ++i) {
        const ui::SRichTextLine* line = m_pEdtTest->GetLine(i);
        if (line != nullptr && line->IndexOfItem(item) >= 0)
            return CGameSystemTaskClt::GetRewardIndex(DialogLineTexts(), i);
    }
    return -1;
}

void CTaskWindowsUi::OnTreeSelect(ui::QvUiWidget*, ui::SUiEventArgs*) { m_System.OnTaskListSelect(); }

void CTaskWindowsUi::OnClickAcceptCheck(ui::QvUiWidget*, ui::SUiEventArgs*) { m_System.OnClickAcceptCheck(); }

void CTaskWindowsUi::OnClickTrace(ui::QvUiWidget*, ui::SUiEventArgs*) { m_System.OnClickTrace(); }

void CTaskWindowsUi::OnClickCancelTask(ui::QvUiWidget*, ui::SUiEventArgs*) { m_System.OnClickCancelTask(); }

void CTaskWindowsUi::OnClickCancelMapPoint(ui::QvUiWidget*, ui::SUiEventArgs*) { m_System.OnClickCancelMapPoint(); }

void CTaskWindowsUi::OnTaskLink(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    const ui::SUiLinkTarget* link = args != nullptr ? args->GetPointer<const ui::SUiLinkTarget>(0) : nullptr;
    // Links of another kind carry no text for the system and are dropped.
    if (link != nullptr && link->kind == ui::SUiLinkTarget::KIND_STRING) m_System.OnTaskLink(link->text.c_str());
}

void CTaskWindowsUi::OnEmptyClick(ui::QvUiWidget*, ui::SUiEventArgs*) {}

void CTaskWindowsUi::OnDialogClickItem(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_pEdtTest == nullptr) return;
    // The position comes from the desktop, not from the event's arguments. A click beside any item
    // or on plain text gives -1, and the reward chosen before stays chosen.
    const int32_t index = RewardIndexOf(m_pEdtTest->GetItemAt(m_Desktop.GetMousePosition()));
    if (index >= 0) m_System.SelectReward(index);
}

// Runs after the box has drawn itself, so the frames lie over its text. The selection is read from
// the system on each pass, so a new choice shows at the next drawing with nothing stored here.
void CTaskWindowsUi::OnDialogEndRender(ui::QvUiWidget*, ui::SUiEventArgs*) {
    const int32_t selected = m_System.GetSelectedReward();
    ui::IUiRenderDevice* device = m_Desktop.GetRenderDevice();
    if (selected < 0 || device == nullptr || m_apFrames[0] == nullptr || m_apFrames[1] == nullptr) return;
    // Collected once before the loop, since the index of one line is worked out from the texts of
    // all of them.
    const std::vector<std::string> texts = DialogLineTexts();
    for (int32_t i = 0; i < m_pEdtTest->GetLineCount(); ++i) {
        if (CGameSystemTaskClt::GetRewardIndex(texts, i) != selected) continue;
        ui::SRichTextLine* line = m_pEdtTest->GetLine(i);
        // Clipping to the box keeps the frame of a line that is partly scrolled out from being
        // painted outside the text area.
        const ui::SUiRect clip = m_pEdtTest->GetRect();
        // Item 1 of the line gets frame 0 and item 2 gets frame 1; a position that holds no item
        // link is left without a frame.
        for (int32_t k = 1; k <= 2; ++k) {
            const ui::SRichTextItem* item = line->GetItem(k);
            if (IsItemLink(item)) device->DrawImage(m_apFrames[size_t(k - 1)], item->rect, 0, &clip, 1.0f);
        }
        return;
    }
}

// Raises the tooltip from within the mouse move: a temporary item is made, OnHint leads to
// OnTextHint while m_pHintItem is set, and the item is destroyed before returning. Outside this
// call m_pHintItem is null, which the test for "not an item" relies on.
void CTaskWindowsUi::OnTextMouseMove(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    auto* box = dynamic_cast<ui::QvUiEditBox*>(sender);
    if (box == nullptr) return;
    ui::QvUiWidget* hint = box->GetHintWidget();
    const ui::SRichTextItem* item = box->GetItemAt(m_Desktop.GetMousePosition());
    SCreateItem linked;
    CGsItem* items = GetItemSystem();
    if (ReadItemLink(item, linked) && items != nullptr && linked.classId != 0) {
        const uint32_t lifetime = uint32_t(linked.time);
        // A link with attributes set needs CreateItemEx, which takes them as an argument; a zero
        // there means none were given and the plain creation is used.
        m_pHintItem = linked.attrib != 0
                          ? items->CreateItemEx(linked.classId, linked.colour, linked.attrib, linked.bind, linked.level, lifetime)
                          : items->CreateItem(linked.classId, linked.colour, linked.bind, linked.level, lifetime);
    }
    if (m_pHintItem == nullptr) {
        // Not an item (money, a class the tables lack, plain text): no tooltip.
        if (hint != nullptr) hint->Hide();
        return;
    }
    const ui::SUiRect itemRect = item->rect;   // the raise may lay the box out anew
    // The flag is switched on just for the OnHint call and taken off again below.
    box->ModifyFlag(ui::Flag::Hint, 0);
    box->OnHint();
    // Puts the tooltip at the box's right edge, level with the top of the item, so it does not
    // cover the text being pointed at.
    if (hint != nullptr && hint->IsVisible()) hint->MoveTo({box->GetRect().right, itemRect.top}, false, false);
    // The hint keeps its own copy of the lines: the item goes now, and the
    // desktop raises no hint of its own for the box.
    box->ModifyFlag(0, ui::Flag::Hint);
    m_pHintItem.reset();
}

// Reached through OnHint in OnTextMouseMove, which sets the item first. Without an item the tip
// stays empty and the box's hint is cleared.
void CTaskWindowsUi::OnTextHint(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    if (sender == nullptr) return;
    ui::QvUiRichText tip;
    if (m_pHintItem != nullptr) m_System.OnTextHint(tip, m_pHintItem.get());
    // An empty tip clears the box's hint, so the window hides rather than
    // showing an earlier item's lines.
    sender->SetHintRichText(tip.Lines().empty() ? nullptr : &tip);
}

void CTaskWindowsUi::OnClickAction(ui::QvUiWidget*, ui::SUiEventArgs*) { m_System.OnClickAction(); }

void CTaskWindowsUi::OnClickClose(ui::QvUiWidget*, ui::SUiEventArgs*) { m_System.OnClickClose(); }
