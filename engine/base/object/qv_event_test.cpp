/*
 * Checks event definitions and the broadcast that delivers events to listeners. Definition tests
 * build events in a local QvEventDefTable, which keeps their deliberate errors out of the engine's
 * table, and read back IDs, offsets and error texts. Broadcast tests raise events through the
 * fixture's broadcast; CListener adds each call to g_eventCalls and then runs an optional action
 * that deletes, subscribes or shuts down in the middle of the dispatch. The expected lists
 * therefore show who was called and in what order.
 */
#include "qv_event.h"

#include "qv_base_events.h"
#include "qv_event_test_util.h"
#include "qv_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qv_base;
using qv_test::EventSystemTest;

namespace {

QvEventDef g_evTick("test_ev_tick", "d");
QvEventDef g_evPair("test_ev_pair", "dd");
QvEventDef g_evMany("test_ev_many", "ddd");
// The only event here with ED_COMMAND, so the command lookup has one name to find and one to
// refuse.
QvEventDef g_evCommand("test_ev_command", "", ED_COMMAND);

std::vector<std::string> g_eventCalls;

class CListener : public QvObject {
    QV_OBJECT_DECLARE(CListener)
public:
    explicit CListener(std::string name = "") : m_strName(std::move(name)) {}
    // Records the call before running the action, so a call counts even if the action throws. The
    // action may delete this object, so nothing here may touch a member after it.
    void OnTick(int value) {
        g_eventCalls.push_back(m_strName + " " + std::to_string(value));
        if (m_pAction) m_pAction(*this);
    }
    std::string m_strName;
    // A plain function pointer, so the lambdas given to it cannot capture; what they need travels
    // in m_pBroadcast and m_pOther.
    void (*m_pAction)(CListener&) = nullptr;
    QvEventBroadcast* m_pBroadcast = nullptr;
    CListener* m_pOther = nullptr;
};
QV_EVENT_MAP_NONE(CListener)
QV_OBJECT_IMPLEMENT(CListener, QvObject, 0);

QvArgWord g_functionWords[2];
int g_functionCalls = 0;
void FunctionListener(QvArgWord a, QvArgWord b) {
    g_functionWords[0] = a;
    g_functionWords[1] = b;
    ++g_functionCalls;
}

struct BroadcastTest : EventSystemTest {
    // The call log and the counter are globals, so they are emptied before each test.
    void SetUp() override {
        EventSystemTest::SetUp();
        g_eventCalls.clear();
        g_functionCalls = 0;
    }
};

}  // namespace

// Definitions ------------------------------------------------------------------

TEST(QvEventDef, OffsetsAndBlockSize) {
    QvEventDefTable table;
    // Three one-byte chars put the packet slot at offset 3: slots follow each other without
    // alignment, so a pointer can lie at an odd offset.
    QvEventDef packetEvent(table, "cccm", "cccm", ED_S2C);
    EXPECT_EQ(packetEvent.GetArgCount(), 4);
    EXPECT_EQ(packetEvent.GetArgOffset(0), 0);
    EXPECT_EQ(packetEvent.GetArgOffset(1), 1);
    EXPECT_EQ(packetEvent.GetArgOffset(2), 2);
    EXPECT_EQ(packetEvent.GetArgOffset(3), 3);
    EXPECT_EQ(packetEvent.GetArgSize(), 3 + int(sizeof(void*)));   // the packet slot holds a pointer
    QvEventDef mixed(table, "mixed", "bwdfIVvs");
    // Each offset is the sum of the sizes before it: b 1, w 2, d 4, f 4, I 8, V 8 and v 12 add up
    // to 39, where the 128-byte slot of s begins.
    const int offsets[] = {0, 1, 3, 7, 11, 19, 27, 39};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(mixed.GetArgOffset(i), offsets[i]) << i;
    EXPECT_EQ(mixed.GetArgSize(), 39 + 128);
    // A null format counts as an empty one, an event without arguments.
    QvEventDef none(table, "none", nullptr);
    EXPECT_STREQ(none.GetFormat(), "");
    EXPECT_EQ(none.GetArgCount(), 0);
    EXPECT_FALSE(table.HasError());
    EXPECT_EQ(table.GetCount(), 3);
}

