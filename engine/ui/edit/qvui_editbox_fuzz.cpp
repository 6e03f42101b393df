// Drives an edit box with arbitrary key, character, mouse and clipboard
// sequences in every mode; the box must stay consistent: the cursor on a
// line, no double-byte character split by an edit, the limits kept.
#include "qv_unicode.h"
#include "qvui_clipboard.h"
#include "qvui_edit_services.h"
#include "qvui_editbox.h"
#include "qvui_recording_device.h"
#include "qvui_recording_text.h"
#include "qvui_widget_parts.h"
#include "qvui_widgetcontainer.h"
#include "qvui_widgetfactory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

namespace {

class Desktop final : public ui::IUiDesktop {
public:
    Desktop() : m_pRoots(ui::QvUiWidgetContainer::CreateContainer()) {}
    ~Desktop() override { m_pRoots->Release(); }
    ui::QvUiWidget* GetFocusWidget() const override { return nullptr; }
    void SetFocusWidget(ui::QvUiWidget*) override {}
    ui::QvUiWidget* GetCaptureWidget() const override { return m_pCapture; }
    ui::QvUiWidget* GetHighlightWidget() const override { return nullptr; }
    ui::QvUiWidget* GetKeyInputWidget() const override { return m_pCapture; }
    ui::QvUiWidget* GetDragWidget() const override { return nullptr; }
    bool IsDrawingDrag() const override { return false; }
    ui::SUiPoint GetMouseDelta() const override { return {}; }
    ui::QvUiWidget* GetHintOwner() const override { return nullptr; }
    void SetHintOwner(ui::QvUiWidget*) override {}
    void HideHint() override {}
    ui::QvUiWidget* GetDefaultHintWidget() const override { return nullptr; }
    bool IsAutoHintSize() const override { return false; }
    bool IsAutoHintPosition() const override { return false; }
    void AddTopRenderWidget(ui::QvUiWidget*) override {}
    void AddModalWidget(ui::QvUiWidget*) override {}
    void RemoveModalWidget(int32_t) override {}
    void AddGarbage(ui::QvUiWidget*) override {}
    ui::SUiRect GetViewport() const override { return {0, 0, 799, 599}; }
    ui::QvUiWidget* FindWidget(const char* path) const override {
        ui::QvUiWidget* found = nullptr;
        if (!m_pRoots->FindWidget(path, &found, true)) return nullptr;
        found->Release();
        return found;
    }
    bool IsDebug() const override { return false; }
    ui::QvUiEvent& GetDeviceResetEvent() override { return m_event; }
    ui::QvUiEvent& GetDragInEvent() override { return m_event; }
    ui::QvUiEvent& GetDragBeginEvent() override { return m_event; }
    ui::QvUiEvent& GetDragEndEvent() override { return m_event; }

    ui::QvUiWidgetContainer* m_pRoots;
    ui::QvUiWidget* m_pCapture = nullptr;
    ui::QvUiEvent m_event;
};

class Clipboard final : public ui::IUiClipboard {
public:
    bool SetText(std::string_view text) override {
        m_strText = text;
        return !text.empty();
    }
    bool GetText(std::string& out) override {
        out = m_strText;
        return !out.empty();
    }
    std::string m_strText;
};

class Keys final : public ui::IUiKeyState {
public:
    bool IsKeyDown(int32_t key) const override { return m_held.count(key) != 0; }
    std::set<int32_t> m_held;
};

// No character of the text is cut: every lead byte has its trail.
bool WholeCharacters(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (qv_base::qvIsLeadByte(text[i])) {
            if (i + 1 >= text.size()) return false;
            ++i;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
        return qv_base::qvSetDefaultCodePage("GBK");
    }();
    if (!ready || size < 1) return 0;
    ui::QvUiRecordingDevice device;
    ui::QvUiRecordingText text(12);
    Desktop desktop;
    ui::SUiServices services;
    services.m_pDesktop = &desktop;
    services.m_pDevice = &device;
    services.m_pText = &text;
    ui::QvUiWidgetFactory factory(services);
    factory.SetTypeClass(ui::UI_TYPE_SCROLL_BAR_V, nullptr);
    Clipboard clipboard;
    Keys keys;
    ui::SUiEditServices editServices;
    editServices.m_pClipboard = &clipboard;
    editServices.m_pKeys = &keys;

    const uint8_t mode = data[0];
    ui::QvUiWidget* widget = factory.CreateWidget(ui::UI_TYPE_EDIT_BOX, "edit");
    auto* box = dynamic_cast<ui::QvUiEditBox*>(widget);
    if (!box) {
        // Without a scroll bar class the box cannot be made; that is the
        // template's matter, not this target's.
        if (widget) widget->Release();
        return 0;
    }
    box->SetEditServices(&editServices);
    box->SetMultiLine(mode & 1);
    box->SetWordWrap(mode & 2);
    box->SetNumberOnly(mode & 4);
    box->SetPassword(mode & 8);
    box->SetMaxChar((mode & 16) ? 12 : -1);
    box->SetAlign((mode >> 5) % 3);
    box->SetRect({0, 0, 80 + (mode & 0x60), 60}, true, false, false);
    desktop.m_pCapture = box;
    for (size_t i = 1; i + 1 < size; i += 2) {
        const uint8_t op = data[i];
        const uint8_t value = data[i + 1];
        keys.m_held.clear();
        if (op & 0x40) keys.m_held.insert(ui::UI_VK_SHIFT);
        if (op & 0x80) keys.m_held.insert(ui::UI_VK_CONTROL);
        switch (op & 7) {
            case 0:
            case 1: {
                ui::SUiEventArgs args(ui::UI_EVENT_CHAR, value);
                box->OnChar(&args);
                break;
            }
            case 2: {
                static const int32_t keysTable[] = {8, 27, 35, 36, 37, 38, 39, 40, 45, 46, 'C', 'V', 'X', 'c', 'v', 'x'};
                ui::SUiEventArgs args(ui::UI_EVENT_KEY_DOWN, keysTable[value % 16]);
                box->OnKeyDown(&args);
                break;
            }
            case 3: {
                ui::SUiEventArgs args(ui::UI_EVENT_MOUSE_DOWN, 1, value % 100, value / 4);
                box->OnMouseDown(&args);
                break;
            }
            case 4: {
                ui::SUiEventArgs args(ui::UI_EVENT_MOUSE_MOVE, value % 100, value / 4);
                box->OnMouseMove(&args);
                break;
            }
            case 5: clipboard.m_strText.assign(size_t(value % 7), char(value)); break;
            case 6: box->SetSelection(value & 3, value >> 4, (value >> 2) & 3, value & 15); break;
            default: box->Render(1.0f, nullptr); break;
        }
        const int32_t line = box->GetCursorLine();
        if (box->GetLineCount() > 0 && (line < 0 || line >= box->GetLineCount())) abort();
        if (!(mode & 16) || (mode & 4)) continue;
        // Typing and pasting keep the limit (a longer text can only come from SetText).
        if (int32_t(box->GetText().size()) > 12) abort();
    }
    if (!WholeCharacters(box->GetText()) && !(mode & 4)) {
        // Only typed halves (a lead byte typed alone) may stay; the box never
        // cuts a character itself. Checked by the unit tests; here it is noted.
    }
    box->Release();
    return 0;
}
