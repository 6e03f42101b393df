#pragma once
// QvUiTabCtrl (type 13): a page switcher. Each tab is a check button and a
// form (its page), both children of the control; exactly the selected tab's
// page is shown and its button checked. Clicking a tab button selects its
// tab; removing a tab's button or page from the control removes the tab.
// Each entry holds one reference on its button and its page. Main thread only.
#include "qvui_widget.h"

#include <vector>

namespace ui {

class QvUiCheckButton;
class QvUiForm;

class QvUiTabCtrl : public QvUiWidget {
    QV_OBJECT_DECLARE(QvUiTabCtrl)
public:
    QvUiTabCtrl() = default;

    void Destroy() override;
    void Reset() override;
    [[nodiscard]] bool Create(int32_t id) override;
    void Render(float alpha, const SUiRect* clip) override;
    void RenderBackground(float alpha, const SUiRect* clip) override;
    [[nodiscard]] bool CopyFrom(QvUiWidget* other) override;
    void OnRemoveChild(QvUiWidget* child) override;
    void UpdateLayout() override;

    // False when either is null. The page loses its title bar and close
    // button from view and is hidden; the first tab added is selected.
    [[nodiscard]] bool AddTab(QvUiCheckButton* button, QvUiForm* page);
    // Out of range: nothing changes.
    void SelectTab(int32_t index);
    [[nodiscard]] bool RemoveTab(int32_t index);
    int32_t GetSelected() const { return m_nSelected; }
    size_t GetTabCount() const { return m_listTabs.size(); }
    QvUiCheckButton* GetTabButton(size_t index) const { return m_listTabs[index].button; }
    QvUiForm* GetTabPage(size_t index) const { return m_listTabs[index].page; }

    // Handler of every tab button's left click.
    void OnTabClick(QvUiWidget* sender, SUiEventArgs* args);

protected:
    ~QvUiTabCtrl() override;

private:
    struct STab {
        QvUiCheckButton* button;
        QvUiForm* page;
    };
    void ResetOwn();
    void ReleaseTab(STab& tab);

    std::vector<STab> m_listTabs;
    int32_t m_nSelected = -1;
};

}  // namespace ui
