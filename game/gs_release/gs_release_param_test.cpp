/*
 * Checks how release records are loaded, validated and reset, using small csv tables built in
 * memory. Each loading test names only the columns it cares about; the rest are missing and read
 * as empty cells. Load results and IsValid are checked apart, since a record can load and still be
 * invalid. Where a bad cell should be reported, the log is captured and compared too.
 */
#include "gs_release_param.h"

#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A table of a title line and one data line, built from column/cell pairs.
struct OneLine {
    // The row refers to this table, so both live in one object; a copied OneLine would hold a row
    // that still points at the first one's table.
    qv_base::QvCsv csv;
    qv_base::QvTableRow row;
    explicit OneLine(const std::vector<std::pair<std::string, std::string>>& cells) {
        // The pair ReleaseType and 1 gives the lines "ID,ReleaseType" and "1,1". Cells are joined
        // without quoting, so a comma inside one would shift the columns after it.
        std::string titles = "ID", values = "1";
        for (const auto& [column, cell] : cells) {
            titles += "," + column;
            values += "," + cell;
        }
        const std::string text = titles + "\n" + values + "\n";
        // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(csv.LoadFromText(text.c_str(), text.size()));
        row = csv.GetRow(1);
    }
};

}  // namespace

TEST(SReleaseParam, NewRecordIsEmptyWithOneLoadingPulse) {
    SReleaseParam param;
    EXPECT_FALSE(param.m_bHasPreAct || param.m_bHasLoading || param.m_bHasLaunch);
    EXPECT_EQ(param.LoadingCount, 1);
    EXPECT_EQ(param.PreTime, nullptr);
    for (const QvExprListPtr& list : param.m_PhaseExprs) EXPECT_EQ(list, nullptr);
    // With neither loading nor launch set, a new record is not valid until it is loaded.
    EXPECT_FALSE(param.IsValid());
}

