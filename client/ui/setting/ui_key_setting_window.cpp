// The key-setting window of CUiKeySetting: fifteen rows of a label and two
// key buttons over the table, a scroll bar, a hidden one-character box that
// captures the new key, unbind, restore defaults, the role check box, OK and
// Cancel.
#include "client_globals.h"
#include "game_client.h"
#include "qv_base.h"
#include "qv_command.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_ini.h"
#include "qvui_check_button.h"
#include "qvui_editbox.h"
#include "qvui_scrollbar.h"
#include "qvui_widget.h"
#include "ui_key_setting.h"
#include "ui_layer_world.h"
#include "ui_log_impl.h"
#include "ui_main.h"
#include "ui_text.h"

#include <string>

namespace {

// The column suffix is added only from 0 up, so LinePath("lbLine", 3) gives
// "layWorld.frmKeySetting.lbLine3" and LinePath("btLine", 3, 1) gives
// "layWorld.frmKeySetting.btLine3Col1". The result has to match the widget names in the layout,
// because Init() gives up at the first one it cannot find.
std::string LinePath(const char* kind, int row, int col = -1) {
    std::string path = std::string("layWorld.frmKeySetting.") + kind + std::to_string(row);
    if (col >= 0) path += "Col" + std::to_string(col);
    return path;
}

// "keysetting": opens or closes the window (until the system menu does);
// "keysetting dump": each command slot's key and source.
bool KeySettingCommand(qv_base::QvCommandParams* params, qv_base::SmartPtr<qv_base::QvLog> output) {
    CUiKeySetting& table = GetUiKeySetting();
    // The tests run from left to right, so the string is built only from an existing, non-null
    // first argument; a std::string must not be made from a null pointer.
    const bool dump = params && params->count > 0 && params->params[0] && std::string(params->params[0]) == "dump";
    if (dump) {
        const std::string text = table.Dump();
        // The table text goes in as an argument of "%s", so a percent sign in it is not taken for
        // a format.
        if (output.Get()) output->Info("%s", text.empty() ? "no key bindings loaded\n" : text.c_str());
        return true;
    }
    if (table.IsShown()) {
        table.Hide();
    } else {
        table.Show();
    }
    return true;
}

void AddKeySettingCommand() {
    // Without a published base or its command manager nothing is added and the window works
    // without the console command.
    qv_base::QvBase* base = qv_base::QvBase::GetPublished();
    qv_base::QvCommandMgr* commands = base ? base->GetCommandMgr() : nullptr;
    // Added once per command manager (a world layer made again finds it there).
    if (commands && !commands->SetCommandHandler("keysetting", &KeySettingCommand))
        commands->AddCommand("keysetting", &KeySettingCommand, "keysetting [dump]", 0);
}

}  // namespace

