// The event side of the platform window: SDL events turned into QvSysEvent
// records (virtual keys, GBK character bytes, mouse, activation, debounced
// size), and the injection helpers the tests of the upper layers use.
#include "qv_sys_window.h"

#include "qv_sys_window_impl.h"

#include <array>
#include <cstdio>
#include <cstring>


namespace {

// Backspace, Tab, Return and Escape have virtual-key codes equal to their control characters, so
// TranslateWindowEvent can copy the key code straight into a Char record. VK_INSERT is only
// compared, for the Shift+Insert paste.
constexpr uint8_t VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_ESCAPE = 0x1B, VK_INSERT = 0x2D;

// SDL scancode -> Windows virtual key. Scancodes name positions, so the key
// left of 1 is 0xC0 whatever the layout.
std::array<uint8_t, SDL_NUM_SCANCODES> MakeKeyTable() {
    // Value-initialised, so a scancode not listed below stays 0, which every reader of the table
    // takes as "no such key".
    std::array<uint8_t, SDL_NUM_SCANCODES> t{};
    // SDL numbers A to Z and 1 to 9 consecutively, so an offset carries over: A + 3 becomes 'D'.
    // SDL puts 0 after 9 while the character '0' comes before '1', so 0 has a line of its own.
    for (int i = 0; i < 26; ++i) t[SDL_SCANCODE_A + i] = uint8_t('A' + i);
    for (int i = 0; i < 9; ++i) t[SDL_SCANCODE_1 + i] = uint8_t('1' + i);
    t[SDL_SCANCODE_0] = '0';
    for (int i = 0; i < 12; ++i) t[SDL_SCANCODE_F1 + i] = uint8_t(0x70 + i);
    t[SDL_SCANCODE_RETURN] = VK_RETURN;
    t[SDL_SCANCODE_ESCAPE] = VK_ESCAPE;
    t[SDL_SCANCODE_BACKSPACE] = VK_BACK;
    t[SDL_SCANCODE_TAB] = VK_TAB;
    t[SDL_SCANCODE_SPACE] = 0x20;
    t[SDL_SCANCODE_MINUS] = 0xBD;
    t[SDL_SCANCODE_EQUALS] = 0xBB;
    t[SDL_SCANCODE_LEFTBRACKET] = 0xDB;
    t[SDL_SCANCODE_RIGHTBRACKET] = 0xDD;
    t[SDL_SCANCODE_BACKSLASH] = 0xDC;
    t[SDL_SCANCODE_SEMICOLON] = 0xBA;
    t[SDL_SCANCODE_APOSTROPHE] = 0xDE;
    t[SDL_SCANCODE_GRAVE] = 0xC0;
    t[SDL_SCANCODE_COMMA] = 0xBC;
    t[SDL_SCANCODE_PERIOD] = 0xBE;
    t[SDL_SCANCODE_SLASH] = 0xBF;
    t[SDL_SCANCODE_CAPSLOCK] = 0x14;
    t[SDL_SCANCODE_PRINTSCREEN] = 0x2C;
    t[SDL_SCANCODE_SCROLLLOCK] = 0x91;
    t[SDL_SCANCODE_PAUSE] = 0x13;
    t[SDL_SCANCODE_INSERT] = 0x2D;
    t[SDL_SCANCODE_HOME] = 0x24;
    t[SDL_SCANCODE_PAGEUP] = 0x21;
    t[SDL_SCANCODE_DELETE] = 0x2E;
    t[SDL_SCANCODE_END] = 0x23;
    t[SDL_SCANCODE_PAGEDOWN] = 0x22;
    t[SDL_SCANCODE_RIGHT] = 0x27;
    t[SDL_SCANCODE_LEFT] = 0x25;
    t[SDL_SCANCODE_DOWN] = 0x28;
    t[SDL_SCANCODE_UP] = 0x26;
    t[SDL_SCANCODE_NUMLOCKCLEAR] = 0x90;
    t[SDL_SCANCODE_KP_DIVIDE] = 0x6F;
    t[SDL_SCANCODE_KP_MULTIPLY] = 0x6A;
    t[SDL_SCANCODE_KP_MINUS] = 0x6D;
    t[SDL_SCANCODE_KP_PLUS] = 0x6B;
    // Keypad Enter shares Return's code, so it also yields the carriage return character and
    // cannot be told from the main key in a record.
    t[SDL_SCANCODE_KP_ENTER] = VK_RETURN;
    // Keypad digits keep their own codes whatever Num Lock says: the third one, KP_1 + 2, is 0x63,
    // not '3' and not Page Down.
    for (int i = 0; i < 9; ++i) t[SDL_SCANCODE_KP_1 + i] = uint8_t(0x61 + i);
    t[SDL_SCANCODE_KP_0] = 0x60;
    t[SDL_SCANCODE_KP_PERIOD] = 0x6E;
    t[SDL_SCANCODE_APPLICATION] = 0x5D;
    // The left and right Ctrl, Shift and Alt collapse into one code each. That makes the table
    // many-to-one, which is why qvSysKeyHeld searches it rather than looking up a single scancode.
    t[SDL_SCANCODE_LCTRL] = t[SDL_SCANCODE_RCTRL] = 0x11;
    t[SDL_SCANCODE_LSHIFT] = t[SDL_SCANCODE_RSHIFT] = 0x10;
    t[SDL_SCANCODE_LALT] = t[SDL_SCANCODE_RALT] = 0x12;
    t[SDL_SCANCODE_LGUI] = 0x5B;
    t[SDL_SCANCODE_RGUI] = 0x5C;
    return t;
}

// Built on the first call and kept for the life of the process; callers share it by reference and
// must not expect layout changes to alter it.
const std::array<uint8_t, SDL_NUM_SCANCODES>& KeyTable() {
    static const auto table = MakeKeyTable();
    return table;
}

// Answers 0 for extra buttons (X1, X2); the caller drops such events, so they never enter
// window->buttons.
uint32_t ButtonBit(uint8_t sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT: return QV_SYS_BUTTON_LEFT;
        case SDL_BUTTON_MIDDLE: return QV_SYS_BUTTON_MIDDLE;
        case SDL_BUTTON_RIGHT: return QV_SYS_BUTTON_RIGHT;
        default: return 0;
    }
}

