/*
 * Moves the interface settings between the character's settings ini, an SInterfaceSettings value
 * and the window's widgets. One index ties the parts together: row i of CheckKeys, m_apChecks[i]
 * and abChecked[i] stand for the same check box. Show and the defaults button go from an ini
 * through ReadSettings to WriteWidgets; OK goes the other way, from ReadWidgets through
 * WriteSettings, and then sends one event for each section it got back. Init has to find the
 * widgets before it attaches the click handlers, and Release detaches those handlers before it
 * gives the widgets up.
 */
#include "ui_interface_setting.h"

#include "client_globals.h"
#include "game_client.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_ini.h"
#include "qv_log.h"
#include "qvui_check_button.h"
#include "qvui_combobox.h"
#include "qvui_messagebox.h"
#include "qvui_slider.h"
#include "ui_layer_world.h"
#include "ui_log_impl.h"
#include "ui_main.h"
#include "ui_text.h"

#include <algorithm>
#include <cstring>

QV_EVENT_MAP_NONE(CUiInterfaceSetting)
QV_OBJECT_IMPLEMENT(CUiInterfaceSetting, qv_base::QvObject, 0);

namespace {

constexpr const char* DISPLAY = "interface.basic.display";
constexpr const char* HELP = "interface.basic.help";
constexpr const char* ACTIONBAR = "interface.advanced.actionbar";
// The same text as FLOAT_SECTION in the class. AddSection compares by text, so a changed check box
// here and a changed float type end up as one section in the list; if the two strings differed,
// they would be announced separately.
constexpr const char* FLOATINFO = "interface.advanced.floatinfo";
constexpr const char* MESSAGEBOX = "interface.advanced.messagebox";
// Where the map's visibility and the float type come in the save order:
// after these check keys.
constexpr int AFTER_HELP_PROMPT = 12;
// Both numbers are indexes into CheckKeys(): row 12 is ShowHelpPrompt and row 19 is
// OpenUserFloatFightInfo. A row added or moved ahead of them changes where the two extra values
// are written unless these constants move with it.
constexpr int AFTER_OPEN_FLOAT = 19;

// Searches the list instead of using a set, because a set would sort the names and lose the order
// of the first change.
void AddSection(std::vector<std::string>& sections, const char* section) {
    if (std::find(sections.begin(), sections.end(), section) == sections.end()) sections.emplace_back(section);
}

}  // namespace

