/*
 * Checks the handler list first on its own, with a null sender, and then as a member of real
 * widgets from the desktop fixture. Receivers write to a shared log, so one comparison covers both
 * which handlers ran and in what order. Their replaceable actions change the event or release the
 * widget from inside a call. In the step tables each row starts from the state the previous row
 * left, so rows cannot be reordered or removed on their own.
 */
#include "qvui_event.h"

#include "qvui_test_desktop.h"
#include "qvui_widget.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ui {
namespace {

// A receiver whose handler runs a test action and logs its name.
class Receiver : public IUiEventReceiver {
public:
    Receiver(std::string name, std::vector<std::string>* log) : m_name(std::move(name)), m_pLog(log) {}
    void OnEvent(QvUiWidget*, SUiEventArgs* args) {
        // Logged before the action runs, so entries written by the action follow the call that
        // caused them. A null argument record is logged as -1.
        m_pLog->push_back(m_name + ":" + std::to_string(args ? args->m_nCode : -1));
        if (action) action();
    }
    void OnOther(QvUiWidget*, SUiEventArgs*) { m_pLog->push_back(m_name + ":other"); }
    // Each call builds a new delegate, yet it equals earlier ones in SameReceiver, which compares
    // only dispatch function and receiver. A fresh one can therefore detach one attached before.
    SUiDelegate Handler() { return UiDelegate(this, &Receiver::OnEvent); }

