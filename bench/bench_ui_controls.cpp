// The list box at scale: a page of a list of 1,000 and of 100,000 lines of
// three columns drawn to the recording device (goal: under 0.3 ms, the same
// for both sizes), and a wheel notch with a selection and a redraw. The cells
// are labels that draw their text, as the label class does; the desktop is a
// small one that answers the scroll-bar template.
#include "qvui_controls.h"
#include "qvui_listbox.h"
#include "qvui_recording_device.h"
#include "qvui_recording_text.h"
#include "qvui_scrollbar.h"
#include "qvui_text_drawer.h"
#include "qvui_widget.h"
#include "qvui_widgetcontainer.h"
#include "qvui_widgetfactory.h"

#include <benchmark/benchmark.h>

#include <string>

namespace ui {

// A cell: its text in its rectangle, as a label draws it.
class BenchLabel final : public QvUiWidget {
    QV_OBJECT_DECLARE(BenchLabel)
public:
    // The type is set after the base Reset, so it stands whatever the base puts there.
    void Reset() override {
        QvUiWidget::Reset();
        m_nType = UI_TYPE_LABEL;
    }
    void Render(float alpha, const SUiRect* clip) override {
        // Without a text drawer or with an empty text only the base rendering runs. Otherwise the
        // text goes out first, faded by the alpha passed in times the widget's own: 0.5 and 0.5
        // give 0.25.
        if (IUiTextDrawer* text = TextDrawer(); text && !m_strText.empty()) {
            text->DrawText(m_strText.c_str(), m_rcRect, UiScaleAlpha(m_dwTextColor, alpha * m_fAlpha), false,
                           m_dwAlign, false, clip, m_nTextSize, m_strTextFont.c_str());
        }
        QvUiWidget::Render(alpha, clip);
    }
};

QV_OBJECT_IMPLEMENT(BenchLabel, QvUiWidget, 0);
QV_EVENT_MAP_NONE(BenchLabel);

namespace {

class BenchDesktop final : public IUiDesktop {
public:
    // The container comes with a reference that the destructor gives back.
    BenchDesktop() : m_pRoots(QvUiWidgetContainer::CreateContainer()) {}
    ~BenchDesktop() override { m_pRoots->Release(); }
    // The queries for focus, capture, drag and hints answer null, false or zero and the setters do
    // nothing, so the list is drawn as on an idle desktop.
    QvUiWidget* GetFocusWidget() const override { return nullptr; }
    void SetFocusWidget(QvUiWidget*) override {}
    void BringToFront(QvUiWidget*) override {}
    QvUiWidget* GetCaptureWidget() const override { return nullptr; }
    QvUiWidget* GetHighlightWidget() const override { return nullptr; }
    QvUiWidget* GetKeyInputWidget() const override { return nullptr; }
    QvUiWidget* GetDragWidget() const override { return nullptr; }
    bool IsDrawingDrag() const override { return false; }
    SUiPoint GetMouseDelta() const override { return {}; }
    QvUiWidget* GetHintOwner() const override { return nullptr; }
    void SetHintOwner(QvUiWidget*) override {}
    void HideHint() override {}
    QvUiWidget* GetDefaultHintWidget() const override { return nullptr; }
    bool IsAutoHintSize() const override { return false; }
    bool IsAutoHintPosition() const override { return false; }
    void AddTopRenderWidget(QvUiWidget*) override {}
    void AddModalWidget(QvUiWidget*) override {}
    void RemoveModalWidget(int32_t) override {}
    void AddGarbage(QvUiWidget*) override {}
    SUiRect GetViewport() const override { return {0, 0, 1279, 719}; }
    QvUiWidget* FindWidget(const char* path) const override {
        QvUiWidget* found = nullptr;
        if (!m_pRoots->FindWidget(path, &found, true)) return nullptr;
        // The lookup hands over a reference, which is dropped at once. The caller gets a borrowed
        // pointer that stays good while m_pRoots holds the widget, and must not release it.
        found->Release();
        return found;
    }
    bool IsDebug() const override { return false; }
    // All four getters return the same event object, so a handler attached through one is attached
    // for the others too.
    QvUiEvent& GetDeviceResetEvent() override { return m_event; }
    QvUiEvent& GetDragInEvent() override { return m_event; }
    QvUiEvent& GetDragBeginEvent() override { return m_event; }
    QvUiEvent& GetDragEndEvent() override { return m_event; }