const std::array<SInterfaceCheckKey, INTERFACE_CHECK_KEYS>& CUiInterfaceSetting::CheckKeys() {
    // Built on the first call and shared from then on. The row order is also the index order of
    // m_apChecks and abChecked. INTERFACE_CHECK_KEYS must equal the number of rows: too many rows
    // do not compile, but too few compile and leave null pointers at the end, which Init would
    // then append to a path.
    static const std::array<SInterfaceCheckKey, INTERFACE_CHECK_KEYS> keys = {{
        {DISPLAY, "Use3DHud", "frmBasicOpt.ckb3DHud"},
        {DISPLAY, "ShowName", "frmBasicOpt.ckbShowName"},
        {DISPLAY, "ShowLevel", "frmBasicOpt.ckbShowLevel"},
        {DISPLAY, "ShowBlood", "frmBasicOpt.ckbShowBlood"},
        {DISPLAY, "ShowNpcName", "frmBasicOpt.ckbShowNpcName"},
        {DISPLAY, "ShowSelfName", "frmBasicOpt.ckbShowSelfName"},
        {DISPLAY, "ShowTalk", "frmBasicOpt.ckbShowSpeak"},
        {DISPLAY, "ShowPetMasterName", "frmBasicOpt.ckbShowPetMasterName"},
        {DISPLAY, "ShowNpcBlood", "frmBasicOpt.ckbShowNpcBlood"},
        {DISPLAY, "ShowFaction", "frmBasicOpt.ckbShowFaction"},
        {DISPLAY, "ShowFactionIcon", "frmBasicOpt.ckbShowFactionIcon"},
        {DISPLAY, "ShowFactionDuty", "frmBasicOpt.ckbShowFactionDuty"},
        {HELP, "ShowHelpPrompt", "frmBasicOpt.ckbShowHelpPrompt"},
        {ACTIONBAR, "LockActionBar", "frmSuperOpt.ckbLockShortcut"},
        {ACTIONBAR, "AlwaysShowActionBar", "frmSuperOpt.ckbAlwaysShowShortcut"},
        {ACTIONBAR, "ShowRight1ActionBar", "frmSuperOpt.ckbShowRightShortcut1"},
        {ACTIONBAR, "ShowRight2ActionBar", "frmSuperOpt.ckbShowRightShortcut2"},
        {ACTIONBAR, "ShowLeftDownActionBar", "frmSuperOpt.ckbShowLeftDownShortcut"},
        {ACTIONBAR, "ShowRightDownActionBar", "frmSuperOpt.ckbShowRightDownShortcut"},
        {FLOATINFO, "OpenUserFloatFightInfo", "frmSuperOpt.ckbOpenUserFloatFightInfo"},
        {FLOATINFO, "HpMpLow", "frmSuperOpt.ckbHpMpLow"},
        {FLOATINFO, "Effect", "frmSuperOpt.ckbEffect"},
        {FLOATINFO, "EffectRemove", "frmSuperOpt.ckbEffectRemove"},
        {FLOATINFO, "Combat", "frmSuperOpt.ckbCombat"},
        {FLOATINFO, "DodgeParryMiss", "frmSuperOpt.ckbDodgeParryMiss"},
        {FLOATINFO, "DamageDerate", "frmSuperOpt.ckbDamageDerate"},
        {FLOATINFO, "HealUserName", "frmSuperOpt.ckbHealUserName"},
        {FLOATINFO, "HitPoint", "frmSuperOpt.ckbHitPoint"},
        {FLOATINFO, "TargetDamage", "frmSuperOpt.ckbTargetDamage"},
        {FLOATINFO, "TargetPeriodDamage", "frmSuperOpt.ckbTargetPeriodDamage"},
        {FLOATINFO, "TargetPetDamage", "frmSuperOpt.ckbTargetPetDamage"},
        {MESSAGEBOX, "TeachSmall", "frmSuperOpt.ckTeachSmall"},
        {MESSAGEBOX, "TeamSmall", "frmSuperOpt.ckTeamSmall"},
        {MESSAGEBOX, "GuildSmall", "frmSuperOpt.ckGuildSmall"},
        {MESSAGEBOX, "BuySmall", "frmSuperOpt.ckBuySmall"},
        {MESSAGEBOX, "TouchSmall", "frmSuperOpt.ckTouchSmall"},
    }};
    return keys;
}

CUiInterfaceSetting::~CUiInterfaceSetting() { Release(); }

