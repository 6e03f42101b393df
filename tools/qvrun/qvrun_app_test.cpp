/*
 * Checks the command-line reader of qvrun by giving it argument lists and comparing what comes
 * back. Good lines must yield the expected options, bad ones no options and an error text, and
 * misspelled switches a list of names. No engine is started, since the reader works on the strings
 * alone. Most tests walk a table of cases and put the arguments in a trace, so a failure shows
 * which line caused it.
 */
#include "qvrun_app.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Args = std::vector<const char*>;
using Names = std::vector<std::string>;

// A name is reported in its first spelling: "tick" and a later "Tick" count as one, so only "tick"
// comes back. The quoted value "x;y" must stay whole, or its second half would appear as a switch
// named y.
TEST(QvRunArguments, UnknownSwitchesAreNamedOnceInLineOrder) {
    const struct {
        Args args;
        Names unknown;
    } cases[] = {
        {{}, {}},
        {{"data=/d", "ticks=3", "tickms=0", "exec=var $list", "config=+[base]"}, {}},
        {{"ur", "ra=10.0.0.1;ip=10.0.0.2;port=7000"}, {}},   // the client's switches pass
        {{"TICKS=3", "Data=/d"}, {}},                          // names ignore case
        {{"data=/d", "tick=50"}, {"tick"}},
        {{"tick=50;tickms=0;foo", "Tick=1", "bar=\"x;y\""}, {"tick", "foo", "bar"}},
        {{"exec=tick=50"}, {}},   // a value is not a switch
        {{"data=/d", "--ticks=5"}, {}},   // does not parse: reported as such, not as unknown
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(qvRunUnknownSwitches(c.args), c.unknown);
    }
}

// The tests below compare with the defaults in QvRunOptions, so a changed default has to be
// changed here too.
TEST(QvRunArguments, ReadsTheSwitchesLaterOnesWinning) {
    std::string error;
    // "data" comes twice and the second value must win. "tick" is one letter short of "ticks": it
    // has to land among the unknown names and leave the 3 ticks alone.
    const Args args = {"data=/first", "ticks=3;tickms=0", "exec=var $list", "data=/second", "tick=9"};
    const auto options = qvRunReadArguments(args, error);
    ASSERT_TRUE(options) << error;
    EXPECT_FALSE(options->m_bHelp);
    EXPECT_EQ(options->m_strDataDir, "/second");
    EXPECT_EQ(options->m_nTicks, 3);
    EXPECT_EQ(options->m_nTickMs, 0);
    EXPECT_EQ(options->m_strExec, "var $list");
    EXPECT_EQ(options->m_strConfig, "client_engine.ini");
    EXPECT_EQ(options->m_vecUnknown, Names{"tick"});

    const auto frames = qvRunReadArguments(Args{"frames=25"}, error);
    ASSERT_TRUE(frames) << error;
    EXPECT_EQ(frames->m_nFrames, 25);
    // The field uses -1 for "not given", yet a user may not write that value: the accepted range
    // starts at 0.
    EXPECT_FALSE(qvRunReadArguments(Args{"frames=-1"}, error));
    EXPECT_NE(error.find("frames must be a number from 0 to 1000000"), std::string::npos) << error;

    // An empty "config=" falls back to the default file name, while an empty "shots=" is refused
    // in the table further down.
    const auto defaults = qvRunReadArguments(Args{"config="}, error);
    ASSERT_TRUE(defaults) << error;
    EXPECT_EQ(defaults->m_nFrames, -1);   // not given: chosen by whether there is a display
    EXPECT_EQ(defaults->m_nTicks, 10);
    EXPECT_EQ(defaults->m_nTickMs, 16);
    EXPECT_EQ(defaults->m_strConfig, "client_engine.ini");
    EXPECT_TRUE(defaults->m_strDataDir.empty());
    EXPECT_FALSE(defaults->m_bHeadless);
    EXPECT_EQ(defaults->m_strShots, "log");
    EXPECT_EQ(defaults->m_nShotEvery, 50);

    // The viewer's headless switches; a bare "headless" turns it on.
    const auto viewer = qvRunReadArguments(Args{"headless", "shots=/tmp/a b", "shotevery=0"}, error);
    ASSERT_TRUE(viewer) << error;
    EXPECT_TRUE(viewer->m_bHeadless);
    EXPECT_EQ(viewer->m_strShots, "/tmp/a b");
    EXPECT_EQ(viewer->m_nShotEvery, 0);
    EXPECT_TRUE(viewer->m_vecUnknown.empty());
    // The later entry wins for on/off switches too, so 1 followed by 0 ends up off.
    const auto off = qvRunReadArguments(Args{"headless=1", "headless=0"}, error);
    ASSERT_TRUE(off) << error;
    EXPECT_FALSE(off->m_bHeadless);
}

