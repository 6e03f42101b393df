#pragma once
// CPresentCache: at start-up, loads the actor, skin and material files the
// game shows most and holds one reference to each until Shutdown, so the
// actor system never loads them while the player plays. Which files: every
// row marked for caching in the model, skill, effect and item tables, the
// skins of the character-creation hair and head tables, and a fixed list of
// common effects, in that order; a name listed twice is held twice.
// "Debug"/"EscapeCache" switches it off. Main thread only.
#include "present_actor.h"

#include <cstdint>
#include <string>
#include <vector>

struct SModel;
class CGameResTableSkill;
class CGameResTableEffect;
class CGameResTableItem;
namespace qv_base {
class QvIni;
}

// The tables the preload reads; a null entry reads the game's own (the model
// resources, the skill system's skill and effect tables, the item system's
// item table).
struct SPresentCacheTables {
    const std::vector<const SModel*>* pModels = nullptr;
    const CGameResTableSkill* pSkills = nullptr;
    const CGameResTableEffect* pEffects = nullptr;
    const CGameResTableItem* pItems = nullptr;
};

class CPresentCache {
public:
    // The common effects every session shows, in load order.
    static const char* const s_aszFixedEffects[20];

    explicit CPresentCache(IPresentActorSystem& actors) : m_Actors(actors) {}
    ~CPresentCache() { Shutdown(); }
    CPresentCache(const CPresentCache&) = delete;
    CPresentCache& operator=(const CPresentCache&) = delete;

    void SetTables(const SPresentCacheTables& tables) { m_Tables = tables; }
    // Preloads unless "EscapeCache" is set or the cache already holds objects.
    bool Init(qv_base::QvIni* userConfig);
    bool Shutdown();
    bool AddObject(int32_t kind, const char* name);

    // Cached rows (non-zero id, bCache set): act, the four skins, the material
    // library, the dead model; then the hair and head skins.
    void PreloadModels(const std::vector<const SModel*>& rows);
    // Skill rows whose release parameters are cached: their effect and path files.
    void PreloadSkillClasses(const CGameResTableSkill& table);
    // Cached effect rows: their looping effect.
    void PreloadEffectClasses(const CGameResTableEffect& table);
    // Cached item rows: the first name of each model column (the first three a
    // skin unless the item is a main trump).
    void PreloadItemClasses(const CGameResTableItem& table);
    void PreloadEffects();

    // What was asked for, "kind:name", in order (loaded or not).
    const std::vector<std::string>& GetRequests() const { return m_vecRequest; }
    size_t GetHeldCount() const { return m_vecHeld.size(); }

private:
    void AddName(int32_t kind, const std::string& name);

    IPresentActorSystem& m_Actors;
    SPresentCacheTables m_Tables;
    std::vector<uint32_t> m_vecHeld;
    std::vector<std::string> m_vecRequest;
};
