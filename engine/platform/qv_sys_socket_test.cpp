#include "qv_sys_socket.h"

#include "qv_sys_stdin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// A listening loop-back socket with a port chosen by the system.
int ListenOnLoopback(int* port) {
    const int handle = qvSysSocketCreate(false);
    if (handle < 0) return -1;
    if (!qvSysSocketBind(handle, qvSysAddressFromText("127.0.0.1"), 0) || !qvSysSocketListen(handle, 4) ||
        !qvSysSocketLocalAddress(handle, nullptr, port)) {
        qvSysSocketClose(handle);
        return -1;
    }
    return handle;
}

// A port on which nothing listens: bound once, then released.
int UnusedPort() {
    int port = 0;
    const int handle = ListenOnLoopback(&port);
    qvSysSocketClose(handle);
    return port;
}

}  // namespace

TEST(QvSysSocket, ErrorTextsAreDistinctAndNeverNull) {
    std::set<std::string> texts;
    for (int code = int(QvSysSocketError::None); code <= int(QvSysSocketError::Other); ++code) {
        const char* text = qvSysSocketErrorText(QvSysSocketError(code));
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(texts.insert(text).second) << "code " << code << " repeats \"" << text << "\"";
    }
    EXPECT_STREQ(qvSysSocketErrorText(QvSysSocketError(999)), "unknown socket error");
}

TEST(QvSysSocket, FailuresComeBackAsOurOwnCodes) {
    // A refused connect on loop-back: either at once or as the pending error.
    const int client = qvSysSocketCreate(false);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(qvSysSocketSetBlocking(client, false));
    QvSysSocketError error = QvSysSocketError::None;
    const QvSysConnect started = qvSysSocketConnect(client, qvSysAddressFromText("127.0.0.1"), UnusedPort(), &error);
    if (started == QvSysConnect::Failed) {
        EXPECT_EQ(error, QvSysSocketError::Refused);
    } else {
        ASSERT_EQ(started, QvSysConnect::InProgress);
        EXPECT_EQ(qvSysSocketLastError(), QvSysSocketError::InProgress);
        int handle = client;
        ASSERT_EQ(qvSysSocketWaitReadable(&handle, 1, 2000), 1);
        ASSERT_TRUE(qvSysSocketHasError(client, &error));
        EXPECT_EQ(error, QvSysSocketError::Refused);
    }
    EXPECT_EQ(qvSysSocketTakeError(client), QvSysSocketError::None);   // taken once, then cleared
    EXPECT_TRUE(qvSysSocketClose(client));

    // A second bind to a port in use, a closed handle, an out-of-range port.
    int port = 0;
    const int listener = ListenOnLoopback(&port);
    ASSERT_GE(listener, 0);
    ASSERT_TRUE(qvSysSocketSetBlocking(listener, false));
    const int second = qvSysSocketCreate(false);
    EXPECT_FALSE(qvSysSocketBind(second, qvSysAddressFromText("127.0.0.1"), port));
    EXPECT_EQ(qvSysSocketLastError(), QvSysSocketError::AddressInUse);
    EXPECT_FALSE(qvSysSocketBind(second, QV_SYS_ADDR_ANY, 70000));
    EXPECT_EQ(qvSysSocketLastError(), QvSysSocketError::Invalid);
    EXPECT_EQ(qvSysSocketAccept(listener), -1);   // nothing pending
    EXPECT_EQ(qvSysSocketLastError(), QvSysSocketError::WouldBlock);
    qvSysSocketClose(second);
    EXPECT_FALSE(qvSysSocketSetBlocking(second, true));
    EXPECT_EQ(qvSysSocketLastError(), QvSysSocketError::BadHandle);
    qvSysSocketClose(listener);
}

TEST(QvSysSocket, DescriptorZeroIsAnOrdinaryHandle) {
    int port = 0;
    const int listener = ListenOnLoopback(&port);
    ASSERT_GE(listener, 0);
    ASSERT_TRUE(qvSysSocketSetBlocking(listener, false));
    const int client = qvSysSocketCreate(false);
    ASSERT_GE(client, 0);
    ASSERT_EQ(qvSysSocketConnect(client, qvSysAddressFromText("127.0.0.1"), port, nullptr), QvSysConnect::Done);

    const int saved = qvSysStdinSetAside();
    int handle = listener;
    ASSERT_EQ(qvSysSocketWaitReadable(&handle, 1, 2000), 1);
    const int accepted = qvSysSocketAccept(listener);
    const bool onZero = accepted == 0;
    bool received = false;
    if (onZero) {
        EXPECT_TRUE(qvSysSocketCanWrite(accepted));
        EXPECT_EQ(qvSysSocketSend(client, "ping", 4), 4);
        ASSERT_EQ(qvSysSocketWaitReadable(&accepted, 1, 2000), 1);
        char buffer[8] = {};
        received = qvSysSocketRecv(accepted, buffer, sizeof buffer) == 4 && std::memcmp(buffer, "ping", 4) == 0;
    }
    if (accepted >= 0) {
        EXPECT_TRUE(qvSysSocketClose(accepted));
    }
    qvSysStdinRestore(saved);

    EXPECT_TRUE(onZero) << "accepted handle " << accepted;
    EXPECT_TRUE(received);
    qvSysSocketClose(client);
    qvSysSocketClose(listener);
}

