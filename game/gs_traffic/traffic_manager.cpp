/*
 * Turns three CSV tables into matrices of fares and level limits indexed by station id, plus a
 * name index over the stations. LoadResource empties the old state, checks the station ids, parses
 * both matrices into locals and fills the members only after the last check that can refuse. A
 * failed load therefore leaves the manager empty. The name index borrows its rows from the station
 * table, so the two are replaced and dropped together.
 */
#include "traffic_manager.h"

#include "res_loader.h"

#include <cstdlib>
#include <cstring>

QV_EVENT_MAP_NONE(CTrafficManager)
QV_OBJECT_IMPLEMENT(CTrafficManager, CGameObject, 0);

namespace {

const char* Cell(const qv_base::QvCsv& csv, int32_t line, int32_t column) {
    const char* cell = csv.GetCell(line, column);
    // A cell the table does not have reads as empty text, because strcmp, strchr and atoi must not
    // be given null.
    return cell ? cell : "";
}

// Line j names station j as the title line's column j does, and its diagonal is 0.
bool CheckLine(const qv_base::QvCsv& csv, int32_t j) {
    // atoi gives 0 for an empty cell too, so a blank diagonal passes while a 4 there refuses the
    // line.
    return std::strcmp(Cell(csv, j, 0), Cell(csv, 0, j)) == 0 && std::atoi(Cell(csv, j, j)) == 0;
}

// "a;b" with exactly two integers.
bool ParseLevelPair(const char* cell, uint32_t& minimum, uint32_t& maximum) {
    const std::vector<std::string> parts = ResSplit(cell, false);
    if (parts.size() != 2) return false;
    char* end = nullptr;
    const long a = std::strtol(parts[0].c_str(), &end, 10);
    // No digits leave end at the start and trailing text leaves it on a character, so "x;9" and
    // "30a;40" are both refused.
    if (end == parts[0].c_str() || *end) return false;
    const long b = std::strtol(parts[1].c_str(), &end, 10);
    if (end == parts[1].c_str() || *end) return false;
    minimum = uint32_t(a);
    maximum = uint32_t(b);
    return true;
}

}  // namespace

bool CGameResTableTrafficStation::LoadLine(CResLine& line, CTrafficStation* row, bool /*overlay*/) {
    const int32_t id = line.Int("ID");
    if (id < 0 || id >= 65535) return line.Refuse("ID", "station id %d out of range", id);
    row->m_dwId = uint32_t(id);
    row->m_strName = line.Text("Name");
    row->m_fPosX = line.Float("PosX");
    row->m_fPosY = line.Float("PosY");
    return true;
}

CTrafficManager::CTrafficManager() = default;
CTrafficManager::~CTrafficManager() = default;

bool CTrafficManager::Init(qv_base::QvIni* /*ini*/) { return LoadResource(); }

void CTrafficManager::Reset() {
    m_aFare = {};
    m_aMinLevel = {};
    m_aMaxLevel = {};
    m_pStations.reset();
    m_mapNames.clear();
    m_nStations = 0;
}

bool CTrafficManager::LoadResource() {
    Reset();
    // The flag decides, not an empty m_strRoot, because an empty root is a valid choice.
    const std::string root = m_bRootGiven ? m_strRoot : GetCommonDir();
    auto stations = std::make_unique<CGameResTableTrafficStation>();
    if (!stations->LoadResTable((root + STATION_FILE).c_str())) return false;
    const int32_t count = int32_t(stations->GetRowCount());
    // The matrices hold ids 1..63: more stations, or ids that are not 1..N, cannot be routed.
    if (count >= MAX_STATIONS) {
        ResLogError("[CTrafficManager::LoadResource] %d stations, at most %d\n", count, MAX_STATIONS - 1);
        return false;
    }
    // With N rows, finding each id from 1 to N leaves no room for another, so every station id is
    // a usable matrix index.
    for (int32_t id = 1; id <= count; ++id) {
        if (!stations->Find(id)) {
            ResLogError("[CTrafficManager::LoadResource] station ids must run from 1 to %d (no %d)\n", count, id);
            return false;
        }
    }
    Matrix fare{}, minLevel{}, maxLevel{};
    qv_base::QvCsv fares;
    if (!fares.Load((root + FARE_FILE).c_str())) return false;
    if (fares.GetLineCount() != count + 1) {
        ResLogError("[CTrafficManager::LoadResource] Traffic Station Line Error!\n");
        return false;
    }
    for (int32_t j = 1; j <= count; ++j) {
        if (!CheckLine(fares, j)) {
            ResLogError("[CTrafficManager::LoadResource] Traffic  Error!\n");
            return false;
        }
        for (int32_t k = 1; k <= count; ++k) fare[j][k] = uint32_t(std::atoi(Cell(fares, j, k)));
    }
    qv_base::QvCsv levels;
    if (!levels.Load((root + LEVEL_FILE).c_str())) return false;
    if (levels.GetLineCount() != count + 1) {
        ResLogError("[CTrafficManager::LoadResource] Traffic Station LineLev Error!\n");
        return false;
    }
    for (int32_t i = 1; i <= count; ++i) {
        if (!CheckLine(levels, i)) {
            ResLogError("[CTrafficManager::LoadResource] Traffic  Error!\n");
            return false;
        }
        for (int32_t j = 1; j <= count; ++j) {
            const char* cell = Cell(levels, i, j);
            // An empty cell keeps the zeros of both matrices, which mean no route.
            if (!*cell) continue;
            // A lone "30" gives levels 30 to 99, while "30;60" gives 30 to 60.
            if (!std::strchr(cell, ';')) {
                minLevel[i][j] = uint32_t(std::atoi(cell));
                maxLevel[i][j] = NO_MAX_LEVEL;
            } else if (!ParseLevelPair(cell, minLevel[i][j], maxLevel[i][j])) {
                ResLogError("[CTrafficManager::LoadResource] Traffic  Error!(line = %d, col = %d)\n", i, j);
                return false;
            }
        }
    }
    for (int32_t id = 1; id <= count; ++id) {
        const CTrafficStation* station = stations->Find(id);
        // Ids are visited in rising order, so of two stations sharing a name the lower id stays in
        // the index; the other is still found by id.
        if (!m_mapNames.emplace(station->m_strName, station).second)
            ResLogError("[CTrafficManager::LoadResource] Traffic Station Error! Ignored! (station = %s)\n",
                        station->m_strName.c_str());
    }
    m_aFare = fare;
    m_aMinLevel = minLevel;
    m_aMaxLevel = maxLevel;
    // Moving the pointer leaves the table where it is, so the row addresses in m_mapNames stay
    // valid.
    m_pStations = std::move(stations);
    m_nStations = count;
    return true;
}

uint32_t CTrafficManager::FindStationByName(const std::string& name) const {
    auto it = m_mapNames.find(name);
    return it == m_mapNames.end() ? 0 : it->second->m_dwId;
}

const CTrafficStation* CTrafficManager::FindStation(uint32_t id) const {
    // The range test keeps an id above INT32_MAX from turning negative in the cast.
    return m_pStations && id <= uint32_t(INT32_MAX) ? m_pStations->Find(int32_t(id)) : nullptr;
}
