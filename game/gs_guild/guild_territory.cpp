/*
 * Keeps a guild's territory: its money and points, its buildings with their build times, and the
 * table of building classes that sets what each level costs. Table lines are parsed and checked
 * into rows, and a building finds its row by class id and keeps the pointer until the table serial
 * changes. The two Can... checks weigh a user's request against the row and the territory and
 * leave a refusal text, but they take no money and start nothing; FinishBuilding later ends the
 * work and raises the level. Changes to money and buildings are announced as events and mark the
 * territory dirty. Save and Load pass one dictionary through the buildings, the bank and its
 * history in turn.
 */
#include "guild_territory.h"

#include "game_user.h"
#include "game_world.h"
#include "gs_guild.h"
#include "guild.h"
#include "guild_bank.h"
#include "guild_events.h"
#include "qv_dict.h"
#include "qv_log.h"
#include "qv_math.h"
#include "qv_mem_block.h"
#include "qv_mem_packet.h"

#include <algorithm>
#include <cstdlib>

using qv_base::QvMemPacket;

namespace {

void TerrLogError(const char* text) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("%s", text);
}

// Class id, start, end and level as SGuildBuilding::Serialize writes them, 14 bytes. Load uses it
// to test the building count, so the two must change together.
constexpr int32_t BUILDING_BYTES = 2 + 4 + 4 + 4;

// The numbers of a list cell: pieces between ";" (empty pieces give 0); an
// empty cell gives an empty list.
std::vector<int32_t> IntList(const std::string& cell) {
    std::vector<int32_t> values;
    if (cell.empty()) return values;
    // atoi never refuses: "12a" gives 12 and a word gives 0. Position columns use the stricter
    // ParseNumber instead.
    for (const std::string& piece : ResSplit(cell, false, ";")) values.push_back(std::atoi(piece.c_str()));
    return values;
}

// A piece that is a whole number (decimal, optionally signed or with a fraction).
bool ParseNumber(const std::string& piece, float& out) {
    if (piece.empty()) return false;
    char* end = nullptr;
    const double value = std::strtod(piece.c_str(), &end);
    // Refuses text without a number and text with something after it, such as "12a". The range
    // test is written in the negative so that NaN, for which both comparisons are false, is
    // refused as well.
    if (end == piece.c_str() || *end != 0 || !(value > -1e9 && value < 1e9)) return false;
    out = float(value);
    return true;
}

// "x;y" into (x, y, 0); false unless the piece holds exactly two numbers.
bool ParsePosition(const std::string& piece, qv_base::QvVector3& out) {
    const std::vector<std::string> parts = ResSplit(piece, false, ";");
    float x = 0, y = 0;
    // "120;45.5" gives (120, 45.5, 0), while "120" and "1;2;3" are refused. On false, out keeps
    // its old value.
    if (parts.size() != 2 || !ParseNumber(parts[0], x) || !ParseNumber(parts[1], y)) return false;
    out = qv_base::QvVector3(x, y, 0.0f);
    return true;
}

qv_base::QvVector3 Direction(int32_t value) {
    qv_base::QvVector3 out;
    // Only the low 8 bits count, so 259 gives the same direction as 3, and -1 the same as 255.
    qv_base::qvmDirectionVector16(out, uint8_t(value & 0xFF));
    return out;
}

// The building packets of the stored form (one to write, one to read: a
// load narrows a packet's limits), made once and reused.
QvMemPacket& BuildingPacket() {
    static QvMemPacket packet(8192, 1024);
    return packet;
}
QvMemPacket& BuildingReadPacket() {
    static QvMemPacket packet(8192, 1024);
    return packet;
}

}  // namespace

// ---- the building table ----

