#pragma once
// Test support of the control tests: the widget fixture with the real scroll
// bars and stand-ins for the classes other libraries bring (label, form with
// its title bar, edit box), a key state the test sets, and an event log that
// records which event fired on which widget, in order.
#include "qvui_controls.h"
#include "qvui_event_slot.h"
#include "qvui_test_desktop.h"

#include <memory>
#include <string>
#include <vector>

namespace ui {

// Stand-ins of the widget types 4, 6 and 7 with their type codes.
class QvUiTestLabel final : public QvUiWidget {
    QV_OBJECT_DECLARE(QvUiTestLabel)
public:
    [[nodiscard]] bool Create(int32_t id) override;
    void Reset() override;
};

class QvUiTestForm final : public QvUiWidget {
    QV_OBJECT_DECLARE(QvUiTestForm)
public:
    [[nodiscard]] bool Create(int32_t id) override;
    void Reset() override;
    bool IsSubWidget(int32_t id) const override;
    void Destroy() override;

private:
    QvUiWidget* m_pTitleBar = nullptr;
};

class QvUiTestEditBox final : public QvUiWidget {
    QV_OBJECT_DECLARE(QvUiTestEditBox)
public:
    [[nodiscard]] bool Create(int32_t id) override;
    void Reset() override;
};

class UiTestKeyState final : public IUiKeyState {
public:
    bool IsKeyDown(int32_t virtualKey) const override { return virtualKey == UI_VK_CONTROL && m_bControl; }
    bool m_bControl = false;
};

// Records "<label>:<event code>[:<first value>]" for every event it watches.
class UiEventLog {
public:
    // Watches the event under the label; the value is logged with `withValue`.
    void Watch(QvUiEvent& event, const std::string& label, bool withValue = false);
    void Watch(UiEventSlot& event, const std::string& label, bool withValue = false);
    std::vector<std::string> Take();
    const std::vector<std::string>& Entries() const { return m_entries; }

private:
    class Probe final : public IUiEventReceiver {
    public:
        Probe(UiEventLog& log, std::string label, bool withValue)
            : m_log(log), m_label(std::move(label)), m_bWithValue(withValue) {}
        void On(QvUiWidget* sender, SUiEventArgs* args);

    private:
        UiEventLog& m_log;
        std::string m_label;
        bool m_bWithValue;
    };

    std::vector<std::unique_ptr<Probe>> m_probes;
    std::vector<std::string> m_entries;
};

class UiControlsTest : public UiWidgetTest {
protected:
    void SetUp() override;

    template <class T>
    T* MakeAs(int32_t type, const char* name, const SUiRect& rect = {}) {
        auto* widget = dynamic_cast<T*>(Make(type, name, rect));
        EXPECT_NE(widget, nullptr) << "type " << type;
        return widget;
    }
    // Input as the desktop delivers it.
    static SUiEventArgs Mouse(int32_t code, int32_t button, int32_t x, int32_t y) {
        return SUiEventArgs(code, button, x, y);
    }
    static SUiEventArgs Move(int32_t x, int32_t y) { return SUiEventArgs(UI_EVENT_MOUSE_MOVE, x, y); }
    static SUiEventArgs Wheel(int32_t delta, int32_t x = 0, int32_t y = 0) {
        return SUiEventArgs(UI_EVENT_MOUSE_WHEEL, delta, x, y);
    }
    // A left or right press, release and click at the point on the widget,
    // with the widget holding the mouse between press and release.
    void Click(QvUiWidget* widget, int32_t x, int32_t y, int32_t button = 1);
    // Puts "$laySystem.<name>" with the widget of the type under the desktop's roots.
    QvUiWidget* AddSystemTemplate(int32_t type, const char* name, const SUiRect& rect = {});

    UiTestKeyState m_keys;
    UiEventLog m_log;
    QvUiWidget* m_pSystem = nullptr;
};

}  // namespace ui
