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
// ("daz_item_other_equipment_data"); about anyone else it is refused.
// give_coloured(user, class, colour, attrib) gives one item of a colour with
// that colour attribute; take_item(user, class, count) takes items away.
// The crafting operations run the shared checks and operations on the
// server's bags: "vuv_item_enchant", "vuv_item_identify", "vuv_item_fuse"
// and "vuv_item_smithing" are answered with the changed cells, the purse
// (smithing's fee) and their result event; one the shared check refuses is
// refused with a line and no answer. craft_show(user, "enchant" |
// "identify" | "smithing") opens that window in the user's client.
// "vuv_update_weapon" starts a practice ("daz_item_update_weapon_begin"), a
// step every PRACTICE_STEP_MS turns the purse and nimbus into the item's
// practice nimbus (the cell and the purse sent) until the shared step ends
// it, "vuv_stop_update_weapon" or the user's leave does
// ("daz_item_update_weapon_end"). give_nimbus(user, amount) adds to a user's
// nimbus. Main thread only; private to tools/qvserver.
#include "qv_clock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CGameUser;
class CItemContainer;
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
    // A colour (1..7) with its attribute row makes an item with lines to identify.
    bool GiveItem(int32_t userId, int32_t classId, int32_t count, int32_t colour = 0, int32_t colourAttrib = 0);
    // The auction house's moves: the item of that runtime id out of the
    // user's bags (null when he has none), and an item into them (false, the
    // item kept by the caller, when it does not fit); the cell is sent.
    std::unique_ptr<CItemInstance> TakeItem(int32_t userId, uint32_t runtimeId);
    bool PutItem(int32_t userId, std::unique_ptr<CItemInstance>& item);
    // Compositions that ended with a product, since the start.
    int32_t GetComposeCount() const { return m_nComposed; }

    // The purse and nimbus of a user to his client (smithing's fee, a
    // practice step); without it they reach the client at the next change.
    void SetAttributeSender(std::function<bool(CGameUser&)> send) { m_sendAttributes = std::move(send); }
    static constexpr uint32_t PRACTICE_STEP_MS = 500;
    // "enchant", "identify" or "smithing": that window's show event to the
    // user's client; false for another name or no such user.
    bool ShowCraftWindow(int32_t userId, const std::string& window);
    bool GiveNimbus(int32_t userId, int32_t amount);
    // Takes count items of the class out of the user's bags (the cells
    // sent); false when he holds fewer.
    bool TakeItems(int32_t userId, int32_t classId, int32_t count);
    // Crafting operations that ran, and practices running now.
    int32_t GetCraftCount() const { return m_nCrafted; }
    size_t GetPracticeCount() const { return m_practices.size(); }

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
    // The crafting requests (qvserver_items_craft.cpp); true when the event is one of them.
    bool ReceiveCraft(CGameUser& user, const qv_base::QvEventDef* def, const uint64_t* words);
    bool Enchant(CGameUser& user, uint32_t itemId, uint32_t stoneId, uint32_t catalystId);
    bool Identify(CGameUser& user, const uint64_t* words);
    bool Fuse(CGameUser& user, const uint64_t* words);
    bool Smith(CGameUser& user, const uint64_t* words);
    bool StartPractice(CGameUser& user, uint32_t runtimeId);
    bool StopPractice(CGameUser& user, uint32_t runtimeId);
    void StepPractices();
    bool IsPractising(int32_t userId, int32_t bag, int32_t row, int32_t column) const;
    // The practice of that user ended on the container's side: its end event.
    void EndPractice(int32_t userId, int32_t bag, int32_t row, int32_t column);
    // The cell of the item of that runtime id, where the bags still hold it.
    void SendItemCell(CGameUser& user, uint32_t runtimeId);
    void SendAttributes(CGameUser& user);
    // Every cell's runtime id and count, to tell which cells an operation changed.
    static std::vector<uint64_t> CellsOf(CItemContainer& bags);
    // The practice's clock: the server loop's tick (the engine's tick does
    // not run in the server), the rest as the platform reads it.
    class CPracticeClock final : public qv_base::QvClock {
    public:
        explicit CPracticeClock(const uint32_t& now) : m_now(now) {}
        uint32_t TickMs() const override;
        int64_t TimeSeconds() const override;
        void LocalNow(qv_base::QvDateTime& out) const override;
        uint64_t PerfCounter() const override;
        double PerfFrequency() const override;

    private:
        const uint32_t& m_now;
    };
    std::unique_ptr<CPracticeClock> m_pPracticeClock;
    struct SPractice {
        int32_t userId = 0;
        int32_t bag = 0, row = 0, column = 0;
        uint32_t nextStep = 0;
    };

    IQvDungeonHost& m_host;
    std::unordered_map<int64_t, std::unique_ptr<qv_base::QvDict>> m_records;
    std::vector<SUse> m_uses;
    std::vector<SCompose> m_composes;
    std::unordered_map<int32_t, SComposeSkill> m_composeSkills;   // by user id
    int32_t m_nComposed = 0;
    std::vector<SPractice> m_practices;
    std::function<bool(CGameUser&)> m_sendAttributes;
    int32_t m_nCrafted = 0;
    uint32_t m_dwNow = 0;
    std::string m_strRefusal;
    int32_t m_nAnswers = 0;
};

// The scenario's item functions reach this while a scenario runs.
void QvsSetScenarioItems(CQvItems* items);