// Maps the three known bits one by one, so other held buttons do not leak into a record: SDL state
// 9 (left and X1) gives 1, left alone.
uint32_t ButtonsOfState(uint32_t state) {
    uint32_t bits = 0;
    if (state & SDL_BUTTON_LMASK) bits |= QV_SYS_BUTTON_LEFT;
    if (state & SDL_BUTTON_MMASK) bits |= QV_SYS_BUTTON_MIDDLE;
    if (state & SDL_BUTTON_RMASK) bits |= QV_SYS_BUTTON_RIGHT;
    return bits;
}

// UTF-8 bytes to GBK bytes; a character GBK cannot hold (or a broken
// sequence) is skipped with a message and the rest still converted. Answers the
// count of bytes written.
size_t ToGbkBytes(QvSysWindow* window, const char* utf8, size_t inBytes, char* out, size_t outSize) {
    // Without a converter no text gets through, but key records and the control characters made
    // from keys still work, since they never pass here.
    if (window->toGbk == QV_SYS_ICONV_NONE || outSize == 0) return 0;
    size_t inAt = 0, outAt = 0;
    bool reported = false;
    while (inAt < inBytes && outAt < outSize) {
        size_t inUsed = 0, outUsed = 0;
        // Converts as far as it can from inAt; inUsed and outUsed tell how far that was, even when
        // the result is negative. What was already converted is therefore kept and the loop
        // resumes after the obstacle.
        const long r = qvSysIconvConvert(window->toGbk, utf8 + inAt, inBytes - inAt, out + outAt, outSize - outAt,
                                         &inUsed, &outUsed);
        inAt += inUsed;
        outAt += outUsed;
        if (r >= 0 || inAt >= inBytes) break;
        // A GBK character takes at most two bytes, so with two free the stop must be the input's
        // fault. With 3 bytes of room and two two-byte characters, the first is written and this
        // break leaves the last byte unused rather than splitting the second.
        if (outSize - outAt < 2) break;   // the output is full
        // One message per call, however many characters are skipped.
        if (!reported) {
            std::fprintf(stderr, "window: text input not convertible to the engine code page\n");
            reported = true;
        }
        // Skip one character: its lead byte and its continuation bytes.
        ++inAt;
        while (inAt < inBytes && (uint8_t(utf8[inAt]) & 0xC0) == 0x80) ++inAt;
    }
    return outAt;
}

