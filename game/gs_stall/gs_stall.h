#pragma once
// The shared part of the stall system ("stall"): a player's shop. Its
// settings and stall areas from "config/stall.lua", the test of who may open
// a stall (with the reason text), and the stall and message-page records with
// their wire forms. The client subclass adds requests, windows and reminders.
// Main thread only.
#include "game_system.h"
#include "gs_config.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CGameCreature;
class CGameWorld;
class CItemInstance;
namespace qv_base {
class QvLuaScript;
class QvMemPacket;
class QvScriptMgr;
}  // namespace qv_base

struct SStallItem {
    uint32_t dwKey = 0;      // equal to its key in the stall
    uint32_t dwItemId = 0;   // runtime id in the owner's bags
    uint32_t dwPrice = 0;
    std::unique_ptr<CItemInstance> pItemIns;   // the item on sale (owned on the reading side)

    SStallItem();
    ~SStallItem();
    SStallItem(SStallItem&&) noexcept;
    SStallItem& operator=(SStallItem&&) noexcept;
};

struct SStall {
    uint32_t dwOwner = 0;   // object id of the owning user
    std::map<uint32_t, SStallItem> items;

    ~SStall() { Clear(); }
    // Writing sends the items the owner's bags still hold and may trade (the
    // instances found there), counted as sent; it needs the owner in `world`
    // (null: the world of the stall system). Reading replaces the stall; a
    // repeated key fails. After any failure the stall is empty. 1 or 0.
    int Serialize(qv_base::QvMemPacket* packet, CGameWorld* world = nullptr);
    // Hands every item back to the item system and empties the stall.
    void Clear();
};

struct SStallTalkPageItem {
    std::string strFirst;
    std::string strSecond;
    int32_t nValue = 0;
    int Serialize(qv_base::QvMemPacket* packet);
};

struct SStallTalkPage {
    int32_t nCount = 0;
    std::vector<SStallTalkPageItem> items;
    // Writing sends at most the items held (the count it sends); reading
    // replaces the page. After any failure the page is empty. 1 or 0.
    int Serialize(qv_base::QvMemPacket* packet);
};

// What n pieces of a stack of c priced p (copper, the whole stack) cost: the
// share n / c of p in double precision, taken to single precision as the
// buyer's client shows it, then up to the next whole copper. Saturates at
// the largest amount; a stack count of 0 costs the whole price.
uint32_t StallPartCost(uint32_t n, uint32_t c, uint32_t p);

class CGSStall : public CGameSystemImp {
    QV_OBJECT_DECLARE(CGSStall)

public:
    static constexpr const char* LOG_NAME = "gs_stall";
    static constexpr const char* CONFIG_FILE = "config/stall.lua";

    CGSStall();
    ~CGSStall() override;
    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t) override {}
    void Shutdown() override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
    // Whether the creature may open a stall; the reason text is "no_error",
    // "unknown_error" or the refusal's message text.
    virtual bool CanStall(CGameCreature* creature);

    void SetScriptMgr(qv_base::QvScriptMgr* scripts) { m_Source.pScriptMgr = scripts; }
    void SetDirs(std::string localeDir, std::string commonDir) {
        m_Source.strLocaleDir = std::move(localeDir);
        m_Source.strCommonDir = std::move(commonDir);
    }

    const std::string& GetReason() const { return m_strReason; }
    const std::set<int32_t>& GetStallAreas() const { return m_StallAreas; }
    bool IsStallArea(int32_t area) const { return m_StallAreas.count(area) != 0; }
    int32_t GetOpenFlag() const { return m_nOpenFlag; }
    int32_t GetMinStallLevel() const { return m_nMinStallLevel; }
    int32_t GetMaxSloganTextSize() const { return m_nMaxSloganTextSize; }
    int32_t GetMaxStallTalkPageItemSize() const { return m_nMaxStallTalkPageItemSize; }
    int32_t GetMaxStallTalkPageItemCount() const { return m_nMaxStallTalkPageItemCount; }
    int32_t GetMinStallInterval() const { return m_nMinStallInterval; }
    bool IsScriptLoaded() const { return m_pScript != nullptr; }

    // The last stall system made, until it is destroyed; null while there is none.
    static CGSStall* GetInstance();

private:
    int32_t m_nOpenFlag = 1;
    int32_t m_nMinStallLevel = 10;
    int32_t m_nMaxSloganTextSize = 128;
    int32_t m_nMaxStallTalkPageItemSize = 255;
    int32_t m_nMaxStallTalkPageItemCount = 32;
    int32_t m_nMinStallInterval = 40;
    qv_base::QvLuaScript* m_pScript = nullptr;   // the script manager's; unloaded by Shutdown
    std::string m_strReason;
    std::set<int32_t> m_StallAreas;
    gs_config::SConfigSource m_Source;
};