TEST(QvEventDef, EveryDefinitionError) {
    struct Case {
        const char* format;
        uint32_t flags;
        const char* error;   // null: accepted
    };
    // The flags decide which letters are allowed: m needs a network flag or ED_ALLOW_PACKET, o
    // needs a network flag, and p is refused as soon as the event travels. Beyond that, S, m and o
    // may each appear once, m and o exclude each other, and there is a limit on the number of
    // letters.
    const Case cases[] = {
        {"SS", 0, "\xCA\xC2\xBC\xFE 'ev' \xB2\xCE\xCA\xFD\xB4\xED\xCE\xF3\xA3\xAC\xD2\xBB\xB8\xF6\xCA\xC2\xBC\xFE\xD6\xBB\xD4\xCA\xD0\xED\xD3\xD0\xD2\xBB\xB8\xF6\xB2\xBB\xB6\xA8\xB3\xA4\xD7\xD6\xB7\xFB\xB4\xAE ('SS')."},
        {"mm", ED_C2S, "\xCA\xC2\xBC\xFE 'ev' \xB2\xCE\xCA\xFD\xB4\xED\xCE\xF3\xA3\xAC\xD2\xBB\xB8\xF6\xCA\xC2\xBC\xFE\xD6\xBB\xD4\xCA\xD0\xED\xD3\xD0\xD2\xBB\xB8\xF6\xC4\xDA\xB4\xE6\xB0\xFC ('mm')."},
        {"om", ED_C2S, "\xCA\xC2\xBC\xFE 'ev' \xB2\xCE\xCA\xFD\xB4\xED\xCE\xF3\xA3\xAC\xC4\xDA\xB4\xE6\xB0\xFC\xB2\xCE\xCA\xFD\xBA\xCD\xB6\xD4\xCF\xF3\xB2\xCE\xCA\xFD\xB3\xE5\xCD\xBB ('om')."},
        {"mo", ED_C2S, "\xCA\xC2\xBC\xFE 'ev' \xB2\xCE\xCA\xFD\xB4\xED\xCE\xF3\xA3\xAC\xC4\xDA\xB4\xE6\xB0\xFC\xB2\xCE\xCA\xFD\xBA\xCD\xB6\xD4\xCF\xF3\xB2\xCE\xCA\xFD\xB3\xE5\xCD\xBB ('mo')."},
        {"m", 0, "\xCA\xC2\xBC\xFE 'ev' \xB2\xCE\xCA\xFD\xB4\xED\xCE\xF3\xA3\xAC\xB1\xBE\xB5\xD8\xCA\xC2\xBC\xFE\xB2\xBB\xD4\xCA\xD0\xED\xCA\xB9\xD3\xC3\xD6\xB8\xD5\xEB('m')\xB2\xCE\xCA\xFD ('m')."},
        {"m", ED_ALLOW_PACKET, nullptr},
        {"m", ED_S2C, nullptr},
        {"oo", ED_S2C, "\xCA\xC2\xBC\xFE 'ev' \xB2\xCE\xCA\xFD\xB4\xED\xCE\xF3\xA3\xAC\xD2\xBB\xB8\xF6\xCA\xC2\xBC\xFE\xD6\xBB\xD4\xCA\xD0\xED\xD3\xD0\xD2\xBB\xB8\xF6\xCE\xEF\xBC\xFE\xB6\xD4\xCF\xF3 ('oo')."},
        {"o", ED_ALLOW_PACKET, "\xCA\xC2\xBC\xFE 'ev' \xB2\xCE\xCA\xFD\xB4\xED\xCE\xF3\xA3\xAC\xB1\xBE\xB5\xD8\xCA\xC2\xBC\xFE\xB2\xBB\xD4\xCA\xD0\xED\xCA\xB9\xD3\xC3\xB6\xD4\xCF\xF3('o')\xB2\xCE\xCA\xFD ('o')."},
        {"o", ED_C2S, nullptr},
        {"p", ED_S2C, "\xCA\xC2\xBC\xFE 'ev' \xB2\xCE\xCA\xFD\xB4\xED\xCE\xF3\xA3\xAC\xCD\xF8\xC2\xE7\xCA\xC2\xBC\xFE\xB2\xBB\xD4\xCA\xD0\xED\xCA\xB9\xD3\xC3\xD6\xB8\xD5\xEB('p')\xB2\xCE\xCA\xFD ('p')."},
        {"p", 0, nullptr},
        {"dx", 0, "\xCA\xC2\xBC\xFE 'ev' \xB5\xC4\xB2\xCE\xCA\xFD\xB8\xF1\xCA\xBD\xD7\xD6\xB7\xFB\xB4\xAE 'dx' \xB4\xED\xCE\xF3."},
        {"ddddddddd", 0, "iNumArgs <= QvArg::MAX_ARG ('ev' 'ddddddddd')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " flags " + std::to_string(c.flags));
        // A new table for each case, because an error stays in its table and would show up in the
        // next one.
        QvEventDefTable table;
        QvEventDef def(table, "ev", c.format, c.flags);
        EXPECT_EQ(table.HasError(), c.error != nullptr);
        if (c.error) {
            EXPECT_STREQ(table.GetErrorText(), c.error);
            // A refused definition gets ID -1 and takes no place in the table.
            EXPECT_EQ(def.GetEventID(), -1);
            EXPECT_EQ(table.GetCount(), 0);
        } else {
            EXPECT_EQ(def.GetEventID(), 0);
        }
    }
}

TEST(QvEventDef, RedefinitionSharesTheIdOrIsRefused) {
    QvEventDefTable table;
    QvEventDef first(table, "a", "dd");
    QvEventDef other(table, "b", "");
    // The same name with the same format is no error; it shares the first ID, so the count stays
    // at 2.
    QvEventDef again(table, "a", "dd");
    EXPECT_EQ(again.GetEventID(), first.GetEventID());
    EXPECT_EQ(table.GetCount(), 2);
    EXPECT_FALSE(table.HasError());
    // The same name with another format is refused, as one ID cannot stand for two argument
    // layouts.
    QvEventDef clash(table, "a", "d");
    EXPECT_STREQ(table.GetErrorText(), "\xCA\xC2\xBC\xFE 'a' \xD6\xD8\xB6\xA8\xD2\xE5\xA3\xAC\xC3\xFB\xD7\xD6\xCF\xE0\xCD\xAC\xB5\xAB\xCA\xC7\xB8\xF1\xCA\xBD\xD7\xD6\xB7\xFB\xB4\xAE\xB2\xBB\xCD\xAC ('d'!='dd').");
    EXPECT_EQ(table.GetCount(), 2);
    // The last error wins.
    QvEventDef bad(table, "c", "SS");
    EXPECT_STREQ(table.GetErrorText(), "\xCA\xC2\xBC\xFE 'c' \xB2\xCE\xCA\xFD\xB4\xED\xCE\xF3\xA3\xAC\xD2\xBB\xB8\xF6\xCA\xC2\xBC\xFE\xD6\xBB\xD4\xCA\xD0\xED\xD3\xD0\xD2\xBB\xB8\xF6\xB2\xBB\xB6\xA8\xB3\xA4\xD7\xD6\xB7\xFB\xB4\xAE ('SS').");
}

TEST(QvEventDef, TheTableHoldsAtMost2047) {
    QvEventDefTable table;
    std::vector<std::string> names;
    std::vector<std::unique_ptr<QvEventDef>> defs;
    // The names are complete before the first c_str() is taken and are declared before defs, so
    // the pointers stay valid for as long as the definitions exist.
    names.reserve(2048);
    for (int i = 0; i < 2048; ++i) names.push_back("e" + std::to_string(i));
    for (int i = 0; i < 2048; ++i) defs.push_back(std::make_unique<QvEventDef>(table, names[size_t(i)].c_str(), "d"));
    EXPECT_EQ(defs[0]->GetEventID(), 0);
    EXPECT_EQ(defs[2046]->GetEventID(), 2046);
    // Entry 2046 is the last that fits, which makes 2047 with entry 0; the next one is refused and
    // the count stays put.
    EXPECT_EQ(defs[2047]->GetEventID(), -1);
    EXPECT_STREQ(table.GetErrorText(), "\xCA\xC2\xBC\xFE\xC0\xE0\xD0\xCD\xB9\xFD\xB6\xE0 (s_iCntEventDefs >= (QV_EVENT_MAX_EVENTS-1))");
    EXPECT_EQ(table.GetCount(), 2047);
}

TEST_F(BroadcastTest, StartupReportsTheLastDefinitionError) {
    QvEventDefTable table;
    QvEventDef a(table, "x", "SS");
    QvEventDef b(table, "y", "q");
    table.ReportErrors();
    // Only the error of y is reported, because the table keeps one error text and the later
    // definition replaced that of x.
    EXPECT_EQ(logText, "Startup event system FAILED\n    -> \xCA\xC2\xBC\xFE 'y' \xB5\xC4\xB2\xCE\xCA\xFD\xB8\xF1\xCA\xBD\xD7\xD6\xB7\xFB\xB4\xAE 'q' \xB4\xED\xCE\xF3.\n");
    // A second start drops what is queued and warns.
    qvEventSystemStartup();
    EXPECT_TRUE(Logged("...already startup\n"));
}

TEST_F(BroadcastTest, LooksUpEngineEvents) {
    EXPECT_EQ(QvEvent::FindEventDef("QV_WindowMouseLDrag"), &g_evQvWindowMouseLDrag);
    // Names are matched whole and with their case: without its prefix, or in small letters, a name
    // finds nothing.
    EXPECT_EQ(QvEvent::FindEventDef("WindowMouseLDrag"), nullptr);
    EXPECT_EQ(QvEvent::FindEventDef("windowtick"), nullptr);
    EXPECT_EQ(QvEvent::FindEventDef("WindowTick"), &g_evWindowTick);
    EXPECT_STREQ(g_evWindowMouseMove.GetFormat(), "piiii");
    EXPECT_STREQ(g_evmusic_pause_resume.GetName(), "music_pause/resume");
    EXPECT_EQ(QvEvent::FindEventDef("remove"), &g_evRemove);
    EXPECT_EQ(QvEvent::FindCommandEvent("test_ev_command"), &g_evCommand);
    EXPECT_EQ(QvEvent::FindCommandEvent("test_ev_tick"), nullptr);
    EXPECT_EQ(QvEvent::GetEventDef(g_evTick.GetEventID()), &g_evTick);
    // No engine declaration failed its checks.
    EXPECT_FALSE(QvEvent::GetDefTable().HasError()) << QvEvent::GetDefTable().GetErrorText();
}

// Broadcast --------------------------------------------------------------------

TEST_F(BroadcastTest, CallsListenersInSubscriptionOrder) {
    CListener a("a"), b("b");
    // The float does not fit the letter d and would be logged if the arguments were checked, so
    // the empty log shows that an event without listeners returns before that.
    EXPECT_TRUE(broadcast.SendEvent(&g_evTick, 1.0f));   // nobody listens: nothing checked
    EXPECT_EQ(logText, "");
    broadcast.AddListener(&g_evTick, &b, &CListener::OnTick);
    broadcast.AddListener(&g_evTick, &a, &CListener::OnTick);
    broadcast.AddListener(&g_evTick, &b, &CListener::OnTick);   // twice: called twice
    EXPECT_TRUE(broadcast.SendEvent(&g_evTick, 5));
    EXPECT_EQ(g_eventCalls, (std::vector<std::string>{"b 5", "a 5", "b 5"}));
    EXPECT_EQ(broadcast.GetListenerCount(&g_evTick), 3);
}

TEST_F(BroadcastTest, DestroyedListenersLeaveTheirChains) {
    auto* a = new CListener("a");
    CListener b("b");
    broadcast.AddListener(&g_evTick, a, &CListener::OnTick);
    // One object now owns a record in each of two chains; deleting it must free both, which takes
    // the records in use from 3 to 1.
    broadcast.AddListener(&g_evPair, a, &CListener::OnTick);
    broadcast.AddListener(&g_evTick, &b, &CListener::OnTick);
    EXPECT_EQ(broadcast.GetRecordsInUse(), 3);
    delete a;
    EXPECT_EQ(broadcast.GetRecordsInUse(), 1);
    EXPECT_FALSE(broadcast.HasListeners(&g_evPair));
    broadcast.SendEvent(&g_evTick, 2);
    EXPECT_EQ(g_eventCalls, (std::vector<std::string>{"b 2"}));
}

TEST_F(BroadcastTest, ListenerDestroyedDuringItsCallEndsThisDispatch) {
    auto* self = new CListener("self");
    CListener after("after");
    // The handler deletes the object whose record is being dispatched. With that record gone there
    // is no link to follow, so this raise stops and "after" is called only by the next one.
    self->m_pAction = [](CListener& me) { delete &me; };
    broadcast.AddListener(&g_evTick, self, &CListener::OnTick);
    broadcast.AddListener(&g_evTick, &after, &CListener::OnTick);
    broadcast.SendEvent(&g_evTick, 1);
    EXPECT_EQ(g_eventCalls, (std::vector<std::string>{"self 1"}));
    broadcast.SendEvent(&g_evTick, 2);   // the next raise reaches the rest
    EXPECT_EQ(g_eventCalls, (std::vector<std::string>{"self 1", "after 2"}));
}

TEST_F(BroadcastTest, ReleasedRecordReusedDuringTheCallIsNotFollowed) {
    // The handler destroys its own object and subscribes another one to a
    // different event: the pool hands out the very record being dispatched.
    auto* self = new CListener("self");
    CListener other("other"), after("after"), pairListener("pair");
    self->m_pOther = &other;
    self->m_pBroadcast = &broadcast;
    // Both pointers are copied out first, since me no longer exists after the delete.
    self->m_pAction = [](CListener& me) {
        QvEventBroadcast* b = me.m_pBroadcast;
        CListener* next = me.m_pOther;
        delete &me;
        b->AddListener(&g_evPair, next, &CListener::OnTick);
    };
    broadcast.AddListener(&g_evTick, self, &CListener::OnTick);
    broadcast.AddListener(&g_evTick, &after, &CListener::OnTick);
    // Gives the other event a chain of its own. If the dispatch followed the reused record, it
    // would call these listeners with the tick event, and the list below would show it.
    broadcast.AddListener(&g_evPair, &pairListener, &CListener::OnTick);
    broadcast.SendEvent(&g_evTick, 1);
    // Neither the listeners of the other event nor the new subscription ran.
    EXPECT_EQ(g_eventCalls, (std::vector<std::string>{"self 1"}));
    EXPECT_EQ(broadcast.GetListenerCount(&g_evPair), 2);
}

TEST_F(BroadcastTest, LaterListenerRemovedDuringDispatchIsSkipped) {
    CListener first("first");
    auto* second = new CListener("second");
    first.m_pOther = second;
    // Deletes the listener that would be next. Unlike a listener deleting itself, this leaves the
    // current record valid, so the dispatch goes on to the third one.
    first.m_pAction = [](CListener& me) {
        delete me.m_pOther;
        // Cleared because m_pOther is now dangling and a second run would delete it again.
        me.m_pAction = nullptr;
    };
    CListener third("third");
    broadcast.AddListener(&g_evTick, &first, &CListener::OnTick);
    broadcast.AddListener(&g_evTick, second, &CListener::OnTick);
    broadcast.AddListener(&g_evTick, &third, &CListener::OnTick);
    broadcast.SendEvent(&g_evTick, 4);
    EXPECT_EQ(g_eventCalls, (std::vector<std::string>{"first 4", "third 4"}));
}

TEST_F(BroadcastTest, ListenerSubscribedDuringDispatchIsCalledInTheSameDispatch) {
    CListener first("first"), late("late");
    first.m_pOther = &late;
    first.m_pBroadcast = &broadcast;
    // The new record goes to the end of the chain while the first one is still running, so the
    // dispatch reaches it. Clearing the action keeps a later raise from subscribing it again.
    first.m_pAction = [](CListener& me) {
        me.m_pBroadcast->AddListener(&g_evTick, me.m_pOther, &CListener::OnTick);
        me.m_pAction = nullptr;
    };
    broadcast.AddListener(&g_evTick, &first, &CListener::OnTick);
    broadcast.SendEvent(&g_evTick, 8);
    EXPECT_EQ(g_eventCalls, (std::vector<std::string>{"first 8", "late 8"}));
}

TEST_F(BroadcastTest, FunctionListenersGetTwoWords) {
    broadcast.AddFunctionListener(&g_evPair, &FunctionListener);
    broadcast.AddFunctionListener(&g_evMany, &FunctionListener);
    broadcast.SendEvent(&g_evPair, 3, 4);
    EXPECT_EQ(g_functionCalls, 1);
    EXPECT_EQ(g_functionWords[0], 3u);
    EXPECT_EQ(g_functionWords[1], 4u);
    // Three arguments do not fit the two words a function listener takes, so the function is not
    // called and the mismatch is logged; SendEvent still returns true.
    EXPECT_TRUE(broadcast.SendEvent(&g_evMany, 1, 2, 3));
    EXPECT_EQ(g_functionCalls, 1);
    EXPECT_TRUE(Logged("Invalid formatspec on event 'test_ev_many'"));
}

TEST_F(BroadcastTest, WrongLetterIsLoggedAndListenersStillRun) {
    CListener a("a");
    // OnTick takes one int while the event carries two; the handler gets the first and the rest is
    // ignored.
    broadcast.AddListener(&g_evPair, &a, &CListener::OnTick);
    EXPECT_TRUE(broadcast.SendEvent(&g_evPair, 1, 2.0f));
    // The index in the message counts from 0, so argument 1 is the second one. The first argument
    // is sound and still reaches the listener.
    EXPECT_EQ(logText, "QvEvent::CopyArgs : \xCA\xC2\xBC\xFE 'test_ev_pair' \xB5\xDA 1 \xB8\xF6\xB2\xCE\xCA\xFD\xC0\xE0\xD0\xCD 'f' \xB4\xED\xCE\xF3\xA3\xAC\xD3\xA6\xB8\xC3\xCE\xAA 'd'\xA1\xA3\n");
    EXPECT_EQ(g_eventCalls, (std::vector<std::string>{"a 1"}));
    logText.clear();
    EXPECT_TRUE(broadcast.SendEvent(&g_evPair, 1, QvArg::Int(2)));   // 'i' and 'd' are the same integer
    EXPECT_EQ(logText, "");
}

TEST_F(BroadcastTest, ShutdownDetachesLiveListeners) {
    CListener a("a");
    broadcast.AddListener(&g_evTick, &a, &CListener::OnTick);
    // The listener outlives the shutdown, so its registrations must be unlinked here; its
    // destructor would otherwise work on records the broadcast has given up.
    broadcast.Shutdown();
    EXPECT_FALSE(a.GetRegistrations().IsLinked());
    broadcast.Init();
    EXPECT_FALSE(broadcast.HasListeners(&g_evTick));
}

// A lone listener is called on a shorter path: it must count as a dispatch
// under way just the same, also when its handler throws.
TEST_F(BroadcastTest, LoneListenerCountsAsADispatchUnderWay) {
    CListener a("a");
    a.m_pBroadcast = &broadcast;
    // Tries to shut the broadcast down from inside its only listener's call. It must be refused,
    // because the record in use would disappear under the dispatch.
    a.m_pAction = [](CListener& me) { me.m_pBroadcast->Shutdown(); };
    broadcast.AddListener(&g_evTick, &a, &CListener::OnTick);
    broadcast.SendEvent(&g_evTick, 1);
    EXPECT_TRUE(Logged("QvEventBroadcast::Shutdown : refused during a dispatch\n"));
    EXPECT_TRUE(broadcast.HasListeners(&g_evTick));

    // A thrown string literal arrives as const char*, the type expected below. The exception
    // leaves through SendEvent, so the count of running dispatches has to be lowered on that way
    // out too.
    a.m_pAction = [](CListener&) { throw "handler failed"; };
    EXPECT_THROW(broadcast.SendEvent(&g_evTick, 2), const char*);
    a.m_pAction = nullptr;
    // Works only if the count is back at zero; after a leaked count this would be refused like the
    // shutdown above, and the broadcast would stay initialized.
    broadcast.Shutdown();   // no dispatch is left counted
    EXPECT_FALSE(broadcast.IsInitialized());
    EXPECT_EQ(g_eventCalls, (std::vector<std::string>{"a 1", "a 2"}));
}
