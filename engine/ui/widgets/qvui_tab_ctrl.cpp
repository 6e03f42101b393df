/*
 * Keeps a list of button and page pairs beside the ordinary child list and shows one page at a
 * time. AddTab makes both widgets children and takes a further reference on each for the list;
 * ReleaseTab gives these back but leaves the widgets as children. Clicks and removals find their
 * entry by comparing pointers and then go through SelectTab or RemoveTab, which keep m_nSelected
 * in step with the list.
 */
#include "qvui_tab_ctrl.h"

#include "qvui_check_button.h"
#include "qvui_form.h"

namespace ui {

QV_OBJECT_IMPLEMENT(QvUiTabCtrl, QvUiWidget, 0);
QV_EVENT_MAP_NONE(QvUiTabCtrl);

QvUiTabCtrl::~QvUiTabCtrl() = default;

void QvUiTabCtrl::ResetOwn() {
    m_nType = UI_TYPE_TAB_CTRL;
    SetFlagWord(Flag::Show | Flag::MouseEvent | Flag::MouseMove | Flag::Enable | Flag::Active | Flag::Pick);
    m_rcRect = {0, 0, 30, 10};
    m_rcContent = m_rcRect;
    m_dwAlign = UiAlign(1, 1);
    m_nSelected = -1;
}

bool QvUiTabCtrl::Create(int32_t id) {
    if (!QvUiWidget::Create(id)) return false;
    ResetOwn();
    return true;
}

void QvUiTabCtrl::Reset() {
    QvUiWidget::Reset();
    ResetOwn();
}

void QvUiTabCtrl::ReleaseTab(STab& tab) {
    // Detached while the entry's reference still holds the button; the Release below may be the
    // last one.
    tab.button->EventLClick.Detach(UiDelegate(this, &QvUiTabCtrl::OnTabClick));
    tab.button->Release();
    tab.page->Release();
}

void QvUiTabCtrl::Destroy() {
    ResetOwn();
    // Entries leave the list before their references go, so a Release that
    // ends a widget never finds itself in a half-cleared list.
    std::vector<STab> tabs;
    tabs.swap(m_listTabs);
    for (STab& tab : tabs) ReleaseTab(tab);
    QvUiWidget::Destroy();
}

void QvUiTabCtrl::UpdateLayout() { m_rcContent = m_rcRect; }

void QvUiTabCtrl::Render(float alpha, const SUiRect* clip) { QvUiWidget::Render(alpha, clip); }

void QvUiTabCtrl::RenderBackground(float alpha, const SUiRect* clip) {
    QvUiWidget::RenderBackground(alpha * m_fAlpha, clip);
}

bool QvUiTabCtrl::CopyFrom(QvUiWidget* other) {
    if (!other || other->GetClassType() != GetClassType()) return false;
    return QvUiWidget::CopyFrom(other);
}

bool QvUiTabCtrl::AddTab(QvUiCheckButton* button, QvUiForm* page) {
    if (!button || !page) return false;
    if (QvUiWidget* close = page->GetCloseButton()) close->Hide();
    if (QvUiWidget* title = page->GetTitleBar()) title->Hide();
    button->SetCheckStyle(false);
    const SUiDelegate click = UiDelegate(this, &QvUiTabCtrl::OnTabClick);
    // A button that already carries the handler does not get it twice, so one click selects once.
    if (!button->EventLClick.IsAttached(click)) button->EventLClick.Attach(click);
    page->Hide();
    for (QvUiWidget* widget : {static_cast<QvUiWidget*>(button), static_cast<QvUiWidget*>(page)}) {
        QvUiWidget* found = nullptr;
        // A widget that is already a child is not added again. The lookup hands out a reference,
        // which is given back at once.
        if (FindChildById(widget->GetId(), &found, false)) {
            found->Release();
        } else if (!AddChild(widget)) {
            return false;
        }
    }
    button->AddRef();
    page->AddRef();
    m_listTabs.push_back({button, page});
    // Also holds for the first tab added after all others were removed. Later pages stay hidden
    // until they are selected.
    if (m_listTabs.size() == 1) SelectTab(0);
    return true;
}

void QvUiTabCtrl::SelectTab(int32_t index) {
    if (index < 0 || size_t(index) >= m_listTabs.size()) return;
    m_nSelected = index;
    // Runs through all tabs even when the index is already selected: a click toggles the check
    // button itself, and this sets it back to checked.
    for (size_t i = 0; i < m_listTabs.size(); ++i) {
        const bool selected = i == size_t(index);
        m_listTabs[i].button->SetChecked(selected);
        if (selected) {
            m_listTabs[i].page->Show();
        } else {
            m_listTabs[i].page->Hide();
        }
    }
}

bool QvUiTabCtrl::RemoveTab(int32_t index) {
    if (index < 0 || size_t(index) >= m_listTabs.size()) return false;
    // Copied and erased before the release, so that an OnRemoveChild caused by the release no
    // longer finds the entry.
    STab tab = m_listTabs[size_t(index)];
    m_listTabs.erase(m_listTabs.begin() + index);
    ReleaseTab(tab);
    // With three tabs and tab 2 selected, removing tab 2 leaves two entries, so tab 0 is selected.
    // When the list is now empty, SelectTab(0) does nothing and m_nSelected stays -1.
    if (index == m_nSelected && size_t(m_nSelected) >= m_listTabs.size()) {
        m_nSelected = -1;
        SelectTab(0);
    } else if (index < m_nSelected) {
        // The selected tab moved one place forward: keep naming it.
        --m_nSelected;
    } else if (index == m_nSelected) {
        // The tab that took its place is shown, so one page stays visible.
        SelectTab(m_nSelected);
    }
    return true;
}

void QvUiTabCtrl::OnRemoveChild(QvUiWidget* child) {
    for (size_t i = 0; i < m_listTabs.size(); ++i) {
        if (static_cast<QvUiWidget*>(m_listTabs[i].button) == child ||
            static_cast<QvUiWidget*>(m_listTabs[i].page) == child) {
            (void)RemoveTab(int32_t(i));
            // RemoveTab has shortened the list, so the loop must not go on with the old index.
            return;
        }
    }
}

void QvUiTabCtrl::OnTabClick(QvUiWidget* sender, SUiEventArgs*) {
    for (size_t i = 0; i < m_listTabs.size(); ++i) {
        if (static_cast<QvUiWidget*>(m_listTabs[i].button) == sender) {
            SelectTab(int32_t(i));
            return;
        }
    }
}

}  // namespace ui
