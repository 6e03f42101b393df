/*
 * Turns the cells of dungeon, war area, death punishment, privilege and IP range lines into row
 * fields, and adds lookups by name, state and address to the lookup by id. A LoadLine that meets a
 * cell it cannot accept returns through line.Refuse at once, with the fields before it already
 * set. The dungeon table also copies each accepted row into m_vecOrdered, and these copies share
 * their compiled condition pointers with the rows in the map. Its Clear must therefore release the
 * conditions once and empty both sides. Where several death punishment or IP rows match, the
 * lowest id decides.
 */
#include "res_rules.h"

#include "misc_dotted_address.h"
#include "res_expr.h"

#include <cstdio>
#include <unordered_set>

// Writes address only on success, so a caller's value survives a refused text.
bool ResParseIpAddress(const std::string& text, uint32_t* address) {
    const std::vector<std::string> parts = ResSplit(text, false, ".");
    if (parts.size() != 4) return false;
    for (const std::string& part : parts) {
        // At most three digits also keeps atoi below 1000, so the range check cannot be upset by
        // overflow.
        if (part.empty() || part.size() > 3) return false;
        for (char c : part) {
            // atoi would accept a leading blank or sign, so each character is checked first.
            if (c < '0' || c > '9') return false;
        }
        if (std::atoi(part.c_str()) > 255) return false;
    }
    // A trailing dot may not show up as a part of its own, so it is looked for in the whole text.
    // back() is valid here because four non-empty parts mean the text is not empty.
    if (text.back() == '.') return false;
    *address = ParseDottedAddress(text);
    return true;
}

// By the time the base destructor runs, a virtual call no longer reaches this class, so the
// conditions have to be released here.
CGameResTableEctype::~CGameResTableEctype() { Clear(); }

void CGameResTableEctype::Clear() {
    // The copies own the compiled conditions; a row read twice shares some
    // between its copies, so each is released once.
    std::unordered_set<qv_base::QvExpr*> released;
    for (SEctypeInfo& copy : m_vecOrdered) {
        for (qv_base::QvExpr* expr : copy.enterConditions) {
            // insert reports true only the first time a pointer is seen, which is what limits the
            // release to once.
            if (released.insert(expr).second) GetResExprManager().ReleaseExpr(expr);
        }
    }
    m_vecOrdered.clear();
    for (auto& [id, row] : GetRows()) {
        (void)id;
        // The map rows hold the same pointers, released just above, so their lists must be emptied
        // as well or they would point at freed conditions.
        row->enterConditions.clear();
    }
}

