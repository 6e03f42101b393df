/*
 * Pins the byte forms that skills, effects, modifier records and whole containers are written to
 * and read from. Exact byte lists fix the layout, and reading such bytes back and writing them
 * again shows that both directions agree. The container tests move state from one creature to
 * another, through a dictionary with Save and Load or through a packet with Serialize and
 * SerializeEffects. Ids resolve against the two small tables below, and the test clock decides
 * what a cooldown end becomes, so expected times are worked out from it.
 */
#include "gs_skill_test_util.h"

#include "qv_dict.h"
#include "qv_mem_block.h"

#include <gtest/gtest.h>

using qv_base::QvMemPacket;
using skill_test::SkillTest;

namespace {

// Skills 0x1234 (riding-free), 7 and 8 sharing cooldown type 50; effects 0x0102,
// 20 (riding), 21 (hidden), 22.
const char* const SKILLS =
    "ID,Name,SkillMaxLevel,TypeCDId\n"
    "4660,Blade,10,0\n"
    "7,Dash,10,50\n"
    "8,Leap,10,50\n";
const char* const EFFECTS =
    "ID,m_Type,m_bHide\n"
    "258,0,0\n"
    "20,2001,0\n"
    "21,0,1\n"
    "22,0,0\n";

// The base SetUp has to run before the tables are loaded. A fatal assertion here keeps the test
// body from running, so no test works on a half-loaded table.
struct SkillFormsTest : SkillTest {
    void SetUp() override {
        SkillTest::SetUp();
        ASSERT_TRUE(LoadSkills(SKILLS));
        ASSERT_TRUE(LoadEffects(EFFECTS));
    }
};

TEST_F(SkillFormsTest, SkillFormsHaveTheirExactBytesAndRoundTrip) {
    CSkillInstance skill(0x1234, 3, nullptr);
    skill.m_dwCDEnd = clock.TickMs() + 2500;   // never in the stored form

    QvMemPacket out = Writer();
    ASSERT_TRUE(skill.SerializeDatabase(&out));
    // Version 2, mask 0x02 for the level alone, id 0x1234 with its low byte first, then level 3.
    // The cooldown set above leaves no trace because the stored mask leaves its bit out.
    EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{0x02, 0x02, 0x34, 0x12, 0x03}));

    skill.m_wExp = 10;
    QvMemPacket net = Writer();
    ASSERT_TRUE(skill.SerializeNet(&net));
    // No version byte here. Mask 0x07 is cooldown 1 + level 2 + experience 4; the 2500 ms left
    // become 2 whole seconds in four bytes, then come level 3 and experience 10 in two bytes.
    const std::vector<uint8_t> netBytes{0x07, 0x34, 0x12, 0x02, 0x00, 0x00, 0x00, 0x03, 0x0a, 0x00};
    EXPECT_EQ(Bytes(net), netBytes);

    QvMemPacket in = Reader(netBytes);
    CSkillInstance read;
    ASSERT_TRUE(read.SerializeNet(&in));
    EXPECT_EQ(read.m_wId, 0x1234);
    EXPECT_EQ(read.m_cLevel, 3);
    EXPECT_EQ(read.m_wExp, 10);
    EXPECT_EQ(read.m_dwCDEnd, clock.TickMs() + 2000);   // whole seconds
    ASSERT_NE(read.m_pClass, nullptr);
    // The clock has not moved, so the 2000 ms now left give 2 seconds again and the bytes match.
    // The half second lost in the first write does not shrink further.
    QvMemPacket again = Writer();
    ASSERT_TRUE(read.SerializeNet(&again));
    EXPECT_EQ(Bytes(again), netBytes);
}