// The wait of a server loop: readable always counts, writable only when asked,
// closed handles are skipped, and a wait with nothing ready times out empty.
TEST(QvSysSocket, WaitCountsWhatWasAskedFor) {
    int pair[2] = {-1, -1};
    ASSERT_TRUE(qvSysSocketPair(pair));
    QvSysSocketWait idle[2] = {{pair[0], false}, {QV_SYS_SOCKET_NONE, true}};
    EXPECT_EQ(qvSysSocketWait(idle, 2, 0), 0);
    EXPECT_EQ(qvSysSocketWait(idle, 2, 5), 0);
    const QvSysSocketWait writable{pair[0], true};
    EXPECT_EQ(qvSysSocketWait(&writable, 1, 1000), 1);
    ASSERT_EQ(qvSysSocketSend(pair[1], "x", 1), 1);
    EXPECT_EQ(qvSysSocketWait(idle, 2, 1000), 1);
    // Which items were ready, skipped handles included.
    const QvSysSocketWait three[3] = {{QV_SYS_SOCKET_NONE, true}, {pair[1], false}, {pair[0], false}};
    bool ready[3] = {true, true, false};
    EXPECT_EQ(qvSysSocketWait(three, 3, 1000, ready), 1);
    EXPECT_FALSE(ready[0]);
    EXPECT_FALSE(ready[1]);
    EXPECT_TRUE(ready[2]);
    bool none[2] = {true, true};
    EXPECT_EQ(qvSysSocketWait(&three[1], 1, 0, none), 0);
    EXPECT_FALSE(none[0]);
    EXPECT_EQ(qvSysSocketWait(nullptr, 0, 0), 0);
    EXPECT_TRUE(qvSysSocketClose(pair[0]));
    EXPECT_TRUE(qvSysSocketClose(pair[1]));
}

// The readiness set of a server loop: news is raised by news only (bytes,
// the peer's hang-up, which is told apart), once per take; one lowered by its owner stays low
// while nothing new comes, even with bytes still unread; an unwatched handle
// raises nothing.
TEST(QvSysSocket, PollerRaisesFlagsForNewsOnly) {
    const int poller = qvSysPollerCreate();
    ASSERT_GE(poller, 0);
    int a[2] = {-1, -1};
    int b[2] = {-1, -1};
    ASSERT_TRUE(qvSysSocketPair(a));
    ASSERT_TRUE(qvSysSocketPair(b));
    QvSysPollNews newsA;
    QvSysPollNews newsB;
    ASSERT_TRUE(qvSysPollerWatch(poller, a[0], &newsA));
    ASSERT_TRUE(qvSysPollerWatch(poller, b[0], &newsB));
    EXPECT_FALSE(qvSysPollerWatch(poller, a[0], &newsA));   // once per handle
    EXPECT_FALSE(qvSysPollerWatch(poller, QV_SYS_SOCKET_NONE, &newsA));
    EXPECT_EQ(qvSysPollerTake(poller), 0);

    ASSERT_EQ(qvSysSocketSend(a[1], "xy", 2), 2);
    EXPECT_EQ(qvSysPollerTake(poller), 1);
    EXPECT_TRUE(newsA.m_bRead);
    EXPECT_FALSE(newsA.m_bHangUp);
    EXPECT_FALSE(newsB.m_bRead);
    // Lowered with a byte still unread: no new report until more comes.
    newsA.m_bRead = false;
    char byte = 0;
    ASSERT_EQ(qvSysSocketRecv(a[0], &byte, 1), 1);
    EXPECT_EQ(qvSysPollerTake(poller), 0);
    EXPECT_FALSE(newsA.m_bRead);
    ASSERT_EQ(qvSysSocketSend(a[1], "z", 1), 1);
    EXPECT_EQ(qvSysPollerTake(poller), 1);
    EXPECT_TRUE(newsA.m_bRead);

    // The peer's hang-up is news, told apart, even when it came with bytes
    // in one report; so is news on a handle watched after it came.
    ASSERT_EQ(qvSysSocketSend(b[1], "cut", 3), 3);
    EXPECT_TRUE(qvSysSocketClose(b[1]));
    EXPECT_EQ(qvSysPollerTake(poller), 1);
    EXPECT_TRUE(newsB.m_bRead);
    EXPECT_TRUE(newsB.m_bHangUp);
    EXPECT_TRUE(qvSysPollerUnwatch(poller, b[0]));
    QvSysPollNews late;
    ASSERT_TRUE(qvSysPollerWatch(poller, b[0], &late));
    EXPECT_EQ(qvSysPollerTake(poller), 1);
    EXPECT_TRUE(late.m_bRead);

    // Unwatched, a handle raises nothing.
    newsA.m_bRead = false;
    EXPECT_TRUE(qvSysPollerUnwatch(poller, a[0]));
    EXPECT_FALSE(qvSysPollerUnwatch(poller, a[0]));
    ASSERT_EQ(qvSysSocketSend(a[1], "w", 1), 1);
    EXPECT_EQ(qvSysPollerTake(poller), 0);
    EXPECT_FALSE(newsA.m_bRead);

    qvSysPollerClose(poller);
    EXPECT_EQ(qvSysPollerTake(QV_SYS_SOCKET_NONE), -1);
    for (int handle : {a[0], a[1], b[0]}) qvSysSocketClose(handle);
}

