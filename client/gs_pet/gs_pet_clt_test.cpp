// The client pet system: the server's pet list, puppet and rates into the
// local player's pet data and combat pet, and the "pets" listing.
#include "gs_pet_clt.h"

#include "game_user.h"
#include "gs_npc.h"
#include "qv_mem_packet.h"
#include "qv_test_log.h"
#include "ui_pet_bar.h"

#include "gs_harness.h"
#include "gs_item_class.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "client_popmenu.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "res_language.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include <string>
#include <vector>

using qv_base::QvMemPacket;

namespace {

// SetUserLookup takes a plain function pointer, which can carry no state, so the player that
// TestUser answers has to live in a global. Setting it to null makes the pet system see no local
// player.
CGameUser* g_pTestUser = nullptr;
CGameUser* TestUser() { return g_pTestUser; }

// Copies the written bytes into a fresh packet instead of rewinding the written one, so a test can
// still take the original's bytes afterwards, as the list with the changed slot id does.
QvMemPacket Reading(const QvMemPacket& written) {
    QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    EXPECT_TRUE(in.LoadData(written.GetBuffer(), written.GetContentBytes(), nullptr, 0));
    in.BeginRead();
    return in;
}

QvMemPacket Writing() {
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    return packet;
}

// Sets the fields that DescribePets prints, with NPC 20 and level 7 fixed. Skills, experience and
// the 64-bit pet id keep their defaults; Full sets those.
SPetRecord Record(int32_t slot, const char* name, int32_t enjoy, int16_t close, uint8_t state) {
    SPetRecord r;
    r.m_nSlotId = slot;
    r.m_nNpcId = 20;
    r.m_attr.Name = name;
    r.m_attr.Level = 7;
    r.m_nEnjoyRate = enjoy;
    r.m_wCloseRate = close;
    r.m_byState = state;
    return r;
}

// Runs the system without the harness: Init is not called, and the tests call the handlers
// directly with a packet. The data index 9 is the place on the user where the pet data hangs,
// which is why GetSystemData(9) finds it. The user is declared before the system and so outlives
// it.
struct PetCltTest : testing::Test {
    void SetUp() override {
        g_pTestUser = &user;
        CGameSystemPetClt::SetUserLookup(&TestUser);
        pets.SetDataIndex(9);
    }
    void TearDown() override {
        // Names the user directly and not through the lookup, so the data is also released after a
        // test that has set the local player to null.
        pets.ReleaseUserPetData(&user);
        CGameSystemPetClt::SetUserLookup(nullptr);   // back to the world stage's
        g_pTestUser = nullptr;
    }
    CGameUser user;
    CGameSystemPetClt pets;
};

TEST_F(PetCltTest, PetListAndPuppetFillTheLocalPlayersData) {
    SUserPetData server;
    // A slot id is the array index plus one: slot 1 sits at index 0 and slot 3 at index 2. Slot 2
    // stays empty, so the listing below must skip it.
    server.m_Pets[0] = Record(1, "Greyfang", 60, 100, 1);
    server.m_Pets[2] = Record(3, "Ember", 40, 2500, 0);
    server.m_Puppet = Record(31, "Pip", 90, 0, 0);
    QvMemPacket list = Writing();
    ASSERT_TRUE(server.WritePets(&list));
    QvMemPacket in = Reading(list);
    EXPECT_EQ(pets.OnUpdatePet(&in), 0);
    QvMemPacket puppet = Writing();
    ASSERT_TRUE(server.WritePuppet(&puppet));
    int32_t noCreature = 0;
    // The puppet message is the record followed by a 32-bit creature id. The id must be written
    // even when there is no creature, here as 0.
    puppet.WriteValue(noCreature);
    QvMemPacket puppetIn = Reading(puppet);
    EXPECT_EQ(pets.OnUpdatePuppet(&puppetIn), 0);

    SUserPetData* mine = pets.LocalPetData();
    ASSERT_NE(mine, nullptr);
    // The handler made the data on first use and hung it on the user, so both ways of reaching it
    // must give the same object.
    EXPECT_EQ(user.GetSystemData(9), mine);
    EXPECT_EQ(CGameSystemPetClt::DescribePets(*mine),
              "pet 1 \"Greyfang\" npc 20 level 7, enjoy 60, close 100, carried\n"
              "pet 3 \"Ember\" npc 20 level 7, enjoy 40, close 2500\n"
              "puppet 31 \"Pip\" npc 20 level 7, enjoy 90, close 0\n");

    // A list with a slot id of 4 is refused and the records stay.
    std::vector<uint8_t> bytes(list.GetBuffer(), list.GetBuffer() + list.GetContentBytes());
    // The list opens with slot 1 as a 32-bit number, low byte first, so this byte alone turns the
    // leading id into 4. The slot id repeated inside the record is still 1; the handler goes by
    // the leading one.
    bytes[0] = 4;
    QvMemPacket bad(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    ASSERT_TRUE(bad.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0));
    bad.BeginRead();
    qv_test::ScopedLogCapture log;
    EXPECT_EQ(pets.OnUpdatePet(&bad), 0);
    // Greyfang and Ember were held before. The new list replaces all three slots instead of
    // merging into them, so Greyfang is gone and one record is left. The answer is still 0,
    // because the message could be read.
    EXPECT_EQ(mine->GetPetCount(), 1) << "the pair of slot 4 skipped, the next one kept";
    EXPECT_TRUE(log.Contains("slot id 4 is not a pet slot"));
    // Without a player nothing is kept.
    g_pTestUser = nullptr;
    EXPECT_EQ(pets.LocalPetData(), nullptr);
    SUserPetData empty;
    EXPECT_EQ(CGameSystemPetClt::DescribePets(empty), "no pets\n");
}

TEST_F(PetCltTest, CombatPetRatesOnlyWithinTheirRanges) {
    CGameNpc pet;
    // Both links are needed: the creature must be the player's combat pet and also have the player
    // as its master, or the rate commands leave it alone.
    pet.SetMaster(&user, 0);
    user.SetCombatPet(&pet);
    // The fold over the comma writes the values from left to right, each at the width of its own
    // type. The casts at the calls therefore decide the layout: uint8_t(1), uint8_t(70) makes two
    // bytes, while plain ints would make eight.
    auto send = [&](auto... values) {
        QvMemPacket out = Writing();
        (out.WriteValue(values), ...);
        QvMemPacket in = Reading(out);
        return in;
    };
    qv_test::ScopedLogCapture log;
    // The leading byte 1 selects the combat pet and the second byte is the rate.
    QvMemPacket enjoy = send(uint8_t(1), uint8_t(70));
    EXPECT_EQ(pets.OnUpdateEnjoyRate(&enjoy), 0);
    EXPECT_EQ(pet.GetEnjoy(), 70);
    // One above the highest rate accepted. A value out of range is logged and dropped, but the
    // answer stays 0, since 1 is for messages that cannot be read.
    QvMemPacket tooMuch = send(uint8_t(1), uint8_t(101));
    EXPECT_EQ(pets.OnUpdateEnjoyRate(&tooMuch), 0);
    EXPECT_EQ(pet.GetEnjoy(), 70);
    EXPECT_TRUE(log.Contains("CGameSystemPetClt::RC_UpdatePetEnjoyRate error 101"));
    // The close rate message has no leading selector, just the 16-bit rate.
    QvMemPacket close = send(int16_t(4321));
    EXPECT_EQ(pets.OnUpdateCloseRate(&close), 0);
    EXPECT_EQ(pet.GetClose(), 4321);
    QvMemPacket wild = send(int16_t(10001));
    EXPECT_EQ(pets.OnUpdateCloseRate(&wild), 0);
    EXPECT_EQ(pet.GetClose(), 4321);
    // The selector is there but the rate byte is missing, so the read fails and the answer is 1.
    QvMemPacket cut = send(uint8_t(1));
    EXPECT_EQ(pets.OnUpdateEnjoyRate(&cut), 1);
    // The pet is a local of this test and dies before the fixture's user, so both links are cut
    // while it still exists.
    user.SetCombatPet(nullptr);
    pet.SetMaster(nullptr, 0);
}

}  // namespace

