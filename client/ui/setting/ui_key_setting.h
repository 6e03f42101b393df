#pragma once
// CUiKeySetting: the player's key bindings and the key-setting window
// "layWorld.frmKeySetting". The table holds up to 256 rows of a command and
// two key slots, read from the shipped defaults ("misc/default_key_setting.dat")
// and then the account's or the character's own file over them; each key
// press and release of the game runs the bound command through the world
// layer (1 on the press, 2 on the release). Key texts are the held modifiers
// ("SHIFT+", "CTRL+", "ALT+") and the key's name from "misc/virtual_key.dat".
// The program keeps one instance (GetUiKeySetting) for its whole run; the
// world layer initialises its window first and releases it when it goes.
// Rows are owned by the table; slots point into them, so a reload forgets
// every slot the window held. Main thread only.
#include "qv_object.h"
#include "qvui_event.h"
#include "ui_widget_refs.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace qv_base {
struct QvEventListener;
}

enum : int32_t {
    key_setting_line_title = 1,         // a section title without keys
    key_setting_line_description = 2,   // a command with two key slots
};

// Where a slot's key (or a row) came from.
enum : int32_t {
    key_setting_config_none = 0,
    key_setting_config_default = 1,
    key_setting_config_account = 2,
    key_setting_config_role = 3,
};

constexpr int MAX_KEY_SETTING_LINE = 256;
constexpr int MAX_KEY_SETTING_SHOW_COL = 2;

struct SKeySettingLine;

// One key slot of a row.
struct SKeySettingLineItem {
    int32_t eConfigType = key_setting_config_none;
    SKeySettingLine* pLine = nullptr;   // the row that holds the slot
    std::string strKey = "UNSET";       // the key text, "UNSET" without a key
};

// One row: a title, or a command with its two slots.
struct SKeySettingLine {
    int32_t eType = key_setting_line_description;
    int32_t eConfigType = key_setting_config_none;
    std::string strDescription;   // "$key" names a language text
    std::string strCommand;       // "EmptyEvent" for titles
    std::array<SKeySettingLineItem, MAX_KEY_SETTING_SHOW_COL> aItem;
};

class CUiKeySetting final : public qv_base::QvObject, public ui::IUiEventReceiver {
    QV_OBJECT_DECLARE(CUiKeySetting)
public:
    static constexpr int SHOW_LINES = 15;
    static constexpr size_t MAX_LINE_BYTES = 1022;   // longer file lines are cut here
    static constexpr uint32_t COLOR_REPORT = 0xFFFFFFFF;
    static constexpr uint32_t COLOR_WARNING = 0xFFFF0000;
    static constexpr uint32_t COLOR_CLEAR = 0x00FFFFFF;
    static constexpr uint8_t VK_SHIFT_KEY = 16;
    static constexpr uint8_t VK_CONTROL_KEY = 17;
    static constexpr uint8_t VK_ALT_KEY = 18;
    static constexpr const char* UNSET = "UNSET";
    static constexpr const char* DEFAULT_FILE = "misc/default_key_setting.dat";
    static constexpr const char* VIRTUAL_KEY_FILE = "misc/virtual_key.dat";

    // Whether a key (virtual-key code) is held now.
    using KeyHeldFn = std::function<bool(uint8_t)>;

    CUiKeySetting();
    ~CUiKeySetting() override;
    CUiKeySetting(const CUiKeySetting&) = delete;
    CUiKeySetting& operator=(const CUiKeySetting&) = delete;

    // --- The table and its files ---
    // Empties the table, reads the defaults, then the character's file (role
    // box checked) or the account's; a missing one of those is written empty.
    bool Load();
    // The first slot of the command's rows (load order, slot 0 first) that
    // has a key; null when none has.
    const SKeySettingLineItem* GetCommandKey(const char* command) const;
    // A key of the game pressed or released: runs the bound command through
    // the world layer with 1 or 2; false when no row holds the key.
    bool OnKeyDown(uint8_t nChar);
    bool OnKeyUp(uint8_t nChar);
    // The key text of a key with the modifiers held; a code without a name
    // gives the modifiers alone (logged).
    std::string _VirtualKeyTranslate(uint8_t key, bool shift, bool control, bool alt) const;
    bool _LoadVirtualKey(const char* fileName);
    SKeySettingLine* _InsertNewKeySettingLine(int32_t eType, int32_t eConfigType, const std::string& description,
                                              const std::string& command);
    // Gives the slot a key ("UNSET" unbinds); interactive shows the report in
    // the window's information label.
    bool _SetNewKey(SKeySettingLineItem* pLineItem, const std::string& cstrKeySetting, int32_t eConfigType,
                    bool interactive);
    SKeySettingLineItem* _FindBindItem(const std::string& command);
    bool _LoadKeySettingFile(const char* fileName, int32_t eConfigType);
    // Writes the slots and titles of one source (account or role) through a
    // temporary file; null names the login's file of that source. A failed
    // write is logged and shown in red in the information label.
    bool _SaveKeySettingFile(int32_t eConfigType, const char* fileName = nullptr);
    void _ClearKeySettingLines();