// A batch answers every call as the plain call would, in order, in one kernel
// entry where the system shares a queue, and alike call by call: a send, a
// read of what it sent, a read with nothing waiting, a send of nothing, a
// read of a closed peer, a send to it, and a bad handle; a send the socket
// cannot take whole is short.
TEST(QvSysSocket, BatchAnswersAsThePlainCallsDo) {
    for (const bool shared : {true, false}) {
        SCOPED_TRACE(shared);
        int a[2] = {-1, -1};
        int b[2] = {-1, -1};
        int full[2] = {-1, -1};
        ASSERT_TRUE(qvSysSocketPair(a));
        ASSERT_TRUE(qvSysSocketPair(b));
        ASSERT_TRUE(qvSysSocketPair(full));
        for (int handle : {a[0], a[1], b[0], full[0], full[1]}) ASSERT_TRUE(qvSysSocketSetBlocking(handle, false));
        ASSERT_TRUE(qvSysSocketClose(b[1]));
        char hello[] = "hello";
        char got[16] = {};
        char empty[16] = {};
        char closed[16] = {};
        std::vector<char> big(4 << 20, 'x');
        QvSysSocketCall calls[] = {
            {a[0], true, hello, 5, 99},
            {a[1], false, got, int(sizeof got), 99},
            {a[1], false, empty, int(sizeof empty), 99},
            {a[0], true, hello, 0, 99},
            {b[0], false, closed, int(sizeof closed), 99},
            {b[0], true, hello, 5, 99},
            {QV_SYS_SOCKET_NONE, false, got, 4, 99},
            {full[0], true, big.data(), int(big.size()), 99},
        };
        QvSysSocketBatch batch(shared);
        if (!shared) {
            EXPECT_FALSE(batch.IsShared());
        }
        batch.Run(calls, int(std::size(calls)));
        EXPECT_EQ(calls[0].result, 5);
        EXPECT_EQ(calls[1].result, 5);
        EXPECT_EQ(std::string(got), "hello");
        EXPECT_EQ(calls[2].result, 0);   // would block
        EXPECT_EQ(calls[3].result, 0);
        EXPECT_EQ(calls[4].result, -1);   // the peer closed
        EXPECT_EQ(calls[5].result, -1);   // and takes nothing
        EXPECT_EQ(calls[6].result, -1);
        EXPECT_GT(calls[7].result, 0);
        EXPECT_LT(calls[7].result, int(big.size()));
        if (batch.IsShared()) {
            EXPECT_EQ(batch.GetEntries(), 1u);
        }
        // The full socket now refuses, and the batch can be run again.
        QvSysSocketCall again[] = {{full[0], true, big.data(), 1000, 99}, {a[1], false, empty, 4, 99}};
        batch.Run(again, 2);
        EXPECT_EQ(again[0].result, 0);
        EXPECT_EQ(again[1].result, 0);
        if (batch.IsShared()) {
            EXPECT_EQ(batch.GetEntries(), 2u);
        }
        for (int handle : {a[0], a[1], b[0], full[0], full[1]}) qvSysSocketClose(handle);
    }
}