namespace {

// The pet bar as the interface installs it: what it was given.
struct CRecordingPetBar final : IUiPetBar {
    // A null record means that no pet is carried; it is noted as "none" so that the order of calls
    // shows up in one list.
    void SetPet(const SPetRecord* record) override { names.push_back(record ? record->m_attr.Name : "none"); }
    void Show() override { calls.push_back("show"); }
    void Hide() override { calls.push_back("hide"); }
    void SetSkillAuto(int32_t, bool) override {}
    std::vector<std::string> names;
    std::vector<std::string> calls;
};

TEST_F(PetCltTest, ThePetBarFollowsTheCarriedPet) {
    CRecordingPetBar bar;
    SetUiPetBar(&bar);
    SUserPetData server;
    server.m_Pets[1] = Record(2, "Greyfang", 60, 100, 1);
    // The same list is sent twice, with state 1 and then 0. The first must put the pet on the bar
    // and show it, the second must clear the bar and hide it. The exact vectors also prove that
    // one list causes one SetPet and one Show or Hide.
    for (uint8_t carried : {uint8_t(1), uint8_t(0)}) {
        server.m_Pets[1].m_byState = carried;
        QvMemPacket list = Writing();
        ASSERT_TRUE(server.WritePets(&list));
        QvMemPacket in = Reading(list);
        EXPECT_EQ(pets.OnUpdatePet(&in), 0);
    }
    // The installed bar is a local object, so the global pointer to it is reset before the test
    // returns.
    SetUiPetBar(nullptr);
    EXPECT_EQ(bar.names, (std::vector<std::string>{"Greyfang", "none"}));
    EXPECT_EQ(bar.calls, (std::vector<std::string>{"show", "hide"}));
}

}  // namespace

