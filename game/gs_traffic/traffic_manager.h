#pragma once
// CTrafficManager: the transport stations of the world, and for every ordered
// pair of stations the fare and the player levels allowed on that route. It
// reads three tables of the table directory: the stations (ids 1..N, at most
// 63), the fare matrix and the level matrix, each a title line of station
// names and one line per station. Routes are flat 64 x 64 arrays indexed by
// station id, so lookups do not search. Loaded once, unchanged until exit.
// Main thread only.
#include "game_object.h"
#include "res_table.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace qv_base {
class QvIni;
}

// One row of "table/traffic_station.csv".
struct CTrafficStation {
    uint32_t m_dwId = 0;
    std::string m_strName;
    float m_fPosX = 0.0f;
    float m_fPosY = 0.0f;
};

class CGameResTableTrafficStation final : public CGameResTable<CTrafficStation> {
public:
    bool LoadLine(CResLine& line, CTrafficStation* row, bool overlay) override;
};

class CTrafficManager : public CGameObject {
    QV_OBJECT_DECLARE(CTrafficManager)
public:
    static constexpr int32_t MAX_STATIONS = 64;   // ids 1..63; row and column 0 unused
    static constexpr uint32_t NO_MAX_LEVEL = 99;
    static constexpr const char* STATION_FILE = "table/traffic_station.csv";
    static constexpr const char* FARE_FILE = "table/traffic_fare.csv";
    static constexpr const char* LEVEL_FILE = "table/traffic_lev.csv";

    CTrafficManager();
    ~CTrafficManager() override;

    // Loads the three tables (LoadResource); the ini is not read.
    virtual bool Init(qv_base::QvIni* ini);
    // The tables under the table root (the resource loader's common directory
    // unless SetTableRoot gave one). False, logged, on any fault; the manager
    // then holds no routes.
    bool LoadResource();
    // The folder the "table/..." names are read under (ends with a separator or is empty).
    void SetTableRoot(std::string root) { m_strRoot = std::move(root); m_bRootGiven = true; }

    // 0 when either id is above 63.
    uint32_t GetFare(uint32_t from, uint32_t to) const { return Route(m_aFare, from, to); }
    uint32_t GetMinLevel(uint32_t from, uint32_t to) const { return Route(m_aMinLevel, from, to); }
    uint32_t GetMaxLevel(uint32_t from, uint32_t to) const { return Route(m_aMaxLevel, from, to); }
    // The station id of that name, 0 when none.
    uint32_t FindStationByName(const std::string& name) const;
    const CTrafficStation* FindStation(uint32_t id) const;
    int32_t GetStationCount() const { return m_nStations; }
    bool IsLoaded() const { return m_pStations != nullptr; }

private:
    using Matrix = std::array<std::array<uint32_t, MAX_STATIONS>, MAX_STATIONS>;
    static uint32_t Route(const Matrix& m, uint32_t from, uint32_t to) {
        return from < uint32_t(MAX_STATIONS) && to < uint32_t(MAX_STATIONS) ? m[from][to] : 0;
    }
    void Reset();

    Matrix m_aFare{};
    Matrix m_aMinLevel{};
    Matrix m_aMaxLevel{};
    std::unique_ptr<CGameResTableTrafficStation> m_pStations;
    std::unordered_map<std::string, const CTrafficStation*> m_mapNames;
    int32_t m_nStations = 0;
    std::string m_strRoot;
    bool m_bRootGiven = false;
};
