/*
 * Keeps teacher and student relations, the teacher list and teacher points in memory, and turns
 * client requests into changes of them plus the events that show the result. Receive and Gurl take
 * the requests: they clear the last refusal, have Start load the settings, and hand over to a
 * handler. A handler looks roles up through the host, checks the rules, changes the shared
 * containers and then sends fresh pages. A relation goes from 0 (waiting) over 1 (student) to 2
 * (graduated); Kick and Leave remove one that has not graduated. A broken rule mostly ends in
 * Refuse, which still counts as handled. SetDirs must run before the first request, because Start
 * tries the load only once.
 */
#include "qvserver_school.h"

#include "game_user.h"
#include "gs_school.h"
#include "qv_decl_shared_events.h"
#include "qv_event_def.h"
#include "qv_gurl.h"
#include "qv_ini.h"
#include "qv_mem_packet.h"
#include "qv_script.h"
#include "qv_script_mgr.h"

#include <lua.h>

#include <algorithm>
#include <climits>
#include <cstring>

using qv_base::QvArg;
using qv_base::QvMemPacket;

namespace {

// The school's settings on the server's script manager.
class CServerSchool final : public CGSSchool {};

// The school arrives as upvalue 1, the light userdata that Register binds. A missing name gives
// the script false instead of a Lua error.
int LuaSchoolTeacher(lua_State* state) {
    auto* school = static_cast<CQvSchool*>(lua_touserdata(state, lua_upvalueindex(1)));
    // lua_isstring is also true for a number, which lua_tostring then converts to text.
    const char* name = lua_isstring(state, 1) ? lua_tostring(state, 1) : nullptr;
    lua_pushboolean(state, school != nullptr && name != nullptr && school->AddScriptedTeacher(name) ? 1 : 0);
    return 1;
}

int LuaSchoolRequest(lua_State* state) {
    auto* school = static_cast<CQvSchool*>(lua_touserdata(state, lua_upvalueindex(1)));
    // A first argument that is no number becomes object id 0, and FindUser decides what that
    // means.
    const int32_t user = lua_isnumber(state, 1) ? int32_t(lua_tonumber(state, 1)) : 0;
    const char* name = lua_isstring(state, 2) ? lua_tostring(state, 2) : nullptr;
    lua_pushboolean(state, school != nullptr && name != nullptr && school->ScriptedRequest(user, name) ? 1 : 0);
    return 1;
}

// school_level(user, level): the user's level raised to at least level, its
// client told (a sample role starts below a teacher's level).
int LuaSchoolLevel(lua_State* state) {
    auto* school = static_cast<CQvSchool*>(lua_touserdata(state, lua_upvalueindex(1)));
    const int32_t user = lua_isnumber(state, 1) ? int32_t(lua_tonumber(state, 1)) : 0;
    // A level that is no number becomes 0, which SetLevel turns down as below 1.
    const int32_t level = lua_isnumber(state, 2) ? int32_t(lua_tonumber(state, 2)) : 0;
    lua_pushboolean(state, school != nullptr && school->SetLevel(user, level) ? 1 : 0);
    return 1;
}

}  // namespace

// The host is held by reference, so it must outlive this object.
CQvSchool::CQvSchool(IQvSchoolHost& host) : m_host(host) {
    // The school NPC's entries, for the NPC table's rows that name them.
    RegisterSchoolEntries();
}
// The settings are shut down while their script manager still exists. The members then go in
// reverse order of declaration, m_pConfig before m_pScripts, which keeps the manager alive longer
// than the settings that were given its raw pointer.
CQvSchool::~CQvSchool() {
    if (m_pConfig) m_pConfig->Shutdown();
}

// Only stores the paths; Start reads them on its single run, so a later call changes nothing that
// is already loaded.
void CQvSchool::SetDirs(const std::string& localeDir, const std::string& commonDir) {
    m_strLocaleDir = localeDir;
    m_strCommonDir = commonDir;
}