namespace pet_harness_test {

// The harness is given the system's class as text in Start, so this table holds a real reference
// to the class type. The attribute keeps the compiler from dropping an array that nothing reads.
[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {&CGameSystemPetClt::s_classType};

using Texts = std::vector<std::string>;

// The popup menu as the pet client sees it: the keys added, in order.
class CRecordingPopmenu final : public IUiPopmenu {
public:
    // Takes over the listener and stores it in step with its key, so an index into keys is also
    // the index for Choose. The command text and the order 100 are checked here for whichever
    // entry is added.
    void AddListenerItem(std::unique_ptr<CPopmenuListener> listener, SPopmenuObject*, const std::string& text,
                         const std::string& cmd, int32_t order, uint32_t, uint32_t, const std::string&,
                         const std::string&) override {
        keys.push_back(text);
        EXPECT_EQ(cmd, "builtin");
        EXPECT_EQ(order, 100);
        listeners.push_back(std::move(listener));
    }
    bool GetItemConfig(SPopmenuObject*, SPopmenuItem*, const std::string&) override { return true; }
    bool CopyText(const std::string&) override { return false; }
    // Plays the user's choice of an entry. An index without a listener throws from at(), which
    // fails the test instead of reading past the end.
    void Choose(size_t index, SPopmenuObject& target, EMode mode = PM_CLICK) {
        listeners.at(index)->Invoke(&target, mode, "builtin");
    }
    Texts keys;
    std::vector<std::unique_ptr<CPopmenuListener>> listeners;
};

// A pet NPC whose interaction bits the test sets.
class CTestPetNpc final : public CGameNpc {
public:
    // Ignores its argument and answers the test's value, so the mouse test can switch the
    // interaction bits without any NPC data.
    int32_t GetInteractiveFlags(int32_t) const override { return flags; }
    int32_t flags = 1;
};

// The first column is the text id the code asks for, the second the text it gets. Tests compare
// against these texts, for example "free it?" in the message box and "bad name" in the chat.
const char* const PET_LAN =
    "STRID,LAN\n"
    "msg_pet_rename_error,bad name\n"
    "msg_pet_free_ask,free it?\n"
    "msg_pet_rename_cmd,new name\n"
    "msg_pet_rl_rc_busy,busy\n";

// Runs the system inside the harness, so commands, broadcast events, message boxes and sent
// messages take their registered ways instead of direct calls.
struct PetHarnessTest : gs_harness::GsHarnessTest {
    void SetUp() override {
        GsHarnessTest::SetUp();
        // A failed ASSERT in the base SetUp leaves just that function, so without this check the
        // code below would run on a half-built harness.
        if (HasFatalFailure()) return;
        m_pDir = std::make_unique<qv_test::ScratchDir>("gs_pet");
        // The working directory moves to the scratch directory first, because the table is written
        // and then loaded by a relative name.
        m_cwd.emplace(m_pDir->Path());
        std::ofstream("pet_lan.csv") << PET_LAN;
        ASSERT_TRUE(AddLanguageTable("pet_lan.csv", nullptr));
        SetUiPopmenu(&menu);
        // The chat system is started too, because the refused rename is checked through the chat
        // line it posts.
        ASSERT_TRUE(Start("chat = CHarnessChatSystem\npet = CGameSystemPetClt"));
        pets = dynamic_cast<CGameSystemPetClt*>(System("pet"));
        ASSERT_NE(pets, nullptr);
    }
    void TearDown() override {
        SetUiPopmenu(nullptr);
        // The pets are cut from their master and taken out of the scene before the base class
        // takes the harness down. The objects themselves live until the fixture is destroyed,
        // which is later.
        for (auto& npc : npcs) {
            npc->SetMaster(nullptr, 0);
            npc->LeaveScene();
        }
        // The user is null when SetUp stopped early. Otherwise the pet ids are reset so that it no
        // longer points at creatures that are about to go.
        if (user != nullptr) {
            user->SetCombatPetId(0);
            user->SetNoncombatPetId(0);
        }
        GsHarnessTest::TearDown();
    }
    // A pet creature in the scene, the player's when own.
    CTestPetNpc* AddPet(int32_t id, bool own, int32_t kind) {
        // The kind is 0 for a small pet, 1 for a combat pet, or PET_SLOT_PUPPET. Being the
        // master's is not enough to be the current pet: a test also sets the player's combat or
        // noncombat pet id to this id.
        auto npc = std::make_unique<CTestPetNpc>();
        npc->SetId(id);
        npc->SetWorld(&world);
        npc->EnterScene(scene, 1010.0f, 1010.0f, 0.0f);
        npc->SetUserPet(true);
        npc->SetPetKind(kind);
        if (own) npc->SetMaster(user, 0);
        npcs.push_back(std::move(npc));
        // The vector holds pointers, so the address handed out stays valid when later pets make
        // the vector grow.
        return npcs.back().get();
    }
    // Sends the packet's bytes through the harness under the system's index, so the command number
    // must be registered for the handler to run. The result is the handler's answer.
    int32_t Send(uint16_t command, const QvMemPacket& written) {
        const auto* data = static_cast<const uint8_t*>(written.GetBuffer());
        return Command(pets->GetIndex(), command, std::vector<uint8_t>(data, data + written.GetContentBytes()));
    }
    // The argument types fix the layout of the payload, so callers must cast each value to its
    // width on the wire.
    template <class... A>
    int32_t SendValues(uint16_t command, A... values) {
        QvMemPacket out = Writing();
        (out.WriteValue(values), ...);
        return Send(command, out);
    }
    // Returns what was sent since the last call and moves the mark on, so a second call gives an
    // empty list. A line is cut down to its four-digit message number and the payload after the
    // bar: "1017 | " is an event without arguments.
    Texts TakeSent() {
        Texts out;
        for (; sentRead < sent.size(); ++sentRead) {
            const std::string line = sent[sentRead].Describe();
            out.push_back(line.substr(0, 4) + line.substr(line.find(" | ")));
        }
        return out;
    }
    // Works like TakeSent, with its own mark into the chat lines.
    Texts TakeChats() {
        Texts out(chats.begin() + long(chatsRead), chats.end());
        chatsRead = chats.size();
        return out;
    }
    CRecordingPopmenu menu;
    CGameSystemPetClt* pets = nullptr;
    std::vector<std::unique_ptr<CTestPetNpc>> npcs;
};

SPetRecord Full(int32_t slot, const char* name, uint8_t state) {
    SPetRecord r = Record(slot, name, 50, 300, state);
    // Eight different bytes, so a lost half or a wrong byte order would show in the comparison
    // after reading back.
    r.m_nPetId = 0x1122334455667788ull;
    r.m_attr.Exp = 777;
    r.m_attr.Hp = 40;
    r.m_attr.Energy = 30;
    r.m_attr.MaxHp = {100, 0, 100};
    r.m_attr.MaxEnergy = {100, 20, 50};
    r.m_aSkills[0] = {1001, 1, 3};
    r.m_aSkills[1] = {1002, 0, 4};
    return r;
}

// The pet list as the server writes it: (slot id, full record) pairs.
QvMemPacket PetList(std::vector<SPetRecord> records) {
    // The records are taken by value because Serialize works in both directions and so needs a
    // record it may change.
    QvMemPacket out = Writing();
    for (SPetRecord& r : records) {
        int32_t slot = r.m_nSlotId;
        out.WriteValue(slot);
        EXPECT_TRUE(r.Serialize(&out));
    }
    return out;
}

TEST(PetRecordForms, TheFullFormAndThePartialFormsBothWays) {
    SPetRecord ab = Full(2, "ab", 1);
    QvMemPacket out = Writing();
    ASSERT_TRUE(ab.Serialize(&out));
    EXPECT_EQ(out.GetContentBytes(), 110);
    QvMemPacket in = Reading(out);
    SPetRecord back;
    ASSERT_TRUE(back.Serialize(&in));
    // The reader must end exactly where the writer did; a field read at another width would leave
    // a different position even if the name came out right.
    EXPECT_EQ(in.GetBytePos(), 110);
    EXPECT_EQ(back.m_attr.Name, "ab");
    EXPECT_EQ(back.m_nPetId, ab.m_nPetId);
    EXPECT_EQ(back.m_aSkills[1].m_nLevel, 4);

    // Each partial form reads back what it carries and leaves the rest.
    struct Case {
        int32_t form;
        int32_t bytes;
        bool name, close, exp, skillValue;
    };
    // The flags say which of four sample fields a form carries. Form 0 has name and experience in
    // 43 bytes, form 1 has close rate and skill values in 71, and form 2 has just the name of
    // these four in 84.
    for (const Case c : {Case{0, 43, true, false, true, false}, Case{1, 71, false, true, false, true},
                         Case{2, 84, true, false, false, false}}) {
        SCOPED_TRACE(c.form);
        SPetRecord source = Full(2, "ab", 1);
        QvMemPacket written = Writing();
        ASSERT_TRUE(source.SerializeForm(&written, c.form));
        EXPECT_EQ(written.GetContentBytes(), c.bytes);
        // The old record differs from the source in each sampled field, so the result tells a
        // field that was read from one left alone: close rate 300 against 1234, experience 777
        // against 5, skill level 3 against 9.
        SPetRecord old = Record(2, "zz", 10, 1234, 0);
        old.m_attr.Exp = 5;
        old.m_aSkills[0] = {1001, 0, 9};
        QvMemPacket read = Reading(written);
        ASSERT_TRUE(old.SerializeForm(&read, c.form));
        EXPECT_EQ(old.m_attr.Name, c.name ? "ab" : "zz");
        EXPECT_EQ(old.m_wCloseRate, c.close ? 300 : 1234);
        EXPECT_EQ(old.m_attr.Exp, c.exp ? 777u : 5u);
        EXPECT_EQ(old.m_aSkills[0].m_nLevel, c.skillValue ? 3 : 9);
        // Cut short by one byte: refused, the record as it was.
        std::vector<uint8_t> bytes(static_cast<const uint8_t*>(written.GetBuffer()),
                                   static_cast<const uint8_t*>(written.GetBuffer()) + written.GetContentBytes() - 1);
        QvMemPacket cut(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        ASSERT_TRUE(cut.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0));
        cut.BeginRead();
        // The failed read must not leave half a record behind. For forms 0 and 2 the name is in
        // the bytes that did arrive, and it still has to stay "zz".
        SPetRecord kept = Record(2, "zz", 10, 1234, 0);
        EXPECT_FALSE(kept.SerializeForm(&cut, c.form));
        EXPECT_EQ(kept.m_attr.Name, "zz");
    }
    // There are three partial forms, 0 to 2, so form 3 is refused even when writing.
    QvMemPacket none = Writing();
    EXPECT_FALSE(ab.SerializeForm(&none, 3));
}

TEST_F(PetHarnessTest, ThePetListFillsTheSlotsItsPairsName) {
    qv_test::ScopedLogCapture log;
    SUserPetData* data = pets->LocalPetData();
    ASSERT_NE(data, nullptr);
    // The puppet is put in directly and must survive the lists below, since command 201 deals with
    // the three pet slots.
    data->m_Puppet = Record(31, "Pip", 90, 0, 0);
    // A pair is a 32-bit slot id, then the full record repeating it.
    QvMemPacket list = PetList({Full(3, "ab", 0), Full(1, "cd", 1)});
    const auto* bytes = static_cast<const uint8_t*>(list.GetBuffer());
    // The first pair is slot 3, low byte first: four bytes of slot id, then the same id again as
    // the start of the record.
    EXPECT_EQ(gs_harness::ToHex(bytes, 8), "03 00 00 00 03 00 00 00");
    EXPECT_EQ(Send(201, list), 0);
    EXPECT_EQ(CGameSystemPetClt::DescribePets(*data),
              "pet 1 \"cd\" npc 20 level 7, enjoy 50, close 300, carried\n"
              "pet 3 \"ab\" npc 20 level 7, enjoy 50, close 300\n"
              "puppet 31 \"Pip\" npc 20 level 7, enjoy 90, close 0\n");
    // A slot id outside 1..3 is skipped with a log line; the pairs after it still count.
    QvMemPacket odd = Writing();
    int32_t seven = 7;
    odd.WriteValue(seven);
    // The stray pair carries a complete record. Skipping it still means reading it to its end, or
    // the pair for slot 2 would start at the wrong byte.
    SPetRecord stray = Full(7, "xx", 0);
    ASSERT_TRUE(stray.Serialize(&odd));
    int32_t two = 2;
    odd.WriteValue(two);
    SPetRecord second = Full(2, "ef", 0);
    ASSERT_TRUE(second.Serialize(&odd));
    EXPECT_EQ(Send(201, odd), 0);
    EXPECT_TRUE(log.Contains("slot id 7 is not a pet slot"));
    // Slots 1 and 3 of the previous list are empty again, so slot 2 is the one record left.
    EXPECT_EQ(data->GetPetCount(), 1);
    EXPECT_EQ(data->FindPet(2)->m_attr.Name, "ef");
    // No pairs: the three slots empty, the puppet stays.
    EXPECT_EQ(Send(201, Writing()), 0);
    EXPECT_EQ(data->GetPetCount(), 0);
    ASSERT_NE(data->GetPuppet(), nullptr);
    // A list cut inside a record is reported.
    QvMemPacket cut = Writing();
    // The first value is the pair's slot id, the second the slot id that opens the record. The
    // rest of the record is missing, so the answer is 1.
    cut.WriteValue(two);
    cut.WriteValue(two);
    EXPECT_EQ(Send(201, cut), 1);
}

TEST_F(PetHarnessTest, OneRecordUpdatesByItsForm) {
    qv_test::ScopedLogCapture log;
    ASSERT_EQ(Send(201, PetList({Full(2, "ab", 0)})), 0);
    // The pointer is kept across the update, which works because command 202 changes the held
    // record in place.
    SPetRecord* record = pets->LocalPetData()->FindPet(2);
    SPetRecord brief = Full(2, "cd", 1);
    // These three values are changed on the sending side but are not part of the brief form, so
    // the checks below expect the old 300, 777 and 3.
    brief.m_wCloseRate = 9000;
    brief.m_attr.Exp = 1;
    brief.m_aSkills[0].m_nLevel = 50;
    QvMemPacket out = Writing();
    // The payload is the form byte, then the 32-bit slot id, then the record in that form.
    // SerializeBrief writes form 2.
    out.WriteValue(uint8_t(2));
    out.WriteValue(int32_t(2));
    ASSERT_TRUE(brief.SerializeBrief(&out));
    EXPECT_EQ(Send(202, out), 0);
    EXPECT_EQ(record->m_attr.Name, "cd");
    EXPECT_EQ(record->m_byState, 1);
    EXPECT_EQ(record->m_wCloseRate, 300) << "form 2 leaves the close rate";
    EXPECT_EQ(record->m_attr.Exp, 777u) << "and the experience";
    EXPECT_EQ(record->m_aSkills[0].m_nLevel, 3) << "and the skill values";
    // A slot without a record.
    QvMemPacket missing = Writing();
    // No record bytes follow, yet the answer is 0: a slot that holds nothing is logged and the
    // message is dropped before a record is read.
    missing.WriteValue(uint8_t(0));
    missing.WriteValue(int32_t(9));
    EXPECT_EQ(Send(202, missing), 0);
    EXPECT_TRUE(log.Contains("RC_UpdateDataOne error: 9"));
}

TEST_F(PetHarnessTest, CombatPetValuesAndRatesWithinTheirRanges) {
    qv_test::ScopedLogCapture log;
    CTestPetNpc* pet = AddPet(501, true, 1);
    user->SetCombatPetId(501);
    ASSERT_EQ(pets->LocalCombatPet(), pet);
    struct Case {
        uint16_t command;
        std::vector<uint8_t> payload;
        int32_t enjoy, close;
        const char* logged;
    };
    // The rows run in order on the same pet, so a refused row expects the values the earlier rows
    // left. The close rates are low byte first: 0x10, 0x27 is 0x2710, which is 10000 and the
    // highest accepted, and 0x11, 0x27 is 10001.
    const Case cases[] = {
        {209, {1, 100}, 100, 0, nullptr},
        {209, {1, 101}, 100, 0, "CGameSystemPetClt::RC_UpdatePetEnjoyRate error 101"},
        {212, {0x10, 0x27}, 100, 10000, nullptr},
        {212, {0x11, 0x27}, 100, 10000, "CGameSystemPetClt::RC_UpdatePetCloseRate error 10001"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Command(pets->GetIndex(), c.command, c.payload), 0);
        EXPECT_EQ(pet->GetEnjoy(), c.enjoy);
        EXPECT_EQ(pet->GetClose(), c.close);
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged));
        }
    }
    // 207: hp, mp and the two maximum triples; cut before the rates they read 100.
    EXPECT_EQ(SendValues(207, int32_t(80), int32_t(30), int32_t(90), int32_t(10), int16_t(50), int32_t(60),
                         int32_t(0), int16_t(100)),
              0);
    EXPECT_EQ(pet->GetAttr().Hp, 80);
    EXPECT_EQ(pet->GetAttr().Energy, 30);
    // The first two values are hp and mp; the next three, 90, 10 and 50, are the hp maximum and
    // its rate, and the last three belong to the mp maximum.
    EXPECT_EQ(pet->GetAttr().MaxHp, (SAttrValue{90, 10, 50}));
    // The message ends after the second number of the hp maximum, before its 16-bit rate. That
    // still counts as readable, and the rate falls back to 100.
    EXPECT_EQ(SendValues(207, int32_t(81), int32_t(31), int32_t(200), int32_t(0)), 0);
    EXPECT_EQ(pet->GetAttr().MaxHp, (SAttrValue{200, 0, 100}));
    // With hp alone the mp is missing. That value has no fallback, so the message counts as
    // unreadable.
    EXPECT_EQ(SendValues(207, int32_t(81)), 1);
    // 208 which 1: level (low 16 bits) and experience.
    EXPECT_EQ(SendValues(208, uint8_t(1), int32_t(0x10005), int32_t(1234)), 0);
    // 0x10005 has 5 in its low 16 bits; the upper part is not taken into the level.
    EXPECT_EQ(pet->GetAttr().Level, 5);
    EXPECT_EQ(pet->GetAttr().Exp, 1234u);
    // 211: dps, damage and physical armour.
    EXPECT_EQ(SendValues(211, int32_t(1), int32_t(2), int16_t(100), int32_t(3), int32_t(4), int16_t(90), int32_t(5),
                         int32_t(6), int16_t(80)),
              0);
    // The first triple, 1, 2 and 100, is the dps. The second goes to damage entry 0 and the third
    // to armour entry 0.
    EXPECT_EQ(pet->GetAttr().Dmg[0], (SAttrValue{3, 4, 90}));
    EXPECT_EQ(pet->GetAttr().Armor[0], (SAttrValue{5, 6, 80}));
    // Another player's pet is not touched.
    CTestPetNpc* other = AddPet(502, false, 1);
    // The id now leads to a creature in the scene, but its master is not the player.
    // LocalCombatPet then answers null, and the command is read, answered with 0 and has no
    // effect.
    user->SetCombatPetId(502);
    EXPECT_EQ(pets->LocalCombatPet(), nullptr);
    EXPECT_EQ(SendValues(209, uint8_t(1), uint8_t(7)), 0);
    EXPECT_EQ(other->GetEnjoy(), 0);
}

