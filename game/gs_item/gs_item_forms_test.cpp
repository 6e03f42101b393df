/*
 * Checks the database, network and brief forms of an item against byte arrays written out by hand,
 * so a change of layout shows up even when writer and reader change together. The fixture fixes
 * both clocks and registers two classes; tests then build an item, write it to a packet, and read
 * it back through the item system. Reading does more than copy fields: it assigns runtime ids
 * where the form carries none, applies version rules, empties expired gems and works out bonuses.
 * Malformed input has to give a null item, at times with an exact log message.
 */
#include "gs_item_test_util.h"

#include "qv_clock.h"
#include "qv_test_log.h"

namespace {

struct ItemForms : ItemSystemTest {
    // The base set-up comes first because AddClass relies on the system it prepares. Both clocks
    // are fixed: cooldowns count on the millisecond tick, gem expiry on the seconds, and a running
    // clock would make the expected bytes and times vary.
    void SetUp() override {
        ItemSystemTest::SetUp();
        qv_base::qvNowTick = 100000;
        qv_base::qvNowSeconds = 1200000000;
        AddClass(100);
        // Class 200 is the countable one, with an initial count of 1 and a maximum of 20; the
        // count rule is tested on it.
        AddClass(200, 70, true, 1, 20);
    }
    // Class 100, level 5, upgrade 1, guid 0x0102030405060708.
    std::unique_ptr<CItemInstance> Plain() {
        // The upgrade level is left as the constructor sets it. Level 1 is not written to the
        // database form, which is why PLAIN_DB has no byte for it.
        auto item = std::make_unique<CItemInstance>(uint16_t(100));
        item->m_Level = 5;
        item->m_Guid = 0x0102030405060708ull;
        return item;
    }
    std::unique_ptr<CItemInstance> ReadDb(const Bytes& bytes) {
        // The temporary packet lives until the end of this expression, long enough for the read.
        return system.CreateItemFromDatabase(ReadPacket(bytes).get());
    }
};

// Little-endian layout: version 7, mask 0x0020 for the guid, class 0x0064 = 100, level 5 at index
// 6, parameter count at index 8, block count at index 9. The fixed part is 12 bytes; optional
// fields named by the mask follow, here the 8 guid bytes.
const Bytes PLAIN_DB = {0x07, 0x20, 0x00, 0x64, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,
                        0x00, 0x00, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};

}  // namespace

TEST_F(ItemForms, DatabaseFormIsByteExactAndRoundTrips) {
    auto item = Plain();
    EXPECT_EQ(WriteForm([&](qv_base::QvMemPacket* p) { return item->SerializeDatabase(p); }), PLAIN_DB);

    item->m_UpgradeLevel = 2;
    Bytes upgraded = PLAIN_DB;
    upgraded[2] = 0x04;   // mask 0x0420
    // Upgrade level 2 sets mask bit 0x0400 beside the guid's 0x0020 and adds one byte after the
    // guid, so the record grows from 20 to 21 bytes.
    upgraded.push_back(0x02);
    const Bytes written = WriteForm([&](qv_base::QvMemPacket* p) { return item->SerializeDatabase(p); });
    EXPECT_EQ(written, upgraded);

    // A record with every optional field reads back to the same bytes.
    item->m_ExpireTime = 1300000000;
    item->m_ColorAttrib = 7;
    // Negative values here and in m_Param catch a reader that would widen them as unsigned.
    item->m_EnchantAttrib = -3;
    item->m_PracticeNimbus = 12345;
    item->m_Count = 4;
    item->m_IdentifiedLines = 2;
    item->m_TalentIds = {11, 12};
    item->m_TalentLevels = {1, 3};
    item->m_SmithingLevel = 6;
    item->m_GemAttrib1 = 21;
    // Must lie after the fixture's 1200000000: a gem already expired is emptied on reading, and
    // the bytes would no longer match.
    item->m_GemExpire1 = 1300000001;
    item->m_Param = {-1, 2};
    item->m_SmithingFails = 9;
    SBinParam block;
    // The length has to agree with the allocation, as nothing in the array records its size. The
    // block owns its data, so it is moved into the list.
    block.m_Length = 3;
    block.m_pData = std::make_unique<uint8_t[]>(3);
    block.m_pData[0] = 'a', block.m_pData[1] = 'b', block.m_pData[2] = 'c';
    item->m_BinParam.push_back(std::move(block));
    const Bytes full = WriteForm([&](qv_base::QvMemPacket* p) { return item->SerializeDatabase(p); });
    std::unique_ptr<CItemInstance> back = ReadDb(full);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_Guid, item->m_Guid);
    EXPECT_EQ(back->m_EnchantAttrib, -3);
    EXPECT_EQ(back->m_TalentLevels, item->m_TalentLevels);
    ASSERT_EQ(back->m_BinParam.size(), 1u);
    EXPECT_EQ(back->m_BinParam[0].m_pData[2], 'c');
    // Comparing the rewritten bytes covers the fields that have no check of their own above.
    EXPECT_EQ(WriteForm([&](qv_base::QvMemPacket* p) { return back->SerializeDatabase(p); }), full);
}

