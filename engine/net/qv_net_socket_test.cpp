/*
 * Runs the socket class against real loopback sockets, with a scripted peer as the other end for
 * streams. Binds meant to succeed ask for port 0, and a test that needs the chosen port reads it
 * back. As the calls answer at once, a test first waits, with a bound, until the handle is ready
 * and only then checks the result.
 */
#include "qv_net_socket.h"

#include "qv_net_test_peer.h"
#include "qv_sys_socket.h"

#include <gtest/gtest.h>

#include <string>

using namespace qv_net_test;

TEST(QV_NetSocket, NamesNestAndAreCut) {
    QV_NetSocket socket;
    EXPECT_STREQ(socket.GetName(), "QvNet");
    EXPECT_EQ(socket.GetKindId(), 1);
    socket.SetName(7, "a");
    socket.SetName(8, "b");
    EXPECT_STREQ(socket.GetName(), "QvNet(a)(b)");
    EXPECT_EQ(socket.GetKindId(), 8);
    socket.SetName(9, nullptr);
    EXPECT_STREQ(socket.GetName(), "QvNet(a)(b)");
    socket.SetName(9, std::string(300, 'x').c_str());
    // The name so far has 11 characters and the opening parenthesis makes 12, so 115 of the 300
    // x's fit before the cut at 127 and the closing parenthesis is lost.
    EXPECT_EQ(std::string(socket.GetName()).size(), 127u);
    EXPECT_EQ(std::string(socket.GetName()).substr(0, 13), "QvNet(a)(b)(x");
}

TEST(QV_NetSocket, BindRules) {
    LogCapture log;
    QV_NetSocket any;
    ASSERT_TRUE(any.Create(QV_NET_KIND_TCP));
    ASSERT_TRUE(any.Bind("localhost", 0));   // every local address, not only loop-back
    char text[QV_NET_NAME_SIZE] = {};
    int port = 0;
    ASSERT_TRUE(any.GetLocalAddress(text, &port, nullptr));
    EXPECT_STREQ(text, "0.0.0.0");
    EXPECT_GT(port, 0);

    QV_NetSocket loop;
    ASSERT_TRUE(loop.Create(QV_NET_KIND_TCP));
    ASSERT_TRUE(loop.Bind("127.0.0.1", 0));
    ASSERT_TRUE(loop.GetLocalAddress(text, nullptr, nullptr));
    EXPECT_STREQ(text, "127.0.0.1");

    QV_NetSocket named;
    ASSERT_TRUE(named.Create(QV_NET_KIND_TCP));
    named.SetName(2, "game");
    EXPECT_FALSE(named.Bind("example", 4000));   // names are not resolved for binding
    EXPECT_TRUE(log.Contains("QvNet(game): bind socket error, IP=example, Port=4000\n"));
    // Without a handle the bind fails, and the log line shows a null host as "none".
    QV_NetSocket none;
    EXPECT_FALSE(none.Bind(nullptr, 0));
    EXPECT_TRUE(log.Contains("QvNet: bind socket error, IP=none, Port=0\n"));
}