TEST_F(PetHarnessTest, TheSmallPetsExperienceAndTheSkillAutoFlag) {
    CTestPetNpc* small = AddPet(601, true, 0);
    user->SetNoncombatPetId(601);
    // With selector 0 the message goes to the small pet and carries the experience alone, without
    // the level that selector 1 sends first.
    EXPECT_EQ(SendValues(208, uint8_t(0), int32_t(99)), 0);
    EXPECT_EQ(small->GetAttr().Exp, 99u);
    // 210 needs the combat pet, then sets the carried record's skill flag.
    ASSERT_EQ(Send(201, PetList({Full(1, "ab", 1)})), 0);
    // Skill 1002 is the second skill of the record made by Full and starts with flag 0, so a
    // change to 1 can be seen.
    EXPECT_EQ(SendValues(210, int32_t(1002), uint8_t(1)), 0);
    EXPECT_EQ(pets->LocalPetData()->FindPet(1)->m_aSkills[1].m_byFlag, 0) << "no combat pet";
    AddPet(602, true, 1);
    // With a combat pet set, the same message reaches the carried record, which is the one in
    // state 1.
    user->SetCombatPetId(602);
    EXPECT_EQ(SendValues(210, int32_t(1002), uint8_t(1)), 0);
    EXPECT_EQ(pets->LocalPetData()->FindPet(1)->m_aSkills[1].m_byFlag, 1);
}

