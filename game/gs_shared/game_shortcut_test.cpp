#include "game_shortcut.h"

#include "game_user.h"
#include "game_world.h"
#include "gs_item_containers.h"
#include "object_ai.h"
#include "qv_declarations.h"
#include "qv_event_test_util.h"
#include "qv_mem_packet.h"
#include "qv_text_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <memory>
#include <vector>

namespace {

bool NoAiPriority(int32_t, SAiCmdPriority*) { return false; }

struct ShortcutTest : qv_test::EventSystemTest {
    void SetUp() override {
        ASSERT_TRUE(qvDeclareAll());
        EventSystemTest::SetUp();
        SetAiPriorityLookup(&NoAiPriority);
        user = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
        ASSERT_NE(user, nullptr);
        user->GetItems()->AddBag(0, 6);
    }
    void TearDown() override {
        world.Shutdown();
        SetAiPriorityLookup(nullptr);
        EventSystemTest::TearDown();
    }
    // An item of that class with that runtime id and guid in the bags.
    void AddItem(uint16_t classId, uint32_t runtimeId, uint64_t guid) {
        auto item = std::make_unique<CItemInstance>(classId);
        item->m_RuntimeId = runtimeId;
        item->m_Guid = guid;
        ASSERT_TRUE(user->GetItems()->AddItem(item));
    }
    bool Pack(const std::vector<SShortcutEntry>& list) {
        const std::vector<uint8_t> block = FormatShortcutBlock(list);
        qv_base::QvMemPacket written, packet;
        written.BeginWrite();
        written.WriteBlock(block.data(), int32_t(block.size()));
        EXPECT_TRUE(packet.LoadData(written.GetBuffer(), written.GetBytePos(), nullptr, 0));
        return PackShortcuts(&packet, user);
    }
    // The list WriteShortcutsToPacket sends, and its answer.
    std::vector<SShortcutEntry> Sent(bool* ok = nullptr) {
        qv_base::QvMemPacket written, packet;
        written.BeginWrite();
        const bool wrote = WriteShortcutsToPacket(&written, user);
        if (ok) *ok = wrote;
        EXPECT_TRUE(packet.LoadData(written.GetBuffer(), written.GetBytePos(), nullptr, 0));
        const void* data = nullptr;
        int32_t length = 0;
        EXPECT_TRUE(packet.ReadBlock(data, length));
        const auto* bytes = static_cast<const uint8_t*>(data);
        std::vector<SShortcutEntry> list;
        EXPECT_GE(length, 2);
        const uint16_t count = uint16_t(bytes[0] | (bytes[1] << 8));
        EXPECT_EQ(length, 2 + count * SHORTCUT_ENTRY_SIZE);
        for (uint16_t i = 0; i < count; ++i) {
            const uint8_t* e = bytes + 2 + i * SHORTCUT_ENTRY_SIZE;
            list.push_back({uint16_t(e[0] | (e[1] << 8)), uint16_t(e[2] | (e[3] << 8)),
                            uint32_t(e[4] | (e[5] << 8) | (e[6] << 16) | (uint32_t(e[7]) << 24)),
                            uint32_t(e[8] | (e[9] << 8) | (e[10] << 16) | (uint32_t(e[11]) << 24))});
        }
        return list;
    }
    uint16_t Word(int32_t at) const { return uint16_t(user->GetShortcut()[at] | (user->GetShortcut()[at + 1] << 8)); }

