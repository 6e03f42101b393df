/*
 * Tests the count clamping, the bounded name copy and the dialogue entry text at the sizes where
 * their answers change. The first two run over tables of cases; the entry text test first loads a
 * small message table from a scratch folder, since its fonts and text are looked up by key, and
 * releases it at the end.
 */
#include "gs_config.h"

#include "qv_mem_packet.h"
#include "qv_test_files.h"
#include "res_language.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(GsConfig, ClampCountBoundsByArrayAndBytes) {
    qv_base::QvMemPacket packet(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    const char bytes[40] = {};
    ASSERT_TRUE(packet.LoadData(bytes, sizeof bytes, nullptr, 0));
    struct Case { int32_t count; int32_t most; int32_t least; bool ok; int32_t kept; };
    // The packet holds 40 bytes and none are read: 4 records of 10 bytes fit exactly, 5 would need
    // 50. The last case is cut to 256 first and still fails, and the count keeps the cut value.
    const Case cases[] = {
        {-5, 22, 10, true, 0}, {30, 22, 1, true, 22}, {4, 22, 10, true, 4}, {5, 22, 10, false, 5},
        {2147483647, 256, 1, false, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        int32_t count = c.count;
        EXPECT_EQ(gs_config::ClampCount(packet, &count, c.most, c.least), c.ok);
        EXPECT_EQ(count, c.kept);
    }
    EXPECT_EQ(gs_config::CountToWrite(-1, 22), 0);
    EXPECT_EQ(gs_config::CountToWrite(30, 22), 22);
}

TEST(GsConfig, CopyNameNeverEndsInALeadByte) {
    struct Case { std::string text; size_t size; std::string kept; };
    // Size 4 leaves 3 bytes of text: the pair after "ab" would need 4 and is dropped whole, the
    // pair after "a" ends at 3 and stays.
    const Case cases[] = {
        {"abc", 32, "abc"}, {"abcdef", 4, "abc"}, {"ab\xC4\xE3", 4, "ab"}, {"a\xC4\xE3", 4, "a\xC4\xE3"},
        {"\xC4", 4, "\xC4"},   // a lone lead byte at the end is copied as it stands (nothing follows it)
        {"", 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char out[32];
        gs_config::CopyName(out, c.size, c.text.c_str());
        EXPECT_EQ(std::string(out), c.kept);
    }
    // Filled first, so the empty result shows that a null text still writes the terminator.
    char out[4] = "xyz";
    gs_config::CopyName(out, nullptr);
    EXPECT_STREQ(out, "");
}

}  // namespace

namespace {

TEST(GsConfig, EntryTextEscapesItsTextsAndIsRefusedWhole) {
    qv_test::ScratchDir dir{"qv_game_gs_config"};
    // The CSV quoting turns the last field into a"b<c&d, so one message holds three characters to
    // escape.
    ASSERT_TRUE(qv_test::WriteFile(dir / "message.csv",
                                   "STRID,LAN\r\nfont_title,fntTitle\r\nfont_s_17,17\r\nmsg_cfg_test,\"a\"\"b<c&d\"\r\n"));
    ASSERT_TRUE(AddLanguageTable((dir.Path() / "message.csv").string().c_str(), nullptr));
    char buffer[256];
    ASSERT_TRUE(gs_config::CommandEntryText("msg_cfg_test", "cmd", buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer), "<Line/><Line><Items> <Item type=\"TEXT\" font=\"fntTitle\" fontsize=\"17\" "
                                   "text=\"a&quot;b&lt;c&amp;d\" hlink=\"String:cmd:NA?NA=0\" /> </Items></Line>");
    const size_t whole = std::strlen(buffer);
    char exact[256];
    EXPECT_FALSE(gs_config::CommandEntryText("msg_cfg_test", "cmd", exact, int32_t(whole)));   // no room for the zero
    EXPECT_STREQ(exact, "");
    EXPECT_TRUE(gs_config::CommandEntryText("msg_cfg_test", "cmd", exact, int32_t(whole + 1)));
    EXPECT_FALSE(gs_config::CommandEntryText("msg_cfg_test", "cmd", nullptr, 10));
    ReleaseLanguageTables();
}

}  // namespace