namespace {

// One line into the row; false (logged) when the line does not hold.
bool ReadGuildBuildingLine(CResLine& line, CGuildBuildingClass* row, bool overlay) {
    // With overlay set no column is read here, but the checks below still run on what the row
    // already holds.
    if (!overlay) {
        row->m_wId = uint16_t(line.Int("ID"));
        row->m_strName = line.Text("Name");
        row->m_strDesc = line.Text("Desc");
        row->m_nNpcId = line.Int("NpcId");
        row->m_NpcPos = qv_base::QvVector3(0, 0, 0);
        qv_base::QvVector3 pos;
        // A position that cannot be read falls back to the origin, whereas a bad piece in
        // FriendNpcPos refuses the whole line.
        if (ParsePosition(line.Text("NpcPos"), pos)) row->m_NpcPos = pos;
        row->m_NpcDir = Direction(line.Int("NpcDir"));
        row->m_FriendNpcIds = IntList(line.Text("FriendNpc"));
        row->m_FriendNpcPos.clear();
        const std::string friendPos = line.Text("FriendNpcPos");
        if (!friendPos.empty()) {
            for (const std::string& piece : ResSplit(friendPos, false, "|")) {
                if (!ParsePosition(piece, pos))
                    return line.Refuse("FriendNpcPos", "[CGameResTable_GuildBuilding::LoadLine] a FriendNpcPos piece is not two numbers\n");
                row->m_FriendNpcPos.push_back(pos);
            }
        }
        row->m_FriendNpcDir.clear();
        for (int32_t dir : IntList(line.Text("FriendNpcDir"))) row->m_FriendNpcDir.push_back(Direction(dir));
        row->m_NeedClasses = IntList(line.Text("Condition_Need"));
        row->m_NeedLevels = IntList(line.Text("Condition_NeedLevel"));
        row->m_nOfficial = line.Int("Condition_Official");
        row->m_nMaxLevel = line.Int("MaxLevel");
        row->m_NeedTime = IntList(line.Text("LevelUpNeed_Time"));
        row->m_NeedMoney = IntList(line.Text("LevelUpNeed_Money"));
        row->m_NeedScore = IntList(line.Text("LevelUpNeed_Score"));
        row->m_NeedMember.clear();
        const std::string members = line.Text("LevelUpNeed_MemberLev");
        if (!members.empty()) {
            for (const std::string& piece : ResSplit(members, false, ";")) {
                const std::vector<std::string> parts = ResSplit(piece, false, "|");
                // Each piece is a pair: "20|5" asks for 5 members of level 20 or higher, which
                // HasResources tests.
                if (parts.size() != 2) return false;
                row->m_NeedMember.emplace_back(std::atoi(parts[0].c_str()), std::atoi(parts[1].c_str()));
            }
        }
    }
    // An ID of -1 also ends up here, as narrowing to 16 bits turns it into 65535.
    if (row->m_wId == 65535) return false;
    // The three friend lists are read side by side, entry i of each describing the same NPC, so
    // their lengths must match.
    if (row->m_FriendNpcPos.size() != row->m_FriendNpcIds.size() ||
        row->m_FriendNpcDir.size() != row->m_FriendNpcIds.size()) {
        TerrLogError("[CGameResTable_GuildBuilding::LoadLine] FriendNpc \xB8\xF6\xCA\xFD\xD3\xEB FriendNpcPos/FriendNpcDir \xB8\xF6\xCA\xFD\xB2\xBB\xD2\xBB\xD6\xC2\n");
        return false;
    }
    // Entry i of the levels belongs to entry i of the classes: classes 2;3 with levels 1;4 ask for
    // building 2 at level 1 and building 3 at level 4.
    if (row->m_NeedLevels.size() != row->m_NeedClasses.size()) {
        TerrLogError("[CGameResTable_GuildBuilding::LoadLine] Condition_Need \xB8\xF6\xCA\xFD\xD3\xEB Condition_NeedLevel \xB8\xF6\xCA\xFD\xB2\xBB\xD2\xBB\xD6\xC2\n");
        return false;
    }
    // Both checks read entry 0 of the per-level lists, so a class needs a level.
    if (row->m_nMaxLevel < 1)
        return line.Refuse("MaxLevel", "[CGameResTable_GuildBuilding::LoadLine] MaxLevel %d is below 1\n",
                           row->m_nMaxLevel);
    // Entry i holds the cost of going from level i to i + 1, and entry 0 that of a new building. A
    // MaxLevel of 3 thus needs exactly three entries, 0 to 2, in each list.
    const size_t levels = size_t(row->m_nMaxLevel);
    if (row->m_NeedTime.size() != levels || row->m_NeedMoney.size() != levels || row->m_NeedScore.size() != levels ||
        row->m_NeedMember.size() != levels) {
        TerrLogError("[CGameResTable_GuildBuilding::LoadLine] \xC9\xFD\xBC\xB6\xD0\xE8\xD2\xAA\xB5\xC4 \xCA\xB1\xBC\xE4/\xBD\xF0\xC7\xAE/\xB7\xB1\xC8\xD9\xB6\xC8 \xD3\xEB \xD7\xEE\xB4\xF3\xB5\xC8\xBC\xB6 \xB2\xBB\xD2\xBB\xD6\xC2\n");
        return false;
    }
    return true;
}

}  // namespace

