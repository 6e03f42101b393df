/*
 * Loads the god script, copies its settings and skill set into the system object, and answers
 * later questions by calling the script's functions. Init reads the globals once, while the
 * getters for titles, models, hints and gains go through CallText or CallInt on each call. The
 * static getters work on the instance that g_pGod points to, which the constructor sets and the
 * destructor clears. Two free functions are registered with the script so that it can read the
 * experience table.
 */
#include "gs_god.h"

#include "qv_script.h"
#include "qv_script_value.h"
#include "res_exp.h"
#include "res_language.h"
#include "res_loader.h"

QV_EVENT_MAP_NONE(CGSGod);
QV_OBJECT_IMPLEMENT_ABSTRACT(CGSGod, CGameSystemImp, 0);

namespace {
// Not an owner: it points to the instance constructed last, or is null.
CGSGod* g_pGod = nullptr;
}  // namespace

// The table value is widened to double, the return type registered with the script; a missing row
// gives 0 and no error.
double GodScriptGetLevelExp(int level) {
    const SExpInfo* row = GetExpRes(level);
    return row ? double(row->exp) : 0.0;
}

double GodScriptGetLevelNimbus(int level) {
    const SExpInfo* row = GetExpRes(level);
    return row ? double(row->nextNimbus) : 0.0;
}

// Set here and not in Init, so the static getters already answer the member defaults, such as a
// minimum level of 10, before a script is loaded.
CGSGod::CGSGod() { g_pGod = this; }

CGSGod::~CGSGod() {
    // Inside the destructor the virtual call resolves to this class's own Shutdown, because the
    // derived part is already gone.
    Shutdown();
    // When a newer instance has taken the pointer, destroying this one must not clear it.
    if (g_pGod == this) g_pGod = nullptr;
}

bool CGSGod::Init(qv_base::QvIni*) {
    gs_config::SystemLog(LOG_NAME, "\n\n>>>>>  GS God (Build Oct 27 2008 15:26:08)  <<<<<\n");
    // Init may be called again: the earlier script is unloaded before its pointer is overwritten.
    gs_config::UnloadConfigScript(m_Source, m_pScript);
    // The condition text, the number 90 and the function name end up in the error line that the
    // test compares word for word, so they must change together with it.
    m_pScript = gs_config::LoadConfigScript(m_Source, CONFIG_FILE, LOG_NAME,
                                            "m_pScript && \"Can not load the god.lua script\"", 90, "CGSGod::Init");
    if (!m_pScript) return false;
    (void)m_pScript->RegisterIntFunction("GetLevelExp", &GodScriptGetLevelExp);
    (void)m_pScript->RegisterIntFunction("GetLevelNimbus", &GodScriptGetLevelNimbus);
    // Each member is passed with its default in it. A global of the wrong type leaves that
    // default: the text "5" for the recover rate keeps 1.
    gs_config::ReadGlobalInt(m_pScript, "OpenFlag", LOG_NAME, &m_nOpenFlag);
    gs_config::ReadGlobalInt(m_pScript, "GodSysNeedMinLevel", LOG_NAME, &m_nGodSysNeedMinLevel);
    gs_config::ReadGlobalInt(m_pScript, "GodPowerRecoverPerMinute", LOG_NAME, &m_nGodPowerRecoverPerMinute);
    gs_config::ReadGlobalInt(m_pScript, "PractiseConsumeGodPowerPerHour", LOG_NAME,
                             &m_nPractiseConsumeGodPowerPerHour);
    qv_base::QvScriptValue table;
    if (gs_config::ReadGlobalTable(m_pScript, "GodSkillSet", LOG_NAME, &table)) {
        for (const auto& entry : table.GetTableRef()) {
            // Table keys are ignored and values that are not numbers are skipped: { 101, 102, 101,
            // "103" } gives the set 101, 102.
            if (entry.second.GetType() != qv_base::QvScriptValue::TYPE_NUMBER) continue;
            const double skill = entry.second.GetNumber();
            // Converting a double outside the int32_t range is undefined, hence the test before
            // the cast. A NaN fails both comparisons and is dropped too; 101.9 would be kept as
            // 101.
            if (skill >= -2147483648.0 && skill < 2147483648.0) m_GodSkills.insert(int32_t(skill));
        }
    }
    return true;
}

