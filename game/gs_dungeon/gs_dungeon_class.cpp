/*
 * Turns the lines of the dungeon table into class rows: cells are split into numbers and points,
 * entry conditions are compiled, and the class script is loaded and bound to the dungeon system.
 * LoadLine clears the row before filling it and refuses the line at the first malformed cell, with
 * whatever was read so far still in the row. A row holds its compiled conditions and its script
 * until Clear or its destructor gives them back, so the script manager must outlive the rows.
 */
#include "gs_dungeon_class.h"

#include "gs_dungeon.h"
#include "qv_expression.h"
#include "qv_script.h"
#include "qv_script_mgr.h"
#include "res_expr.h"

#include <cstdlib>

namespace {

// Table texts (GBK): "dungeon table: ActorEnterPos format error" and the like.
constexpr const char* TEXT_ENTER_POS = "\xBE\xBA\xBC\xBC\xB1\xED\xB8\xF1\xD6\xD0" "ActorEnterPos\xB8\xF1\xCA\xBD\xB4\xED\xCE\xF3\n";
// The literals are split after the last escape because a hex escape takes in every hex digit that
// follows it: joined up, the "A" of the column name would become part of the escape.
constexpr const char* TEXT_RETURN_POS = "\xBE\xBA\xBC\xBC\xB1\xED\xB8\xF1\xD6\xD0" "ActorReturnPos\xB8\xF1\xCA\xBD\xB4\xED\xCE\xF3\n";
constexpr const char* TEXT_REVIVE_POS1 = "\xBE\xBA\xBC\xBC\xB1\xED\xB8\xF1\xD6\xD0" "ActorRevivePos1\xB8\xF1\xCA\xBD\xB4\xED\xCE\xF3\n";
constexpr const char* TEXT_REVIVE_POS2 = "\xBE\xBA\xBC\xBC\xB1\xED\xB8\xF1\xD6\xD0" "ActorRevivePos2\xB8\xF1\xCA\xBD\xB4\xED\xCE\xF3\n";
constexpr const char* TEXT_COUNT_LIMIT = "\xBE\xBA\xBC\xBC\xB1\xED\xB8\xF1\xD6\xD0" "CreatureCountLimit\xB5\xC4\xB8\xF6\xCA\xFD\xB2\xBB\xCA\xC7" "2\n";
constexpr int32_t ENTER_ERROR_COUNT = 10;

// A piece that does not start with a number counts as 0, and digits after a decimal point are
// dropped: "5;;7.9" gives 5, 0 and 7. Callers therefore check how many pieces there are, not what
// they contain.
std::vector<int32_t> SplitInts(const std::string& text, char separator) {
    std::vector<int32_t> values;
    for (const std::string& piece : SplitDungeonCell(text, separator)) values.push_back(std::atoi(piece.c_str()));
    return values;
}

// "x y z" as a float point; false unless exactly three numbers.
bool ParsePoint(const std::string& text, qv_base::QvVector3& point) {
    // Pieces are separated by exactly one space. "10 20 30" gives three, but a doubled space adds
    // an empty piece and the point is refused.
    const std::vector<int32_t> v = SplitInts(text, ' ');
    if (v.size() != 3) return false;
    point = {float(v[0]), float(v[1]), float(v[2])};
    return true;
}

}  // namespace