TEST_F(PetHarnessTest, APuppetWhoseCreatureIsNotHereStillParses) {
    qv_test::ScopedLogCapture log;
    SUserPetData server;
    server.m_Puppet = Record(31, "Pip", 90, 0, 0);
    QvMemPacket out = Writing();
    ASSERT_TRUE(server.WritePuppet(&out));
    // A creature id other than 0 is followed by that creature's own data. When the creature is not
    // here the data cannot be applied, so the rest of the message is left and the record before it
    // still counts.
    out.WriteValue(int32_t(777));   // no such creature
    out.WriteValue(int32_t(12345));   // its data, whatever it holds
    EXPECT_EQ(Send(205, out), 0) << log.Text();
    EXPECT_TRUE(log.Contains("the puppet's creature 777 is not here"));
    ASSERT_NE(pets->LocalPetData()->GetPuppet(), nullptr);
    EXPECT_EQ(pets->LocalPetData()->GetPuppet()->m_attr.Name, "Pip");
    // Without a puppet the record is cleared.
    QvMemPacket none = Writing();
    // A zero in place of the record means that there is no puppet, and the second zero is the
    // creature id that follows in either case.
    none.WriteValue(int32_t(0));
    none.WriteValue(int32_t(0));
    EXPECT_EQ(Send(205, none), 0);
    EXPECT_EQ(pets->LocalPetData()->GetPuppet(), nullptr);
}