TEST_F(SkillFormsTest, SkillBodiesFillDefaultsForMissingBits) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool database;
        bool ok;
        int level;
        uint32_t cdFromNow;
    };
    // In the stored rows the first byte is the version and the second the mask; in the net rows
    // the first byte is already the mask. The truncated row has mask 0x06, level and experience,
    // but ends after the level.
    const Case cases[] = {
        {"version 1 without level", {0x01, 0x00, 0x07, 0x00}, true, true, 1, 0},
        {"version 1 with level", {0x01, 0x02, 0x07, 0x00, 0x05}, true, true, 5, 0},
        {"unknown version", {0x03, 0x02, 0x07, 0x00, 0x05}, true, false, 0, 0},
        {"net cooldown of 0 seconds", {0x01, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00}, false, true, 1, 0},
        {"net cooldown of 3 seconds", {0x01, 0x07, 0x00, 0x03, 0x00, 0x00, 0x00}, false, true, 1, 3000},
        {"truncated", {0x02, 0x06, 0x07, 0x00, 0x05}, true, false, 0, 0},
        {"empty", {}, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QvMemPacket in = Reader(c.bytes);
        CSkillInstance skill;
        EXPECT_EQ(c.database ? skill.SerializeDatabase(&in) : skill.SerializeNet(&in), c.ok);
        // A refused body may leave fields half filled, so their values are checked for accepted
        // bodies alone.
        if (!c.ok) continue;
        EXPECT_EQ(skill.m_cLevel, c.level);
        // An end of 0 means no cooldown at all, which is why 0 seconds must not turn into an end
        // equal to the current tick.
        EXPECT_EQ(skill.m_dwCDEnd, c.cdFromNow ? clock.TickMs() + c.cdFromNow : 0u);
    }
}

TEST_F(SkillFormsTest, EffectFormsHaveTheirExactBytesAndRoundTrip) {
    CEffectInstance* effect = GetSkillSystem()->CreateEffectInstance(0x0102, nullptr, 1, 5, 0);
    ASSERT_NE(effect, nullptr);
    // The created instance belongs to the caller, so it goes into a unique_ptr before an assertion
    // can leave the test.
    std::unique_ptr<CEffectInstance> owned(effect);
    QvMemPacket out = Writer();
    ASSERT_TRUE(effect->SerializeDatabase(&out));
    // Version 1, mask 0x01 for the first parameter, id 0x0102 low byte first, then 5 in four
    // bytes. The second parameter is 0, so it is neither flagged nor written, and after reading
    // HasParam(1) is false rather than true with value 0.
    const std::vector<uint8_t> bytes{0x01, 0x01, 0x02, 0x01, 0x05, 0x00, 0x00, 0x00};
    EXPECT_EQ(Bytes(out), bytes);

    QvMemPacket in = Reader(bytes);
    std::unique_ptr<CEffectInstance> read(GetSkillSystem()->CreateEffectFromDatabase(&in));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetParam(0), 5);
    EXPECT_FALSE(read->HasParam(1));
    QvMemPacket again = Writer();
    ASSERT_TRUE(read->SerializeDatabase(&again));
    EXPECT_EQ(Bytes(again), bytes);

    // Brief form: parameters only; every body reader accepts it.
    read->m_nRemainTrigger = 3;
    QvMemPacket brief = Writer();
    ASSERT_TRUE(read->SerializeBrief(&brief));
    EXPECT_EQ(Bytes(brief), (std::vector<uint8_t>{0x01, 0x02, 0x01, 0x05, 0x00, 0x00, 0x00}));
    QvMemPacket net = Writer();
    ASSERT_TRUE(read->SerializeNet(&net));
    // Mask 0x09 is first parameter 1 + trigger count 8, and the count 3 follows the parameter. The
    // brief form of the same effect clears bit 8 and ends after the parameter.
    EXPECT_EQ(Bytes(net), (std::vector<uint8_t>{0x09, 0x02, 0x01, 0x05, 0, 0, 0, 0x03, 0, 0, 0}));
    QvMemPacket wrongVersion = Reader({0x02, 0x00, 0x02, 0x01});
    EXPECT_EQ(GetSkillSystem()->CreateEffectFromDatabase(&wrongVersion), nullptr);
}

