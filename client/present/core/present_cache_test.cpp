#include "present_cache.h"

#include "present_tables.h"
#include "qv_ini.h"
#include "recording_actors.h"
#include "res_model.h"
#include "gs_item_class.h"
#include "gs_skill_class.h"

#include <gtest/gtest.h>

namespace {

void ClearAppearance() {
    for (auto& party : g_aRoleHair)
        for (auto& sex : party)
            for (auto& cell : sex) cell = {};
    for (auto& party : g_aRoleHead)
        for (auto& sex : party)
            for (auto& cell : sex) cell = {};
}

TEST(PresentCache, PreloadOrderFromFixtureRows) {
    ClearAppearance();
    g_aRoleHair[0][0][1].strSkin = "hair_a";
    g_aRoleHair[4][1][4].strSkin = "hair_z";
    g_aRoleHead[2][0][0].strSkin = "head_a";
    SModel cached;
    cached.id = 3;
    cached.bCache = true;
    cached.act = "m3";
    cached.bodySkin = "m3_body";
    cached.footSkin = "m3_foot";   // hand skin empty: skipped
    cached.replaceMat = "m3_mat";
    cached.deadModel = "m3_dead";
    SModel notCached = cached;
    notCached.id = 4;
    notCached.bCache = false;
    SModel idZero = cached;
    idZero.id = 0;

    present_harness::CRecordingActors actors;
    actors.m_setMissing.insert("m3_foot");   // missing files are skipped
    CPresentCache cache(actors);
    cache.PreloadModels({&cached, &notCached, &idZero, nullptr});
    const std::vector<std::string> expected = {"0:m3",     "1:m3_body", "1:m3_foot", "2:m3_mat",
                                               "0:m3_dead", "1:hair_a",  "1:hair_z",  "1:head_a"};
    EXPECT_EQ(cache.GetRequests(), expected);
    EXPECT_EQ(cache.GetHeldCount(), 7u);
    EXPECT_EQ(actors.HeldDataCount(), 7u);
    ASSERT_TRUE(cache.Shutdown());
    EXPECT_EQ(actors.HeldDataCount(), 0u);
    EXPECT_TRUE(actors.lines.empty());
    ClearAppearance();
}

TEST(PresentCache, InitLoadsFixedEffectsOnceAndEscapeCacheLoadsNothing) {
    ClearAppearance();
    present_harness::CRecordingActors actors;
    {
        qv_base::QvIni config;
        ASSERT_TRUE(config.LoadFromString("[Debug]\nEscapeCache=1\n"));
        CPresentCache cache(actors);
        ASSERT_TRUE(cache.Init(&config));
        EXPECT_TRUE(cache.GetRequests().empty());
    }
    CPresentCache cache(actors);
    ASSERT_TRUE(cache.Init(nullptr));
    ASSERT_EQ(cache.GetRequests().size(), 20u);
    EXPECT_EQ(cache.GetRequests().front(), "0:eff_pitch");
    EXPECT_EQ(cache.GetRequests()[5], "0:eff_cursorground01");
    EXPECT_EQ(cache.GetRequests().back(), "0:eff_pullcorpse");
    ASSERT_TRUE(cache.Init(nullptr));   // a second Init loads nothing more
    EXPECT_EQ(cache.GetRequests().size(), 20u);
    EXPECT_EQ(actors.HeldDataCount(), 20u);
    // The destructor releases what is still held.
}

// The skill, effect and item rows of small fixture tables, preloaded in the
// order of their columns: cached rows only, empty cells skipped, lists in
// full, a model cell's first name only (an actor for a main trump, a skin for
// other items in the first three columns).
TEST(PresentCache, PreloadsCachedSkillEffectAndItemRowsFromFixtureTables) {
    CGameResTableSkill skills;
    CGameResTableEffect effects;
    CGameResTableItem items;
    ASSERT_TRUE(skills.Load(QV_TESTDATA_DIR "/cache/skill.csv", 0, false));
    ASSERT_TRUE(effects.Load(QV_TESTDATA_DIR "/cache/effect.csv", 0, false));
    ASSERT_TRUE(items.Load(QV_TESTDATA_DIR "/cache/item.csv", 0, false));
    ClearAppearance();
    g_aRoleHead[1][1][3].strSkin = "head_b";
    SModel cached;
    cached.id = 3;
    cached.bCache = true;
    cached.act = "m3";
    const std::vector<const SModel*> models = {&cached};
    SPresentCacheTables tables;
    tables.pModels = &models;
    tables.pSkills = &skills;
    tables.pEffects = &effects;
    tables.pItems = &items;

    present_harness::CRecordingActors actors;
    CPresentCache cache(actors);
    cache.SetTables(tables);
    ASSERT_TRUE(cache.Init(nullptr));
    std::vector<std::string> expected = {
        // models, then the hair and head skins
        "0:m3", "1:head_b",
        // skill 10, every column in order; skill 12 its two names
        "0:s_prestart", "0:s_prestartpath", "0:s_pre", "0:s_premwpath", "0:s_mw1", "0:s_mw2", "0:s_start",
        "0:s_startpath", "0:s_flymwpath", "0:s_fly1", "0:s_fly2", "0:s_hit", "0:s_fly", "0:s_scene",
        "0:s_loading", "0:s_loadingpath", "0:s_end", "0:s_loadingend", "0:t_start", "0:t_hit",
        // effects 20 and 23 (the same file, held twice)
        "0:e_loop", "0:e_loop",
        // item 30 (main trump: actors), item 31 (skins, then actors)
        "0:i_trump", "0:i_trump_b", "0:i_trump2", "0:i_trump2_g", "1:i_cloth", "1:i_cloth_g", "0:i_cloth2"};
    for (const char* name : CPresentCache::s_aszFixedEffects) expected.push_back(std::string("0:") + name);
    EXPECT_EQ(cache.GetRequests(), expected);
    EXPECT_EQ(cache.GetRequests().size(), 2u + 20u + 2u + 7u + 20u);
    EXPECT_EQ(actors.HeldDataCount(), expected.size());
    ASSERT_TRUE(cache.Shutdown());
    EXPECT_EQ(actors.HeldDataCount(), 0u);
    ClearAppearance();
}

}  // namespace
