/*
 * Checks the event queue through posting, servicing and cancelling, with the engine clock set by
 * hand so that no test waits for real time. Handlers of CReceiver append a line to g_calls or
 * store what they received, and the tests compare that with the expected order and values. Most
 * cases are small and fixed; the last two use seeded random input against a stable sort. The pool,
 * the clock and g_calls are shared by all tests, so the free and queued counts are checked as well
 * as the deliveries.
 */
#include "qv_event.h"

#include "qv_event_test_util.h"
#include "qv_mem_packet.h"
#include "qv_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace qv_base;
using qv_test::EventSystemTest;

namespace {

QvEventDef g_evNote("test_q_note", "d");
QvEventDef g_evRepost("test_q_repost", "");
// The letters must agree with the parameters of OnCopies, in the same order.
QvEventDef g_evCopies("test_q_copies", "bcwsSvVI");
QvEventDef g_evPacket("test_q_packet", "m", ED_ALLOW_PACKET);
// CReceiver has no handler for this one, and no test adds a listener for it.
QvEventDef g_evNobody("test_q_nobody", "");
QvEventDef g_evOther("test_q_other", "d");

// One line per delivery in the order the handlers ran, such as "a 5" or "b other 7".
std::vector<std::string> g_calls;

class CReceiver : public QvObject {
    QV_OBJECT_DECLARE(CReceiver)
public:
    explicit CReceiver(std::string name = "r") : m_strName(std::move(name)) {}
    void OnNote(int value) { g_calls.push_back(m_strName + " " + std::to_string(value)); }
    void OnOther(int value) { g_calls.push_back(m_strName + " other " + std::to_string(value)); }
    // Posts itself again with no delay, the case that would keep ServiceEvents looping if it also
    // took new events.
    void OnRepost() {
        ++m_iReposts;
        PostEvent(&g_evRepost, 0);
    }
    // The pointers lead into the event instance, which is freed after the handler returns, so the
    // contents are copied out here.
    void OnCopies(bool b, int c, uint16_t w, const char* s, const char* S, const float* v, const int32_t* V,
                  const int64_t* I) {
        m_bB = b;
        m_iC = c;
        m_wW = w;
        m_strS = s;
        m_strLong = S;
        std::memcpy(m_afV, v, sizeof(m_afV));
        std::memcpy(m_aiPair, V, sizeof(m_aiPair));
        m_iI = *I;
    }
    void OnPacket(QvMemPacket* packet) {
        packet->BeginRead();
        packet->ReadValue(m_iPacketValue);
        m_bPacketError = packet->IsError();
    }
    std::string m_strName;
    int m_iReposts = 0;
    bool m_bB = false;
    int m_iC = 0;
    uint16_t m_wW = 0;
    std::string m_strS, m_strLong;
    float m_afV[3] = {};
    int32_t m_aiPair[2] = {};
    int64_t m_iI = 0;
    int32_t m_iPacketValue = 0;
    // Starts as true, so the packet test also fails if the handler is never called.
    bool m_bPacketError = true;
};
QV_EVENT_MAP_BEGIN(CReceiver)
QV_EVENT_HANDLER(g_evNote, &CReceiver::OnNote)
QV_EVENT_HANDLER(g_evOther, &CReceiver::OnOther)
QV_EVENT_HANDLER(g_evRepost, &CReceiver::OnRepost)
QV_EVENT_HANDLER(g_evCopies, &CReceiver::OnCopies)
QV_EVENT_HANDLER(g_evPacket, &CReceiver::OnPacket)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CReceiver, QvObject, 0);

struct QueueTest : EventSystemTest {
    void SetUp() override {
        EventSystemTest::SetUp();
        // g_calls is global and would otherwise still hold the lines of the test before.
        g_calls.clear();
    }
    void SetClock(int32_t seconds, int32_t ms) { qvBaseClock = {seconds, ms}; }
};

}  // namespace