TEST_F(ItemForms, DatabaseReadGivesEachItemANewRuntimeId) {
    std::unique_ptr<CItemInstance> a = ReadDb(PLAIN_DB);
    std::unique_ptr<CItemInstance> b = ReadDb(PLAIN_DB);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->m_RuntimeId, 0u);
    // Both items come from the same bytes and share a guid, so only the runtime id tells them
    // apart.
    EXPECT_NE(a->m_RuntimeId, b->m_RuntimeId);
    EXPECT_EQ(a->GetItemClass(), system.FindItemClass(100));
}

TEST_F(ItemForms, NetworkFormIsByteExactWithCooldownInSeconds) {
    auto item = Plain();
    item->m_RuntimeId = 0x11223344;
    // Starts at -1 so that the later 3 can only come from WriteForm.
    int32_t bits = -1;
    const Bytes plain = WriteForm([&](qv_base::QvMemPacket* p) { return item->SerializeNet(p); }, &bits);
    EXPECT_EQ(plain, (Bytes{0x40, 0x00, 0x64, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(bits, 3);

    // The cooldown sets mask bit 0x0010 beside 0x0040. The 2500 ms left are sent as 2 whole
    // seconds, so the half second is lost.
    item->m_CooldownEnd = qv_base::qvNowTick + 2500;
    const Bytes cooling = WriteForm([&](qv_base::QvMemPacket* p) { return item->SerializeNet(p); });
    EXPECT_EQ(cooling, (Bytes{0x50, 0x00, 0x64, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00,
                              0x00, 0x44, 0x33, 0x22, 0x11}));

    // The receiver's cooldown ends 2000 ms after its tick; the sender's runtime id is kept.
    qv_base::qvNowTick = 500000;
    // Three flag bits, all zero: no bonus byte follows in the packet.
    const Bytes zeroBits = {0};
    std::unique_ptr<CItemInstance> back = system.CreateItemFromPacket(ReadPacket(cooling, zeroBits, 3).get(), false);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_CooldownEnd, 502000u);
    EXPECT_EQ(back->m_RuntimeId, 0x11223344u);
}

TEST_F(ItemForms, NetworkBonusBytesReplaceTheComputedOnes) {
    AddAttrib(30, 1, "4", "", "");
    auto item = Plain();
    item->m_EnchantAttrib = 30;
    // Attribute 30 gives no item level bonus, so a 7 after reading can only come from the packet.
    item->m_ExtraLevel = 7;
    item->m_MaxLevelBonus = 0;
    int32_t bits = 0;
    // Written by hand instead of through WriteForm because the bit buffer is needed too; its 3
    // bits fit in one byte.
    qv_base::QvMemPacket packet(1024, 256);
    packet.BeginWrite();
    ASSERT_TRUE(item->SerializeNet(&packet));
    bits = packet.GetContentBits();
    EXPECT_EQ(bits, 3);
    const Bytes bytes(packet.GetBuffer(), packet.GetBuffer() + packet.GetContentBytes());
    const Bytes bitBytes(packet.GetBitBuffer(), packet.GetBitBuffer() + 1);
    std::unique_ptr<CItemInstance> back = system.CreateItemFromPacket(ReadPacket(bytes, bitBytes, bits).get(), false);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_ExtraLevel, 7);
    EXPECT_EQ(back->m_MaxLevelBonus, 4);   // flag 0: the value computed from the enchantment stays
}

// The brief form holds just the class and smithing level. The receiver makes the runtime id
// itself, and as the tick stands still between the reads, the tick alone could not keep the two
// ids apart.
TEST_F(ItemForms, BriefFormGivesDistinctRuntimeIdsWithinOneTick) {
    auto item = Plain();
    item->m_SmithingLevel = 7;
    const Bytes brief = WriteForm([&](qv_base::QvMemPacket* p) { return item->SerializeBrief(p); });
    EXPECT_EQ(brief, (Bytes{0x64, 0x00, 0x07}));
    std::unique_ptr<CItemInstance> a = system.CreateItemFromPacket(ReadPacket(brief).get(), true);
    std::unique_ptr<CItemInstance> b = system.CreateItemFromPacket(ReadPacket(brief).get(), true);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->m_SmithingLevel, 7);
    EXPECT_NE(a->m_RuntimeId, b->m_RuntimeId);
    EXPECT_EQ(system.CreateItemFromPacket(ReadPacket({0x64, 0x00}).get(), true), nullptr);
}

