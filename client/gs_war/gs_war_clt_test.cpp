// The war client in the client-system harness: commands 1501 to 1504 (the
// war information, the player's war area and side, the area lists with
// their bounded counts) and the war questions answered from them.
#include "gs_harness.h"
#include "gs_war_clt.h"

#include "game_client.h"
#include "guild.h"
#include "qvui_listbox.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"
#include "ui_war_view.h"
#include "game_cursor.h"
#include "game_scene.h"
#include "game_user.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_remote.h"
#include "qv_mem_packet.h"
#include "res_language.h"
#include "res_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Drives one war system, started under the name "war", by handing it raw command payloads and
// server events and then asking it questions. WarHarnessTest puts the area lookup in place and
// starts the world, WarMouseTest adds a cursor and a recording sender, and WarWindowTest adds a
// desktop and a guild for the player. The lookups are static and the area rows last for the whole
// process, so what a test or a SetUp changes there has to be put back before the next test runs.
// Nothing reads this array; the attribute makes the compiler keep it, and with it the reference to
// the class's type.
[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {&CGameSystemWar_Clt::s_classType};

// Areas 7 (zones 3 and 4) and 8 (zones 4 and 5); 9 has no row.
std::map<int32_t, ::SWarAreaInfo>& Rows() {
    // Built once, on the first call, and handed out by reference. A test may change a row for a
    // moment, but the change stays for later tests in the same process unless it is undone.
    static std::map<int32_t, ::SWarAreaInfo> rows = [] {
        std::map<int32_t, ::SWarAreaInfo> made;
        made[7].id = 7;
        made[7].areas = {3, 4};
        made[8].id = 8;
        made[8].areas = {4, 5};
        return made;
    }();
    return rows;
}
// The pointer leads into the map itself. Map nodes do not move, so it stays good while the row
// exists, and a change made through Rows() is seen through it at once. An unknown id such as 9
// gives null.
const ::SWarAreaInfo* FindRow(int32_t id) {
    auto found = Rows().find(id);
    return found != Rows().end() ? &found->second : nullptr;
}

// The fixture under the other two: it leaves the running system in war, and a derived SetUp has to
// check HasFatalFailure before using it.
struct WarHarnessTest : gs_harness::GsHarnessTest {
    // Before the world starts: a desktop for the window tests.
    virtual void BeforeStart() {}
    // A failed ASSERT only returns from the function it stands in, so after each step the fatal
    // state is asked for again. The order matters: the desktop comes first, then the area lookup,
    // and only then the world, so the system finds both from its first moment.
    void SetUp() override {
        GsHarnessTest::SetUp();
        if (HasFatalFailure()) return;
        BeforeStart();
        if (HasFatalFailure()) return;
        CGameSystemWar_Clt::SetAreaLookup(&FindRow);
        ASSERT_TRUE(Start("war = CGameSystemWar_Clt"));
        war = dynamic_cast<CGameSystemWar_Clt*>(System("war"));
        ASSERT_NE(war, nullptr);
        // The global accessor has to give the very instance that was started here, not merely some
        // war system.
        ASSERT_EQ(GetWarSystem(), war);
    }
    // The lookup is static and would outlive this fixture, so it is taken out before the harness
    // ends its world.
    void TearDown() override {
        CGameSystemWar_Clt::SetAreaLookup(nullptr);
        GsHarnessTest::TearDown();
    }
    // Puts each word into the payload as four bytes, lowest first, and returns the system's
    // answer. The word 7 becomes 07 00 00 00, and 1000000000 (0x3B9ACA00) becomes 00 CA 9A 3B.
    int32_t Send(int32_t command, const std::vector<uint32_t>& words) {
        std::vector<uint8_t> payload;
        for (uint32_t w : words)
            for (int b = 0; b < 4; ++b) payload.push_back(uint8_t(w >> (8 * b)));
        return Command(war->GetIndex(), uint16_t(command), payload);
    }
    CGameSystemWar_Clt* war = nullptr;
};

TEST_F(WarHarnessTest, WithoutTheAreaListNothingIsAtWarButThePlayersOwnFlag) {
    // Area 7 and zone 3 do have a row, but no list has named them as known or active yet, and a
    // row alone makes no war.
    EXPECT_FALSE(war->IsAreaAtWar(7));
    EXPECT_FALSE(war->IsZoneAtWar(3));
    EXPECT_FALSE(war->IsWarZone(3));
    EXPECT_FALSE(war->IsInWarTimeArea(user));
    EXPECT_FALSE(war->IsInWarTimeArea(nullptr));
    // With no lists at all the answer for the player can only come from this flag.
    user->SetLastInWar(true);
    EXPECT_TRUE(war->IsInWarTimeArea(user));
}

TEST_F(WarHarnessTest, TheAreaListJudgesZonesByTheFirstKnownAreaAndClearsThePlayersFlag) {
    user->SetLastInWar(true);
    // Known 9 (no row: skipped), 7, 8; active 8 only.
    EXPECT_EQ(Send(CGameSystemWar_Clt::CMD_WAR_AREA_LIST, {3, 9, 7, 8, 1, 8}), 1);
    // The flag set at the start is gone, so from here on the player's answer rests on the lists
    // alone.
    EXPECT_FALSE(user->IsLastInWar());
    EXPECT_EQ(war->GetKnownAreaIds(), (std::vector<int32_t>{7, 8}));
    EXPECT_TRUE(war->IsAreaAtWar(8));
    EXPECT_FALSE(war->IsAreaAtWar(7));
    EXPECT_FALSE(war->IsZoneAtWar(4));   // zone 4 is area 7's first, and 7 is at peace
    // Zone 5 stands only in area 8's row, and 8 is active; zone 6 below stands in no row.
    EXPECT_TRUE(war->IsZoneAtWar(5));
    EXPECT_FALSE(war->IsZoneAtWar(6));
    // The player's scene decides, not the creature's own place.
    const int32_t sceneId = user->GetScene()->GetSceneId();
    // Adds the player's scene to the active area 8, so his own zone is now at war. The rows
    // outlive the test, which is why the scene is popped again; the last check then shows that the
    // answer follows the row as it is now.
    Rows()[8].areas.push_back(sceneId);
    EXPECT_TRUE(war->IsInWarTimeArea(user));
    Rows()[8].areas.pop_back();
    EXPECT_FALSE(war->IsInWarTimeArea(user));
}

TEST_F(WarHarnessTest, LyingCountsAreRefusedAndShortListsKeepWhatWasRead) {
    // Fills both lists first, so that the refusal below can be seen to empty them.
    ASSERT_EQ(Send(CGameSystemWar_Clt::CMD_WAR_AREA_LIST, {1, 7, 1, 7}), 1);
    // A billion known areas in a few bytes: refused, both lists empty.
    EXPECT_EQ(Send(CGameSystemWar_Clt::CMD_WAR_AREA_LIST, {1000000000, 7, 8}), 0);
    EXPECT_TRUE(war->GetKnownAreaIds().empty());
    EXPECT_TRUE(war->GetActiveAreas().empty());
    // Known areas read, the active count lies.
    EXPECT_EQ(Send(CGameSystemWar_Clt::CMD_WAR_AREA_LIST, {1, 8, 3, 8}), 0);
    // The first part is a true list of one, area 8, and stays. The second claims three active
    // areas with only one word left, so none of them is taken.
    EXPECT_EQ(war->GetKnownAreaIds(), std::vector<int32_t>{8});
    EXPECT_TRUE(war->GetActiveAreas().empty());
    // An empty payload does not even hold the first count.
    EXPECT_EQ(Send(CGameSystemWar_Clt::CMD_WAR_AREA_LIST, {}), 0);
}

TEST_F(WarHarnessTest, TheStateChangeSetsThePlayersAreaAndSideAndTheInformationIsRead) {
    EXPECT_EQ(Send(CGameSystemWar_Clt::CMD_WAR_AREA_STATE_CHANGE, {7, 2}), 1);
    EXPECT_EQ(user->GetWarFlag(), 7);
    EXPECT_EQ(user->GetWarCamp(), 2);
    // One word where two are needed: the command is refused before anything is stored, so the area
    // from the command before is still 7.
    EXPECT_EQ(Send(CGameSystemWar_Clt::CMD_WAR_AREA_STATE_CHANGE, {8}), 0);
    EXPECT_EQ(user->GetWarFlag(), 7);
    // Here the payload is a single byte, not a word, so Command is called directly instead of
    // Send.
    EXPECT_EQ(Command(war->GetIndex(), CGameSystemWar_Clt::CMD_WAR_AREA_USER_ZONE_CHANGED, {1}), 1);

    CGameSystemWar::SWarAreaInfo info;
    info.strCityName = "Lake";
    // The fields are laid out as in the C library's tm: index 5 holds years since 1900, so 108 is
    // 2008, and index 4 counts months from 0, so 9 is October. Day, hour and minute are plain, and
    // the minute 5 is printed as 05.
    info.anTime[5] = 108;
    info.anTime[4] = 9;
    info.anTime[3] = 27;
    info.anTime[2] = 20;
    info.anTime[1] = 5;
    info.vecAttackers = {{5, "Reeds"}};
    // The payload is written by the structure's own Write, so the command reads back exactly the
    // layout the structure defines.
    qv_base::QvMemPacket out(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    out.BeginWrite();
    ASSERT_TRUE(info.Write(out));
    // Points into the packet's own buffer, which is used twice below: once whole and once without
    // its last four bytes.
    const auto* bytes = static_cast<const uint8_t*>(out.GetBuffer());
    EXPECT_EQ(Command(war->GetIndex(), CGameSystemWar_Clt::CMD_WAR_AREA_INFO,
                      std::vector<uint8_t>(bytes, bytes + out.GetContentBytes())),
              1);
    EXPECT_EQ(war->GetWarAreaInfo().strCityName, "Lake");
    EXPECT_EQ(war->GetWarAreaInfo().FormatWarTime(), "2008-10-27 20:05");
    ASSERT_EQ(war->GetWarAreaInfo().vecAttackers.size(), 1u);
    // Cut short: refused, and the attackers read before the cut stay.
    EXPECT_EQ(Command(war->GetIndex(), CGameSystemWar_Clt::CMD_WAR_AREA_INFO,
                      std::vector<uint8_t>(bytes, bytes + out.GetContentBytes() - 4)),
              0);
    EXPECT_EQ(war->GetWarAreaInfo().vecAttackers.size(), 1u);

    const qv_base::QvArg args[] = {qv_base::QvArg(int32_t(7))};
    ASSERT_TRUE(ServerEvent("war", "QV_S2C_WarAreaInfoShow", 1, args));
    // The area shown comes from the event's argument, not from the 1501 information, which carries
    // no area number here.
    EXPECT_EQ(war->GetShownArea(), 7);
}

// A war object: its interaction flags towards anyone and its NPC class.
class CWarObject final : public CGameCreature {
public:
    int32_t GetInteractiveFlags(int32_t) const override { return flags; }
    int32_t GetNpcId() const override { return npcId; }
    int32_t flags = 0;
    int32_t npcId = 0;
};

// Cursors that are always made and shown.
class CNullCursorHost final : public ICursorHost {
public:
    bool LoadCursor(int32_t) override { return true; }
    void ShowCursor(int32_t) override {}
    void ShowSystemCursor() override {}
    bool PointerInWindow() const override { return true; }
};

// The client's own sender as the test sees it: the events by name and their
// first integer argument.
class CRecordingSender final : public qv_base::QvEventRemoteSender {
public:
    // One packet serves all events. BeginWrite starts it afresh, so an event has to be read in
    // Send before the next one asks for its packet.
    qv_base::QvMemPacket* GetPacket(qv_base::QvArgWord, const qv_base::QvEventDef*) override {
        packet.BeginWrite();
        return &packet;
    }
    bool Send(qv_base::QvArgWord, const qv_base::QvEventDef* event, qv_base::QvMemPacket* p) override {
        // The event's number, then its arguments.
        int32_t id = 0;
        // Two bytes of event number come first, so the integer starts at offset 2 and is copied
        // out instead of read through a cast pointer, which would not be aligned. With fewer than
        // 2 + 4 = 6 bytes there is no integer and the id stays 0. Creature 90 gives
        // "QV_C2S_Interactive 90".
        if (p->GetContentBytes() >= 6) std::memcpy(&id, static_cast<const uint8_t*>(p->GetBuffer()) + 2, 4);
        events.push_back(std::string(event->GetName()) + " " + std::to_string(id));
        return true;
    }
    qv_base::QvMemPacket packet{qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS};
    std::vector<std::string> events;
};

// Adds to the running world what the mouse handlers look at: a cursor, the client's sender and one
// creature that the tests dress up by its flags and class.
struct WarMouseTest : WarHarnessTest {
    void SetUp() override {
        WarHarnessTest::SetUp();
        if (HasFatalFailure()) return;
        // The cursor needs its host before Init, and the client gets the cursor only once Init has
        // succeeded.
        cursor.SetHost(std::make_unique<CNullCursorHost>());
        ASSERT_EQ(cursor.Init(nullptr), 1);
        client->SetCursorObject(&cursor);
        // The client's real sender is kept before the recorder takes its place, so that TearDown
        // can put it back.
        m_pClientSender = client->GetRemoteSender();
        client->SetRemoteSender(&recorder);
        // Class 30 is a war flag, 31 a war door.
        CGameSystemWar_Clt::SetNpcTypeLookup([](int32_t id) { return id == 30 ? 8 : id == 31 ? 5 : 0; });
        // This number comes back as the integer in the recorded interaction event.
        object.SetId(90);
    }
    // The client still points at the cursor and the recorder, which are members of this fixture.
    // Both are unhooked before the base class takes the world down and before the fixture itself
    // is destroyed.
    void TearDown() override {
        CGameSystemWar_Clt::SetNpcTypeLookup(nullptr);
        client->SetCursorObject(nullptr);
        client->SetRemoteSender(m_pClientSender);
        (void)cursor.Shutdown();
        WarHarnessTest::TearDown();
    }
    CGameCursor cursor;
    CWarObject object;
    CRecordingSender recorder;
    qv_base::QvEventRemoteSender* m_pClientSender = nullptr;
};

TEST_F(WarMouseTest, ARightReleaseOnAWarObjectInteractsAndCapturesOnlyWithTheSkill) {
    // Both flags are set, so the creature could be captured as well as spoken to; without the
    // skill the first must add no event of its own.
    object.flags = CGameSystemWar_Clt::INTERACT_CAPTURE | CGameSystemWar_Clt::INTERACT_WAR_OBJECT;
    // Without skill 23: only the interaction goes out, through the client's own sender.
    broadcast.SendEvent(&g_evMouse, 4, 1, static_cast<void*>(&object));
    EXPECT_EQ(recorder.events, std::vector<std::string>{"QV_C2S_Interactive 90"});
    // The harness's list holds what the war system sends itself. It stays empty because the
    // interaction went to the recorder in place of the client's sender.
    EXPECT_TRUE(sent.empty());
    // Another kind or place, the player himself, or a ground marker: nothing.
    broadcast.SendEvent(&g_evMouse, 3, 1, static_cast<void*>(&object));
    broadcast.SendEvent(&g_evMouse, 4, 2, static_cast<void*>(&object));
    broadcast.SendEvent(&g_evMouse, 4, 1, static_cast<void*>(static_cast<CGameCreature*>(user)));
    broadcast.SendEvent(&g_evMouse, 4, 1, static_cast<void*>(nullptr));
    // With this cursor set, the same release on the same object that sent an event at the start
    // now has to send none.
    const int radius = 100;
    (void)cursor.SetCursor(8, &radius);
    broadcast.SendEvent(&g_evMouse, 4, 1, static_cast<void*>(&object));
    // Still the one event from the first release, so all five later ones added nothing.
    EXPECT_EQ(recorder.events.size(), 1u);
}

TEST_F(WarMouseTest, HoveringAWarFlagShowsItsCursorAndLeavingRestoresOnlyTheWarCursors) {
    object.flags = CGameSystemWar_Clt::INTERACT_CAPTURE;
    object.npcId = 30;
    broadcast.SendEvent(&g_evMouseMoveOnCre, static_cast<CGameCreature*>(&object));
    EXPECT_EQ(cursor.GetCurrentType(), CGameSystemWar_Clt::CURSOR_WAR_FLAG);
    broadcast.SendEvent(&g_evMouseMoveLeaveCre, static_cast<CGameCreature*>(&object));
    EXPECT_EQ(cursor.GetCurrentType(), CGameSystemWar_Clt::CURSOR_NORMAL);
    // A capturable creature that is no war flag: no cursor of the war's.
    object.npcId = 31;
    broadcast.SendEvent(&g_evMouseMoveOnCre, static_cast<CGameCreature*>(&object));
    EXPECT_EQ(cursor.GetCurrentType(), CGameSystemWar_Clt::CURSOR_NORMAL);
    // A war object shows the talk cursor.
    object.flags = CGameSystemWar_Clt::INTERACT_WAR_OBJECT;
    broadcast.SendEvent(&g_evMouseMoveOnCre, static_cast<CGameCreature*>(&object));
    EXPECT_EQ(cursor.GetCurrentType(), CGameSystemWar_Clt::CURSOR_TALK);
    // Another system's cursor stays when the pointer leaves.
    (void)cursor.SetCursor(5, nullptr);
    broadcast.SendEvent(&g_evMouseMoveLeaveCre, static_cast<CGameCreature*>(&object));
    EXPECT_EQ(cursor.GetCurrentType(), 5);
    // While another system's cursor shows, hovering changes nothing.
    broadcast.SendEvent(&g_evMouseMoveOnCre, static_cast<CGameCreature*>(&object));
    EXPECT_EQ(cursor.GetCurrentType(), 5);
}

// The city war window on the sample interface, the player the master of
// guild 50 (or of none).
struct WarWindowTest : WarHarnessTest {
    // Called by the base SetUp before Start. The window is looked for right after the start, so
    // the desktop and its world layer have to be there by then.
    void BeforeStart() override {
        ASSERT_TRUE(StartDesktop(QV_DATA_DIR));
        ASSERT_TRUE(ShowWorldLayer());
    }
    void SetUp() override {
        WarHarnessTest::SetUp();
        if (HasFatalFailure()) return;
        view = war->GetView();
        ASSERT_NE(view, nullptr);
        guild.SetId(50);
        guild.SetName("Reeds");
        // The player's database id and the guild's leader id are both 700, which is what makes him
        // the master of guild 50. A test can end that by changing the leader id alone.
        user->SetDbId(700);
        guild.SetLeaderId(700);
        user->SetGuild(&guild, nullptr);
    }
    void TearDown() override {
        // The player holds a plain pointer to the guild, a member of this fixture, so it is
        // cleared first. The null check covers a start that failed before there was a player.
        if (user != nullptr) user->SetGuild(nullptr, nullptr);
        WarHarnessTest::TearDown();
    }
    // Command 1501 with the city of master guild masterGuild and the lists.
    void Inform(int64_t masterGuild, std::vector<CGameSystemWar::SWarGuild> attackers,
                std::vector<CGameSystemWar::SWarGuild> defenders, std::vector<CGameSystemWar::SWarGuild> applicants) {
        CGameSystemWar::SWarAreaInfo info;
        info.strCityName = "Lake";
        info.llMasterGuildId = masterGuild;
        info.strMasterGuildName = "Lords";
        info.strMasterName = "Ann";
        // Index 4, the month, is left at its default of 0, which is January. The window shows the
        // whole as "2008-1-5 9:07": only the minute is padded.
        info.anTime[5] = 108;
        info.anTime[3] = 5;
        info.anTime[2] = 9;
        info.anTime[1] = 7;
        info.vecAttackers = std::move(attackers);
        info.vecDefenders = std::move(defenders);
        info.vecApplicants = std::move(applicants);
        qv_base::QvMemPacket out(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
        out.BeginWrite();
        ASSERT_TRUE(info.Write(out));
        const auto* bytes = static_cast<const uint8_t*>(out.GetBuffer());
        ASSERT_EQ(Command(war->GetIndex(), CGameSystemWar_Clt::CMD_WAR_AREA_INFO,
                          std::vector<uint8_t>(bytes, bytes + out.GetContentBytes())),
                  1);
    }
    // Opens the window the way the server does; the area becomes the one that later requests
    // carry.
    void Open(int32_t area) {
        const qv_base::QvArg args[] = {qv_base::QvArg(area)};
        ASSERT_TRUE(ServerEvent("war", "QV_S2C_WarAreaInfoShow", 1, args));
    }
    bool Enabled(const char* name) {
        ui::QvUiWidget* w = Widget((std::string("layWorld.frmcitywar.") + name).c_str());
        // A missing widget counts as disabled, so a check for a disabled button does not prove
        // that the button exists.
        return w != nullptr && w->IsEnabled();
    }
    std::string Text(const char* name) {
        ui::QvUiWidget* w = Widget((std::string("layWorld.frmcitywar.") + name).c_str());
        // The question mark makes a comparison fail on a missing widget, where an empty text might
        // pass by chance.
        return w != nullptr ? w->GetText() : "?";
    }
    // "name:state" per line of a list.
    std::string Lines(const char* name) {
        // Reads cells 1 and 2, the name and the state; column 0 gets no text from the window. A
        // missing list gives the same empty string as a list without lines.
        auto* list = dynamic_cast<ui::QvUiListBox*>(Widget((std::string("layWorld.frmcitywar.") + name).c_str()));
        std::string out;
        for (int32_t i = 0; list != nullptr && i < list->getLineCount(); ++i)
            out += (out.empty() ? "" : ",") + list->GetCellText(i, 1) + ":" + list->GetCellText(i, 2);
        return out;
    }
    // The war system's sent events since the last call, by event id.
    std::vector<std::string> Sent() {
        // sentRead marks how far the harness's list has been read, so each call gives only what is
        // new. A test that skips a call finds the older events in its next one.
        std::vector<std::string> out;
        for (; sentRead < sent.size(); ++sentRead) out.push_back(sent[sentRead].Describe());
        return out;
    }
    void Run(const std::string& script) {
        // Each failed line of the script becomes a failure of this test, but the test goes on.
        std::istringstream in(script);
        for (const std::string& failure : RunScript(in, "war")) ADD_FAILURE() << failure;
    }
    // "name:key,..." with each key's language text.
    static std::string Translated(const std::string& lines) {
        // The input is cut at commas and each piece at its first colon, so names must hold
        // neither. "Lords:msg_war_master" keeps "Lords:" and has the key replaced by its text. A
        // key without a text stays as it is, just as the window shows it, so the comparison holds
        // either way.
        std::string out;
        std::istringstream in(lines);
        std::string line;
        while (std::getline(in, line, ',')) {
            const size_t colon = line.find(':');
            const char* text = GetMessageText(line.substr(colon + 1).c_str());
            out += (out.empty() ? "" : ",") + line.substr(0, colon + 1) + (text != nullptr ? text : line.substr(colon + 1));
        }
        return out;
    }
    CWarViewForm* view = nullptr;
    CGuild guild;
};

TEST_F(WarWindowTest, TheServerOpensTheWindowAndARefreshOfAHiddenWindowKeepsItHidden) {
    Inform(9, {}, {}, {});
    EXPECT_FALSE(view->IsShown());   // 1501 refreshes only a shown window
    Open(7);
    EXPECT_TRUE(view->IsShown());
    EXPECT_EQ(view->GetWarAreaId(), 7);
    EXPECT_EQ(Text("lbCityName"), "Lake");
    EXPECT_EQ(Text("lbCityMasterGuild"), "Lords");
    EXPECT_EQ(Text("lbWarTime"), "2008-1-5 9:07");
    EXPECT_TRUE(Widget("layWorld.frmcitywar.lbWarTime")->IsVisible());
    // The player masters a guild that stands in no list, yet both buttons are off: the time tab
    // never turns them on.
    EXPECT_FALSE(Enabled("btLoginCitywar"));
    EXPECT_FALSE(Enabled("btCancleCitywar"));
    // Switching tabs sends nothing.
    ASSERT_TRUE(Click("layWorld.frmcitywar.btAttackerGuild"));
    EXPECT_EQ(view->GetTab(), CWarViewForm::TAB_ATTACKERS);
    EXPECT_TRUE(Sent().empty());
    // A window closed by hand has to stay closed when new information arrives, even if that names
    // the player's own guild.
    view->Hide();
    Inform(9, {{50, "Reeds"}}, {}, {});
    EXPECT_FALSE(view->IsShown());
    // The master's name as the label's hint, markup characters and all.
    Open(7);
    ui::QvUiWidget* label = Widget("layWorld.frmcitywar.lbCityMasterName");
    ASSERT_NE(label, nullptr);
    // Set straight on the label to stand for an awkward name. If the hint were built without
    // escaping, the angle brackets would be read as a tag and the text below would not come back
    // whole.
    label->SetText("A<b>&c;");
    ui::SUiEventArgs args{};
    label->EventHint.Fire(label, &args);
    const ui::QvUiRichText* hint = label->GetHintRichText();
    ASSERT_NE(hint, nullptr);
    ASSERT_EQ(hint->Lines().size(), 1u);
    const ui::SRichTextItem* item = hint->Lines()[0].GetItem(0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text, "A<b>&c;");
    EXPECT_EQ(item->color, 0xFF77AA00u);
}

TEST_F(WarWindowTest, TheButtonsFollowTheGuildMastersPlaceInTheLists) {
    Open(7);
    // Each case gives the lists, the tab to show (1 attackers, 2 defenders), the three button
    // states for guild 50, and the expected lines with language keys in place of texts.
    struct SCase {
        const char* what;
        int64_t masterGuild;
        std::vector<CGameSystemWar::SWarGuild> attackers, defenders, applicants;
        int32_t tab;
        bool reg, cancel, flag;
        const char* lines;
    };
    const SCase cases[] = {
        {"unlisted, attackers", 9, {{1, "A"}}, {}, {}, 1, true, false, false, "A:msg_war_reg_attacker_ok"},
        {"an attacker", 9, {{50, "Reeds"}}, {}, {}, 1, false, true, true, "Reeds:msg_war_reg_attacker_ok"},
        {"an allowed defender", 9, {}, {{9, "Lords"}, {50, "Reeds"}}, {}, 2, false, true, false,
         "Lords:msg_war_master,Reeds:msg_war_is_allowed"},
        {"an applicant", 9, {}, {}, {{50, "Reeds"}}, 2, false, true, false, "Reeds:msg_war_is_notallowed"},
        {"the city's master", 50, {}, {{50, "Reeds"}}, {{3, "C"}}, 2, true, false, false,
         "Reeds:msg_war_master,C:msg_war_is_notallowed"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The tab is chosen first, still on the last case's information; the command then
        // refreshes the open window, so the checks see the new lists on the right tab.
        view->SelectTab(c.tab);
        Inform(c.masterGuild, c.attackers, c.defenders, c.applicants);
        EXPECT_EQ(Enabled("btLoginCitywar"), c.reg);
        EXPECT_EQ(Enabled("btCancleCitywar"), c.cancel);
        EXPECT_EQ(Enabled("btGetFlag"), c.flag);
        EXPECT_EQ(Lines(c.tab == 1 ? "lsAttacker" : "lsDefender"), Translated(c.lines));
    }
    // The last case was the city's master, so the button still carries the allow text. The "x:"
    // only gives the single key the form that Translated expects.
    EXPECT_EQ("x:" + Text("btLoginCitywar"), Translated("x:msg_war_master_allow"));
    // An ordinary member: every button stays off.
    guild.SetLeaderId(1);
    view->SelectTab(1);
    Inform(9, {{50, "Reeds"}}, {}, {});
    EXPECT_FALSE(Enabled("btCancleCitywar"));
    EXPECT_FALSE(Enabled("btGetFlag"));
}

TEST_F(WarWindowTest, RequestsGoThroughTheWarSystemAndTheCancelBoxKeepsItsTab) {
    Open(7);
    // The city's master allows the selected applicant.
    view->SelectTab(2);
    Inform(50, {}, {{50, "Reeds"}}, {{3, "C"}, {4, "D"}});
    auto* defenders = dynamic_cast<ui::QvUiListBox*>(Widget("layWorld.frmcitywar.lsDefender"));
    ASSERT_NE(defenders, nullptr);
    ASSERT_TRUE(Click("layWorld.frmcitywar.btLoginCitywar"));
    EXPECT_TRUE(Sent().empty());   // no line selected
    defenders->SelectLine(2);
    ASSERT_TRUE(Click("layWorld.frmcitywar.btLoginCitywar"));
    std::vector<std::string> out = Sent();
    ASSERT_EQ(out.size(), 1u);
    // The area 7 in four bytes, then the guild id 4 in eight, lowest byte first. The id 4 shows
    // that the selected applicant went out and not the first one.
    EXPECT_NE(out[0].find("07 00 00 00 04 00 00 00 00 00 00 00"), std::string::npos) << out[0];
    // An attacker withdraws: the box's OK withdraws from the attackers even
    // when the defenders' tab shows by then.
    view->SelectTab(1);
    Inform(9, {{50, "Reeds"}}, {}, {});
    ASSERT_TRUE(Click("layWorld.frmcitywar.btCancleCitywar"));
    // The click has only opened the question; the request waits for its answer.
    ASSERT_FALSE(boxes.empty());
    view->SelectTab(2);
    Run("box ok\n");
    out = Sent();
    ASSERT_EQ(out.size(), 1u);
    // A description starts with the event's number, so position 0 tells which event went out.
    EXPECT_EQ(out[0].find("1017"), 0u) << out[0];
    const std::string cancelAttacker = out[0];
    // Asks the same without the box, with the defenders' tab still showing. An equal description
    // proves that the tab passed in decides, not the one on screen.
    view->OnConfirmCancel(CWarViewForm::TAB_ATTACKERS);
    out = Sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], cancelAttacker);
}

}  // namespace