TEST(QvRunArguments, HelpWinsOverEverythingElse) {
    // Two of these lines hold entries that fail on their own, "ticks=x" and "--ticks=5". With a
    // help switch before or after them the reader must still return options instead of an error.
    for (const Args& args : {Args{"--help"}, Args{"data=/d", "-h"}, Args{"data=/d", "ticks=x", "--help"},
                             Args{"--ticks=5", "-h"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        std::string error;
        const auto options = qvRunReadArguments(args, error);
        ASSERT_TRUE(options) << error;
        EXPECT_TRUE(options->m_bHelp);
    }
}

// The limits are probed just outside the range: 1000001 for ticks, 10001 for tickms, -1 below
// zero. The value of twenty digits does not fit a 64-bit integer and must give the range message,
// not a wrapped number.
TEST(QvRunArguments, RefusesWhatItCannotReadNamingTheArgument) {
    const struct {
        Args args;
        std::string error;
    } cases[] = {
        {{"data=/d", "--ticks=5"}, "cannot read '--ticks=5': switches are name=value entries"},
        {{"data=/d", "exec=\"open"}, "cannot read 'exec=\"open'"},
        {{"ticks=abc"}, "ticks must be a number from 0 to 1000000, not 'abc'"},
        {{"ticks=-1"}, "ticks must be a number from 0 to 1000000, not '-1'"},
        {{"ticks=1000001"}, "ticks must be a number from 0 to 1000000, not '1000001'"},
        {{"tickms=10001"}, "tickms must be a number from 0 to 10000, not '10001'"},
        {{"tickms="}, "tickms must be a number from 0 to 10000, not ''"},
        {{"ticks=99999999999999999999"}, "ticks must be a number from 0 to 1000000"},
        {{"headless=2"}, "headless must be a number from 0 to 1, not '2'"},
        {{"headless=yes"}, "headless must be a number from 0 to 1, not 'yes'"},
        {{"shots="}, "shots needs a folder (shots=DIR)"},
        {{"shotevery=-5"}, "shotevery must be a number from 0 to 1000000, not '-5'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // A new string for each case, so a message left by an earlier case cannot make this one
        // pass.
        std::string error;
        EXPECT_FALSE(qvRunReadArguments(c.args, error));
        // Only the start of the message is compared, as long as the expected text. That lets a row
        // leave out the tail, as the twenty-digit one does by stopping before the quoted value.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error);
    }
}

TEST(QvRunArguments, WarningAndUsageListEverySwitch) {
    EXPECT_EQ(qvRunUnknownSwitchWarning({"tick"}),
              "ignoring unknown switch 'tick' (known: data config ticks tickms exec frames headless shots shotevery "
              "ur ra ip port)");
    // The first 42 characters end at "(k", just inside the list of known switches, so this checks
    // the plural wording and the joined names without repeating that list.
    EXPECT_EQ(qvRunUnknownSwitchWarning({"tick", "foo"}).substr(0, 42), "ignoring unknown switches 'tick', 'foo' (k");

    const std::string usage = qvRunUsage();
    EXPECT_EQ(usage.back(), '\n');
    for (const QvRunSwitch& s : qvRunSwitches()) {
        // A switch read by qvrun must start a usage line of its own, as in "\n  ticks=". A client
        // switch only has to appear after a space, as in " ur".
        const std::string shown = s.bReadHere ? std::string("\n  ") + s.szName + "=" : std::string(" ") + s.szName;
        EXPECT_NE(usage.find(shown), std::string::npos) << s.szName;
    }
    EXPECT_NE(usage.find("-h, --help"), std::string::npos);
}

}  // namespace
