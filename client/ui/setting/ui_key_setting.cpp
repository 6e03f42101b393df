/*
 * Keeps the table of key bindings and runs the command bound to a pressed key. Load empties the
 * table, fills it from the default file and lays the account's or the character's own file over
 * it. Rows are found by command through m_mapCommandToLine while loading, and by key text through
 * m_mapKeyToLine when a key is pressed. _SetNewKey changes a slot and the key map together, so
 * that a key belongs to one row at a time. Key texts are built from the names in m_mapVirtualKey,
 * so these names must match the spelling in the binding files.
 */
#include "ui_key_setting.h"

#include "client_globals.h"
#include "game_client.h"
#include "login_messages.h"
#include "qv_archive.h"
#include "qv_event_queue.h"
#include "qv_file.h"
#include "qv_log.h"
#include "qv_sys_window.h"
#include "qv_window.h"
#include "ui_layer_world.h"
#include "ui_log_impl.h"
#include "ui_main.h"
#include "ui_text.h"

#include <algorithm>
#include <cstring>
#include <vector>

QV_EVENT_MAP_NONE(CUiKeySetting)
QV_OBJECT_IMPLEMENT(CUiKeySetting, qv_base::QvObject, 0);

namespace {

// The command given to title rows, which stand in the table as headings and get no key when they
// are loaded.
constexpr const char* EMPTY_EVENT = "EmptyEvent";

bool IsKeyLineBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Up to `count` blank-separated words of a line; words past the last wanted
// one are not looked at. Views into the line: no copy, no fixed buffer.
size_t SplitKeyLineWords(std::string_view line, std::string_view* words, size_t count) {
    // Blanks at the end of a line yield no empty word, because the scan stops when it reaches the
    // end while skipping them. As words end at a blank, a command in a binding file has to be
    // written without blanks, its arguments included.
    size_t found = 0;
    size_t at = 0;
    while (found < count) {
        while (at < line.size() && IsKeyLineBlank(line[at])) ++at;
        if (at == line.size()) break;
        const size_t start = at;
        while (at < line.size() && !IsKeyLineBlank(line[at])) ++at;
        words[found++] = line.substr(start, at - start);
    }
    return found;
}

// Calls each non-empty line of a text, ended by a carriage return or a line
// feed, cut to its first MAX_LINE_BYTES bytes.
template <class F>
void ForEachKeyLine(std::string_view text, F&& onLine) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = at;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        // An over-long line loses its tail; the rest is not taken as a further line, because the
        // next start is counted from the real end.
        if (end > at) onLine(text.substr(at, std::min(end - at, CUiKeySetting::MAX_LINE_BYTES)));
        // Steps over one end character. For a CR LF pair the next round starts at the line feed,
        // finds an empty line and calls nothing, so both styles of line end work.
        at = end + 1;
    }
}

// Folds the letters A to Z alone, so the result does not depend on the locale of the program.
bool KeyWordEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// A virtual-key code in hexadecimal ("41", "0x41"); codes are below 256, so
// anything else (not hexadecimal, too large) is refused.
bool ParseKeyCode(std::string_view word, int32_t& code) {
    // The prefix is cut when something follows it. A bare "0x" stays whole and is refused below at
    // the "x", which is no digit.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) word.remove_prefix(2);
    // At most four digits keeps the value within 65535, so the sum below cannot overflow. Leading
    // zeros are allowed: "0x0041" gives 65.
    if (word.empty() || word.size() > 4) return false;
    int32_t value = 0;
    for (const char c : word) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return false;
        // For "41" this gives 4 and then 4 * 16 + 1 = 65. "100" gives 256 and is refused after the
        // loop, with code left as it was.
        value = value * 16 + digit;
    }
    if (value > 0xFF) return false;
    code = value;
    return true;
}

