#pragma once
// The shared part of the bounty system ("murder"): the contract record with
// its saved and wire forms, the list of running contracts (which owns them)
// with its lookups, and the settings of "config/murder.lua". The client
// subclass adds the server messages and the bounty window; the user's death
// handling asks it whether the dead player is a contract's target. Main
// thread only.
#include "game_system.h"
#include "gs_config.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv_base {
class QvDict;
class QvLuaScript;
class QvMemPacket;
class QvScriptMgr;
}  // namespace qv_base

struct SMurder {
    int64_t dbid = 0;
    int64_t applyid = 0;
    std::string applyname;
    int64_t targetid = 0;
    std::string targetname;
    int64_t killerid = 0;
    std::string killername;
    int32_t begintime = 0;
    int32_t endtime = 0;
    int32_t rewardmoney = 0;   // copper
    int32_t rewardpoint = 0;
    uint8_t flag = 0;   // wire form only: the announcement names the applicant too

    // False for a null dictionary; a numeric key accepts any numeric value.
    bool Load(qv_base::QvDict* dict);
    bool Save(qv_base::QvDict* dict) const;
    // dbid, applyname, targetname, rewardmoney, rewardpoint, flag; the packet's
    // mode picks the direction. A read that fails changes nothing.
    bool Serialize(qv_base::QvMemPacket* packet);
};

// The settings the script gives, process-wide (the server applies them).
struct SMurderSettings {
    bool Murder_Enable = true;
    int16_t Murder_BeMurderedCountPerDay = 3;
    int32_t Murder_ApplyMinLevel = 10;
    int32_t Murder_BeMurderedMinLevel = 20;
    uint32_t Murder_RewardMaxMoney = 10000000;
    uint32_t Murder_RewardMinMoney = 10000;
};
SMurderSettings& GetMurderSettings();

class CGsMurder : public CGameSystemImp {
    QV_OBJECT_DECLARE(CGsMurder)

public:
    static constexpr const char* SYSTEM_NAME = "murder";
    static constexpr const char* CONFIG_FILE = "config/murder.lua";

    CGsMurder();
    ~CGsMurder() override;
    bool Init(qv_base::QvIni* ini) override;
    void Shutdown() override;

    void SetScriptMgr(qv_base::QvScriptMgr* scripts) { m_Source.pScriptMgr = scripts; }
    void SetDirs(std::string localeDir, std::string commonDir) {
        m_Source.strLocaleDir = std::move(localeDir);
        m_Source.strCommonDir = std::move(commonDir);
    }

    // The first contract with that dbid, or null.
    SMurder* FindMurder(int64_t dbid) const;
    // Takes the contract into the list, then raises "murder_begin" with it.
    bool AddMurder(std::unique_ptr<SMurder> murder);
    // Raises "murder_end" with the contract while it is listed, then unlinks
    // and frees it; false, nothing raised, for an unknown dbid.
    bool RemoveMurder(int64_t dbid);
    // Append the contracts of that applicant (target) to out, in list order;
    // whether any was appended.
    bool FindByApplicant(int64_t applyid, std::vector<SMurder*>& out) const;
    bool FindByTarget(int64_t targetid, std::vector<SMurder*>& out) const;
    const std::vector<std::unique_ptr<SMurder>>& GetMurders() const { return m_Murders; }
    bool IsScriptLoaded() const { return m_pScript != nullptr; }

private:
    std::vector<std::unique_ptr<SMurder>> m_Murders;
    qv_base::QvLuaScript* m_pScript = nullptr;   // the script manager's; unloaded by Shutdown
    gs_config::SConfigSource m_Source;
};

// The "murder" system (the last one made, until it is destroyed); null, with
// one log line until one exists again, while there is none (a death asks).
CGsMurder* GetGsMurder();
