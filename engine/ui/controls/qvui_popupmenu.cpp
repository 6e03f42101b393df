/*
 * Presents a list box as a popup menu. The lines live in the list and a parallel vector holds one
 * enabled flag per line, so code that adds or removes lines has to change both. The list's
 * selection serves as the highlighted line: Update compares it with the last one seen and fires
 * leave and enter, while a selection event from the list leads to OnChoose, which fires choose and
 * hides the menu. The menu has no size of its own but takes its rectangle from the list and its
 * visible children.
 */
#include "qvui_popupmenu.h"

#include "qv_log.h"
#include "qvui_button.h"
#include "qvui_hold.h"
#include "qvui_listbox.h"
#include "qvui_text_drawer.h"
#include "qvui_widgetcontainer.h"
#include "qvui_widgetfactory.h"

#include <algorithm>
#include <cstring>

namespace ui {

QV_OBJECT_IMPLEMENT(QvUiPopupMenu, QvUiWidget, 0);
QV_EVENT_MAP_NONE(QvUiPopupMenu);

namespace {

constexpr int32_t MENU_LINE_EXTRA = 2;
constexpr int32_t MENU_TEXT_PADDING = 6;

}  // namespace

QvUiPopupMenu::~QvUiPopupMenu() = default;

// Shared by Reset and Create, which both call it after the base class so that the menu's own type,
// flags and defaults stand. Lines and enabled flags are not touched.
void QvUiPopupMenu::ResetOwn() {
    m_nType = UI_TYPE_POPUP_MENU;
    SetFlagWord(Flag::Show | Flag::MouseEvent | Flag::MouseMove | Flag::Enable | Flag::Pick);
    m_dwAlign = 0;
    m_nTextColumn = 0;
    m_nWidth = 100;
    m_nHighlight = -1;
}

void QvUiPopupMenu::Reset() {
    QvUiWidget::Reset();
    ResetOwn();
}

void QvUiPopupMenu::Destroy() {
    // Detached before the reference is dropped, so a list that someone else still holds cannot
    // call back into a destroyed menu.
    if (m_pList) m_pList->EventSelChanged.Detach(UiDelegate(this, &QvUiPopupMenu::OnChoose));
    UiClear(m_pList);
    m_lstEnable.clear();
    QvUiWidget::Destroy();
}

bool QvUiPopupMenu::Create(int32_t id) {
    if (!QvUiWidget::Create(id)) return false;
    ResetOwn();
    QvUiWidgetFactory* factory = m_pServices ? m_pServices->m_pFactory : nullptr;
    QvUiWidget* made = factory ? factory->CreateWidget(UI_TYPE_LIST_BOX, "$MenuList") : nullptr;
    // m_pList keeps the reference the factory returned; Destroy or OnRemoveChild gives it up. A
    // widget of another class is released at once and Create fails.
    m_pList = dynamic_cast<QvUiListBox*>(made);
    if (!m_pList) {
        UiClear(made);
        return false;
    }
    if (!AddChild(m_pList)) return false;
    m_pList->SetAutoResize(true, false);
    m_pList->SetDrawHeader(false, false);
    m_pList->SetAutoScrollV(false, false);
    m_pList->SetHoverSelect(true);
    // The menu's only column, at index 0 as m_nTextColumn says.
    if (!m_pList->InsertColumn("MenuText", 100, m_dwTextColor, -1, 0, true)) return false;
    m_pList->GetColumnWidget(0)->SetAlign(UiAlign(1, 1));
    EventHide.Attach(UiDelegate(this, &QvUiPopupMenu::OnOwnHide));
    m_pList->EventSelChanged.Attach(UiDelegate(this, &QvUiPopupMenu::OnChoose));
    return true;
}

// Holds when there is a list with exactly one flag per line. A missing list counts as a failure
// too.
void QvUiPopupMenu::CheckInvariant() const {
    if (!m_pList || m_pList->getLineCount() != int32_t(m_lstEnable.size())) {
        qv_base::qvAssertFailed("m_pList->getLineCount() == (int)m_lstEnable.size()", "qvui_popupmenu", __LINE__);
    }
}

bool QvUiPopupMenu::AddItem(const char* text, uint32_t color, bool enabled) {
    CheckInvariant();
    // A line the list refuses is not counted, so the flags stay in step.
    if (!m_pList->InsertLine(text, color, -1, true)) return false;
    m_lstEnable.push_back(enabled);
    return true;
}

bool QvUiPopupMenu::AddItem(const char* text, bool enabled) { return AddItem(text, m_dwTextColor, enabled); }

int32_t QvUiPopupMenu::FindItem(const char* text) const {
    CheckInvariant();
    // Null is looked up as the empty text.
    const std::string wanted = text ? text : "";
    for (int32_t i = 0; i < m_pList->getLineCount(); ++i) {
        if (m_pList->GetCellText(i, m_nTextColumn) == wanted) return i;
    }
    return -1;
}

bool QvUiPopupMenu::RemoveItem(int32_t index) {
    // The range test also turns away the -1 that FindItem gives for an unknown text, so
    // RemoveItemByText returns false then.
    if (!m_pList || index < 0 || index >= m_pList->getLineCount()) return false;
    m_pList->RemoveLine(index, true);
    // Later lines and their flags both move down by one: after removing 1 of 0, 1 and 2, the old 2
    // is found at 1 in the list and in the vector. Indexes kept by callers go stale.
    if (size_t(index) < m_lstEnable.size()) m_lstEnable.erase(m_lstEnable.begin() + index);
    return true;
}

bool QvUiPopupMenu::RemoveItemByText(const char* text) {
    CheckInvariant();
    return RemoveItem(FindItem(text));
}

std::string QvUiPopupMenu::GetItemText(int32_t index) const {
    return m_pList ? m_pList->GetCellText(index, m_nTextColumn) : std::string();
}

bool QvUiPopupMenu::IsItemEnabled(int32_t index) const {
    // An index out of range reads as disabled.
    return index >= 0 && size_t(index) < m_lstEnable.size() && m_lstEnable[size_t(index)];
}

int32_t QvUiPopupMenu::GetItemCount() const { return m_pList ? m_pList->getLineCount() : 0; }

void QvUiPopupMenu::Clear() {
    if (m_pList) m_pList->RemoveAllLines(false);
    m_lstEnable.clear();
    m_eventChoose.DetachAll();
    m_eventEnter.DetachAll();
    m_eventLeave.DetachAll();
    UpdateLayout();
}

void QvUiPopupMenu::SetWidth(int32_t width) {
    // A width of zero or less keeps the old one, which is still applied to the column again.
    if (width > 0) m_nWidth = width;
    if (m_pList) m_pList->SetColumnWidth(m_nTextColumn, m_nWidth, true);
    UpdateLayout();
}

void QvUiPopupMenu::AdjustSize() {
    IUiTextDrawer* text = TextDrawer();
    if (!m_pList || !text) return;
    // Starts at 0, so even without any text the width comes to 6. If the widest text measures 74
    // pixels, the menu becomes 80 wide.
    int32_t widest = 0;
    auto measure = [&](const std::string& s) {
        widest = std::max(widest, text->GetTextWidth(s.c_str(), int32_t(s.size()), 0, ""));
    };
    if (const SUiListColumn* column = m_pList->GetColumn(m_nTextColumn)) measure(column->title);
    for (int32_t i = 0; i < m_pList->getLineCount(); ++i) measure(m_pList->GetCellText(i, m_nTextColumn));
    const int32_t width = widest + MENU_TEXT_PADDING;
    if (width > 0) m_nWidth = width;
    m_pList->SetColumnWidth(m_nTextColumn, m_nWidth, true);
    UpdateLayout();
}

void QvUiPopupMenu::UpdateLayout() {
    if (!m_pList) {
        m_rcContent = m_rcRect;
        return;
    }
    m_pList->m_nExtraLineHeight = MENU_LINE_EXTRA;
    // Starts afresh from the list instead of extending the old rectangle, so the menu can shrink
    // as well as grow. A list from x 10 to 109 and a visible child reaching 129 give 10 to 129.
    m_rcRect = m_pList->GetRect();
    for (QvUiWidget* child : *m_pChildren) {
        if (child->IsVisible()) m_rcRect.Union(child->GetRect());
    }
    m_rcContent = m_rcRect;
}

// Forgets the highlight without firing leave. If the list still has a selection at the next
// Update, enter fires for it again.
void QvUiPopupMenu::OnOwnHide(QvUiWidget*, SUiEventArgs*) { m_nHighlight = -1; }

void QvUiPopupMenu::OnChoose(QvUiWidget*, SUiEventArgs*) {
    // A choose handler may release the menu, and Hide still has to run on it afterwards. With an
    // empty selection nothing is fired, but the menu hides all the same.
    const UiHold hold(this);
    if (m_pList && !m_pList->GetSelection().empty()) {
        const int32_t index = m_pList->GetSelection().front();
        if (index >= 0) m_eventChoose.Fire(this, UI_EVENT_MENU_CHOSEN, index);
    }
    Hide();
}

void QvUiPopupMenu::Update(int32_t) {
    if (!m_pList) return;
    const int32_t line = m_pList->GetSelection().empty() ? -1 : m_pList->GetSelection().front();
    // Update runs repeatedly, and this keeps it silent while the line stays the same.
    if (line == m_nHighlight) return;
    const UiHold hold(this);
    const int32_t old = m_nHighlight;
    if (old >= 0) m_eventLeave.Fire(this, UI_EVENT_MENU_LEAVE, old);
    m_nHighlight = line;
    if (line >= 0) m_eventEnter.Fire(this, UI_EVENT_MENU_ENTER, line);
}

void QvUiPopupMenu::Render(float alpha, const SUiRect* clip) { QvUiWidget::Render(alpha, clip); }

void QvUiPopupMenu::RenderBackground(float alpha, const SUiRect* clip) {
    // The menu's own alpha is applied on top of the one passed in: 0.5 and 0.5 give 0.25.
    QvUiWidget::RenderBackground(alpha * m_fAlpha, clip);
}

bool QvUiPopupMenu::CopyFrom(QvUiWidget* other) {
    // The cast refuses null and any widget that is not a popup menu before the base class copies
    // anything.
    return dynamic_cast<QvUiPopupMenu*>(other) && QvUiWidget::CopyFrom(other);
}

void QvUiPopupMenu::OnRemoveChild(QvUiWidget* child) {
    // Losing the list leaves m_pList null, which is why other methods test it before use.
    if (child && child == m_pList) {
        m_pList->EventSelChanged.Detach(UiDelegate(this, &QvUiPopupMenu::OnChoose));
        UiClear(m_pList);
        return;
    }
    QvUiWidget::OnRemoveChild(child);
}

bool QvUiPopupMenu::IsSubWidget(int32_t id) const { return m_pList && m_pList->GetId() == id; }

}  // namespace ui