bool ReadKeyFile(const char* fileName, std::string& text) {
    qv_base::QvFile* fs = qv_base::qvGetEngineFileSystem();
    if (!fs || !fileName) return false;
    qv_base::QvArchive* archive = fs->OpenRead(fileName, qv_base::QvFile::READ_SILENT);
    if (!archive) return false;
    const bool read = qv_base::qvReadWhole(*archive, text);
    // Reached whether the read succeeded or not, so the archive is closed in both cases.
    fs->Close(archive);
    return read;
}

bool SystemKeyHeld(uint8_t key) { return qvSysKeyHeld(key); }

bool MainWindowKeyHeld(uint8_t key) {
    CGameClient* client = GetGameClient();
    return client && client->m_pWindow && client->m_pWindow->IsKeyDown(key);
}

const char* KeySourceName(int32_t source) {
    switch (source) {
        case key_setting_config_default: return "default";
        case key_setting_config_account: return "account";
        case key_setting_config_role: return "role";
        default: return "none";
    }
}

}  // namespace

CUiKeySetting& GetUiKeySetting() {
    // Made on first use and kept to the end of the program; the world layer
    // binds and releases its window.
    static CUiKeySetting instance;
    return instance;
}

CUiKeySetting::CUiKeySetting() : m_fnSystemKeyHeld(&SystemKeyHeld), m_fnWindowKeyHeld(&MainWindowKeyHeld) {}

CUiKeySetting::~CUiKeySetting() { Release(); }

void CUiKeySetting::SetKeyStateSources(KeyHeldFn system, KeyHeldFn window) {
    // An empty function brings back the built-in source, so a caller can undo its replacement by
    // passing nothing.
    m_fnSystemKeyHeld = system ? std::move(system) : KeyHeldFn(&SystemKeyHeld);
    m_fnWindowKeyHeld = window ? std::move(window) : KeyHeldFn(&MainWindowKeyHeld);
}

std::string CUiKeySetting::ShowText(const SKeySettingLine& line) {
    // A leading "$" marks the rest of the description as a language key: "$abc" shows the text of
    // "abc". Other descriptions are shown as written in the file.
    if (!line.strDescription.empty() && line.strDescription[0] == '$')
        return UiText(line.strDescription.c_str() + 1);
    return line.strDescription;
}

std::string CUiKeySetting::KeySettingFilePath(int32_t eConfigType) {
    CGameClient* client = GetGameClient();
    const std::string account = client ? client->GetAccount() : std::string();
    // The account, world and role names go through SafeFolderName before they become parts of the
    // path. The role's file lies two folders deeper than the account's, so characters of one
    // account keep separate files.
    std::string path = "misc/account/" + SafeFolderName(account) + "/";
    if (eConfigType == key_setting_config_role) {
        const std::string world = client ? client->GetWorldName() : std::string();
        const std::string role = client ? client->GetRoleName() : std::string();
        return path + SafeFolderName(world) + "/" + SafeFolderName(role) + "/role_key_setting.dat";
    }
    return path + "account_key_setting.dat";
}

void CUiKeySetting::_ClearKeySettingLines() {
    // The rows own the memory that both maps point into. Freeing them leaves those pointers
    // dangling until the maps are cleared, so these steps belong together with nothing that looks
    // up a row in between.
    for (auto& line : m_apKeySettingLine) line.reset();
    m_mapCommandToLine.clear();
    m_mapKeyToLine.clear();
    m_nKeySettingLineCnt = 0;
    m_nCurShowTopLine = 0;
    // The slot being captured was a row of the table: it is gone.
    m_pCurLineItem = nullptr;
    m_setPressedKey.clear();
    m_strNewKeySetting.clear();
    for (auto& row : m_apButtonItem) row.fill(nullptr);
}