TEST(QV_NetSocket, ReadsAndWritesWithoutWaiting) {
    TestPeer peer;
    ASSERT_TRUE(peer.Listen());
    QV_NetSocket socket;
    ASSERT_TRUE(socket.Create(QV_NET_KIND_TCP));
    ASSERT_TRUE(socket.Connect("127.0.0.1", peer.Port(), 0));
    ASSERT_TRUE(peer.Accept());
    // Connect may return while the handshake still runs. Writable means it has ended, in success
    // or failure, so the pending error is checked next.
    ASSERT_TRUE(PumpUntil([] {}, [&] { return socket.CanWrite(); }));
    EXPECT_FALSE(socket.HasError());
    EXPECT_EQ(socket.TakeError(), QvSysSocketError::None);

    uint8_t buffer[16];
    EXPECT_EQ(socket.Recv(buffer, sizeof buffer), 0);   // nothing readable: 0, not a failure
    ASSERT_EQ(socket.Send("abc", 3), 3);
    // Receive(0) does not wait; the pause between rounds comes from PumpUntil watching the peer's
    // handle.
    ASSERT_TRUE(PumpUntil([&] { peer.Receive(0); }, [&] { return peer.Received().size() == 3; }, {peer.Handle()}));

    char text[QV_NET_NAME_SIZE];
    uint32_t address = 0;
    int port = 0;
    ASSERT_TRUE(socket.GetPeerAddress(text, &address, &port));
    EXPECT_STREQ(text, "127.0.0.1");
    EXPECT_EQ(port, peer.Port());

    peer.Send({9, 8});
    int handle = socket.GetHandle();
    // Recv also answers 0 for bytes still on their way, so the wait keeps the next check from
    // running early.
    ASSERT_EQ(qvSysSocketWaitReadable(&handle, 1, 2000), 1);
    EXPECT_EQ(socket.Recv(buffer, sizeof buffer), 2);
    peer.CloseConnection();
    // A close makes the handle readable too; without this wait Recv could run before it arrives
    // and answer 0.
    ASSERT_EQ(qvSysSocketWaitReadable(&handle, 1, 2000), 1);
    EXPECT_EQ(socket.Recv(buffer, sizeof buffer), -1);   // a closed peer is a failure
}

TEST(QV_NetSocket, AcceptWithNothingPendingAnswersMinusOne) {
    LogCapture log;
    QV_NetSocket listener;
    ASSERT_TRUE(listener.Create(QV_NET_KIND_TCP));
    ASSERT_TRUE(listener.Bind("127.0.0.1", 0));
    ASSERT_TRUE(listener.Listen());
    // The socket is non-blocking, so an accept on an empty queue returns at once, but it is logged
    // as an error.
    EXPECT_EQ(listener.Accept(), -1);
    EXPECT_TRUE(log.Contains("QvNet: accept new socket error\n"));
    QV_NetSocket unopened;
    EXPECT_EQ(unopened.Accept(), -1);
}

TEST(QV_NetSocket, ConnectWithoutAddressOrHandleFails) {
    QV_NetSocket unopened;
    EXPECT_FALSE(unopened.Connect("127.0.0.1", 1, 0));
    QV_NetSocket socket;
    ASSERT_TRUE(socket.Create(QV_NET_KIND_TCP));
    EXPECT_FALSE(socket.Connect(nullptr, 1, 0xFFFFFFFFu));   // no host and an invalid address
    EXPECT_TRUE(socket.Close());
    EXPECT_FALSE(socket.Close());   // nothing left to close
}

TEST(QV_NetSocket, DatagramsTravelWithTheirSender) {
    QV_NetSocket a;
    QV_NetSocket b;
    ASSERT_TRUE(a.Create(QV_NET_KIND_UDP));
    ASSERT_TRUE(b.Create(QV_NET_KIND_UDP));
    ASSERT_TRUE(a.Bind("127.0.0.1", 0));
    ASSERT_TRUE(b.Bind("127.0.0.1", 0));
    int portA = 0;
    int portB = 0;
    uint32_t loop = 0;
    ASSERT_TRUE(a.GetLocalAddress(nullptr, &portA, &loop));
    ASSERT_TRUE(b.GetLocalAddress(nullptr, &portB, nullptr));
    ASSERT_EQ(a.SendTo("ping", 4, loop, portB), 4);
    int handle = b.GetHandle();
    ASSERT_EQ(qvSysSocketWaitReadable(&handle, 1, 2000), 1);
    char buffer[8] = {};
    uint32_t from = 0;
    int fromPort = 0;
    EXPECT_EQ(b.RecvFrom(buffer, sizeof buffer, &from, &fromPort), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    EXPECT_EQ(fromPort, portA);
    // The only datagram has been taken, and an empty queue answers 0, as with Recv.
    EXPECT_EQ(b.RecvFrom(buffer, sizeof buffer, &from, &fromPort), 0);
}
