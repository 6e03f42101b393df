/*
 * Asks the actor system to load the files that cache-marked table rows name, and keeps the
 * returned handles so that the data stays referenced. Init chooses the tables and runs the preload
 * steps; their names end up in AddObject, which records the request and stores a non-zero handle
 * in m_vecHeld. Shutdown gives the handles back and the destructor calls it, so the actor system
 * handed to the constructor must outlive the cache.
 */
#include "present_cache.h"

#include "gs_item_class.h"
#include "gs_item_system.h"
#include "gs_skill_system.h"
#include "present_tables.h"
#include "qv_ini.h"
#include "res_loader.h"
#include "res_model.h"

// The header fixes the size at 20: a shorter list here would leave null entries, which AddObject
// skips, and a longer one would not compile.
const char* const CPresentCache::s_aszFixedEffects[20] = {
    "eff_pitch",        "eff_cursor",          "eff_point",      "eff_b_wait",      "eff_e_wait",
    "eff_cursorground01", "eff_cursorground02", "eff_task_finish", "eff_task_get",   "eff_shadow",
    "eff_e_practice",   "eff_f_practice",      "eff_b_practice_path", "eff_b_practice", "eff_q_practice",
    "reff_x_practice",  "eff_levelup",         "eff_ride",       "eff_baoji",       "eff_pullcorpse",
};

namespace {
// The item model columns: the first three follow the item's type, the last three are actors.
constexpr int32_t ITEM_MAIN_TRUMP = 1;
constexpr int32_t ITEM_FIRST_MODEL_COLUMNS = 3;
}  // namespace

bool CPresentCache::Init(qv_base::QvIni* userConfig) {
    bool escape = false;
    if (userConfig != nullptr) (void)userConfig->GetBool("Debug", "EscapeCache", &escape);
    // Both cases count as success. If an earlier run got no handle at all, m_vecHeld is still
    // empty, so another Init walks the tables again and appends the same requests once more.
    if (escape || !m_vecHeld.empty()) return true;
    if (m_Tables.pModels != nullptr) {
        PreloadModels(*m_Tables.pModels);
    } else {
        std::vector<const SModel*> rows;
        // Model ids start at 1 and may have gaps; an id without a row is left out.
        for (int32_t id = 1; id <= GetResMaxModelId(); ++id) {
            if (const SModel* model = GetModelRes(id)) rows.push_back(model);
        }
        PreloadModels(rows);
    }
    CGsSkill* skills = GetSkillSystem();
    const CGameResTableSkill* skillTable = m_Tables.pSkills != nullptr ? m_Tables.pSkills : skills->GetSkillTable();
    if (skillTable != nullptr) PreloadSkillClasses(*skillTable);
    const CGameResTableEffect* effectTable =
        m_Tables.pEffects != nullptr ? m_Tables.pEffects : skills->GetEffectTable();
    if (effectTable != nullptr) PreloadEffectClasses(*effectTable);
    const CGameResTableItem* itemTable = m_Tables.pItems;
    if (itemTable == nullptr) {
        // Without an item system the table stays null and the item step is skipped, while the
        // fixed effects still load.
        if (CGsItem* items = GetItemSystem()) itemTable = items->GetItemTable();
    }
    if (itemTable != nullptr) PreloadItemClasses(*itemTable);
    PreloadEffects();
    return true;
}

bool CPresentCache::Shutdown() {
    // A file requested twice has two entries here and is released twice, matching its two
    // references. Clearing the list makes the destructor's call after an explicit Shutdown do
    // nothing. The request list is kept.
    for (uint32_t handle : m_vecHeld) m_Actors.ReleaseData(handle);
    m_vecHeld.clear();
    return true;
}

bool CPresentCache::AddObject(int32_t kind, const char* name) {
    // An empty table cell is normal, so it succeeds and leaves no request behind.
    if (name == nullptr || name[0] == '\0') return true;
    // Recorded before the load, so a file that cannot be loaded still shows up: kind 1 with
    // "m3_foot" gives "1:m3_foot" even when no handle follows.
    m_vecRequest.push_back(std::to_string(kind) + ":" + name);
    if (const uint32_t handle = m_Actors.LoadByName(kind, name)) m_vecHeld.push_back(handle);
    return true;
}