SKeySettingLine* CUiKeySetting::_InsertNewKeySettingLine(int32_t eType, int32_t eConfigType,
                                                         const std::string& description, const std::string& command) {
    // A full table refuses the row with null; ParseKeySettingText then drops that line and goes on
    // with the next one.
    if (m_nKeySettingLineCnt >= MAX_KEY_SETTING_LINE) {
        UiProcessError("m_nKeySettingLineCnt < MAX_KEY_SETTING_LINE", __LINE__,
                       "CUiKeySetting::_InsertNewKeySettingLine");
        return nullptr;
    }
    auto line = std::make_unique<SKeySettingLine>();
    line->eType = eType;
    line->eConfigType = eConfigType;
    line->strDescription = description;
    line->strCommand = command;
    // Each slot points back to its row, which lets _SetNewKey work from a slot alone. The row is
    // on the heap, so these pointers and the raw one stay valid when the unique_ptr is moved into
    // the table.
    for (SKeySettingLineItem& item : line->aItem) item.pLine = line.get();
    SKeySettingLine* raw = line.get();
    m_apKeySettingLine[size_t(m_nKeySettingLineCnt++)] = std::move(line);
    // Equal keys keep their insertion order, so rows of one command stay in load order.
    m_mapCommandToLine.emplace(command, raw);
    return raw;
}

// Finds the slot a "bind" line may take: one that is free or still holds the default. A slot
// already set by the account or role file is passed over, so a second bind of the same command
// takes the next slot instead of replacing the first. When no slot is left the answer is null and
// the line is ignored.
SKeySettingLineItem* CUiKeySetting::_FindBindItem(const std::string& command) {
    const auto range = m_mapCommandToLine.equal_range(command);
    for (auto it = range.first; it != range.second; ++it) {
        for (SKeySettingLineItem& item : it->second->aItem) {
            if (item.eConfigType == key_setting_config_none || item.eConfigType == key_setting_config_default)
                return &item;
        }
    }
    return nullptr;
}

const SKeySettingLineItem* CUiKeySetting::GetCommandKey(const char* command) const {
    if (!command) return nullptr;
    const auto range = m_mapCommandToLine.equal_range(command);
    for (auto it = range.first; it != range.second; ++it) {
        // The first slot with a key wins, in row and then slot order; null means the command is
        // unknown or has no key.
        for (const SKeySettingLineItem& item : it->second->aItem)
            if (item.strKey != UNSET) return &item;
    }
    return nullptr;
}

const SKeySettingLine* CUiKeySetting::FindKeyLine(const std::string& key) const {
    const auto it = m_mapKeyToLine.find(key);
    return it == m_mapKeyToLine.end() ? nullptr : it->second;
}

