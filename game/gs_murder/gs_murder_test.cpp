/*
 * Tests the contract record and the system that owns the contracts: wire form, dictionary form,
 * list with events, and settings read from a script. The fixture puts listeners on the begin and
 * end events that turn each event into a text line, so a test can compare the order of events with
 * one vector. The lines and the pointer to the system under test are static, and SetUp and
 * TearDown prepare and release them around each test. The settings are global too, and are put
 * back to their defaults afterwards.
 */
#include "gs_murder.h"

#include "game_test_fixture.h"
#include "qv_decl_shared_events.h"
#include "qv_dict.h"
#include "qv_ini.h"
#include "qv_event_test_util.h"
#include "qv_mem_packet.h"
#include "qv_script_mgr.h"
#include "qv_test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qv_base::QvMemPacket;

namespace {

struct MurderSystem final : CGsMurder {
    void Tick(int32_t) override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }
};

// The listeners are lambdas without captures, so what they record has to sit in static storage. It
// outlives a test, which is why SetUp empties it.
std::vector<std::string>& MurderLines() {
    static std::vector<std::string> lines;
    return lines;
}
// Used by the end listener without a null check, so it has to be set before a contract is removed.
MurderSystem* s_pListening = nullptr;

// Fills just the three ids that the list searches by; the caller hands the ownership on to
// AddMurder.
std::unique_ptr<SMurder> Contract(int64_t dbid, int64_t apply, int64_t target) {
    auto murder = std::make_unique<SMurder>();
    murder->dbid = dbid;
    murder->applyid = apply;
    murder->targetid = target;
    return murder;
}

struct MurderTest : game_test::GameTest {
    void SetUp() override {
        GameTest::SetUp();
        MurderLines().clear();
        s_pListening = &murder;
        broadcast.AddFunctionListener(&g_evmurder_begin, [](qv_base::QvArgWord record, qv_base::QvArgWord) {
            MurderLines().push_back("begin " + std::to_string(reinterpret_cast<SMurder*>(record)->dbid));
        });
        broadcast.AddFunctionListener(&g_evmurder_end, [](qv_base::QvArgWord record, qv_base::QvArgWord) {
            const int64_t dbid = reinterpret_cast<SMurder*>(record)->dbid;
            // Compares the pointer, not just the id: "listed" means the lookup still gives this
            // very record while the event runs.
            const bool listed = s_pListening->FindMurder(dbid) == reinterpret_cast<SMurder*>(record);
            MurderLines().push_back("end " + std::to_string(dbid) + (listed ? " listed" : " gone"));
        });
    }
    void TearDown() override {
        s_pListening = nullptr;
        // The settings live outside the system object, so values loaded by one test would
        // otherwise reach the next.
        GetMurderSettings() = SMurderSettings{};
        GameTest::TearDown();
    }
    MurderSystem murder;
};

TEST_F(MurderTest, PacketFormBothWays) {
    SMurder contract;
    contract.dbid = 1;
    contract.applyname = "a";
    contract.targetname = "b";
    contract.rewardmoney = 10000;
    contract.rewardpoint = 5;
    contract.flag = 1;
    contract.killerid = 99;   // not carried
    QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    ASSERT_TRUE(contract.Serialize(&out));
    // 25 bytes, low byte first: eight for dbid, then each name as a two-byte length of 2 with its
    // two bytes, then 10000 = 0x2710 as 10 27 00 00, the points in four bytes and the flag in one.
    const std::vector<uint8_t> expected = {0x01, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0x61, 0, 0x02, 0, 0x62, 0,
                                           0x10, 0x27, 0, 0, 0x05, 0, 0, 0, 0x01};
    EXPECT_EQ(std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetBytePos()), expected);
    QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    ASSERT_TRUE(in.LoadData(expected.data(), int32_t(expected.size()), nullptr, 0));
    SMurder read;
    ASSERT_TRUE(read.Serialize(&in));
    EXPECT_EQ(read.dbid, 1);
    EXPECT_EQ(read.applyname, "a");
    EXPECT_EQ(read.targetname, "b");
    EXPECT_EQ(read.rewardmoney, 10000);
    EXPECT_EQ(read.rewardpoint, 5);
    EXPECT_EQ(read.flag, 1);
    EXPECT_EQ(read.killerid, 0);
    // Cut short: refused, and the record keeps what it had.
    QvMemPacket cut(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    // 24 of the 25 bytes: just the flag is missing, so dbid reads well and still must not reach
    // the record.
    ASSERT_TRUE(cut.LoadData(expected.data(), int32_t(expected.size()) - 1, nullptr, 0));
    SMurder kept;
    kept.dbid = 7;
    EXPECT_FALSE(kept.Serialize(&cut));
    EXPECT_EQ(kept.dbid, 7);
    EXPECT_FALSE(kept.Serialize(nullptr));
}

