/*
 * Checks the sync command readers and writers against fixed bytes, round trips and bodies that are
 * cut short or make false claims. Fixed byte lists matter because a round trip alone would still
 * pass if writer and reader shared the same wrong order. The three helpers prepare packets: one
 * open for writing, one loaded from a written packet, whole or cut, and one loaded from raw bytes
 * that the writers might refuse to produce.
 */
#include "gs_sync_commands.h"

#include "qv_mem_packet.h"

#include <gtest/gtest.h>

#include <vector>

using qv_base::QvMemPacket;

namespace {

// BeginWrite must come before the first put. The packet has the full byte and bit capacity, so
// none of the bodies here fail for lack of room.
QvMemPacket CommandWriting() {
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    return packet;
}

// A negative count means the whole content, while a smaller one gives a packet that ends early.
// Bytes and bits are cut separately, as the packet holds them in two buffers.
QvMemPacket CommandReading(const QvMemPacket& written, int32_t bytes = -1, int32_t bits = -1) {
    QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    EXPECT_TRUE(in.LoadData(written.GetBuffer(), bytes < 0 ? written.GetContentBytes() : bytes,
                            written.GetBitBuffer(), bits < 0 ? written.GetContentBits() : bits));
    return in;
}

// For contents no writer would send. The bit count is given apart from the vector because it need
// not be a multiple of 8.
QvMemPacket FromBytes(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& bits = {}, int32_t bitCount = 0) {
    QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    EXPECT_TRUE(in.LoadData(bytes.data(), int32_t(bytes.size()), bits.data(), bitCount));
    return in;
}

TEST(SyncCommandsTest, NumbersAreLittleEndianOnTheWire) {
    QvMemPacket out = CommandWriting();
    GsPutU16(&out, 0x1234);
    GsPutU32(&out, 0xA1B2C3D4u);
    GsPutF32(&out, 1.0f);
    // Two bytes, four bytes, then the pattern 0x3F800000 of 1.0f, each lowest byte first and with
    // no padding between them: 10 bytes in all.
    const std::vector<uint8_t> expect = {0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1, 0x00, 0x00, 0x80, 0x3F};
    ASSERT_EQ(out.GetContentBytes(), int32_t(expect.size()));
    EXPECT_EQ(std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + expect.size()), expect);
}

TEST(SyncCommandsTest, CommandNamesCoverTheSystemAndNothingElse) {
    const std::vector<uint16_t> used = {101, 102, 103, 104, 105, 106, 107, 108, 111, 112, 113,
                                        115, 116, 117, 118, 119, 120, 121, 122, 123, 124};
    for (uint16_t c : used) EXPECT_NE(GsSyncCommandName(c), nullptr) << c;
    // Tries the numbers just outside the range, 100 and 125, and the gaps 109, 110 and 114 within
    // it.
    for (uint16_t c : {100, 109, 110, 114, 125}) EXPECT_EQ(GsSyncCommandName(c), nullptr) << c;
    EXPECT_STREQ(GsSyncCommandName(112), "s2c_chr_rare_show_attrib_changed");
}

// Mask 0x0014: the move-speed triple comes before the name, whatever order a
// writer might think natural; the bytes are checked, not just a round trip.
TEST(SyncCommandsTest, RareShowAttribPartsFollowTheMaskOrder) {
    // Mask 0x14 is 0x04 for the speed plus 0x10 for the name. The name's length of 4 counts its
    // closing zero.
    const std::vector<uint8_t> bytes = {
        7, 0, 0, 0,                 // id
        0x14, 0x00,                 // mask
        120, 0, 0, 0, 5, 0, 0, 0,   // speed base, addition
        90, 0,                      // rate
        4, 0, 'A', 'h', 'o', 0,     // name
    };
    QvMemPacket in = FromBytes(bytes);
    SGsRareShowAttrib v;
    ASSERT_TRUE(GsSyncReadRareShowAttribHead(&in, &v));
    EXPECT_EQ(v.m_nId, 7);
    EXPECT_EQ(v.m_wMask, 0x14);
    ASSERT_TRUE(GsSyncReadRareShowAttribParts(&in, &v));
    EXPECT_EQ(v.m_MoveSpeed, (SAttrValue{120, 5, 90}));
    EXPECT_EQ(v.m_strName, "Aho");
    // All 22 bytes must be used up: 6 for the head, 10 for the triple and 6 for the name. A reader
    // that took a part too many or too few would stop elsewhere.
    EXPECT_EQ(in.GetBytePos(), int32_t(bytes.size()));
}