// Gives a slot a key, in this order: take the key from the row that holds it, drop the slot's old
// key from the map, then store the new one. Loading and the player's own changes both come through
// here; interactive decides whether the result is shown.
bool CUiKeySetting::_SetNewKey(SKeySettingLineItem* pLineItem, const std::string& cstrKeySetting, int32_t eConfigType,
                               bool interactive) {
    if (!pLineItem) {
        UiProcessError("pLineItem", __LINE__, "CUiKeySetting::_SetNewKey");
        return false;
    }
    if (cstrKeySetting.empty()) {
        UiProcessError("cstrKeySetting.size()", __LINE__, "CUiKeySetting::_SetNewKey");
        return false;
    }
    SKeySettingLine* line = pLineItem->pLine;
    if (!line) {
        UiProcessError("pKeySettingLine", __LINE__, "CUiKeySetting::_SetNewKey");
        return false;
    }
    // Tests the source, not the key: a slot the player set to UNSET has an account or role source,
    // so its row does not count as empty here.
    const auto bothNone = [](const SKeySettingLine& row) {
        return std::all_of(row.aItem.begin(), row.aItem.end(),
                           [](const SKeySettingLineItem& i) { return i.eConfigType == key_setting_config_none; });
    };
    m_strReport.clear();
    m_dwReportColor = COLOR_REPORT;
    // UNSET can stand in many slots at once, so it is kept out of the key map, which holds one row
    // per key.
    if (cstrKeySetting != UNSET) {
        const auto held = m_mapKeyToLine.find(cstrKeySetting);
        if (held != m_mapKeyToLine.end()) {
            SKeySettingLine* previous = held->second;
            if (!previous) {
                UiProcessError("pPreKeySettingLine", __LINE__, "CUiKeySetting::_SetNewKey");
                return false;
            }
            // The map is turned to the new row before the old slot is found, so the failure branch
            // below has to put it back.
            held->second = line;
            auto slot = std::find_if(previous->aItem.begin(), previous->aItem.end(),
                                     [&](const SKeySettingLineItem& i) { return i.strKey == cstrKeySetting; });
            if (slot == previous->aItem.end()) {
                // The map named a row that does not hold the key: our own
                // bookkeeping is broken, so the change is refused.
                UiProcessError("i != MAX_KEY_SETTING_SHOW_COL", __LINE__, "CUiKeySetting::_SetNewKey");
                held->second = previous;
                return false;
            }
            // The losing slot goes back to "none", so a later bind may fill it and a save leaves
            // it out. The old row may be this same row, when a key moves from one of its slots to
            // another.
            slot->eConfigType = key_setting_config_none;
            slot->strKey = UNSET;
            if (interactive) {
                if (bothNone(*previous)) {
                    m_strReport = ShowText(*previous) + UiText("key_setting_unset2");
                    m_dwReportColor = COLOR_WARNING;
                } else {
                    m_strReport = UiText("key_setting_successful");
                }
            }
        } else {
            m_mapKeyToLine.emplace(cstrKeySetting, line);
            if (interactive) m_strReport = UiText("key_setting_successful");
        }
    }
    if (pLineItem->strKey != UNSET) {
        // The slot gives its old key up (only when the map still gives it to this row).
        const auto old = m_mapKeyToLine.find(pLineItem->strKey);
        // If the slot held A and now gets B, A is removed here and pressing it finds no row. The
        // test on the row protects an entry that has meanwhile passed to another one.
        if (old != m_mapKeyToLine.end() && old->second == line && pLineItem->strKey != cstrKeySetting)
            m_mapKeyToLine.erase(old);
    }
    pLineItem->eConfigType = eConfigType;
    pLineItem->strKey = cstrKeySetting;
    if (bothNone(*line)) {
        m_strReport = ShowText(*line) + UiText("key_setting_unset2");
        m_dwReportColor = COLOR_WARNING;
    }
    if (interactive) ShowReport();
    return true;
}

void CUiKeySetting::ParseVirtualKeyText(std::string_view text) {
    ForEachKeyLine(text, [this](std::string_view line) {
        std::string_view words[2];
        if (SplitKeyLineWords(line, words, 2) < 2) return;   // a name without a code is skipped
        int32_t code = 0;
        if (!ParseKeyCode(words[1], code)) return;
        m_mapVirtualKey.emplace(code, std::string(words[0]));   // the first name of a code wins
    });
}

bool CUiKeySetting::_LoadVirtualKey(const char* fileName) {
    // Cleared before the file is read, so after a failed load no names from an earlier file
    // remain.
    m_mapVirtualKey.clear();
    std::string text;
    if (!ReadKeyFile(fileName, text)) {
        UiProcessError("pArchive != NULL && \"Can't find the virtual key file.\"", __LINE__,
                       "CUiKeySetting::_LoadVirtualKey");
        return false;
    }
    ParseVirtualKeyText(text);
    return true;
}