TEST(SReleaseParam, ReleaseTypeSetsThePhaseFlags) {
    struct Case { const char* type; bool preAct, loading, launch; };
    const Case cases[] = {
        {"1", false, false, true}, {"2", true, false, true}, {"3", false, true, false},
        {"0", false, false, false}, {"4", false, false, false}, {"", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // PreTime is given in every case, so that validity depends on the phase flags alone and
        // type 2 does not fail for want of it.
        OneLine line({{"ReleaseType", c.type}, {"PreTime", "500"}});
        SReleaseParam param;
        ASSERT_TRUE(param.LoadFromLine(line.row));
        EXPECT_EQ(param.m_bHasPreAct, c.preAct);
        EXPECT_EQ(param.m_bHasLoading, c.loading);
        EXPECT_EQ(param.m_bHasLaunch, c.launch);
        EXPECT_EQ(param.IsValid(), c.loading || c.launch);
    }
}

TEST(SReleaseParam, DamageMinMaxTakesOneOrTwoParts) {
    struct Case { const char* cell; bool min, max; };
    // ";20" has two parts, but the first is empty and compiles to null, so only the maximum is
    // set. Three parts match neither accepted count and leave both null.
    const Case cases[] = {{"10;20", true, true}, {"10", true, false}, {"1;2;3", false, false},
                          {";20", false, true}, {"", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        OneLine line({{"ReleaseType", "1"}, {"DamageMinMax", c.cell}});
        SReleaseParam param;
        ASSERT_TRUE(param.LoadFromLine(line.row));
        EXPECT_EQ(param.DamageMin != nullptr, c.min);
        EXPECT_EQ(param.DamageMax != nullptr, c.max);
    }
}

TEST(SReleaseParam, ReadsNumbersListsAndPresentation) {
    // DmgType 7 and Special 15 are the highest accepted values, so this record also checks the
    // upper bounds.
    OneLine line({{"ReleaseType", "2"}, {"PreTime", "300"}, {"LoadingCount", "3"}, {"TargetRange", "250"},
                  {"LaunchTarget", "a+1;b+2"}, {"LoadingSelf", ""}, {"graph_MissileType", "258"},
                  {"graph_MissileParam", "1500;2;3;4;5;6"}, {"graph_PreMWEff", "e1;e2"},
                  {"graph_LoadingEffLink", ""}, {"graph_Param2", "5"}, {"DmgType", "7"}, {"Special", "15"}});
    SReleaseParam param;
    ASSERT_TRUE(param.LoadFromLine(line.row));
    EXPECT_TRUE(param.IsValid());
    EXPECT_EQ(param.LoadingCount, 3);
    EXPECT_EQ(param.TargetRange, 250);
    ASSERT_NE(param.m_PhaseExprs[raction_LaunchTarget], nullptr);
    // The ";" separates two expressions within one phase cell.
    EXPECT_EQ(param.m_PhaseExprs[raction_LaunchTarget]->Count(), 2);
    EXPECT_EQ(param.m_PhaseExprs[raction_LoadingSelf], nullptr);
    EXPECT_EQ(param.graph_MissileType, 2);   // low 8 bits of 258
    EXPECT_FLOAT_EQ(param.graph_MissileParam[0], 1.5f);
    // Only the first parameter is divided by 1000; the last keeps its 6.
    EXPECT_FLOAT_EQ(param.graph_MissileParam[5], 6.0f);
    EXPECT_EQ(param.graph_PreMWEff, (std::vector<std::string>{"e1", "e2"}));
    EXPECT_EQ(param.graph_PreEffLink, "root");      // empty link of these four becomes "root"
    EXPECT_EQ(param.graph_LoadingEffLink, "");      // but not this one
    EXPECT_EQ(param.graph_Param2, 0);               // 4 and 5 become 0
}

TEST(SReleaseParam, RefusesSpecialOutOfRangeAndShortMissileParamsOnlyLog) {
    qv_test::ScopedLogCapture log;
    // The nearest values outside the accepted range 0 to 15.
    for (const char* special : {"-1", "16"}) {
        OneLine line({{"ReleaseType", "1"}, {"Special", special}});
        SReleaseParam param;
        EXPECT_FALSE(param.LoadFromLine(line.row)) << special;
    }
    EXPECT_EQ(log.Count("ReleaseParam Special Error!\n"), 2);

    OneLine missile({{"ReleaseType", "1"}, {"graph_MissileType", "1"}, {"graph_MissileParam", "1000;2"}});
    SReleaseParam param;
    EXPECT_TRUE(param.LoadFromLine(missile.row));
    // The escaped bytes must equal those in LoadFromLine's message, so a change to either string
    // needs the same change in the other.
    EXPECT_TRUE(log.Contains("SReleaseParam::LoadFromLine: parse \xD7\xD3\xB5\xAF\xB2\xCE\xCA\xFD error.\n"));
    // The two values that were read are kept despite the logged error, and the first is still
    // scaled, from 1000 to 1.
    EXPECT_FLOAT_EQ(param.graph_MissileParam[0], 1.0f);
    EXPECT_FLOAT_EQ(param.graph_MissileParam[1], 2.0f);
}

TEST(SReleaseParam, InvalidWithoutPreTimeOrWithBadDamageType) {
    struct Case { std::vector<std::pair<std::string, std::string>> cells; bool valid; };
    // All four rows load, though three are invalid: the first lacks PreTime, and the last two have
    // a DmgType just outside 0 to 7.
    const Case cases[] = {
        {{{"ReleaseType", "2"}}, false},
        {{{"ReleaseType", "2"}, {"PreTime", "100"}}, true},
        {{{"ReleaseType", "1"}, {"DmgType", "8"}}, false},
        {{{"ReleaseType", "1"}, {"DmgType", "-1"}}, false},
    };
    for (const Case& c : cases) {
        OneLine line(c.cells);
        SReleaseParam param;
        ASSERT_TRUE(param.LoadFromLine(line.row));
        EXPECT_EQ(param.IsValid(), c.valid);
    }
}

TEST(SReleaseParam, ResetKeepsThePresentation) {
    OneLine line({{"ReleaseType", "1"}, {"CDTime", "1000"}, {"LaunchSelf", "x"}, {"TargetRange", "9"},
                  {"graph_StartPose", "atk"}});
    SReleaseParam param;
    ASSERT_TRUE(param.LoadFromLine(line.row));
    // True frees the expressions, which this record owns.
    param.Reset(true);
    EXPECT_FALSE(param.m_bHasLaunch);
    EXPECT_EQ(param.CDTime, nullptr);
    EXPECT_EQ(param.m_PhaseExprs[raction_LaunchSelf], nullptr);
    EXPECT_EQ(param.TargetRange, 0);
    EXPECT_EQ(param.LoadingCount, 1);
    EXPECT_EQ(param.graph_StartPose, "atk");
}
