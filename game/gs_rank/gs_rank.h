#pragma once
// The shared part of the rank system ("rank"): the ranking lengths from
// "config/rank.ini", the level and equipment ranking pages the server sends
// (with their wire forms and limits), the cache question of an equipment
// group and the NPC entry that offers equipment registration. The client
// subclass adds the requests and the window. Main thread only.
#include "game_system.h"
#include "gs_config.h"
#include "interactive.h"

#include <cstdint>
#include <memory>

class CItemInstance;
namespace qv_base {
class QvMemPacket;
}

constexpr int32_t RANK_PAGE_LINES = 22;    // lines of one ranking page
constexpr int32_t RANK_GROUP_PAGES = 10;   // pages of one equipment group
constexpr int32_t RANK_NAME_SIZE = 32;     // 31 bytes and the terminating zero

struct SRankLevLine {
    char szName[RANK_NAME_SIZE] = {};
    int32_t nLevel = 0;
    int32_t nParty = 0;
    // 1 on success, 0 with a log line (the packet's mode picks the direction).
    int Serialize(qv_base::QvMemPacket* packet);
};

struct SRankLevPage {
    int32_t nPageId = 0;
    int32_t nLineCount = 0;   // 0..22 once read
    SRankLevLine lines[RANK_PAGE_LINES];
    // Sends the lines it holds (at most 22, the count it sends). Reading keeps
    // the lines read before a failure, and the count says how many.
    int Serialize(qv_base::QvMemPacket* packet);
};

struct SRankEquipLine {
    char szItemName[RANK_NAME_SIZE] = {};   // the item class's name, filled when read
    int32_t nPoint = 0;
    int32_t nSecond = -1;   // -1: none
    int64_t llValue = 0;
    char szOwnerName[RANK_NAME_SIZE] = {};
    std::unique_ptr<CItemInstance> pItemIns;   // the registered item; the line owns it

    SRankEquipLine();
    ~SRankEquipLine();
    SRankEquipLine(const SRankEquipLine&) = delete;
    SRankEquipLine& operator=(const SRankEquipLine&) = delete;
    // Writing needs the item ("pItemIns"); reading hands the held item back first.
    int Serialize(qv_base::QvMemPacket* packet);
    // Hands the item back to the item system; 1.
    int Clear();
};

struct SRankEquipPage {
    int32_t nPageId = 0;
    int32_t nLineCount = 0;
    SRankEquipLine lines[RANK_PAGE_LINES];

    SRankEquipPage() = default;
    ~SRankEquipPage() { Clear(); }
    SRankEquipPage(const SRankEquipPage&) = delete;
    SRankEquipPage& operator=(const SRankEquipPage&) = delete;
    int Serialize(qv_base::QvMemPacket* packet);
    int Clear();
};

struct SRankEquipGroup {
    int32_t nPageCount = 0;
    SRankEquipPage pages[RANK_GROUP_PAGES];
    int32_t nOwnPageId = -1;   // the asking player's own page; -1: none

    int Serialize(qv_base::QvMemPacket* packet);
    int Clear();
    int32_t GetFirstPageId() const { return pages[0].nPageId; }
    // The id of the last page held; 0 without pages.
    int32_t GetLastPageId() const;
    // Whether the group holds the page of ranking line `lineIndex` (22 lines a
    // page), so a request for it is served from here.
    bool HoldsLine(int32_t lineIndex) const;
};

class CGSRank : public CGameSystemImp {
    QV_OBJECT_DECLARE(CGSRank)

public:
    static constexpr const char* LOG_NAME = "gs_rank";
    static constexpr const char* CONFIG_FILE = "config/rank.ini";

    CGSRank();
    ~CGSRank() override;
    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t) override {}
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    void SetDirs(std::string localeDir, std::string commonDir) {
        m_Source.strLocaleDir = std::move(localeDir);
        m_Source.strCommonDir = std::move(commonDir);
    }

    int32_t MaxLevRank() const { return m_nMaxLevRank; }
    int32_t MaxGodLevRank() const { return m_nMaxGodLevRank; }
    int32_t GetMaxLastOnlineTimeInterval() const { return m_nMaxLastOnlineTimeInterval; }
    int32_t GetMaxMainTrumpRank() const { return m_nMaxMainTrumpRank; }
    int32_t GetMaxDefendEquipRank() const { return m_nMaxDefendEquipRank; }
    int32_t GetMaxGuildRank() const { return m_nMaxGuildRank; }
    int32_t GetMaxDungeonTeamRank() const { return m_nMaxDungeonTeamRank; }

    // The settings of the process-wide rank system (the last one made, until
    // it is destroyed); 0 while there is none.
    static int32_t GetMaxLevRank();
    static int32_t GetMaxGodLevRank();
    static CGSRank* GetInstance();

private:
    gs_config::SConfigSource m_Source;
    int32_t m_nMaxLevRank = 3000;
    int32_t m_nMaxLastOnlineTimeInterval = 3110400;   // 36 days in seconds
    int32_t m_nMaxMainTrumpRank = 100;
    int32_t m_nMaxDefendEquipRank = 100;
    int32_t m_nMaxGuildRank = 100;
    int32_t m_nMaxDungeonTeamRank = 100;
    int32_t m_nMaxGodLevRank = 3000;
};

// The NPC entry "registerequip": registers a piece of equipment for the
// equipment rankings.
class CRegisterEquipmentEntry final : public CInteractive::CEntry {
public:
    static constexpr const char* KEYWORD = "registerequip";
    CRegisterEquipmentEntry() : CEntry("", true) {}
    bool GetEntryText(CGameCreature* owner, int32_t userId, char* buffer, int32_t size) override;
    bool CanAutoSelect() override { return true; }
};

// Files "registerequip" in the NPC entry registry.
void RegisterRankEntries();