// Knows three kinds of line: "#title", "bind key command", and "description key command". The last
// adds a row, while "bind" just fills a slot of a row that exists, so the default file has to be
// read before the player's.
void CUiKeySetting::ParseKeySettingText(std::string_view text, int32_t eConfigType) {
    ForEachKeyLine(text, [this, eConfigType](std::string_view line) {
        // Reading the first character needs no length test, since ForEachKeyLine passes on no
        // empty line. A title keeps its blanks, as it is not split into words.
        if (line[0] == '#') {
            if (line.size() == 1) return;
            (void)_InsertNewKeySettingLine(key_setting_line_title, eConfigType, std::string(line.substr(1)),
                                           EMPTY_EVENT);
            return;
        }
        std::string_view words[3];
        if (SplitKeyLineWords(line, words, 3) < 3) return;
        const std::string key(words[1]);
        const std::string command(words[2]);
        if (KeyWordEquals(words[0], "bind")) {
            // A bind whose command has no row with an open slot is skipped without a message.
            if (SKeySettingLineItem* item = _FindBindItem(command)) (void)_SetNewKey(item, key, eConfigType, false);
            return;
        }
        SKeySettingLine* row =
            _InsertNewKeySettingLine(key_setting_line_description, eConfigType, std::string(words[0]), command);
        // If an earlier line already had this key, the later line takes it and the earlier slot
        // becomes unset.
        if (row) (void)_SetNewKey(&row->aItem[0], key, eConfigType, false);
    });
}

// Adds to the table without clearing it, which is what lets one file lie over another. False means
// the file could not be read; lines that were skipped do not count as a failure.
bool CUiKeySetting::_LoadKeySettingFile(const char* fileName, int32_t eConfigType) {
    std::string text;
    if (!ReadKeyFile(fileName, text)) return false;
    ParseKeySettingText(text, eConfigType);
    UpdateScrollBar();
    return true;
}

// Writes just the slots and titles that came from the given source. Default bindings stay out of
// the file, so a change in the default file still reaches the slots the player has not touched.
bool CUiKeySetting::_SaveKeySettingFile(int32_t eConfigType, const char* fileName) {
    if (eConfigType != key_setting_config_account && eConfigType != key_setting_config_role) {
        UiProcessError("(eConfigType == key_setting_config_account) || (eConfigType == key_setting_config_role)",
                       __LINE__, "CUiKeySetting::_SaveKeySettingFile");
        return false;
    }
    const std::string path = fileName ? std::string(fileName) : KeySettingFilePath(eConfigType);
    std::string text;
    for (int i = 0; i < m_nKeySettingLineCnt; ++i) {
        const SKeySettingLine& line = *m_apKeySettingLine[size_t(i)];
        if (line.eType == key_setting_line_title) {
            if (line.eConfigType == eConfigType) text += "#" + line.strDescription + "\r\n";
            continue;
        }
        // A cleared slot with this source is written too, as a bind to UNSET, so the next load
        // takes the default key away again.
        for (const SKeySettingLineItem& item : line.aItem)
            if (item.eConfigType == eConfigType) text += "bind " + item.strKey + " " + line.strCommand + "\r\n";
    }
    qv_base::QvFile* fs = qv_base::qvGetEngineFileSystem();
    bool saved = false;
    if (fs) {
        // The account's and the character's folders are missing on a first save.
        const size_t slash = path.find_last_of("/\\");
        // The folder is the path up to the last separator, and it is made just when the file
        // itself does not exist yet.
        if (slash != std::string::npos && !fs->FileExists(path.c_str()))
            (void)fs->MakeDir(path.substr(0, slash).c_str(), true);
        saved = qv_base::qvWriteFileSafely(*fs, path.c_str(), true, [&text](qv_base::QvArchive& out) {
            // An empty text counts as written, so a player without own bindings still gets a file.
            // A short write makes the lambda answer false.
            return text.empty() || out.Serialize(text.data(), int32_t(text.size())) == int32_t(text.size());
        });
    }
    if (!saved) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("the key bindings could not be saved to '%s'\n", path.c_str());
        SetInformation(UiText("key_setting_save_failed"), COLOR_WARNING);
    }
    return saved;
}

// The order matters: the bind lines of the second file need the rows of the first. The answer is
// true even when a file could not be read.
bool CUiKeySetting::Load() {
    _ClearKeySettingLines();
    (void)_LoadKeySettingFile(DEFAULT_FILE, key_setting_config_default);
    const int32_t source = ChosenSource();
    const std::string path = KeySettingFilePath(source);
    // At this point the table holds default entries alone, so the file created here is empty; it
    // fills once bindings of that source are saved.
    if (!_LoadKeySettingFile(path.c_str(), source)) (void)_SaveKeySettingFile(source, path.c_str());
    _RefreshLines();
    return true;
}