// Each closure carries this object as a light userdata, which Lua neither owns nor keeps alive, so
// the object must exist as long as the scenario can call these functions. A null scenario, or one
// without a state, is left alone.
void CQvSchool::Register(qv_base::QvLuaScript* scenario) {
    lua_State* state = scenario != nullptr ? scenario->GetState() : nullptr;
    if (state == nullptr) return;
    lua_pushlightuserdata(state, this);
    lua_pushcclosure(state, &LuaSchoolTeacher, 1);
    lua_setglobal(state, "school_teacher");
    lua_pushlightuserdata(state, this);
    lua_pushcclosure(state, &LuaSchoolRequest, 1);
    lua_setglobal(state, "school_request");
    lua_pushlightuserdata(state, this);
    lua_pushcclosure(state, &LuaSchoolLevel, 1);
    lua_setglobal(state, "school_level");
}

// Only the first call does the work; later calls just tell whether the settings are there. A
// failed load is not tried again, and the getters and handlers then use their built-in values.
bool CQvSchool::Start() {
    if (m_bStarted) return m_pConfig != nullptr;
    m_bStarted = true;
    if (m_strCommonDir.empty()) return false;
    qv_base::QvIni ini;
    m_pScripts = std::make_unique<qv_base::QvScriptMgr>();
    // The settings get a script manager of their own, set up from this text in memory and separate
    // from the scenario's state.
    if (!ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = false\n") || !m_pScripts->Init(&ini)) return false;
    auto config = std::make_unique<CServerSchool>();
    config->SetScriptMgr(m_pScripts.get());
    config->SetDirs(m_strLocaleDir, m_strCommonDir);
    if (!config->_LoadCfg()) {
        m_host.Warn("school: config/school.lua does not load; the sample's values hold");
        return false;
    }
    // The settings are stored only after they loaded, so a non-null m_pConfig means usable values.
    // The fallbacks in the other methods rest on this.
    m_pConfig = std::move(config);
    return true;
}

// Does not call Start, so the built-in 30 is also the answer before the first request has loaded
// the settings.
int32_t CQvSchool::GetMinTeacherLev() const {
    return m_pConfig ? m_pConfig->GetMinTeacherLev() : 30;
}

int32_t CQvSchool::GetGraduateLev() const { return m_pConfig ? m_pConfig->GetGraduateLev() : 30; }

// Uses find and not operator[], so asking about a role without points adds no entry.
int32_t CQvSchool::GetTeacherPoints(const std::string& name) const {
    const auto found = m_points.find(name);
    return found != m_points.end() ? found->second : 0;
}

bool CQvSchool::IsRegistered(const std::string& name) const {
    return std::any_of(m_listed.begin(), m_listed.end(), [&](const SListed& l) { return l.name == name; });
}

bool CQvSchool::Error(CGameUser& user, int32_t code) {
    const QvArg args[] = {QvArg(code)};
    return m_host.SendSchoolEvent(user, g_evdaz_school_error_code, 1, args);
}

// Returns true because the request was recognised, even though it was turned down; false from
// Receive means the event is no school request. The caller learns of the refusal through
// GetRefusal, the client through the error event.
bool CQvSchool::Refuse(CGameUser& user, int32_t code, const std::string& why) {
    m_strRefusal = why;
    (void)Error(user, code);
    return true;
}

// Sends one or two texts, depending on whether b is given. A role that has no user in the world
// gets nothing and the result is false, which the callers ignore since the change itself is
// already made.
bool CQvSchool::SendText(const std::string& to, const qv_base::QvEventDef& event, const char* a, const char* b) {
    const std::optional<SQvSchoolPerson> person = m_host.FindPerson(to);
    if (!person || person->user == nullptr) return false;
    const QvArg args[] = {QvArg(a), QvArg(b != nullptr ? b : "")};
    return m_host.SendSchoolEvent(*person->user, event, b != nullptr ? 2 : 1, args);
}

// Searches from the back because Join appends, so the newest line comes first. Someone who
// graduated under one teacher and now waits at another has two lines, and the second is found. The
// pointer goes into m_relations and is dead after a Join or an erase.
CQvSchool::SRelation* CQvSchool::StudentOf(const std::string& student, bool current) {
    // The latest relation of the student; with current, only a waiting or
    // studying one.
    for (auto it = m_relations.rbegin(); it != m_relations.rend(); ++it)
        if (it->student == student && (!current || it->state != 2)) return &*it;
    return nullptr;
}

// The client names a student by id while relations hold names, so each line of the teacher is
// resolved through the host until the id fits. A student the host does not know is passed over.
// The pointer lasts only until m_relations changes.
CQvSchool::SRelation* CQvSchool::FindLine(const std::string& teacher, int64_t studentId) {
    for (SRelation& relation : m_relations) {
        if (relation.teacher != teacher) continue;
        const std::optional<SQvSchoolPerson> person = m_host.FindPerson(relation.student);
        if (person && person->id == studentId) return &relation;
    }
    return nullptr;
}

// Waiting applicants and graduates take no place in the school; only state 1 counts against the
// limit.
int32_t CQvSchool::UngraduatedCount(const std::string& teacher) const {
    return int32_t(std::count_if(m_relations.begin(), m_relations.end(),
                                 [&](const SRelation& r) { return r.teacher == teacher && r.state == 1; }));
}

// Builds either the user's own school (self) or the school of the user's teacher. Without a
// teacher, or with one the host does not know, the page keeps its default values and is still
// sent.
bool CQvSchool::SendPage(CGameUser& user, bool self) {
    (void)Start();
    std::string teacher = user.GetName();
    if (!self) {
        // Asks for the latest relation of whatever state, so a graduate without a newer teacher
        // still sees the old teacher's school.
        const SRelation* mine = StudentOf(user.GetName(), false);
        teacher = mine != nullptr ? mine->teacher : std::string();
    }
    auto page = std::make_unique<SSchoolPage>();
    const std::optional<SQvSchoolPerson> owner = teacher.empty() ? std::nullopt : m_host.FindPerson(teacher);
    if (owner) {
        page->llId = owner->id;
        gs_config::CopyName(page->szName, owner->name.c_str());
        page->nLevel = owner->level;
        page->nParty = owner->party;
        page->nTeacherPoint = GetTeacherPoints(teacher);
        const uint32_t now = m_host.Now();
        for (const SRelation& relation : m_relations) {
            // Lines past the page's capacity are left out, as are students the host cannot find;
            // the relations themselves stay.
            if (relation.teacher != teacher || page->nLineCount >= SCHOOL_PAGE_LINES) continue;
            const std::optional<SQvSchoolPerson> student = m_host.FindPerson(relation.student);
            if (!student) continue;
            SSchoolLine& line = page->lines[page->nLineCount++];
            line.llId = student->id;
            gs_config::CopyName(line.szName, student->name.c_str());
            line.nLevel = student->level;
            line.nParty = student->party;
            line.nState = relation.state;
            // The levels gained since the last report, for a studying member only: reported up to
            // 12 and now 15 shows 3. The lower bound of 0 covers a level below the reported one.
            line.nValue = relation.state == 1 ? std::max(0, student->level - relation.reportedLevel) : 0;
            line.nFirstTime = int32_t(relation.since);
            const bool online = student->user != nullptr || student->scripted;
            line.nOnline = online ? 1 : 0;
            // A student in the world, or a scripted one, shows the current time; the others show
            // the time of the relation's last change or report.
            line.nSecondTime = int32_t(online ? now : relation.last);
            page->nTotalReportGrade += relation.reportedLevel > 0 ? 1 : 0;
        }
    }
    // The event argument is made from the packet's address, so the packet has to stay in scope
    // until the send returns. A page that does not serialize is not sent.
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    if (!page->Serialize(&packet)) return false;
    const QvArg args[] = {QvArg(&packet)};
    return m_host.SendSchoolEvent(user, self ? g_evdaz_school_refresh_self_school : g_evdaz_school_refresh_teacher_school,
                                  1, args);
}

bool CQvSchool::SendPageTo(const std::string& name, bool self) {
    const std::optional<SQvSchoolPerson> person = m_host.FindPerson(name);
    return person && person->user != nullptr && SendPage(*person->user, self);
}

// Lists registered teachers whether or not they are in the world, each with the number of students
// now studying there. Names the host cannot find, and those past the page's capacity, are skipped.
bool CQvSchool::SendList(CGameUser& user) {
    auto page = std::make_unique<SReqTeacherPage>();
    for (const SListed& listed : m_listed) {
        const std::optional<SQvSchoolPerson> person = m_host.FindPerson(listed.name);
        if (!person || page->nLineCount >= SCHOOL_PAGE_LINES) continue;
        SReqTeacherPageLine& line = page->lines[page->nLineCount++];
        line.llId = person->id;
        gs_config::CopyName(line.szName, person->name.c_str());
        line.nLevel = person->level;
        line.nParty = person->party;
        line.nValue = UngraduatedCount(listed.name);
        line.nTime = int32_t(listed.since);
    }
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    if (!page->Serialize(&packet)) return false;
    const QvArg args[] = {QvArg(&packet)};
    return m_host.SendSchoolEvent(user, g_evdaz_school_refresh_teacher_list, 1, args);
}

// Replaces the student's open relation, if there is one, by a new line. This moves entries of
// m_relations, so pointers from StudentOf and FindLine are dead afterwards, and the student
// argument must not refer to a string inside that vector.
bool CQvSchool::Join(const std::string& teacher, const std::string& student, int32_t state) {
    const std::optional<SQvSchoolPerson> who = m_host.FindPerson(student);
    SRelation relation;
    relation.teacher = teacher;
    relation.student = student;
    relation.state = state;
    // Counting starts at the level on entry, so earlier levels earn the teacher nothing: entering
    // at 10 and reporting at 13 gives 3.
    relation.reportedLevel = who ? who->level : 0;
    relation.since = relation.last = m_host.Now();
    // A graduate's old line stays; a waiting line becomes the new one.
    std::erase_if(m_relations, [&](const SRelation& r) { return r.student == student && r.state != 2; });
    // New lines must go to the end, since StudentOf takes the last match as the latest.
    m_relations.push_back(std::move(relation));
    return true;
}

// Events are told apart by address, so def must point to the shared event object itself and not to
// a copy. The number and meaning of the words depend on the event, which is why they are read only
// in the matching branch.
bool CQvSchool::Receive(CGameUser& user, const qv_base::QvEventDef* def, const uint64_t* words) {
    m_strRefusal.clear();
    // The word holds a pointer to a C string; null becomes an empty string, which RequestEnter and
    // Invite refuse.
    const auto text = [&](int i) {
        const char* value = reinterpret_cast<const char*>(words[i]);
        return std::string(value != nullptr ? value : "");
    };
    // A 64-bit id is passed by pointer too, and null reads as 0.
    const auto id = [&](int i) {
        const auto* value = reinterpret_cast<const int64_t*>(words[i]);
        return value != nullptr ? *value : 0;
    };
    (void)Start();
    // A recognised request returns true even when the send fails; otherwise the caller would take
    // it for a foreign event.
    if (def == &g_evvuv_refresh_teacher_school) return SendPage(user, false) || true;
    if (def == &g_evvuv_refresh_self_school) return SendPage(user, true) || true;
    if (def == &g_evvuv_get_request_teacher_list) return SendList(user) || true;
    if (def == &g_evvuv_register_request_teacher_list) return RegisterTeacher(user, true);
    if (def == &g_evvuv_unregister_request_teacher_list) return RegisterTeacher(user, false);
    if (def == &g_evvuv_request_enter_school) return RequestEnter(user, text(0));
    // Here the teacher's name is the second argument; the first is not read.
    if (def == &g_evvuv_request_teacher_from_list) return RequestEnter(user, text(1));
    if (def == &g_evvuv_invite_student) return Invite(user, text(0));
    // Plain integers sit in the low 32 bits of their word, hence the narrowing before the test.
    if (def == &g_evvuv_answer_invite_student) return Answer(user, text(0), int32_t(uint32_t(words[1])) != 0);
    if (def == &g_evvuv_accept_student) return Accept(user, id(0));
    if (def == &g_evvuv_kick_student) return Kick(user, id(0));
    if (def == &g_evvuv_leave_school) return Leave(user, id(0));
    if (def == &g_evvuv_report_grade) return Report(user, id(0));
    if (def == &g_evvuv_change_teacher_point) return ChangePoints(user, int32_t(uint32_t(words[0])));
    return false;
}

// The level is checked only on entering the list; leaving it needs nothing but being on it.
bool CQvSchool::RegisterTeacher(CGameUser& user, bool on) {
    const std::string& name = user.GetName();
    if (on) {
        if (user.GetAttr().Level < GetMinTeacherLev())
            return Refuse(user, ERR_TEACHER_LEVEL, "registers as a teacher below the teachers' level");
        if (IsRegistered(name)) return Refuse(user, ERR_REGISTERED, "registers as a teacher twice");
        m_listed.push_back({name, m_host.Now()});
        (void)SendList(user);
        // Called last, so that whatever the host runs here already finds the user in m_listed.
        // AddScriptedTeacher makes no such call.
        m_host.OnRegister(user);
        return true;
    }
    if (!IsRegistered(name)) return Refuse(user, ERR_NOT_REGISTERED, "leaves the teacher list it is not in");
    std::erase_if(m_listed, [&](const SListed& l) { return l.name == name; });
    (void)SendList(user);
    return true;
}

// The order of the checks decides which error the client sees when several rules are broken.
// Success ends in state 1 with a scripted teacher and in state 0 with a user, who then has to
// accept.
bool CQvSchool::RequestEnter(CGameUser& user, const std::string& teacher) {
    const std::string& me = user.GetName();
    if (teacher.empty() || teacher == me) return Refuse(user, ERR_SELF, "asks itself for teaching");
    // A waiting application blocks a second one just as a current teacher does; a graduated
    // relation does not.
    if (StudentOf(me, true) != nullptr) return Refuse(user, ERR_HAS_TEACHER, "asks for a teacher while it has one");
    const int32_t level = user.GetAttr().Level;
    const int32_t least = m_pConfig ? m_pConfig->GetMinStduentReqLev() : 5;
    const int32_t most = m_pConfig ? m_pConfig->GetMaxStduentReqLev() : 20;
    // Both bounds are included: with the built-in 5 and 20, levels 5 and 20 may ask while 4 and 21
    // are refused.
    if (level < least || level > most) return Refuse(user, ERR_STUDENT_LEVEL, "asks for a teacher outside the students' levels");
    const std::optional<SQvSchoolPerson> person = m_host.FindPerson(teacher);
    // A role can be known to the host and yet have no user in the world; only a scripted one can
    // answer without a user.
    if (!person || (person->user == nullptr && !person->scripted))
        return Refuse(user, ERR_OFFLINE, "asks a teacher who is not in the world");
    const int32_t cap = m_pConfig ? m_pConfig->GetMaxUngraduateStduentCnt() : 5;
    // With a limit of 5, a school with five students refuses. Applicants are not counted, so more
    // of them than free places can wait, and Accept checks the limit again.
    if (UngraduatedCount(teacher) >= cap) return Refuse(user, ERR_UNGRADUATED, "asks a teacher whose school is full");
    if (person->scripted) {
        // A scripted teacher takes the student at once.
        (void)Join(teacher, me, 1);
        const QvArg args[] = {QvArg(teacher.c_str()), QvArg(me.c_str())};
        (void)m_host.SendSchoolEvent(user, g_evdaz_request_teacher_success, 2, args);
        return SendPage(user, false) || true;
    }
    (void)Join(teacher, me, 0);
    (void)SendText(teacher, g_evdaz_school_notify_request_enter_school, me.c_str());
    (void)SendPageTo(teacher, true);
    return SendPage(user, false) || true;
}

// The scripted counterpart of RequestEnter. It checks neither levels nor the school's size; the
// size is checked when the teacher accepts. Failures come back as false for the script, without an
// error event.
bool CQvSchool::ScriptedRequest(int32_t teacherId, const std::string& name) {
    CGameUser* user = m_host.FindUser(teacherId);
    if (user == nullptr) return false;
    CGameUser& teacher = *user;
    const std::optional<SQvSchoolPerson> person = m_host.FindPerson(name);
    if (!person || !person->scripted || StudentOf(name, true) != nullptr) return false;
    (void)Join(teacher.GetName(), name, 0);
    const QvArg args[] = {QvArg(name.c_str())};
    (void)m_host.SendSchoolEvent(teacher, g_evdaz_school_notify_request_enter_school, 1, args);
    return SendPage(teacher, true);
}

// Only ever raises: a user at 40 asked for 30 stays at 40, and that returns true without sending
// anything. The upper limit of 127 keeps the value well inside int16_t.
bool CQvSchool::SetLevel(int32_t userObjectId, int32_t level) {
    CGameUser* user = m_host.FindUser(userObjectId);
    if (user == nullptr || level < 1 || level > 127) return false;
    if (user->GetAttr().Level >= level) return true;
    user->GetAttr().Level = int16_t(level);
    return m_host.SendAttributes(*user);
}

// Unlike a user's registration, this checks no level, and the person must be scripted.
bool CQvSchool::AddScriptedTeacher(const std::string& name) {
    const std::optional<SQvSchoolPerson> person = m_host.FindPerson(name);
    if (!person || !person->scripted || IsRegistered(name)) return false;
    m_listed.push_back({name, m_host.Now()});
    return true;
}

bool CQvSchool::Invite(CGameUser& user, const std::string& student) {
    const std::string& me = user.GetName();
    if (student.empty() || student == me) return Refuse(user, ERR_SELF, "invites itself");
    if (user.GetAttr().Level < GetMinTeacherLev())
        return Refuse(user, ERR_TEACHER_LEVEL, "invites a student below the teachers' level");
    const std::optional<SQvSchoolPerson> person = m_host.FindPerson(student);
    if (!person || (person->user == nullptr && !person->scripted))
        return Refuse(user, ERR_OFFLINE, "invites a student who is not in the world");
    // The invited role must have neither a teacher nor a waiting application; having graduated
    // does not stand in the way.
    if (StudentOf(student, true) != nullptr) return Refuse(user, ERR_HAS_TEACHER_OTHER, "invites another's student");
    if (person->scripted) {
        (void)Join(me, student, 1);
        const QvArg args[] = {QvArg(me.c_str()), QvArg(student.c_str())};
        (void)m_host.SendSchoolEvent(user, g_evdaz_teacher_add_student_success, 2, args);
        return SendPage(user, true) || true;
    }
    // Keyed by the student, so that Answer can look up by the answering user's own name; a
    // multimap lets invitations from several teachers wait side by side.
    m_invited.emplace(student, me);
    (void)SendText(student, g_evdaz_school_notify_invite_student, me.c_str());
    return true;
}

bool CQvSchool::Answer(CGameUser& user, const std::string& teacher, bool agree) {
    const std::string& me = user.GetName();
    auto range = m_invited.equal_range(me);
    // Searches only this user's invitations for the named teacher, so nobody can join a school by
    // answering an invitation that was never made.
    auto found = std::find_if(range.first, range.second, [&](const auto& entry) { return entry.second == teacher; });
    if (found == range.second) {
        // Sets the refusal text alone; no error event goes to the client here.
        m_strRefusal = "answers an invitation it was not sent";
        return true;
    }
    // The invitation is used up before the answer is looked at, so it is gone after a no and also
    // when the join is refused below.
    m_invited.erase(found);
    if (!agree) {
        (void)SendText(teacher, g_evdaz_student_deny_teacher_invite, me.c_str());
        return true;
    }
    // Checked again because the student may have found or asked another teacher between the
    // invitation and the answer.
    if (StudentOf(me, true) != nullptr) return Refuse(user, ERR_HAS_TEACHER, "takes a second teacher");
    (void)Join(teacher, me, 1);
    (void)SendText(teacher, g_evdaz_teacher_add_student_success, teacher.c_str(), me.c_str());
    (void)SendPageTo(teacher, true);
    return SendPage(user, false) || true;
}

// Turns a waiting line into a studying one in place, so the level and time noted when the student
// applied stay as they were.
bool CQvSchool::Accept(CGameUser& user, int64_t studentId) {
    SRelation* line = FindLine(user.GetName(), studentId);
    if (line == nullptr || line->state != 0) return Refuse(user, ERR_NOT_STUDENT, "accepts no applicant of its school");
    const int32_t cap = m_pConfig ? m_pConfig->GetMaxUngraduateStduentCnt() : 5;
    // The count leaves out this applicant, who is still in state 0. If the school is full, the
    // line stays waiting and can be accepted later.
    if (UngraduatedCount(user.GetName()) >= cap) return Refuse(user, ERR_UNGRADUATED, "accepts past its school's size");
    line->state = 1;
    const std::string student = line->student;
    const std::string teacher = user.GetName();
    const QvArg args[] = {QvArg(teacher.c_str()), QvArg(student.c_str())};
    (void)m_host.SendSchoolEvent(user, g_evdaz_teacher_add_student_success, 2, args);
    (void)SendText(student, g_evdaz_request_teacher_success, teacher.c_str(), student.c_str());
    (void)SendPageTo(student, false);
    return SendPage(user, true) || true;
}

// Works on waiting lines as well as studying ones, so it also turns an applicant down. A
// graduate's line cannot be removed this way.
bool CQvSchool::Kick(CGameUser& user, int64_t studentId) {
    SRelation* line = FindLine(user.GetName(), studentId);
    if (line == nullptr || line->state == 2) return Refuse(user, ERR_NOT_STUDENT, "kicks no student of its school");
    // The names are copied because line points into m_relations and is dead after the erase.
    const std::string student = line->student;
    const std::string teacher = user.GetName();
    std::erase_if(m_relations, [&](const SRelation& r) { return r.teacher == teacher && r.student == student && r.state != 2; });
    (void)SendText(student, g_evdaz_school_been_kicked_out_by_teacher, teacher.c_str());
    return SendPage(user, true) || true;
}

// Also withdraws an application that is still waiting. Teacher points already earned stay with the
// teacher.
bool CQvSchool::Leave(CGameUser& user, int64_t teacherId) {
    SRelation* mine = StudentOf(user.GetName(), true);
    // Without a relation there is no teacher either, so the one test below covers both a missing
    // school and an id that does not match.
    const std::optional<SQvSchoolPerson> teacher = mine != nullptr ? m_host.FindPerson(mine->teacher) : std::nullopt;
    if (!teacher || teacher->id != teacherId) return Refuse(user, ERR_NOT_STUDENT, "leaves a school it is not in");
    const std::string name = teacher->name;
    const std::string me = user.GetName();
    // The erase destroys the string behind mine, so from here on only the copies may be used.
    std::erase_if(m_relations, [&](const SRelation& r) { return r.teacher == name && r.student == me && r.state != 2; });
    const QvArg args[] = {QvArg(name.c_str())};
    (void)m_host.SendSchoolEvent(user, g_evdaz_school_leave_school_success, 1, args);
    (void)SendPageTo(name, true);
    return true;
}

// Pays the teacher one point per level gained since the last report. With 12 reported and level 15
// the grade is 3, and 7 points become 10; a second report at 15 is refused.
bool CQvSchool::Report(CGameUser& user, int64_t teacherId) {
    SRelation* mine = StudentOf(user.GetName(), true);
    const std::optional<SQvSchoolPerson> teacher = mine != nullptr ? m_host.FindPerson(mine->teacher) : std::nullopt;
    // mine may be read here because teacher is set only when mine is not null.
    if (!teacher || teacher->id != teacherId || mine->state != 1)
        return Refuse(user, ERR_NOT_STUDENT, "reports to a teacher it does not have");
    const int32_t grade = user.GetAttr().Level - mine->reportedLevel;
    if (grade <= 0) return Refuse(user, ERR_NO_GRADE, "reports no grade");
    // Moving the mark up to the current level keeps the same levels from being paid twice.
    mine->reportedLevel = user.GetAttr().Level;
    mine->last = m_host.Now();
    // A teacher without an entry starts at 0 here. The points are credited even when the teacher
    // is away; only the event and the page need a user.
    int32_t& points = m_points[teacher->name];
    points += grade;
    if (teacher->user != nullptr) {
        const QvArg args[] = {QvArg(grade), QvArg(points)};
        (void)m_host.SendSchoolEvent(*teacher->user, g_evdaz_teacher_point_change, 2, args);
        (void)SendPage(*teacher->user, true);
    }
    return SendPage(user, false) || true;
}

// Trades teacher points for credit at the rate of the NPC the user last talked to. The rate holds
// the force whose credit grows and the credit per point: 20 points at 5 give 100.
bool CQvSchool::ChangePoints(CGameUser& user, int32_t points) {
    const auto talked = m_lastTalk.find(user.GetId());
    const int32_t npcType = talked != m_lastTalk.end() ? m_host.NpcType(talked->second) : 0;
    const std::pair<int32_t, int32_t> rate =
        m_pConfig && npcType != 0 ? m_pConfig->GetTeacherPointToCredit(npcType) : std::pair<int32_t, int32_t>{0, 0};
    // Settings that did not load, no talk on record and a creature that is no NPC all end as a
    // rate of 0 and are refused here.
    if (rate.second <= 0) return Refuse(user, ERR_NOT_STUDENT, "spends teacher points away from the school NPC");
    int32_t& held = m_points[user.GetName()];
    // Refuses zero and negative amounts too, since a negative one would raise the balance at the
    // subtraction below.
    if (points <= 0 || points > held) return Refuse(user, ERR_POINTS, "spends more teacher points than it has");
    // Points are spent only for credit that grows: a force without a row, or
    // a credit at its maximum, keeps the points.
    const auto force = int16_t(rate.first);
    const uint32_t before = user.GetCredit(force);
    // The product is formed in 64 bits and capped: 3,000,000 points at 1,000 would be
    // 3,000,000,000, which becomes 2,147,483,647 instead of overflowing.
    user.AddCredit(force, int32_t(std::min<int64_t>(int64_t(points) * rate.second, INT32_MAX)));
    if (user.GetCredit(force) == before) return Refuse(user, ERR_CREDIT_FULL, "trades points for a credit that cannot grow");
    // Taken off only after the credit is known to have changed, so a refusal leaves the balance
    // untouched.
    held -= points;
    (void)m_host.SendAttributes(user);
    // The change goes out as a negative number, followed by what is left: spending 20 of 50 sends
    // -20 and 30.
    const QvArg args[] = {QvArg(-points), QvArg(held)};
    (void)m_host.SendSchoolEvent(user, g_evdaz_teacher_point_change, 2, args);
    return SendPage(user, true) || true;
}

// Reached through the NPC's link and not through Receive. A waiting applicant cannot graduate.
bool CQvSchool::Graduate(CGameUser& user) {
    SRelation* mine = StudentOf(user.GetName(), true);
    if (mine == nullptr || mine->state != 1) return Refuse(user, ERR_NOT_STUDENT, "graduates without a teacher");
    if (user.GetAttr().Level < GetGraduateLev()) return Refuse(user, ERR_GRADUATE_LEVEL, "graduates below the level");
    // The line is kept with state 2: it still shows in the teacher's school, but takes no place
    // there and lets the student find a new teacher. Report no longer accepts it, so levels must
    // be reported before graduating.
    mine->state = 2;
    mine->last = m_host.Now();
    const std::string teacher = mine->teacher;
    const std::string me = user.GetName();
    const QvArg args[] = {QvArg(me.c_str()), QvArg(teacher.c_str())};
    (void)m_host.SendSchoolEvent(user, g_evdaz_student_graduate_success, 2, args);
    (void)SendText(teacher, g_evdaz_student_graduate_success, me.c_str(), teacher.c_str());
    (void)SendPageTo(teacher, true);
    return SendPage(user, false) || true;
}

// Returns false for null, for text that does not parse and for foreign links, so the caller can
// offer them elsewhere. The refusal is cleared only once the text has parsed.
bool CQvSchool::Gurl(CGameUser& user, const char* text) {
    SGurl gurl = MakeEmptyGurl();
    if (text == nullptr || !gurl.Parse(text)) return false;
    m_strRefusal.clear();
    (void)Start();
    if (std::strcmp(gurl.szAddress, CRequestTeacherListEntry::KEYWORD) == 0) return SendList(user) || true;
    if (std::strcmp(gurl.szAddress, CGraduateEntry::KEYWORD) == 0) return Graduate(user);
    if (std::strcmp(gurl.szAddress, CTeacherPointToCredit::KEYWORD) == 0) {
        const auto talked = m_lastTalk.find(user.GetId());
        // Without a talk on record there is no NPC to name, so nothing is sent, yet the link
        // counts as handled.
        if (talked == m_lastTalk.end()) return true;
        (void)SendPage(user, true);   // the points the window shows
        // Sends the object id of the NPC last talked to; the later exchange does not take it from
        // the client but reads m_lastTalk again.
        const QvArg args[] = {QvArg(uint32_t(talked->second))};
        return m_host.SendSchoolEvent(user, g_evdaz_dialog_teacher_point_change_npc, 1, args) || true;
    }
    return false;
}
