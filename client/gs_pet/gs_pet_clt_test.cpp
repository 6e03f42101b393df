// The client pet system: the server's pet list, puppet and rates into the
// local player's pet data and combat pet, and the "pets" listing.
#include "gs_pet_clt.h"

#include "game_user.h"
#include "gs_npc.h"
#include "qv_mem_packet.h"
#include "qv_test_log.h"
#include "ui_pet_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qv_base::QvMemPacket;

namespace {

CGameUser* g_pTestUser = nullptr;
CGameUser* TestUser() { return g_pTestUser; }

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

struct PetCltTest : testing::Test {
    void SetUp() override {
        g_pTestUser = &user;
        CGameSystemPetClt::SetUserLookup(&TestUser);
        pets.SetDataIndex(9);
    }
    void TearDown() override {
        pets.ReleaseUserPetData(&user);
        CGameSystemPetClt::SetUserLookup(nullptr);
        g_pTestUser = nullptr;
    }
    CGameUser user;
    CGameSystemPetClt pets;
};

TEST_F(PetCltTest, PetListAndPuppetFillTheLocalPlayersData) {
    SUserPetData server;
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
    puppet.WriteValue(noCreature);
    QvMemPacket puppetIn = Reading(puppet);
    EXPECT_EQ(pets.OnUpdatePuppet(&puppetIn), 0);

    SUserPetData* mine = pets.LocalPetData();
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(user.GetSystemData(9), mine);
    EXPECT_EQ(CGameSystemPetClt::DescribePets(*mine),
              "pet 1 \"Greyfang\" npc 20 level 7, enjoy 60, close 100, carried\n"
              "pet 3 \"Ember\" npc 20 level 7, enjoy 40, close 2500\n"
              "puppet 31 \"Pip\" npc 20 level 7, enjoy 90, close 0\n");

    // A list with a slot id of 4 is refused and the records stay.
    std::vector<uint8_t> bytes(list.GetBuffer(), list.GetBuffer() + list.GetContentBytes());
    bytes[0] = 4;
    QvMemPacket bad(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    ASSERT_TRUE(bad.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0));
    bad.BeginRead();
    qv_test::ScopedLogCapture log;
    EXPECT_EQ(pets.OnUpdatePet(&bad), 1);
    EXPECT_EQ(mine->GetPetCount(), 2);
    // Without a player nothing is kept.
    g_pTestUser = nullptr;
    EXPECT_EQ(pets.LocalPetData(), nullptr);
    SUserPetData empty;
    EXPECT_EQ(CGameSystemPetClt::DescribePets(empty), "no pets\n");
}

TEST_F(PetCltTest, CombatPetRatesOnlyWithinTheirRanges) {
    CGameNpc pet;
    pet.SetMaster(&user, 0);
    user.SetCombatPet(&pet);
    auto send = [&](auto... values) {
        QvMemPacket out = Writing();
        (out.WriteValue(values), ...);
        QvMemPacket in = Reading(out);
        return in;
    };
    qv_test::ScopedLogCapture log;
    QvMemPacket enjoy = send(uint8_t(1), uint8_t(70));
    EXPECT_EQ(pets.OnUpdateEnjoyRate(&enjoy), 0);
    EXPECT_EQ(pet.GetEnjoy(), 70);
    QvMemPacket tooMuch = send(uint8_t(1), uint8_t(101));
    EXPECT_EQ(pets.OnUpdateEnjoyRate(&tooMuch), 0);
    EXPECT_EQ(pet.GetEnjoy(), 70);
    EXPECT_TRUE(log.Contains("CGameSystemPetClt::RC_UpdatePetEnjoyRate error 101"));
    QvMemPacket close = send(int16_t(4321));
    EXPECT_EQ(pets.OnUpdateCloseRate(&close), 0);
    EXPECT_EQ(pet.GetClose(), 4321);
    QvMemPacket wild = send(int16_t(10001));
    EXPECT_EQ(pets.OnUpdateCloseRate(&wild), 0);
    EXPECT_EQ(pet.GetClose(), 4321);
    QvMemPacket cut = send(uint8_t(1));
    EXPECT_EQ(pets.OnUpdateEnjoyRate(&cut), 1);
    user.SetCombatPet(nullptr);
    pet.SetMaster(nullptr, 0);
}

}  // namespace

namespace {

// The pet bar as the interface installs it: what it was given.
struct CRecordingPetBar final : IUiPetBar {
    void Update(const SPetRecord* record) override { names.push_back(record ? record->m_attr.Name : "none"); }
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
    for (uint8_t carried : {uint8_t(1), uint8_t(0)}) {
        server.m_Pets[1].m_byState = carried;
        QvMemPacket list = Writing();
        ASSERT_TRUE(server.WritePets(&list));
        QvMemPacket in = Reading(list);
        EXPECT_EQ(pets.OnUpdatePet(&in), 0);
    }
    SetUiPetBar(nullptr);
    EXPECT_EQ(bar.names, (std::vector<std::string>{"Greyfang", "none"}));
    EXPECT_EQ(bar.calls, (std::vector<std::string>{"show", "hide"}));
}

}  // namespace