TEST_F(ItemForms, OlderVersionsAndTheCountRule) {
    // Version 1: the guid follows the mask unconditionally.
    const Bytes v1 = {0x01, 0x00, 0x00, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x64, 0x00, 0x00, 0x05, 0x00, 0x00};
    // With the guid moved forward, the class sits at index 11 instead of 3.
    std::unique_ptr<CItemInstance> old = ReadDb(v1);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->m_Guid, 0x0102030405060708ull);
    EXPECT_EQ(old->m_Level, 5);

    // A countable item stored with count 0 reads as 1 in version 7 and stays 0 in version 6.
    const Bytes v7 = {0x07, 0x00, 0x00, 0xC8, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    const Bytes v6 = {0x06, 0x00, 0x00, 0xC8, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
    std::unique_ptr<CItemInstance> seven = ReadDb(v7);
    std::unique_ptr<CItemInstance> six = ReadDb(v6);
    ASSERT_TRUE(seven && six);
    EXPECT_EQ(seven->m_Count, 1);
    EXPECT_EQ(six->m_Count, 0);

    qv_test::ScopedLogCapture log;
    Bytes v8 = v7;
    // Only the version byte differs from the readable v7, so the refusal rests on the version
    // alone.
    v8[0] = 8;
    EXPECT_EQ(ReadDb(v8), nullptr);
    EXPECT_TRUE(log.Contains("[CItemInstance::SerializeDatabase] Invalid Item Version!\n"));
}

TEST_F(ItemForms, TalentListOfAnotherVersionIsReadAndDropped) {
    // mask 0x0200, class 100, version 7 body, talent list version 2 with one pair, then nothing.
    const Bytes bytes = {0x07, 0x00, 0x02, 0x64, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,
                         0x00, 0x00, 0x02, 0x01, 0x0B, 0x00, 0x03};
    std::unique_ptr<CItemInstance> item = ReadDb(bytes);
    // An unknown list version costs the item its talents, not its existence.
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->m_TalentIds.empty());
}

TEST_F(ItemForms, RefusesOversizedParameterListsAndBlocks) {
    qv_test::ScopedLogCapture log;
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // Each record breaks one rule. The block length bytes 0x00, 0x01 mean 256; the truncated block
    // announces 5 bytes and holds one; the truncated body promises a guid through mask 0x0020 but
    // has one of its 8 bytes.
    const Case cases[] = {
        {"21 params", {0x07, 0x00, 0x00, 0x64, 0x00, 0x00, 0x05, 0x00, 21}},
        {"21 blocks", {0x07, 0x00, 0x00, 0x64, 0x00, 0x00, 0x05, 0x00, 0x00, 21}},
        {"256-byte block", {0x07, 0x00, 0x00, 0x64, 0x00, 0x00, 0x05, 0x00, 0x00, 1, 0x00, 0x01}},
        {"truncated block", {0x07, 0x00, 0x00, 0x64, 0x00, 0x00, 0x05, 0x00, 0x00, 1, 0x05, 0x00, 'a'}},
        {"truncated body", {0x07, 0x20, 0x00, 0x64, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadDb(c.bytes), nullptr);
    }
    EXPECT_GE(log.Count("[CItemInstance::Serialize] Read Bin Param Error!\n"), 3);

    // A list over the limit is not stored: it could not be read back.
    auto item = Plain();
    item->m_Param.assign(21, 1);
    bool ok = true;
    // The ok pointer takes the result of the write, so the expected failure can be checked here.
    WriteForm([&](qv_base::QvMemPacket* p) { return item->SerializeDatabase(p); }, nullptr, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.Contains("[CItemInstance::Serialize] m_Param Size Error!\n"));
}

TEST_F(ItemForms, ExpiredGemIsEmptiedBeforeItsBonusApplies) {
    AddAttrib(41, 1, "", "3", "");   // item level +3
    AddAttrib(42, 1, "", "5", "");   // item level +5
    auto item = Plain();
    item->m_GemAttrib1 = 41;
    item->m_GemExpire1 = qv_base::qvNowSeconds + 100;
    item->m_GemAttrib2 = 42;
    item->m_GemExpire2 = qv_base::qvNowSeconds - 1;
    const Bytes bytes = WriteForm([&](qv_base::QvMemPacket* p) { return item->SerializeDatabase(p); });
    std::unique_ptr<CItemInstance> back = ReadDb(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_GemAttrib1, 41);
    EXPECT_EQ(back->m_GemAttrib2, 0);
    EXPECT_EQ(back->m_GemExpire2, 0u);
    // Had the expired gem counted before it was emptied, the sum would be 3 + 5 = 8.
    EXPECT_EQ(back->m_ExtraLevel, 3);   // only the live gem's bonus
}

TEST_F(ItemForms, CloneHasANewGuidAndRuntimeId) {
    std::unique_ptr<CItemInstance> item = system.CreateItem(100, 0, 1, 20, 0);
    ASSERT_NE(item, nullptr);
    std::unique_ptr<CItemInstance> copy = system.CloneItem(item.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->m_Guid, item->m_Guid);
    EXPECT_FALSE(copy->IsSameAs(item.get()));
    // The guids still differ here, so the match that follows shows that IsSameAs goes by runtime
    // id.
    copy->m_RuntimeId = item->m_RuntimeId;
    EXPECT_TRUE(copy->IsSameAs(item.get()));
}
