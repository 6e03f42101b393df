/*
 * Runs a channel with a plain function, a failing one, a member handler and a default handler.
 * Each handler appends a line to the shared g_calls, so a test can compare which ones ran and in
 * what order. The list outlives a single test, so a test clears it first. The log capture is
 * opened before the first dispatch and holds the text that the checks read.
 */
#include "cmd_channel.h"

#include "qv_mem_packet.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qv_base::QvMemPacket;

namespace {

std::vector<std::string> g_calls;

int PlainOk(QvMemPacket*) {
    g_calls.push_back("plain");
    return 0;
}
int PlainFails(QvMemPacket*) {
    g_calls.push_back("fails");
    return 1;
}
int Default(int32_t id, QvMemPacket*) {
    g_calls.push_back("default " + std::to_string(id));
    return 0;
}

struct Handler {
    int value = 0;
    int Read(QvMemPacket* packet) {
        // Reading into a member lets the test see that the call reached this very object.
        packet->ReadValue(value);
        g_calls.push_back("member " + std::to_string(value));
        return packet->IsError() ? 2 : 0;
    }
};

TEST(CCmdChannel, DispatchRunsTheFirstRecordOfAnIdAndPassesTheAnswerBack) {
    qv_test::ScopedLogCapture log(qv_test::ScopedLogCapture::Where::Root);
    g_calls.clear();
    CCmdChannel channel;
    Handler handler;
    EXPECT_TRUE(channel.RegisterCmd(5, &handler, &Handler::Read, "s2c_five", "d"));
    EXPECT_TRUE(channel.RegisterStaticCmd(5, &PlainOk, "s2c_five_again", ""));
    EXPECT_TRUE(channel.RegisterStaticCmd(6, &PlainFails, "s2c_five", ""));

    const int32_t value = 1234;
    QvMemPacket packet;
    // Four bytes hold one int32_t, so the first dispatch uses up the packet.
    ASSERT_TRUE(packet.LoadData(&value, 4, nullptr, 0));
    EXPECT_TRUE(channel.Dispatch(5, &packet));
    EXPECT_EQ(handler.value, 1234);
    EXPECT_FALSE(channel.Dispatch(5, &packet));   // nothing left to read: the handler answers 2
    EXPECT_FALSE(channel.Dispatch(6, &packet));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"member 1234", "member 0", "fails"}));
    EXPECT_EQ(log.Text(), "");   // a failing handler is not logged

    // Id 6 carries this name too, but the search by name stops at the first record, that of id 5.
    EXPECT_EQ(channel.FindCmdByName("s2c_five"), channel.FindCmd(5));
    EXPECT_EQ(channel.FindCmdByName("s2c_fiv"), nullptr);
    // The second record of id 5 is hidden from Dispatch, yet its own name still reaches it.
    EXPECT_TRUE(channel.DispatchByName("s2c_five_again", &packet));
    EXPECT_FALSE(channel.DispatchByName("missing", &packet));
    EXPECT_EQ(channel.FindCmd(5)->m_strDesc, "d");
}

TEST(CCmdChannel, UnknownIdIsLoggedWithTheChannelNameOrTakesTheDefault) {
    qv_test::ScopedLogCapture log(qv_test::ScopedLogCapture::Where::Root);
    g_calls.clear();
    CCmdChannel channel;
    QvMemPacket packet;
    EXPECT_FALSE(channel.Dispatch(77, &packet));
    EXPECT_EQ(log.Text(), "CCmdChannel: channel '' : Unknow cmd = '77'\n");
    channel.SetName("stage");
    EXPECT_FALSE(channel.Dispatch(-3, &packet));
    EXPECT_TRUE(log.Contains("channel 'stage' : Unknow cmd = '-3'"));
    channel.SetDefaultHandler(&Default);
    EXPECT_TRUE(channel.Dispatch(78, &packet));
    EXPECT_EQ(g_calls, std::vector<std::string>{"default 78"});
}

}  // namespace