// The five events are due at 20, 10, 20, 0 and 10 ms after 100 s. The pairs at 10 and at 20 must
// each come out in posting order.
TEST_F(QueueTest, DeliversByDueTimeThenPostingOrder) {
    CReceiver a("a"), b("b");
    SetClock(100, 0);
    EXPECT_TRUE(a.PostEvent(&g_evNote, 20, 1));
    EXPECT_TRUE(b.PostEvent(&g_evNote, 10, 2));
    EXPECT_TRUE(a.PostEvent(&g_evNote, 20, 3));
    EXPECT_TRUE(b.PostEvent(&g_evNote, 0, 4));
    EXPECT_TRUE(a.PostEvent(&g_evNote, 0.01f, 5));   // seconds: 10 ms
    QvEvent::ServiceEvents();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"b 4"}));
    // One millisecond short of 20, so only the two events due at 10 ms may go.
    SetClock(100, 19);
    QvEvent::ServiceEvents();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"b 4", "b 2", "a 5"}));
    SetClock(100, 20);   // exactly due is delivered
    QvEvent::ServiceEvents();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"b 4", "b 2", "a 5", "a 1", "a 3"}));
    EXPECT_EQ(QvEvent::GetQueuedCount(), 0);
    // Every delivered instance must be back on the free list.
    EXPECT_EQ(QvEvent::GetFreeCount(), QV_EVENT_POOL_SIZE);
}

TEST_F(QueueTest, DueTimeCarriesIntoSeconds) {
    CReceiver r;
    SetClock(5, 900);
    const QvArg args[] = {QvArg(1)};
    QvEvent* instance = QvEvent::Alloc(&g_evNote, 1, args);
    ASSERT_NE(instance, nullptr);
    // 900 + 250 = 1150 ms, which is one more second and 150 ms.
    QvEvent::Schedule(instance, &r, r.GetClassType(), 250, false, false);
    EXPECT_EQ(instance->GetDueSeconds(), 6);
    EXPECT_EQ(instance->GetDueMilliseconds(), 150);
    QvEvent::Schedule(instance, &r, r.GetClassType(), -50, false, false);   // never before now
    EXPECT_EQ(instance->GetDueSeconds(), 5);
    EXPECT_EQ(instance->GetDueMilliseconds(), 900);
    // Scheduling the same instance twice moves it, so it is counted once.
    EXPECT_EQ(QvEvent::GetQueuedCount(), 1);
}

TEST_F(QueueTest, SelfRepostingEventWaitsForTheNextService) {
    CReceiver r;
    EXPECT_TRUE(r.PostEvent(&g_evRepost, 0));
    QvEvent::ServiceEvents();   // returns although the handler always reposts
    EXPECT_EQ(r.m_iReposts, 1);
    // The event posted by the first delivery goes out here and posts the next, which is why one is
    // still queued at the end.
    QvEvent::ServiceEvents();
    EXPECT_EQ(r.m_iReposts, 2);
    EXPECT_EQ(QvEvent::GetQueuedCount(), 1);
    EXPECT_FALSE(Logged("Event overflow"));
}

TEST_F(QueueTest, FullPoolRefusesThePostAndRecovers) {
    CReceiver r;
    // Takes every instance of the pool, so the next post finds none free.
    for (int i = 0; i < QV_EVENT_POOL_SIZE; ++i) ASSERT_TRUE(r.PostEvent(&g_evNote, 0, i));
    EXPECT_FALSE(r.PostEvent(&g_evNote, 0, -1));
    EXPECT_EQ(logText, "QvEvent::Alloc : \xCA\xC2\xBC\xFE\xB6\xD3\xC1\xD0\xD2\xD1\xC2\xFA\xA1\xA3\n");
    QvEvent::ServiceEvents();
    ASSERT_EQ(g_calls.size(), size_t(QV_EVENT_POOL_SIZE));
    // Values start at 0, so the last of 2048 events carries 2047. All have the same due time and
    // must keep posting order.
    EXPECT_EQ(g_calls.back(), "r 2047");
    EXPECT_FALSE(Logged("Event overflow"));
    // Servicing has returned the instances, so posting works again.
    EXPECT_TRUE(r.PostEvent(&g_evNote, 0, 1));
}