bool CGameResTable_GuildBuilding::LoadLine(CResLine& line, CGuildBuildingClass* row, bool overlay) {
    // A line of an id already loaded is read into that id's row: read into a
    // copy, a refused line leaves the row as it was (its per-level lists
    // still as long as its MaxLevel).
    CGuildBuildingClass read = *row;
    if (!ReadGuildBuildingLine(line, &read, overlay)) return false;
    *row = std::move(read);
    return true;
}

// Sorted by id so the result does not depend on the order in which the table keeps its rows. The
// pointers are borrowed and last only as long as those rows.
std::vector<const CGuildBuildingClass*> CGameResTable_GuildBuilding::GetSortedRows() const {
    std::vector<const CGuildBuildingClass*> rows;
    rows.reserve(GetRows().size());
    for (const auto& entry : GetRows()) rows.push_back(entry.second.get());
    std::sort(rows.begin(), rows.end(),
              [](const CGuildBuildingClass* a, const CGuildBuildingClass* b) { return a->m_wId < b->m_wId; });
    return rows;
}

// ---- buildings ----

namespace {
// Lets buildings notice that the rows they point to may be gone: GetClass looks its row up again
// when its saved number differs from this one.
uint32_t g_nBuildingTableSerial = 1;
}  // namespace

uint32_t GetGuildBuildingTableSerial() { return g_nBuildingTableSerial; }
// Has to be called whenever the table's rows are replaced, or GetClass would go on returning
// pointers to the old ones.
void NextGuildBuildingTableSerial() { ++g_nBuildingTableSerial; }

const CGuildBuildingClass* SGuildBuilding::GetClass() {
    // A null pointer does not count as a cached answer, so a class that was not found is looked up
    // again on each call.
    if (!m_pClass || m_nClassTable != g_nBuildingTableSerial) {
        CGsGuild* system = GetGuildSystem();
        m_pClass = system ? system->FindBuildingClass(m_wClassId) : nullptr;
        m_nClassTable = g_nBuildingTableSerial;
    }
    return m_pClass;
}

CGameObject* SGuildBuilding::GetNpc(CGameWorld* world) const {
    // The building keeps an object id rather than a pointer, and 0 means it has no NPC. Callers
    // must be ready for null.
    return world && m_nNpcId != 0 ? world->FindObject(m_nNpcId) : nullptr;
}

// Level 1 with no build times describes a finished building; level 0 is left to one still being
// built for the first time.
void SGuildBuilding::Reset() {
    m_wClassId = 0;
    m_dwBuildStart = 0;
    m_dwBuildEnd = 0;
    m_nNpcId = 0;
    m_pClass = nullptr;
    m_nLevel = 1;
}

// Carries the four stored fields in either direction. NPC ids are not among them.
bool SGuildBuilding::Serialize(QvMemPacket* packet) {
    if (!packet) return false;
    packet->Serialize(m_wClassId);
    packet->Serialize(m_dwBuildStart);
    packet->Serialize(m_dwBuildEnd);
    packet->Serialize(m_nLevel);
    // The class id may just have changed while the table serial did not, so the cached row has to
    // be dropped by hand.
    if (packet->GetMode() == QvMemPacket::MODE_READ) m_pClass = nullptr;
    return !packet->IsError();
}