    CGameWorld world;
    CGameUser* user = nullptr;
};

// 10 skills, 5 items and 3 actions in mixed order, with one entry of type 3.
std::vector<SShortcutEntry> MixedList() {
    std::vector<SShortcutEntry> list;
    for (uint16_t i = 0; i < 10; ++i) list.push_back({i, SHORTCUT_SKILL, 100u + i, 0});
    for (uint16_t i = 0; i < 5; ++i) list.push_back({uint16_t(20 + i), SHORTCUT_ITEM, 500u + i, 7000u + i});
    list.insert(list.begin() + 3, {99, 3, 1, 1});
    for (uint16_t i = 0; i < 3; ++i) list.push_back({uint16_t(40 + i), SHORTCUT_ACTION, 7u + i, 0});
    return list;
}

TEST_F(ShortcutTest, PacksVersionTwoAndSendsItBack) {
    AddItem(7000, 500, 0x1122334455667788ull);
    AddItem(7001, 501, 0x99ull);
    ASSERT_TRUE(Pack(MixedList()));
    EXPECT_EQ(Word(0), 172);
    EXPECT_EQ(Word(2), 2);
    EXPECT_EQ(Word(8), 32);
    EXPECT_EQ(Word(10), 74);
    EXPECT_EQ(Word(12), 156);
    EXPECT_EQ(Word(14), 170);

    std::vector<SShortcutEntry> expected = MixedList();
    expected.erase(expected.begin() + 3);   // type 3 is dropped
    // Items 502..504 are not in the bags: stored by class, read back as no item.
    for (SShortcutEntry& e : expected)
        if (e.wType == SHORTCUT_ITEM && e.dwValue > 501) e.dwValue = 0;
    bool ok = false;
    EXPECT_EQ(Sent(&ok), expected);
    EXPECT_TRUE(ok);

    // Items are kept by guid: a new runtime id after a relog is found again,
    // and an item stored by class alone reads back as the first of its class.
    user->GetItems()->RemoveAllBags();
    user->GetItems()->AddBag(0, 6);
    AddItem(7000, 900, 0x1122334455667788ull);
    AddItem(7003, 903, 0x5ull);
    std::vector<SShortcutEntry> relog;
    ASSERT_TRUE(ReadShortcutsV2(relog, user));
    std::vector<uint32_t> values;
    for (const SShortcutEntry& e : relog)
        if (e.wType == SHORTCUT_ITEM) values.push_back(e.dwValue);
    EXPECT_EQ(values, (std::vector<uint32_t>{900, 0, 0, 903, 0}));
    EXPECT_FALSE(ReadShortcutsV1(relog, user)) << "a version-2 record is no version-1 record";
}

TEST_F(ShortcutTest, RefusesOversizeAndKeepsTheRecordForEmptyLists) {
    ASSERT_TRUE(Pack({{1, SHORTCUT_SKILL, 5, 0}}));
    const SShortcutRecord before = [&] {
        SShortcutRecord r;
        std::copy_n(user->GetShortcut(), SHORTCUT_RECORD_SIZE, r.begin());
        return r;
    }();
    std::vector<SShortcutEntry> items(250, {1, SHORTCUT_ITEM, 0, 1});
    EXPECT_FALSE(Pack(items)) << "size 4040";
    EXPECT_TRUE(Pack({})) << "an empty list leaves the record";
    EXPECT_TRUE(std::equal(before.begin(), before.end(), user->GetShortcut()));

    // A block shorter than its count: the whole entries present are kept.
    std::vector<uint8_t> block = FormatShortcutBlock(std::vector<SShortcutEntry>{{1, SHORTCUT_SKILL, 5, 0}, {2, SHORTCUT_SKILL, 6, 0}});
    block[0] = 40;
    block.resize(block.size() - 3);
    SShortcutRecord record{};
    ASSERT_GT(PackShortcutBlock(block, nullptr, record), 0);
    std::vector<SShortcutEntry> list;
    ASSERT_TRUE(ReadShortcutRecord(record, 2, nullptr, list));
    EXPECT_EQ(list, (std::vector<SShortcutEntry>{{1, SHORTCUT_SKILL, 5, 0}}));
    EXPECT_EQ(PackShortcutBlock(std::vector<uint8_t>{1}, nullptr, record), SHORTCUT_PACK_REFUSED);
}

TEST_F(ShortcutTest, AnyFlippedByteReadsAsTheEmptyList) {
    ASSERT_TRUE(Pack(MixedList()));
    SShortcutRecord good;
    std::copy_n(user->GetShortcut(), SHORTCUT_RECORD_SIZE, good.begin());
    for (int32_t at = 0; at < 172; ++at) {
        SCOPED_TRACE(at);
        SShortcutRecord bad = good;
        bad[size_t(at)] ^= 0x5A;
        ASSERT_TRUE(user->SetShortcut(bad.data(), SHORTCUT_RECORD_SIZE - 1));
        bool ok = true;
        EXPECT_TRUE(Sent(&ok).empty());
        EXPECT_FALSE(ok);
    }
}

// The same list stored as version 1 (8-byte skills and actions) reads as its
// version-2 twin; a section whose count runs past the size stops there.
TEST_F(ShortcutTest, VersionOneReadsLikeVersionTwo) {
    SShortcutRecord v1{};
    auto put16 = [&](size_t at, uint16_t v) { v1[at] = uint8_t(v), v1[at + 1] = uint8_t(v >> 8); };
    auto put32 = [&](size_t at, uint32_t v) { put16(at, uint16_t(v)), put16(at + 2, uint16_t(v >> 16)); };
    size_t pos = 32;
    put16(8, uint16_t(pos));
    put16(pos, 2), pos += 2;
    put16(pos, 1), put32(pos + 4, 70000), pos += 8;   // a skill id above 16 bits survives version 1
    put16(pos, 2), put32(pos + 4, 71), pos += 8;
    put16(10, uint16_t(pos));
    put16(pos, 1), pos += 2;
    put16(pos, 5), put32(pos + 4, 0x99), put16(pos + 12, 7001), pos += 16;
    put16(12, uint16_t(pos));
    put16(pos, 9), pos += 2;   // nine actions claimed, one present
    put16(pos, 8), put32(pos + 4, 3), pos += 8;
    put16(14, uint16_t(pos));
    put16(0, uint16_t(pos));
    put16(2, 1);
    put32(4, qv_base::qvCrc32(v1.data() + 8, pos - 8));
    AddItem(7001, 501, 0x99ull);
    ASSERT_TRUE(user->SetShortcut(v1.data(), int32_t(pos)));
    const std::vector<SShortcutEntry> expected = {
        {1, SHORTCUT_SKILL, 70000, 0}, {2, SHORTCUT_SKILL, 71, 0}, {5, SHORTCUT_ITEM, 501, 7001}, {8, SHORTCUT_ACTION, 3, 0}};
    EXPECT_EQ(Sent(), expected);
}

// A damaged record whose sections share bytes is refused whole (else it
// would read the same bytes as entries of two kinds, and the bars would get
// duplicate entries); sections that only touch, or one that runs past the
// size, still read.
TEST(ShortcutRecord, RefusesSectionsThatOverlap) {
    // The fuzzer's record: skills and actions both at 32, 255 entries claimed
    // in a record of 552 bytes.
    const uint8_t found[] = {0x28, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x20, 0x00, 0x00,
                             0x00, 0x20, 0x00, 0x00, 0x00, 0xcf, 0xcf, 0xcf, 0xcf, 0xff, 0xff,
                             0xff, 0xff, 0xff, 0xcf, 0xcf, 0xcf, 0xcf, 0xff, 0xff, 0xff, 0xff};
    struct Case {
        const char* name;
        uint16_t size, skills, items, actions;
        uint16_t skillCount, itemCount, actionCount;
        size_t read;   // entries, or SIZE_MAX for a refusal
    };
    const Case cases[] = {
        {"the fuzzer's record", 0, 0, 0, 0, 0, 0, 0, SIZE_MAX},
        {"skills and actions at one offset", 100, 32, 0, 32, 2, 0, 2, SIZE_MAX},
        {"items start inside the skills", 200, 32, 40, 120, 4, 1, 0, SIZE_MAX},
        {"actions start on the items' count", 200, 32, 42, 42, 2, 1, 0, SIZE_MAX},
        {"sections that touch", 80, 32, 42, 60, 2, 1, 1, 4},
        {"the last section cut at the size", 64, 32, 38, 56, 1, 1, 9, 3},
        {"a skill section cut short before the items", 80, 32, 42, 60, 9, 1, 1, SIZE_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SShortcutRecord record{};
        if (c.size == 0) {
            std::copy(std::begin(found), std::end(found), record.begin());
        } else {
            auto put16 = [&](size_t at, uint16_t v) { record[at] = uint8_t(v), record[at + 1] = uint8_t(v >> 8); };
            put16(0, c.size);
            put16(2, 2);
            put16(8, c.skills);
            put16(10, c.items);
            put16(12, c.actions);
            // An offset inside the header names no section: no count is written there.
            for (auto [at, count] : {std::pair{c.skills, c.skillCount}, {c.items, c.itemCount}, {c.actions, c.actionCount}})
                if (at >= SHORTCUT_HEADER_SIZE) put16(at, count);
        }
        const size_t size = size_t(record[0] | (record[1] << 8));
        const uint32_t crc = qv_base::qvCrc32(record.data() + 8, size - 8);
        for (int i = 0; i < 4; ++i) record[size_t(4 + i)] = uint8_t(crc >> (8 * i));
        std::vector<SShortcutEntry> list;
        const bool read = ReadShortcutRecord(record, 2, nullptr, list);
        if (c.read == SIZE_MAX) {
            EXPECT_FALSE(read);
            EXPECT_TRUE(list.empty());
        } else {
            EXPECT_TRUE(read);
            EXPECT_EQ(list.size(), c.read);
        }
    }
}

}  // namespace