TEST_F(QueueTest, CancellationWithTheTargetOrByEvent) {
    auto* doomed = new CReceiver("doomed");
    CReceiver kept("kept");
    EXPECT_TRUE(doomed->PostEvent(&g_evNote, 10, 1));
    EXPECT_TRUE(kept.PostEvent(&g_evNote, 10, 2));
    EXPECT_TRUE(kept.PostEvent(&g_evRepost, 10));
    // Destroying the target must remove its pending event, or the service below would call into a
    // deleted object.
    delete doomed;
    kept.CancelEvents(&g_evRepost);
    // Of three posts, one went with its target and one was cancelled by definition.
    EXPECT_EQ(QvEvent::GetQueuedCount(), 1);
    SetClock(1000, 10);
    QvEvent::ServiceEvents();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"kept 2"}));
    EXPECT_EQ(kept.m_iReposts, 0);
}

TEST_F(QueueTest, PostsThatAreNotQueued) {
    QvEventBroadcast* engine = qvGetEngineBroadcast();
    CReceiver r("r");
    QvObject plain;
    EXPECT_FALSE(plain.PostEvent(&g_evNote, 0, 1));   // no handler in its class
    EXPECT_TRUE(engine->PostEvent(&g_evNobody, 0));    // nobody listens: true, nothing queued
    EXPECT_EQ(QvEvent::GetQueuedCount(), 0);
    engine->AddListener(&g_evNote, &r, &CReceiver::OnNote);
    EXPECT_TRUE(engine->PostEvent(&g_evNote, 5, 3));
    // Added after the post but before the event is due, and still called: listeners are looked up
    // on delivery, not on posting.
    CReceiver late("late");
    engine->AddListener(&g_evNote, &late, &CReceiver::OnNote);   // listeners at due time count
    SetClock(1000, 5);
    QvEvent::ServiceEvents();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"r 3", "late 3"}));
    qvEventSystemShutdown();
    EXPECT_FALSE(engine->PostEvent(&g_evNote, 0, 1));
    // Starts the system again, so that the rest of the fixture does not run with it stopped.
    qvEventSystemStartup();
}

// Every source is changed between the post and the service, so the handler sees the old values
// only if the contents were copied when posting.
TEST_F(QueueTest, ArgumentsAreCopiedAtPostingTime) {
    CReceiver r;
    std::string longText(200, 'x');
    std::string anyText = "variable length";
    float vector[3] = {1.0f, 2.0f, 3.0f};
    int32_t pair[2] = {7, -8};
    int64_t wide = -1234567890123LL;
    ASSERT_TRUE(r.PostEvent(&g_evCopies, 0, true, char(-2), uint16_t(0xFFFE), longText.c_str(),
                            QvArg::Text(anyText.c_str()), QvArg::Vector(vector), QvArg::Pair(pair), &wide));
    longText.assign(200, 'y');
    anyText = "changed";
    vector[0] = 9.0f;
    pair[0] = 0;
    wide = 0;
    QvEvent::ServiceEvents();
    EXPECT_TRUE(r.m_bB);
    EXPECT_EQ(r.m_iC, -2);   // sign-extended
    EXPECT_EQ(r.m_wW, 0xFFFE);
    // The 's' slot keeps 127 of the 200 characters plus a terminator, while the 'S' text below is
    // kept whole.
    EXPECT_EQ(r.m_strS, std::string(127, 'x'));
    EXPECT_EQ(r.m_strLong, "variable length");
    EXPECT_EQ(r.m_afV[0], 1.0f);
    EXPECT_EQ(r.m_afV[2], 3.0f);
    EXPECT_EQ(r.m_aiPair[0], 7);
    EXPECT_EQ(r.m_aiPair[1], -8);
    EXPECT_EQ(r.m_iI, -1234567890123LL);
    EXPECT_EQ(logText, "");
}

