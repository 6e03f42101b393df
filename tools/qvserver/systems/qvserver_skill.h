#pragma once
// The scripted server's "skill" system: a user's skills at entry (the sample
// skills of the role's school, as "daz_skill_added"), its skill uses played
// on the release handshake and the life-skill study and revive answers.
// "vuv_use_a_skill" is checked with the shared skill container and answered
// by "daz_skill_use_begin" and the phase events of the skill's release
// (pre-act, loading, launch); the launch of a harmful skill lands the
// damage list on the target (a beneficial one lands none), the end sends "daz_skill_use_end" with its reason. The scenario's
// skill_replies("early"|"late") puts the server's phase replies before or
// after the client's own phase ends (late by its second argument's
// milliseconds, 400 for 0). The hostile mode "release" adds phase
// events for no release, for the wrong phase and of the wrong kind. Main
// thread only; private to tools/qvserver.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class CGameUser;
class IQvDungeonHost;
namespace qv_base {
class QvEventDef;
class QvLuaScript;
}  // namespace qv_base

class CQvSkills {
public:
    // How much the late replies trail the client's phase end.
    static constexpr uint32_t LATE_MS = 400;

    explicit CQvSkills(IQvDungeonHost& host) : m_host(host) {}
    ~CQvSkills();
    CQvSkills(const CQvSkills&) = delete;
    CQvSkills& operator=(const CQvSkills&) = delete;

    // Loads the skill tables of the game's resource folders; false with the
    // reason when they do not load.
    bool Start(std::string& error);
    // Before the entry record: the role's mana is full (the scripted server
    // spends none), so the client's own checks let its skills go.
    void Prepare(CGameUser& user);
    // The school's sample skills to the entering user and its client.
    void OnEnter(CGameUser& user);
    void OnLeave(int32_t userId);
    // A request of the user's client; false when the event is none of the
    // skill requests (the caller goes on), true when it was served or refused.
    bool Receive(CGameUser& user, const qv_base::QvEventDef* def, const uint64_t* words);
    // Sends the phase replies whose time has come.
    void Tick(uint32_t now);
    void Register(qv_base::QvLuaScript* scenario);
    // Replies before (true) or after the client's phase ends.
    void SetEarlyReplies(bool early) { m_bEarly = early; }
    // How much a late reply trails the client's phase end.
    void SetLateMs(uint32_t ms) { m_dwLateMs = ms; }
    void SetHostile(bool hostile) { m_bHostile = hostile; }
    // Phase events for no release, sent to a user at once (hostile).
    void SendHostile(CGameUser& user);
    const std::string& GetRefusal() const { return m_strRefusal; }
    int32_t GetAnswerCount() const { return m_nAnswers; }
    int32_t GetUseCount() const { return m_nUses; }

private:
    struct SReply {
        uint32_t at = 0;
        int32_t userId = 0;
        int32_t skill = 0;
        int32_t step = 0;   // EStep
        int32_t targetId = 0;
    };
    enum EStep : int32_t { PREACT_END, PREACT_END_LOADING, LOADING_END, LAUNCH, USE_END };
    bool Send(int32_t userId, const qv_base::QvEventDef& event, int count, const void* args);
    bool SendPhase(int32_t userId, const qv_base::QvEventDef& event, int32_t kind, int32_t skill);
    bool Refuse(CGameUser& user, int32_t skill, const char* why);
    void EndUse(int32_t userId, int32_t skill, int8_t reason);
    void Schedule(uint32_t at, int32_t userId, int32_t skill, EStep step, int32_t targetId);
    // The user's use in progress is dropped: its phase replies are not sent.
    void CancelReplies(int32_t userId);
    void RunStep(const SReply& reply);
    bool IsBusy(int32_t userId) const;
    // The skill to the user's client ("daz_skill_added"); false without its row.
    bool Grant(int32_t userId, int32_t skillId);
    bool HasSkill(int32_t userId, int32_t skillId) const;

    IQvDungeonHost& m_host;
    std::unordered_map<int32_t, std::vector<int32_t>> m_granted;   // skill ids by user id
    std::unordered_map<int32_t, uint8_t> m_sequences;              // the last action sequence each user's client reported
    std::vector<SReply> m_replies;
    std::vector<SReply> m_due;   // kept to spare an allocation per tick
    uint32_t m_dwNow = 0;
    bool m_bEarly = false;
    uint32_t m_dwLateMs = LATE_MS;
    bool m_bHostile = false;
    std::string m_strRefusal;
    int32_t m_nAnswers = 0;
    int32_t m_nUses = 0;
};
