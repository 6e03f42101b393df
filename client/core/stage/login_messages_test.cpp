/*
 * Checks the login messages from both ends. What the client sends is compared with literal byte
 * lists. What the server sends is written by its test writer into one packet, carried into a
 * second by Reload and read back, then cut short or spoiled to show that the reader refuses it.
 * The login sum is compared with a separate MD5 kept here. Writers that put a message id start the
 * packet themselves, while those that write only the fields after the id need BeginWrite called
 * first.
 */
#include "login_messages.h"

#include "qv_mem_packet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using qv_base::QvMemPacket;

namespace {

// Copies the byte part only. Bits are kept in a buffer of their own, so this suits messages made
// of whole bytes and would not show the flags of a world list.
std::vector<uint8_t> PacketBytes(const QvMemPacket& packet) {
    const uint8_t* data = packet.GetBuffer();
    return std::vector<uint8_t>(data, data + packet.GetBytePos());
}

// Turns what a writer made into a packet to read, as the socket delivers it.
void Reload(QvMemPacket& written, QvMemPacket& reading) {
    // Bytes and bits are two separate streams, each loaded with its own length. ASSERT_TRUE
    // returns from the function it stands in, which is why this helper has to be void.
    ASSERT_TRUE(reading.LoadData(written.GetBuffer(), written.GetBytePos(), written.GetBitBuffer(),
                                 written.GetBitPos()));
    reading.BeginRead();
}

// An independent MD5 (RFC 1321, written from the sine table) so the login sum
// is not checked against the code that computes it.
struct TestMd5 {
    static std::array<uint8_t, 16> Sum(const std::vector<uint8_t>& input) {
        static const uint32_t SHIFT[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                           5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                           4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                           6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
        uint32_t k[64];
        // Each constant is the whole part of |sin(i + 1)| times 2^32, with the angle in radians.
        // For i = 0, sin(1) = 0.84147... gives 0xd76aa478.
        for (int i = 0; i < 64; ++i) k[i] = uint32_t(std::floor(std::fabs(std::sin(double(i + 1))) * 4294967296.0));
        std::vector<uint8_t> data = input;
        // Taken before the padding is added, because the length field counts the message alone.
        const uint64_t bits = uint64_t(input.size()) * 8;
        // Padding is one 0x80 byte, then zeros up to 56 modulo 64, which leaves 8 bytes for the
        // length. The 6 bytes of "secret" become 6 + 1 + 49 = 56, and with the length one block of
        // 64. The 80 byte is added even to an empty input.
        data.push_back(0x80);
        while (data.size() % 64 != 56) data.push_back(0);
        // Low byte first: 6 bytes are 48 bits, stored as 0x30 and seven zeros.
        for (int i = 0; i < 8; ++i) data.push_back(uint8_t(bits >> (8 * i)));
        uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
        for (size_t block = 0; block < data.size(); block += 64) {
            uint32_t m[16];
            // Copies words in the machine's own byte order, which is the order MD5 wants on a
            // little-endian machine.
            for (int i = 0; i < 16; ++i) std::memcpy(&m[i], &data[block + i * 4], 4);
            uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
            for (int i = 0; i < 64; ++i) {
                uint32_t f;
                int g;
                // Each group of 16 steps mixes with its own function and visits the 16 message
                // words in its own order. Step 16 takes word (5 * 16 + 1) % 16 = 1, step 17 takes
                // word 6, step 32 takes word 5 and step 48 takes word 0.
                if (i < 16) { f = (b & c) | (~b & d); g = i; }
                else if (i < 32) { f = (d & b) | (~d & c); g = (5 * i + 1) % 16; }
                else if (i < 48) { f = b ^ c ^ d; g = (3 * i + 5) % 16; }
                else { f = c ^ (b | ~d); g = (7 * i) % 16; }
                // The old d is kept because it becomes a only after the sum below has used the old
                // a.
                const uint32_t next = d;
                d = c;
                c = b;
                const uint32_t x = a + f + k[i] + m[g];
                // A left rotation. The shifts run from 4 to 23, so neither half shifts by 0 or 32,
                // and a shift by 32 would be undefined.
                b = b + ((x << SHIFT[i]) | (x >> (32 - SHIFT[i])));
                a = next;
            }
            // The block's result is added to the state it started from, and the next block
            // continues from that sum.
            h[0] += a; h[1] += b; h[2] += c; h[3] += d;
        }
        std::array<uint8_t, 16> out{};
        std::memcpy(out.data(), h, 16);   // little-endian words, as the digest's bytes
        return out;
    }
};

}  // namespace

TEST(LoginMessages, ClientMessagesHaveTheirExactBytes) {
    QvMemPacket packet;
    // The id 1004 is 0x03EC, sent low byte first as EC 03. The name's 16-bit length counts the
    // closing zero, so "Li" gives 03 00 4C 69 00. The last four bytes are school, sex, head and
    // hair; head goes before hair, unlike the order in SRoleInfo.
    ASSERT_TRUE(WriteCreateRole(&packet, "Li", 1, 0, 2, 3));
    EXPECT_EQ(PacketBytes(packet), (std::vector<uint8_t>{0xEC, 0x03, 0x03, 0x00, 0x4C, 0x69, 0x00, 0x01, 0x00, 0x02, 0x03}));

    // The same packet is used again without a reset, so bytes left by the message before would
    // show up here. The id 5004 is 0x138C.
    ASSERT_TRUE(WriteSelectWorld(&packet, 0x04030201, 0x08070605));
    EXPECT_EQ(PacketBytes(packet), (std::vector<uint8_t>{0x8C, 0x13, 1, 2, 3, 4, 5, 6, 7, 8}));

    // Eight different bytes, so a swapped or shortened half of the id cannot pass unnoticed.
    const int64_t dbId = 0x0102030405060708;
    ASSERT_TRUE(WriteEnterGame(&packet, dbId));
    EXPECT_EQ(PacketBytes(packet), (std::vector<uint8_t>{0xEB, 0x03, 8, 7, 6, 5, 4, 3, 2, 1}));
    ASSERT_TRUE(WriteDeleteRole(&packet, dbId));
    EXPECT_EQ(PacketBytes(packet), (std::vector<uint8_t>{0xED, 0x03, 8, 7, 6, 5, 4, 3, 2, 1}));

    // The list query has no 16-bit message id; its single byte is the whole message.
    ASSERT_TRUE(WriteListQuery(&packet));
    EXPECT_EQ(PacketBytes(packet), (std::vector<uint8_t>{12}));

    // The first two parts are little-endian words, while the third is eight raw bytes kept in
    // their order.
    SLoginTicket ticket{0x11, 0x22, {1, 2, 3, 4, 5, 6, 7, 8}};
    ASSERT_TRUE(WriteTicket(&packet, ticket));
    EXPECT_EQ(PacketBytes(packet), (std::vector<uint8_t>{0xEA, 0x03, 0x11, 0, 0, 0, 0x22, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(LoginMessages, PinIsTheLowerCaseHexDigestOfTheDigits) {
    EXPECT_EQ(PinDigest("1234"), "81dc9bdb52d04dc20036dbd8313ed055");
    QvMemPacket packet;
    ASSERT_TRUE(WritePin(&packet, PinDigest("1234").c_str()));
    const std::vector<uint8_t> bytes = PacketBytes(packet);
    // Two bytes of id, two of length, then 32 hex characters and a closing zero: 37 bytes.
    ASSERT_EQ(bytes.size(), 2u + 2u + 33u);
    EXPECT_EQ(bytes[0], 0x8A);
    EXPECT_EQ(bytes[1], 0x13);
    // Skips the id and the length in front and the closing zero at the end.
    EXPECT_EQ(std::string(bytes.begin() + 4, bytes.end() - 1), "81dc9bdb52d04dc20036dbd8313ed055");
}

TEST(LoginMessages, LoginValuesAreTheNonceSumOfThePasswordDigest) {
    const struct {
        std::vector<uint8_t> password;
        uint8_t nonceSeed;
    } cases[] = {{{'s', 'e', 'c', 'r', 'e', 't'}, 1}, {{}, 0}, {{0xC4, 0xE3, 0xBA, 0xC3}, 200}};
    for (const auto& c : cases) {
        LoginNonce nonce;
        // The cast wraps at 256, so seed 200 gives 200, 237, 18 and so on, with high and low bytes
        // mixed.
        for (size_t i = 0; i < nonce.size(); ++i) nonce[i] = uint8_t(c.nonceSeed + i * 37);
        uint32_t values[LOGIN_VALUE_COUNT];
        // Filled with a non-zero pattern so that the zeros expected in the last three values must
        // have been written by the call.
        std::memset(values, 0xAB, sizeof(values));
        ComputeLoginValues(nonce, c.password.data(), c.password.size(), values);

        const std::array<uint8_t, 16> inner = TestMd5::Sum(c.password);
        std::vector<uint8_t> outerInput(nonce.begin(), nonce.end());
        outerInput.insert(outerInput.end(), inner.begin(), inner.end());
        const std::array<uint8_t, 16> expected = TestMd5::Sum(outerInput);
        for (int word = 0; word < 4; ++word) {
            uint32_t value = 0;
            // Builds the word by shifts, low byte first, so the expected value does not depend on
            // the machine's byte order.
            for (int b = 0; b < 4; ++b) value |= uint32_t(expected[word * 4 + b]) << (8 * b);
            EXPECT_EQ(values[word], value) << "word " << word;
        }
        EXPECT_EQ(values[4], 0u);
        EXPECT_EQ(values[5], 0u);
        EXPECT_EQ(values[6], 0u);
    }
}

TEST(LoginMessages, LoginPutsTheAccountBetweenValuesThreeAndFour) {
    // Seven different values, so any exchange of places around the account changes the bytes.
    const uint32_t values[LOGIN_VALUE_COUNT] = {1, 2, 3, 4, 5, 6, 7};
    QvMemPacket packet;
    ASSERT_TRUE(WriteLogin(&packet, values, "ab"));
    std::vector<uint8_t> expected = {0x89, 0x13, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 3, 0, 'a', 'b', 0,
                                     4,    0,    0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0};
    EXPECT_EQ(PacketBytes(packet), expected);
}

TEST(LoginMessages, LoginStartTakesOnlyASixteenByteNonce) {
    LoginNonce nonce;
    for (size_t i = 0; i < nonce.size(); ++i) nonce[i] = uint8_t(i + 1);
    QvMemPacket written, reading;
    ASSERT_TRUE(WriteLoginStart(&written, nonce));
    Reload(written, reading);
    uint16_t id = 0;
    // The id has to be taken off first, because ReadLoginStart begins at the length.
    ASSERT_TRUE(reading.ReadValue(id));
    EXPECT_EQ(id, MSG_LOGIN_START);
    LoginNonce read{};
    ASSERT_TRUE(ReadLoginStart(&reading, &read));
    EXPECT_EQ(read, nonce);

    // Nothing, one byte too few and one too many. With 17 there are enough bytes for a nonce, yet
    // the length must match exactly.
    for (int length : {0, 15, 17}) {
        std::vector<uint8_t> data(size_t(length), 7);
        written.BeginWrite();
        written.WriteBlock(data.data(), length);
        Reload(written, reading);
        EXPECT_FALSE(ReadLoginStart(&reading, &read)) << length;
    }
}

TEST(LoginMessages, ListReplyGivesTheGateOrRefuses) {
    QvMemPacket packet;
    // Code 12, then length 10 for nine characters and a closing zero, then port B8 22 = 0x22B8 =
    // 8888, then one more byte.
    const std::vector<uint8_t> reply = {0x0C, 0x0A, 0x00, '1', '2', '7', '.', '0', '.', '0', '.', '1', 0x00, 0xB8, 0x22, 0x00};
    ASSERT_TRUE(packet.LoadData(reply.data(), int32_t(reply.size()), nullptr, 0));
    std::string host;
    uint16_t port = 0;
    ASSERT_TRUE(ReadListReply(&packet, &host, &port));
    EXPECT_EQ(host, "127.0.0.1");
    EXPECT_EQ(port, 8888);

    std::vector<uint8_t> wrongCode = reply;
    wrongCode[0] = 0x0B;
    // Only the byte after the port is missing here, so the reader must insist on that one too.
    std::vector<uint8_t> shortReply(reply.begin(), reply.end() - 1);
    for (const auto& bad : {wrongCode, shortReply}) {
        ASSERT_TRUE(packet.LoadData(bad.data(), int32_t(bad.size()), nullptr, 0));
        // A refusal must leave the caller's host as it was.
        host = "kept";
        EXPECT_FALSE(ReadListReply(&packet, &host, &port));
        EXPECT_EQ(host, "kept");
    }
}

TEST(LoginMessages, WorldListRoundTripsAndRefusesACutList) {
    // The second entry has an empty text, a zero id and a clear flag, so values that look like
    // nothing must still not end the list.
    const std::vector<SWorldEntry> worlds = {{"east", "new", 1, 2, true, 3}, {"west", "", 0, 9, false, 0}};
    QvMemPacket written, reading;
    written.BeginWrite();
    ASSERT_TRUE(WriteWorldList(&written, worlds));
    Reload(written, reading);
    std::vector<SWorldEntry> read;
    ASSERT_TRUE(ReadWorldList(&reading, &read));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].strName, "east");
    EXPECT_EQ(read[0].strText, "new");
    EXPECT_EQ(read[0].dwIdA, 1u);
    EXPECT_EQ(read[0].dwIdB, 2u);
    EXPECT_TRUE(read[0].bFlag);
    EXPECT_EQ(read[0].cStatus, 3);
    EXPECT_EQ(read[1].dwIdB, 9u);
    EXPECT_FALSE(read[1].bFlag);

    // No entries: one 0 bit.
    written.BeginWrite();
    // The vector still holds two worlds from the read above, so finding it empty shows that the
    // reader replaces the old content.
    ASSERT_TRUE(WriteWorldList(&written, {}));
    Reload(written, reading);
    EXPECT_TRUE(ReadWorldList(&reading, &read));
    EXPECT_TRUE(read.empty());

    // PacketBytes cut in the second entry; and no closing bit at all.
    written.BeginWrite();
    ASSERT_TRUE(WriteWorldList(&written, worlds));
    // The bits are complete here and only the bytes run out.
    ASSERT_TRUE(reading.LoadData(written.GetBuffer(), written.GetBytePos() - 3, written.GetBitBuffer(),
                                 written.GetBitPos()));
    EXPECT_FALSE(ReadWorldList(&reading, &read));
    // Now the bytes are complete and the last bit is gone. Without the closing 0 the reader cannot
    // know that the list has ended, so it must refuse although both entries are whole.
    ASSERT_TRUE(reading.LoadData(written.GetBuffer(), written.GetBytePos(), written.GetBitBuffer(),
                                 written.GetBitPos() - 1));
    EXPECT_FALSE(ReadWorldList(&reading, &read));
}

TEST(LoginMessages, RedirectReadsTicketHostAndPort) {
    SRedirect redirect{{7, 8, {1, 2, 3, 4, 5, 6, 7, 8}}, "10.0.0.2", 9000};
    QvMemPacket written, reading;
    written.BeginWrite();
    ASSERT_TRUE(WriteRedirect(&written, redirect));
    Reload(written, reading);
    SRedirect read;
    ASSERT_TRUE(ReadRedirect(&reading, &read));
    EXPECT_EQ(read.ticket.dwFirst, 7u);
    EXPECT_EQ(read.ticket.dwSecond, 8u);
    EXPECT_EQ(read.ticket.third, redirect.ticket.third);
    EXPECT_EQ(read.strHost, "10.0.0.2");
    EXPECT_EQ(read.wPort, 9000);

    // One byte short, and no bit part, since the full message needs none.
    ASSERT_TRUE(reading.LoadData(written.GetBuffer(), written.GetBytePos() - 1, nullptr, 0));
    read.strHost = "kept";
    EXPECT_FALSE(ReadRedirect(&reading, &read));
    EXPECT_EQ(read.strHost, "kept");
}

TEST(LoginMessages, RoleListRoundTripsAndRefusesRecordsOutOfRange) {
    SRoleInfo role;
    role.dbid = 0x1122334455667788;
    role.strName = "Li";
    // School 4, sex 1 and hair 4 are the highest values allowed, so this record also shows that
    // the limits are inclusive.
    role.nParty = 4;
    role.cSex = 1;
    role.cHair = 4;
    role.cHead = 3;
    role.nLevel = 12;
    role.equipment.SetDict().GetOrAdd("weapon")->SetInt(301);
    QvMemPacket written, reading;
    written.BeginWrite();
    ASSERT_TRUE(WriteRoleList(&written, {role}, {role.dbid, 100, 200}));
    Reload(written, reading);
    std::vector<SRoleInfo> roles;
    SRoleListTail tail;
    ASSERT_TRUE(ReadRoleList(&reading, &roles, &tail));
    ASSERT_EQ(roles.size(), 1u);
    EXPECT_EQ(roles[0].dbid, role.dbid);
    EXPECT_EQ(roles[0].strName, "Li");
    EXPECT_EQ(roles[0].nParty, 4);
    EXPECT_EQ(roles[0].cSex, 1);
    EXPECT_EQ(roles[0].cHair, 4);
    EXPECT_EQ(roles[0].cHead, 3);
    EXPECT_EQ(roles[0].nLevel, 12);
    // Stops the test here if the value came back as something other than a dictionary, since the
    // next line follows the pointer.
    ASSERT_NE(roles[0].equipment.GetDict(), nullptr);
    EXPECT_EQ(roles[0].equipment.GetDict()->GetInt("weapon"), 301);
    EXPECT_EQ(tail.nSelectDbId, role.dbid);
    EXPECT_EQ(tail.dwServerTime, 100u);
    EXPECT_EQ(tail.dwCalendarTime, 200u);

    // School 5, hair 5 and head 7 lie outside the record.
    for (auto spoil : {+[](SRoleInfo& r) { r.nParty = 5; }, +[](SRoleInfo& r) { r.cHair = 5; },
                       +[](SRoleInfo& r) { r.cHead = 7; }}) {
        // A fresh copy each time, so exactly one field is out of range and the refusal can be put
        // down to it. The unary plus above turns the lambdas into plain function pointers, giving
        // the list one common type.
        SRoleInfo bad = role;
        spoil(bad);
        written.BeginWrite();
        // The writer does not check the limits and has to succeed, otherwise the bad record would
        // never reach the reader.
        ASSERT_TRUE(WriteRoleList(&written, {bad}, {}));
        Reload(written, reading);
        EXPECT_FALSE(ReadRoleList(&reading, &roles, &tail));
    }
    // A count that promises more records than follow.
    written.BeginWrite();
    // The count byte is the whole message: three records promised, none present.
    written.WriteValue(uint8_t(3));
    Reload(written, reading);
    EXPECT_FALSE(ReadRoleList(&reading, &roles, &tail));
}

TEST(LoginMessages, FolderNamesStayInsideAndApartByCase) {
    const struct {
        const char* name;
        const char* folder;
    } cases[] = {
        {"li_wei-2", "li_wei-2"},
        {"Li", "%4Ci"},
        {"..", "%2E%2E"},
        {"a/b\\c:d", "a%2Fb%5Cc%3Ad"},
        {"\xC4\xE3", "%C4%E3"},
        {"", "%"},
    };
    // '.', '/', '\' and ':' are 2E, 2F, 5C and 3A in hex, so no name can climb to a parent or
    // split into a path. A bare "%" stands for the empty name alone, because a real percent sign
    // is written as %25.
    for (const auto& c : cases) EXPECT_EQ(SafeFolderName(c.name), c.folder) << c.name;
    EXPECT_NE(SafeFolderName("Li"), SafeFolderName("li"));
}