std::vector<std::string> SplitDungeonCell(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    // Empty pieces in the middle are kept and a separator at the end adds none: "a;;b;" gives "a",
    // "" and "b". An empty text gives no pieces at all.
    while (start < text.size()) {
        const size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            pieces.push_back(text.substr(start));
            break;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

bool IsDungeonDataPath(const std::string& path) {
    // A leading slash or backslash, or a colon anywhere as in a drive letter, would make the path
    // something other than relative to the script root.
    if (path.empty() || path[0] == '/' || path[0] == '\\' || path.find(':') != std::string::npos) return false;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = path.find_first_of("/\\", start);
        const std::string piece = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Only a whole component of two dots is refused: "script/../x.lua" fails, while
        // "script/a..b.lua" passes. Both kinds of slash separate components.
        if (piece == "..") return false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return true;
}

bool ParseDungeonEnterPositions(const std::string& text, std::vector<qv_base::QvVector3>& points,
                                std::vector<int32_t>& directions) {
    // The third number is a direction, not a height, and the height is set to 0. "100 200 3;110
    // 210 4" gives the points (100, 200, 0) and (110, 210, 0) with directions 3 and 4. Entries are
    // appended to both lists together, and those before a malformed one stay there when false is
    // returned.
    for (const std::string& entry : SplitDungeonCell(text, ';')) {
        const std::vector<int32_t> v = SplitInts(entry, ' ');
        if (v.size() != 3) return false;
        points.push_back({float(v[0]), float(v[1]), 0.0f});
        directions.push_back(v[2]);
    }
    return true;
}

CDungeonClass::~CDungeonClass() {
    ReleaseConditions();
    ReleaseScript();
}

void CDungeonClass::ReleaseConditions() {
    // Each entry is set to null once released, so a second call releases nothing twice. The list
    // keeps its length until Reset empties it.
    for (qv_base::QvExpr*& expr : m_listEnterConditions) {
        if (expr) GetResExprManager().ReleaseExpr(expr);
        expr = nullptr;
    }
}

void CDungeonClass::ReleaseScript() {
    if (m_pScript && m_pScriptMgr) m_pScriptMgr->UnloadScript(m_pScript);
    m_pScript = nullptr;
}

// With release false, the pointers to the conditions and the script are just forgotten and nothing
// is given back. The refusal texts and the return and revive positions are left alone here; Clear
// resets those as well.
void CDungeonClass::Reset(bool release) {
    m_nId = 0;
    m_strName.clear();
    m_strScriptFile.clear();
    m_bOpen = m_bShow = false;
    m_nType = m_nPvType = m_nMaxCount = m_nJoinLimit = m_nSceneId = 0;
    m_listEnterPos1.clear();
    m_listEnterDir1.clear();
    m_listEnterPos2.clear();
    m_listEnterDir2.clear();
    m_nCreatureCountLimit[0] = m_nCreatureCountLimit[1] = 0;
    // Has to happen before the list is cleared and the script pointer set to null below, or
    // nothing would be left to release.
    if (release) {
        ReleaseConditions();
        ReleaseScript();
    }
    // The list holds no released (null) entries: a row's conditions are all live.
    m_listEnterConditions.clear();
    m_pScript = nullptr;
}

void CDungeonClass::Clear() {
    Reset(true);
    m_listEnterErrors.clear();
    m_vActorReturnPos = m_vActorRevivePos1 = m_vActorRevivePos2 = {0, 0, 0};
}

std::string CDungeonClass::GetEnterError(int32_t index) const {
    if (index < 0 || index >= int32_t(m_listEnterErrors.size())) return {};
    return m_listEnterErrors[size_t(index)];
}

// At least one position for the first side is required, while the second side may have none. Each
// position needs a direction at the same index, so the lists can be walked together.
bool CGameResTableDungeon::IsValidRow(const CDungeonClass& row) {
    return !row.m_listEnterPos1.empty() && row.m_listEnterDir1.size() == row.m_listEnterPos1.size() &&
           row.m_listEnterDir2.size() == row.m_listEnterPos2.size();
}

bool CGameResTableDungeon::LoadLine(CResLine& line, CDungeonClass* row, bool reload) {
    // A reload reads no cells: the row keeps its data, conditions and script, and only its
    // validity is checked again.
    if (reload) return IsValidRow(*row);
    // A repeated ID is read into a row cleared completely: no conditions of
    // the earlier reading and exactly ten refusal texts.
    row->Clear();
    // The ID is narrowed to 16 bits, so table IDs have to lie between -32768 and 32767 to be found
    // under the number written in the table.
    row->m_nId = int16_t(line.Int("ID"));
    row->m_strName = line.Text("Name");
    row->m_bOpen = line.Flag("bOpen");
    row->m_bShow = line.Flag("bShow");
    row->m_nType = line.Int("Type");
    row->m_nPvType = line.Int("PvType");
    row->m_nMaxCount = line.Int("MaxCount");
    row->m_nJoinLimit = line.Int("JoinLimit");
    row->m_strScriptFile = line.Text("ScriptFile");
    row->m_nSceneId = line.Int("SceneId");

    const std::string id = line.Text("ID");
    if (!line.IsEmpty("ActorEnterPos1") &&
        !ParseDungeonEnterPositions(line.Text("ActorEnterPos1"), row->m_listEnterPos1, row->m_listEnterDir1))
        return line.Refuse("ActorEnterPos1", "%s", TEXT_ENTER_POS);
    if (!line.IsEmpty("ActorEnterPos2") &&
        !ParseDungeonEnterPositions(line.Text("ActorEnterPos2"), row->m_listEnterPos2, row->m_listEnterDir2))
        return line.Refuse("ActorEnterPos2", "%s", TEXT_ENTER_POS);
    if (!line.IsEmpty("ActorReturnPos") && !ParsePoint(line.Text("ActorReturnPos"), row->m_vActorReturnPos))
        return line.Refuse("ActorReturnPos", "%s", TEXT_RETURN_POS);
    if (!line.IsEmpty("ActorRevivePos1") && !ParsePoint(line.Text("ActorRevivePos1"), row->m_vActorRevivePos1))
        return line.Refuse("ActorRevivePos1", "%s", TEXT_REVIVE_POS1);
    if (!line.IsEmpty("ActorRevivePos2") && !ParsePoint(line.Text("ActorRevivePos2"), row->m_vActorRevivePos2))
        return line.Refuse("ActorRevivePos2", "%s", TEXT_REVIVE_POS2);
    // An empty cell leaves both limits at the 0 set by Clear; "20;30" stores 20 and 30. Any other
    // count of numbers refuses the line.
    if (!line.IsEmpty("CreatureCountLimit")) {
        const std::vector<int32_t> limits = SplitInts(line.Text("CreatureCountLimit"), ';');
        if (limits.size() != 2) return line.Refuse("CreatureCountLimit", "%s", TEXT_COUNT_LIMIT);
        row->m_nCreatureCountLimit[0] = limits[0];
        row->m_nCreatureCountLimit[1] = limits[1];
    }
    if (!line.IsEmpty("CreatureEnterContidion")) {
        for (const std::string& piece : SplitDungeonCell(line.Text("CreatureEnterContidion"), ';')) {
            // An empty piece takes up no place in the list, so "a;;b" yields two conditions, which
            // go with EnterError1 and EnterError2.
            if (piece.empty()) continue;
            // A condition that does not compile fails the row: dropping it
            // would open the dungeon to everyone it was meant to keep out and
            // pair the later conditions with the wrong refusal texts.
            qv_base::QvExpr* expr = ResCompile(piece);
            if (!expr)
                return line.Refuse("CreatureEnterContidion", "dungeon class %s: entry condition '%s' does not compile\n",
                                   id.c_str(), piece.c_str());
            row->m_listEnterConditions.push_back(expr);
        }
    }
    // Columns count from 1 and the list from 0, so the condition at index 0 is answered by
    // EnterError1. Empty cells are stored too, which keeps the later texts at their index.
    for (int32_t i = 1; i <= ENTER_ERROR_COUNT; ++i) {
        const std::string column = "EnterError" + std::to_string(i);
        row->m_listEnterErrors.push_back(line.Text(column.c_str()));
    }
    if (!row->m_strScriptFile.empty()) {
        // The path comes from a data file: it may not leave the data folder.
        if (!IsDungeonDataPath(row->m_strScriptFile))
            return line.Refuse("ScriptFile", "dungeon class %s: script path '%s' leaves the data folder\n", id.c_str(),
                               row->m_strScriptFile.c_str());
        // Stored before the load so that ReleaseScript can hand the script back to the manager it
        // came from, even if a later step refuses the line.
        row->m_pScriptMgr = m_pScripts;
        const std::string path = m_strScriptRoot + row->m_strScriptFile;
        row->m_pScript = m_pScripts ? m_pScripts->LoadScript(path.c_str(), true) : nullptr;
        if (!row->m_pScript)
            return line.Refuse("ScriptFile", "[CDungeon::InitScript] Load script file [%s] FAILED\n",
                               row->m_strScriptFile.c_str());
        // A table without an owner falls back on the installed system. A script that cannot be
        // bound refuses the row, but a row with an empty script cell skips this whole block and
        // can still be valid.
        CGsDungeon* system = m_pOwner ? m_pOwner : GetDungeonSystem();
        if (!system || !system->RegisterScriptFunctions(row->m_pScript))
            return line.Refuse("ScriptFile", "[CDungeon::InitScript] Register script function FAILED\n");
    }
    return IsValidRow(*row);
}