size_t ToGbk(QvSysWindow* window, const char* utf8, char* out, size_t outSize) {
    return ToGbkBytes(window, utf8, std::strlen(utf8), out, outSize);
}

// Window ID 0 means the event names no window, and it is accepted as ours. The injection helpers
// rely on this when given a null window.
bool Mine(const QvSysWindow* window, uint32_t windowID) {
    return windowID == 0 || windowID == SDL_GetWindowID(window->sdl);
}

// Turns one SDL event into records at the back of the pending queue.
void TranslateWindowEvent(QvSysWindow* window, const SDL_Event& e) {
    QvSysEvent r;
    switch (e.type) {
        // A quit request carries no window ID, so there is no Mine check; it becomes the same
        // Close record as the window's own close button.
        case SDL_QUIT:
            r.kind = QvSysEventKind::Close;
            window->pending.push_back(r);
            return;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            if (!Mine(window, e.key.windowID)) return;
            const int sc = e.key.keysym.scancode;
            // The range check guards the table index. A key without a virtual code produces no
            // record at all, neither down nor up.
            const uint8_t vk = (sc >= 0 && sc < SDL_NUM_SCANCODES) ? KeyTable()[sc] : 0;
            if (vk == 0) return;
            r.kind = e.type == SDL_KEYDOWN ? QvSysEventKind::KeyDown : QvSysEventKind::KeyUp;
            r.key = vk;
            window->pending.push_back(r);
            // Characters and pastes come from the press only. SDL's auto-repeat also arrives as
            // SDL_KEYDOWN and is not filtered, so a held Backspace gives a KeyDown and a Char each
            // time.
            if (e.type != SDL_KEYDOWN) return;
            // Ctrl+V and Shift+Insert paste: the clipboard is read when the
            // record is handled, and no control character goes with them.
            const bool ctrl = (e.key.keysym.mod & KMOD_CTRL) != 0, shift = (e.key.keysym.mod & KMOD_SHIFT) != 0;
            // The KeyDown record is already queued, so a consumer sees the key first and Paste
            // next. Ctrl+Shift+V still pastes, while Ctrl+Shift+Insert does not.
            if ((ctrl && vk == 'V') || (shift && !ctrl && vk == VK_INSERT)) {
                QvSysEvent paste;
                paste.kind = QvSysEventKind::Paste;
                window->pending.push_back(paste);
                return;
            }
            // Text input carries no control characters: make them from the key.
            uint8_t ch = 0;
            // Tested before the Ctrl case, so these four keep their own code with Ctrl held as
            // well.
            if (vk == VK_BACK || vk == VK_TAB || vk == VK_RETURN || vk == VK_ESCAPE) {
                ch = vk;
            } else if ((e.key.keysym.mod & KMOD_CTRL) && vk >= 'A' && vk <= 'Z') {
                // Ctrl+A gives 1 and Ctrl+Z gives 26. Some coincide with the keys above: Ctrl+M
                // gives 13, as Return does, and only the KeyDown record before it tells them
                // apart. Ctrl+V never gets here.
                ch = uint8_t(vk - 'A' + 1);
            }
            if (ch != 0) {
                QvSysEvent c;
                c.kind = QvSysEventKind::Char;
                c.ch = ch;
                window->pending.push_back(c);
            }
            return;
        }
        case SDL_TEXTINPUT: {
            // Text still queued from before a switch to keys only goes too.
            if (!Mine(window, e.text.windowID) || window->textInput == QvSysTextInput::Off) return;
            char gbk[sizeof(e.text.text) * 2];
            const size_t n = ToGbk(window, e.text.text, gbk, sizeof(gbk));
            // A two-byte character becomes two Char records, lead byte first: U+4E2D arrives as
            // 0xD6, then 0xD0. They are queued together, so nothing can come between them, and the
            // consumer has to join them.
            for (size_t i = 0; i < n; ++i) {
                QvSysEvent c;
                c.kind = QvSysEventKind::Char;
                c.ch = uint8_t(gbk[i]);
                window->pending.push_back(c);
            }
            return;
        }
        case SDL_TEXTEDITING: {
            // In Plain mode compositions are dropped here while finished text still passes through
            // SDL_TEXTINPUT above.
            if (!Mine(window, e.edit.windowID) || window->textInput != QvSysTextInput::Composed) return;
            r.kind = QvSysEventKind::Editing;
            // One byte is held back for the terminator, so n is at most 31 and the write below
            // stays inside r.text.
            const size_t n = ToGbk(window, e.edit.text, r.text, sizeof(r.text) - 1);
            r.text[n] = '\0';
            r.x = e.edit.start;
            window->pending.push_back(r);
            return;
        }
        case SDL_MOUSEMOTION:
            if (!Mine(window, e.motion.windowID)) return;
            r.kind = QvSysEventKind::MouseMove;
            r.x = e.motion.x;
            r.y = e.motion.y;
            r.dx = e.motion.xrel;
            r.dy = e.motion.yrel;
            // Motion events bring their own button state, so this does not depend on
            // window->buttons.
            r.buttons = ButtonsOfState(e.motion.state);
            window->pending.push_back(r);
            return;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (!Mine(window, e.button.windowID)) return;
            const uint32_t bit = ButtonBit(e.button.button);
            if (bit == 0) return;
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            // The held set is kept here because SDL's button events name only the button that
            // changed. With left held (1), pressing right gives 5, and releasing left then gives
            // 4.
            window->buttons = down ? (window->buttons | bit) : (window->buttons & ~bit);
            r.kind = down ? QvSysEventKind::ButtonDown : QvSysEventKind::ButtonUp;
            r.button = bit;
            r.buttons = window->buttons;
            r.x = e.button.x;
            r.y = e.button.y;
            window->pending.push_back(r);
            return;
        }
        case SDL_MOUSEWHEEL: {
            if (!Mine(window, e.wheel.windowID)) return;
            int notches = e.wheel.y;
            // SDL reports flipped ("natural") scrolling with the sign reversed; negating it gives
            // every consumer the same direction. One notch of 1 then becomes a delta of -120.
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
            // A purely horizontal scroll has y == 0 and yields no record.
            if (notches == 0) return;
            r.kind = QvSysEventKind::Wheel;
            r.delta = notches * 120;
            r.x = e.wheel.mouseX;
            r.y = e.wheel.mouseY;
            // SDL's wheel event carries no button state, so the set tracked from button events is
            // used.
            r.buttons = window->buttons;
            window->pending.push_back(r);
            return;
        }
        case SDL_WINDOWEVENT:
            if (!Mine(window, e.window.windowID)) return;
            switch (e.window.event) {
                case SDL_WINDOWEVENT_MINIMIZED: r.kind = QvSysEventKind::Minimise; break;
                case SDL_WINDOWEVENT_RESTORED: r.kind = QvSysEventKind::Restore; r.active = true; break;
                case SDL_WINDOWEVENT_FOCUS_GAINED: r.kind = QvSysEventKind::FocusGained; r.active = true; break;
                case SDL_WINDOWEVENT_FOCUS_LOST: r.kind = QvSysEventKind::FocusLost; break;
                case SDL_WINDOWEVENT_SHOWN: r.kind = QvSysEventKind::Shown; r.active = true; break;
                case SDL_WINDOWEVENT_HIDDEN: r.kind = QvSysEventKind::Hidden; break;
                case SDL_WINDOWEVENT_CLOSE: r.kind = QvSysEventKind::Close; break;
                case SDL_WINDOWEVENT_RESIZED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    // No record is queued: each change overwrites the last size, and
                    // qvSysWindowPollEvent reports it once the queue runs dry. SDL may send both
                    // event types for one resize, which this merges too.
                    window->sizePending = true;
                    window->pendingWidth = e.window.data1;
                    window->pendingHeight = e.window.data2;
                    return;
                default: return;
            }
            window->pending.push_back(r);
            return;
        default: return;
    }
}

}  // namespace