TEST_F(QueueTest, MissingAndMistypedArgumentsAreSafe) {
    CReceiver r;
    // Too few, and an integer where a text is expected: logged, never read as an address.
    ASSERT_TRUE(r.PostEvent(&g_evCopies, 0, 1, char(0), uint16_t(0), 12345));
    EXPECT_TRUE(Logged("QvEvent::Alloc : \xCA\xC2\xBC\xFE 'test_q_copies' \xB5\xC4\xB2\xCE\xCA\xFD\xB8\xF6\xCA\xFD\xB4\xED\xCE\xF3\xA1\xA3\n"));
    // Arguments are numbered from 0, so 12345 is number 3, where the format has 's'.
    EXPECT_TRUE(Logged("QvEvent::Alloc : \xCA\xC2\xBC\xFE 'test_q_copies' \xB5\xDA 3 \xB8\xF6\xB2\xCE\xCA\xFD\xC0\xE0\xD0\xCD 'd' \xB4\xED\xCE\xF3\xA3\xAC\xD3\xA6\xB8\xC3\xCE\xAA 's'\xA1\xA3\n"));
    QvEvent::ServiceEvents();
    // The refused number leaves the slot zeroed, which reads as an empty text.
    EXPECT_EQ(r.m_strS, "");
    EXPECT_EQ(r.m_strLong, "");
    EXPECT_EQ(r.m_iI, 0);
}

TEST_F(QueueTest, PacketArgumentIsACopyReadFromItsStart) {
    CReceiver r;
    QvMemPacket packet;
    packet.BeginWrite();
    packet.WriteValue(int32_t(0x01020304));
    ASSERT_TRUE(r.PostEvent(&g_evPacket, 0, &packet));
    // Writes over the caller's packet after posting; the handler must still get the first value.
    packet.BeginWrite();
    packet.WriteValue(int32_t(0));
    QvEvent::ServiceEvents();
    EXPECT_EQ(r.m_iPacketValue, 0x01020304);
    EXPECT_FALSE(r.m_bPacketError);
}