TEST(SyncCommandsTest, RareShowAttribEveryPartRoundTripsAndTruncationFails) {
    SGsRareShowAttrib v;
    v.m_nId = 99;
    // Sets the eight bits that have a part and also 0x01 and 0x02, which have none and so must not
    // add bytes or disturb the reader.
    v.m_wMask = 0x3FF;
    v.m_MoveSpeed = {1, 2, 3};
    v.m_Second = {4, 5, 6};
    v.m_strName = "Lin";
    v.m_dwValue = 77;
    // Kind 1 is the longest link form, the only one that carries m_dwNpcValue2.
    v.m_wLinkKind = 1;
    v.m_nLinkId = 12;
    v.m_dwNpcValue = 13;
    v.m_cNpcFlag = 1;
    v.m_dwNpcValue2 = 14;
    v.m_strGuild = "Hall";
    v.m_strGuild2 = "East";
    v.m_cGuildRank = 3;
    v.m_dwGuildContrib = 500;
    v.m_qwGuildUnused = 0x0102030405060708ull;
    v.m_cUserFlag = 1;
    v.m_nDungeonId = 66;
    v.m_cDungeonFlag = 2;
    QvMemPacket out = CommandWriting();
    ASSERT_TRUE(GsSyncWriteRareShowAttrib(&out, v));
    QvMemPacket in = CommandReading(out);
    SGsRareShowAttrib r;
    ASSERT_TRUE(GsSyncReadRareShowAttribHead(&in, &r));
    ASSERT_TRUE(GsSyncReadRareShowAttribParts(&in, &r));
    EXPECT_EQ(r.m_Second, v.m_Second);
    EXPECT_EQ(r.m_nLinkId, 12);
    EXPECT_EQ(r.m_dwNpcValue2, 14u);
    EXPECT_EQ(r.m_strGuild2, "East");
    EXPECT_EQ(r.m_qwGuildUnused, v.m_qwGuildUnused);
    EXPECT_EQ(r.m_nDungeonId, 66);
    EXPECT_EQ(r.m_cDungeonFlag, 2);
    // Kind 2 carries no second NPC value; any other kind nothing at all.
    for (uint16_t kind : {2, 7}) {
        SGsRareShowAttrib k;
        k.m_nId = 1;
        // The user flag follows the link part directly, so its value of 9 comes back only if the
        // reader skipped exactly the right number of link bytes.
        k.m_wMask = GS_RARE_BOSS_MASTER | GS_RARE_USER_FLAG;
        k.m_wLinkKind = kind;
        k.m_cUserFlag = 9;
        QvMemPacket o = CommandWriting();
        ASSERT_TRUE(GsSyncWriteRareShowAttrib(&o, k));
        // Six bytes of head, two of link kind, nine more for kind 2 and one flag byte: 18 bytes
        // for kind 2 and 9 for kind 7.
        EXPECT_EQ(o.GetContentBytes(), 6 + 2 + (kind == 2 ? 9 : 0) + 1) << kind;
        QvMemPacket i = CommandReading(o);
        SGsRareShowAttrib kr;
        ASSERT_TRUE(GsSyncReadRareShowAttribHead(&i, &kr));
        ASSERT_TRUE(GsSyncReadRareShowAttribParts(&i, &kr));
        EXPECT_EQ(kr.m_cUserFlag, 9);
    }
    // One byte less removes just the dungeon flag, the last field. Everything before it still
    // reads, which makes the failure come at the very end of the parts.
    QvMemPacket cut = CommandReading(out, out.GetContentBytes() - 1);
    SGsRareShowAttrib c;
    ASSERT_TRUE(GsSyncReadRareShowAttribHead(&cut, &c));
    EXPECT_FALSE(GsSyncReadRareShowAttribParts(&cut, &c));
    EXPECT_TRUE(cut.IsError());
    EXPECT_EQ(c.m_strName, "Lin");   // what was read before the end stays
}