uint8_t qvSysKeyFromScancode(int scancode) {
    return (scancode >= 0 && scancode < SDL_NUM_SCANCODES) ? KeyTable()[scancode] : 0;
}

// Asks SDL's keyboard state, not the records, so a key can read as released while its KeyDown is
// still pending. Events injected with SDL_PushEvent do not change that state.
bool qvSysKeyHeld(uint8_t virtualKey) {
    // Unmapped scancodes hold 0 in the table, so without this test code 0 would match any of them
    // being held.
    if (virtualKey == 0) return false;
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    const auto& table = KeyTable();
    for (int sc = 0; sc < count && sc < SDL_NUM_SCANCODES; ++sc) {
        if (table[sc] == virtualKey && state[sc]) return true;
    }
    return false;
}

bool qvSysWindowEventWaiting(QvSysWindow* window) {
    if (!window) return false;
    // Records already translated, or a size still to be reported, count as waiting even when SDL's
    // own queue is empty.
    if (!window->pending.empty() || window->sizePending) return true;
    // SDL_PeepEvents only looks at what is already queued; the pump fetches new events from the
    // system first.
    SDL_PumpEvents();
    // Any SDL event counts, including kinds that translate to nothing, so true here does not
    // promise that the next qvSysWindowPollEvent returns a record.
    return SDL_PeepEvents(nullptr, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
}

bool qvSysWindowPollEvent(QvSysWindow* window, QvSysEvent& out) {
    if (!window) return false;
    // Reported once per window and ahead of anything pending; the flag lets later calls go on to
    // deliver the remaining records.
    if (DisplayLost() && !window->displayLostReported) {
        window->displayLostReported = true;
        out = QvSysEvent{};
        out.kind = QvSysEventKind::DisplayLost;
        return true;
    }
    SDL_Event e;
    // Loops because an event may translate to no record. It stops at the first that does, leaving
    // later events with SDL so order is kept.
    while (window->pending.empty()) {
        if (SDL_PollEvent(&e) == 0) break;
        TranslateWindowEvent(window, e);
    }
    // Reached only with SDL's queue empty. Changes to 800x600, 900x650 and 1024x768 with a key
    // press among them give the KeyDown first, then a single SizeEnd of 1024x768.
    if (window->pending.empty() && window->sizePending) {
        // The burst is over: nothing else is waiting.
        window->sizePending = false;
        out = QvSysEvent{};
        out.kind = QvSysEventKind::SizeEnd;
        out.width = window->pendingWidth;
        out.height = window->pendingHeight;
        return true;
    }
    if (window->pending.empty()) return false;
    out = window->pending.front();
    window->pending.pop_front();
    return true;
}

void qvSysWindowCaptureMouse(QvSysWindow* window, bool capture) {
    // SDL's capture is not tied to a window argument; the handle serves only as the null check.
    if (window) SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
}

bool qvSysWindowSetRelativeMouse(QvSysWindow* window, bool on) {
    if (!window) return false;
    if (window->relativeMouse == on) return true;
    // Switching drops the motion events SDL still holds: what is waiting is
    // taken first, in order, so no move or drag step is lost.
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) TranslateWindowEvent(window, e);
    // A refusal matters only when switching on: relativeMouse then stays false and the caller
    // keeps absolute positions. The events drained above remain pending either way.
    if (SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) != 0 && on) return false;
    window->relativeMouse = on;
    return true;
}