// ---- the territory ----

CGuildTerritory::CGuildTerritory()
    : m_pBank(std::make_unique<CGuildBank>(this)), m_pHistory(std::make_unique<CGuildBankHistory>(this)) {}

// The bank and the history were built with a pointer to this territory, so they are taken down
// explicitly while its other members still exist. The bags go before the bank that holds them.
CGuildTerritory::~CGuildTerritory() {
    m_Buildings.clear();
    m_pBank->RemoveAllBags();
    m_pBank.reset();
    m_pHistory.reset();
}

// Looked up by id on each call instead of being held, so it gives null when the guild system is
// not there or does not find the guild.
CGuild* CGuildTerritory::GetGuild() const {
    CGsGuild* system = GetGuildSystem();
    return system ? system->FindGuild(m_llGuildId) : nullptr;
}

// Returns what was really added, which is less than asked near the cap: 30 below it, adding 100
// gives 30. An amount of 0, below 0 or above the cap changes nothing and returns 0.
int32_t CGuildTerritory::AddMoney(int32_t amount, bool notify) {
    if (amount <= 0 || amount > GUILD_COUNTER_MAX) return 0;
    const int32_t before = m_nMoney;
    // Summed in 64 bits, since two large 32-bit values could overflow before the cap is applied.
    m_nMoney = int32_t(std::min<int64_t>(int64_t(m_nMoney) + amount, GUILD_COUNTER_MAX));
    const int32_t added = m_nMoney - before;
    // Sent after the balance has changed and with the real difference, so a listener reading the
    // territory sees the new amount.
    if (notify) SendGuildEvent(g_evguildbank_money_changed, this, added);
    m_bDirty = true;
    return added;
}

// Takes what there is: with 50 held, asking for 80 takes and returns 50. A caller that needs the
// full amount must check the balance first or compare the result.
int32_t CGuildTerritory::SubMoney(int32_t amount, bool notify) {
    if (amount <= 0) return 0;
    const int32_t taken = std::min(amount, m_nMoney);
    m_nMoney -= taken;
    // The same event as for adding, with the change given as a negative number.
    if (notify) SendGuildEvent(g_evguildbank_money_changed, this, -taken);
    m_bDirty = true;
    return taken;
}

// Follows the same cap and return rules as AddMoney, but raises no event.
int32_t CGuildTerritory::AddGuildPoints(int32_t amount) {
    if (amount <= 0 || amount > GUILD_COUNTER_MAX) return 0;
    const int32_t before = m_nGuildPoints;
    m_nGuildPoints = int32_t(std::min<int64_t>(int64_t(m_nGuildPoints) + amount, GUILD_COUNTER_MAX));
    m_bDirty = true;
    return m_nGuildPoints - before;
}

int32_t CGuildTerritory::SubGuildPoints(int32_t amount) {
    if (amount <= 0) return 0;
    const int32_t taken = std::min(amount, m_nGuildPoints);
    m_nGuildPoints -= taken;
    m_bDirty = true;
    return taken;
}

// The second argument is a null pointer because no building is concerned; the building events
// below pass theirs in that place.
void CGuildTerritory::NotifyCreated() {
    SendGuildEvent(g_evguildterr_created, this, static_cast<void*>(nullptr));
    m_bDirty = true;
}

// Like the three notices after it, this also sets the dirty flag, whether or not the event goes
// out. Code that changes a building and then calls the matching notice need not set the flag
// itself.
void CGuildTerritory::NotifyNewBuildingBegin(SGuildBuilding* building) {
    SendGuildEvent(g_evguildterr_building_new_begin, this, building);
    m_bDirty = true;
}

void CGuildTerritory::NotifyNewBuildingEnd(SGuildBuilding* building) {
    SendGuildEvent(g_evguildterr_building_new_end, this, building);
    m_bDirty = true;
}

void CGuildTerritory::NotifyUpdateBuildingBegin(SGuildBuilding* building) {
    SendGuildEvent(g_evguildterr_building_update_begin, this, building);
    m_bDirty = true;
}

