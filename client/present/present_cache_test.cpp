/*
 * Checks which files the cache asks for, in what order, and that the references it takes are given
 * back. A recording actor system stands in for the engine: the cache's request list shows what was
 * asked, and the recorder's held count shows what was really loaded.
 */
#include "present_cache.h"

#include "present_tables.h"
#include "qv_ini.h"
#include "recording_actors.h"
#include "res_model.h"

#include <gtest/gtest.h>

namespace {

void ClearAppearance() {
    // The appearance tables are globals shared by the tests; a name left in them would add
    // requests to the next test.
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
    // Together with the first hair cell this pins the walk through party, sex and cell: [0][0][1]
    // comes before [4][1][4], and hair comes before heads.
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
    // Eight requests but seven handles, because "m3_foot" is marked missing.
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
    // Exactly the 20 fixed effects: with the appearance tables cleared, this also needs a model
    // table without cached rows.
    ASSERT_EQ(cache.GetRequests().size(), 20u);
    EXPECT_EQ(cache.GetRequests().front(), "0:eff_pitch");
    EXPECT_EQ(cache.GetRequests()[5], "0:eff_cursorground01");
    EXPECT_EQ(cache.GetRequests().back(), "0:eff_pullcorpse");
    // The 20 held handles make Init return early, so neither count below grows.
    ASSERT_TRUE(cache.Init(nullptr));   // a second Init loads nothing more
    EXPECT_EQ(cache.GetRequests().size(), 20u);
    EXPECT_EQ(actors.HeldDataCount(), 20u);
    // The destructor releases what is still held.
}

}  // namespace