bool qvSysWindowRelativeMouse(const QvSysWindow* window) { return window && window->relativeMouse; }

void qvSysWindowSetTextInput(QvSysWindow* window, QvSysTextInput mode) {
    if (!window || window->textInput == mode) return;
    const QvSysTextInput old = window->textInput;
    // Set before anything else because TranslateWindowEvent checks the mode when it translates,
    // not when the event arose: text or compositions still in SDL's queue are judged by the new
    // mode.
    window->textInput = mode;
    // SDL has one switch for characters and the input method together: a
    // plain box keeps it on and drops the compositions (SDL has no way to
    // turn the input method alone off).
    if (mode == QvSysTextInput::Off) {
        SDL_StopTextInput();
    } else if (!SDL_IsTextInputActive()) {
        SDL_StartTextInput();
    }
    // The default record has empty text, which tells the consumer to clear the composition it
    // shows. Older compositions still with SDL are dropped under the new mode, so they cannot
    // reappear after it.
    if (old == QvSysTextInput::Composed) {
        QvSysEvent end;
        end.kind = QvSysEventKind::Editing;
        window->pending.push_back(end);
    }
}

QvSysTextInput qvSysWindowTextInput(const QvSysWindow* window) {
    return window ? window->textInput : QvSysTextInput::Off;
}