bool CUiInterfaceSetting::Init() {
    const std::string base = std::string(FORM) + ".";
    // The results are gathered with &=, which does not stop at the first failure, so one run looks
    // up all the widgets and logs all the missing ones.
    bool found = m_refs.Find(FORM, m_pForm);
    for (int i = 0; i < INTERFACE_CHECK_KEYS; ++i)
        found &= m_refs.Find((base + CheckKeys()[size_t(i)].szWidget).c_str(), m_apChecks[size_t(i)]);
    const std::pair<const char*, ui::QvUiWidget**> others[] = {
        {"frmBasicOpt.slvMapVisible", &m_pSlvMapVisible},
        {"frmSuperOpt.cbFightInfoFloatType", &m_pCbFightInfoFloatType},
        {"btBasicOpt", &m_pBtBasicOpt},
        {"btSuperOpt", &m_pBtSuperOpt},
        {"frmBasicOpt", &m_pFrmBasicOpt},
        {"frmSuperOpt", &m_pFrmSuperOpt},
        {"btreplay", &m_pBtReplay},
        {"btDefaultSetting", &m_pBtDefaultSetting},
        {"btOk", &m_pBtOk},
        {"btCancel", &m_pBtCancel},
    };
    for (const auto& [path, slot] : others) found &= m_refs.Find((base + path).c_str(), *slot);
    // Each missing widget was logged by its lookup.
    if (!found) return false;

    // This range is the one ReadSettings and WriteWidgets clamp to, so a value read from the ini
    // is a position the slider can take.
    if (auto* slider = dynamic_cast<ui::QvUiSliderV*>(m_pSlvMapVisible))
        slider->SetRange(MAP_VISIBLE_MIN, MAP_VISIBLE_MAX, MAP_VISIBLE_MAX);
    if (auto* list = dynamic_cast<ui::QvUiComboBox*>(m_pCbFightInfoFloatType)) {
        // FloatTypeOfText turns the list's text back into a key and takes any unknown text for the
        // third type, so the text should come from the three items added below.
        list->SetEnableInput(false);
        list->ClearItems();
        for (const char* key : FLOAT_TYPES) (void)list->AddItem(UiText(key), 0);
    }
    if (UiLayerWorld* world = GetWorldLayer()) world->AddEscWidget(m_pForm);
    // The buttons are used without a null test from here on, which the early return above makes
    // possible. A failed Init therefore leaves no handler attached.
    m_attached.Attach(m_pBtBasicOpt->EventLClick, ui::UiDelegate(this, &CUiInterfaceSetting::OnLClick_BasicOpt));
    m_attached.Attach(m_pBtSuperOpt->EventLClick, ui::UiDelegate(this, &CUiInterfaceSetting::OnLClick_SuperOpt));
    m_attached.Attach(m_pBtReplay->EventLClick, ui::UiDelegate(this, &CUiInterfaceSetting::OnLClick_Replay));
    m_attached.Attach(m_pBtDefaultSetting->EventLClick,
                      ui::UiDelegate(this, &CUiInterfaceSetting::OnLClick_DefaultSetting));
    m_attached.Attach(m_pBtOk->EventLClick, ui::UiDelegate(this, &CUiInterfaceSetting::OnLClick_Ok));
    m_attached.Attach(m_pBtCancel->EventLClick, ui::UiDelegate(this, &CUiInterfaceSetting::OnLClick_Cancel));
    return true;
}

// Also run by the destructor, so it may come a second time after an explicit call. The check-box
// pointers are set to null here; the casts in ReadWidgets and WriteWidgets then give null and skip
// them.
void CUiInterfaceSetting::Release() {
    m_attached.DetachAll();
    m_refs.ReleaseAll();
    m_apChecks.fill(nullptr);
}

bool CUiInterfaceSetting::IsVisible() const { return m_pForm && m_pForm->IsVisible(); }

void CUiInterfaceSetting::ShowBasic(bool basic) {
    if (m_pFrmBasicOpt) basic ? m_pFrmBasicOpt->Show() : m_pFrmBasicOpt->Hide();
    if (m_pFrmSuperOpt) basic ? m_pFrmSuperOpt->Hide() : m_pFrmSuperOpt->Show();
}

void CUiInterfaceSetting::Show() {
    if (!m_pForm) return;
    m_pForm->ShowAndFocus();
    ShowBasic(true);
    // Reading the ini at each showing throws away edits left in the widgets by an earlier Cancel.
    // Without a client the window still opens, with whatever the widgets held.
    if (CGameClient* client = GetGameClient()) WriteWidgets(ReadSettings(client->GetRoleConfig()));
}

void CUiInterfaceSetting::Hide() {
    if (m_pForm) m_pForm->Hide();
}

