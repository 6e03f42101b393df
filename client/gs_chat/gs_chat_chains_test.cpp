/*
 * Checks the chat chains against small tables written to a scratch folder for each test. The
 * display cases parse a line and compare the resulting controls as text, while the send cases
 * apply the controls to a channel and look at its id and content. The remaining tests cover a
 * missing table, a replace table shorter than the emote table, and reloading the global
 * banned-word chain. Tests may change the sources, the talk target or the files, since the fixture
 * is made anew for each.
 */
#include "gs_chat_chains.h"

#include "gs_chat_channel.h"
#include "gs_chat_describe.h"
#include "qv_test_files.h"
#include "qv_test_log.h"
#include "res_language.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// The name can be changed between cases; an empty one stands for nobody selected.
class ChainTalkTarget final : public IChatTalkTarget {
public:
    std::string GetTalkTarget() override { return target; }
    std::string target;
};

struct ChatChainsTest : testing::Test {
    qv_test::ScopedLogCapture log;
    qv_test::ScratchDir dir{"qv_chat_chains"};
    SChatChainSources sources;
    ChainTalkTarget talk;

    void SetUp() override {
        sources.strCommonDir = dir / "common/";
        sources.strLocaleDir = dir / "cn/";
        sources.strLanguageDir = dir / "cn/language/";
        std::filesystem::create_directories(sources.strCommonDir + "gs_chat");
        std::filesystem::create_directories(sources.strLanguageDir);
        // Unlike the other tables this one has a line above its header, so the data must be found
        // from the header and not from a fixed line. Channel 5 leaves its second shortcut empty.
        Write(sources.strCommonDir + CChatParseChains::CHANNEL_TABLE,
              "note,,,\nID,NetFlag,Shortcut1,Shortcut2\n1,3,/s ,/S \n2,5,/w ,\n");
        Write(sources.strCommonDir + CChatParseChains::EMOTION_TABLE, "ID,Target,Prefix1\n1,hug,/\n2,bow,/\n");
        Write(sources.strLanguageDir + CChatParseChains::REPLACE_TABLE,
              "ID,Content,Prefix\n1,$N hugs $n.,e\n2,$N bows.,e\n");
        // Only "bad" is a usable word here; "**" and the empty cell must not mask anything.
        Write(sources.strLocaleDir + CChatParseChains::BANNED_TABLE, "ID,Banned\n1,bad\n2,**\n3,\n");
    }
    void TearDown() override { ReleaseLanguageTables(); }
    static void Write(const std::string& path, const std::string& text) { ASSERT_TRUE(qv_test::WriteFile(path, text)); }

    // Describing the controls as strings lets a case compare kind, value and order in one step.
    static std::vector<std::string> Parsed(const CParseChain& chain, const std::string& text) {
        std::vector<CRefPtr<CControl>> list;
        chain.Parse(list, text);
        return DescribeChatControls(list);
    }
};

using Calls = std::vector<std::string>;