TEST_F(SkillFormsTest, FormsNamingAnUnknownIdAreRefused) {
    // A complete stored record: version 2, mask for the level, id 0x0099, level 1. It is refused
    // for its missing row alone, which must stay distinguishable from a damaged packet.
    QvMemPacket skill = Reader({0x02, 0x02, 0x99, 0x00, 0x01});
    EXPECT_EQ(GetSkillSystem()->CreateSkillFromDatabase(&skill), nullptr);
    EXPECT_FALSE(skill.IsError());   // the record was whole: a caller may go on
    QvMemPacket effect = Reader({0x00, 0x99, 0x00});
    EXPECT_EQ(GetSkillSystem()->CreateEffectFromNet(&effect), nullptr);
    EXPECT_EQ(GetSkillSystem()->CreateSkillInstance(0x99, 1), nullptr);
    // A packet that is not reading makes nothing.
    QvMemPacket writing = Writer();
    EXPECT_EQ(GetSkillSystem()->CreateSkillFromNet(&writing), nullptr);
    EXPECT_EQ(GetSkillSystem()->CreateSkillFromNet(nullptr), nullptr);
}

TEST_F(SkillFormsTest, ModifierRecordIsThirtyTwoBytes) {
    SSkillModifier modifier;
    modifier.m_nAddCdTime = -1000;
    modifier.m_sAddMaxTargetCount = 3;
    modifier.m_fAddCriticalRate = 0.25f;
    modifier.m_nAddCriticalDamage = 7;
    QvMemPacket out = Writer();
    ASSERT_TRUE(modifier.Serialize(&out));
    // Three times, damage, critical rate and critical damage take four bytes each, and the four
    // 16-bit fields take two: 6 x 4 + 4 x 2 = 32.
    EXPECT_EQ(out.GetContentBytes(), SSkillModifier::FORM_BYTES);
    QvMemPacket in = Reader(Bytes(out));
    SSkillModifier read;
    ASSERT_TRUE(read.Serialize(&in));
    EXPECT_EQ(read, modifier);
    EXPECT_EQ((read + modifier).m_sAddMaxTargetCount, 6);
    read.Clear();
    EXPECT_TRUE(read.IsZero());
}

TEST_F(SkillFormsTest, StoredRecordRoundTripsEachSection) {
    auto& owner = Make(1);
    ASSERT_TRUE(owner.skills->AddSkillById(0x1234, true));
    ASSERT_TRUE(owner.skills->AddSkillById(7, true));
    ASSERT_TRUE(owner.skills->AddSkillById(8, false));   // unsaved: not stored
    ASSERT_TRUE(owner.skills->AddEffect(258, nullptr, 2, 4, 9, 1));
    ASSERT_TRUE(owner.skills->AddEffect(20, nullptr, 0, 0, 0, 1));   // riding: never comes back
    // Skill 7 belongs to cooldown type 50, so this end is kept for the type. The skill's own
    // stored record has no cooldown in it.
    owner.skills->SetTypeCooldown(7, clock.TickMs() + 90000);

    qv_base::QvDict dict;
    ASSERT_TRUE(owner.skills->Save(&dict));

    // 30 seconds later on another run of the program.
    clock.Set(5000, clock.TimeSeconds() + 30);
    auto& back = Make(2);
    ASSERT_TRUE(back.skills->Load(&dict));
    int32_t sources = 0;
    ASSERT_NE(back.skills->GetSkill(0x1234, &sources), nullptr);
    EXPECT_EQ(sources, 1);
    EXPECT_EQ(back.skills->GetSkill(8), nullptr);
    ASSERT_NE(back.skills->GetSkill(7), nullptr);
    // 90 seconds were left at saving and 30 passed on the wall clock, so 60 remain, counted from
    // the new tick 5000. Ticks start afresh with each run, so the old tick value could not be used
    // as it was.
    EXPECT_EQ(back.skills->GetSkill(7)->m_dwCDEnd, 5000u + 60000u);   // the type's stored end
    ASSERT_NE(back.skills->FindEffect(258), nullptr);
    EXPECT_EQ(back.skills->FindEffect(258)->GetParam(1), 9);
    EXPECT_EQ(back.skills->FindEffectByType(EFF_TYPE_RIDER), nullptr);
}

