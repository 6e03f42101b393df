#include "gs_npc_pet.h"

#include "game_user.h"
#include "gs_npc.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

namespace {

SPetRecord Pet(int32_t slot, uint8_t state) {
    SPetRecord record;
    record.m_nSlotId = slot;
    record.m_byState = state;
    return record;
}

TEST(SUserPetData, CurrentPetPuppetAndSlots) {
    struct Case {
        const char* name;
        SPetRecord pets[MAX_PET_NUM];
        int32_t puppetSlot;
        int32_t currIndex;   // index of the record GetCurrPet gives, -1 none
        int32_t count;
    };
    const Case cases[] = {
        {"empty", {}, 0, -1, 0},
        {"carried second", {Pet(1, 0), Pet(2, 1), Pet(3, 0)}, 0, 1, 3},
        // A carried flag on an empty record does not make a current pet.
        {"carried but empty", {Pet(0, 1), Pet(0, 0), Pet(3, 1)}, 0, 2, 1},
        {"first carried wins", {Pet(1, 1), Pet(2, 1), Pet(0, 0)}, 9, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SUserPetData data;
        for (int i = 0; i < MAX_PET_NUM; ++i) data.m_Pets[i] = c.pets[i];
        data.m_Puppet.m_nSlotId = c.puppetSlot;
        EXPECT_EQ(data.GetCurrPet(), c.currIndex < 0 ? nullptr : &data.m_Pets[c.currIndex]);
        EXPECT_EQ(data.GetPuppet(), c.puppetSlot != 0 ? &data.m_Puppet : nullptr);
        EXPECT_EQ(data.GetPetCount(), c.count);
    }
}

TEST(SUserPetData, CarryingAndClearingStayWithinTheThreeRecords) {
    SUserPetData data;
    data.m_Pets[0] = Pet(1, 1);
    data.m_Pets[2] = Pet(3, 0);
    EXPECT_EQ(data.SetCurrPet(3), &data.m_Pets[2]);
    EXPECT_EQ(data.m_Pets[0].m_byState, 0);   // only one carried pet
    EXPECT_EQ(data.GetCurrPet(), &data.m_Pets[2]);
    EXPECT_EQ(data.SetCurrPet(2), nullptr);    // no record of that slot
    EXPECT_EQ(data.GetCurrPet(), &data.m_Pets[2]);
    data.UncarryCurrPet();
    EXPECT_EQ(data.GetCurrPet(), nullptr);

    qv_test::ScopedLogCapture log(qv_test::ScopedLogCapture::Where::BaseOnly);
    for (int32_t id : {0, 4, -1}) EXPECT_FALSE(data.ClearPet(id)) << id;
    EXPECT_NE(log.Text().find("no pet record 4"), std::string::npos);
    EXPECT_TRUE(data.ClearPet(1));
    EXPECT_EQ(data.FindPet(1), nullptr);
    EXPECT_EQ(data.GetPetCount(), 1);

    data.m_Pets[2].m_aSkills[4].m_nSkillId = 71;
    EXPECT_EQ(data.m_Pets[2].FindSkill(71), &data.m_Pets[2].m_aSkills[4]);
    EXPECT_EQ(data.m_Pets[2].FindSkill(72), nullptr);
}

TEST(CGameSystemPet, KeepsEachUsersDataInItsSlot) {
    CGameSystemPet pets;
    pets.SetDataIndex(70);   // beyond 63: every index has a slot
    CGameUser user, other;
    EXPECT_EQ(pets.GetUserPetData(&user), nullptr);
    SUserPetData* data = pets.CreateUserPetData(&user);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(user.GetSystemData(70), data);
    EXPECT_EQ(pets.GetUserPetData(&user), data);
    EXPECT_EQ(pets.CreateUserPetData(&user), data);   // made once
    EXPECT_EQ(pets.GetUserPetData(&other), nullptr);
    EXPECT_EQ(pets.GetUserPetData(nullptr), nullptr);

    // Something else in the slot is never taken for pet data.
    int foreign = 0;
    ASSERT_TRUE(user.SetSystemData(70, &foreign));
    EXPECT_EQ(pets.GetUserPetData(&user), nullptr);
    // Data the user's slot no longer holds is never handed out again.
    data->m_Pets[0].m_nSlotId = 1;
    SUserPetData* fresh = pets.CreateUserPetData(&user);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetPetCount(), 0);
    pets.ReleaseUserPetData(&user);
    EXPECT_EQ(user.GetSystemData(70), nullptr);
    EXPECT_EQ(pets.GetUserPetData(&user), nullptr);
}

}  // namespace