TEST(SyncCommandsTest, WalkBlockReadsItsSquareAndRefusesWhatCannotFit) {
    // n = 0 carries exactly one cell.
    SGsWalkBlock one{10, -20, 0, {1}};
    QvMemPacket out = CommandWriting();
    ASSERT_TRUE(GsSyncWriteWalkBlock(&out, one));
    // Only the cell counts as bit content; the position and n are in the byte part.
    EXPECT_EQ(out.GetContentBits(), 1);
    QvMemPacket in = CommandReading(out);
    SGsWalkBlock r;
    ASSERT_TRUE(GsSyncReadWalkBlock(&in, &r));
    EXPECT_EQ(r.m_nY, -20);
    EXPECT_EQ(r.m_cells, std::vector<uint8_t>{1});

    // The largest square a frame holds: n = 22, 45² = 2025 bits.
    SGsWalkBlock big{0, 0, 22, std::vector<uint8_t>(45 * 45, 0)};
    // Every third cell is blocked, 675 of 2025, so that lost or inverted bits show up in the
    // comparison.
    for (size_t i = 0; i < big.m_cells.size(); i += 3) big.m_cells[i] = 1;
    QvMemPacket outBig = CommandWriting();
    ASSERT_TRUE(GsSyncWriteWalkBlock(&outBig, big));
    QvMemPacket inBig = CommandReading(outBig);
    // Reuses the record from the one-cell block, so this also shows that a successful read
    // replaces the earlier cells.
    ASSERT_TRUE(GsSyncReadWalkBlock(&inBig, &r));
    EXPECT_EQ(r.m_cells, big.m_cells);

    struct Case {
        const char* what;
        uint16_t n;
        int32_t bitsPresent;
    };
    // The first three fail the range test on n, where 0xFFFF is -1 and 23 would need 47 * 47 =
    // 2209 bits. For 0x7FFF the side is 65535, whose square is 1 in 16 bits. The last has a
    // permitted n but needs 9 bits and gets 8.
    const Case refused[] = {
        {"negative n", 0xFFFF, 2040},
        {"n = 23 cannot fit a frame", 23, 2040},
        {"n that wraps in 16 bits", 0x7FFF, 2040},
        {"fewer bits than cells", 1, 8},
    };
    for (const Case& c : refused) {
        // The head is put together by hand because GsSyncWriteWalkBlock refuses such an n.
        QvMemPacket o = CommandWriting();
        GsPutU32(&o, 1);
        GsPutU32(&o, 2);
        GsPutU16(&o, c.n);
        // 256 bytes hold 2048 bits, enough to back the largest bit count in the table.
        std::vector<uint8_t> bits(256, 0);
        QvMemPacket i = FromBytes(std::vector<uint8_t>(o.GetBuffer(), o.GetBuffer() + o.GetContentBytes()), bits,
                                  c.bitsPresent);
        SGsWalkBlock w;
        EXPECT_FALSE(GsSyncReadWalkBlock(&i, &w)) << c.what;
        EXPECT_TRUE(i.IsError()) << c.what;
        EXPECT_TRUE(w.m_cells.empty()) << c.what;
    }
}