// Compares with the texts of the current language, not with the keys. If two types had the same
// text, the earlier one would be taken.
const char* CUiInterfaceSetting::FloatTypeOfText(const std::string& text) {
    if (text == UiText(FLOAT_TYPES[0])) return FLOAT_TYPES[0];
    if (text == UiText(FLOAT_TYPES[1])) return FLOAT_TYPES[1];
    return FLOAT_TYPES[2];
}

SInterfaceSettings CUiInterfaceSetting::ReadSettings(qv_base::QvIni& ini) {
    SInterfaceSettings values;
    for (int i = 0; i < INTERFACE_CHECK_KEYS; ++i) {
        const SInterfaceCheckKey& key = CheckKeys()[size_t(i)];
        int32_t value = 0;
        (void)ini.GetInt(key.szSection, key.szKey, &value);
        // Just the number 1 counts as checked; 0, 2 or a key that leaves value at its initial 0
        // give false.
        values.abChecked[size_t(i)] = value == 1;
    }
    int32_t map = 0;
    (void)ini.GetInt(MISC_SECTION, "MapVisible", &map);
    // For example, a missing key gives 0 and becomes 1, and a stored 250 becomes 100.
    values.nMapVisible = std::clamp(map, MAP_VISIBLE_MIN, MAP_VISIBLE_MAX);
    const std::string type = ini.GetStringValue(FLOAT_SECTION, "FightInfoFloatType");
    // The first type is set beforehand, so an empty or unknown name in the ini still ends as a
    // usable key. WriteWidgets passes this key to UiText.
    values.strFloatType = FLOAT_TYPES[0];
    for (const char* key : FLOAT_TYPES)
        if (type == key) values.strFloatType = key;
    return values;
}

std::vector<std::string> CUiInterfaceSetting::WriteSettings(qv_base::QvIni& ini, const SInterfaceSettings& values,
                                                            std::vector<std::string>& missing) {
    std::vector<std::string> sections;
    // The section is noted even when the write failed, so its event is sent all the same; the
    // failed key goes into missing as "section.key".
    const auto note = [&](const char* section, const char* key, bool written) {
        AddSection(sections, section);
        if (!written) missing.push_back(std::string(section) + "." + key);
    };
    for (int i = 0; i < INTERFACE_CHECK_KEYS; ++i) {
        const SInterfaceCheckKey& key = CheckKeys()[size_t(i)];
        int32_t current = 0;
        (void)ini.GetInt(key.szSection, key.szKey, &current);
        const bool checked = values.abChecked[size_t(i)];
        // Compared by the same "is it 1" test as in ReadSettings. A key the ini lacks counts as
        // unchecked, so leaving its box unchecked is no difference and reports nothing; checking
        // it tries a write, which then lands in missing.
        if (checked != (current == 1)) note(key.szSection, key.szKey, ini.SetBool(key.szSection, key.szKey, checked));
        if (i == AFTER_HELP_PROMPT) {
            int32_t map = 0;
            (void)ini.GetInt(MISC_SECTION, "MapVisible", &map);
            // Compared with the ini's unclamped number. A stored 150 is shown as 100, so OK writes
            // 100 even if the slider was not moved.
            if (values.nMapVisible != map)
                note(MISC_SECTION, "MapVisible", ini.SetInt(MISC_SECTION, "MapVisible", values.nMapVisible));
        }
        if (i == AFTER_OPEN_FLOAT) {
            const std::string current_type = ini.GetStringValue(FLOAT_SECTION, "FightInfoFloatType");
            if (values.strFloatType != current_type)
                note(FLOAT_SECTION, "FightInfoFloatType",
                     ini.SetString(FLOAT_SECTION, "FightInfoFloatType", values.strFloatType.c_str()));
        }
    }
    return sections;
}

