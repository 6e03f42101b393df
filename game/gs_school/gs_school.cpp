/*
 * Packs teacher pages and teacher-request pages to and from packets, loads the school settings
 * from a Lua script, and supplies the text of three NPC menu entries. The page types run the same
 * Serialize for both directions: the packet's mode picks the branch, and the page hands each line
 * to that line's own Serialize. CGSSchool needs its script manager and directories set before
 * Init, because Init goes straight to _LoadCfg, which loads through them. RegisterSchoolEntries is
 * separate from that object and only files factories in the registry.
 */
#include "gs_school.h"

#include "gs_npc_entry_registry.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_script.h"

using qv_base::QvMemPacket;
using qv_base::QvScriptValue;

QV_EVENT_MAP_NONE(CGSSchool);
// Registered as abstract, so creating it by class name gives null and a log line; a concrete
// subclass has to be made instead.
QV_OBJECT_IMPLEMENT_ABSTRACT(CGSSchool, CGameSystemImp, 0);

namespace {

constexpr const char* kLogName = CGSSchool::LOG_NAME;
// The least bytes a line takes on the wire (a name takes at least 3).
constexpr int32_t SCHOOL_LINE_LEAST = 8 + 3 + 7 * 4;
constexpr int32_t REQ_LINE_LEAST = 8 + 3 + 4 * 4;

bool IsReading(const QvMemPacket* packet) { return packet->GetMode() == QvMemPacket::MODE_READ; }

// The id and name that open every school record.
bool SerializeIdName(QvMemPacket* packet, int64_t& id, char (&name)[SCHOOL_NAME_SIZE], const char* kFunction) {
    // The result is not looked at here; callers test IsError once their remaining fields are
    // through.
    packet->Serialize(id);
    if (IsReading(packet)) {
        const char* pszName = nullptr;
        const bool nRetCode = packet->ReadString(pszName);
        QV_CONFIG_CHECK(nRetCode, false);
        QV_CONFIG_CHECK(pszName, false);
        // Copies within SCHOOL_NAME_SIZE: a 40-byte name is kept as its first 31 bytes and a
        // terminator.
        gs_config::CopyName(name, pszName);
    } else {
        const bool nRetCode = packet->WriteString(name);
        QV_CONFIG_CHECK(nRetCode, false);
    }
    return true;
}

// Lenient lookup: a missing key, another type, NaN or a number outside int32 all give 0. The range
// is tested before the cast because converting an out-of-range double is undefined; a fraction is
// cut, so 20.9 gives 20.
int32_t NumberField(const QvScriptValue& table, const char* key) {
    const QvScriptValue* field = table.Find(QvScriptValue(key));
    if (!field || field->GetType() != QvScriptValue::TYPE_NUMBER) return 0;
    const double number = field->GetNumber();
    return number >= -2147483648.0 && number < 2147483648.0 ? int32_t(number) : 0;
}

}  // namespace

int SSchoolLine::Serialize(QvMemPacket* packet) {
    constexpr const char* kFunction = "SSchoolLine::Serialize";
    QV_CONFIG_CHECK(packet, 0);
    if (!SerializeIdName(packet, llId, szName, kFunction)) return 0;
    // The order of this list is the wire order for both directions, so moving a field changes the
    // format.
    for (int32_t* value : {&nLevel, &nParty, &nState, &nValue, &nFirstTime, &nOnline, &nSecondTime})
        packet->Serialize(*value);
    const bool nRetCode = packet->IsError();
    QV_CONFIG_CHECK(!nRetCode, 0);
    return 1;
}