TEST_F(SkillFormsTest, LoadReadsEachSectionOnItsOwn) {
    auto& owner = Make(1);
    ASSERT_TRUE(owner.skills->AddSkillById(7, true));
    ASSERT_TRUE(owner.skills->AddEffect(22, nullptr, 0, 0, 0, 1));
    qv_base::QvDict dict;
    ASSERT_TRUE(owner.skills->Save(&dict));
    // A missing section counts as nothing stored, not as damage, so the load below still succeeds.
    dict.Remove("skillcd");   // a record from before cooldown types were stored

    auto& back = Make(2);
    ASSERT_TRUE(back.skills->Load(&dict));
    EXPECT_NE(back.skills->GetSkill(7), nullptr);
    EXPECT_NE(back.skills->FindEffect(22), nullptr);

    // A broken section fails the load but the others still come back.
    const uint8_t broken[] = {0x03, 0x00, 0x01, 0xFF};
    // Replaces the good skill section while the effect section stays as it was saved. That
    // separates the two results below: Load reports false, yet effect 22 is there.
    dict.GetOrAdd("skill")->SetBlob(broken, sizeof(broken));
    auto& third = Make(3);
    EXPECT_FALSE(third.skills->Load(&dict));
    EXPECT_NE(third.skills->FindEffect(22), nullptr);
}

TEST_F(SkillFormsTest, StoredSkillWithoutRowIsDroppedAndTheRestLoads) {
    // Builds a skill section by hand: a version byte, a 16-bit count, then that many stored skill
    // records. The record without a row comes first, so skill 7 is found only if the reader steps
    // over exactly the bytes of the dropped one.
    QvMemPacket section = Writer();
    uint8_t version = 1;
    uint16_t count = 2;
    section.Serialize(version);
    section.Serialize(count);
    CSkillInstance gone(0x99, 2, nullptr), kept(7, 4, nullptr);
    ASSERT_TRUE(gone.SerializeDatabase(&section));
    ASSERT_TRUE(kept.SerializeDatabase(&section));
    std::vector<uint8_t> flat(size_t(section.GetBufferSize()));
    int32_t size = int32_t(flat.size());
    ASSERT_TRUE(section.SaveToBuffer(flat.data(), size));
    qv_base::QvDict dict;
    dict.GetOrAdd("skill")->SetBlob(flat.data(), size);
    auto& owner = Make(1);
    // Dropping a skill whose row is gone is not a failure, unlike the broken section in the test
    // before.
    ASSERT_TRUE(owner.skills->Load(&dict));
    EXPECT_EQ(owner.skills->GetSkills().size(), 1u);
    ASSERT_NE(owner.skills->GetSkill(7), nullptr);
    EXPECT_EQ(owner.skills->GetSkill(7)->m_cLevel, 4);
}

