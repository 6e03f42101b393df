// The school client's burst on a full page: the "daz_school_refresh_self_school"
// form of a 256-line page read into the client's own page, sorted on the
// last-activity column, and the own page's list rebuilt from it (the seven
// cells of every line, its dates and texts) as the school window does. The
// goal is under 2 ms for the whole. The list's cells are labels that draw
// their text; the desktop is a small one that answers the scroll-bar
// template.
#include "gs_school.h"
#include "gs_school_clt.h"
#include "gs_school_clt_ui.h"
#include "qv_mem_packet.h"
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

#include <memory>
#include <string>

namespace ui {

// SchoolList registers this class for UI_TYPE_LABEL, so a label its factory creates, such as a
// list cell, is one of these.
class SchoolBenchLabel final : public QvUiWidget {
    QV_OBJECT_DECLARE(SchoolBenchLabel)
public:
    // The base Reset runs first and the type is set after it, so the widget still counts as a
    // label whatever the base writes there.
    void Reset() override {
        QvUiWidget::Reset();
        m_nType = UI_TYPE_LABEL;
    }
};

QV_OBJECT_IMPLEMENT(SchoolBenchLabel, QvUiWidget, 0);
QV_EVENT_MAP_NONE(SchoolBenchLabel);

namespace {

// Answers with null, false or an empty value nearly everywhere, so no focus, capture, drag or hint
// is ever reported to the widgets. The real state is m_pRoots, which FindWidget searches.
class BenchDesktop final : public IUiDesktop {
public:
    BenchDesktop() : m_pRoots(QvUiWidgetContainer::CreateContainer()) {}
    ~BenchDesktop() override { m_pRoots->Release(); }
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
    // Corners are inclusive: 0 to 799 and 0 to 599 make 800 x 600.
    SUiRect GetViewport() const override { return {0, 0, 799, 599}; }
    // The container hands the widget back with a reference, which is dropped at once. The caller
    // gets a borrowed pointer, good only while the tree under m_pRoots still holds the widget, and
    // must not release it.
    QvUiWidget* FindWidget(const char* path) const override {
        QvUiWidget* found = nullptr;
        if (!m_pRoots->FindWidget(path, &found, true)) return nullptr;
        found->Release();
        return found;
    }
    bool IsDebug() const override { return false; }
    // This getter and the three drag ones return the same object, so whatever is attached to one
    // is attached to all four.
    QvUiEvent& GetDeviceResetEvent() override { return m_event; }
    QvUiEvent& GetDragInEvent() override { return m_event; }
    QvUiEvent& GetDragBeginEvent() override { return m_event; }
    QvUiEvent& GetDragEndEvent() override { return m_event; }

    QvUiWidgetContainer* m_pRoots;
    QvUiEvent m_event;
};

// The own page's list as the layout makes it: seven columns, 670 x 338.
class SchoolList {
public:
    SchoolList() {
        (void)UiLinkControls();
        // Other benchmarks in the same process may have started the object system already, hence
        // the test.
        if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
        // The three services are filled in before the factory is constructed from them.
        m_services.m_pDesktop = &m_desktop;
        m_services.m_pDevice = &m_device;
        m_services.m_pText = &m_text;
        m_factory = std::make_unique<QvUiWidgetFactory>(m_services);
        // Has to come before the list is made and filled, or its labels would not be of the
        // bench's class.
        m_factory->SetTypeClass(UI_TYPE_LABEL, &SchoolBenchLabel::s_classType);
        QvUiWidget* system = m_factory->CreateWidget(UI_TYPE_WIDGET, "$laySystem");
        QvUiWidget* bar = m_factory->CreateWidget(UI_TYPE_SCROLL_BAR_V, "$AutoSbv");
        (void)system->AddChild(bar);
        // Drops the reference from creation; the parent keeps the bar alive from here, as the root
        // container does for the system widget below.
        bar->Release();
        (void)m_desktop.m_pRoots->AddWidget(system);
        system->Release();
        m_pList = static_cast<QvUiListBox*>(m_factory->CreateWidget(UI_TYPE_LIST_BOX, "lstMaster"));
        // Inclusive corners again: 739 - 70 + 1 = 670 wide, 461 - 124 + 1 = 338 high.
        m_pList->SetRect({70, 124, 739, 461}, true, false, false);
        // The widths add up to 640, 30 less than the list's 670. Indices run from 0, so the
        // benchmark's sort column 6 is the last one, 140 wide.
        for (int32_t width : {100, 60, 60, 80, 80, 120, 140})
            (void)m_pList->InsertColumn("title", width, 0xFFFFFF00, -1, UiAlign(1, 1), false);
        m_pList->UpdateLayout();
    }
    // The list and the roots go while the factory, device, text and desktop still exist; those
    // members are destroyed only after this body, the desktop last.
    ~SchoolList() {
        m_pList->Release();
        m_desktop.m_pRoots->Clear();
    }