int SSchoolPage::Serialize(QvMemPacket* packet) {
    constexpr const char* kFunction = "SSchoolPage::Serialize";
    QV_CONFIG_CHECK(packet, 0);
    if (!SerializeIdName(packet, llId, szName, kFunction)) return 0;
    for (int32_t* value : {&nLevel, &nParty, &nTotalReportGrade, &nTeacherPoint}) packet->Serialize(*value);
    if (IsReading(packet)) {
        packet->Serialize(nLineCount);
        const bool fits =
            !packet->IsError() && gs_config::ClampCount(*packet, &nLineCount, SCHOOL_PAGE_LINES, SCHOOL_LINE_LEAST);
        // With the count zeroed, a refused page never claims lines that were not read. The id,
        // name and four numbers read before it stay.
        if (!fits) nLineCount = 0;
        QV_CONFIG_CHECK(fits, 0);
    } else {
        // A local copy is clamped, so sending a page leaves its own nLineCount alone. A count of
        // 300 goes out as 256, and the loop below uses the same limit to match.
        int32_t count = gs_config::CountToWrite(nLineCount, SCHOOL_PAGE_LINES);
        packet->Serialize(count);
    }
    const int32_t count = gs_config::CountToWrite(nLineCount, SCHOOL_PAGE_LINES);
    for (int32_t i = 0; i < count; ++i) {
        const int nRetCode = lines[i].Serialize(packet);
        if (!nRetCode && IsReading(packet)) nLineCount = i;
        QV_CONFIG_CHECK(nRetCode, 0);
    }
    // Lines check themselves, so this matters most for a page written with no lines, whose header
    // fields have had no check yet.
    const bool nRetCode = packet->IsError();
    QV_CONFIG_CHECK(!nRetCode, 0);
    return 1;
}

int SReqTeacherPageLine::Serialize(QvMemPacket* packet) {
    constexpr const char* kFunction = "SReqTeacherPageLine::Serialize";
    QV_CONFIG_CHECK(packet, 0);
    if (!SerializeIdName(packet, llId, szName, kFunction)) return 0;
    for (int32_t* value : {&nLevel, &nParty, &nValue, &nTime}) packet->Serialize(*value);
    const bool nRetCode = packet->IsError();
    QV_CONFIG_CHECK(!nRetCode, 0);
    return 1;
}

// Works like the teacher page but has no id and name in front: the line count is the first thing
// on the wire.
int SReqTeacherPage::Serialize(QvMemPacket* packet) {
    constexpr const char* kFunction = "SReqTeacherPage::Serialize";
    QV_CONFIG_CHECK(packet, 0);
    if (IsReading(packet)) {
        packet->Serialize(nLineCount);
        const bool fits =
            !packet->IsError() && gs_config::ClampCount(*packet, &nLineCount, SCHOOL_PAGE_LINES, REQ_LINE_LEAST);
        if (!fits) nLineCount = 0;
        QV_CONFIG_CHECK(fits, 0);
    } else {
        int32_t count = gs_config::CountToWrite(nLineCount, SCHOOL_PAGE_LINES);
        packet->Serialize(count);
    }
    const int32_t count = gs_config::CountToWrite(nLineCount, SCHOOL_PAGE_LINES);
    for (int32_t i = 0; i < count; ++i) {
        const int nRetCode = lines[i].Serialize(packet);
        if (!nRetCode && IsReading(packet)) nLineCount = i;
        QV_CONFIG_CHECK(nRetCode, 0);
    }
    const bool nRetCode = packet->IsError();
    QV_CONFIG_CHECK(!nRetCode, 0);
    return 1;
}

CGSSchool::CGSSchool() = default;

// A virtual call from a destructor runs this class's Shutdown, not a subclass's override. The
// script manager must still be alive if a script is loaded.
CGSSchool::~CGSSchool() {
    Shutdown();
    m_TeacherPointToCredit.clear();
}

bool CGSSchool::Init(qv_base::QvIni*) {
    gs_config::SystemLog(LOG_NAME, "\n\n>>>>>  GS School (Build Oct 27 2008 15:26:21)  <<<<<\n");
    return _LoadCfg();
}

