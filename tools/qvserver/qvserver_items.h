#pragma once
// The scripted server's "item" system: the item requests a user's client
// sends (message 1017) played on the user's own bags and equipment with the
// shared item rules, each change told back as the item events the client
// reads (message 1014 to its item system): moves, splits, equipping and
// taking off, deleting and the use of an item ("daz_item_use_begin", then
// "daz_item_use_end" once the item's release time has passed, the item used
// up by one). Each role's bags and equipment are kept while the server runs
// and come back at its next entry; the client gets them whole at entry. The
// scenario's sethome(user, value) and callfriend(user, summoner, item, x, y)
// ask the user's client. give_item(user, class, count) puts a stack into the user's bags;
// composelist(user, skill, level) teaches the user's
// client the compose skill at that level and opens its compose window with
// the skill's recipes; each "vuv_item_compose" then runs the shared compose
// check, "daz_item_compose_begin", and 5000 ms later the shared composition,
// the changed cells and "daz_item_compose_end" with its result
// ("vuv_item_stop_compose" ends a running one with 0). "vuv_item_see_equipment"
// about another user in the world is answered with that user's equipment
// ("daz_item_other_equipment_data"); about anyone else it is refused. Main thread only;
// private to tools/qvserver.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CGameUser;
class CItemInstance;
class IQvDungeonHost;
namespace qv_base {
class QvDict;
class QvEventDef;
class QvLuaScript;
}  // namespace qv_base

// The item system's id in the client's world (data/client_game.ini).
constexpr uint8_t QVS_ITEM_SYSTEM_ID = 14;

class CQvItems {
public:
    // host: the world's user lookup and system-event sender.
    explicit CQvItems(IQvDungeonHost& host) : m_host(host) {}
    ~CQvItems();
    CQvItems(const CQvItems&) = delete;
    CQvItems& operator=(const CQvItems&) = delete;

    // The role's kept record goes into the entering user (true), or the user
    // keeps what it was given (false: the role's first entry).
    bool Restore(CGameUser& user, int64_t role);
    // The whole bags and equipment to the user's client.
    void SendAll(CGameUser& user);
    // The user's record is kept for the role.
    void Keep(CGameUser& user, int64_t role);
    // A request of the user's client; false when the event is none of the
    // item requests (the caller goes on), true when it was served or refused.
    bool Receive(CGameUser& user, const qv_base::QvEventDef* def, const uint64_t* words);
    // Ends the uses whose time has come.
    void Tick(uint32_t now);
    void Register(qv_base::QvLuaScript* scenario);
    // Hostile: unreadable items, positions outside the grid, lying counts.
    void SendHostile(CGameUser& user);
    // Why the last request was refused (empty: it was served).
    const std::string& GetRefusal() const { return m_strRefusal; }
    // The answers to the set-home and call-friend questions received.
    int32_t GetAnswerCount() const { return m_nAnswers; }
    static constexpr uint32_t COMPOSE_MS = 5000;
    // Teaches the user's client the compose skill at the level (1..255) and
    // opens its compose window with the skill's recipes; false when the user
    // or the skill is not there.
    bool OpenCompose(int32_t userId, int32_t skillId, int32_t level);
    // count items of the class (one stack, at most the class's stack size)
    // into the user's bags, the cell sent to its client; false when they do
    // not fit or the class is unknown.
    bool GiveItem(int32_t userId, int32_t classId, int32_t count);
    // The auction house's moves: the item of that runtime id out of the
    // user's bags (null when he has none), and an item into them (false, the
    // item kept by the caller, when it does not fit); the cell is sent.
    std::unique_ptr<CItemInstance> TakeItem(int32_t userId, uint32_t runtimeId);
    bool PutItem(int32_t userId, std::unique_ptr<CItemInstance>& item);
    // Compositions that ended with a product, since the start.
    int32_t GetComposeCount() const { return m_nComposed; }

private:
    struct SUse {
        int32_t userId = 0;
        int32_t bag = 0, row = 0, column = 0;
        uint32_t endAt = 0;
    };
    bool Send(int32_t userId, const qv_base::QvEventDef& event, int count, const void* args);
    void SendCell(CGameUser& user, int32_t bag, int32_t row, int32_t column);
    // "vuv_item_talent_levelup": a talent of a worn trump raised by the shared rules.
    bool RaiseTalent(CGameUser& user, int32_t slot, int32_t talentId);
    bool Refuse(const char* why);
    // The compose skill the scenario gave the user stands in the user's
    // skills while the shared compose rules run (the server's users keep no
    // skill instances between checks).
    struct SComposeSkill {
        int32_t skill = 0, level = 0;
    };
    bool RunWithComposeSkill(CGameUser& user, bool (*rule)(CGameUser&, int32_t), int32_t recipe);
    bool BeginCompose(CGameUser& user, int32_t recipe);
    void EndCompose(int32_t userId, int32_t recipe);
    void StopCompose(int32_t userId);
    // The cells that differ from the states taken before, as the client reads them.
    void SendChangedCells(CGameUser& user, const std::vector<uint64_t>& before);
    struct SCompose {
        int32_t userId = 0, recipe = 0;
        uint32_t endAt = 0;
    };

    IQvDungeonHost& m_host;
    std::unordered_map<int64_t, std::unique_ptr<qv_base::QvDict>> m_records;
    std::vector<SUse> m_uses;
    std::vector<SCompose> m_composes;
    std::unordered_map<int32_t, SComposeSkill> m_composeSkills;   // by user id
    int32_t m_nComposed = 0;
    uint32_t m_dwNow = 0;
    std::string m_strRefusal;
    int32_t m_nAnswers = 0;
};

// The scenario's item functions reach this while a scenario runs.
void QvsSetScenarioItems(CQvItems* items);