// The pointer leads into m_vecOrdered, so loading another line or calling Clear can invalidate it.
const SEctypeInfo* CGameResTableEctype::FindByName(const std::string& name) const {
    for (const SEctypeInfo& row : m_vecOrdered) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

// The row may already hold an earlier line of the same id, so plain fields are overwritten while
// conditions are added to those present. Both positions are checked before any condition is
// compiled, and nothing after that refuses the line, so every compiled condition ends up in a copy
// that Clear can release.
bool CGameResTableEctype::LoadLine(CResLine& line, SEctypeInfo* row, bool) {
    row->sceneResId = line.Int("SceneResID");
    row->name = line.Text("Name");
    row->faction = line.Int("Faction");
    row->reqLev = line.Int("ReqLev");
    struct Position {
        const char* column;
        const char* message;
        int32_t* out;
    };
    const Position positions[] = {
        {"BornPos", "CGameResTableEctype: parse \xB3\xF6\xC9\xFA\xB5\xE3 error.\n", row->bornPos},
        {"ExitPos", "CGameResTableEctype: parse \xCD\xCB\xB3\xF6\xB5\xE3 error.\n", row->exitPos},
    };
    for (const Position& position : positions) {
        int32_t xyz[3] = {};
        // Parsed into locals first, so a cell such as "10,20", which yields two numbers, leaves
        // the position in the row untouched.
        if (std::sscanf(line.Cell(position.column), "%d,%d,%d", &xyz[0], &xyz[1], &xyz[2]) < 3) {
            return line.Refuse(position.column, "%s", position.message);
        }
        for (int i = 0; i < 3; ++i) position.out[i] = ResScalePosition(xyz[i]);
    }
    int32_t items[5] = {};
    // Fewer than five numbers are accepted: "7,8" gives 7, 8, 0, 0, 0, because items starts at
    // zero.
    std::sscanf(line.Cell("ReqItem"), "%d,%d,%d,%d,%d", &items[0], &items[1], &items[2], &items[3], &items[4]);
    for (int i = 0; i < 5; ++i) row->reqItem[i] = items[i];
    row->exitScene = line.Text("ExitScene");
    // Stored as sixty times the cell, so 15 becomes 900. The product is formed in double, where a
    // large cell cannot overflow an int.
    row->limit = ResTruncate(double(line.Int("Limit")) * 60.0);
    row->minChr = line.Int("MinChr");
    row->maxChr = line.Int("MaxChr");

    // Reset first, because a row read again would otherwise keep the flags of its earlier line.
    // "OnTimer;OnEnterBattle" gives 4 | 1 = 5, and an unknown name adds nothing.
    row->eventFlags = 0;
    for (const std::string& piece : ResSplit(line.Text("Event"), true)) {
        if (piece == "OnEnterBattle") row->eventFlags |= ECTYPE_EVENT_ON_ENTER_BATTLE;
        else if (piece == "OnLeaveBattle") row->eventFlags |= ECTYPE_EVENT_ON_LEAVE_BATTLE;
        else if (piece == "OnTimer") row->eventFlags |= ECTYPE_EVENT_ON_TIMER;
        else if (piece == "OnLaunchSelfScript") row->eventFlags |= ECTYPE_EVENT_ON_LAUNCH_SELF_SCRIPT;
    }

    const std::string conditions = line.Text("EnterContidion");
    if (conditions.empty()) {
        // The dropped pointers are not lost: the copy made of the earlier line still holds them
        // until Clear.
        row->enterConditions.clear();
    } else {
        for (const std::string& piece : ResSplit(conditions, false)) {
            if (piece.empty()) continue;
            if (qv_base::QvExpr* expr = ResCompile(piece)) row->enterConditions.push_back(expr);
        }
    }
    static const char* const ERROR_COLUMNS[] = {"EnterError1", "EnterError2", "EnterError3",
                                                "EnterError4", "EnterError5", "EnterError6"};
    for (const char* column : ERROR_COLUMNS) row->enterErrors.push_back(line.Text(column));
    // Must stay last, as the copy takes the row as it is at this moment.
    m_vecOrdered.push_back(*row);
    return true;
}

bool CGameResTableWarArea::LoadLine(CResLine& line, SWarAreaInfo* row, bool) {
    row->id = line.Int("ID");
    row->name = line.Text("Name");
    row->duration = line.Int("Duration");
    // Empty pieces are skipped, so "1;;2" gives the areas 1 and 2.
    for (int32_t area : ResSplitInt(line.Text("Areas"), true)) row->areas.push_back(area);
    row->flagAreas = line.Int("FlagAreas");
    // The folder is put in front even of an empty cell, so an unset name reads as the bare folder
    // and not as an empty string.
    row->npcAssign = m_strCommonDir + line.Text("NpcAssign");
    row->commonNpcAssign = m_strCommonDir + line.Text("CommonNpcAssign");
    struct Node {
        const char* column;
        float* out;
    };
    const Node nodes[] = {{"RebornNode", row->rebornNode}, {"TransNode", row->transNode}};
    for (const Node& node : nodes) {
        // Skipping empty pieces means ";" has no numbers and is refused, while a third number is
        // accepted and ignored.
        const std::vector<int32_t> values = ResSplitInt(line.Text(node.column), true);
        if (values.size() < 2) {
            return line.Refuse(node.column, "war_area.csv: %s needs two numbers\n", node.column);
        }
        // A cell of "5;7" becomes 100, 140 and 0; the third coordinate never comes from the file.
        node.out[0] = float(double(values[0]) * 20.0);
        node.out[1] = float(double(values[1]) * 20.0);
        node.out[2] = 0.0f;
    }
    return true;
}

bool CGameResTableDeadPunish::LoadLine(CResLine& line, SDeadPunish* row, bool) {
    row->id = line.Int("ID");
    row->pkState = line.Int("PkState");
    struct Punish {
        const char* column;
        float* out;
    };
    const Punish punishes[] = {{"PkDeadPunish", row->pkDeadPunish},
                               {"SkillDeadPunish", row->skillDeadPunish},
                               {"AutoDeadPunish", row->autoDeadPunish},
                               {"MurderDeadPunish", row->murderDeadPunish}};
    for (const Punish& punish : punishes) {
        // Empty pieces are kept here as 0, so that "0.1;;0.3" still has three values, each in its
        // place. Skipping them would move 0.3 into the second place.
        const std::vector<float> values = ResSplitFloat(line.Text(punish.column), false);
        if (values.size() != 3) {
            return line.Refuse(punish.column, "dead_punish.csv: %s needs three values, has %d\n", punish.column,
                               int32_t(values.size()));
        }
        for (int i = 0; i < 3; ++i) punish.out[i] = values[size_t(i)];
    }
    return true;
}

// Returns null when no row has the state. With rows 4 and 2 in the same state, row 2 is returned.
const SDeadPunish* CGameResTableDeadPunish::FindByPkState(int32_t pkState) const {
    const SDeadPunish* found = nullptr;
    // The map's own order decides between rows of one state; the lowest id is
    // taken so the answer does not depend on the hash layout.
    for (const auto& [id, row] : GetRows()) {
        if (row->pkState == pkState && (!found || id < found->id)) found = row.get();
    }
    return found;
}

bool CGameResTablePrivCfg::LoadLine(CResLine& line, SPrivCfg* row, bool) {
    row->priv = line.Int("priv");
    row->namePrefix = line.Text("NamePrefix");
    row->showInClient = line.Flag("ShowInClient");
    row->worldChatLimit = line.Flag("WorldChatLimit");
    row->isGM = line.Flag("IsGM");
    return true;
}

bool CGameResTableIpSpecial::LoadLine(CResLine& line, SIpSpecial* row, bool) {
    // The id is cut to 16 bits, and GetFactor compares this cut id when ranges overlap.
    row->id = int16_t(line.Int("ID"));
    row->ipStart = line.Text("IpStart");
    row->ipEnd = line.Text("IpEnd");
    if (row->ipStart.empty()) return line.Refuse("IpStart", "ip_special.csv: IpStart is empty\n");
    // A missing end means a range of one address. This has to come before the end is parsed, since
    // an empty text would be refused.
    if (row->ipEnd.empty()) row->ipEnd = row->ipStart;
    if (!ResParseIpAddress(row->ipStart, &row->rangeStart)) {
        return line.Refuse("IpStart", "ip_special.csv: IpStart is not a dotted address\n");
    }
    if (!ResParseIpAddress(row->ipEnd, &row->rangeEnd)) {
        return line.Refuse("IpEnd", "ip_special.csv: IpEnd is not a dotted address\n");
    }
    row->expRate = line.Double("ExpRate");
    return true;
}

// Both ends belong to the range, so a row whose start equals its end matches exactly one address.
// Addresses outside every range get 1.0, which leaves a multiplied value unchanged.
double CGameResTableIpSpecial::GetFactor(uint32_t address) const {
    const SIpSpecial* found = nullptr;
    for (const auto& [id, row] : GetRows()) {
        (void)id;
        if (address >= row->rangeStart && address <= row->rangeEnd && (!found || row->id < found->id)) {
            found = row.get();
        }
    }
    return found ? found->expRate : 1.0;
}