    BenchDesktop m_desktop;
    QvUiRecordingDevice m_device;
    QvUiRecordingText m_text;
    SUiServices m_services;
    std::unique_ptr<QvUiWidgetFactory> m_factory;
    QvUiListBox* m_pList = nullptr;
};

// Builds the page once, outside the timed loop, and returns its serialized bytes. An empty vector
// means Serialize failed, which the benchmark tests before loading.
std::vector<uint8_t> FullPage() {
    auto page = std::make_unique<SSchoolPage>();
    page->llId = 77;
    gs_config::CopyName(page->szName, "teacher");
    page->nLineCount = SCHOOL_PAGE_LINES;
    for (int32_t i = 0; i < SCHOOL_PAGE_LINES; ++i) {
        SSchoolLine& line = page->lines[i];
        line.llId = 1000 + i;
        gs_config::CopyName(line.szName, ("student" + std::to_string(i)).c_str());
        line.nLevel = 5 + i % 40;
        line.nParty = i % 5;
        line.nState = i % 3;
        line.nValue = i % 7;
        line.nFirstTime = 1600000000 + i * 3600;
        line.nOnline = i % 2;
        line.nSecondTime = 1700000000 - i * 7919;
    }
    qv_base::QvMemPacket out(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    out.BeginWrite();
    if (!page->Serialize(&out)) return {};
    // Copies only the bytes written, so the result outlives the packet.
    return {out.GetBuffer(), out.GetBuffer() + out.GetContentBytes()};
}

void BM_SchoolPageReadSortedAndListed(benchmark::State& state) {
    const std::vector<uint8_t> data = FullPage();
    auto client = std::make_unique<CGSSchoolClt>();
    SchoolList screen;
    bool ascending = false;
    qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    for (auto _ : state) {
        // Loaded anew on each pass, since the handler below reads from this packet.
        if (data.empty() || !in.LoadData(data.data(), int32_t(data.size()), nullptr, 0)) {
            state.SkipWithError("the page does not read");
            break;
        }
        client->OnRefreshSelfSchool(&in);
        // The direction flips every pass, starting with ascending, so the time covers both
        // directions.
        ascending = !ascending;
        (void)client->SortSchoolPage(true, 6, ascending);
        screen.m_pList->RemoveAllLines(false);
        // The count is tested first, so a page of the wrong length is never handed to FillLines.
        if (client->GetSelfSchool().nLineCount != SCHOOL_PAGE_LINES ||
            !CGSSchoolCltUI::FillLines(*screen.m_pList, client->GetSelfSchool(), true)) {
            state.SkipWithError("the page does not list");
            break;
        }
        // Inside the loop on purpose: laying out the new lines is part of the measured time.
        screen.m_pList->UpdateLayout();
        benchmark::DoNotOptimize(screen.m_pList->getLineCount());
    }
    state.counters["lines"] = double(screen.m_pList->getLineCount());
}
// In microseconds, the 2 ms goal reads as 2000.
BENCHMARK(BM_SchoolPageReadSortedAndListed)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ui
