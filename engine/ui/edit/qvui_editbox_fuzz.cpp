// Drives an edit box with arbitrary key, character, mouse and clipboard
// sequences in every mode; the box must stay consistent: the cursor on a
// line and typed or pasted text within the length limit.
#include "qv_unicode.h"
#include "qvui_edit_harness.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The first byte sets the box's modes and each following pair of bytes is one step: an operation
// and its value. A last byte without a partner is ignored. Broken rules end in abort(), which the
// fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = qv_base::qvSetDefaultCodePage("GBK");
    if (!ready || size < 1) return 0;
    ui::QvUiEditHarness harness;
    ui::QvUiFakeClipboard& clipboard = harness.m_clipboard;
    ui::QvUiFakeKeys& keys = harness.m_keys;
    harness.m_font.m_bRecord = false;

    // Bits 0 to 3 switch the four modes and bit 4 the limit of 12. The upper bits choose the
    // alignment, and bits 5 and 6 also widen the box by 0, 32, 64 or 96.
    const uint8_t mode = data[0];
    ui::QvUiEditBox* box = harness.MakeBox({0, 0, 80, 60});
    if (!box) abort();
    box->SetMultiLine(mode & 1);
    box->SetWordWrap(mode & 2);
    box->SetNumberOnly(mode & 4);
    box->SetPassword(mode & 8);
    box->SetMaxChar((mode & 16) ? 12 : -1);
    box->SetAlign((mode >> 5) % 3);
    box->SetRect({0, 0, 80 + (mode & 0x60), 60}, true, false, false);
    harness.SetKeyInputWidget(box);
    for (size_t i = 1; i + 1 < size; i += 2) {
        const uint8_t op = data[i];
        const uint8_t value = data[i + 1];
        // Modifiers last for one step only.
        keys.m_held.clear();
        if (op & 0x40) keys.m_held.insert(ui::UI_VK_SHIFT);
        if (op & 0x80) keys.m_held.insert(ui::UI_VK_CONTROL);
        // The low three bits choose the action. For example, op 0x82 with value 11 is Ctrl+V.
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
            // Zero to six copies of one byte, so empty text and half characters are pasted too.
            case 5: clipboard.m_strText.assign(size_t(value % 7), char(value)); break;
            case 6: box->SetSelection(value & 3, value >> 4, (value >> 2) & 3, value & 15); break;
            default: box->Render(1.0f, nullptr); break;
        }
        const int32_t line = box->GetCursorLine();
        // The line number is checked only when the box has lines.
        if (box->GetLineCount() > 0 && (line < 0 || line >= box->GetLineCount())) abort();
        if (!(mode & 16)) continue;
        // Typing, pasting (line breaks included) and a number box's own
        // rewrite all keep the limit.
        if (int32_t(box->GetText().size()) > 12) abort();
    }
    // The harness must let go of the box before its reference is released.
    harness.SetKeyInputWidget(nullptr);
    box->Release();
    return 0;
}