TEST_F(ChatChainsTest, DisplayChainsKnowTheirMarkup) {
    CChatParseChains chains;
    ASSERT_TRUE(chains.Init(sources, &talk));
    // The first set is already filled, so it keeps colour and flash off for player lines while the
    // second has them on.
    sources.bUserChatColor = sources.bUserChatFlash = true;
    CChatParseChains switched;
    ASSERT_TRUE(switched.Init(sources, &talk));
    const CParseChain& system = chains.GetDisplayChain(CHAT_FLAG_SYSTEM);
    const CParseChain& filtered = chains.GetDisplayChain(CHAT_FLAG_SYSTEM | CHAT_FLAG_FILTERED);
    const CParseChain& player = chains.GetDisplayChain(0);
    // Comparing addresses proves that the flags choose the very chain, not one with equal content.
    EXPECT_EQ(&system, &chains.GetSystemChain());
    EXPECT_EQ(&filtered, &chains.GetFilteredSystemChain());
    EXPECT_EQ(&player, &chains.GetPlayerChain());
    struct Case {
        const CParseChain* chain;
        const char* text;
        Calls want;
    };
    // The edge cases fix how much a tag takes: "#1234" uses three digits for the face and leaves
    // "4", and "#c12345678" uses six for the colour and leaves "78". A sign that starts no known
    // markup is dropped and the text after it stays, as in "#x". An empty line still gives one
    // empty text.
    const Case cases[] = {
        {&system, "#Rhi#n you#r#12x",
         {"Colour FFFF0000", "\"hi\"", "RestoreDefault", "\" you\"", "EndLine", "Face 12", "\"x\""}},
        {&player, "#Rhi#n you#r#12x", {"\"Rhi\"", "RestoreDefault", "\" you\"", "EndLine", "Face 12", "\"x\""}},
        {&switched.GetPlayerChain(), "#Rhi#b", {"Colour FFFF0000", "\"hi\"", "Twinkle"}},
        {&player, "#1234", {"Face 123", "\"4\""}},
        {&player, "a bad#r", {"\"a \"", "\"***\"", "EndLine"}},
        {&player, "\xB0" "bad", {"\"\xB0" "bad\""}},          // its 'b' is a trail byte
        {&player, "a**b", {"\"a**b\""}},                       // "**" is no banned word
        {&system, "a bad", {"\"a bad\""}},
        {&filtered, "a bad#Gx", {"\"a \"", "\"***\"", "Colour FF00FF00", "\"x\""}},
        {&system, "##n", {"\"#\"", "\"n\""}},
        {&system, "#czz", {"\"zz\""}},
        {&system, "x#c", {"\"x\"", "\"c\""}},
        {&system, "#c12345678", {"Colour FF123456", "\"78\""}},
        {&system, "#x#u#b", {"\"x\"", "Underline", "Twinkle"}},
        {&system, "#r##", {"EndLine", "\"#\""}},
        {&system, "", {"\"\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Parsed(*c.chain, c.text), c.want);
    }
}

TEST_F(ChatChainsTest, SendChainSetsTheChannelContentAndEmotes) {
    CChatParseChains chains;
    ASSERT_TRUE(chains.Init(sources, &talk));
    struct Case {
        const char* text;
        const char* target;
        int32_t id;
        const char* content;
    };
    // In the expected texts "$N" leaves nothing and "$n" becomes the target, hence the leading
    // space in " hugs Bo.". Without a target the hug changes nothing, but the bow still works
    // because its template has no "$n".
    const Case cases[] = {
        {"/s hello", "", 3, "hello"},
        {"hi /w there", "", 5, "there"},          // the later piece of content wins
        {"/ hug", "Bo", 1, " hugs Bo."},
        {"\\ehug", "Bo", 1, " hugs Bo."},
        {"\\e bow", "", 1, " bows."},
        {"\\ehug", "", 1, "old"},                 // nobody selected: the content stays
        {"/hug Bo", "", 1, "/hug Bo"},            // more than the emote: plain content
        {"", "", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        talk.target = c.target;
        // Starting from id 1 and content "old" shows what a line left untouched.
        CNormalChannel channel(1);
        channel.SetContent("old");
        std::vector<CRefPtr<CControl>> list;
        chains.GetSendChain().Parse(list, c.text);
        // Controls apply in list order, so in "hi /w there" the content "there" overwrites "hi"
        // and the id becomes 5.
        for (const CRefPtr<CControl>& control : list) control->ApplyToChannel(&channel);
        EXPECT_EQ(channel.GetId(), c.id);
        EXPECT_EQ(channel.GetContent(), c.content);
    }
    EXPECT_EQ(Parsed(chains.GetSendChain(), "/s hello"), (Calls{"NetFlag 3", "Content \"hello\""}));
}

TEST_F(ChatChainsTest, AMissingTableFillsNoChain) {
    // Init reads the replace table last, so its absence shows that three tables already loaded
    // still put nothing into the chains.
    for (const char* table : {CChatParseChains::REPLACE_TABLE, CChatParseChains::BANNED_TABLE}) {
        SCOPED_TRACE(table);
        // This compares pointers, which is enough because the loop takes its values from the same
        // constants.
        const std::string path =
            (table == CChatParseChains::REPLACE_TABLE ? sources.strLanguageDir : sources.strLocaleDir) + table;
        std::filesystem::rename(path, path + ".away");
        CChatParseChains chains;
        EXPECT_FALSE(chains.Init(sources, &talk));
        EXPECT_TRUE(log.Contains(table));
        EXPECT_EQ(chains.GetSendChain().GetCount() + chains.GetPlayerChain().GetCount() +
                      chains.GetSystemChain().GetCount(),
                  0u);
        // Put back so that the next pass lacks only its own table.
        std::filesystem::rename(path + ".away", path);
    }
}

// The second emote has no replace line, so "/bow" is still recognised but sets an empty content
// over "old". It needs no target, as the empty template has no "$n".
TEST_F(ChatChainsTest, AShortReplaceTableGivesEmptyEmotes) {
    Write(sources.strLanguageDir + CChatParseChains::REPLACE_TABLE, "ID,Content,Prefix\n1,$N hugs $n.,e\n");
    CChatParseChains chains;
    ASSERT_TRUE(chains.Init(sources, &talk));
    CNormalChannel channel(1);
    channel.SetContent("old");
    std::vector<CRefPtr<CControl>> list;
    chains.GetSendChain().Parse(list, "/bow");
    for (const CRefPtr<CControl>& control : list) control->ApplyToChannel(&channel);
    EXPECT_EQ(channel.GetContent(), "");
}

TEST_F(ChatChainsTest, BannedWordChainMasksNames) {
    ASSERT_TRUE(LoadBannedWordChain(sources.strLocaleDir));
    ASSERT_TRUE(LoadBannedWordChain(sources.strLocaleDir));   // again: replaced, not doubled
    EXPECT_EQ(g_BannedWordChain.GetCount(), 2u);
    std::string out;
    // This chain holds no markup, so "#r" passes through as text while "bad" becomes three stars.
    g_BannedWordChain.Process("badboy#r", out);
    EXPECT_EQ(out, "***boy#r");
    EXPECT_FALSE(LoadBannedWordChain(dir / "nowhere/"));
    // The failed load before this must leave the earlier words in place.
    EXPECT_EQ(g_BannedWordChain.GetCount(), 2u);
    // The chain is global and outlives the fixture, so it is emptied for the tests that follow.
    g_BannedWordChain.Clear();
}

}  // namespace
