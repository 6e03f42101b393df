/*
 * Loads a start-up set of models, skins, materials and effects into the actor system and keeps the
 * handles. Init collects the model rows, PreloadModels and PreloadEffects turn rows, appearance
 * tables and fixed names into requests, and AddObject makes them one at a time. The handles stored
 * there are what Shutdown gives back.
 */
#include "present_cache.h"

#include "present_tables.h"
#include "qv_ini.h"
#include "res_loader.h"
#include "res_model.h"

// The size is fixed by the declaration: a shorter list would still compile and leave null entries,
// which AddObject skips.
const char* const CPresentCache::s_aszFixedEffects[20] = {
    "eff_pitch",        "eff_cursor",          "eff_point",      "eff_b_wait",      "eff_e_wait",
    "eff_cursorground01", "eff_cursorground02", "eff_task_finish", "eff_task_get",   "eff_shadow",
    "eff_e_practice",   "eff_f_practice",      "eff_b_practice_path", "eff_b_practice", "eff_q_practice",
    "reff_x_practice",  "eff_levelup",         "eff_ride",       "eff_baoji",       "eff_pullcorpse",
};

bool CPresentCache::Init(qv_base::QvIni* userConfig) {
    bool escape = false;
    if (userConfig != nullptr) (void)userConfig->GetBool("Debug", "EscapeCache", &escape);
    // Held handles mark the cache as filled, so a repeated call takes no second references.
    if (escape || !m_vecHeld.empty()) return true;
    std::vector<const SModel*> rows;
    for (int32_t id = 1; id <= GetResMaxModelId(); ++id) {
        if (const SModel* model = GetModelRes(id)) rows.push_back(model);
    }
    PreloadModels(rows);
    PreloadEffects();
    return true;
}

bool CPresentCache::Shutdown() {
    // One release per stored handle, then the list is emptied, so the destructor's own call after
    // an explicit Shutdown releases nothing twice.
    for (uint32_t handle : m_vecHeld) m_Actors.ReleaseData(handle);
    m_vecHeld.clear();
    return true;
}

bool CPresentCache::AddObject(int32_t kind, const char* name) {
    if (name == nullptr || name[0] == '\0') return true;
    // Recorded before the load, so a name that fails to load is listed too; kind 1 with "m3_body"
    // gives "1:m3_body".
    m_vecRequest.push_back(std::to_string(kind) + ":" + name);
    if (const uint32_t handle = m_Actors.LoadData(kind, name)) m_vecHeld.push_back(handle);
    return true;
}

void CPresentCache::PreloadModels(const std::vector<const SModel*>& rows) {
    using A = IPresentActorSystem;
    for (const SModel* model : rows) {
        if (model == nullptr || model->id == 0 || !model->bCache) continue;
        AddObject(A::DATA_ACTOR, model->act.c_str());
        AddObject(A::DATA_SKIN, model->bodySkin.c_str());
        AddObject(A::DATA_SKIN, model->handSkin.c_str());
        AddObject(A::DATA_SKIN, model->footSkin.c_str());
        AddObject(A::DATA_SKIN, model->replaceSkin.c_str());
        AddObject(A::DATA_MATERIAL, model->replaceMat.c_str());
        AddObject(A::DATA_ACTOR, model->deadModel.c_str());
    }
    // Appearance cells have no cache flag, so every cell is requested and AddObject drops those
    // without a skin name.
    for (const auto& party : g_aRoleHair)
        for (const auto& sex : party)
            for (const SRoleAppearance& cell : sex) AddObject(A::DATA_SKIN, cell.strSkin.c_str());
    for (const auto& party : g_aRoleHead)
        for (const auto& sex : party)
            for (const SRoleAppearance& cell : sex) AddObject(A::DATA_SKIN, cell.strSkin.c_str());
}

void CPresentCache::PreloadEffects() {
    for (const char* name : s_aszFixedEffects) AddObject(IPresentActorSystem::DATA_ACTOR, name);
}
