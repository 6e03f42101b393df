#pragma once
// Widget events: an event is an ordered list of handlers, each a member
// function of an IUiEventReceiver (a game window or a widget) called with the
// sender widget and an argument record whose first word is the event code.
// One receiver has at most one handler on one event. Handlers may attach,
// detach (themselves or others) and release the sender while the event fires.
// Main thread only.
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace ui {

class QvUiWidget;

// Every receiver of widget events derives from this (widgets as their second base).
class IUiEventReceiver {
public:
    virtual ~IUiEventReceiver() = default;
};

// Event codes, the first word of every argument record.
inline constexpr int32_t UI_EVENT_KEY_DOWN = 1;          // virtual key
inline constexpr int32_t UI_EVENT_KEY_UP = 2;            // virtual key
inline constexpr int32_t UI_EVENT_CHAR = 3;              // character code
inline constexpr int32_t UI_EVENT_MOUSE_DOWN = 4;        // button (1 left, 2 right), x, y
inline constexpr int32_t UI_EVENT_MOUSE_UP = 5;          // button, x, y
inline constexpr int32_t UI_EVENT_CLICK = 6;             // button, x, y
inline constexpr int32_t UI_EVENT_DOUBLE_CLICK = 7;      // button, x, y
inline constexpr int32_t UI_EVENT_MOUSE_MOVE = 8;        // x, y
inline constexpr int32_t UI_EVENT_MOUSE_ENTER = 9;
inline constexpr int32_t UI_EVENT_MOUSE_LEAVE = 10;
inline constexpr int32_t UI_EVENT_MOUSE_WHEEL = 11;      // delta, x, y
inline constexpr int32_t UI_EVENT_DRAG_BEGIN = 12;
inline constexpr int32_t UI_EVENT_DRAG_IN = 13;          // the dragged widget
inline constexpr int32_t UI_EVENT_DRAG_END = 14;
inline constexpr int32_t UI_EVENT_SHOW = 15;
inline constexpr int32_t UI_EVENT_HIDE = 16;
inline constexpr int32_t UI_EVENT_FOCUS_GOT = 17;
inline constexpr int32_t UI_EVENT_FOCUS_LOST = 18;       // the widget that gets it
inline constexpr int32_t UI_EVENT_SIZE = 21;             // old rectangle: left, right, top, bottom
inline constexpr int32_t UI_EVENT_MOVE = 22;             // dx, dy
inline constexpr int32_t UI_EVENT_LOAD = 24;
inline constexpr int32_t UI_EVENT_UNLOAD = 25;
inline constexpr int32_t UI_EVENT_SCROLL = 26;           // the old position
inline constexpr int32_t UI_EVENT_SELECTION = 29;
inline constexpr int32_t UI_EVENT_DROP_DOWN = 30;
inline constexpr int32_t UI_EVENT_ENTER = 31;
inline constexpr int32_t UI_EVENT_VALUE = 32;
inline constexpr int32_t UI_EVENT_HINT = 33;
inline constexpr int32_t UI_EVENT_END_RENDER = 35;
inline constexpr int32_t UI_EVENT_MENU_CHOSEN = 36;      // the line
inline constexpr int32_t UI_EVENT_LINK = 37;             // the link target
inline constexpr int32_t UI_EVENT_TAB = 38;
inline constexpr int32_t UI_EVENT_TEXT_CHANGED = 39;
inline constexpr int32_t UI_EVENT_CURSOR_CHANGED = 40;
inline constexpr int32_t UI_EVENT_MENU_ENTER = 41;       // the line
inline constexpr int32_t UI_EVENT_MENU_LEAVE = 42;       // the line
inline constexpr int32_t UI_EVENT_BOX_CLOSED = 43;
inline constexpr int32_t UI_EVENT_INPUT_CONFIRMED = 44;
inline constexpr int32_t UI_EVENT_PASTE = 45;            // the text

// The code and four values. Values are pointer-sized: some events carry a
// widget, a text or a link target.
struct SUiEventArgs {
    int32_t m_nCode = 0;
    intptr_t m_aValue[4] = {};

    SUiEventArgs() = default;
    explicit SUiEventArgs(int32_t code, intptr_t a = 0, intptr_t b = 0, intptr_t c = 0, intptr_t d = 0)
        : m_nCode(code), m_aValue{a, b, c, d} {}
    int32_t GetInt(int index) const { return int32_t(m_aValue[index]); }
    template <class T>
    T* GetPointer(int index) const {
        return reinterpret_cast<T*>(m_aValue[index]);
    }
    template <class T>
    void SetPointer(int index, T* pointer) {
        m_aValue[index] = reinterpret_cast<intptr_t>(pointer);
    }
};

// One handler: the member function, the dispatch function that calls it on
// the receiver's class, and the receiver. (dispatch, receiver) identifies the
// receiver: the dispatch function is shared by every handler of one class.
struct SUiDelegate {
    using Dispatch = void (*)(const SUiDelegate& self, QvUiWidget* sender, SUiEventArgs* args);

    alignas(void*) unsigned char m_aFunction[2 * sizeof(void*)] = {};
    Dispatch m_pDispatch = nullptr;
    IUiEventReceiver* m_pReceiver = nullptr;

    bool SameReceiver(const SUiDelegate& other) const {
        return m_pDispatch == other.m_pDispatch && m_pReceiver == other.m_pReceiver;
    }
    void Call(QvUiWidget* sender, SUiEventArgs* args) const { m_pDispatch(*this, sender, args); }
};

template <class C>
void UiDispatchTo(const SUiDelegate& self, QvUiWidget* sender, SUiEventArgs* args) {
    void (C::*function)(QvUiWidget*, SUiEventArgs*);
    std::memcpy(&function, self.m_aFunction, sizeof(function));
    (static_cast<C*>(self.m_pReceiver)->*function)(sender, args);
}

// The handler `function` of `receiver`.
template <class C>
SUiDelegate UiDelegate(C* receiver, void (C::*function)(QvUiWidget*, SUiEventArgs*)) {
    static_assert(std::is_base_of_v<IUiEventReceiver, C>, "receivers derive from IUiEventReceiver");
    SUiDelegate d;
    static_assert(sizeof(function) <= sizeof(d.m_aFunction));
    std::memcpy(d.m_aFunction, &function, sizeof(function));
    d.m_pDispatch = &UiDispatchTo<C>;
    d.m_pReceiver = receiver;
    return d;
}

class QvUiEvent {
public:
    // An event that already holds more than this many handlers refuses more
    // with an assertion.
    static constexpr int32_t MAX_HANDLERS = 200;

    QvUiEvent() = default;
    QvUiEvent(const QvUiEvent&) = delete;
    QvUiEvent& operator=(const QvUiEvent&) = delete;

    // Appends the handler unless its receiver already has one here.
    void Attach(const SUiDelegate& handler);
    // Removes the handler of the same receiver, if any.
    void Detach(const SUiDelegate& handler);
    // Removes every handler (safe while the event fires).
    void DetachAll();
    // Calls the handlers in order with (sender, args). The sender keeps one
    // more reference during the call. A handler detached during the call is
    // not called any more; one attached during it is called from the next
    // Fire on. Stops when a call leaves the event without handlers.
    void Fire(QvUiWidget* sender, SUiEventArgs* args);
    // Callers skip building the record and firing when this is 0.
    int32_t GetCount() const { return m_nCount; }
    bool IsAttached(const SUiDelegate& handler) const;
    // From now on every change of the count is also written to *mirror (set
    // at once), so an owner can test for handlers without touching the
    // event; null stops it. The mirror must outlive the event or be unset.
    void MirrorCountInto(int32_t* mirror);

private:
    void SetCount(int32_t count) {
        m_nCount = count;
        if (m_pCountMirror) *m_pCountMirror = count;
    }

    // Detached handlers leave a hole (null dispatch) while the event fires;
    // the outermost Fire closes the holes afterwards.
    std::vector<SUiDelegate> m_listHandlers;
    int32_t* m_pCountMirror = nullptr;
    int32_t m_nCount = 0;
    // Packed beside the count, so the mirror costs a widget's 29 events no room.
    uint32_t m_nFiring : 31 = 0;
    uint32_t m_bHoles : 1 = 0;
};

// A handler that a widget attached to another widget's event; Reset detaches it.
struct SUiSubscription {
    int32_t m_nSenderId = 0;
    QvUiEvent* m_pEvent = nullptr;
    SUiDelegate m_delegate;
};

}  // namespace ui