void CGuildTerritory::NotifyUpdateBuildingEnd(SGuildBuilding* building) {
    SendGuildEvent(g_evguildterr_building_update_end, this, building);
    m_bDirty = true;
}

// Returns the first match. AddBuilding uses it to refuse a second building of the same class.
SGuildBuilding* CGuildTerritory::FindBuilding(int32_t classId) const {
    for (const auto& building : m_Buildings)
        if (building->m_wClassId == classId) return building.get();
    return nullptr;
}

// Matches a building's main NPC as well as its friend NPCs. Pass a nonzero id, since a building
// without an NPC holds 0 and would match it.
SGuildBuilding* CGuildTerritory::FindBuildingByNpc(int32_t npcObjectId) const {
    for (const auto& building : m_Buildings) {
        if (building->m_nNpcId == npcObjectId) return building.get();
        const std::vector<int32_t>& friends = building->m_FriendNpcIds;
        if (std::find(friends.begin(), friends.end(), npcObjectId) != friends.end()) return building.get();
    }
    return nullptr;
}

// A nonzero end time marks work in progress. Both Can... checks ask this for the whole territory,
// so they refuse a second job while one is running.
bool CGuildTerritory::IsBuilding() const {
    for (const auto& building : m_Buildings)
        if (building->m_dwBuildEnd != 0) return true;
    return false;
}

// Taken by reference so that ownership moves only on success: after false the caller still holds
// the building, after true its pointer is empty.
bool CGuildTerritory::AddBuilding(std::unique_ptr<SGuildBuilding>& building) {
    if (!building || FindBuilding(building->m_wClassId)) return false;
    m_Buildings.push_back(std::move(building));
    m_bDirty = true;
    return true;
}

// Calling it twice adds nothing, because AddBuilding refuses a class that is already there.
void CGuildTerritory::AddDefaultBuilding() {
    auto building = std::make_unique<SGuildBuilding>();
    building->m_wClassId = GUILD_BUILDING_DEFAULT;
    building->m_nLevel = 1;
    (void)AddBuilding(building);   // a refused record is freed with the pointer
}

// Returns false in every case, so a check can set its text and leave in one statement.
bool CGuildTerritory::Refuse(const char* key) {
    if (key) m_strError = GuildRawText(key);
    return false;
}

// The level is the building's current one and serves as the index of the next step's cost: 0 for a
// new building, 2 for going from level 2 to 3. Nothing is taken here.
bool CGuildTerritory::HasResources(const CGuildBuildingClass& row, int32_t level) const {
    if (!row.HasLevelEntry(level)) return false;
    const size_t i = size_t(level);
    // The table gives money in units of 10000, so an entry of 5 asks for 50000. The 64-bit product
    // keeps entries above 214748 from overflowing.
    if (int64_t(m_nMoney) < int64_t(row.m_NeedMoney[i]) * 10000) return false;
    if (m_nGuildPoints < row.m_NeedScore[i]) return false;
    const auto& need = row.m_NeedMember[i];
    // A pair with a part below 1 sets no condition on members, so the guild is not even looked up.
    if (need.first < 1 || need.second < 1) return true;
    const CGuild* guild = GetGuild();
    return guild && guild->CountMembersFromLevel(need.first) >= need.second;
}