TEST_F(PetHarnessTest, PopupEntriesOnlyOnThePlayersOwnPets) {
    CTestPetNpc* combat = AddPet(501, true, 1);
    CTestPetNpc* small = AddPet(502, true, 0);
    // This one is the player's too, but it is neither the combat pet nor the small pet, so it gets
    // no entries.
    CTestPetNpc* puppet = AddPet(503, true, PET_SLOT_PUPPET);
    CTestPetNpc* foreign = AddPet(504, false, 1);
    user->SetCombatPetId(501);
    user->SetNoncombatPetId(502);
    struct Case {
        CGameCreature* pet;
        Texts keys;
    };
    const Case cases[] = {{combat, {"PetRename", "PetRecall", "PetFree", "PetViewCombat"}},
                          {small, {"PetViewSmall"}},
                          {puppet, {}},
                          {foreign, {}}};
    for (const Case& c : cases) {
        // Keys and listeners are cleared together, because Choose relies on both having the same
        // indexes.
        menu.keys.clear();
        menu.listeners.clear();
        SPopmenuObject target;
        target.nId = c.pet->GetId();
        target.nType = SPopmenuObject::TYPE_PET;
        broadcast.SendEvent(&g_evPopmenuAddItem, static_cast<void*>(&target));
        EXPECT_EQ(menu.keys, c.keys) << c.pet->GetId();
    }
    // "PetFree" asks, and OK frees the carried pet; another mode does nothing.
    menu.keys.clear();
    menu.listeners.clear();
    SPopmenuObject target;
    target.nId = 501;
    broadcast.SendEvent(&g_evPopmenuAddItem, static_cast<void*>(&target));
    // Index 2 is "PetFree", after "PetRename" and "PetRecall". Entering the entry with the pointer
    // is not a click, so no box may open.
    menu.Choose(2, target, IUiPopmenu::PM_ENTER);
    EXPECT_TRUE(boxes.empty());
    menu.Choose(2, target);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.back().text, "free it?");
    // Runs the box's OK handler as a press on the button would; this is the step that sends the
    // request, which has no arguments.
    boxes.back().onOk();
    EXPECT_EQ(TakeSent(), (Texts{"1017 | "}));
}