// Random posts, services and cancellations against a model that keeps the
// posted events in a list and delivers the due ones after a stable sort by
// due time; equal due times are common (delays from a few values).
TEST_F(QueueTest, AgreesWithAStableSortOfThePostedEvents) {
    struct Posted {
        int64_t dueMs;
        int receiver;
        const QvEventDef* event;
        int value;
    };
    // Fixed seeds make a failure repeatable, and the trace names the seed that caused it.
    for (uint32_t seed : {7u, 8u, 20261213u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        CReceiver receivers[3] = {CReceiver("a"), CReceiver("b"), CReceiver("c")};
        std::vector<Posted> model;
        std::vector<std::string> expected;
        g_calls.clear();
        int64_t now = 100000;
        SetClock(int32_t(now / 1000), int32_t(now % 1000));
        // -5 must act like 0, the double 10 makes ties more frequent, and 999, 1000 and 1001 lie
        // on both sides of a full second.
        const int delays[] = {-5, 0, 1, 10, 10, 250, 999, 1000, 1001, 3000};
        for (int step = 0; step < 3000; ++step) {
            // Of 20 values, 0 to 11 post, 12 to 17 service and 18 to 19 cancel.
            const uint32_t action = random() % 20;
            const int who = int(random() % 3);
            if (action < 12) {
                const int delay = delays[random() % std::size(delays)];
                const QvEventDef* event = random() % 4 == 0 ? &g_evOther : &g_evNote;
                // When the model holds as many events as the pool has instances, the post has to
                // be refused and the model stays as it is.
                const bool full = model.size() == size_t(QV_EVENT_POOL_SIZE);
                ASSERT_EQ(receivers[who].PostEvent(event, delay, step), !full);
                if (!full) model.push_back({now + std::max(delay, 0), who, event, step});
            } else if (action < 18) {
                // The clock stands still in a quarter of the cases and otherwise moves by up to
                // 1499 ms, so some services find nothing newly due.
                now += random() % 4 == 0 ? 0 : int64_t(random() % 1500);
                SetClock(int32_t(now / 1000), int32_t(now % 1000));
                // New posts are appended behind the sorted rest, so sorting stably again keeps
                // posting order among equal due times.
                std::stable_sort(model.begin(), model.end(),
                                 [](const Posted& x, const Posted& y) { return x.dueMs < y.dueMs; });
                // The first event later than now ends the due part; an event due exactly now
                // belongs to it.
                auto due = std::find_if(model.begin(), model.end(), [&](const Posted& p) { return p.dueMs > now; });
                for (auto it = model.begin(); it != due; ++it) {
                    expected.push_back(receivers[it->receiver].m_strName + (it->event == &g_evOther ? " other " : " ") +
                                       std::to_string(it->value));
                }
                model.erase(model.begin(), due);
                QvEvent::ServiceEvents();
            } else {
                // 18 cancels everything of one receiver, 19 only one of the two events.
                const QvEventDef* event = action == 18 ? nullptr : (random() % 2 ? &g_evOther : &g_evNote);
                receivers[who].CancelEvents(event);
                std::erase_if(model, [&](const Posted& p) { return p.receiver == who && (!event || p.event == event); });
            }
            ASSERT_EQ(g_calls, expected) << "step " << step;
            ASSERT_EQ(QvEvent::GetQueuedCount(), int(model.size())) << "step " << step;
            // Between steps no instance is held outside the queue, so here the free and queued
            // counts do add up to the pool size.
            ASSERT_EQ(QvEvent::GetFreeCount(), QV_EVENT_POOL_SIZE - int(model.size())) << "step " << step;
        }
        // Empties the queue, so the next seed starts level with its empty model.
        for (CReceiver& r : receivers) r.CancelEvents(nullptr);
        EXPECT_EQ(QvEvent::GetQueuedCount(), 0);
    }
}

// Cancelled instances return to the free list in queue order, as a walk of
// the queue from its head frees them: with the pool full, the next
// allocations hand them out in that order.
TEST_F(QueueTest, CancelledInstancesAreFreedInQueueOrder) {
    CReceiver a("a"), b("b");
    SetClock(100, 0);
    std::mt19937 random(5);
    std::vector<std::pair<int, QvEvent*>> ofA;   // (delay, instance) in posting order
    // Using up the whole pool leaves the free list empty, so after the cancellation it holds
    // nothing but the instances of a.
    for (int i = 0; i < QV_EVENT_POOL_SIZE; ++i) {
        const QvArg args[] = {QvArg(i)};
        QvEvent* instance = QvEvent::Alloc(&g_evNote, 1, args);
        ASSERT_NE(instance, nullptr);
        const int delay = int(random() % 50);
        CReceiver& target = random() % 2 ? a : b;
        QvEvent::Schedule(instance, &target, target.GetClassType(), delay, false, false);
        if (&target == &a) ofA.emplace_back(delay, instance);
    }
    ASSERT_EQ(QvEvent::GetFreeCount(), 0);
    // The clock does not move while posting, so ordering by delay, with ties in posting order, is
    // the queue order.
    std::stable_sort(ofA.begin(), ofA.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    a.CancelEvents(nullptr);
    ASSERT_EQ(QvEvent::GetFreeCount(), int(ofA.size()));
    for (const auto& [delay, instance] : ofA) {
        const QvArg args[] = {QvArg(0)};
        // Alloc takes from the front of the free list and Free appends to its end, so the
        // instances must come back in the order they were freed.
        EXPECT_EQ(QvEvent::Alloc(&g_evNote, 1, args), instance) << "delay " << delay;
    }
    // The instances just allocated are neither queued nor free; resetting brings them back
    // together with the events still waiting for b.
    QvEvent::ResetQueue();
}