// False with an empty m_strError means the request does not apply at all, such as an unknown class
// or a user of another guild. False with a text is a refusal that can be shown to the user.
bool CGuildTerritory::CanBuildNew(CGameUser* user, int32_t classId) {
    m_strError.clear();
    const SGuildMember* member = user ? user->GetGuildMember() : nullptr;
    if (!member || !user->GetGuild() || user->GetGuild()->GetId() != m_llGuildId) return false;
    CGsGuild* system = GetGuildSystem();
    const CGuildBuildingClass* row = system ? system->FindBuildingClass(classId) : nullptr;
    if (!row || FindBuilding(classId)) return false;
    if (member->m_nOfficial < row->m_nOfficial) return Refuse("GUILDTERR_BUILD_OFFICIAL_FAIL");
    for (size_t i = 0; i < row->m_NeedClasses.size() && i < row->m_NeedLevels.size(); ++i) {
        const SGuildBuilding* need = FindBuilding(row->m_NeedClasses[i]);
        // A needed building still under its first construction has level 0 and so does not meet a
        // demand for level 1.
        if (!need || need->m_nLevel < row->m_NeedLevels[i]) return false;
    }
    if (IsBuilding()) return Refuse("GUILDTERR_BUILD_ALREADY");
    // Tested apart from the resources, so a row without that entry is refused without the text
    // about missing resources.
    if (!row->HasLevelEntry(0)) return false;
    return HasResources(*row, 0) ? true : Refuse("GUILDTERR_RES_FAIL");
}

bool CGuildTerritory::CanUpgradeBuilding(CGameUser* user, int32_t classId) {
    m_strError.clear();
    const SGuildMember* member = user ? user->GetGuildMember() : nullptr;
    if (!member || !user->GetGuild() || user->GetGuild()->GetId() != m_llGuildId) return false;
    CGsGuild* system = GetGuildSystem();
    const CGuildBuildingClass* row = system ? system->FindBuildingClass(classId) : nullptr;
    const SGuildBuilding* building = FindBuilding(classId);
    if (!row || !building) return false;
    if (member->m_nOfficial < row->m_nOfficial) return Refuse("GUILDTERR_BUILD_OFFICIAL_FAIL");
    // With a MaxLevel of 3, levels 1 and 2 can still go up, paying by entries 1 and 2 of the
    // lists.
    if (building->m_nLevel >= row->m_nMaxLevel) return Refuse("GUILDTERR_BUILD_COMPLETE");
    if (IsBuilding()) return Refuse("GUILDTERR_BUILD_ALREADY");
    // A level outside the per-level lists (a damaged record) cannot be upgraded.
    if (!row->HasLevelEntry(building->m_nLevel)) return false;
    return HasResources(*row, building->m_nLevel) ? true : Refuse("GUILDTERR_RES_FAIL");
}

// Does nothing unless work is in progress. As the end time is cleared at once, a second call
// returns false and cannot raise the level twice.
bool CGuildTerritory::FinishBuilding(SGuildBuilding* building) {
    if (!building || building->m_dwBuildEnd == 0) return false;
    building->m_dwBuildStart = 0;
    building->m_dwBuildEnd = 0;
    // Level 0 tells a first construction from an upgrade and decides which of the two end notices
    // is sent.
    if (building->m_nLevel == 0) {
        building->m_nLevel = 1;
        NotifyNewBuildingEnd(building);
    } else {
        if (building->m_nLevel < INT32_MAX) ++building->m_nLevel;
        NotifyUpdateBuildingEnd(building);
    }
    // Brings down a level beyond the table: a stored 5 with a MaxLevel of 3 is raised to 6 and
    // then set to 3. Without a row the level stays as it is.
    if (const CGuildBuildingClass* row = building->GetClass())
        building->m_nLevel = std::min(building->m_nLevel, row->m_nMaxLevel);
    // Done after the cap, so the hall already has its final level when the guild syncs to it.
    if (building->m_wClassId == GUILD_BUILDING_HALL) {
        if (CGuild* guild = GetGuild()) guild->SyncLevelFromHall();
    }
    m_bDirty = true;
    return true;
}

void CGuildTerritory::Reset() {
    m_llGuildId = 0;
    m_nMoney = 0;
    m_nGuildPoints = 0;
    m_bDirty = false;
}

bool CGuildTerritory::Serialize(QvMemPacket* packet) {
    if (!packet) return false;
    // Goes through locals, so a read that fails leaves the territory's own values alone.
    // Buildings, bank and history are not part of this form.
    int64_t id = m_llGuildId;
    int32_t money = m_nMoney, points = m_nGuildPoints;
    packet->Serialize(id);
    packet->Serialize(money);
    packet->Serialize(points);
    if (packet->GetMode() == QvMemPacket::MODE_READ && !packet->IsError()) {
        m_llGuildId = id;
        // Limits received values to the range AddMoney and SubMoney keep: -5 becomes 0.
        m_nMoney = std::clamp(money, 0, GUILD_COUNTER_MAX);
        m_nGuildPoints = std::clamp(points, 0, GUILD_COUNTER_MAX);
    }
    return !packet->IsError();
}

