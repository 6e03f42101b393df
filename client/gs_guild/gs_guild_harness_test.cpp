// The guild client in the client-system harness: the server's guild events
// on the shared records and the player's guild fields, the requests,
// invitations as a box or a reminder, the popup entries and the bank events.
#include "gs_guild_clt.h"
#include "gs_harness.h"

#include "gs_misc_clt.h"

#include "client_popmenu.h"
#include "game_user.h"
#include "guild.h"
#include "guild_bank.h"
#include "guild_territory.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_mem_packet.h"
#include "res_language.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Start names these classes only as text. The array refers to them directly, and the attribute
// keeps it although nothing reads it, so the classes stay linked in.
[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {&CGsGuildClt::s_classType,
                                                               &CGameSystemMiscClt::s_classType};

using qv_base::QvArg;
using qv_base::QvMemPacket;

// The expected chat lines and boxes below come from these texts: GUILD_NEW_MEMBER with bob gives
// "bob joined". A changed text here has to be changed in the scripts as well.
const char* const GUILD_LAN =
    "STRID,LAN\n"
    "GUILD_CREATE_SUCCESS,founded\n"
    "GUILD_NEW_MEMBER,%s joined\n"
    "GUILD_MEMBER_LEFT,%s left\n"
    "GUILD_MEMBER_BE_KICKED,%s was removed\n"
    "GUILD_OFFICIAL_CHANGE,%s from %s to %s\n"
    "GUILD_OFFICIAL_MASS,mass\n"
    "GUILD_OFFICIAL_MANAGER,manager\n"
    "GUILD_HOUSEHOLD_DEFNAME,house %d\n"
    "GUILD_OTHER_INVITE,%s invites you to %s\n"
    "GUILD_MEM_REMOVE_CONFIRM,remove %s?\n"
    "GUILD_MEM_SET_TO_LEADER,lead %s?\n"
    "GUILD_NEW_BULLETIN,new bulletin\n"
    "GUILD_TO_DESTROY,dissolving\n";

// Every view call as a word, in order.
class CRecordingViews final : public IGuildViews {
public:
    // Each override adds one string, with the arguments where there are some, so a test can
    // compare both the calls and their order with a single vector.
    void ShowCreate() override { calls.push_back("create"); }
    void RefreshMain() override { calls.push_back("main"); }
    void RebuildMainList() override { calls.push_back("list"); }
    void RefreshBulletin() override { calls.push_back("bulletin"); }
    void RefreshMember() override { calls.push_back("member"); }
    void HideMember(int64_t id) override { calls.push_back("hidemember " + std::to_string(id)); }
    void ShowMemberInfo(int64_t id) override { calls.push_back("info " + std::to_string(id)); }
    void RefreshHousehold() override { calls.push_back("household"); }
    void HideHousehold() override { calls.push_back("hidehousehold"); }
    void BankData(int32_t npc) override { calls.push_back("bank " + std::to_string(npc)); }
    void BankCell(int32_t b, int32_t r, int32_t c) override {
        // The three numbers are joined without a separator, so bag 0, row 3, column 5 reads "cell
        // 035". This is clear as long as each number has one digit.
        calls.push_back("cell " + std::to_string(b) + std::to_string(r) + std::to_string(c));
    }
    void BankMoney() override { calls.push_back("money"); }
    void BankHistoryStale() override { calls.push_back("stale"); }
    void BankHistory() override { calls.push_back("history"); }
    void HideBank() override { calls.push_back("hidebank"); }
    void RefreshRank() override { calls.push_back("rank"); }
    void ShowContribute() override { calls.push_back("contribute"); }
    // Hands over the calls and leaves the list empty, so the next check sees just what came later.
    // A bare Take() throws away the calls of the setup.
    std::vector<std::string> Take() { return std::exchange(calls, {}); }
    std::vector<std::string> calls;
};

// Keeps the text and the listener of an entry at the same index, so that a test can compare what
// was offered and then click it.
class CRecordingPopmenu final : public IUiPopmenu {
public:
    void AddListenerItem(std::unique_ptr<CPopmenuListener> listener, SPopmenuObject*, const std::string& text,
                         const std::string& cmd, int32_t, uint32_t, uint32_t, const std::string&,
                         const std::string&) override {
        entries.push_back(text);
        EXPECT_EQ(cmd, "builtin");
        listeners.push_back(std::move(listener));
    }
    bool GetItemConfig(SPopmenuObject*, SPopmenuItem*, const std::string&) override { return true; }
    bool CopyText(const std::string&) override { return false; }
    // Clicks the first entry with this text, using the one mode the handlers act on. False means
    // the entry was not offered; true does not mean that the handler accepted the click.
    bool Choose(const std::string& key, SPopmenuObject& target) {
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i] == key) {
                listeners[i]->Invoke(&target, PM_CLICK, "builtin");
                return true;
            }
        }
        return false;
    }
    std::vector<std::string> entries;
    std::vector<std::unique_ptr<CPopmenuListener>> listeners;
};