    // The binding file of a source for the current login: account and role
    // names made safe as folder names, as the character's settings folder.
    static std::string KeySettingFilePath(int32_t eConfigType);
    // Reads a whole binding or key-name text (the file readers' core; the
    // fuzz targets call these).
    void ParseKeySettingText(std::string_view text, int32_t eConfigType);
    void ParseVirtualKeyText(std::string_view text);

    int GetLineCount() const { return m_nKeySettingLineCnt; }
    const SKeySettingLine* GetLine(int index) const {
        return index >= 0 && index < m_nKeySettingLineCnt ? m_apKeySettingLine[size_t(index)].get() : nullptr;
    }
    SKeySettingLine* GetLine(int index) {
        return index >= 0 && index < m_nKeySettingLineCnt ? m_apKeySettingLine[size_t(index)].get() : nullptr;
    }
    const std::map<int32_t, std::string>& GetVirtualKeys() const { return m_mapVirtualKey; }
    // The row holding a key text; null when none.
    const SKeySettingLine* FindKeyLine(const std::string& key) const;
    // The last report of _SetNewKey: text and colour.
    const std::string& GetReport() const { return m_strReport; }
    uint32_t GetReportColor() const { return m_dwReportColor; }
    // "keysetting dump": each command slot's key and source, one line each.
    std::string Dump() const;

    // Where the modifiers come from: the system's keyboard state for the
    // game's keys, the main window's pressed-key table for the capture.
    // Tests put their own in.
    void SetKeyStateSources(KeyHeldFn system, KeyHeldFn window);

    // --- The window ---
    [[nodiscard]] bool Init();
    void Show();
    void Hide();
    void Release();
    bool IsShown() const;
    bool IsRoleSpecify() const;
    int GetCurShowTopLine() const { return m_nCurShowTopLine; }
    const SKeySettingLineItem* GetCurLineItem() const { return m_pCurLineItem; }
    const std::string& GetNewKeySetting() const { return m_strNewKeySetting; }

    void OnKeyButtonClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnRestoreDefaultClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnCancelKeySettingClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnRoleSpecifyClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnOkClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnCancelClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnScroll(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnNewKeyDown(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnNewKeyUp(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void _OnKeySettingDown(uint8_t key);
    void _OnKeySettingUp(uint8_t key);
    void OnSetUser(void* user);

private:
    bool RunKey(uint8_t nChar, int32_t keyState);
    // The row's description with the "$" language lookup.
    static std::string ShowText(const SKeySettingLine& line);
    void ShowReport();
    void SetInformation(const std::string& text, uint32_t color);
    void _RefreshLines();
    void UpdateScrollBar();
    void ClampTopLine();
    void HideCapture();
    int32_t ChosenSource() const;
    void DetachHandlers();

    // The table.
    std::array<std::unique_ptr<SKeySettingLine>, MAX_KEY_SETTING_LINE> m_apKeySettingLine;
    int m_nKeySettingLineCnt = 0;
    std::map<std::string, SKeySettingLine*> m_mapKeyToLine;
    std::multimap<std::string, SKeySettingLine*> m_mapCommandToLine;
    std::map<int32_t, std::string> m_mapVirtualKey;
    std::string m_strReport;
    uint32_t m_dwReportColor = COLOR_REPORT;
    KeyHeldFn m_fnSystemKeyHeld;
    KeyHeldFn m_fnWindowKeyHeld;

    // The capture.
    std::set<uint8_t> m_setPressedKey;
    std::string m_strNewKeySetting;
    SKeySettingLineItem* m_pCurLineItem = nullptr;   // points into the table; cleared when it empties
    int m_nCurShowTopLine = 0;

    // The window's widgets, one reference each.
    CUiWidgetRefs m_refs;
    ui::QvUiWidget* m_pWindow = nullptr;
    ui::QvUiWidget* m_pCkbRoleSpecify = nullptr;
    std::array<ui::QvUiWidget*, SHOW_LINES> m_apLbLine{};
    std::array<std::array<ui::QvUiWidget*, MAX_KEY_SETTING_SHOW_COL>, SHOW_LINES> m_apBtLine{};
    // The slot each key button shows (its user data), set by the refresh.
    std::array<std::array<SKeySettingLineItem*, MAX_KEY_SETTING_SHOW_COL>, SHOW_LINES> m_apButtonItem{};
    ui::QvUiWidget* m_pSbScrollBar = nullptr;
    ui::QvUiWidget* m_pLbInformation = nullptr;
    ui::QvUiWidget* m_pBtRestoreDefault = nullptr;
    ui::QvUiWidget* m_pBtCancelKeySetting = nullptr;
    ui::QvUiWidget* m_pBtOK = nullptr;
    ui::QvUiWidget* m_pBtCancel = nullptr;
    ui::QvUiWidget* m_pEdtNewKey = nullptr;
    qv_base::QvEventListener* m_pSetUserListener = nullptr;
    bool m_bAttached = false;
};

// The program's one key table and window.
CUiKeySetting& GetUiKeySetting();
