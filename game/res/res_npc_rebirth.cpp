/*
 * Loads the NPC rebirth table into a map keyed by npcId. Load finds the title line, drops the old
 * rows and passes each following line to ReadRow, which fills a local row that enters the map only
 * when it is complete and its id is new. A refused line makes the result false, but the remaining
 * lines are still read and kept, so false can also mean a partly filled table. Doubtful but
 * readable content, such as an unknown callback name, only logs a warning.
 */
#include "res_npc_rebirth.h"

#include "res_table.h"

#include <algorithm>
#include <cstdio>

namespace {

// The callbacks an NPC can subscribe to; any other name is read, kept and
// never called, so it is most likely a typing error in the table.
constexpr const char* kCallbackNames[] = {
    "OnDead",       "OnArrive",    "OnArrivePoint",     "OnHpLower",     "OnRecvDamage",  "OnTaskAccept",
    "OnTaskFinish", "OnCreate",    "OnFirstBeAttacked", "OnEnterBattle", "OnLeaveBattle", "OnStartDuel",
    "OnEndDuel",    "OnOpen",      "OnClose",           "OnRunaway",     "OnBeCaptured",
};

bool IsCallbackName(const std::string& name) {
    for (const char* known : kCallbackNames)
        if (name == known) return true;
    return false;
}

// "name a|b|c": false when a word is longer than its buffer.
bool ReadSpecialEvent(const std::string& piece, SSpecialEvent& event) {
    const size_t nameStart = piece.find_first_not_of(" \t\r\n\v\f");
    // A blank piece is no error: the name stays empty and ReadRow skips the event.
    if (nameStart == std::string::npos) return true;
    // The searches return npos when a word runs to the end, and min turns that into the text
    // length. In "OnHpLower 30|50" the name ends at 9 and the arguments run from 10 to 15; for
    // "OnDead" all later positions are 6 and the argument word is empty.
    const size_t nameEnd = std::min(piece.find_first_of(" \t\r\n\v\f", nameStart), piece.size());
    event.name = piece.substr(nameStart, nameEnd - nameStart);
    const size_t argsStart = std::min(piece.find_first_not_of(" \t\r\n\v\f", nameEnd), piece.size());
    const size_t argsEnd = std::min(piece.find_first_of(" \t\r\n\v\f", argsStart), piece.size());
    const std::string argWord = piece.substr(argsStart, argsEnd - argsStart);
    if (event.name.size() > NPC_SPECIAL_EVENT_WORD_MAX || argWord.size() > NPC_SPECIAL_EVENT_WORD_MAX) return false;
    std::vector<int32_t> values;
    if (!argWord.empty()) {
        for (const std::string& value : ResSplit(argWord, false, "|")) values.push_back(std::atoi(value.c_str()));
    } else {
        // A name without arguments is stored as if it had the single argument 0.
        values.push_back(0);
    }
    if (values.size() > size_t(NPC_SPECIAL_EVENT_ARGS))
        ResLogWarn("npc_rebirth.csv: special event %s has %d values, the first %d are kept\n", event.name.c_str(),
                   int32_t(std::min<size_t>(values.size(), 100000)), NPC_SPECIAL_EVENT_ARGS);
    // argCount is capped at the size of the args array, which keeps the copy below inside it;
    // further values are dropped.
    event.argCount = int32_t(std::min<size_t>(values.size(), NPC_SPECIAL_EVENT_ARGS));
    for (int32_t i = 0; i < event.argCount; ++i) event.args[i] = values[size_t(i)];
    return true;
}

// Returns false as soon as one column is refused, leaving the row half filled, so the caller must
// discard it.
bool ReadRow(CResLine& line, SNpcRebirth& row) {
    row.npcId = line.Int("npcId");
    row.aiType = line.Text("AIType");
    row.aiScript = line.Text("AIScript");
    row.circle = line.Int("Circle");
    row.date = line.Text("Date");
    row.faction = line.Int("Faction");
    row.isPatrol = line.Flag("IsPatrol");
    row.isDefaultPatrol = line.Flag("IsDefaultPatrol");
    row.isActive = line.Flag("IsActive");
    row.isBoss = line.Flag("IsBoss");
    row.viewRange = line.Int("ViewRange");
    row.controlRange = line.Int("ControlRange");
    row.moveRange = line.Int("MoveRange");
    row.courage = line.Int("Courage");
    row.lifeCycle = line.Int("LifeCycle");

    const std::string path = line.Text("PatrolPath");
    if (!path.empty()) {
        int32_t order = 0;
        for (const std::string& piece : ResSplit(path, true)) {
            int32_t x = 0;
            int32_t y = 0;
            if (std::sscanf(piece.c_str(), "%d %d", &x, &y) != 2) {
                return line.Refuse("PatrolPath",
                                   "\xB1\xED" "npc_rebirth.csv[\xD1\xB2\xC2\xDF\xC2\xB7\xBE\xB6]"
                                   "\xD7\xF8\xB1\xEA\xB8\xF1\xCA\xBD\xB3\xF6\xB4\xED, line=%d\n",
                                   line.GetIndex());
            }
            // The order numbers start at 1 because the counter is raised before use: "3 4;5 6"
            // gives points 1 and 2. Positions are stored scaled, unlike the underling numbers
            // below, which are kept as read.
            row.patrolPath.push_back({ResScalePosition(x), ResScalePosition(y), ++order});
        }
    } else if (row.isPatrol) {
        ResLogWarn("Npc [%d] is Patrol Type, Path Not Found\n", row.npcId);
        // A patrolling NPC without a path is turned into a standing one and its row is kept.
        row.isPatrol = false;
    }

    for (const std::string& piece : ResSplit(line.Text("Underling"), true)) {
        int32_t first = 0;
        int32_t second = 0;
        if (std::sscanf(piece.c_str(), "%d %d", &first, &second) != 2) {
            return line.Refuse("Underling",
                               "\xB1\xED" "npc_rebirth.csv[\xCB\xE6\xB4\xD3]"
                               "\xD7\xF8\xB1\xEA\xB8\xF1\xCA\xBD\xB3\xF6\xB4\xED, line=%d\n",
                               line.GetIndex());
        }
        row.underlings.emplace_back(first, second);
    }

    for (const std::string& piece : ResSplit(line.Text("SpecialEvent"), true)) {
        SSpecialEvent event;
        if (!ReadSpecialEvent(piece, event)) {
            return line.Refuse("SpecialEvent", "npc_rebirth.csv: a special event word is over %d characters\n",
                               int32_t(NPC_SPECIAL_EVENT_WORD_MAX));
        }
        if (event.name.empty()) continue;
        if (!IsCallbackName(event.name))
            ResLogWarn("npc_rebirth.csv: npc %d subscribes to an unknown callback %s\n", row.npcId, event.name.c_str());
        row.specialEvents.push_back(std::move(event));
    }

    row.relatedNpc = ResSplitInt(line.Text("RelatedNpc"), false);

    return true;
}

}  // namespace

