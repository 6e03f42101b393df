#include "gs_chat_channel.h"

#include "game_test_fixture.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_chat_chains.h"
#include "gs_chat_describe.h"
#include "gs_chat_frequency.h"
#include "gs_chat_system.h"
#include "gs_chat_ui.h"
#include "gs_value_list.h"
#include "qv_test_files.h"
#include "res_language.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Posts what SystemChat asks of it as "channel/flags text".
class CSaidChat final : public CGameSystemChatShared {
public:
    void SendSystemMsg(int32_t channel, const std::string& text, CGameCreature*, CGameCreature*, SChatItemPacket*,
                       int32_t flags) override {
        said.push_back(std::to_string(channel) + "/" + std::to_string(flags) + " " + text);
    }
    void SendSystemMsgWithItemIds(int32_t, const std::string&, intptr_t, intptr_t, int32_t, const int32_t*,
                                  int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
    std::vector<std::string> said;
};

// The window: a typed input, a private target and a recording writer.
class CChannelTestUi final : public CChatCltUiLog {
public:
    void WriteText(const std::string& text) override { writer.WriteText(text); }
    void SetDefaultStyle(int32_t color, uint8_t underline, uint8_t flashing) override {
        writer.SetDefaultStyle(color, underline, flashing);
    }
    void EndLine() override { writer.EndLine(); }
    void SetParagraphEnd() override { writer.SetParagraphEnd(); }
    void WriteSender(const std::string& channelName, const std::string& receivePrefix, const std::string& senderName,
                     int32_t senderId, uint8_t gm) override {
        writer.WriteSender(channelName, receivePrefix, senderName, senderId, gm);
    }
    void AddSysInfo(const std::string& richText) override { sysInfo.push_back(richText); }
    CChatDescribeWriter writer;
    std::vector<std::string> sysInfo;
};

class CNoTarget final : public IChatTalkTarget {
public:
    std::string GetTalkTarget() override { return ""; }
};

CGameUser* s_pUser = nullptr;
CGameUser* TestUser() { return s_pUser; }

constexpr const char* CHANNELS =
    "ID,MinTime,MinLevel,ContentLength,Color,NetFlag,SendDisplayPrefix,ReceiveDisplayPrefix,UIFlag,Shortcut1,Shortcut2\n"
    "1,3,0,10,ffffffff,1,say,[say],near,/s ,\n"
    "2,0,5,200,ff7fd4ff,2,team,[team],team,/t ,\n"
    "3,0,0,200,ffff80ff,5,to,[from],private,/w ,\n"
    "4,0,0,1024,ffffd700,7,sys,[sys],system,,\n"
    "5,0,0,99,ff000000,2,again,[again],team2,,\n";

struct ChatChannelTest : game_test::GameTest {
    qv_test::ScratchDir dir{"qv_chat_channel"};
    CGameWorld world;
    CSaidChat* chat = nullptr;
    CGameUser me;
    CChannelTestUi ui;
    CNoTarget noTarget;
    CChatParseChains chains;