TEST_F(MurderTest, DictionaryFormRoundTripAndWideningReads) {
    SMurder contract;
    contract.dbid = -3;
    contract.applyid = 0x123456789LL;
    contract.applyname = "x";
    contract.targetname = "y";
    contract.killername = "z";
    contract.begintime = 11;
    contract.endtime = 12;
    contract.rewardmoney = 13;
    contract.rewardpoint = 14;
    qv_base::QvDict dict;
    ASSERT_TRUE(contract.Save(&dict));
    // The fallback is 1, so an answer of 0 proves that the key was written.
    EXPECT_EQ(dict.GetInt("deleted", 1), 0);
    SMurder read;
    ASSERT_TRUE(read.Load(&dict));
    EXPECT_EQ(read.dbid, -3);
    EXPECT_EQ(read.applyid, 0x123456789LL);
    EXPECT_EQ(read.killername, "z");
    EXPECT_EQ(read.rewardpoint, 14);
    // Values of other types are converted on load: the int -1 keeps its sign in the 64-bit id, and
    // 7.9 is cut to 7.
    dict.GetOrAdd("dbid")->SetInt(-1);
    dict.GetOrAdd("endtime")->SetFloat(7.9f);
    ASSERT_TRUE(read.Load(&dict));
    EXPECT_EQ(read.dbid, -1);
    EXPECT_EQ(read.endtime, 7);
    EXPECT_FALSE(read.Load(nullptr));
    EXPECT_FALSE(read.Save(nullptr));
}

TEST_F(MurderTest, ListOwnsContractsAndRaisesItsEvents) {
    murder.AddMurder(Contract(1, 10, 20));
    murder.AddMurder(Contract(2, 11, 20));
    murder.AddMurder(Contract(3, 10, 21));
    EXPECT_FALSE(murder.RemoveMurder(99));
    // The null already in the list shows that matches are appended and that the answer depends on
    // matches, not on the list being non-empty.
    std::vector<SMurder*> found{nullptr};
    EXPECT_FALSE(murder.FindByTarget(22, found));   // a pre-filled list with no match answers false
    EXPECT_TRUE(murder.FindByTarget(20, found));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[1]->dbid, 1);
    EXPECT_EQ(found[2]->dbid, 2);
    found.clear();
    EXPECT_TRUE(murder.FindByApplicant(10, found));
    EXPECT_EQ(found.size(), 2u);
    EXPECT_TRUE(murder.RemoveMurder(2));
    EXPECT_EQ(murder.FindMurder(2), nullptr);
    EXPECT_EQ(murder.GetMurders().size(), 2u);
    // The failed removal of 99 leaves no line, and "listed" shows that the end event comes before
    // the contract leaves the list.
    EXPECT_EQ(MurderLines(), (std::vector<std::string>{"begin 1", "begin 2", "begin 3", "end 2 listed"}));
}

TEST_F(MurderTest, SystemPointerAndItsAbsence) {
    EXPECT_EQ(GetGsMurder(), &murder);
    {
        // The newest system takes over the global pointer; when it goes, the pointer becomes null
        // and does not fall back to the fixture's system.
        auto second = std::make_unique<MurderSystem>();
        EXPECT_EQ(GetGsMurder(), second.get());
    }
    EXPECT_EQ(GetGsMurder(), nullptr);
    EXPECT_EQ(GetGsMurder(), nullptr);
    // Two lookups without a system, but one log line.
    EXPECT_EQ(rootLog->Recorder().Count("the world has no \"murder\" system"), 1);
}

TEST_F(MurderTest, SettingsFromTheScriptKeepDefaultsForWrongTypes) {
    qv_test::ScratchDir dir{"qv_game_gs_murder"};
    const std::string root = dir.Path().string() + "/";
    // Three cases besides the plain ones: a string where a number belongs keeps the default 10 and
    // is logged, a name left out keeps 20, and 4000000000 is above the signed 32-bit limit of
    // 2147483647, so it must be read as unsigned.
    qv_test::WriteFile(dir / "common/config/murder.lua",
                       "Murder_Enable = false\nMurder_BeMurderedCountPerDay = 5\nMurder_ApplyMinLevel = \"30\"\n"
                       "Murder_RewardMaxMoney = 4000000000\n");
    qv_base::QvScriptMgr scripts;
    qv_base::QvIni ini;
    ASSERT_TRUE(ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = true\n"));
    ASSERT_TRUE(scripts.Init(&ini));
    murder.SetScriptMgr(&scripts);
    murder.SetDirs(root + "cn/", root + "common/");
    ASSERT_TRUE(murder.Init(nullptr));
    const SMurderSettings& s = GetMurderSettings();
    EXPECT_FALSE(s.Murder_Enable);
    EXPECT_EQ(s.Murder_BeMurderedCountPerDay, 5);
    EXPECT_EQ(s.Murder_ApplyMinLevel, 10);
    EXPECT_EQ(s.Murder_BeMurderedMinLevel, 20);
    EXPECT_EQ(s.Murder_RewardMaxMoney, 4000000000u);
    EXPECT_NE(logText.find("\"Murder_ApplyMinLevel\" is missing or not a number"), std::string::npos);
    murder.Shutdown();
    // A second shutdown must do no harm.
    murder.Shutdown();
    EXPECT_EQ(scripts.GetScriptCount(), 0);
    // Neither directory was created, so there is no script to load and Init has to fail.
    murder.SetDirs(root + "none/", root + "none/");
    EXPECT_FALSE(murder.Init(nullptr));
}

}  // namespace

namespace {

struct CGsMurderRegistry : qv_test::EventSystemTest {};

TEST_F(CGsMurderRegistry, IsAbstractByName) {
    // The name is known to the class registry, but an abstract class yields null and a log line
    // instead of an object.
    EXPECT_EQ(qv_base::QvClassType::CreateObjectByName("CGsMurder"), nullptr);
    EXPECT_TRUE(Logged("Cannot instanciate abstract class CGsMurder."));
}

}  // namespace