void CPresentCache::AddName(int32_t kind, const std::string& name) {
    if (!name.empty()) (void)AddObject(kind, name.c_str());
}

void CPresentCache::PreloadModels(const std::vector<const SModel*>& rows) {
    using A = IPresentActorSystem;
    for (const SModel* model : rows) {
        if (model == nullptr || model->id == 0 || !model->bCache) continue;
        AddName(A::DATA_ACTOR, model->act);
        AddName(A::DATA_SKIN, model->bodySkin);
        AddName(A::DATA_SKIN, model->handSkin);
        AddName(A::DATA_SKIN, model->footSkin);
        AddName(A::DATA_SKIN, model->replaceSkin);
        AddName(A::DATA_MATERIAL, model->replaceMat);
        AddName(A::DATA_ACTOR, model->deadModel);
    }
    // These skins do not depend on the model rows: they are requested even when rows is empty, and
    // unset cells drop out in AddName.
    for (const auto& party : g_aRoleHair)
        for (const auto& sex : party)
            for (const SRoleAppearance& cell : sex) AddName(A::DATA_SKIN, cell.strSkin);
    for (const auto& party : g_aRoleHead)
        for (const auto& sex : party)
            for (const SRoleAppearance& cell : sex) AddName(A::DATA_SKIN, cell.strSkin);
}

void CPresentCache::PreloadSkillClasses(const CGameResTableSkill& table) {
    constexpr int32_t actor = IPresentActorSystem::DATA_ACTOR;
    for (const auto& [id, row] : table.GetRows()) {
        if (row == nullptr) continue;
        const SReleaseParam& p = row->m_ReleaseParam;
        if (!p.bcache) continue;
        AddName(actor, p.graph_PreStartEff);
        AddName(actor, p.graph_PreStartWMPath);
        AddName(actor, p.graph_PreEff);
        AddName(actor, p.graph_PreMWPath);
        for (const std::string& name : p.graph_PreMWEff) AddName(actor, name);
        AddName(actor, p.graph_StartEff);
        AddName(actor, p.graph_StartPath);
        AddName(actor, p.graph_FlyMWPath);
        for (const std::string& name : p.graph_FlyMWEff) AddName(actor, name);
        AddName(actor, p.graph_HitEff);
        AddName(actor, p.graph_FlyEff);
        AddName(actor, p.graph_SceneEff);
        AddName(actor, p.graph_LoadingEff);
        AddName(actor, p.graph_LoadingPath);
        AddName(actor, p.graph_EndEff);
        AddName(actor, p.graph_LoadingEndPath);
    }
}

void CPresentCache::PreloadEffectClasses(const CGameResTableEffect& table) {
    for (const auto& [id, row] : table.GetRows()) {
        if (row == nullptr || !row->bcache) continue;
        AddName(IPresentActorSystem::DATA_ACTOR, row->m_graph_Eff);
    }
}

void CPresentCache::PreloadItemClasses(const CGameResTableItem& table) {
    using A = IPresentActorSystem;
    for (const auto& [id, row] : table.GetRows()) {
        if (row == nullptr || !row->bcache) continue;
        // Example: a row of type 1 loads all its columns as actors; a row of any other type loads
        // columns 0 to 2 as skins and the later ones as actors.
        const int32_t firstKind = row->m_Type == ITEM_MAIN_TRUMP ? A::DATA_ACTOR : A::DATA_SKIN;
        for (int32_t column = 0; column < ITEM_MODEL_COLUMNS; ++column)
            AddName(column < ITEM_FIRST_MODEL_COLUMNS ? firstKind : A::DATA_ACTOR, row->GetModel(column, false));
    }
}

void CPresentCache::PreloadEffects() {
    for (const char* name : s_aszFixedEffects) AddObject(IPresentActorSystem::DATA_ACTOR, name);
}