// The steps go from lookups to loading to attaching. Every failing return comes before the
// listener and the handlers are set, so a failed start leaves no callback into this object from
// here. Widgets found up to that point stay referenced until Release().
bool CUiKeySetting::Init() {
    if (!m_refs.Find("layWorld.frmKeySetting", m_pWindow) ||
        !m_refs.Find("layWorld.frmKeySetting.ckbRoleSpecify", m_pCkbRoleSpecify))
        return false;
    int32_t roleSpecify = 0;
    if (CGameClient* client = GetGameClient()) {
        // No client or an unreadable value both end as 0, which leaves the box unticked and makes
        // the account the source.
        if (!client->GetRoleConfig().GetInt("keysetting", "RoleSpecify", &roleSpecify)) roleSpecify = 0;
    }
    if (auto* check = dynamic_cast<ui::QvUiCheckButton*>(m_pCkbRoleSpecify)) check->SetChecked(roleSpecify != 0);

    for (int row = 0; row < SHOW_LINES; ++row) {
        if (!m_refs.Find(LinePath("lbLine", row).c_str(), m_apLbLine[size_t(row)])) return false;
        for (int col = 0; col < MAX_KEY_SETTING_SHOW_COL; ++col) {
            if (!m_refs.Find(LinePath("btLine", row, col).c_str(), m_apBtLine[size_t(row)][size_t(col)])) return false;
            // A button stands for no item until _RefreshLines() pairs it with one;
            // OnKeyButtonClick() refuses a button whose entry is null.
            m_apButtonItem[size_t(row)][size_t(col)] = nullptr;
        }
    }
    if (!m_refs.Find("layWorld.frmKeySetting.sbScrollBar", m_pSbScrollBar) ||
        !m_refs.Find("layWorld.frmKeySetting.lbInformation", m_pLbInformation) ||
        !m_refs.Find("layWorld.frmKeySetting.btRestoreDefault", m_pBtRestoreDefault) ||
        !m_refs.Find("layWorld.frmKeySetting.btCancelKeySetting", m_pBtCancelKeySetting) ||
        !m_refs.Find("layWorld.frmKeySetting.btOK", m_pBtOK) || !m_refs.Find("layWorld.frmKeySetting.btCancel", m_pBtCancel) ||
        !m_refs.Find("layWorld.frmKeySetting.edtNewKey", m_pEdtNewKey))
        return false;
    // The capture box takes one key and shows nothing of it.
    if (auto* edit = dynamic_cast<ui::QvUiEditBox*>(m_pEdtNewKey)) {
        edit->SetMaxChar(1);
        edit->SetColors(0, 0);
    }
    m_pEdtNewKey->SetTextColor(0);

    if (UiLayerWorld* world = GetWorldLayer()) world->AddEscWidget(m_pWindow);
    m_nCurShowTopLine = 0;

    if (!_LoadVirtualKey(VIRTUAL_KEY_FILE)) {
        UiProcessError("nLoadVirtualKeyFlag", __LINE__, "CUiKeySetting::Init");
        return false;
    }

    // The returned listener is kept because Release() needs it to unsubscribe.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        m_pSetUserListener = broadcast->AddListener(&g_evSetUser, this, &CUiKeySetting::OnSetUser);
    // All key buttons share one handler, which finds the row and column by comparing the sender
    // with this array.
    for (auto& row : m_apBtLine)
        for (ui::QvUiWidget* button : row) button->EventLClick.Attach(ui::UiDelegate(this, &CUiKeySetting::OnKeyButtonClick));
    m_pBtRestoreDefault->EventLClick.Attach(ui::UiDelegate(this, &CUiKeySetting::OnRestoreDefaultClick));
    m_pBtCancelKeySetting->EventLClick.Attach(ui::UiDelegate(this, &CUiKeySetting::OnCancelKeySettingClick));
    m_pCkbRoleSpecify->EventLClick.Attach(ui::UiDelegate(this, &CUiKeySetting::OnRoleSpecifyClick));
    m_pBtOK->EventLClick.Attach(ui::UiDelegate(this, &CUiKeySetting::OnOkClick));
    m_pBtCancel->EventLClick.Attach(ui::UiDelegate(this, &CUiKeySetting::OnCancelClick));
    if (auto* bar = dynamic_cast<ui::QvUiScrollBar*>(m_pSbScrollBar))
        bar->GetScrollEvent().Attach(ui::UiDelegate(this, &CUiKeySetting::OnScroll));
    m_pEdtNewKey->EventKeyDown.Attach(ui::UiDelegate(this, &CUiKeySetting::OnNewKeyDown));
    m_pEdtNewKey->EventKeyUp.Attach(ui::UiDelegate(this, &CUiKeySetting::OnNewKeyUp));
    // Set after the last attach; DetachHandlers() does nothing while it is false.
    m_bAttached = true;
    AddKeySettingCommand();
    return true;
}