// The building list is flattened before the first key is set. The bank and the history then add
// their own keys to the same dictionary, so false from either comes after the others were written,
// and the dictionary must not be stored.
bool CGuildTerritory::Save(qv_base::QvDict* dict) {
    if (!dict) return false;
    QvMemPacket& packet = BuildingPacket();
    packet.BeginWrite();
    packet.WriteValue(uint16_t(std::min<size_t>(m_Buildings.size(), 0xFFFF)));
    for (const auto& building : m_Buildings)
        if (!building->Serialize(&packet)) return false;
    qv_base::QvMemBlock flat;
    if (!flat.StorePacket(packet)) return false;
    dict->GetOrAdd("deleted")->SetByte(0);
    dict->GetOrAdd("guildid")->SetInt64(m_llGuildId);
    // This key and "lumber" are written as a constant 0, and Load does not read them.
    dict->GetOrAdd("exp")->SetInt(0);
    dict->GetOrAdd("money")->SetInt(m_nMoney);
    dict->GetOrAdd("lumber")->SetInt(0);
    dict->GetOrAdd("guildpoints")->SetInt(m_nGuildPoints);
    dict->SetBinary("building", flat.GetData(), flat.GetSize());
    if (!m_pBank->Save(dict)) {
        TerrLogError("[CGuildTerritory::Save] Save GuildBank Error!\n");
        return false;
    }
    if (!m_pHistory->Save(dict)) {
        TerrLogError("[CGuildTerritory::Save] Save GuildBankHistory Error!\n");
        return false;
    }
    return true;
}

// Id, money and points are set before the blobs are checked, so after false the territory may hold
// a mix of new and old values.
bool CGuildTerritory::Load(qv_base::QvDict* dict) {
    if (!dict) return false;
    m_llGuildId = ReadGuildId64(dict, "guildid");
    m_nMoney = std::clamp(dict->GetInt("money", 0), 0, GUILD_COUNTER_MAX);
    m_nGuildPoints = std::clamp(dict->GetInt("guildpoints", 0), 0, GUILD_COUNTER_MAX);
    const void* data = nullptr;
    int32_t length = 0;
    // The blob is required even for a territory without buildings, for which Save still stores a
    // count of 0.
    if (!dict->GetBinary("building", &data, &length) || !data || length <= 0) return false;
    QvMemPacket& packet = BuildingReadPacket();
    if (!packet.LoadFromBuffer(data, length)) return false;
    packet.BeginRead();
    uint16_t count = 0;
    if (!packet.ReadValue(count)) return false;
    // Three buildings need 3 * 14 = 42 bytes after the count. Checking this before the reserve
    // below keeps a false count from asking for memory.
    if (int64_t(count) * BUILDING_BYTES > packet.GetByteLimit() - packet.GetBytePos()) {
        TerrLogError("[CGuildTerritory::Load] the building count is more than the record holds\n");
        return false;
    }
    std::vector<std::unique_ptr<SGuildBuilding>> buildings;
    buildings.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        auto building = std::make_unique<SGuildBuilding>();
        if (!building->Serialize(&packet)) return false;
        buildings.push_back(std::move(building));
    }
    // The old buildings are freed only now, after every new one was read, and pointers to them end
    // here. A failure in the bank or the history below does not bring them back.
    m_Buildings = std::move(buildings);
    if (!m_pBank->Load(dict)) {
        TerrLogError("[CGuildTerritory::Load] Load GuildBank Error!\n");
        return false;
    }
    if (!m_pHistory->Load(dict)) {
        TerrLogError("[CGuildTerritory::Load] Load GuildBankHistory Error!\n");
        return false;
    }
    return true;
}