std::string CUiKeySetting::_VirtualKeyTranslate(uint8_t key, bool shift, bool control, bool alt) const {
    std::string text;
    // The prefixes come in the fixed order SHIFT, CTRL, ALT, and a binding file has to use the
    // same one: "CTRL+SHIFT+A" would not be found. A modifier pressed by itself gets no prefix of
    // its own, so Shift alone is looked up by its plain name.
    if (shift && key != VK_SHIFT_KEY) text += "SHIFT+";
    if (control && key != VK_CONTROL_KEY) text += "CTRL+";
    if (alt && key != VK_ALT_KEY) text += "ALT+";
    const auto it = m_mapVirtualKey.find(key);
    if (it == m_mapVirtualKey.end()) {
        UiProcessError("it != m_mapVirtualKey.end()", __LINE__, "CUiKeySetting::_VirtualKeyTranslate");
        // A key without a name leaves the prefixes alone, or an empty text.
        return text;
    }
    return text + it->second;
}

bool CUiKeySetting::RunKey(uint8_t nChar, int32_t keyState) {
    // Without key names (the window not loaded, or its load failed) nothing is bound.
    if (m_mapKeyToLine.empty()) return false;
    const auto held = [this](uint8_t k) { return m_fnSystemKeyHeld && m_fnSystemKeyHeld(k); };
    // The modifiers are read at the moment of this call, so the press and the release of a key are
    // each looked up with what is held at that time.
    const std::string key = _VirtualKeyTranslate(nChar, held(VK_SHIFT_KEY), held(VK_CONTROL_KEY), held(VK_ALT_KEY));
    const auto it = m_mapKeyToLine.find(key);
    if (it == m_mapKeyToLine.end() || !it->second) return false;
    const std::string& command = it->second->strCommand;
    // Binding files are the player's to edit: a key runs only a player
    // command, never another declared event.
    const std::string name = command.substr(0, command.find('('));
    const qv_base::QvEventDef* event = qv_base::QvEvent::FindEventDef(name.c_str());
    if (!event || !(event->GetFlags() & qv_base::ED_COMMAND)) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Warn("the key %s names '%s', which is no player command\n", key.c_str(), command.c_str());
        return false;
    }
    UiLayerWorld* world = GetWorldLayer();
    // The full command with its arguments is passed on, along with keyState: 1 for a press, 2 for
    // a release. Without a world layer nothing runs and the answer is false.
    const bool ran = world && world->ExecuteEvent(keyState, command.c_str());
    // One line per press of a bound key (a player's command, not a frame's work).
    if (keyState == 1) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Info("key %s runs %s%s\n", key.c_str(), command.c_str(), ran ? "" : " (refused)");
    }
    return ran;
}

bool CUiKeySetting::OnKeyDown(uint8_t nChar) { return RunKey(nChar, 1); }

bool CUiKeySetting::OnKeyUp(uint8_t nChar) { return RunKey(nChar, 2); }

std::string CUiKeySetting::Dump() const {
    std::string out;
    for (int i = 0; i < m_nKeySettingLineCnt; ++i) {
        const SKeySettingLine& line = *m_apKeySettingLine[size_t(i)];
        // Titles are left out. Each slot of the other rows gives one line of command, slot number
        // from 0, key and source name, with unset slots included.
        if (line.eType != key_setting_line_description) continue;
        for (size_t slot = 0; slot < line.aItem.size(); ++slot) {
            const SKeySettingLineItem& item = line.aItem[slot];
            out += line.strCommand + " " + std::to_string(slot) + " " + item.strKey + " " +
                   KeySourceName(item.eConfigType) + "\n";
        }
    }
    return out;
}