// Counts from the server are checked against the bytes left before anything
// is reserved: a lying count is refused, an honest one reads.
TEST(SyncCommandsTest, CreditAndWarAreaCountsAreCheckedAgainstTheBytes) {
    // The second value is the largest a 32-bit field can hold, so a reader that lost its upper
    // bytes would be noticed.
    const std::vector<SGsCredit> credits = {{1, 100}, {7, 0xFFFFFFFFu}};
    QvMemPacket out = CommandWriting();
    ASSERT_TRUE(GsSyncWriteCredits(&out, credits));
    QvMemPacket in = CommandReading(out);
    std::vector<SGsCredit> read;
    ASSERT_TRUE(GsSyncReadCredits(&in, &read));
    EXPECT_EQ(read, credits);

    const std::vector<uint32_t> areas = {3, 4, 5};
    QvMemPacket outW = CommandWriting();
    ASSERT_TRUE(GsSyncWriteWarAreas(&outW, areas));
    QvMemPacket inW = CommandReading(outW);
    std::vector<uint32_t> readW;
    ASSERT_TRUE(GsSyncReadWarAreas(&inW, &readW));
    EXPECT_EQ(readW, areas);

    // 3 is a believable count that is only slightly too large; the other two also test that the
    // size calculation does not wrap.
    for (uint32_t lie : {3u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        // Six bytes follow the count, one whole credit, while even a count of 3 needs 18.
        QvMemPacket c = FromBytes({uint8_t(lie), uint8_t(lie >> 8), uint8_t(lie >> 16), uint8_t(lie >> 24), 1, 0, 5,
                                   0, 0, 0});
        std::vector<SGsCredit> r = credits;
        EXPECT_FALSE(GsSyncReadCredits(&c, &r)) << lie;
        EXPECT_EQ(r, credits) << "a refused list changes nothing";
        // Eight bytes follow the count, two whole values, while a count of 3 needs 12.
        QvMemPacket w = FromBytes({uint8_t(lie), uint8_t(lie >> 8), uint8_t(lie >> 16), uint8_t(lie >> 24), 1, 0, 0,
                                   0, 2, 0, 0, 0});
        std::vector<uint32_t> rw;
        EXPECT_FALSE(GsSyncReadWarAreas(&w, &rw)) << lie;
    }
}

TEST(SyncCommandsTest, SmallCommandsRoundTripAndFailWhenShort) {
    QvMemPacket out = CommandWriting();
    // All bodies go into one packet back to back, and they must be read in this same order. A
    // reader that took the wrong number of bytes would spoil those after it. The percentage of -3
    // checks that the sign of a byte survives.
    GsSyncWriteShowAttrib(&out, SGsShowAttrib{5, -3, 40, 2});
    GsSyncWriteEnterEctype(&out, 3, 900);
    GsSyncWriteIdByte(&out, 8, 1);
    GsSyncWriteIdInt(&out, 9, -44);
    GsSyncWriteIdString(&out, 10, "cheap tea");
    GsSyncWritePetIds(&out, SGsPetIds{11, 0});
    GsSyncWritePkAttackers(&out, {"Ox", "Ma"});
    ASSERT_FALSE(out.IsError());
    const int32_t total = out.GetContentBytes();
    QvMemPacket in = CommandReading(out);
    SGsShowAttrib sa;
    ASSERT_TRUE(GsSyncReadShowAttrib(&in, &sa));
    EXPECT_EQ(sa.m_cHpPercent, -3);
    EXPECT_EQ(sa.m_cSecondPercent, 40);
    uint16_t ev = 0;
    int32_t id = 0, ival = 0;
    ASSERT_TRUE(GsSyncReadEnterEctype(&in, &ev, &id));
    EXPECT_EQ(id, 900);
    uint8_t b = 0;
    ASSERT_TRUE(GsSyncReadIdByte(&in, &id, &b));
    ASSERT_TRUE(GsSyncReadIdInt(&in, &id, &ival));
    EXPECT_EQ(ival, -44);
    std::string text;
    ASSERT_TRUE(GsSyncReadIdString(&in, &id, &text));
    EXPECT_EQ(text, "cheap tea");
    SGsPetIds pets;
    ASSERT_TRUE(GsSyncReadPetIds(&in, &pets));
    EXPECT_EQ(pets.m_nCombatId, 11);
    std::vector<std::string> names;
    ASSERT_TRUE(GsSyncReadPkAttackers(&in, &names));
    EXPECT_EQ(names, (std::vector<std::string>{"Ox", "Ma"}));
    // The readers together must use exactly what the writers produced: 7 + 6 + 5 + 8 + 16 + 8 + 11
    // = 61 bytes.
    EXPECT_EQ(in.GetBytePos(), total);
    // Nothing is left at this point, so one more id has to fail and set the packet's error.
    EXPECT_FALSE(GsSyncReadObjectId(&in, &id));
    EXPECT_TRUE(in.IsError());
}

TEST(SyncCommandsTest, UserActionEventsCarryTheirArgumentsThenTheSequence) {
    struct Case {
        SGsUserAction action;
        std::vector<uint8_t> bytes;
    };
    // Each action is paired with its exact bytes: the arguments, if it has some, then the
    // sequence. For instance -2.0f is 0xC0000000 and ends in 0xC0, and pose 0x0102 starts with
    // 0x02.
    const Case cases[] = {
        {{EGsUserEvent::MoveTo, 1.0f, -2.0f, 0, 0, 9}, {0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0, 9}},
        {{EGsUserEvent::PlayPose, 0, 0, 0x0102, 7, 12}, {0x02, 0x01, 7, 12}},
        {{EGsUserEvent::Sit, 0, 0, 0, 0, 126}, {126}},
        {{EGsUserEvent::ClearAction, 0, 0, 0, 0, 1}, {1}},
    };
    for (const Case& c : cases) {
        QvMemPacket out = CommandWriting();
        ASSERT_TRUE(GsSyncWriteUserAction(&out, c.action));
        EXPECT_EQ(std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetContentBytes()), c.bytes)
            << GsUserEventName(c.action.m_eKind);
        QvMemPacket in = CommandReading(out);
        SGsUserAction r;
        // The kind is handed over separately because it is not among the bytes. The full
        // comparison below works since fields the kind does not use are 0 in both records.
        ASSERT_TRUE(GsSyncReadUserAction(&in, c.action.m_eKind, &r));
        EXPECT_EQ(r, c.action);
    }
    EXPECT_STREQ(GsUserEventName(EGsUserEvent::PlayPose), "user_play_pose");
}

}  // namespace