bool qvSysWindowClipboardText(QvSysWindow* window, std::string& gbk) {
    // Cleared first, so a false answer leaves the string empty rather than holding earlier text.
    gbk.clear();
    if (!window || !SDL_HasClipboardText()) return false;
    char* utf8 = SDL_GetClipboardText();
    if (!utf8) return false;
    const size_t n = std::strlen(utf8);
    gbk.resize(n * 2 + 1);   // GBK never needs more bytes than UTF-8 for a character
    // Cuts the buffer to the bytes written: two Chinese characters of three UTF-8 bytes each give
    // room for 13 and end as 4. The result can be empty with a true answer when nothing converts.
    gbk.resize(ToGbkBytes(window, utf8, n, gbk.data(), gbk.size()));
    SDL_free(utf8);
    return true;
}

namespace qv_sys_test {

namespace {
// A null window gives ID 0, which Mine accepts for whichever window polls next.
uint32_t IdOf(QvSysWindow* window) { return window ? SDL_GetWindowID(window->sdl) : 0; }
void Push(SDL_Event& e) { SDL_PushEvent(&e); }
}  // namespace

// Sends only the key event, with Ctrl as a modifier flag and no Ctrl press of its own. SC_A down
// with ctrl polls as KeyDown 'A', then Char 1; without ctrl no Char follows, as letters need
// PushText.
void PushKey(QvSysWindow* window, int scancode, bool down, bool ctrl) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = IdOf(window);
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = SDL_Scancode(scancode);
    e.key.keysym.mod = ctrl ? KMOD_LCTRL : KMOD_NONE;
    Push(e);
}

void PushText(QvSysWindow* window, const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = IdOf(window);
    // The event holds 31 bytes and a terminator; longer text is cut there, possibly inside a
    // character, so long strings need several calls.
    std::snprintf(e.text.text, sizeof(e.text.text), "%s", utf8);
    Push(e);
}