// Releases the script alone. The settings, the skills and g_pGod stay, so the static getters go on
// answering.
void CGSGod::Shutdown() { gs_config::UnloadConfigScript(m_Source, m_pScript); }

CGSGod* CGSGod::GetInstance() { return g_pGod; }
int32_t CGSGod::GetGodSysNeedMinLevel() { return g_pGod ? g_pGod->m_nGodSysNeedMinLevel : 0; }
int32_t CGSGod::GetGodPowerRecoverPerMinute() { return g_pGod ? g_pGod->m_nGodPowerRecoverPerMinute : 0; }
int32_t CGSGod::GetPractiseConsumeGodPowerPerHour() {
    return g_pGod ? g_pGod->m_nPractiseConsumeGodPowerPerHour : 0;
}
bool CGSGod::IsGodSkill(int32_t skillId) { return g_pGod && g_pGod->m_GodSkills.count(skillId) != 0; }

std::string CGSGod::CallText(const char* function, const char* signature, int32_t a, int32_t b) {
    if (!m_pScript) return {};
    const char* text = nullptr;
    // The second character of the signature tells the argument count: "ii:s" has an 'i' there and
    // passes a and b, "i:s" has a ':' and passes a alone. The arguments must match the signature,
    // with the result's address last.
    const char* error = signature[1] == 'i' ? m_pScript->CallFunction(function, signature, a, b, &text)
                                            : m_pScript->CallFunction(function, signature, a, &text);
    // A non-null answer of CallFunction means failure. A script that gives no text is treated the
    // same way, since a std::string must not be built from null.
    return error || !text ? std::string() : std::string(text);
}

int32_t CGSGod::CallInt(const char* function, int32_t level, int32_t godLevel) {
    if (!m_pScript) return 0;
    int result = 0;
    // The result is used after a successful call only; a failing script function gives 0.
    return m_pScript->CallFunction(function, "ii:i", level, godLevel, &result) ? 0 : result;
}

// The script answers a message key, which is then looked up. An empty key skips the lookup, and a
// key without a text gives the empty string. The 0 passed to CallText is not used with this
// signature.
std::string CGSGod::GetGodTitle(int32_t godLevel) {
    const std::string key = CallText("GetGodTitle", "i:s", godLevel, 0);
    const char* text = key.empty() ? nullptr : GetMessageText(key.c_str());
    return text ? text : std::string();
}

std::string CGSGod::GetGodModel(int32_t godLevel) { return CallText("GetGodModel", "i:s", godLevel, 0); }

std::string CGSGod::GetGodHint(int32_t godLevel, int32_t godState) {
    const std::string key = CallText("GetGodHint", "ii:s", godLevel, godState);
    const char* text = key.empty() ? nullptr : GetMessageText(key.c_str());
    return text ? text : std::string();
}

// This getter and those below pass their own name as the script function's name, with level before
// godLevel, so renaming one side breaks the pair.
int32_t CGSGod::GetGodExpInc(int32_t level, int32_t godLevel) { return CallInt("GetGodExpInc", level, godLevel); }
int32_t CGSGod::GetGodNimbusInc(int32_t level, int32_t godLevel) {
    return CallInt("GetGodNimbusInc", level, godLevel);
}
int32_t CGSGod::GetZiXuanGuoExpIncPerHour(int32_t level, int32_t godLevel) {
    return CallInt("GetZiXuanGuoExpIncPerHour", level, godLevel);
}
int32_t CGSGod::GetZiXuanGuoNimbusIncPerHour(int32_t level, int32_t godLevel) {
    return CallInt("GetZiXuanGuoNimbusIncPerHour", level, godLevel);
}
int32_t CGSGod::GetZiXuanGuoExpandPerHour(int32_t level, int32_t godLevel) {
    return CallInt("GetZiXuanGuoExpandPerHour", level, godLevel);
}
int32_t CGSGod::GetYuanLingJingHunNimbusIncPerHour(int32_t level, int32_t godLevel) {
    return CallInt("GetYuanLingJingHunNimbusIncPerHour", level, godLevel);
}
int32_t CGSGod::GetYuanLingJingHunExpandPerHour(int32_t level, int32_t godLevel) {
    return CallInt("GetYuanLingJingHunExpandPerHour", level, godLevel);
}