    QvUiWidgetContainer* m_pRoots;
    QvUiEvent m_event;
};

// A guild list: name, level and rank columns, 300 x 400 pixels (31 lines).
class ListScreen {
public:
    explicit ListScreen(int32_t lines) {
        (void)UiLinkControls();
        if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
        // The services are complete before the factory is built from them, and the object system
        // is already running.
        m_services.m_pDesktop = &m_desktop;
        m_services.m_pDevice = &m_device;
        m_services.m_pText = &m_text;
        m_factory = std::make_unique<QvUiWidgetFactory>(m_services);
        // Must come before the list gets its lines: it makes the factory build BenchLabel for the
        // label type, so that the cells draw text.
        m_factory->SetTypeClass(UI_TYPE_LABEL, &BenchLabel::s_classType);
        // The scroll-bar template is placed under a root of the desktop before the list exists, so
        // a lookup by path through FindWidget can already reach it.
        QvUiWidget* system = m_factory->CreateWidget(UI_TYPE_WIDGET, "$laySystem");
        QvUiWidget* bar = m_factory->CreateWidget(UI_TYPE_SCROLL_BAR_V, "$AutoSbv");
        (void)system->AddChild(bar);
        bar->Release();
        (void)m_desktop.m_pRoots->AddWidget(system);
        // As with the bar above, the local reference goes once the container has taken the widget.
        system->Release();
        m_pList = static_cast<QvUiListBox*>(m_factory->CreateWidget(UI_TYPE_LIST_BOX, "lstGuild"));
        m_pList->SetRect({100, 100, 399, 499}, true, false, false);
        m_pList->SetMultiSelect(false);
        (void)m_pList->InsertColumn("Name", 140, 0xffffffff, -1, 0, false);
        (void)m_pList->InsertColumn("Level", 60, 0xffffffff, -1, 2, false);
        (void)m_pList->InsertColumn("Rank", 80, 0xffffffff, -1, 1, false);
        // Each line gets its own text, member0, member1 and so on, so the cells do not all draw
        // the same string.
        for (int32_t i = 0; i < lines; ++i) {
            (void)m_pList->InsertLine(("member" + std::to_string(i)).c_str(), 0xffe0e0e0, -1, false);
        }
        // The layout and a first frame are done here, in the constructor, which keeps the cost of
        // filling the list out of the timed loops.
        m_pList->UpdateLayout();
        Frame();   // reserves the record lists
    }
    ~ListScreen() {
        m_pList->Release();
        // Empties the roots while the factory and services are still alive. m_desktop is declared
        // first and so destroyed last, which would otherwise leave the template widgets to outlive
        // both.
        m_desktop.m_pRoots->Clear();
    }
    void Frame() {
        m_device.Clear();
        m_text.Clear();
        // Draws the list directly, without an Update and without going through the desktop's
        // roots.
        m_pList->Draw(1.0f, nullptr, false);
    }

    BenchDesktop m_desktop;
    QvUiRecordingDevice m_device;
    QvUiRecordingText m_text;
    SUiServices m_services;
    std::unique_ptr<QvUiWidgetFactory> m_factory;
    QvUiListBox* m_pList = nullptr;
};

void BM_ListBoxDrawPage(benchmark::State& state) {
    ListScreen screen(int32_t(state.range(0)));
    for (auto _ : state) {
        screen.Frame();
        benchmark::DoNotOptimize(screen.m_text.Records().data());
    }
    // Read after the loop: the lines on the page, and below it the texts of the last frame.
    // Neither adds up over the iterations.
    state.counters["shown_lines"] = double(screen.m_pList->GetShownLineCount());
    state.counters["texts"] = double(screen.m_text.Records().size());
}
BENCHMARK(BM_ListBoxDrawPage)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_ListBoxWheelSelectAndDraw(benchmark::State& state) {
    ListScreen screen(int32_t(state.range(0)));
    QvUiListBox* list = screen.m_pList;
    // One notch downwards, at a point inside the list's rectangle of 100 to 399 by 100 to 499.
    SUiEventArgs down(UI_EVENT_MOUSE_WHEEL, -120, 200, 200);
    int32_t pass = 0;
    for (auto _ : state) {
        // Goes back at the end of the range or after 200 notches, whichever comes first. Without
        // the count, the list of 100,000 lines would keep reaching lines not shown before, and the
        // two sizes would do different work.
        if (list->GetScrollBar()->GetValue() >= list->GetScrollBar()->GetMaxValue() || pass == 200) {
            // Back to the top now and then: the cells of lines already seen stay made.
            list->GetScrollBar()->ScrollToMin();
            pass = 0;
        }
        list->OnMouseWheel(&down);
        // Taken from the first line after the wheel has moved, so the selection changes as the
        // view scrolls and stays on the page of 31 lines.
        list->SelectLine(list->GetFirstLine() + 5);
        screen.Frame();
        ++pass;
        benchmark::DoNotOptimize(screen.m_device.Records().data());
    }
    state.counters["lines"] = double(list->getLineCount());
}
BENCHMARK(BM_ListBoxWheelSelectAndDraw)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ui