SInterfaceSettings CUiInterfaceSetting::ReadWidgets() const {
    SInterfaceSettings values;
    for (int i = 0; i < INTERFACE_CHECK_KEYS; ++i) {
        const auto* check = dynamic_cast<const ui::QvUiCheckButton*>(m_apChecks[size_t(i)]);
        values.abChecked[size_t(i)] = check && check->IsChecked();
    }
    const auto* slider = dynamic_cast<const ui::QvUiSliderV*>(m_pSlvMapVisible);
    // Without a slider the full visibility is taken, a value inside the allowed range.
    values.nMapVisible = slider ? slider->GetValue() : MAP_VISIBLE_MAX;
    values.strFloatType = FloatTypeOfText(m_pCbFightInfoFloatType ? m_pCbFightInfoFloatType->GetText() : "");
    return values;
}

void CUiInterfaceSetting::WriteWidgets(const SInterfaceSettings& values) {
    for (int i = 0; i < INTERFACE_CHECK_KEYS; ++i)
        if (auto* check = dynamic_cast<ui::QvUiCheckButton*>(m_apChecks[size_t(i)]))
            check->SetChecked(values.abChecked[size_t(i)]);
    if (auto* slider = dynamic_cast<ui::QvUiSliderV*>(m_pSlvMapVisible))
        slider->SetValue(std::clamp(values.nMapVisible, MAP_VISIBLE_MIN, MAP_VISIBLE_MAX));
    if (m_pCbFightInfoFloatType) m_pCbFightInfoFloatType->SetText(UiText(values.strFloatType.c_str()));
}

void CUiInterfaceSetting::OnLClick_BasicOpt(ui::QvUiWidget*, ui::SUiEventArgs*) { ShowBasic(true); }

void CUiInterfaceSetting::OnLClick_SuperOpt(ui::QvUiWidget*, ui::SUiEventArgs*) { ShowBasic(false); }

void CUiInterfaceSetting::OnLClick_Replay(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        broadcast->SendEvent(&g_evRestoreUIWindow);
}

void CUiInterfaceSetting::OnLClick_DefaultSetting(ui::QvUiWidget*, ui::SUiEventArgs*) {
    CGameClient* client = GetGameClient();
    // The two parts are joined without a separator, so the locale directory has to end with one
    // itself.
    const std::string path = (client ? client->GetLocaleDir() : std::string()) + DEFAULTS_FILE;
    qv_base::QvIni defaults;
    // On a failed load the widgets keep their present values instead of falling to the zeros an
    // empty ini would give.
    if (!defaults.LoadFromFile(path.c_str())) {
        UiProcessError("nRetCode", __LINE__, "CUiInterfaceSetting::OnLClick_DefaultSetting");
        return;
    }
    WriteWidgets(ReadSettings(defaults));
}

void CUiInterfaceSetting::OnLClick_Ok(ui::QvUiWidget*, ui::SUiEventArgs*) {
    CGameClient* client = GetGameClient();
    std::vector<std::string> missing;
    // Without a client nothing is written and both lists stay empty, so the steps below do nothing
    // but close the window.
    const std::vector<std::string> sections =
        client ? WriteSettings(client->GetRoleConfig(), ReadWidgets(), missing) : std::vector<std::string>{};
    for (const std::string& key : missing) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("settings: %s is not in the character's settings; that value is not saved\n", key.c_str());
    }
    // One box covers all the refused keys; their names are in the log. The other changes have been
    // written by then.
    if (!missing.empty()) {
        if (ui::QvUiMessageBox* box = ShowMessageBox(false))
            box->ShowModal(UiText("msg_game_setting_not_saved"), UiText("msg_game_setting_title"), true, false);
    }
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    // The events go out after all the writes, so a listener that reads the settings again sees the
    // complete new set and not a half-written one.
    for (const std::string& section : sections)
        if (broadcast) broadcast->SendEvent(&g_evConfigChange, section.c_str());
    Hide();
}

// Nothing has to be undone: the edits lived in the widgets alone, and the ini is first touched by
// OK.
void CUiInterfaceSetting::OnLClick_Cancel(ui::QvUiWidget*, ui::SUiEventArgs*) { Hide(); }
