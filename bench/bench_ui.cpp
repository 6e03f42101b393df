// The widget tree of a busy screen: 2,000 widgets (20 windows of 99 children
// with fills, frames, images, overlay texts, fading and a cool-down sweep)
// updated and drawn to the recording device per frame; the goal is under
// 1 ms. Also a click fired through an event with ten handlers.
#include "qvui_progress_bar.h"
#include "qvui_recording_device.h"
#include "qvui_recording_image.h"
#include "qvui_recording_text.h"
#include "qvui_widget.h"
#include "qvui_widgetfactory.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace ui;

// 20 windows with 99 children each make 2,000 widgets; the root comes on top of that.
constexpr int WINDOWS = 20;
constexpr int CHILDREN = 99;

class Screen {
public:
    Screen() : m_factory(m_services) {
        // Has to run before the first CreateWidget. The service pointers are filled in before that
        // as well, though the factory member is already constructed by then.
        if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
        m_services.m_pDevice = &m_device;
        m_services.m_pText = &m_text;
        m_pImage = new QvUiRecordingImage("icon", {0, 0, 31, 31});
        m_pImage->AddRef();
        m_pRoot = m_factory.CreateWidget(UI_TYPE_WIDGET, "layWorld");
        m_pRoot->SetRect({0, 0, 1279, 719}, true, false, false);
        for (int w = 0; w < WINDOWS; ++w) {
            QvUiWidget* window = m_factory.CreateWidget(UI_TYPE_WIDGET, "frm");
            // Five columns and four rows, with inclusive edges. Window 7 is in column 2, row 1:
            // left 500, top 180, right 739, bottom 349. The last one ends at 1239, 709, inside the
            // root.
            window->SetRect({(w % 5) * 250, (w / 5) * 180, (w % 5) * 250 + 239, (w / 5) * 180 + 169}, true, false,
                            false);
            window->SetBackgroundColor(0xc0101010);
            window->SetBorder(0xff808080, 1);
            (void)m_pRoot->AddChild(window);
            for (int c = 0; c < CHILDREN; ++c) {
                const int type = c % 11 == 0 ? UI_TYPE_PROGRESS_BAR : UI_TYPE_WIDGET;
                QvUiWidget* child = m_factory.CreateWidget(type, "");
                const SUiRect& r = window->GetRect();
                // Nine cells to a row, eleven rows, with 2 pixels between the 24 x 13 cells. Child
                // 98 ends 235 right of and 166 below the window's corner, within its 239 and 169.
                const int x = r.left + 4 + (c % 9) * 26;
                const int y = r.top + 4 + (c / 9) * 15;
                child->SetRect({x, y, x + 23, y + 12}, true, false, false);
                child->SetBackgroundImage(m_pImage);
                // The different divisors spread the features unevenly, so many children combine
                // several and child 0 has them all. Per window: 33 fills, 15 texts, 8 cool-downs
                // and 20 fades.
                if (c % 3 == 0) child->SetBackgroundColor(0x80204060);
                if (c % 7 == 0) child->SetOverlayText("12", UiAlign(2, 2), 0, 0xffffffff, 0);
                if (c % 13 == 0) child->SetCoolDown(0.3);
                if (c % 5 == 0) child->SetFadeInTime(0.5f);
                if (type == UI_TYPE_PROGRESS_BAR) {
                    // The cast relies on the factory building a QvUiProgressBar for the type
                    // chosen above.
                    static_cast<QvUiProgressBar*>(child)->SetProgressBarImage(m_pImage);
                    static_cast<QvUiProgressBar*>(child)->SetValue(0.6);
                }
                (void)window->AddChild(child);
                // Gives up the creator's reference; from here the widget lives through its parent,
                // so releasing the root is enough to end the tree.
                child->Release();
            }
            window->Release();
        }
    }
    // Runs before the members are destroyed, so the device, text and factory still exist while the
    // widgets go.
    ~Screen() {
        m_pRoot->Release();
        m_pImage->Release();
    }

    void Frame() {
        // Both record lists are emptied first, so they hold one frame's calls and do not grow with
        // the iterations.
        m_device.Clear();
        m_text.Clear();
        m_pRoot->Update(16);
        m_pRoot->Draw(1.0f, nullptr, false);
    }

    QvUiRecordingDevice m_device;
    QvUiRecordingText m_text;
    SUiServices m_services;
    QvUiWidgetFactory m_factory;
    QvUiRecordingImage* m_pImage = nullptr;
    QvUiWidget* m_pRoot = nullptr;
};

void BM_UpdateAndDraw2000Widgets(benchmark::State& state) {
    Screen screen;
    screen.Frame();   // reserves the record lists
    for (auto _ : state) {
        screen.Frame();
        benchmark::DoNotOptimize(screen.m_device.Records().data());
    }
    state.counters["widgets"] = double(screen.m_factory.GetLiveCount());
    // The records left are those of the last frame, so this is a per-frame count.
    state.counters["draw_calls"] = double(screen.m_device.Records().size());
}
BENCHMARK(BM_UpdateAndDraw2000Widgets)->Unit(benchmark::kMicrosecond);

class Listener : public IUiEventReceiver {
public:
    void OnClick(QvUiWidget*, SUiEventArgs* args) { m_nSum += args->GetInt(1); }
    int64_t m_nSum = 0;
};

void BM_FireClickToTenHandlers(benchmark::State& state) {
    Screen screen;
    QvUiWidget* button = screen.m_pRoot;
    // Sized once and never grown: the delegates hold the listeners' addresses, which a
    // reallocation would change.
    std::vector<Listener> listeners(10);
    for (Listener& l : listeners) button->EventLClick.Attach(UiDelegate(&l, &Listener::OnClick));
    SUiEventArgs args(UI_EVENT_CLICK, 1, 5, 5);
    for (auto _ : state) {
        button->OnClick(&args);
        benchmark::DoNotOptimize(listeners[9].m_nSum);
    }
    // The listeners are destroyed before the screen, being declared after it, so the event must
    // let go of them first.
    for (Listener& l : listeners) button->EventLClick.Detach(UiDelegate(&l, &Listener::OnClick));
}
BENCHMARK(BM_FireClickToTenHandlers);

}  // namespace
