#pragma once
// The scripted server's school: teacher and student relations per role
// (users of the world, roles of the roles file and scripted players), the
// list of roles registered as teachers looking for students, and the
// teacher points a teacher spends on credit at the school NPC. The
// requests and invitations of the client's "school" system are answered
// with the school's events: an online user is asked (an invitation or an
// applicant), a scripted player answers yes at once. The scenario's
// school_teacher(name) lists a scripted player as a teacher,
// school_request(user, name) has a scripted player ask to enter the user's
// school and school_level(user, level) raises a user's level to at least
// level (its client told); OnSchoolRegister(user) runs when a user registers as a teacher.
// The three entries of the school NPC ("rtl", "graduate", "tptc") arrive as
// their links. Levels, limits and rates come from "config/school.lua".
// Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CGameUser;
class CGSSchool;
namespace qv_base {
class QvEventDef;
class QvLuaScript;
class QvScriptMgr;
struct QvArg;
}  // namespace qv_base

// The school system's id in the client's world (data/client_game.ini).
constexpr uint8_t QVS_SCHOOL_SYSTEM_ID = 16;

// A role as the school sees it.
struct SQvSchoolPerson {
    int64_t id = 0;
    std::string name;
    int32_t level = 1;
    int32_t party = 0;
    CGameUser* user = nullptr;   // null when not in the world
    bool scripted = false;       // a scripted player: answers yes at once
};

class IQvSchoolHost {
public:
    virtual ~IQvSchoolHost() = default;
    // The user of that object id in the world, or null.
    virtual CGameUser* FindUser(int32_t objectId) = 0;
    // A role by name (in the world, in the roles file or scripted); nullopt for none.
    virtual std::optional<SQvSchoolPerson> FindPerson(std::string_view name) = 0;
    // A server event to the user's "school" system.
    virtual bool SendSchoolEvent(CGameUser& user, const qv_base::QvEventDef& event, int count,
                                 const qv_base::QvArg* args) = 0;
    // The NPC type (its table row) of the creature, 0 when it is no NPC.
    virtual int32_t NpcType(int32_t objectId) = 0;
    // The user's attributes (its credit) to its client.
    virtual bool SendAttributes(CGameUser& user) = 0;
    // Seconds since 1970.
    virtual uint32_t Now() = 0;
    virtual void Warn(const std::string& line) = 0;
    virtual void OnRegister(CGameUser& user) = 0;
};

class CQvSchool {
public:
    // The error codes the client shows.
    enum EError : int32_t {
        ERR_OFFLINE = 1,
        ERR_HAS_TEACHER_OTHER = 2,
        ERR_FULL = 3,
        ERR_UNGRADUATED = 4,
        ERR_HAS_TEACHER = 5,
        ERR_NOT_STUDENT = 6,
        ERR_STUDENT_LEVEL = 7,
        ERR_TEACHER_LEVEL = 8,
        ERR_REFUSED = 9,
        ERR_SELF = 10,
        ERR_REGISTERED = 12,
        ERR_NOT_REGISTERED = 13,
        ERR_POINTS = 14,
        ERR_NO_GRADE = 15,
        ERR_GRADUATE_LEVEL = 16,
        ERR_CREDIT_FULL = 17,
    };

    explicit CQvSchool(IQvSchoolHost& host);
    ~CQvSchool();
    CQvSchool(const CQvSchool&) = delete;
    CQvSchool& operator=(const CQvSchool&) = delete;

    // The settings from DIR/local/common/config/school.lua (the locale's
    // first); without them the sample's values hold.
    void SetDirs(const std::string& localeDir, const std::string& commonDir);
    void SetSystemId(uint8_t id) { m_cSystem = id; }
    // Binds school_teacher() and school_request() to the scenario.
    void Register(qv_base::QvLuaScript* scenario);

    // The school requests ("vuv_*"); false when the event is none of them.
    bool Receive(CGameUser& user, const qv_base::QvEventDef* def, const uint64_t* words);
    // The NPC entries' links ("rtl:", "graduate:", "tptc:"); false for any other.
    bool Gurl(CGameUser& user, const char* text);
    // The NPC the user talked with last (the exchange's rate is its).
    void Talked(int32_t userId, int32_t npcId) { m_lastTalk[userId] = npcId; }
    const std::string& GetRefusal() const { return m_strRefusal; }

    // school_teacher(name): a scripted player joins the teacher list.
    bool AddScriptedTeacher(const std::string& name);
    // school_request(user, name): the scripted player asks to enter the user's school.
    bool ScriptedRequest(int32_t teacherObjectId, const std::string& name);
    // school_level(user, level): the user's level raised to at least level,
    // sent to its client; false for no such user or a level outside 1..127.
    bool SetLevel(int32_t userObjectId, int32_t level);

    struct SRelation {
        std::string teacher;
        std::string student;
        int32_t state = 0;          // 0 waiting, 1 student, 2 graduated
        int32_t reportedLevel = 0;  // the level the last report counted up to
        uint32_t since = 0;
        uint32_t last = 0;
    };
    const std::vector<SRelation>& GetRelations() const { return m_relations; }
    int32_t GetTeacherPoints(const std::string& name) const;
    void SetTeacherPoints(const std::string& name, int32_t points) { m_points[name] = points; }
    bool IsRegistered(const std::string& name) const;
    int32_t GetMinTeacherLev() const;
    int32_t GetGraduateLev() const;

private:
    bool Start();
    bool Error(CGameUser& user, int32_t code);
    bool Refuse(CGameUser& user, int32_t code, const std::string& why);
    bool SendPage(CGameUser& user, bool self);
    bool SendList(CGameUser& user);
    bool SendPageTo(const std::string& name, bool self);
    bool SendText(const std::string& to, const qv_base::QvEventDef& event, const char* a, const char* b = nullptr);
    SRelation* StudentOf(const std::string& student, bool current);
    SRelation* FindLine(const std::string& teacher, int64_t studentId);
    int32_t UngraduatedCount(const std::string& teacher) const;
    bool Join(const std::string& teacher, const std::string& student, int32_t state);
    bool RequestEnter(CGameUser& user, const std::string& teacher);
    bool Invite(CGameUser& user, const std::string& student);
    bool Answer(CGameUser& user, const std::string& teacher, bool agree);
    bool Accept(CGameUser& user, int64_t studentId);
    bool Kick(CGameUser& user, int64_t studentId);
    bool Leave(CGameUser& user, int64_t teacherId);
    bool Report(CGameUser& user, int64_t teacherId);
    bool RegisterTeacher(CGameUser& user, bool on);
    bool ChangePoints(CGameUser& user, int32_t points);
    bool Graduate(CGameUser& user);

    IQvSchoolHost& m_host;
    uint8_t m_cSystem = QVS_SCHOOL_SYSTEM_ID;
    std::string m_strLocaleDir;
    std::string m_strCommonDir;
    bool m_bStarted = false;
    std::unique_ptr<qv_base::QvScriptMgr> m_pScripts;
    std::unique_ptr<CGSSchool> m_pConfig;
    std::vector<SRelation> m_relations;
    struct SListed {
        std::string name;
        uint32_t since = 0;
    };
    std::vector<SListed> m_listed;
    std::map<std::string, int32_t> m_points;
    // Invitations waiting for the invited user's answer: student -> teachers.
    std::multimap<std::string, std::string> m_invited;
    std::map<int32_t, int32_t> m_lastTalk;
    std::string m_strRefusal;
};
