#pragma once
// CUIPopmenu: the right-click menu of the world stage, owned by the world
// layer. It drives the desktop's one popup-menu widget: "PopPopmenu" opens it
// for a target and raises "PopmenuAddItem" (or "PopmenuAddOfflineItem") so
// that every client system adds its entries through AddItem; choosing,
// entering or leaving a line calls the entry's listener, and the hide calls
// every listener with PM_CLOSE. The table "table/popmenu.csv" of the locale
// folder gives the "builtin" rows (keyed by STRID) and the extended rows the
// menu adds itself, which send a chat command line built from the target.
// Main thread only; the events arrive synchronously.
#include "client_popmenu.h"
#include "game_object.h"
#include "qvui_event.h"

#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qv_base {
class QvTable;
}
namespace ui {
class QvUiPopupMenu;
}

// One row of the popup table.
struct SPopmenuConfig {
    std::string strId;        // "STRID": the key code uses; empty for an extended row
    std::string strTitle;     // may hold "$objid$", "$name$", "$param1$", "$param2$"
    std::string strTarget;    // "player", "npc" or "pet" (extended rows)
    std::string strCmd;       // the command line of an extended row ("$objid$", "$name$")
    int32_t nPriv = 0;        // lowest privilege level that sees the entry
    uint32_t dwBgColor = 0;
    uint32_t dwTextColor = 0;
    int32_t nOrder = 0;
};

class CUIPopmenu final : public ui::IUiEventReceiver, public CGameObject, public IUiPopmenu {
    QV_OBJECT_DECLARE(CUIPopmenu)
public:
    static constexpr const char* TABLE = "table/popmenu.csv";
    static constexpr uint32_t HEADER_ALIGN = 0x10001;   // centred both ways

    CUIPopmenu() = default;
    ~CUIPopmenu() override;
    CUIPopmenu(const CUIPopmenu&) = delete;
    CUIPopmenu& operator=(const CUIPopmenu&) = delete;

    // Loads the locale folder's table and subscribes the three events; false
    // (nothing loaded) when the table cannot be read or has no "ID" row after
    // its first line.
    [[nodiscard]] bool Init();
    // The same from a table file given by name (tests, tools).
    [[nodiscard]] bool InitFromFile(const char* path);
    // The same from a table already read (name: for the messages).
    [[nodiscard]] bool InitFromTable(qv_base::QvTable& table, const char* name);
    void Shutdown() {}

    void AddListenerItem(std::unique_ptr<CPopmenuListener> listener, SPopmenuObject* target, const std::string& text,
                         const std::string& cmd, int32_t order, uint32_t bgcolor, uint32_t textcolor,
                         const std::string& param1, const std::string& param2) override;
    [[nodiscard]] bool GetItemConfig(SPopmenuObject* target, SPopmenuItem* out, const std::string& key) override;
    bool CopyText(const std::string& text) override;

    // Opens the menu for the target (the handler of "PopPopmenu").
    void Show(SPopmenuObject* target);
    void OnPopPopmenu(void* target) { Show(static_cast<SPopmenuObject*>(target)); }
    void OnReflashPopmenu(void* target);
    // The menu's own entries: the extended rows for an online target.
    void OnPopmenuAddItem(void* target);

    // The widget's events: a line chosen, entered, left; the menu hidden.
    void OnItemClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnItemEnter(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnItemLeave(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnMenuHide(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

    const SPopmenuObject& GetTarget() const { return m_Target; }
    const std::list<SPopmenuItem>& GetItems() const { return m_listItems; }
    const std::vector<SPopmenuConfig>& GetExtendRows() const { return m_vecExtendRows; }
    const SPopmenuConfig* FindConfig(const std::string& key) const;
    bool IsKeepPosition() const { return m_bKeepPosition; }

    // Whether a target name may stand in a sent command line: no blank,
    // control byte or command separator, so a name cannot change the command.
    static bool IsCommandSafeName(std::string_view name);
    // A colour cell: 0 unless longer than one character, then the hexadecimal
    // number after its first character ("#FF00FF00" gives 0xFF00FF00).
    static uint32_t ParseColor(std::string_view cell);
    // A decimal cell: its leading digits (with a sign), 0 for anything else.
    static int32_t ParseInt(std::string_view cell);

private:
    void OnPopmenuExtend(SPopmenuObject* target, EMode mode, const std::string& cmd);
    void ClearItems();
    void Rebuild(ui::QvUiPopupMenu* menu);
    // Keeps the widget our handlers are attached to, to detach them at the end.
    void HoldWidget(ui::QvUiPopupMenu* menu);
    void Dispatch(ui::SUiEventArgs* args, EMode mode);
    int32_t PrivLevel() const;

    bool m_bKeepPosition = false;
    SPopmenuObject m_Target;
    std::list<SPopmenuItem> m_listItems;
    std::vector<SPopmenuConfig> m_vecExtendRows;
    std::unordered_map<std::string, SPopmenuConfig> m_mapConfigs;
    bool m_bSubscribed = false;
    ui::QvUiPopupMenu* m_pAttached = nullptr;   // the widget holding our handlers, one reference
};
