/*
 * Runs a drop-down chooser built from three child widgets that Create gets from the factory and
 * wires to handlers. A drop click, a press on a list line or a lost focus reaches a handler, which
 * changes the open state through SetDropped and then calls UpdateLayout, the step that shows,
 * sizes and places the list. The chosen index is kept in the box itself and is the key into the
 * map of user values, while the chosen text lives in the editor.
 */
#include "qvui_combobox.h"

#include "qvui_button.h"
#include "qvui_controls.h"
#include "qvui_hold.h"
#include "qvui_listbox.h"
#include "qvui_text_drawer.h"
#include "qvui_widgetfactory.h"

#include <algorithm>

namespace ui {

QV_OBJECT_IMPLEMENT(QvUiComboBox, QvUiWidget, 0);
QV_EVENT_MAP_NONE(QvUiComboBox);

namespace {

constexpr uint32_t ITEM_COLOR = 0xFFFFFFFF;
constexpr int32_t LIST_TEXT_PADDING = 4;

// Without a text drawer a text counts as 0 wide, and the open list falls back to its minimum
// width.
int32_t TextWidth(IUiTextDrawer* text, const std::string& s) {
    return text ? text->GetTextWidth(s.c_str(), int32_t(s.size()), 0, "") : 0;
}

}  // namespace

QvUiComboBox::~QvUiComboBox() = default;

void QvUiComboBox::ResetOwn() {
    m_nType = UI_TYPE_COMBO_BOX;
    SetFlagWord(Flag::Show | Flag::MouseEvent | Flag::MouseMove | Flag::Enable | Flag::Active | Flag::Pick);
    m_rcRect = {0, 0, 30, 10};
    m_rcContent = m_rcRect;
    m_dwAlign = UiAlign(1, 1);
    m_bEnableInput = false;
    m_bDropped = false;
    m_nSelectedIndex = -1;
}

void QvUiComboBox::Reset() {
    QvUiWidget::Reset();
    ResetOwn();
}

// Detaches before releasing, since a part that something else still references would otherwise
// keep a delegate to this box. Each delegate is rebuilt from the same object and method that
// Create attached.
void QvUiComboBox::ReleaseParts() {
    if (m_pDropButton) m_pDropButton->EventLClick.Detach(UiDelegate(this, &QvUiComboBox::OnDropClick));
    if (m_pDropList) {
        m_pDropList->EventLButtonDown.Detach(UiDelegate(this, &QvUiComboBox::OnChoose));
        m_pDropList->EventFocusLost.Detach(UiDelegate(this, &QvUiComboBox::OnListFocusLost));
    }
    UiClear(m_pEditor);
    UiClear(m_pDropButton);
    UiClear(m_pDropList);
}

void QvUiComboBox::Destroy() {
    // Has to come before ReleaseParts: SetDropped needs m_pDropList to take the list off the
    // desktop's top-render widgets.
    if (m_bDropped) SetDropped(false);
    ReleaseParts();
    m_mapItemData.clear();
    QvUiWidget::Destroy();
}

// When a step fails, the parts made so far stay in their members until ReleaseParts drops them. A
// widget that fails its cast never reaches a member, so it is released on the spot.
bool QvUiComboBox::Create(int32_t id) {
    if (!QvUiWidget::Create(id)) return false;
    ResetOwn();
    QvUiWidgetFactory* factory = m_pServices ? m_pServices->m_pFactory : nullptr;
    if (!factory) return false;
    // The plain widget stands in while the factory has no edit box class.
    m_pEditor = factory->CreateWidget(UI_TYPE_EDIT_BOX, "");
    if (!m_pEditor) m_pEditor = factory->CreateWidget(UI_TYPE_WIDGET, "");
    if (!m_pEditor || !AddChild(m_pEditor)) return false;
    SetEnableInput(m_bEnableInput);

    QvUiWidget* button = factory->CreateWidget(UI_TYPE_BUTTON, "");
    m_pDropButton = dynamic_cast<QvUiButton*>(button);
    if (!m_pDropButton) {
        UiClear(button);
        return false;
    }
    if (!AddChild(m_pDropButton)) return false;
    m_pDropButton->EventLClick.Attach(UiDelegate(this, &QvUiComboBox::OnDropClick));

    QvUiWidget* list = factory->CreateWidget(UI_TYPE_LIST_BOX, "");
    m_pDropList = dynamic_cast<QvUiListBox*>(list);
    if (!m_pDropList) {
        UiClear(list);
        return false;
    }
    if (!AddChild(m_pDropList)) return false;
    m_pDropList->EventLButtonDown.Attach(UiDelegate(this, &QvUiComboBox::OnChoose));
    m_pDropList->EventFocusLost.Attach(UiDelegate(this, &QvUiComboBox::OnListFocusLost));
    InitDropList();
    UpdateLayout();
    return true;
}

void QvUiComboBox::ShapeDropList() {
    if (!m_pDropList) return;
    m_pDropList->ModifyFlag(Flag::MouseEvent | Flag::MouseMove, 0);
    m_pDropList->SetDrawHeader(false, false);
    m_pDropList->SetAutoScrollV(false, false);
    m_pDropList->SetAutoResize(true, false);
    // OnChoose reads the list's selection, so the line under the pointer has to be selected before
    // the button goes down.
    m_pDropList->SetHoverSelect(true);
}

void QvUiComboBox::InitDropList() {
    if (!m_pDropList) return;
    ShapeDropList();
    // Clearing first keeps repeated calls at a single column, the column 0 that AddItem, OnChoose
    // and UpdateLayout work on.
    m_pDropList->RemoveAllColumns(false);
    (void)m_pDropList->InsertColumn("DropText", 1, ITEM_COLOR, -1, 0, true);
}

void QvUiComboBox::SetEnableInput(bool on) {
    m_bEnableInput = on;
    if (!m_pEditor) return;
    if (on) {
        m_pEditor->Enable();
        m_pEditor->ModifyFlag(Flag::KeyboardEvent, 0);
    } else {
        m_pEditor->Disable();
        m_pEditor->ModifyFlag(0, Flag::KeyboardEvent);
    }
}

bool QvUiComboBox::AddItem(const char* text, intptr_t userValue) {
    if (!m_pDropList || !m_pDropList->InsertLine(text, ITEM_COLOR, -1, true)) return false;
    // The new line is the last one, so its index is the count less one. A failed insert has
    // returned by now and stores no value.
    m_mapItemData.try_emplace(m_pDropList->getLineCount() - 1, userValue);
    const int32_t width = TextWidth(TextDrawer(), text ? text : "");
    if (m_pDropList->GetColumnWidth(0) < width) m_pDropList->SetColumnWidth(0, width, true);
    UpdateLayout();
    return true;
}

void QvUiComboBox::ClearItems() {
    if (m_pDropList) m_pDropList->RemoveAllLines(true);
    m_mapItemData.clear();
}

// Looks the value up at call time. With index 1 selected, ClearItems makes this return 0 until a
// second item is added, and then it returns that item's value.
intptr_t QvUiComboBox::GetSelectedData() const {
    const auto it = m_mapItemData.find(m_nSelectedIndex);
    return it == m_mapItemData.end() ? 0 : it->second;
}

// Changes the flag and the top-render registration only. Visibility follows in UpdateLayout, so a
// caller that keeps the box in use has to call that next.
void QvUiComboBox::SetDropped(bool dropped) {
    m_bDropped = dropped;
    IUiDesktop* desktop = Desktop();
    if (!desktop || !m_pDropList) return;
    if (dropped) {
        desktop->AddTopRenderWidget(m_pDropList);
    } else if (auto* top = dynamic_cast<IUiTopRenderList*>(desktop)) {
        top->RemoveTopRenderWidget(m_pDropList->GetId());
    }
}

// Unlike a drop click, this neither moves the focus nor fires EventDrop.
void QvUiComboBox::ShowDropList() {
    if (m_bDropped) return;
    SetDropped(true);
    UpdateLayout();
}

void QvUiComboBox::HideDropList() {
    if (!m_bDropped) return;
    SetDropped(false);
    UpdateLayout();
}

void QvUiComboBox::OnDropClick(QvUiWidget*, SUiEventArgs*) {
    const UiHold hold(this);
    SetDropped(!m_bDropped);
    UpdateLayout();
    if (!m_bDropped) return;
    // With the focus on the list, a later loss of it reaches OnListFocusLost and closes the list.
    if (IUiDesktop* desktop = Desktop()) desktop->SetFocusWidget(m_pDropList);
    // The focus change can run handlers that close the list again, so the flag is tested a second
    // time.
    if (m_bDropped && EventDrop.GetCount() > 0) FireSimple(EventDrop, UI_EVENT_DROP_DOWN);
}

void QvUiComboBox::OnChoose(QvUiWidget*, SUiEventArgs*) {
    if (!m_pDropList || m_pDropList->GetSelection().empty()) return;
    const int32_t index = m_pDropList->GetSelection().front();
    if (index < 0) return;
    const UiHold hold(this);
    m_nSelectedIndex = index;
    SetText(m_pDropList->GetCellText(index, 0).c_str());
    if (m_bDropped) {
        SetDropped(false);
        UpdateLayout();
    }
    // The list's own selection is cleared while m_nSelectedIndex keeps the choice. The event comes
    // last, so its handlers find the new text and index and a closed list.
    m_pDropList->SelectLine(-1);
    FireSimple(EventSelect, UI_EVENT_ENTER);
}

void QvUiComboBox::OnListFocusLost(QvUiWidget*, SUiEventArgs* args) {
    QvUiWidget* next = args ? args->GetPointer<QvUiWidget>(0) : nullptr;
    // Pressing the drop button takes the focus from the open list before the click arrives.
    // Closing here would make OnDropClick see a closed list and open it again, so that case is
    // left to the click. A null next widget counts as elsewhere and closes the list.
    if (next == m_pDropButton || !m_bDropped) return;
    SetDropped(false);
    UpdateLayout();
}

void QvUiComboBox::SetText(const char* text) {
    if (m_pEditor) m_pEditor->SetText(text);
}

std::string QvUiComboBox::GetText() const { return m_pEditor ? m_pEditor->GetText() : std::string(); }

void QvUiComboBox::UpdateLayout() {
    m_rcContent = m_rcRect;
    // Until Create has stored the list, a layout call sets the content rectangle and nothing else.
    if (!m_pDropList) return;
    const int32_t W = m_rcRect.right - m_rcRect.left;
    const int32_t H = m_rcRect.bottom - m_rcRect.top;
    // The button gets a width of H + 1 and the editor the rest, relative to the box: W 119 and H
    // 19 put the split at 99.
    if (m_pEditor) m_pEditor->SetRect({0, 0, W - H - 1, H}, false, true, false);
    if (m_pDropButton) m_pDropButton->SetRect({W - H - 1, 0, W, H}, false, true, false);
    if (!m_bDropped) {
        m_pDropList->Hide();
        return;
    }
    m_pDropList->Show();
    const SUiRect& editor = m_pEditor ? m_pEditor->GetRect() : m_rcRect;
    m_pDropList->m_nMinWidth = editor.right - editor.left + 1;
    IUiTextDrawer* text = TextDrawer();
    int32_t widest = 0;
    for (int32_t i = 0; i < m_pDropList->getLineCount(); ++i) {
        widest = std::max(widest, TextWidth(text, m_pDropList->GetCellText(i, 0)));
    }
    m_pDropList->SetColumnWidth(0, std::max(m_pDropList->m_nMinWidth, widest + LIST_TEXT_PADDING), false);
    // Starts from the list's present height, at least 1; the list's UpdateLayout then fits it to
    // the lines before the result is checked against the viewport.
    const int32_t height = std::max(m_pDropList->GetRect().Height(), 1);
    m_pDropList->SetRect({0, H + 1, W, H + height}, false, false, false);
    m_pDropList->UpdateLayout();
    SUiRect r = m_pDropList->GetRect();
    const SUiRect viewport = Viewport();
    const SUiRect button = m_pDropButton ? m_pDropButton->GetRect() : m_rcRect;
    if (viewport.bottom < r.bottom) {
        // The list's top is 1 below the box, so moving up by both heights plus 3 leaves its bottom
        // 2 above the button's top. The next line pushes it down again if that passes the
        // viewport's top.
        r.Offset({0, -((button.bottom - button.top) + (r.bottom - r.top) + 3)});
        if (r.top < viewport.top) r.Offset({0, viewport.top - r.top});
    }
    if (r.left < viewport.left) r.Offset({(button.right - button.left) + (r.right - r.left) + 3, 0});
    m_pDropList->SetRect(r, true, true, false);
}

void QvUiComboBox::RenderBackground(float alpha, const SUiRect* clip) {
    QvUiWidget::RenderBackground(alpha * m_fAlpha, clip);
}

void QvUiComboBox::Render(float alpha, const SUiRect* clip) {
    IUiTextDrawer* text = TextDrawer();
    if (text && !m_strText.empty()) {
        // This is the box's own m_strText, separate from the editor's text that SetText and
        // GetText use.
        text->DrawText(m_strText.c_str(), m_rcContent, m_dwTextColor, false, m_dwAlign, false,
                       m_bClipText ? clip : nullptr, m_nTextSize, "");
    }
    QvUiWidget::Render(alpha, clip);
}

bool QvUiComboBox::CopyFrom(QvUiWidget* other) {
    auto* combo = dynamic_cast<QvUiComboBox*>(other);
    if (!combo || !QvUiWidget::CopyFrom(other)) return false;
    if (combo == this) return true;
    m_bEnableInput = combo->m_bEnableInput;
    m_bDropped = combo->m_bDropped;
    // Contents are copied part by part into this box's own widgets, so no part is shared; a pair
    // with either side missing is skipped.
    if (m_pEditor && combo->m_pEditor) (void)m_pEditor->CopyFrom(combo->m_pEditor);
    if (m_pDropButton && combo->m_pDropButton) (void)m_pDropButton->CopyFrom(combo->m_pDropButton);
    if (m_pDropList && combo->m_pDropList) (void)m_pDropList->CopyFrom(combo->m_pDropList);
    return true;
}

// A removed part loses its delegates and its pointer here, so the null checks elsewhere skip it
// from then on. Only other children go to the base.
void QvUiComboBox::OnRemoveChild(QvUiWidget* child) {
    if (!child) return;
    if (child == m_pEditor) {
        UiClear(m_pEditor);
    } else if (child == m_pDropButton) {
        m_pDropButton->EventLClick.Detach(UiDelegate(this, &QvUiComboBox::OnDropClick));
        UiClear(m_pDropButton);
    } else if (child == m_pDropList) {
        m_pDropList->EventLButtonDown.Detach(UiDelegate(this, &QvUiComboBox::OnChoose));
        m_pDropList->EventFocusLost.Detach(UiDelegate(this, &QvUiComboBox::OnListFocusLost));
        UiClear(m_pDropList);
    } else {
        QvUiWidget::OnRemoveChild(child);
    }
}

bool QvUiComboBox::IsSubWidget(int32_t id) const {
    return (m_pEditor && m_pEditor->GetId() == id) || (m_pDropButton && m_pDropButton->GetId() == id) ||
           (m_pDropList && m_pDropList->GetId() == id);
}

}  // namespace ui