TEST_F(PetHarnessTest, TheRenameCheck) {
    struct Case {
        std::string name;
        bool valid;
    };
    // The limit counts bytes and the name must stay below 11: ten letters pass, eleven are
    // refused, and so is the empty name.
    for (const Case& c : {Case{"abcdefghij", true}, Case{"abcdefghijk", false}, Case{"", false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CGameSystemPetClt::IsValidPetName(c.name), c.valid);
        EXPECT_EQ(pets->CheckRename(c.name), c.valid);
        if (c.valid) {
            // The name goes out with a 16-bit length first. It reads 0x000b, which is 11, because
            // it counts the ten letters and the closing zero.
            EXPECT_EQ(TakeSent(), (Texts{"1017 | 0b 00 61 62 63 64 65 66 67 68 69 6a 00"}));
            EXPECT_TRUE(TakeChats().empty());
        } else {
            EXPECT_TRUE(TakeSent().empty());
            EXPECT_EQ(TakeChats(), (Texts{"7 18 bad name"}));
        }
    }
}

TEST(PetItems, ParametersAreFilledForPetItemsOnly) {
    CGsItem items;
    // Installs a local item system for the whole process; it is removed again at the end of the
    // test, before it is destroyed.
    SetItemSystem(&items);
    auto add = [&](int32_t id, int32_t type, const char* init) {
        auto row = std::make_unique<CItemClass>();
        row->ID = id;
        row->m_Type = type;
        row->InitValue = init;
        items.AddItemClass(std::move(row));
    };
    add(900, CGameSystemPetClt::ITEM_TYPE_PET, "3");
    add(901, CGameSystemPetClt::ITEM_TYPE_PUPPET, "31999");
    add(902, 3, "3");
    auto made = [](uint16_t classId) {
        CItemInstance item;
        item.m_ClassId = classId;
        // The starting value 42 shows whether the list was replaced or left alone, as it must be
        // whenever the function answers false.
        item.m_Param = {42};
        const bool filled = CGameSystemPetClt::FillPetItemParams(&item);
        return std::make_pair(filled, item.m_Param);
    };
    std::vector<int32_t> pet = {5, 196914, 0, 10};
    // The expected list has 20 values: the four above, zeros up to index 18, and 600 at index 19.
    pet.resize(19, 0);
    pet.push_back(600);
    EXPECT_EQ(made(900), std::make_pair(true, pet));
    EXPECT_EQ(made(902), std::make_pair(false, std::vector<int32_t>{42}));
    // A puppet item whose NPC row is missing keeps its list; the log names the item.
    qv_test::ScopedLogCapture log;
    // The answer is the same false as for an item of another type, so the log line is what tells
    // the two apart.
    EXPECT_EQ(made(901), std::make_pair(false, std::vector<int32_t>{42}));
    EXPECT_TRUE(log.Contains("CGameSystemPetSvr::OnEvent_PetItemCreated item 901 created error"));
    SetItemSystem(nullptr);
}

TEST_F(PetHarnessTest, UsersGetPetDataInTheWorldAndKeepIt) {
    SUserPetData* data = pets->LocalPetData();
    ASSERT_NE(data, nullptr);
    data->m_Pets[0] = Record(1, "ab", 1, 1, 1);
    // Entering again keeps what the user has.
    broadcast.SendEvent(&g_evcre_enter_world, static_cast<CGameCreature*>(user));
    EXPECT_EQ(pets->GetUserPetData(user), data);
    EXPECT_EQ(data->GetPetCount(), 1);
    // Leaving frees the data, so the pointer taken at the start is dead from here on and the
    // checks ask the system again.
    broadcast.SendEvent(&g_evcre_leave_world, static_cast<CGameCreature*>(user));
    EXPECT_EQ(pets->GetUserPetData(user), nullptr);
    broadcast.SendEvent(&g_evcre_enter_world, static_cast<CGameCreature*>(user));
    ASSERT_NE(pets->GetUserPetData(user), nullptr);
    EXPECT_EQ(pets->GetUserPetData(user)->GetPetCount(), 0);
}

TEST_F(PetHarnessTest, ARightClickOnAPetInteractiveCreatureAsksTheServer) {
    CTestPetNpc* keeper = AddPet(700, false, 0);
    // AddPet makes user pets, but a keeper is an ordinary NPC, so the mark is taken back.
    keeper->SetUserPet(false);
    keeper->flags = 0x80;
    // Kind 4 is the release of the right button and target kind 1 a creature. Bit 0x80 of the
    // flags is what makes the creature answer to it.
    broadcast.SendEvent(&g_evMouse, int32_t(4), int32_t(1), static_cast<void*>(keeper));
    // The payload is the creature's id, low byte first: bc 02 is 0x2bc, which is 700. The number
    // is 1016 because this request goes through the client's own sender and not the pet system's.
    EXPECT_EQ(TakeSent(), (Texts{"1016 | bc 02 00 00"}));
    // 0x10 does not contain bit 0x80, so the same right release must now send nothing.
    keeper->flags = 0x10;
    broadcast.SendEvent(&g_evMouse, int32_t(4), int32_t(1), static_cast<void*>(keeper));
    broadcast.SendEvent(&g_evMouse, int32_t(3), int32_t(1), static_cast<void*>(keeper));
    EXPECT_TRUE(TakeSent().empty());
}

}  // namespace pet_harness_test
