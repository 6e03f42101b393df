/*
 * Checks the dungeon object from three sides: its packet form, the lookups and script data of its
 * actors, and the traffic between it and a Lua class script. The packet and data tests need no
 * fixture; the others run on a fixture whose dungeon system finds dungeons by object id, so they
 * add a local dungeon to it and remove it again at the end. The script tests load a real script
 * and table from disk, then go both ways: callbacks into the script, and script functions back
 * into the dungeon. Results are read from script globals, the log and the recorded event and chat
 * lines.
 */
#include "gs_dungeon_test_util.h"

#include "qv_mem_packet.h"
#include "qv_script.h"
#include "qv_script_value.h"

#include <gtest/gtest.h>

namespace {

using dungeon_test::DungeonTest;
using dungeon_test::EventLines;
using dungeon_test::Written;

// The expected output of the write and also the input of the reads. The cut at 52 bytes and the
// altered indexes 39 and 40 below are positions in this array, so a change of the packet layout
// has to move them as well.
const std::vector<uint8_t> SAMPLE = {
    0x07, 0x00, 0x00, 0x00, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x03, 0x00, 0x00,
    0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x41, 0x00, 0x01, 0x00, 0x02, 0x00, 0x78, 0x00,
    0x09, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};

// Writes a dungeon and compares the bytes, reads the same bytes into a dungeon that already holds
// actors, then reads a shortened and an altered copy, both of which must fail.
TEST(DungeonPacket, TheSampleDungeonBothWays) {
    CDungeon dungeon(7, 0x0102030405060708ull, 3);
    dungeon.SetBeginTime(100);
    dungeon.GetFaction(1)->m_strName = "A";
    // The database id 55 is set so that the read side can show it was dropped: it comes back as 0
    // there.
    SDungeonActor actor(55, 9, "x");
    actor.m_byState = 1;
    dungeon.GetFaction(1)->m_listActors.push_back(actor);
    dungeon.GetFaction(4)->m_listActors.push_back(SDungeonActor(1, 2, "four"));   // not carried
    qv_base::QvMemPacket packet;
    packet.BeginWrite();
    ASSERT_TRUE(dungeon.Serialize(&packet));
    EXPECT_EQ(Written(packet), SAMPLE);

    CDungeon read;
    // The target starts with actors in factions 8 and 2, so that a list the packet leaves alone
    // can be told from one it empties.
    read.GetFaction(8)->m_listActors.push_back(SDungeonActor(1, 3, "eight"));
    read.GetFaction(2)->m_listActors.push_back(SDungeonActor(1, 4, "stale"));
    qv_base::QvMemPacket in;
    ASSERT_TRUE(in.LoadData(SAMPLE.data(), int32_t(SAMPLE.size()), nullptr, 0));
    ASSERT_TRUE(read.Serialize(&in));
    EXPECT_EQ(read.GetObjectId(), 7u);
    EXPECT_EQ(read.GetSerial(), 0x0102030405060708ull);
    EXPECT_EQ(read.GetClassId(), 3);
    EXPECT_EQ(read.GetBeginTime(), 100);
    EXPECT_TRUE(read.IsTrainMode());
    EXPECT_EQ(read.GetFaction(1)->m_strName, "A");
    ASSERT_EQ(read.GetFaction(1)->GetActorCount(), 1);
    EXPECT_EQ(read.GetFaction(1)->GetActor(0)->m_strName, "x");
    EXPECT_EQ(read.GetFaction(1)->GetActor(0)->m_dwObjectId, 9u);
    EXPECT_EQ(read.GetFaction(1)->GetActor(0)->m_qwDbId, 0u);   // not carried
    EXPECT_EQ(read.GetFaction(2)->GetActorCount(), 0);        // replaced
    EXPECT_EQ(read.GetFaction(8)->GetActorCount(), 1);        // kept

    // Short: the faction keeps the actors read before the error.
    CDungeon cut;
    // The sample ends here before its one actor is complete, so that actor is not appended and the
    // faction stays empty. The same object serves for the next failing read too.
    qv_base::QvMemPacket shortPacket;
    ASSERT_TRUE(shortPacket.LoadData(SAMPLE.data(), 52, nullptr, 0));
    EXPECT_FALSE(cut.Serialize(&shortPacket));
    EXPECT_EQ(cut.GetFaction(1)->GetActorCount(), 0);
    // A count beyond what the bytes left can hold is refused before reading.
    std::vector<uint8_t> lying(SAMPLE);
    // Both bytes of the count become 0xFF, which announces 65535 actors in an array of 60 bytes.
    lying[39] = 0xFF;
    lying[40] = 0xFF;
    qv_base::QvMemPacket lyingPacket;
    ASSERT_TRUE(lyingPacket.LoadData(lying.data(), int32_t(lying.size()), nullptr, 0));
    EXPECT_FALSE(cut.Serialize(&lyingPacket));
    EXPECT_EQ(cut.GetFaction(1)->GetActorCount(), 0);
}

// Fills factions 1 and 2 with overlapping ids to fix the search order, the counts and what a
// removal takes away.
TEST_F(DungeonTest, ActorsAreFoundCountedAndRemoved) {
    CDungeon dungeon(5, 1, 1);
    dungeons.AddDungeon(&dungeon);
    // The faction numbers are single bits, so 3 is not read as "1 and 2", and 255 names no faction
    // here either; the script functions give 255 its meaning of both sides themselves.
    EXPECT_EQ(dungeon.GetFaction(3), nullptr);
    EXPECT_EQ(dungeon.GetFaction(255), nullptr);
    CGameUser* one = User(5, 1);
    CGameUser* two = User(5, 2);
    // References to the live lists: what is pushed through them is what the lookups see.
    auto& f1 = dungeon.GetFaction(1)->m_listActors;
    auto& f2 = dungeon.GetFaction(2)->m_listActors;
    f1.push_back(SDungeonActor(0, 700, "ghost"));
    f1.push_back(SDungeonActor(11, uint32_t(one->GetId()), "one"));
    f2.push_back(SDungeonActor(12, uint32_t(two->GetId()), "two"));
    // Shares database id 11 with "one" in faction 1, which makes the order of the search and of
    // the removal visible.
    f2.push_back(SDungeonActor(11, 800, "both"));
    f1[0].m_byState = 1;
    f1[1].m_byState = 1;
    // The value -1 is no faction, so a changed value proves that the lookup wrote it. It is set
    // again before the failing lookup, which must leave it alone.
    int32_t faction = -1;
    EXPECT_EQ(dungeon.FindActor(uint32_t(two->GetId()), &faction)->m_strName, "two");
    EXPECT_EQ(faction, 2);
    EXPECT_EQ(dungeon.FindActorByDbId(11, &faction)->m_strName, "one");   // faction 1 first
    EXPECT_EQ(faction, 1);
    faction = -1;
    EXPECT_EQ(dungeon.FindActorByName("nobody", &faction), nullptr);
    EXPECT_EQ(faction, -1);
    EXPECT_EQ(dungeon.GetActorFactionByName("both"), 2);
    EXPECT_EQ(dungeon.GetActorCount(), 4);
    // Both actors of faction 1 have state 1 and those of faction 2 keep the default 0, giving two
    // active ones; just one of the two counts as known.
    EXPECT_EQ(dungeon.GetActiveActorCount(), 2);
    EXPECT_EQ(dungeon.GetActiveKnownActorCount(), 1);
    EXPECT_EQ(dungeon.GetFirstActorCreature(), one);   // the ghost names no creature
    EXPECT_EQ(dungeon.GetFaction(2)->GetActorIndex(800), 1);
    // Indexes start at 0, so with two actors index 2 is the first one past the end and gives null
    // instead of reading outside the list.
    EXPECT_EQ(dungeon.GetFaction(2)->GetActor(2), nullptr);

    // Masses: faction 4 is not counted, a dead one is gone.
    CGameNpc* alive = Npc(1006, 5, 1, 1);
    // Killed by restoring a death state, so the creature still exists under its id while no longer
    // counting as alive.
    CGameNpc* dead = Npc(1006, 5, 1, 1);
    dead->RestoreDeathState(true, 0, 0, false, false, true);
    CGameNpc* four = Npc(1006, 5, 4, 1);
    // One live id, one dead and one that names no creature: this list adds 1. Faction 8 lists the
    // live one again and adds 1 more, so the total of 2 also shows that an id is counted once per
    // list it stands in.
    dungeon.GetFaction(1)->m_listMasses = {uint32_t(alive->GetId()), uint32_t(dead->GetId()), 9999};
    dungeon.GetFaction(4)->m_listMasses = {uint32_t(four->GetId())};
    dungeon.GetFaction(8)->m_listMasses = {uint32_t(alive->GetId())};
    EXPECT_EQ(dungeon.GetAliveMassesCount(), 2);

    dungeon.RemoveActorByDbId(11);
    EXPECT_EQ(dungeon.GetFaction(1)->GetActorCount(), 1);
    EXPECT_EQ(dungeon.GetFaction(2)->GetActorCount(), 2);   // only the first match goes
    // Takes "both" out of faction 2; with "ghost" gone as well, "two" is the last of the four
    // actors.
    dungeon.RemoveActor(800);
    dungeon.RemoveActorByName("ghost");
    EXPECT_EQ(dungeon.GetActorCount(), 1);
    dungeons.RemoveDungeon(&dungeon);
}

// Reads values back through a getter of another type. The numbers used, such as 2.75 and 1.5, are
// exact in binary, so plain equality is enough.
TEST(DungeonData, TypedReadsOfTheScriptData) {
    CDungeon dungeon;
    dungeon.SetDataFloat("f", 2.75f);
    dungeon.SetDataFloat("g", -2.75f);
    dungeon.SetDataInt("i", 7);
    dungeon.SetDataString("s", "text");
    EXPECT_EQ(dungeon.GetDataInt("f"), 2);
    // Truncation goes toward zero; rounding down would give -3.
    EXPECT_EQ(dungeon.GetDataInt("g"), -2);
    EXPECT_EQ(dungeon.GetDataInt("s"), 0);
    EXPECT_EQ(dungeon.GetDataFloat("i"), 7.0f);
    // A number is not turned into text: the string getter answers "" for it just as for an absent
    // key.
    EXPECT_EQ(dungeon.GetDataString("i"), "");
    EXPECT_EQ(dungeon.GetDataString("absent"), "");
    EXPECT_EQ(dungeon.GetDataString("s"), "text");
    dungeon.SetDataInt("s", 1);   // replaced by a value of another type
    EXPECT_EQ(dungeon.GetDataString("s"), "");
    SDungeonActor actor;
    actor.SetDataFloat("f", 1.5f);
    // Changing the source after the copy must not reach the copy. This matters because the
    // factions hold their actors by value in vectors, which copy them on push_back.
    SDungeonActor copy = actor;
    actor.SetDataFloat("f", 3.0f);
    EXPECT_EQ(copy.GetDataFloat("f"), 1.5f);   // copied deeply
}

// A class script that registers only the begin event and records what it is called with.
const char* const CLASS_SCRIPT =
    "calls = ''\n"
    "function CreateDungeonObject(class, obj) calls = calls .. 'create ' .. class .. ' ' .. obj .. ';'\n"
    "  RegisterDungeonEvent(obj, 1) RegisterDungeonEvent(obj, 0) RegisterDungeonEvent(obj, 52) end\n"
    "function DestroyDungeonObject(class, obj) calls = calls .. 'destroy;' end\n"
    "function OnDungeonBegin(obj) calls = calls .. 'begin ' .. obj .. ';' end\n"
    "function OnDungeonEnd(obj, winner) calls = calls .. 'end;' end\n"
    "function OnDungeonActorDead(obj, dead, killer, n) calls = calls .. 'dead ' .. killer .. ' ' .. n .. ';' end\n"
    "function On1SecTimer(obj, now) error('broken timer') end\n";

// Loads class 3 with the script above through the normal table path. The base set-up runs first,
// and both files and the script root must be in place before the table is loaded, since the script
// path in the table is relative.
struct ClassScriptTest : DungeonTest {
    void SetUp() override {
        DungeonTest::SetUp();
        Write("common/script/arena.lua", CLASS_SCRIPT);
        Write("common/table/dungeon.csv",
              "ID,Name,ScriptFile,ActorEnterPos1\r\n3,Arena,common/script/arena.lua,1 2 3\r\n");
        dungeons.SetScriptRoot(Dir());
        ASSERT_TRUE(dungeons.LoadDungeonTable()) << logText;
        script = dungeons.GetDungeonClass(3)->m_pScript;
        ASSERT_NE(script, nullptr);
    }
    std::string Global(const char* name) {
        qv_base::QvScriptValue value;
        if (script->GetGlobal(name, &value) != 0) return "<none>";
        if (value.GetType() == qv_base::QvScriptValue::TYPE_NUMBER) {
            double number = 0;
            value.GetFloat(number);
            char text[32];
            snprintf(text, sizeof text, "%g", number);
            return text;
        }
        std::string text;
        value.GetText(text);
        return text;
    }
    // Borrowed from the dungeon class; the fixture does not free it.
    qv_base::QvLuaScript* script = nullptr;
};

// Drives the callbacks with flags on and off. The script appends to one global string, so the
// final comparison checks the arguments, the order and the absence of calls at once.
TEST_F(ClassScriptTest, CallbacksCallOnlyRegisteredEventsAndTheEventsAreRaisedAnyway) {
    CDungeon dungeon(21, 1, 3);
    dungeons.AddDungeon(&dungeon);   // the script finds it by its object id
    // CreateDungeonObject registers event 1 from inside this call, which works because the dungeon
    // was added before. It also tries 0 and 52, both outside 1 to 51 and therefore ignored.
    ASSERT_TRUE(dungeon.Init());
    EXPECT_FALSE(dungeon.IsEventRegistered(0));
    dungeon.OnDungeonBegin();
    dungeon.SetWinner(2);
    // The script has an OnDungeonEnd but never registered event 2, so "end;" must be missing from
    // its calls while the "end" event is still recorded.
    dungeon.OnDungeonEnd();
    CGameUser* killer = User(21, 1);
    dungeon.OnDungeonActorDead(nullptr, killer, 4);   // not registered
    dungeon.SetEventRegistered(CDungeon::EVENT_ACTOR_DEAD, true);
    dungeon.OnDungeonActorDead(nullptr, killer, 4);
    // A null killer reaches the script as 0, hence "dead 0 5".
    dungeon.OnDungeonActorDead(nullptr, nullptr, 5);
    dungeon.SetEventRegistered(CDungeon::EVENT_1SEC_TIMER, true);
    // Emptied so that the message found next can come only from the timer call. The script
    // function raises an error on purpose; it is logged and the dungeon can still be ended
    // normally.
    logText.clear();
    dungeon.On1SecTimer();
    EXPECT_TRUE(Logged("[CDungeon::On1SecTimer] Error In Call ScriptFunction On1SecTimer (")) << logText;
    EXPECT_TRUE(dungeon.Exit());
    EXPECT_EQ(Global("calls"), "create 3 21;begin 21;dead " + std::to_string(killer->GetId()) + " 4;dead 0 5;destroy;");
    EXPECT_EQ(EventLines(), (std::vector<std::string>{"begin", "end"}));
    EXPECT_TRUE(Logged("[DUNGEON] DestroyObject (index=3, obj=21)"));

    // Without a class nothing is called and the events are still raised.
    CDungeon classless(22, 2, 99);
    EventLines().clear();
    classless.OnDungeonBegin();
    EXPECT_EQ(EventLines(), std::vector<std::string>{"begin"});
    EXPECT_FALSE(CDungeon(0, 0, 99).Init());   // object id 0
    dungeons.RemoveDungeon(&dungeon);
}

// Calls each of the 21 functions and keeps the results in globals.
const char* const FUNCTIONS_SCRIPT =
    "function Probe(obj, creature, other)\n"
    "  UnRegisterDungeonEvent(obj, 1)\n"
    "  count255 = DungeonFactionGetActorCount(obj, 255)\n"
    "  count3 = DungeonFactionGetActorCount(obj, 3)\n"
    "  actor = DungeonFactionGetActor(obj, 2, 0)\n"
    "  actor255 = DungeonFactionGetActor(obj, 255, 0)\n"
    "  masses = DungeonFactionGetAliveMassesCount(obj, 255)\n"
    "  DungeonFactionReceiveMsg(obj, 7, 'hello', 4)\n"
    "  DungeonFactionReceiveMsg(obj, 8, 'nobody', 4)\n"
    "  begin = DungeonGetBeginTime(obj)\n"
    "  ending = DungeonGetEndTime(obj)\n"
    "  train = DungeonIsTrainMode(obj)\n"
    "  trainMissing = DungeonIsTrainMode(12345)\n"
    "  DungeonSetDataInt(obj, 'n', 5, 1)\n"
    "  DungeonSetDataFloat(obj, 'f', 2.75, 0)\n"
    "  DungeonSetDataString(obj, 's', 'text', 0)\n"
    "  nText = DungeonGetDataString(obj, 'n')\n"
    "  fInt = DungeonGetDataInt(obj, 'f')\n"
    "  nFloat = DungeonGetDataFloat(obj, 'n')\n"
    "  sText = DungeonGetDataString(obj, 's')\n"
    "  missingText = DungeonGetDataString(12345, 's')\n"
    "  DungeonActorSetDataInt(creature, 'hp', 9, 1)\n"
    "  DungeonActorSetDataFloat(creature, 'f', 1.5, 0)\n"
    "  DungeonActorSetDataString(creature, 's', 'mine', 0)\n"
    "  DungeonActorSetDataInt(other, 'hp', 9, 1)\n"
    "  hp = DungeonActorGetDataInt(creature, 'hp')\n"
    "  af = DungeonActorGetDataFloat(creature, 'f')\n"
    "  as = DungeonActorGetDataString(creature, 's')\n"
    "  otherHp = DungeonActorGetDataInt(other, 'hp')\n"
    "end\n";

// Kept in a static because the chat hook is a plain function with no object to store its lines in;
// the test empties it before use.
std::vector<std::string>& Sent() {
    static std::vector<std::string> sent;
    return sent;
}
// Records channel, text, recipient, sender and flags in that order, so a line reads "4 hello <id>
// 0 18".
void RecordChat(uint32_t channel, const char* text, int32_t recipient, int32_t sender, uint32_t flags) {
    Sent().push_back(std::to_string(channel) + " " + text + " " + std::to_string(recipient) + " " +
                     std::to_string(sender) + " " + std::to_string(flags));
}

// Runs one script function that uses the whole set of dungeon functions, then compares the globals
// it left and the effects on the C++ side.
TEST_F(ClassScriptTest, TheScriptFunctionsReachTheDungeonAndItsActors) {
    ASSERT_TRUE(script->DoString(FUNCTIONS_SCRIPT));
    CDungeon dungeon(30, 1, 3);
    dungeons.AddDungeon(&dungeon);
    dungeon.SetBeginTime(77);
    // Init is not called here, so the flag is set by hand; otherwise the later check that the
    // script cleared it would prove nothing.
    dungeon.SetEventRegistered(1, true);
    CGameUser* a = User(30, 1);
    CGameUser* b = User(30, 2);
    CGameUser* c = User(30, 4);
    world.AddUser(a->GetId(), 1, a);
    world.AddUser(c->GetId(), 3, c);   // b is not online
    dungeon.GetFaction(1)->m_listActors.push_back(SDungeonActor(1, uint32_t(a->GetId()), "a"));
    dungeon.GetFaction(2)->m_listActors.push_back(SDungeonActor(2, uint32_t(b->GetId()), "b"));
    dungeon.GetFaction(4)->m_listActors.push_back(SDungeonActor(3, uint32_t(c->GetId()), "c"));
    CGameNpc* mass = Npc(1006, 30, 2, 1);
    dungeon.GetFaction(2)->m_listMasses = {uint32_t(mass->GetId())};
    SetChatSendHook(&RecordChat);
    Sent().clear();
    EventLines().clear();
    const char* error = script->CallFunction("Probe", "iii", 30, a->GetId(), c->GetId());
    // The hook is taken off before the assertion, which would leave the test at once on failure
    // and keep the recorder installed.
    SetChatSendHook(nullptr);
    ASSERT_EQ(error, nullptr) << error;
    EXPECT_FALSE(dungeon.IsEventRegistered(1));
    // 255 adds factions 1 and 2, one actor each; the actor in faction 4 is left out.
    EXPECT_EQ(Global("count255"), "2");
    EXPECT_EQ(Global("count3"), "0");
    EXPECT_EQ(Global("actor"), std::to_string(b->GetId()));
    EXPECT_EQ(Global("actor255"), "0");
    EXPECT_EQ(Global("masses"), "1");
    // Mask 7 covers factions 1, 2 and 4, but b is not online and gets nothing. The second message,
    // with mask 8, reaches nobody.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"4 hello " + std::to_string(a->GetId()) + " 0 18",
                                                "4 hello " + std::to_string(c->GetId()) + " 0 18"}));
    EXPECT_EQ(Global("begin"), "77");
    EXPECT_EQ(Global("ending"), "0");
    EXPECT_EQ(Global("train"), "1");
    EXPECT_EQ(Global("trainMissing"), "1");
    EXPECT_EQ(Global("nText"), "");
    EXPECT_EQ(Global("fInt"), "2");
    EXPECT_EQ(Global("nFloat"), "5");
    EXPECT_EQ(Global("sText"), "text");
    EXPECT_EQ(Global("missingText"), "<none>");   // nil
    EXPECT_EQ(Global("hp"), "9");
    EXPECT_EQ(Global("af"), "1.5");
    EXPECT_EQ(Global("as"), "mine");
    EXPECT_EQ(Global("otherHp"), "0");   // faction 4 has no actor records here
    EXPECT_EQ(dungeon.GetFaction(4)->GetActor(0)->GetDataInt("hp"), 0);
    // Two setters passed notify as 1 and found their target. Those with 0 stay silent, and so does
    // the one for the faction 4 creature, although it asked for a notice.
    EXPECT_EQ(EventLines(), (std::vector<std::string>{"dict", "actor dict hp"}));
    dungeons.RemoveDungeon(&dungeon);
}

}  // namespace
