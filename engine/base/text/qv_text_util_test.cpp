/*
 * Checks the text tools from the outside with googletest, mostly by running tables of cases
 * through one loop, where SCOPED_TRACE names the case that failed. Parsing and translation results
 * are compared with literal expectations; checksums are compared with known values and with a slow
 * bitwise reference; the packers must restore generated data and refuse short buffers and damaged
 * streams. Bytes of a known value beyond a buffer's claimed capacity reveal writes past it. The
 * tests share helpers but no changing state, so they can run in any order.
 */
#include "qv_text_util.h"

#include "qv_archive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace qv_base {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Goes through GetCount and GetAt as a caller would and copies the texts, so the result can be
// compared by value and does not depend on the parser's buffer.
Entries EntriesOf(const QvParamString& params) {
    Entries out;
    for (int i = 0; i < params.GetCount(); ++i) {
        const char* name = nullptr;
        const char* value = nullptr;
        EXPECT_TRUE(params.GetAt(i, &name, &value));
        out.emplace_back(name, value);
    }
    return out;
}

TEST(QvParamString, ParsesEntriesAndStopsAtTheFirstFault) {
    struct Case {
        const char* text;
        Entries entries;
        bool error;
    };
    // In the error rows the entry list shows what survives: a bad name adds nothing, while a bad
    // quoted value leaves its name with an empty text.
    const Case cases[] = {
        {"", {}, false},
        {"ur;name=abc; port = 8888", {{"ur", ""}, {"name", "abc"}, {"port", "8888"}}, false},
        {"ur;", {{"ur", ""}}, false},
        {"  a = x y  ;b", {{"a", "x y"}, {"b", ""}}, false},
        {"a=\"x;y\";b=1", {{"a", "x;y"}, {"b", "1"}}, false},
        {"a=\"say \"\"hi\"\"\"", {{"a", "say \"hi\""}}, false},
        {"a=\"\";b", {{"a", ""}, {"b", ""}}, false},
        {"a=;b", {{"a", ""}, {"b", ""}}, false},
        {"a=1;-b=2;c=3", {{"a", "1"}}, true},              // a name cannot begin with "-"
        {"a=\"open;b=2", {{"a", ""}}, true},                // missing closing quote
        {"a=\"x\" junk;b=2", {{"a", ""}}, true},            // text after the closing quote
        {"a b=1", {}, true},                               // neither "=", ";" nor the end
        {"ip=127.0.0.1;port=80", {{"ip", "127.0.0.1"}, {"port", "80"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QvParamString params;
        ASSERT_TRUE(params.Parse(c.text));
        EXPECT_EQ(EntriesOf(params), c.entries);
        EXPECT_EQ(params.HasError(), c.error);
    }
    QvParamString params;
    EXPECT_FALSE(params.Parse(nullptr));
}

TEST(QvParamString, FindIgnoresCaseAndGetAtChecksRange) {
    QvParamString params("ur;Port=8888;port=1");
    const char* value = nullptr;
    ASSERT_TRUE(params.Find("UR", &value));
    EXPECT_STREQ(value, "");
    ASSERT_TRUE(params.Find("PORT", &value));
    EXPECT_STREQ(value, "8888");   // the first of that name
    EXPECT_FALSE(params.Find("ip", &value));
    EXPECT_FALSE(params.GetAt(3, nullptr, nullptr));
    EXPECT_FALSE(params.GetAt(-1, nullptr, nullptr));
    params.Clear();
    EXPECT_EQ(params.GetCount(), 0);
    EXPECT_FALSE(params.Find("ur", nullptr));
}

TEST(QvParamString, CommandLineFromArgumentsReadsBack) {
    // Item 0 is the program path and item 3 is empty; both vanish from the line, while item 2
    // carries two entries. In the last item the outer quotes delimit and each inner pair stands
    // for one quote, so the value is a q between two quotes.
    const char* argv[] = {"/opt/game/client", "ur", "ip=10.0.0.2;port=7000", "", "title=\"a; b\"", "x=\"\"\"q\"\"\""};
    const std::string line = qvJoinCommandLine(6, argv);
    EXPECT_EQ(line, "ur;ip=10.0.0.2;port=7000;title=\"a; b\";x=\"\"\"q\"\"\"");
    QvParamString params(line.c_str());
    EXPECT_FALSE(params.HasError()) << line;
    EXPECT_EQ(EntriesOf(params),
              (Entries{{"ur", ""}, {"ip", "10.0.0.2"}, {"port", "7000"}, {"title", "a; b"}, {"x", "\"q\""}}));
}

TEST(Split, PiecesFollowSeparatorsAndSkipFlag) {
    struct Case {
        const char* text;
        const char* seps;
        bool skip;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"a,,b", ",", false, {"a", "", "b"}}, {"a,,b", ",", true, {"a", "b"}},
        {"a,", ",", false, {"a"}},            {"", ",", false, {""}},
        {"", ",", true, {}},                  {"a;b,c", ",;", false, {"a", "b", "c"}},
        {",a", ",", false, {"", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.skip ? " skip" : ""));
        // The list starts with one item to prove that pieces are appended and that the returned
        // count leaves older items out.
        std::vector<std::string> out{"kept"};
        EXPECT_EQ(qvSplitString(c.text, c.seps, out, c.skip), int(c.pieces.size()));
        out.erase(out.begin());
        EXPECT_EQ(out, c.pieces);
    }
    std::vector<int> ints;
    // The piece "x" is not a number and becomes 0, so the count and the positions stay the same.
    EXPECT_EQ(qvSplitInt("1,x,3", ",", ints, false), 3);
    EXPECT_EQ(ints, (std::vector<int>{1, 0, 3}));
    std::vector<float> floats;
    EXPECT_EQ(qvSplitFloat("1.5 -2", " ", floats, true), 2);
    EXPECT_EQ(floats, (std::vector<float>{1.5f, -2.0f}));
}

// A loading archive over a fixed text.
class TextArchive : public QvArchive {
public:
    explicit TextArchive(std::string text) : m_text(std::move(text)) { SetLoading(true); }
    // Hands out what is left and raises the error on a short read, so a one-byte read at the end
    // returns 0 and makes ReadByte fail.
    int32_t Serialize(void* buffer, int32_t length) override {
        const int32_t n = std::min<int32_t>(length, int32_t(m_text.size() - m_pos));
        std::memcpy(buffer, m_text.data() + m_pos, n);
        m_pos += n;
        if (n < length) SetError();
        return n;
    }

private:
    std::string m_text;
    size_t m_pos = 0;
};

TEST(QvLexical, ReadsLinesSkippingEmptyOnesAndCutsLongOnes) {
    TextArchive archive("first\r\n\r\nsecond line that is long\nlast");
    QvLexical lexical(&archive);
    // Room for 7 bytes and a terminator: "first" fits, the 24-byte second line does not.
    char buffer[8];
    int length = 0;
    ASSERT_TRUE(lexical.ReadLine(buffer, sizeof buffer, &length));
    EXPECT_STREQ(buffer, "first");
    EXPECT_EQ(length, 5);
    ASSERT_TRUE(lexical.ReadLine(buffer, sizeof buffer, &length));
    EXPECT_STREQ(buffer, "second ");   // cut to size - 1, the rest dropped
    // Getting "last" here proves that the cut line was consumed up to its line end.
    EXPECT_EQ(lexical.ReadLine(), "last");
    // The last line has no line end, so the end was met while reading it and the flag is already
    // up although the line was delivered.
    EXPECT_TRUE(lexical.IsEnd());
    EXPECT_FALSE(lexical.ReadLine(buffer, sizeof buffer, &length));
    EXPECT_EQ(lexical.ReadLine(), "");

    QvLexical fromText("a\n\nb\n\n");
    EXPECT_EQ(fromText.ReadLine(), "a");
    EXPECT_EQ(fromText.ReadLine(), "b");
    // One '\n' is still unread after "b"; this call skips it, meets the end and returns an empty
    // string.
    EXPECT_EQ(fromText.ReadLine(), "");
    EXPECT_TRUE(fromText.IsEnd());
}

// The table is static so that the returned pointers outlive the call. A missing key gives null,
// which differs from "empty", whose text is present but has no bytes.
const char* Lookup(const char* key) {
    static const std::map<std::string, std::string> table = {
        {"name", "World"}, {"msg_name", "Msg"}, {"empty", ""}, {"x", "$L:name$"}};
    auto it = table.find(key);
    return it == table.end() ? nullptr : it->second.c_str();
}

TEST(Translate, ReplacesTokensOrFailsAsAWhole) {
    struct Case {
        const char* text;
        const char* prefix;
        int length;
        const char* result;
    };
    // One byte over the 200-byte key limit. It is a named string because the table below keeps
    // only its pointer.
    const std::string longKey = "$L:" + std::string(201, 'k') + "$";
    const Case cases[] = {
        {"Hello $L:name$!", nullptr, 12, "Hello World!"},
        {"Hello $L:name$!", "msg", 10, "Hello Msg!"},
        {"$L:empty$$L:name$", nullptr, 5, "World"},
        {"$L:x$", nullptr, 8, "$L:name$"},        // replacements are not scanned again
        {"no tokens $ L: $L", nullptr, 17, "no tokens $ L: $L"},
        {"", nullptr, 0, ""},
        {"Hello $L:name!", nullptr, -1, nullptr},  // not closed
        {"$L:missing$", nullptr, -1, nullptr},
        {"$L:name$", "a_prefix_of_21_bytes_", -1, nullptr},
        {longKey.c_str(), nullptr, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const int length = qvTranslateText(c.text, nullptr, Lookup, c.prefix);
        ASSERT_EQ(length, c.length);
        if (length < 0) continue;
        // Exactly the answer plus one byte, filled with '#', so the terminator can only come from
        // the writing pass.
        std::vector<char> out(length + 1, '#');
        EXPECT_EQ(qvTranslateText(c.text, out.data(), Lookup, c.prefix), length);
        EXPECT_STREQ(out.data(), c.result);
    }
    EXPECT_EQ(qvTranslateText("text", nullptr, nullptr, nullptr), -1);
}

TEST(Crc32, KnownValuesAndIncrementalForm) {
    EXPECT_EQ(qvCrc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(qvCrc32("", 0), 0u);
    EXPECT_EQ(qvCrc32("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
    // The same nine digits go in as 1 + 7 + 1 bytes, mixing the single-byte and block calls on one
    // state.
    uint32_t state;
    qvCrc32Init(&state);
    qvCrc32Byte(&state, '1');
    qvCrc32Update(&state, "2345678", 7);
    qvCrc32Byte(&state, '9');
    EXPECT_EQ(qvCrc32Final(&state), 0xCBF43926u);
}

TEST(Crc32, MatchesPublishedCheckValues) {
    std::string ascending;
    for (int i = 0; i < 32; ++i) ascending += char(i);
    std::string allBytes;
    for (int round = 0; round < 4; ++round)
        for (int i = 0; i < 256; ++i) allBytes += char(i);
    struct Case {
        // A std::string carries its length, which the rows with zero bytes need; a C string would
        // stop at the first one.
        std::string bytes;
        uint32_t crc;
    };
    const Case cases[] = {
        {"a", 0xE8B7BE43u},
        {"abc", 0x352441C2u},
        {"message digest", 0x20159D7Fu},
        {"abcdefghijklmnopqrstuvwxyz", 0x4C2750BDu},
        {std::string(32, '\0'), 0x190A55ADu},
        {std::string(32, '\xFF'), 0xFF6CAB0Bu},
        {ascending, 0x91267E8Au},
        {allBytes, 0xB70B4C26u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes.substr(0, 32)));
        EXPECT_EQ(qvCrc32(c.bytes.data(), c.bytes.size()), c.crc);
    }
}

// One bit at a time, as the polynomial defines it.
uint32_t BitwiseCrc32(const uint8_t* data, size_t length) {
    // Starts from all ones and inverts at the end, so no bytes give 0, in line with qvCrc32("",
    // 0). Each step shifts out the low bit and folds in the polynomial when that bit was 1.
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        c ^= data[i];
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

TEST(Crc32, AnyAlignmentAndAnySplitGiveTheOneShotValue) {
    std::vector<uint8_t> bytes(3000);
    uint32_t x = 7;
    for (uint8_t& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    // Lengths and start offsets that reach the word-at-a-time paths and their tails.
    for (size_t offset = 0; offset < 8; ++offset) {
        // The farthest read ends at 7 + 2989 = 2996, inside the 3000 bytes.
        for (size_t length : {size_t(0), size_t(1), size_t(3), size_t(7), size_t(8), size_t(15), size_t(31),
                              size_t(64), size_t(255), size_t(1000), size_t(2989)}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << " length " << length);
            EXPECT_EQ(qvCrc32(bytes.data() + offset, length), BitwiseCrc32(bytes.data() + offset, length));
        }
    }
    const uint32_t whole = qvCrc32(bytes.data(), bytes.size());
    for (size_t split : {size_t(0), size_t(1), size_t(5), size_t(8), size_t(33), size_t(1500), size_t(2999), size_t(3000)}) {
        SCOPED_TRACE(testing::Message() << "split at " << split);
        uint32_t state;
        qvCrc32Init(&state);
        qvCrc32Update(&state, bytes.data(), split);
        qvCrc32Update(&state, bytes.data() + split, 0);
        // Split 3000 leaves no byte for this call, and split 2999 leaves none for the next, hence
        // both guards.
        if (split < bytes.size()) qvCrc32Byte(&state, bytes[split]);
        if (split + 1 < bytes.size()) qvCrc32Update(&state, bytes.data() + split + 1, bytes.size() - split - 1);
        EXPECT_EQ(qvCrc32Final(&state), whole);
        EXPECT_EQ(state, whole);   // the final value is left in the state
    }
}

TEST(Hex, DigestAndFixedWidthCodes) {
    uint8_t digest[16] = {};
    char hex[33];
    qvDigestToHex(digest, hex, sizeof hex);
    EXPECT_STREQ(hex, std::string(32, '0').c_str());
    digest[0] = 0xAB;
    digest[15] = 0x01;
    EXPECT_EQ(qvDigestToHexString(digest), "ab000000000000000000000000000001");

    char out[16] = {};
    // The digits are read by the returned count, not up to a terminator. They are upper case here,
    // unlike those of the digest.
    EXPECT_EQ(qvHexEncode8(out, 0xA5), 2);
    EXPECT_EQ(std::string(out, 2), "A5");
    EXPECT_EQ(qvHexEncode16(out, 0x1F2E), 4);
    EXPECT_EQ(std::string(out, 4), "1F2E");
    EXPECT_EQ(qvHexEncode32(out, 0xDEADBEEF), 8);
    EXPECT_EQ(std::string(out, 8), "DEADBEEF");
    uint32_t v32 = 0;
    EXPECT_EQ(qvHexDecode32("deadBEEF", &v32), 8);
    EXPECT_EQ(v32, 0xDEADBEEFu);
    // The 7 is a marker: the 'G' makes the decode answer 0, and the value must stay untouched.
    uint16_t v16 = 7;
    EXPECT_EQ(qvHexDecode16("12G4", &v16), 0);
    EXPECT_EQ(v16, 7);
    uint8_t v8 = 0;
    EXPECT_EQ(qvHexDecode8("7f", &v8), 2);
    EXPECT_EQ(v8, 0x7F);

    char text[32];
    // Four hex digits give the byte count, then the bytes follow raw: 4 + 3 = 7.
    EXPECT_EQ(qvHexEncodeText(text, "abc", 3), 7);
    EXPECT_EQ(std::string(text, 7), "0003abc");
    char decoded[8];
    EXPECT_EQ(qvHexDecodeText(text, 7, decoded, sizeof decoded), 7);
    EXPECT_STREQ(decoded, "abc");
    std::string s;
    EXPECT_EQ(qvHexDecodeText("0002hi", 6, &s), 6);
    EXPECT_EQ(s, "hi");
    // A length that lies about the bytes present, or does not fit the output.
    EXPECT_EQ(qvHexDecodeText("0009abc", 7, decoded, sizeof decoded), 0);
    // The count is honest here, but 8 bytes leave no room for a terminator in decoded.
    EXPECT_EQ(qvHexDecodeText("0008abcdefgh", 12, decoded, sizeof decoded), 0);
    EXPECT_EQ(qvHexDecodeText("00", 2, &s), 0);
    // The count alone must cause the refusal, since neither the source nor the 32-byte output
    // holds 60000 bytes.
    EXPECT_EQ(qvHexEncodeText(text, "", 60000), 0);
}

std::vector<uint8_t> SampleData(size_t n) {
    std::vector<uint8_t> data(n);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 214013 + 2531011;
        // Every seventh byte is pseudo-random and the others cycle through 'a' to 'e', which
        // leaves repeats to compress without making the data uniform.
        data[i] = (i % 7 == 0) ? uint8_t(x >> 16) : uint8_t('a' + i % 5);
    }
    return data;
}

TEST(Compression, ZlibRoundTripAndBoundedFailures) {
    for (size_t n : {size_t(0), size_t(1), size_t(1000), size_t(70000)}) {
        SCOPED_TRACE(n);
        const auto data = SampleData(n);
        // For 70000 bytes this is 70000 + 700 + 64 = 70764, which leaves room for data that grows
        // when packed.
        std::vector<uint8_t> packed(n + n / 100 + 64);
        int packedLength = int(packed.size());
        ASSERT_TRUE(qvZlibCompress(data.data(), int(n), packed.data(), &packedLength));
        std::vector<uint8_t> out(n + 16, 0xEE);
        int outLength = int(n);
        ASSERT_TRUE(qvZlibUncompress(packed.data(), packedLength, out.data(), &outLength));
        EXPECT_EQ(outLength, int(n));
        EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
        EXPECT_EQ(out[n], 0xEE);
        // With 0 or 1 bytes, a capacity one short would be -1 or 0, so the failure checks start at
        // 2.
        if (n < 2) continue;
        // Capacity one byte short: refused, nothing past the capacity written.
        std::fill(out.begin(), out.end(), 0xEE);
        outLength = int(n) - 1;
        EXPECT_FALSE(qvZlibUncompress(packed.data(), packedLength, out.data(), &outLength));
        EXPECT_EQ(out[n - 1], 0xEE);
        // Truncated input.
        outLength = int(n);
        EXPECT_FALSE(qvZlibUncompress(packed.data(), packedLength / 2, out.data(), &outLength));
    }
    const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t out[16];
    int outLength = sizeof out;
    EXPECT_FALSE(qvZlibUncompress(junk, sizeof junk, out, &outLength));
}

TEST(Compression, LzoRoundTripAndBoundedFailures) {
    for (size_t n : {size_t(0), size_t(1), size_t(1000), size_t(70000)}) {
        SCOPED_TRACE(n);
        const auto data = SampleData(n);
        std::vector<uint8_t> packed(qvLzoCompressBound(int(n)));
        const int packedLength = qvLzoCompress(data.data(), int(n), packed.data(), int(packed.size()));
        ASSERT_GT(packedLength, 0);
        std::vector<uint8_t> out(n + 16, 0xEE);
        ASSERT_EQ(qvLzoDecompress(packed.data(), packedLength, out.data(), int(n)), int(n));
        EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
        EXPECT_EQ(out[n], 0xEE);
        if (n < 2) continue;
        std::fill(out.begin(), out.end(), 0xEE);
        EXPECT_EQ(qvLzoDecompress(packed.data(), packedLength, out.data(), int(n) - 1), -1);
        EXPECT_EQ(out[n - 1], 0xEE);
        EXPECT_EQ(qvLzoDecompress(packed.data(), packedLength - 1, out.data(), int(n)), -1);
        // Bytes after the end of the stream: the input was not what was packed.
        std::vector<uint8_t> trailing(packed.begin(), packed.begin() + packedLength);
        trailing.push_back(0);
        // The capacity has 16 spare bytes, so the extra input byte is the only reason left to
        // refuse.
        EXPECT_EQ(qvLzoDecompress(trailing.data(), int(trailing.size()), out.data(), int(n) + 16), -1);
    }
    // A stream that claims a long literal run it does not contain.
    const uint8_t lying[] = {0x11 + 200, 'a', 'b'};
    uint8_t out[64];
    EXPECT_EQ(qvLzoDecompress(lying, sizeof lying, out, sizeof out), -1);
    EXPECT_EQ(qvLzoDecompress(lying, 0, out, sizeof out), -1);   // no stream at all
    uint8_t small[4];
    // Eight different letters hold no repeat to exploit, so 4 bytes cannot take them and the call
    // must answer -1.
    EXPECT_EQ(qvLzoCompress("abcdefgh", 8, small, sizeof small), -1);
}

}  // namespace
}  // namespace qv_base
