#pragma once
// The dungeon, war area, death punishment, privilege and IP special tables.
// Positions read from cells are table units times 20.0. The dungeon table also
// keeps a copy of every row in file order; the IP special table can be
// appended to by a second file. Main thread only.
#include "qv_expression.h"
#include "res_table.h"

#include <string>
#include <vector>

constexpr uint32_t ECTYPE_EVENT_ON_ENTER_BATTLE = 1;
constexpr uint32_t ECTYPE_EVENT_ON_LEAVE_BATTLE = 2;
constexpr uint32_t ECTYPE_EVENT_ON_TIMER = 4;
constexpr uint32_t ECTYPE_EVENT_ON_LAUNCH_SELF_SCRIPT = 8;

struct SEctypeInfo {
    int32_t sceneResId = 0;
    int32_t faction = 0;
    std::string name;
    int32_t bornPos[3] = {};
    int32_t exitPos[3] = {};
    std::string exitScene;
    int32_t limit = 0;
    int32_t minChr = 0;
    int32_t maxChr = 0;
    int32_t reqLev = 0;
    int32_t reqItem[5] = {};
    std::vector<qv_base::QvExpr*> enterConditions;
    std::vector<std::string> enterErrors;
    uint32_t eventFlags = 0;
};

struct SWarAreaInfo {
    int32_t id = 0;
    std::string name;
    int32_t duration = 0;
    std::vector<int32_t> areas;
    int32_t flagAreas = 0;
    std::string npcAssign;
    std::string commonNpcAssign;
    float rebornNode[3] = {};
    float transNode[3] = {};
};

struct SDeadPunish {
    int32_t id = 0;
    int32_t pkState = 0;
    float pkDeadPunish[3] = {};
    float skillDeadPunish[3] = {};
    float autoDeadPunish[3] = {};
    float murderDeadPunish[3] = {};
};

struct SPrivCfg {
    int32_t priv = 0;
    std::string namePrefix;
    bool showInClient = false;
    bool worldChatLimit = false;
    bool isGM = false;
};

struct SIpSpecial {
    int16_t id = 0;
    std::string ipStart;
    std::string ipEnd;
    uint32_t rangeStart = 0;
    uint32_t rangeEnd = 0;
    double expRate = 0.0;
};

// "a.b.c.d" with four decimal parts of 0 to 255 as a host-order number
// (highest byte first); nullopt-like false for anything else.
bool ResParseIpAddress(const std::string& text, uint32_t* address);

class CGameResTableEctype : public CGameResTable<SEctypeInfo> {
public:
    CGameResTableEctype() = default;
    ~CGameResTableEctype() override;
    void Clear() override;
    bool LoadLine(CResLine& line, SEctypeInfo* row, bool overlay) override;
    // Copies of the rows in the order their lines were read.
    const std::vector<SEctypeInfo>& GetOrderedRows() const { return m_vecOrdered; }
    // The first row in file order with that name; null when none.
    const SEctypeInfo* FindByName(const std::string& name) const;

private:
    std::vector<SEctypeInfo> m_vecOrdered;
};

class CGameResTableWarArea : public CGameResTable<SWarAreaInfo> {
public:
    explicit CGameResTableWarArea(std::string commonDir) : m_strCommonDir(std::move(commonDir)) {}
    bool LoadLine(CResLine& line, SWarAreaInfo* row, bool overlay) override;

private:
    std::string m_strCommonDir;
};

class CGameResTableDeadPunish : public CGameResTable<SDeadPunish> {
public:
    bool LoadLine(CResLine& line, SDeadPunish* row, bool overlay) override;
    // The first row whose player-killing state is pkState.
    const SDeadPunish* FindByPkState(int32_t pkState) const;
};

class CGameResTablePrivCfg : public CGameResTable<SPrivCfg> {
public:
    bool LoadLine(CResLine& line, SPrivCfg* row, bool overlay) override;
};

class CGameResTableIpSpecial : public CGameResTable<SIpSpecial> {
public:
    bool LoadLine(CResLine& line, SIpSpecial* row, bool overlay) override;
    // The factor of the first row holding the host-order address; 1.0 when none does.
    double GetFactor(uint32_t address) const;
};