// Mirrors the attaches at the end of Init(): each delegate is built from the same object and
// method so that it matches the attached one. A handler added there needs its counterpart here, or
// the widget could call this object after Release(). Clearing the flag first makes a second call
// harmless.
void CUiKeySetting::DetachHandlers() {
    if (!m_bAttached) return;
    m_bAttached = false;
    for (auto& row : m_apBtLine)
        for (ui::QvUiWidget* button : row)
            if (button) button->EventLClick.Detach(ui::UiDelegate(this, &CUiKeySetting::OnKeyButtonClick));
    if (m_pBtRestoreDefault)
        m_pBtRestoreDefault->EventLClick.Detach(ui::UiDelegate(this, &CUiKeySetting::OnRestoreDefaultClick));
    if (m_pBtCancelKeySetting)
        m_pBtCancelKeySetting->EventLClick.Detach(ui::UiDelegate(this, &CUiKeySetting::OnCancelKeySettingClick));
    if (m_pCkbRoleSpecify) m_pCkbRoleSpecify->EventLClick.Detach(ui::UiDelegate(this, &CUiKeySetting::OnRoleSpecifyClick));
    if (m_pBtOK) m_pBtOK->EventLClick.Detach(ui::UiDelegate(this, &CUiKeySetting::OnOkClick));
    if (m_pBtCancel) m_pBtCancel->EventLClick.Detach(ui::UiDelegate(this, &CUiKeySetting::OnCancelClick));
    if (auto* bar = dynamic_cast<ui::QvUiScrollBar*>(m_pSbScrollBar))
        bar->GetScrollEvent().Detach(ui::UiDelegate(this, &CUiKeySetting::OnScroll));
    if (m_pEdtNewKey) {
        m_pEdtNewKey->EventKeyDown.Detach(ui::UiDelegate(this, &CUiKeySetting::OnNewKeyDown));
        m_pEdtNewKey->EventKeyUp.Detach(ui::UiDelegate(this, &CUiKeySetting::OnNewKeyUp));
    }
}

// The handlers have to come off before ReleaseAll(), since detaching goes through the widget
// pointers that m_refs keeps alive.
void CUiKeySetting::Release() {
    _ClearKeySettingLines();
    DetachHandlers();
    if (m_pSetUserListener) {
        if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
            broadcast->RemoveListener(m_pSetUserListener);
        // Forgotten even when the broadcast no longer exists, so a second Release() does not try
        // to remove it again.
        m_pSetUserListener = nullptr;
    }
    // The world layer's Escape set lets its own reference go with the layer.
    m_refs.ReleaseAll();
    m_apLbLine.fill(nullptr);
    for (auto& row : m_apBtLine) row.fill(nullptr);
    m_mapVirtualKey.clear();
}

bool CUiKeySetting::IsShown() const { return m_pWindow && m_pWindow->IsVisible(); }

// A missing widget, or one that is not a check button, counts as unticked.
bool CUiKeySetting::IsRoleSpecify() const {
    const auto* check = dynamic_cast<const ui::QvUiCheckButton*>(m_pCkbRoleSpecify);
    return check && check->IsChecked();
}

// Picks where a change belongs: new keys, restored defaults and the save on OK all ask here, so
// they follow the check box as it stands at that moment.
int32_t CUiKeySetting::ChosenSource() const {
    return IsRoleSpecify() ? key_setting_config_role : key_setting_config_account;
}

// Draws the table already in memory and reads no file; the message of an earlier edit is blanked
// first.
void CUiKeySetting::Show() {
    if (!m_pWindow) return;
    m_pWindow->Show();
    m_pWindow->SetFocus();
    SetInformation("", COLOR_CLEAR);
    _RefreshLines();
}

void CUiKeySetting::Hide() {
    if (m_pWindow) m_pWindow->Hide();
    HideCapture();
}

void CUiKeySetting::HideCapture() {
    if (m_pEdtNewKey) m_pEdtNewKey->Hide();
}

void CUiKeySetting::SetInformation(const std::string& text, uint32_t color) {
    if (!m_pLbInformation) return;
    m_pLbInformation->SetTextColor(color);
    m_pLbInformation->SetText(text.c_str());
}

void CUiKeySetting::ShowReport() { SetInformation(m_strReport, m_dwReportColor); }

// The order of the two checks matters for an empty table: with 0 lines the first gives -1 and the
// second brings it back to 0. With 40 lines the largest top line is 39, so the last line may stand
// alone at the top of the window.
void CUiKeySetting::ClampTopLine() {
    if (m_nCurShowTopLine > m_nKeySettingLineCnt - 1) m_nCurShowTopLine = m_nKeySettingLineCnt - 1;
    if (m_nCurShowTopLine < 0) m_nCurShowTopLine = 0;
}