bool CGSSchool::_LoadCfg() {
    // Unloading first lets Init run again without leaving two scripts in the manager.
    gs_config::UnloadConfigScript(m_Source, m_pScript);
    m_pScript = gs_config::LoadConfigScript(m_Source, CONFIG_FILE, LOG_NAME,
                                            "m_pScript && \"Can not load the school.lua script\"", __LINE__,
                                            "CGSSchool::_LoadCfg");
    if (!m_pScript) return false;
    // A setting that is missing or not a number is logged and keeps the value it had, so on a
    // reload that is the earlier script's value, not the default. None of these reads makes the
    // load fail.
    gs_config::ReadGlobalInt(m_pScript, "OpenFlag", LOG_NAME, &m_nOpenFlag);
    gs_config::ReadGlobalInt(m_pScript, "MinStduentReqLev", LOG_NAME, &m_nMinStduentReqLev);
    gs_config::ReadGlobalInt(m_pScript, "MaxStduentReqLev", LOG_NAME, &m_nMaxStduentReqLev);
    gs_config::ReadGlobalInt(m_pScript, "MinTeacherLev", LOG_NAME, &m_nMinTeacherLev);
    gs_config::ReadGlobalInt(m_pScript, "MaxUngraduateStduentCnt", LOG_NAME, &m_nMaxUngraduateStduentCnt);
    gs_config::ReadGlobalFloat(m_pScript, "TeacherAwardExpRate", LOG_NAME, &m_fTeacherAwardExpRate);
    gs_config::ReadGlobalFloat(m_pScript, "TeacherAwardNimbusRate", LOG_NAME, &m_fTeacherAwardNimbusRate);
    gs_config::ReadGlobalFloat(m_pScript, "StudentAwardExpRate", LOG_NAME, &m_fStudentAwardExpRate);
    gs_config::ReadGlobalFloat(m_pScript, "StudentAwardNimbusRate", LOG_NAME, &m_fStudentAwardNimbusRate);
    gs_config::ReadGlobalInt(m_pScript, "GraduateLev", LOG_NAME, &m_nGraduateLev);
    gs_config::ReadGlobalInt(m_pScript, "AlertReportTimeInterval", LOG_NAME, &m_nAlertReportTimeInterval);
    gs_config::ReadGlobalFloat(m_pScript, "SchoolExpPunishRate", LOG_NAME, &m_fSchoolExpPunishRate);
    gs_config::ReadGlobalInt(m_pScript, "UserForbidTimeDuration", LOG_NAME, &m_nUserForbidTimeDuration);
    QvScriptValue table;
    // The new table replaces the old one whole; if it cannot be read, the old one stays.
    if (gs_config::ReadGlobalTable(m_pScript, "TeacherPointToCredit", LOG_NAME, &table))
        m_TeacherPointToCredit = table.GetTableRef();
    return true;
}

// May be called repeatedly. The settings and the point table stay readable afterwards; only the
// script goes.
void CGSSchool::Shutdown() { gs_config::UnloadConfigScript(m_Source, m_pScript); }

std::pair<int32_t, int32_t> CGSSchool::GetTeacherPointToCredit(int32_t npcType) const {
    const auto found = m_TeacherPointToCredit.find(QvScriptValue(int(npcType)));
    if (found == m_TeacherPointToCredit.end()) {
        // The log line is written only when this system's log exists; the answer is (0, 0) either
        // way.
        if (qv_base::QvLog* root = qv_base::GetLogger(); root && root->HasChild(LOG_NAME))
            root->GetChild(LOG_NAME)->Error("Can not find the npc type %d.\r\n", npcType);
        return {0, 0};
    }
    return {NumberField(found->second, "CreditId"), NumberField(found->second, "PerTeacherPointToCredit")};
}

bool CRequestTeacherListEntry::GetEntryText(CGameCreature*, int32_t, char* buffer, int32_t size) {
    return gs_config::CommandEntryText("msg_school22", KEYWORD, buffer, size);
}

bool CGraduateEntry::GetEntryText(CGameCreature*, int32_t, char* buffer, int32_t size) {
    return gs_config::CommandEntryText("msg_school31", KEYWORD, buffer, size);
}

bool CTeacherPointToCredit::GetEntryText(CGameCreature*, int32_t, char* buffer, int32_t size) {
    return gs_config::CommandEntryText("msg_school32", KEYWORD, buffer, size);
}

// Each factory makes a new entry per call, owned by whoever asked for it.
void RegisterSchoolEntries() {
    (void)RegisterNpcEntry(CRequestTeacherListEntry::KEYWORD, [] { return std::make_unique<CRequestTeacherListEntry>(); });
    (void)RegisterNpcEntry(CGraduateEntry::KEYWORD, [] { return std::make_unique<CGraduateEntry>(); });
    (void)RegisterNpcEntry(CTeacherPointToCredit::KEYWORD, [] { return std::make_unique<CTeacherPointToCredit>(); });
}