    void SetUp() override {
        GameTest::SetUp();
        chat = static_cast<CSaidChat*>(world.AddGameSystem("chat", std::make_unique<CSaidChat>()));
        SetChatWorld(&world);
        me.SetName("Hero");
        me.GetAttr().Level = 5;
        s_pUser = &me;
        SetChatUserLookup(&TestUser);
        SetChatSysInfoUi(&ui);
        const std::string common = dir / "";
        std::filesystem::create_directories(common + "gs_chat");
        ASSERT_TRUE(qv_test::WriteFile(common + CHAT_CHANNEL_TABLE, CHANNELS));
        ASSERT_TRUE(qv_test::WriteFile(common + "gs_chat/emotion_replace.csv", "ID,Target,Prefix1\n1,hug,/\n"));
        ASSERT_TRUE(qv_test::WriteFile(common + "replace_text.csv", "ID,Content,Prefix\n1,$N hugs $n.,e\n"));
        ASSERT_TRUE(qv_test::WriteFile(common + "banned_chat_and_name.csv", "ID,Banned\n1,bad\n"));
        ASSERT_TRUE(LoadChannelTable(common));
        ASSERT_TRUE(qv_test::WriteFile(common + "message.csv",
                                       "STRID,LAN\nmsg_chat_content_too_long,too long\n"
                                       "msg_chat_speak_too_quick,too quick\nmsg_chat_level_too_low,too low\n"));
        ASSERT_TRUE(AddLanguageTable((common + "message.csv").c_str(), nullptr));
        SChatChainSources sources;
        sources.strCommonDir = sources.strLocaleDir = sources.strLanguageDir = common;
        ASSERT_TRUE(chains.Init(sources, &noTarget));
    }
    void TearDown() override {
        ReleaseChannelTable();
        ReleaseLanguageTables();
        SetChatSysInfoUi(nullptr);
        SetChatUserLookup(nullptr);
        s_pUser = nullptr;
        SetChatWorld(nullptr);
        world.Shutdown();
        GameTest::TearDown();
    }
    // The line typed and sent on the channel: whether it may go out.
    bool Try(CChannel& channel, const std::string& text) {
        ui.SetInputText(text);
        channel.PrepareSend(ui, chains.GetSendChain());
        return channel.CanSend();
    }
};

TEST_F(ChatChannelTest, TheTableMakesOnePrototypePerRowByItsWireId) {
    const std::vector<CRefPtr<CChannel>>& prototypes = GetChannelPrototypes();
    ASSERT_EQ(prototypes.size(), 5u);
    EXPECT_NE(dynamic_cast<CNormalChannel*>(prototypes[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<CPrivateChannel*>(prototypes[2].get()), nullptr);
    EXPECT_NE(dynamic_cast<CSysChannel*>(prototypes[3].get()), nullptr);
    EXPECT_EQ(prototypes[1]->GetColor(), 0xff7fd4ffu);
    EXPECT_EQ(prototypes[1]->GetReceivePrefix(), "[team]");
    EXPECT_EQ(prototypes[1]->GetSendPrefix(), "team");
    // Two rows of id 2: the first one answers.
    CRefPtr<CChannel> team = CreateChannel(2);
    ASSERT_TRUE(team);
    EXPECT_EQ(team->GetName(), "team");
    EXPECT_NE(team.get(), prototypes[1].get());
    EXPECT_EQ(CreateChannelByName("team2")->GetContent(), "");
    EXPECT_FALSE(CreateChannel(99));
    EXPECT_FALSE(CreateChannelByName("nowhere"));
    // A table that cannot be read leaves the prototypes as they were.
    EXPECT_FALSE(LoadChannelTable(dir / "nowhere/"));
    EXPECT_EQ(GetChannelPrototypes().size(), 5u);
    ReleaseChannelTable();
    EXPECT_FALSE(CreateChannel(1));
}

// MinTime 3 on a stepped chat clock: the mean gap of a speaker's tries must
// be above three seconds; every try counts, refused or not. Each try is made
// on a fresh clone: the speaker's counter lives with the channel id.
TEST_F(ChatChannelTest, TheRateCheckWantsAMeanGapAboveTheMinimumTime) {
    const uint32_t start = ChatClockMs();
    struct Step {
        uint32_t atMs;
        bool sent;
    };
    const Step steps[] = {{0, true}, {2000, false}, {5000, false}, {9000, false}, {16000, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.atMs);
        AdvanceChatClock(start + step.atMs - ChatClockMs());
        chat->said.clear();
        EXPECT_EQ(Try(*CreateChannel(1), "hi"), step.sent);
        if (!step.sent) {
            EXPECT_EQ(chat->said, (std::vector<std::string>{"7/18 too quick"}));
        }
    }
    // Another speaker has a counter of his own.
    me.SetId(me.GetId() + 1);
    EXPECT_TRUE(Try(*CreateChannel(1), "hi"));
}

TEST_F(ChatChannelTest, LengthAndLevelAreCheckedInOrder) {
    struct Case {
        int32_t channel;
        std::string text;
        int32_t level;
        int32_t priv;
        const char* said;   // "" when sent
    };
    const Case cases[] = {
        {2, std::string(200, 'a'), 5, 0, ""},
        {2, std::string(201, 'a'), 5, 0, "7/18 too long"},
        {2, std::string(1024, 'a'), 5, 1, ""},
        {2, std::string(1025, 'a'), 5, 1, "7/18 too long"},
        {2, "hi", 4, 0, "7/18 too low"},
        {2, "hi", -3, 0, "7/18 too low"},
        {2, "", 5, 0, nullptr},   // nothing to send: no message
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        me.GetAttr().Level = int16_t(c.level);
        me.SetPrivLevel(c.priv);
        chat->said.clear();
        AdvanceChatClock(1000);   // the rate check passes
        CRefPtr<CChannel> channel = CreateChannel(c.channel);
        EXPECT_EQ(Try(*channel, c.text), c.said != nullptr && *c.said == '\0');
        if (c.said == nullptr || *c.said == '\0') {
            EXPECT_TRUE(chat->said.empty());
        } else {
            EXPECT_EQ(chat->said, (std::vector<std::string>{c.said}));
        }
    }
    // Without a local player nothing goes and nothing is said.
    s_pUser = nullptr;
    chat->said.clear();
    EXPECT_FALSE(Try(*CreateChannel(2), "hi"));
    EXPECT_TRUE(chat->said.empty());
}

TEST_F(ChatChannelTest, PrepareSendTakesEachLineAfresh) {
    CRefPtr<CChannel> near = CreateChannel(1);
    CChatValueList values;
    ui.SetInputText("hello");
    near->PrepareSend(ui, chains.GetSendChain());
    EXPECT_EQ(near->GetContent(), "hello");
    // An emote that needs a target while none is chosen sends nothing, not
    // the line before.
    ui.SetInputText("/hug");
    near->PrepareSend(ui, chains.GetSendChain());
    EXPECT_EQ(near->GetContent(), "");
    EXPECT_FALSE(near->FillSendArgs(values));
    // A shortcut switches the channel for this line and the next.
    ui.SetInputText("/t ready");
    near->PrepareSend(ui, chains.GetSendChain());
    EXPECT_EQ(near->GetId(), 2);
    ui.SetInputText("go");
    near->PrepareSend(ui, chains.GetSendChain());
    ASSERT_TRUE(near->FillSendArgs(values));
    int id = 0;
    std::string target, content;
    values >> id >> target >> content;
    EXPECT_EQ(id, 2);
    EXPECT_EQ(target, "");
    EXPECT_EQ(content, "go");
    // The team's conditions apply to the switched line: level 4 may not speak there.
    me.GetAttr().Level = 4;
    EXPECT_FALSE(near->CanSend());

    // The private channel takes the window's target; without text or target nothing goes.
    CRefPtr<CChannel> whisper = CreateChannel(CHAT_CHANNEL_PRIVATE);
    ui.SetPrivateTarget("Bo");
    ui.SetInputText("psst");
    whisper->PrepareSend(ui, chains.GetSendChain());
    CChatValueList sent;
    ASSERT_TRUE(whisper->FillSendArgs(sent));
    sent >> id >> target >> content;
    EXPECT_EQ(id, 5);
    EXPECT_EQ(target, "Bo");
    EXPECT_EQ(content, "psst");
    ui.SetInputText("");
    whisper->PrepareSend(ui, chains.GetSendChain());
    EXPECT_FALSE(whisper->FillSendArgs(sent));
    ui.SetPrivateTarget("");
    ui.SetInputText("psst");
    whisper->PrepareSend(ui, chains.GetSendChain());
    EXPECT_FALSE(whisper->FillSendArgs(sent));
}

TEST_F(ChatChannelTest, AReceivedLineIsHeadingContentAndParagraphEnd) {
    CRefPtr<CChannel> team = CreateChannel(2);
    CChatValueList values;
    values << uint32_t(42) << std::string("Bo") << std::string("a bad#rday") << false;
    team->BuildDisplay(values, chains.GetPlayerChain());
    team->Render(ui);
    EXPECT_EQ(ui.writer.calls,
              (std::vector<std::string>{"Default FF7FD4FF 0 0", "Sender team|[team]|Bo|42|0", "\"a \"", "\"***\"",
                                        "EndLine", "\"day\"", "EndLine", "ParagraphEnd"}));
    // A clone shares the display controls it was cloned with.
    EXPECT_EQ(team->Clone()->GetDisplayControls().size(), team->GetDisplayControls().size());
    // A game master's line takes the system channel's colour.
    ui.writer.calls.clear();
    CChatValueList gm;
    gm << uint32_t(1) << std::string("Admin") << std::string("hi") << true;
    team->BuildDisplay(gm, chains.GetPlayerChain());
    team->Render(ui);
    ASSERT_FALSE(ui.writer.calls.empty());
    EXPECT_EQ(ui.writer.calls[0], "Default FFFFD700 0 0");
    EXPECT_EQ(ui.writer.calls[1], "Sender team|[team]|Admin|1|1");

    // The system channel writes one coloured line into the pane.
    CRefPtr<CChannel> system = CreateChannel(CHAT_CHANNEL_SYSTEM);
    CChatValueList text;
    text << std::string("a <b> & c");
    system->BuildDisplay(text, chains.GetSystemChain());
    ASSERT_EQ(ui.sysInfo.size(), 1u);
    EXPECT_NE(ui.sysInfo[0].find("a &lt;b&gt; &amp; c"), std::string::npos) << ui.sysInfo[0];
    EXPECT_NE(ui.sysInfo[0].find("ffd700"), std::string::npos) << ui.sysInfo[0];
}

// The world channel: free from level 10 below the limit; below level 10, or
// at the limit and past it, an item of type 92 pays for the line.
TEST_F(ChatChannelTest, TheWorldChannelRuleHasOneBoundary) {
    SetChatWorldLineLimit(3);
    struct Case {
        int32_t level, lines;
        bool item;
        bool may, consumes;
    };
    const Case cases[] = {
        {10, 2, false, true, false}, {10, 3, false, false, false}, {10, 3, true, true, true},
        {9, 0, false, false, false}, {9, 0, true, true, true},      {12, 7, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " " << c.lines << " " << c.item);
        SChatWorldSpeaker speaker{c.level, c.lines, c.item, true};
        EXPECT_EQ(WorldChannelConsumesItem(speaker, CHAT_WORLD_CHANNEL), c.consumes);
        EXPECT_EQ(CheckWorldChannel(speaker, CHAT_WORLD_CHANNEL), c.may);
        EXPECT_EQ(speaker.nWorldLines, c.lines + (c.may ? 1 : 0));
    }
    SChatWorldSpeaker off{1, 99, false, false};
    EXPECT_TRUE(CheckWorldChannel(off, CHAT_WORLD_CHANNEL));
    SChatWorldSpeaker low{1, 0, false, true};
    EXPECT_TRUE(CheckWorldChannel(low, 1));
    EXPECT_FALSE(WorldChannelConsumesItem(low, 1));
    SetChatWorldLineLimit(100000);
}

}  // namespace