// Pairs each visible button with the item it edits. The entries in m_apButtonItem are addresses
// inside the line objects, so this must run again whenever lines are replaced or the top line
// moves.
void CUiKeySetting::_RefreshLines() {
    ClampTopLine();
    if (!m_pWindow) return;
    int i = 0;
    for (; i < SHOW_LINES; ++i) {
        const int index = m_nCurShowTopLine + i;
        if (index >= m_nKeySettingLineCnt || index >= MAX_KEY_SETTING_LINE) break;
        // Dereferenced without a check: every slot below m_nKeySettingLineCnt must hold a line.
        SKeySettingLine& line = *m_apKeySettingLine[size_t(index)];
        m_apLbLine[size_t(i)]->SetText(ShowText(line).c_str());
        m_apLbLine[size_t(i)]->Show();
        for (int col = 0; col < MAX_KEY_SETTING_SHOW_COL; ++col) {
            ui::QvUiWidget* button = m_apBtLine[size_t(i)][size_t(col)];
            if (line.eType != key_setting_line_description) {
                // A title has no keys.
                m_apButtonItem[size_t(i)][size_t(col)] = nullptr;
                button->Hide();
                continue;
            }
            SKeySettingLineItem& item = line.aItem[size_t(col)];
            // Both marks of an unbound item are tested, the source and the key text; either one is
            // enough to show the "unset" label.
            const bool bound = item.eConfigType != key_setting_config_none && item.strKey != UNSET;
            button->SetText(bound ? item.strKey.c_str() : UiText("key_setting_unset1"));
            m_apButtonItem[size_t(i)][size_t(col)] = &item;
            button->Show();
        }
    }
    for (; i < SHOW_LINES; ++i) {
        m_apLbLine[size_t(i)]->Hide();
        for (int col = 0; col < MAX_KEY_SETTING_SHOW_COL; ++col) {
            // A hidden button must not keep the item of the line it showed before.
            m_apButtonItem[size_t(i)][size_t(col)] = nullptr;
            m_apBtLine[size_t(i)][size_t(col)]->Hide();
        }
    }
}

void CUiKeySetting::UpdateScrollBar() {
    ClampTopLine();
    auto* bar = dynamic_cast<ui::QvUiScrollBar*>(m_pSbScrollBar);
    if (!bar) return;
    const int64_t n = m_nKeySettingLineCnt;
    const int64_t range = int64_t(bar->GetMaxValue()) - bar->GetMinValue();
    // One step is the share of seven lines: a range of 100 with 20 lines gives 35. Below seven
    // lines the step is the whole range, which also keeps a zero count out of the division. The
    // products are made in 64 bits so that a wide range cannot overflow.
    bar->SetStep(int32_t(n >= 7 ? range * 7 / n : range));
    // An empty table sits at the minimum (no division by its row count).
    const int64_t position = n > 0 ? range * m_nCurShowTopLine / n : 0;
    bar->SetValue(int32_t(bar->GetMinValue() + position));
}

void CUiKeySetting::OnScroll(ui::QvUiWidget*, ui::SUiEventArgs*) {
    auto* bar = dynamic_cast<ui::QvUiScrollBar*>(m_pSbScrollBar);
    if (!bar) return;
    const int64_t range = int64_t(bar->GetMaxValue()) - bar->GetMinValue();
    // A bar without a range shows the top (no division by nothing).
    m_nCurShowTopLine =
        range > 0 ? int(int64_t(m_nKeySettingLineCnt) * (int64_t(bar->GetValue()) - bar->GetMinValue()) / range) : 0;
    _RefreshLines();
}

// Starts a capture: it remembers the item behind the clicked button, prompts for a key and gives
// the hidden box the focus. The key itself arrives later through OnNewKeyDown() and OnNewKeyUp().
void CUiKeySetting::OnKeyButtonClick(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    SKeySettingLineItem* item = nullptr;
    for (int row = 0; row < SHOW_LINES && !item; ++row)
        for (int col = 0; col < MAX_KEY_SETTING_SHOW_COL; ++col)
            if (sender && m_apBtLine[size_t(row)][size_t(col)] == sender) item = m_apButtonItem[size_t(row)][size_t(col)];
    if (!item || !item->pLine) {
        UiProcessError("m_pCurLineItem", __LINE__, "CUiKeySetting::OnKeyButtonClick");
        return;
    }
    m_pCurLineItem = item;
    // Keys left over from an abandoned capture would make the next press of the same key look like
    // a repeat, and it would be ignored.
    m_setPressedKey.clear();
    m_strNewKeySetting.clear();
    SetInformation(std::string(UiText("key_setting_prompt")) + ShowText(*item->pLine), COLOR_REPORT);
    if (m_pEdtNewKey) m_pEdtNewKey->ShowAndFocus();
}

