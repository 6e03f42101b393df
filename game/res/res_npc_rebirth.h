#pragma once
// The NPC rebirth table: each placed NPC's AI settings, patrol path,
// underlings, special events and related NPCs, keyed by "npcId" and held by
// value. It has its own reader: no line is skipped and a repeated npc id fails
// the load. Main thread only.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct SPatrolPoint {
    int32_t x = 0;
    int32_t y = 0;
    int32_t order = 0;
};

constexpr int NPC_SPECIAL_EVENT_ARGS = 8;
// The longest word of a special event, as its fixed buffers allow.
constexpr size_t NPC_SPECIAL_EVENT_WORD_MAX = 127;

struct SSpecialEvent {
    std::string name;
    int32_t argCount = 0;
    int32_t args[NPC_SPECIAL_EVENT_ARGS] = {};
};

struct SNpcRebirth {
    int32_t npcId = 0;
    std::string aiType;
    std::string aiScript;
    int32_t circle = 0;
    std::string date;
    int32_t faction = 0;
    bool isPatrol = false;
    bool isDefaultPatrol = false;
    bool isActive = false;
    bool isBoss = false;
    int32_t viewRange = 0;
    int32_t controlRange = 0;
    int32_t moveRange = 0;
    int32_t courage = 0;
    int32_t lifeCycle = 0;
    std::vector<std::pair<int32_t, int32_t>> underlings;
    std::vector<SPatrolPoint> patrolPath;
    std::vector<SSpecialEvent> specialEvents;
    std::vector<int32_t> relatedNpc;
};

class CNpcRebirthTable {
public:
    // False without a message when the file cannot be read or has no "ID" cell;
    // false after a logged message for a bad line (rows before it stay).
    [[nodiscard]] bool Load(const char* fileName);
    void Clear() { m_mapRows.clear(); }
    const SNpcRebirth* Find(int32_t npcId) const;
    size_t GetRowCount() const { return m_mapRows.size(); }

private:
    std::unordered_map<int32_t, SNpcRebirth> m_mapRows;
};