// The defaults describe an ordinary member of level 10 who is online, so a test names just what
// differs.
struct SMemberSpec {
    int64_t id;
    const char* name;
    int32_t official = GUILD_OFFICIAL_MASS;
    uint8_t level = 10;
    bool online = true;
};

// Put into write mode at once, because Serialize works in the packet's direction: on these packets
// it writes the record.
std::unique_ptr<QvMemPacket> NewPacket() {
    auto packet = std::make_unique<QvMemPacket>(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    packet->BeginWrite();
    return packet;
}

struct GuildHarnessTest : gs_harness::GsHarnessTest {
    void SetUp() override {
        GsHarnessTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so this one has to
        // stop by itself.
        if (HasFatalFailure()) return;
        m_pDir = std::make_unique<qv_test::ScratchDir>("gs_guild");
        // The files below are opened by relative names, so the scratch directory has to be in
        // place first.
        m_cwd.emplace(m_pDir->Path());
        std::ofstream("guild_lan.csv") << GUILD_LAN;
        std::filesystem::create_directories("table");
        std::ofstream("table/actor.csv") << "ID,AddShortcut\n1,\n";
        ASSERT_TRUE(AddLanguageTable("guild_lan.csv", nullptr));
        SetUiPopmenu(&menu);
        ASSERT_TRUE(Start("chat = CHarnessChatSystem\nmisc = CGameSystemMiscClt\nguild = CGsGuildClt"));
        guild = dynamic_cast<CGsGuildClt*>(System("guild"));
        ASSERT_NE(guild, nullptr);
        // Attached after Start, so view calls made while the system starts are not recorded.
        guild->SetViews(&views);
        user->SetName("me");
        // The guild forms know the player by this id: member 100 is "me" in the tests below.
        user->SetDbId(100);
    }
    void TearDown() override {
        // Detached before the base teardown, so the system cannot call the recorder while it is
        // being shut down. The pointer is still null when SetUp ended early.
        if (guild != nullptr) guild->SetViews(nullptr);
        SetUiPopmenu(nullptr);
        GsHarnessTest::TearDown();
        ReleaseLanguageTables();
    }
    // Each failed script line becomes a failure that does not end the test, so the steps after it
    // still run.
    void Run(const std::string& script) {
        std::istringstream in(script);
        for (const std::string& failure : RunScript(in, "guild")) ADD_FAILURE() << failure;
    }
    // True means that the event was delivered, not that the system accepted its content: the tests
    // for broken forms and refused cells expect true as well.
    bool Event(const char* name, std::initializer_list<QvArg> args) {
        return ServerEvent("guild", name, int(args.size()), std::data(args));
    }
    // "daz_guild_data" of guild 7 "Lotus" (leader 100 unless another is
    // given) with these members and household count.
    bool SendGuild(std::initializer_list<SMemberSpec> members, int32_t households = 1, int64_t id = 7,
                   uint8_t level = 1) {
        // The form is written by a real CGuild, so it follows the record's own layout and needs no
        // bytes kept by hand.
        CGuild record;
        record.SetId(id);
        record.SetName("Lotus");
        record.SetLeaderId(100);
        record.SetLevel(level);
        for (const SMemberSpec& spec : members) {
            auto member = std::make_unique<SGuildMember>();
            member->m_llUserId = spec.id;
            member->m_strName = spec.name;
            member->m_nOfficial = spec.official;
            member->m_cLevel = spec.level;
            member->m_bOnline = spec.online;
            // Gives each member a title that can be told from the name: "me" gets "tme".
            member->m_strTitle = std::string("t") + spec.name;
            (void)record.AddMember(member, false);
        }
        for (int32_t i = 0; i < households; ++i) (void)record.AddHousehold("h" + std::to_string(i + 1));
        auto packet = NewPacket();
        // The event's own guild id goes ahead of the form, which holds an id of its own. A later
        // test makes the two differ.
        packet->WriteValue(id);
        if (!record.Serialize(packet.get())) return false;
        return Event("daz_guild_data", {QvArg(packet.get())});
    }
    // Builds the record that the join and data-change events carry. No title is set, unlike in
    // SendGuild.
    std::unique_ptr<QvMemPacket> MemberForm(const SMemberSpec& spec) {
        SGuildMember member;
        member.m_llUserId = spec.id;
        member.m_strName = spec.name;
        member.m_nOfficial = spec.official;
        member.m_cLevel = spec.level;
        member.m_bOnline = spec.online;
        auto packet = NewPacket();
        EXPECT_TRUE(member.Serialize(packet.get()));
        return packet;
    }
    std::unique_ptr<QvMemPacket> HouseholdForm(const char* name, std::initializer_list<int64_t> ids) {
        // Just the name and the member ids are filled in; the index of the household travels as a
        // separate event argument.
        SGuildHousehold household;
        household.m_strName = name;
        household.m_Members = ids;
        auto packet = NewPacket();
        EXPECT_TRUE(household.Serialize(packet.get()));
        return packet;
    }
    // The last sent message's hex ends with tail.
    void ExpectSentTail(const std::string& tail, const char* what) {
        // Has to end the helper here, because back() on an empty list is undefined.
        ASSERT_FALSE(sent.empty()) << what;
        const std::string hex = sent.back().Hex();
        ASSERT_GE(hex.size(), tail.size()) << what;
        // Compares the end alone, so the bytes in front of the arguments do not matter. The size
        // check above keeps the subtraction from wrapping around.
        EXPECT_EQ(hex.substr(hex.size() - tail.size()), tail) << what << ": " << hex;
    }
    // Empties the old menu first, then sends the same event a popup would. The object is the
    // fixture's target and not a local, because Choose passes it to the listeners after this
    // function has returned.
    std::vector<std::string> PopupOn(const std::string& name, int32_t objectId, bool offline) {
        menu.entries.clear();
        menu.listeners.clear();
        target = {};
        target.nId = objectId;
        target.strName = name;
        target.nType = SPopmenuObject::TYPE_PLAYER;
        broadcast.SendEvent(offline ? &g_evPopmenuAddOfflineItem : &g_evPopmenuAddItem, &target);
        return menu.entries;
    }

    CRecordingViews views;
    CRecordingPopmenu menu;
    SPopmenuObject target;
    CGsGuildClt* guild = nullptr;
};

using Calls = std::vector<std::string>;

TEST_F(GuildHarnessTest, GuildDataMakesThePlayersGuildOnlyWhileHeHasNone) {
    // A guild the player is not in: filed, not his.
    ASSERT_TRUE(SendGuild({{5, "ann", GUILD_OFFICIAL_LEADER}}, 1, 9));
    // The guild is filed although the player is not among its members, but his own guild id stays
    // 0.
    EXPECT_NE(guild->FindGuild(9), nullptr);
    EXPECT_EQ(user->GetGuildId(), 0);

    ASSERT_TRUE(SendGuild({{100, "me", GUILD_OFFICIAL_LEADER}, {5, "ann"}}));
    // He has no guild yet and the form lists id 100, so this guild becomes his and its name, title
    // and rank are copied to his user object.
    EXPECT_EQ(user->GetGuildId(), 7);
    EXPECT_EQ(user->GetGuildName(), "Lotus");
    EXPECT_EQ(user->GetGuildTitle(), "tme");
    EXPECT_EQ(user->GetGuildRank(), GUILD_OFFICIAL_LEADER);
    EXPECT_EQ(user->GetGuild(), guild->FindGuild(7));
    // Covers both guilds sent so far, since nothing was taken in between.
    EXPECT_EQ(views.Take(), (Calls{"main", "main"}));

    // He has a guild: another guild listing him only updates that record.
    ASSERT_TRUE(SendGuild({{100, "me"}}, 1, 11));
    EXPECT_EQ(user->GetGuildId(), 7);
    // The same guild again replaces the members rather than adding to them.
    ASSERT_TRUE(SendGuild({{100, "me", GUILD_OFFICIAL_LEADER}}));
    EXPECT_EQ(guild->FindGuild(7)->GetMemberCount(), 1);
    // The members were replaced, so the user's pointer has to be the new record; the old one would
    // dangle.
    EXPECT_EQ(user->GetGuildMember(), guild->FindGuild(7)->FindMemberById(100));

    // A form naming another id inside stays filed under the event's id.
    ASSERT_TRUE(SendGuild({{5, "ann"}}, 1, 12));
    CGuild* twelve = guild->FindGuild(12);
    ASSERT_NE(twelve, nullptr);
    auto foreign = NewPacket();
    // The event says 12 while the form written after it says 99.
    foreign->WriteValue(int64_t(12));
    CGuild other;
    other.SetId(99);
    other.SetName("Other");
    ASSERT_TRUE(other.Serialize(foreign.get()));
    ASSERT_TRUE(Event("daz_guild_data", {QvArg(foreign.get())}));
    // The same pointer shows that the record was neither replaced nor moved to the other id.
    EXPECT_EQ(guild->FindGuild(12), twelve);
    EXPECT_EQ(twelve->GetId(), 12);
    EXPECT_EQ(guild->FindGuild(99), nullptr);
    Run("expect log carries the form of 99\n");

    // A broken form changes nothing.
    auto cut = NewPacket();
    // The first 7 is the event's id. The second one begins the form, and nothing follows it, so
    // the read has to fail.
    cut->WriteValue(int64_t(7));
    cut->WriteValue(int64_t(7));
    ASSERT_TRUE(Event("daz_guild_data", {QvArg(cut.get())}));
    // The name is still there, so the failed read did not reach the stored record.
    EXPECT_EQ(guild->FindGuild(7)->GetName(), "Lotus");
    Run("expect log broken guild form\n");
}

TEST_F(GuildHarnessTest, MembersJoinChangeAndLeave) {
    ASSERT_TRUE(SendGuild({{100, "me", GUILD_OFFICIAL_MANAGER}, {5, "ann"}}));
    CGuild* g = guild->FindGuild(7);
    views.Take();

    auto bob = MemberForm({6, "bob"});
    ASSERT_TRUE(Event("daz_guild_user_joined", {QvArg(bob.get())}));
    ASSERT_NE(g->FindMemberById(6), nullptr);
    Run("expect chat 7 18 bob joined\n");
    EXPECT_EQ(views.Take(), Calls{"list"});

    // The field events, each on the member and both windows.
    const int64_t ann = 5;
    // An id is passed by its address, so it has to be a named variable and not a literal.
    ASSERT_TRUE(Event("daz_guild_user_vavudi_changed", {QvArg(&ann), QvArg(false)}));
    ASSERT_TRUE(Event("daz_guild_user_level_changed", {QvArg(&ann), QvArg(uint8_t(42))}));
    ASSERT_TRUE(Event("daz_guild_user_area_changed", {QvArg(&ann), QvArg("north")}));
    ASSERT_TRUE(Event("daz_guild_user_contribute_changed", {QvArg(&ann), QvArg(int32_t(77))}));
    ASSERT_TRUE(Event("daz_guild_user_title_changed", {QvArg(&ann), QvArg("elder")}));
    // This pointer is used again after the whole-record event below, which has to update the
    // member in place for it to stay valid.
    const SGuildMember* a = g->FindMemberById(5);
    EXPECT_FALSE(a->m_bOnline);
    EXPECT_EQ(a->m_cLevel, 42);
    EXPECT_EQ(a->m_strArea, "north");
    EXPECT_EQ(a->m_nContribute, 77);
    EXPECT_EQ(a->m_strTitle, "elder");
    // Five events with two view calls each.
    EXPECT_EQ(views.Take().size(), 10u);

    // The player's own title and rank follow his record.
    const int64_t me = 100;
    ASSERT_TRUE(Event("daz_guild_user_title_changed", {QvArg(&me), QvArg("boss")}));
    // The title event changes the member record; the copy on the user object has to follow when
    // the member is the player.
    EXPECT_EQ(user->GetGuildTitle(), "boss");
    ASSERT_TRUE(Event("daz_guild_user_official_changed", {QvArg(&me), QvArg(uint8_t(GUILD_OFFICIAL_MASS))}));
    EXPECT_EQ(user->GetGuildRank(), GUILD_OFFICIAL_MASS);
    // The old rank is the one from the guild form at the start, so the text runs from manager to
    // mass.
    Run("expect chat 7 18 me from manager to mass\n");
    views.Take();
    // An equal rank shows and refreshes nothing.
    ASSERT_TRUE(Event("daz_guild_user_official_changed", {QvArg(&me), QvArg(uint8_t(GUILD_OFFICIAL_MASS))}));
    Run("expect nochat\n");
    EXPECT_TRUE(views.Take().empty());

    // A whole record replaces the fields (the owner pointer stays).
    auto whole = MemberForm({5, "ann2", GUILD_OFFICIAL_MANAGER, 3, true});
    ASSERT_TRUE(Event("daz_guild_user_data_change", {QvArg(whole.get())}));
    // Read through the pointer taken earlier: the fields changed, but the member is the same
    // object.
    EXPECT_EQ(a->m_strName, "ann2");
    EXPECT_EQ(a->m_pGuild, g);

    // Reason 2 removes silently; 0 and 1 say so.
    ASSERT_TRUE(Event("daz_guild_user_left", {QvArg(&ann), QvArg(uint8_t(2))}));
    Run("expect nochat\n");
    EXPECT_EQ(g->FindMemberById(5), nullptr);
    const int64_t bobId = 6;
    ASSERT_TRUE(Event("daz_guild_user_left", {QvArg(&bobId), QvArg(uint8_t(1))}));
    Run("expect chat 7 18 bob was removed\n");
    views.Take();
    // Events about members that are not there change nothing.
    ASSERT_TRUE(Event("daz_guild_user_level_changed", {QvArg(&bobId), QvArg(uint8_t(9))}));
    // Bob has been removed, so the level event finds no member and no window is refreshed.
    EXPECT_TRUE(views.Take().empty());

    // The player himself: the guild record goes and his rank is 1.
    ASSERT_TRUE(Event("daz_guild_user_left", {QvArg(&me), QvArg(uint8_t(0))}));
    // When the player himself leaves, the client drops the whole guild and not just his member
    // record.
    EXPECT_EQ(guild->FindGuild(7), nullptr);
    EXPECT_EQ(user->GetGuildId(), 0);
    EXPECT_EQ(user->GetGuildName(), "");
    EXPECT_EQ(user->GetGuildTitle(), "");
    EXPECT_EQ(user->GetGuildRank(), GUILD_OFFICIAL_MASS);
    EXPECT_EQ(user->GetGuild(), nullptr);
    // The order is part of the check: the member list and his member window come first, then the
    // calls that follow from losing the guild.
    EXPECT_EQ(views.Take(), (Calls{"list", "hidemember 100", "main", "hidemember 0", "hidehousehold"}));
}

TEST_F(GuildHarnessTest, HouseholdUpdatesStayInsideTheGuildsCapacity) {
    // Level 2 has room for 4 households in the default settings; the guild has one.
    GetGuildSettings().GuildHouseHoldCapacity = {2, 4, 6};
    // Level 2 picks the second number of the settings, which makes 0 to 3 the valid indexes.
    ASSERT_TRUE(SendGuild({{100, "me", GUILD_OFFICIAL_LEADER}}, 1, 7, 2));
    CGuild* g = guild->FindGuild(7);
    ASSERT_EQ(g->GetHouseholdCapacity(), 4);
    views.Take();

    auto form = HouseholdForm("west", {100});
    // Index 3 lies beyond the single household, so the places between have to be filled before
    // "west" can be stored.
    ASSERT_TRUE(Event("daz_guild_household_update", {QvArg::Int(3), QvArg(form.get())}));
    ASSERT_EQ(g->GetHouseholdCount(), 4);
    // The filled places get the default name with a number one above the index: index 1 becomes
    // "house 2" and index 2 "house 3".
    EXPECT_EQ(g->GetHousehold(1)->m_strName, "house 2");
    EXPECT_EQ(g->GetHousehold(2)->m_strName, "house 3");
    EXPECT_EQ(g->GetHousehold(3)->m_strName, "west");
    EXPECT_TRUE(g->GetHousehold(3)->Contains(100));
    EXPECT_EQ(views.Take(), (Calls{"household", "list", "member"}));

    // 4 is the first index past the end, -1 would pass a check of the upper limit alone, and
    // 1000000 would add a huge number of households if places were filled before the check.
    for (int32_t index : {4, -1, 1000000}) {
        auto again = HouseholdForm("east", {});
        ASSERT_TRUE(Event("daz_guild_household_update", {QvArg::Int(index), QvArg(again.get())}));
        EXPECT_EQ(g->GetHouseholdCount(), 4) << index;
        EXPECT_TRUE(views.Take().empty()) << index;
    }
    Run("expect log index 4 outside 0..3, refused\nexpect log index -1 outside\n");
    // The settings are shared by the whole process, so they are emptied for the tests that follow.
    GetGuildSettings().GuildHouseHoldCapacity.clear();
}

TEST_F(GuildHarnessTest, DissolutionBulletinAndMessages) {
    ASSERT_TRUE(SendGuild({{100, "me", GUILD_OFFICIAL_LEADER}}));
    views.Take();
    const int64_t id = 7;
    ASSERT_TRUE(Event("daz_guild_to_destroy", {QvArg(&id), QvArg(int32_t(12345))}));
    // The announcement just sets the time; the guild stays until the real_destroy event below.
    EXPECT_EQ(guild->FindGuild(7)->GetDeleteTime(), 12345);
    ASSERT_TRUE(Event("daz_guild_bulletin", {QvArg::Text("meet at dawn")}));
    EXPECT_EQ(guild->FindGuild(7)->GetBulletin(), "meet at dawn");
    Run("expect chat 7 18 dissolving\nexpect chat 7 18 new bulletin\n");

    // A failed founding with no text says nothing; with one, says it.
    ASSERT_TRUE(Event("daz_guild_create", {QvArg(false), QvArg("")}));
    Run("expect nochat\n");
    ASSERT_TRUE(Event("daz_guild_create", {QvArg(false), QvArg("taken")}));
    // A successful founding needs no text from the server: "founded" comes from the language
    // table.
    ASSERT_TRUE(Event("daz_guild_create", {QvArg(true), QvArg("")}));
    Run("expect chat 7 18 taken\nexpect chat 7 18 founded\n");

    ASSERT_TRUE(Event("daz_guild_real_destroy", {QvArg(&id)}));
    EXPECT_EQ(guild->FindGuild(7), nullptr);
    EXPECT_EQ(user->GetGuildId(), 0);
    EXPECT_EQ(user->GetGuildRank(), GUILD_OFFICIAL_MASS);
    // Covers all events since the Take at the top. Unlike the player's own leaving, the end of the
    // guild also hides the bank.
    EXPECT_EQ(views.Take(), (Calls{"main", "bulletin", "main", "hidemember 0", "hidehousehold", "hidebank"}));
}

TEST_F(GuildHarnessTest, RequestsCarryTheirArguments) {
    // Contribution: gold to copper; nothing for 0, empty or other text.
    struct Case {
        const char* input;
        bool sends;
    };
    for (const Case& c : {Case{"5", true}, Case{"0", false}, Case{"", false}, Case{"1a", false}, Case{"1000", false}}) {
        const size_t before = sent.size();
        EXPECT_EQ(guild->ContributeFromText(c.input), c.sends) << c.input;
        // Checked next to the return value, so a refused text that still sent something would be
        // caught.
        EXPECT_EQ(sent.size(), before + (c.sends ? 1 : 0)) << c.input;
    }
    // 5 gold are 50000 copper, 0xC350, which stands in the message with the low byte first: 50 c3
    // 00 00.
    ExpectSentTail("50 c3 00 00", "5 gold");   // 50000

    // The bulletin: the first after start goes at once, the next not within 10 minutes.
    EXPECT_TRUE(guild->SendBulletin("a"));
    EXPECT_FALSE(guild->SendBulletin("b"));
    // One millisecond short of the 600000 the wait lasts, so "c" is still refused; the single tick
    // after it lets "d" through. The refused tries do not start the wait again.
    Tick(10 * 60 * 1000 - 1);
    EXPECT_FALSE(guild->SendBulletin("c"));
    Tick(1);
    EXPECT_TRUE(guild->SendBulletin("d"));
    // The text is sent with its length first, and the length counts the closing zero: 2 for "d",
    // then 64 and 00.
    ExpectSentTail("02 00 64 00", "bulletin d");

    // The contribution box comes from the server's event.
    ASSERT_TRUE(Event("daz_guildterr_contribute_show", {QvArg(int32_t(0))}));
    ASSERT_TRUE(Event("daz_guild_ui_create_show", {QvArg(int32_t(0))}));
    // Both events do no more here than ask the views to open a window.
    EXPECT_EQ(views.Take(), (Calls{"contribute", "create"}));
}

TEST_F(GuildHarnessTest, InvitationsAsABoxOrAReminderQueuedOnce) {
    Run("sysevent guild daz_guild_invite ann Lotus\nexpect box ann invites you to Lotus\nexpect others keep\nbox ok\n");
    // The length 4 covers "ann" and its closing zero, and the last byte is the answer: 01 agrees,
    // 00 declines.
    ExpectSentTail("04 00 61 6e 6e 00 01", "agree");
    // The first invitation has been answered, so the same one opens a box again.
    Run("sysevent guild daz_guild_invite ann Lotus\nbox cancel\n");
    ExpectSentTail("04 00 61 6e 6e 00 00", "decline");

    // Sets the key OnInvite asks for; from here on invitations go to the reminder queue.
    ASSERT_TRUE(client->GetRoleConfig().LoadFromString("[interface.advanced.messagebox]\nGuildSmall = 1\n"));
    const size_t boxesBefore = boxes.size();
    // Bob's second invitation is already waiting and adds nothing, so three events leave two
    // reminders.
    Run("sysevent guild daz_guild_invite bob Lotus\nsysevent guild daz_guild_invite bob Lotus\n"
        "sysevent guild daz_guild_invite cid Lotus\nexpect reminders 2\n");
    // None of the three opened a box of its own.
    EXPECT_EQ(boxes.size(), boxesBefore);
    IRemindQueue* queue = FindRemindQueue(&world);
    ASSERT_NE(queue, nullptr);
    // Runs the first reminder, which is bob's, and so opens the box that was held back.
    ASSERT_TRUE(queue->Execute(0));
    Run("expect box bob invites you to Lotus\nbox ok\n");
    ExpectSentTail("04 00 62 6f 62 00 01", "bob agreed");
    // Once answered, the same invitation may be parked again.
    Run("sysevent guild daz_guild_invite bob Lotus\nexpect reminders 2\n");
}

TEST_F(GuildHarnessTest, PopupEntriesFollowTheRanks) {
    // The player starts as a manager beneath the leader bob, which lets one guild show both an
    // allowed and a refused removal.
    ASSERT_TRUE(SendGuild({{100, "me", GUILD_OFFICIAL_MANAGER}, {5, "ann", GUILD_OFFICIAL_MASS}, {6, "bob", GUILD_OFFICIAL_LEADER}}));
    using Entries = std::vector<std::string>;
    EXPECT_EQ(PopupOn("me", user->GetId(), false), Entries{"GuildLeave"});
    // The object id is not the player's, so the online menu offers nothing, although ann is in his
    // guild.
    EXPECT_EQ(PopupOn("ann", 55, false), Entries{});
    EXPECT_EQ(PopupOn("ann", 55, true), (Entries{"GuildMemberInfo", "GuildRemoveMember"}));
    EXPECT_EQ(PopupOn("me", user->GetId(), true), Entries{"GuildMemberInfo"});
    // The name is not in the guild, so even the info entry is missing.
    EXPECT_EQ(PopupOn("stranger", 9, true), Entries{});

    // Removing asks, then sends the member's id.
    (void)PopupOn("ann", 55, true);
    // The menu was built again just above, because the last one was for the stranger and had no
    // entries.
    ASSERT_TRUE(menu.Choose("GuildRemoveMember", target));
    Run("expect box remove ann?\nexpect others close\nbox ok\n");
    // Ann's id 5 as eight bytes, low byte first.
    ExpectSentTail("05 00 00 00 00 00 00 00", "kick ann");
    ASSERT_TRUE(menu.Choose("GuildMemberInfo", target));
    // Calls from the earlier steps are still in the list, so just the last one is compared.
    EXPECT_EQ(views.Take().back(), "info 5");
    // The leader cannot be removed by a manager: the guild's reason is shown.
    sentRead = sent.size();
    (void)PopupOn("bob", 66, true);
    // The entry is offered because a manager's menu does not look at the other member's rank. The
    // refusal comes at the click.
    ASSERT_TRUE(menu.Choose("GuildRemoveMember", target));
    Run("expect nosend\n");

    // As leader: no leave entry; hand over and remove offered on others.
    const int64_t me = 100;
    // The new rank has to show in the next menu without a new guild form, as the entries are
    // worked out each time it opens.
    ASSERT_TRUE(Event("daz_guild_user_official_changed", {QvArg(&me), QvArg(uint8_t(GUILD_OFFICIAL_LEADER))}));
    EXPECT_EQ(PopupOn("me", user->GetId(), false), Entries{});
    EXPECT_EQ(PopupOn("ann", 55, true), (Entries{"GuildMemberInfo", "GuildRemoveMember", "GuildSetToLeader"}));
    ASSERT_TRUE(menu.Choose("GuildSetToLeader", target));
    Run("expect box lead ann?\nbox ok\n");
    // The hand-over carries the same eight bytes as the removal, so this tail alone does not tell
    // the two requests apart.
    ExpectSentTail("05 00 00 00 00 00 00 00", "set ann leader");
}

TEST_F(GuildHarnessTest, BankEventsCheckTheirCells) {
    ASSERT_TRUE(SendGuild({{100, "me", GUILD_OFFICIAL_LEADER}}));
    const int64_t id = 7;
    CGuildTerritory summary;
    summary.SetGuildId(7);
    (void)summary.AddMoney(1234, false);
    auto form = NewPacket();
    ASSERT_TRUE(summary.Serialize(form.get()));
    // Another guild's territory is not kept.
    const int64_t other = 8;
    ASSERT_TRUE(Event("daz_guildterr_data", {QvArg(&other), QvArg(form.get())}));
    // The player's guild is 7, so a territory for 8 is dropped although its form is valid.
    EXPECT_EQ(guild->FindTerritory(8), nullptr);
    ASSERT_TRUE(Event("daz_guildterr_data", {QvArg(&id), QvArg(form.get())}));
    CGuildTerritory* territory = guild->FindTerritory(7);
    ASSERT_NE(territory, nullptr);
    EXPECT_EQ(territory->GetMoney(), 1234);
    views.Take();

    ASSERT_TRUE(Event("daz_guildbank_money_updated", {QvArg(int32_t(500))}));
    // 500 is below the 1234 held, so the handler gets there by taking 734 away.
    EXPECT_EQ(territory->GetMoney(), 500);
    ASSERT_TRUE(Event("daz_guildbank_money_updated", {QvArg(int32_t(-5))}));
    EXPECT_EQ(territory->GetMoney(), 500);
    // One pair for two events: the negative sum reached no view.
    EXPECT_EQ(views.Take(), (Calls{"money", "stale"}));

    // Positions outside the bank (one 4 x 6 bag) are refused before any use.
    struct Cell {
        uint8_t bag, row, column;
    };
    // The first three cells each break a single limit by one; the last holds the largest value a
    // byte can carry.
    for (const Cell& c : {Cell{1, 0, 0}, Cell{0, 4, 0}, Cell{0, 0, 6}, Cell{255, 255, 255}}) {
        ASSERT_TRUE(Event("daz_guildbank_item_removed", {QvArg(c.bag), QvArg(c.row), QvArg(c.column)}));
        // The first cell is valid and the second is not, which shows that both are checked before
        // anything moves.
        ASSERT_TRUE(Event("daz_guildbank_item_exchange_grid", {QvArg(uint8_t(0)), QvArg(uint8_t(0)), QvArg(uint8_t(0)),
                                                               QvArg(c.bag), QvArg(c.row), QvArg(c.column)}));
        // The packet is empty, but the cell is refused before the item would be read.
        auto item = NewPacket();
        ASSERT_TRUE(Event("daz_guildbank_item_added", {QvArg(c.bag), QvArg(c.row), QvArg(c.column), QvArg(item.get())}));
    }
    EXPECT_TRUE(views.Take().empty());
    Run("expect log outside the bank\n");
    // The last valid cell of the bag. It holds nothing, yet the window is still told to redraw it.
    ASSERT_TRUE(Event("daz_guildbank_item_removed", {QvArg(uint8_t(0)), QvArg(uint8_t(3)), QvArg(uint8_t(5))}));
    EXPECT_EQ(views.Take(), (Calls{"cell 035", "stale"}));

    // The history: read in whole, then the window rebuilds it.
    CGuildBankHistory history(nullptr);
    history.AddRecord("ann", 0, 123456, 0, 0, 0);
    auto records = NewPacket();
    ASSERT_TRUE(history.Serialize(records.get()));
    ASSERT_TRUE(Event("daz_guildbank_history_data", {QvArg(records.get())}));
    // One record was sent, and exactly one has to be there afterwards.
    ASSERT_EQ(territory->GetBankHistory()->GetRecords().size(), 1u);
    EXPECT_EQ(territory->GetBankHistory()->GetRecords()[0].m_dwMoney, 123456u);
    EXPECT_EQ(views.Take(), Calls{"history"});
}

TEST_F(GuildHarnessTest, RankListReadsItsRowsAndKeepsWhatAShortPacketHeld) {
    auto packet = NewPacket();
    // Announces three rows, while the loop below writes two.
    packet->WriteValue(int16_t(3));
    for (const char* name : {"Lotus", "Crane"}) {
        SGuildRankEntry row;
        row.m_strName = name;
        row.m_cLevel = 2;
        row.m_nPoints = 10;
        row.m_strLeader = "x";
        ASSERT_TRUE(row.Serialize(packet.get()));
    }
    ASSERT_TRUE(Event("daz_guild_rank_data", {QvArg(packet.get())}));
    // The whole rows are kept, and the missing third leaves no empty entry behind.
    ASSERT_EQ(guild->GetRankList().size(), 2u);
    EXPECT_EQ(guild->GetRankList()[1].m_strName, "Crane");
    Run("expect log runs past its packet\n");
    // The window is refreshed after the short packet too, so it shows the two rows that were read.
    EXPECT_EQ(views.Take(), Calls{"rank"});
}

}  // namespace