    // May be swapped between fires without attaching again, because the delegate refers to the
    // receiver and not to the action.
    std::function<void()> action;

private:
    std::string m_name;
    std::vector<std::string>* m_pLog;
};

// OnEvent and OnOther of one receiver share UiDispatchTo<Receiver>, so they count as the same
// handler. That is why attaching OnOther leaves OnEvent in place, and why detaching OnOther
// removes it.
TEST(QvUiEvent, OneHandlerPerReceiverInOrder) {
    std::vector<std::string> log;
    Receiver a("a", &log), b("b", &log);
    QvUiEvent event;
    event.Attach(a.Handler());
    event.Attach(b.Handler());
    event.Attach(UiDelegate(&a, &Receiver::OnOther));   // same receiver: ignored
    EXPECT_EQ(event.GetCount(), 2);
    SUiEventArgs args(UI_EVENT_CLICK, 1);
    event.Fire(nullptr, &args);
    EXPECT_EQ(log, (std::vector<std::string>{"a:6", "b:6"}));
    event.Detach(UiDelegate(&a, &Receiver::OnOther));   // any handler of the receiver
    EXPECT_EQ(event.GetCount(), 1);
    Receiver stranger("c", &log);
    event.Detach(stranger.Handler());                  // not attached: nothing
    EXPECT_EQ(event.GetCount(), 1);
}

// Attach tests the count before adding: with 200 held, 200 > 200 is false and the 201st goes in;
// with 201 held the assertion is raised. The exception leaves Attach before the append, so the
// count stays 201.
TEST(QvUiEvent, MoreThan200HandlersRaiseTheAssertion) {
    std::vector<std::string> log;
    // Delegates keep raw receiver addresses. Holding the receivers by pointer keeps those
    // addresses fixed while the vector grows.
    std::vector<std::unique_ptr<Receiver>> receivers;
    QvUiEvent event;
    for (int i = 0; i < 201; ++i) {
        receivers.push_back(std::make_unique<Receiver>("r", &log));
        event.Attach(receivers.back()->Handler());
    }
    EXPECT_EQ(event.GetCount(), 201);   // the 201st is still added
    Receiver extra("x", &log);
    try {
        event.Attach(extra.Handler());
        ADD_FAILURE() << "no assertion";
    } catch (const char* text) {
        EXPECT_NE(std::string(text).find("[UI]"), std::string::npos);
    }
    EXPECT_EQ(event.GetCount(), 201);
}

// The handler list must stay valid when a handler changes it during Fire.
TEST(QvUiEvent, FireSurvivesHandlersThatDetach) {
    struct Case {
        const char* name;
        int detacher;                  // which receiver's handler acts
        std::vector<int> detached;     // whom it detaches
        std::vector<std::string> calls;
    };
    // In the row where r1 detaches itself and the next, entries 1 and 2 are blanked and the count
    // drops to 1. The loop goes on to index 2 and skips it for its null dispatch. When all three
    // are detached, the count of 0 ends the loop instead.
    const Case cases[] = {
        {"detaches the next", 0, {1}, {"r0:6", "r2:6"}},
        {"detaches itself", 1, {1}, {"r0:6", "r1:6", "r2:6"}},
        {"detaches itself and the next", 1, {1, 2}, {"r0:6", "r1:6"}},
        {"detaches every handler", 0, {0, 1, 2}, {"r0:6"}},
        {"detaches an earlier one", 2, {0}, {"r0:6", "r1:6", "r2:6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        std::vector<std::unique_ptr<Receiver>> r;
        QvUiEvent event;
        for (int i = 0; i < 3; ++i) {
            r.push_back(std::make_unique<Receiver>("r" + std::to_string(i), &log));
            event.Attach(r.back()->Handler());
        }
        r[size_t(c.detacher)]->action = [&] {
            for (int d : c.detached) event.Detach(r[size_t(d)]->Handler());
        };
        SUiEventArgs args(UI_EVENT_CLICK);
        event.Fire(nullptr, &args);
        EXPECT_EQ(log, c.calls);
        // The survivors are called once each on the next Fire.
        log.clear();
        // Without this the action would run again and change the count during the fire that is
        // being measured.
        r[size_t(c.detacher)]->action = nullptr;
        event.Fire(nullptr, &args);
        // After r1 detached itself, for example, two calls must match a count of 2. A survivor
        // lost while the holes were closed would make the log shorter than the count.
        EXPECT_EQ(int(log.size()), event.GetCount());
    }
}

// Fire reads the list size, 1, before calling a. The entry for b lands at index 1, outside that
// loop, although the count is already 2.
TEST(QvUiEvent, HandlerAttachedDuringFireRunsFromTheNextFire) {
    std::vector<std::string> log;
    Receiver a("a", &log), b("b", &log);
    QvUiEvent event;
    event.Attach(a.Handler());
    a.action = [&] { event.Attach(b.Handler()); };
    SUiEventArgs args(UI_EVENT_SHOW);
    event.Fire(nullptr, &args);
    EXPECT_EQ(log, (std::vector<std::string>{"a:15"}));
    a.action = nullptr;
    event.Fire(nullptr, &args);
    EXPECT_EQ(log, (std::vector<std::string>{"a:15", "a:15", "b:15"}));
}

// Every change of the count reaches the mirror, also while the event fires.
TEST(QvUiEvent, AMirroredCountFollowsEveryChange) {
    std::vector<std::string> log;
    Receiver a("a", &log), b("b", &log), c("c", &log);
    QvUiEvent event;
    event.Attach(a.Handler());
    int32_t mirror = -1;
    event.MirrorCountInto(&mirror);
    EXPECT_EQ(mirror, 1);   // at once
    SUiEventArgs args(UI_EVENT_END_RENDER);
    struct Step {
        const char* name;
        std::function<void()> run;
        int32_t count;
    };
    // Traced through the firing rows: b is alone when it attaches a, giving 2. It then detaches
    // itself, leaving a and a count of 1. The next row appends b again, and a, now first, clears
    // the list before b is reached.
    const Step steps[] = {
        {"attach", [&] { event.Attach(b.Handler()); }, 2},
        {"attach the same receiver again", [&] { event.Attach(UiDelegate(&b, &Receiver::OnOther)); }, 2},
        {"detach a stranger", [&] { event.Detach(c.Handler()); }, 2},
        {"detach", [&] { event.Detach(a.Handler()); }, 1},
        {"attach while firing", [&] { b.action = [&] { event.Attach(a.Handler()); }; event.Fire(nullptr, &args); }, 2},
        {"detach itself while firing", [&] { b.action = [&] { event.Detach(b.Handler()); }; event.Fire(nullptr, &args); }, 1},
        {"detach all while firing",
         [&] {
             event.Attach(b.Handler());
             b.action = nullptr;
             a.action = [&] { event.DetachAll(); };
             event.Fire(nullptr, &args);
         },
         0},
        {"attach after the holes", [&] { a.action = nullptr; event.Attach(c.Handler()); }, 1},
        {"detach all", [&] { event.DetachAll(); }, 0},
        {"attach once more", [&] { event.Attach(a.Handler()); }, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.run();
        EXPECT_EQ(event.GetCount(), step.count);
        EXPECT_EQ(mirror, step.count);
    }
    // From here only the event's own count moves: attaching b raises it to 2 while the mirror
    // keeps its last value, 1.
    event.MirrorCountInto(nullptr);
    event.Attach(b.Handler());
    EXPECT_EQ(mirror, 1);   // no longer written
    EXPECT_EQ(event.GetCount(), 2);
}

class QvUiEventWidget : public UiWidgetTest {};

// A click handler that drops the last other reference of its own widget: the
// widget lives until Fire returns and is destroyed then (ASan checks).
TEST_F(QvUiEventWidget, SenderReleasedByItsHandlerLivesUntilFireReturns) {
    QvUiWidget* widget = MakeOwned(UI_TYPE_WIDGET, "btn");
    ASSERT_NE(widget, nullptr);
    std::vector<std::string> log;
    Receiver first("first", &log), second("second", &log);
    first.action = [&] {
        // Fire took its own reference before the first call, so this release does not destroy the
        // widget and the lookup still finds it.
        widget->Release();
        log.push_back(m_factory->FindLiveWidget(widget->GetId(), nullptr) ? "live" : "gone");
    };
    // Uses the widget after the release above. This is valid because Fire gives up its reference
    // only after the last handler has returned.
    second.action = [&] { log.push_back(widget->GetPath()); };
    widget->EventLClick.Attach(first.Handler());
    widget->EventLClick.Attach(second.Handler());
    // Read beforehand, since the widget can no longer be asked once OnClick has returned.
    const int32_t id = widget->GetId();
    SUiEventArgs args(UI_EVENT_CLICK, 1, 5, 5);
    widget->OnClick(&args);
    EXPECT_EQ(log, (std::vector<std::string>{"first:6", "live", "second:6", "btn"}));
    EXPECT_FALSE(m_factory->FindLiveWidget(id, nullptr));
}

// Any handler that destroys its own widget, with more work after the fire.
TEST_F(QvUiEventWidget, HandlersThatDestroyTheirWidget) {
    using Trigger = std::function<void(QvUiWidget*)>;
    struct Case {
        const char* name;
        // A pointer to member lets one loop attach the killer to a different event of the widget
        // in each row.
        QvUiEvent QvUiWidget::*event;
        Trigger trigger;
    };
    // Each trigger goes through the widget's own method instead of calling Fire, so the code that
    // follows the fire inside that method is exercised too.
    const Case cases[] = {
        {"show", &QvUiWidget::EventShow, [](QvUiWidget* w) { w->HideNow(); w->Show(); }},
        {"hide", &QvUiWidget::EventHide, [](QvUiWidget* w) { w->Hide(); }},
        {"load", &QvUiWidget::EventLoad, [](QvUiWidget* w) { w->OnLoad(); }},
        {"char", &QvUiWidget::EventChar, [](QvUiWidget* w) { SUiEventArgs a(3, 27); w->OnChar(&a); }},
        {"move", &QvUiWidget::EventMove, [](QvUiWidget* w) { w->Move(3, 4, true, true); }},
        {"size", &QvUiWidget::EventSize, [](QvUiWidget* w) { w->SetRect({0, 0, 5, 5}, true, true, true); }},
        {"end render", &QvUiWidget::EventEndRender, [](QvUiWidget* w) { w->Draw(1.0f, nullptr, false); }},
        {"mouse move", &QvUiWidget::EventMouseMove, [](QvUiWidget* w) { SUiEventArgs a(8); w->OnMouseMove(&a); }},
        {"drag in", &QvUiWidget::EventDragIn, [](QvUiWidget* w) { SUiEventArgs a(13); w->OnDragIn(&a); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QvUiWidget* widget = MakeOwned(UI_TYPE_WIDGET, "w", {10, 10, 19, 19});
        ASSERT_NE(widget, nullptr);
        std::vector<std::string> log;
        Receiver killer("k", &log);
        killer.action = [&] { widget->Release(); };   // the last reference but the firing code's
        (widget->*c.event).Attach(killer.Handler());
        const int32_t id = widget->GetId();
        c.trigger(widget);
        // Exactly one call matters: a second would release a reference the test no longer owns.
        EXPECT_EQ(log.size(), 1u);
        EXPECT_FALSE(m_factory->FindLiveWidget(id, nullptr));
    }
}

// A widget asks its own count of end-render handlers, not the event: every
// way the event's list changes must reach it, or a handler is skipped.
TEST_F(QvUiEventWidget, EndRenderHandlersRunOnEveryDrawWhileAttached) {
    QvUiWidget* widget = Make(UI_TYPE_WIDGET, "w", {0, 0, 9, 9});
    ASSERT_NE(widget, nullptr);
    std::vector<std::string> log;
    Receiver a("a", &log), b("b", &log);
    struct Step {
        const char* name;
        std::function<void()> change;
        std::vector<std::string> drawn;   // the handlers one Draw runs
    };
    // The row where a leaves while firing still expects both names, because a is already running
    // when it detaches and b keeps its place. Only the following draw shows b alone.
    const Step steps[] = {
        {"none", [] {}, {}},
        {"attached", [&] { widget->EventEndRender.Attach(a.Handler()); }, {"a:35"}},
        {"a second", [&] { widget->EventEndRender.Attach(b.Handler()); }, {"a:35", "b:35"}},
        {"the first leaves while firing", [&] { a.action = [&] { widget->EventEndRender.Detach(a.Handler()); }; },
         {"a:35", "b:35"}},
        {"after it left", [&] { a.action = nullptr; }, {"b:35"}},
        {"the last leaves", [&] { widget->EventEndRender.Detach(b.Handler()); }, {}},
        {"back through a subscription",
         [&] { widget->AddSubscription(widget, widget->EventEndRender, a.Handler()); }, {"a:35"}},
        {"subscriptions cleared", [&] { widget->ClearSubscriptions(); }, {}},
        {"attached again, then all cleared",
         [&] {
             // The count goes up and back to 0 without a single Detach, so this row covers the
             // path where DetachAll alone must update the widget's count.
             widget->EventEndRender.Attach(b.Handler());
             widget->EventEndRender.DetachAll();
         },
         {}},
        {"a handler attaching another while firing",
         [&] {
             // The draw runs a alone although the count becomes 2 during it. The next row then
             // expects both.
             widget->EventEndRender.Attach(a.Handler());
             a.action = [&] { widget->EventEndRender.Attach(b.Handler()); };
         },
         {"a:35"}},
        {"both from then on", [&] { a.action = nullptr; }, {"a:35", "b:35"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        // Cleared after the change, so the log holds only what this one Draw runs.
        log.clear();
        widget->Draw(1.0f, nullptr, false);
        EXPECT_EQ(log, step.drawn);
    }
}

}  // namespace
}  // namespace ui