void CUiKeySetting::OnNewKeyDown(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    if (args) _OnKeySettingDown(uint8_t(args->GetInt(0)));
}

void CUiKeySetting::OnNewKeyUp(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    if (args) _OnKeySettingUp(uint8_t(args->GetInt(0)));
}

// Each newly pressed key replaces the text, so the last one decides: for Ctrl and then K, the
// second call translates K with Ctrl held. Without m_fnWindowKeyHeld the modifiers count as not
// held.
void CUiKeySetting::_OnKeySettingDown(uint8_t key) {
    if (!m_setPressedKey.insert(key).second) return;   // a repeated key-down
    const auto held = [this](uint8_t k) { return m_fnWindowKeyHeld && m_fnWindowKeyHeld(k); };
    m_strNewKeySetting = _VirtualKeyTranslate(key, held(VK_SHIFT_KEY), held(VK_CONTROL_KEY), held(VK_ALT_KEY));
    if (m_strNewKeySetting.empty()) UiProcessError("m_strNewKeySetting.size()", __LINE__, "CUiKeySetting::_OnKeySettingDown");
}

// The first release of a key pressed during the capture ends it and binds the text built on the
// way down, so it does not matter whether Ctrl or K is let go first.
void CUiKeySetting::_OnKeySettingUp(uint8_t key) {
    // Skips the release of a key that went down before the capture began, and of the remaining
    // keys of a combination after the set was cleared.
    if (!m_setPressedKey.count(key)) return;
    if (m_strNewKeySetting.empty()) {
        UiProcessError("m_strNewKeySetting.size()", __LINE__, "CUiKeySetting::_OnKeySettingUp");
    } else if (m_pCurLineItem) {
        (void)_SetNewKey(m_pCurLineItem, m_strNewKeySetting, ChosenSource(), true);
        _RefreshLines();
    }
    m_setPressedKey.clear();
    HideCapture();
}

// Unbinds the item whose button was clicked last; before any such click it only hides the capture
// box.
void CUiKeySetting::OnCancelKeySettingClick(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_pCurLineItem) {
        (void)_SetNewKey(m_pCurLineItem, UNSET, key_setting_config_none, true);
        _RefreshLines();
    }
    HideCapture();
}

// Takes effect without waiting for OK: the old lines go first, the default file fills the table,
// the result is saved to the chosen source and the rows are drawn again from the new lines.
void CUiKeySetting::OnRestoreDefaultClick(ui::QvUiWidget*, ui::SUiEventArgs*) {
    _ClearKeySettingLines();
    (void)_LoadKeySettingFile(DEFAULT_FILE, key_setting_config_default);
    // Writing the table now erases the player's bindings of that file.
    (void)_SaveKeySettingFile(ChosenSource());
    _RefreshLines();
    HideCapture();
}

// The check box decides the source, so a click on it loads the table again.
void CUiKeySetting::OnRoleSpecifyClick(ui::QvUiWidget*, ui::SUiEventArgs*) {
    (void)Load();
    HideCapture();
}

void CUiKeySetting::OnOkClick(ui::QvUiWidget*, ui::SUiEventArgs*) {
    const bool saved = _SaveKeySettingFile(ChosenSource());
    // Sent whether or not the save worked.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evKeySettingChange);
    // A failed save keeps the window open with its red line, so the player sees it.
    if (saved) Hide();
    // Needed for the failed save, where Hide() was not called and the capture box could still be
    // open.
    HideCapture();
    if (UiLayerWorld* world = GetWorldLayer()) world->UpdateSystemButtonHints();
}

void CUiKeySetting::OnCancelClick(ui::QvUiWidget*, ui::SUiEventArgs*) { Hide(); }

void CUiKeySetting::OnSetUser(void* user) {
    // A null user leaves the table as it is; the button hints are renewed either way.
    if (user) (void)Load();
    if (UiLayerWorld* world = GetWorldLayer()) world->UpdateSystemButtonHints();
}
