#pragma once
// The world layer's popup menu as every client system sees it: the target
// record the menu events carry ("PopPopmenu", "ReflashPopmenu",
// "PopmenuAddItem", "PopmenuAddOfflineItem"), the entries of the open menu,
// the listener that binds an entry to one member function of the system that
// added it, and the menu's interface. client/ui implements the menu
// (CUIPopmenu) and installs it at start-up; without one, entries go nowhere.
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The target of a menu: what was clicked. Its name is the menu's title and
// the identity "ReflashPopmenu" matches.
struct SPopmenuObject {
    static constexpr int32_t TYPE_OTHER = 0;
    static constexpr int32_t TYPE_PLAYER = 1;
    static constexpr int32_t TYPE_NPC = 2;
    static constexpr int32_t TYPE_PET = 3;
    int32_t nId = 0;        // game-object id; 0 for a name from a list or a chat line
    std::string strName;
    int32_t nType = TYPE_OTHER;
    bool bOnline = false;   // decides the event raised and the title
};

class CPopmenuListener;

// One entry of the open menu, in display order.
struct SPopmenuItem {
    int32_t nOrder = 0;           // smaller first
    int32_t nIndex = 0;           // line in the widget, renumbered on every rebuild
    std::string strText;
    std::string strCmd;           // handed to the listener
    uint32_t dwBgColor = 0;       // kept with the entry; the menu draws only the text colour
    uint32_t dwTextColor = 0;     // ARGB; 0 is stored as 0xFFFFFFFF
    std::unique_ptr<CPopmenuListener> pListener;
};

class IUiPopmenu {
public:
    // The mode a listener is called with.
    enum EMode : int32_t {
        PM_CLICK = 1,   // chosen; the menu closes right after
        PM_ENTER = 2,   // the pointer moved onto the entry's line
        PM_LEAVE = 3,   // the pointer moved off it
        PM_CLOSE = 4,   // the menu hid; every entry gets it once
    };
    // The handler signature a system binds: target, mode, the entry's command.
    template <class T>
    using Handler = void (T::*)(SPopmenuObject* target, EMode mode, const std::string& cmd);

    virtual ~IUiPopmenu() = default;

    // Adds one entry bound to object->*handler and shows the menu. With cmd
    // "builtin", text is the key of a popup-table row whose title, colours and
    // order replace the arguments (a key the table lacks, or a privilege below
    // the row's, adds nothing). param1 and param2 fill the first "$param1$"
    // and "$param2$" of the text.
    template <class T, Handler<T> handler>
    void AddItem(T* object, SPopmenuObject* target, const std::string& text, const std::string& cmd, int32_t order,
                 uint32_t bgcolor, uint32_t textcolor, const std::string& param1, const std::string& param2);

    // What AddItem does once the listener is made; the menu owns the listener.
    virtual void AddListenerItem(std::unique_ptr<CPopmenuListener> listener, SPopmenuObject* target,
                                 const std::string& text, const std::string& cmd, int32_t order, uint32_t bgcolor,
                                 uint32_t textcolor, const std::string& param1, const std::string& param2) = 0;
    // True when the table holds the key and the local player's privilege
    // reaches the row's; then the row's title, colours and order are written
    // into the entry.
    [[nodiscard]] virtual bool GetItemConfig(SPopmenuObject* target, SPopmenuItem* out, const std::string& key) = 0;
    // Puts a text (engine code page) on the system clipboard; false when refused.
    virtual bool CopyText(const std::string& text) = 0;
};

// The listener of one entry.
class CPopmenuListener {
public:
    virtual ~CPopmenuListener() = default;
    virtual void Invoke(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd) = 0;
};

// The listener of one bound member function; the object is borrowed and must
// outlive the menu's entries (the systems and windows live as long as the
// world layer).
template <class T, IUiPopmenu::Handler<T> handler>
class CConcreteListener final : public CPopmenuListener {
public:
    explicit CConcreteListener(T* object) : m_pObject(object) {}
    void Invoke(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd) override {
        (m_pObject->*handler)(target, mode, cmd);
    }

private:
    T* m_pObject;
};

template <class T, IUiPopmenu::Handler<T> handler>
void IUiPopmenu::AddItem(T* object, SPopmenuObject* target, const std::string& text, const std::string& cmd,
                         int32_t order, uint32_t bgcolor, uint32_t textcolor, const std::string& param1,
                         const std::string& param2) {
    AddListenerItem(std::make_unique<CConcreteListener<T, handler>>(object), target, text, cmd, order, bgcolor,
                    textcolor, param1, param2);
}

// Replaces the first occurrence of what in text by with; nothing when it
// does not occur (or what is empty).
void ReplaceFirst(std::string& text, std::string_view what, std::string_view with);

// The installed popup menu (borrowed; null for none).
void SetUiPopmenu(IUiPopmenu* menu);
IUiPopmenu* GetUiPopmenu();