// The pointer leads to the stored row and not to a copy, so it must not be held across a reload.
const SNpcRebirth* CNpcRebirthTable::Find(int32_t npcId) const {
    auto it = m_mapRows.find(npcId);
    return it == m_mapRows.end() ? nullptr : &it->second;
}

bool CNpcRebirthTable::Load(const char* fileName) {
    qv_base::QvCsv csv;
    if (!fileName || !csv.Load(fileName)) return false;
    const int32_t titleLine = csv.FindLine("ID");
    if (titleLine < 0) return false;
    // Clearing waits until the file has been read and its title line found, so a failed load up to
    // this point keeps the previous rows.
    Clear();
    const std::string name = fileName;
    bool ok = true;
    for (int32_t index = titleLine + 1; index < csv.GetLineCount(); ++index) {
        CResLine line(csv, index, name);
        SNpcRebirth row;
        if (!ReadRow(line, row)) {
            ok = false;
            continue;
        }
        // The first row with an id wins. A later one is refused and makes the load report failure.
        if (m_mapRows.count(row.npcId)) {
            ok = line.Refuse("npcId", "npc_rebirth.csv Error: ID [%d] \xD6\xD8\xB8\xB4\n", row.npcId);
            continue;
        }
        m_mapRows.emplace(row.npcId, std::move(row));
    }
    return ok;
}