TEST_F(SkillFormsTest, NetworkFormCarriesSkillsEffectsAndModifiers) {
    auto& owner = Make(1);
    ASSERT_TRUE(owner.skills->AddSkillById(7, true));
    ASSERT_TRUE(owner.skills->AddEffect(21, nullptr, 1, 3, 0, 1));   // hidden effects travel here
    // No modifier was set for skill 7 before, so GetSkillModifier has to supply a record to write
    // into. FindSkillModifier, used on the peers, answers null where there is none.
    owner.skills->GetSkillModifier(7)->m_nAddDamage = 12;
    QvMemPacket out = Writer();
    ASSERT_TRUE(owner.skills->Serialize(&out));
    auto& peer = Make(2);
    QvMemPacket in = Reader(Bytes(out));
    ASSERT_TRUE(peer.skills->Serialize(&in));
    EXPECT_NE(peer.skills->GetSkill(7), nullptr);
    EXPECT_NE(peer.skills->FindEffect(21), nullptr);
    ASSERT_NE(peer.skills->FindSkillModifier(7), nullptr);
    EXPECT_EQ(peer.skills->FindSkillModifier(7)->m_nAddDamage, 12);

    // A count that the rest of the packet cannot hold is refused at once.
    QvMemPacket lying = Reader({0xFF, 0xFF, 0x00});
    // The count reads as 65535 while a single byte is left.
    EXPECT_FALSE(Make(3).skills->Serialize(&lying));

    // A form cut in its modifiers brings none of its skills and effects either.
    std::vector<uint8_t> cutBytes = Bytes(out);
    // The lost byte belongs to the modifiers, which come last, so skills and effects have been
    // read in full when the failure shows. They must therefore be held back until the whole form
    // is read; effect 22, owned before, has to survive.
    cutBytes.pop_back();
    auto& cutPeer = Make(4);
    ASSERT_TRUE(cutPeer.skills->AddEffect(22, nullptr, 0, 0, 0, 1));
    QvMemPacket cut = Reader(cutBytes);
    EXPECT_FALSE(cutPeer.skills->Serialize(&cut));
    EXPECT_TRUE(cut.IsError());
    EXPECT_TRUE(cutPeer.skills->GetSkills().empty());
    ASSERT_EQ(cutPeer.skills->GetEffects().size(), 1u);
    EXPECT_NE(cutPeer.skills->FindEffect(22), nullptr);
    EXPECT_EQ(cutPeer.skills->FindSkillModifier(7), nullptr);
}

TEST_F(SkillFormsTest, SyncListWritesShownEffectsAndReplacesTheSet) {
    auto& owner = Make(1);
    ASSERT_TRUE(owner.skills->AddEffect(258, nullptr, 1, 5, 0, 1));
    ASSERT_TRUE(owner.skills->AddEffect(21, nullptr, 0, 0, 0, 1));   // hidden
    ASSERT_TRUE(owner.skills->AddEffect(22, nullptr, 0, 0, 0, 1));
    QvMemPacket out = Writer();
    ASSERT_TRUE(owner.skills->SerializeEffects(&out));
    const std::vector<uint8_t> bytes = Bytes(out);
    ASSERT_FALSE(bytes.empty());
    // The list opens with its count: three effects are held, one is hidden, so 2 are written.
    EXPECT_EQ(bytes[0], 2);

    auto& peer = Make(2);
    ASSERT_TRUE(peer.skills->AddEffect(20, nullptr, 0, 0, 0, 1));   // not in the list: removed
    ASSERT_TRUE(peer.skills->AddEffect(22, nullptr, 0, 0, 0, 1));   // already there: kept, copy freed
    QvMemPacket in = Reader(bytes);
    ASSERT_TRUE(peer.skills->SerializeEffects(&in));
    EXPECT_EQ(peer.skills->GetEffects().size(), 2u);
    EXPECT_NE(peer.skills->FindEffect(258), nullptr);
    EXPECT_NE(peer.skills->FindEffect(22), nullptr);
    EXPECT_EQ(peer.skills->FindEffect(20), nullptr);
    // Exactly one entry, for creature 2: removing the riding effect 20 must clear the ride once,
    // and the kept or added effects must not.
    EXPECT_EQ(host.rideCleared, std::vector<int32_t>{2});

    // A truncated list fails before anything is removed.
    QvMemPacket shortList = Reader({0x03, 0x00, 0x16, 0x00});
    // Three entries are announced but two bytes follow. Removal has to wait until the list has
    // been read, or this peer would lose its effects to a bad packet.
    EXPECT_FALSE(peer.skills->SerializeEffects(&shortList));
    EXPECT_EQ(peer.skills->GetEffects().size(), 2u);
}

}  // namespace