// Leaves xrel and yrel at 0, so the record has dx and dy of 0 however far x and y moved;
// PushMouseMotionRel sets them.
void PushMouseMotion(QvSysWindow* window, int x, int y, uint32_t buttons) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = IdOf(window);
    e.motion.x = x;
    e.motion.y = y;
    if (buttons & QV_SYS_BUTTON_LEFT) e.motion.state |= SDL_BUTTON_LMASK;
    if (buttons & QV_SYS_BUTTON_MIDDLE) e.motion.state |= SDL_BUTTON_MMASK;
    if (buttons & QV_SYS_BUTTON_RIGHT) e.motion.state |= SDL_BUTTON_RMASK;
    Push(e);
}

void PushMouseMotionRel(QvSysWindow* window, int x, int y, int dx, int dy, uint32_t buttons) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = IdOf(window);
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    if (buttons & QV_SYS_BUTTON_LEFT) e.motion.state |= SDL_BUTTON_LMASK;
    if (buttons & QV_SYS_BUTTON_MIDDLE) e.motion.state |= SDL_BUTTON_MMASK;
    if (buttons & QV_SYS_BUTTON_RIGHT) e.motion.state |= SDL_BUTTON_RMASK;
    Push(e);
}

void PushMouseButton(QvSysWindow* window, int x, int y, uint32_t button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = IdOf(window);
    // Takes one QV_SYS_BUTTON_* value, not a combination: whatever is neither left nor middle is
    // sent as right.
    e.button.button = button == QV_SYS_BUTTON_LEFT ? SDL_BUTTON_LEFT
                      : button == QV_SYS_BUTTON_MIDDLE ? SDL_BUTTON_MIDDLE
                                                       : SDL_BUTTON_RIGHT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    Push(e);
}

void PushWheel(QvSysWindow* window, int notches, int mouseX, int mouseY) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = IdOf(window);
    e.wheel.y = notches;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    e.wheel.mouseX = mouseX;
    e.wheel.mouseY = mouseY;
    Push(e);
}

void PushWindowEvent(QvSysWindow* window, WindowEvent which, int w, int h) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = IdOf(window);
    switch (which) {
        case WindowEvent::Minimised: e.window.event = SDL_WINDOWEVENT_MINIMIZED; break;
        case WindowEvent::Restored: e.window.event = SDL_WINDOWEVENT_RESTORED; break;
        case WindowEvent::FocusGained: e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED; break;
        case WindowEvent::FocusLost: e.window.event = SDL_WINDOWEVENT_FOCUS_LOST; break;
        // The only kind whose w and h are read. It yields no record by itself but a SizeEnd once
        // the queue is empty.
        case WindowEvent::Resized: e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED; break;
        case WindowEvent::Close: e.window.event = SDL_WINDOWEVENT_CLOSE; break;
        case WindowEvent::Shown: e.window.event = SDL_WINDOWEVENT_SHOWN; break;
    }
    e.window.data1 = w;
    e.window.data2 = h;
    Push(e);
}

void PushKeyMod(QvSysWindow* window, int scancode, bool down, bool ctrl, bool shift) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = IdOf(window);
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = SDL_Scancode(scancode);
    e.key.keysym.mod = Uint16((ctrl ? KMOD_LCTRL : 0) | (shift ? KMOD_LSHIFT : 0));
    Push(e);
}

// Seen only while the window is in Composed mode; otherwise translation drops it.
void PushEditing(QvSysWindow* window, const char* utf8, int start) {
    SDL_Event e{};
    e.type = SDL_TEXTEDITING;
    e.edit.windowID = IdOf(window);
    std::snprintf(e.edit.text, sizeof(e.edit.text), "%s", utf8);
    e.edit.start = start;
    e.edit.length = 0;
    Push(e);
}

// Fills the clipboard that qvSysWindowClipboardText reads; it sends no Paste record, which takes a
// PushKey or PushKeyMod.
void SetClipboard(const char* utf8) { SDL_SetClipboardText(utf8); }

void PushQuit() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    Push(e);
}

}  // namespace qv_sys_test
