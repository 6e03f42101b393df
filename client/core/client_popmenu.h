#pragma once
// The world layer's popup menu as the game-system clients see it: the popup's
// target record, and the entries a client adds while the menu is being made
// ("PopmenuAddItem" carries the target). The interface implements it and
// installs it at start-up; without one, entries go nowhere. Main thread only.
#include <cstdint>
#include <functional>
#include <string>

// The target of a popup: what was clicked (kind 1: a player), its name and
// its user id. The argument of "PopmenuAddItem" and "PopPopmenu".
struct SPopmenuObject {
    static constexpr int32_t KIND_PLAYER = 1;
    int32_t nKind = 0;
    std::string strName;
    int32_t nUserId = 0;
};

// Mode 1: the entry was chosen.
constexpr int32_t POPMENU_MODE_CHOSEN = 1;
using PopmenuHandler = std::function<bool(const SPopmenuObject& target, int32_t mode, const char* key)>;

class IUiPopmenu {
public:
    virtual ~IUiPopmenu() = default;
    // One entry bound to a handler. The text "builtin" takes the title and
    // colours from the popup table; entries stay sorted by order.
    virtual void AddItem(const SPopmenuObject& target, const char* key, const char* text, int32_t order,
                         const std::string& param1, const std::string& param2, PopmenuHandler handler) = 0;
    // Puts a text (engine code page) on the system clipboard; false when refused.
    virtual bool CopyText(const std::string& text) = 0;
};

// The installed popup menu (borrowed; null for none).
void SetUiPopmenu(IUiPopmenu* menu);
IUiPopmenu* GetUiPopmenu();
