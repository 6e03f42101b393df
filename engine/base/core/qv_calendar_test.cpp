/*
 * Drives calendars with hand-picked times and checks which hooks fire, in what order, and which
 * commands reach the command manager. A test sets up an event, calls Update with chosen seconds,
 * then compares the recorded hooks as one short string such as "B0 E30 R". Commands take a second
 * path: the calendar only queues them, so a test must call ProcessQueue, or the engine base's
 * Update, before RecordCommand fills the shared list g_ran. Events belong to their calendar and
 * are deleted once finished or removed, so later checks go through FindEvent or GetEventCount
 * rather than an old event pointer.
 */
#include "qv_calendar.h"

#include "qv_base.h"
#include "qv_base_error.h"
#include "qv_clock.h"
#include "qv_command.h"
#include "qv_log_output.h"
#include "qv_str_allocator.h"
#include "qv_test_log.h"
#include "qv_time.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qv_base;

namespace {

// Local time; January dates keep daylight saving out of the way.
uint32_t At(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second = 0) {
    // The result comes from local calendar fields, as the calendar's own weekday arithmetic does,
    // so expected values and computed begins agree in whatever time zone the tests run.
    return QvTime(year, month, day, hour, minute, second, 0, 0).GetSecondsRaw();
}

// What one command call saw. The level and logger name are kept so that tests can prove what the
// calendar passed along with the line.
struct Ran {
    std::string line;
    int32_t level;
    std::string logName;
};
// Global because commands are registered as plain function pointers, which cannot carry a fixture
// pointer. It outlives a single test, so it must be cleared before use.
std::vector<Ran> g_ran;

// Rebuilds the line from the parsed name and parameters with one space between them. A null log is
// recorded as an empty name.
bool RecordCommand(QvCommandParams* params, SmartPtr<QvLog> log) {
    std::string line = params->name;
    for (int i = 0; i < params->count; ++i) line += std::string(" ") + params->params[i];
    g_ran.push_back({line, params->level, log ? log->GetName() : ""});
    return true;
}

// Records every hook as "B<t>", "E<t>" (t relative to origin) or "R", with the
// event id when asked, and queues commands as the calendar does.
class RecordingCalendar : public QvCalendar {
public:
    using QvCalendar::QvCalendar;
    std::vector<std::string> hooks;
    // Subtracted from hook times. It stays 0 unless a test sets it, and the tags then show raw
    // seconds.
    uint32_t origin = 0;
    bool withId = false;

    void OnEventBegin(QvCalendarEvent* event, uint32_t time, const char* command) override {
        // Widening to 64 bits first lets a hook that fires before the origin show as a negative
        // number instead of a wrapped unsigned one.
        hooks.push_back(Tag(event, "B") + std::to_string(int64_t(time) - origin));
        // The base call does the queuing and checks whether the calendar is enabled. Recording
        // comes first, so a disabled calendar still leaves its hooks in the list.
        QvCalendar::OnEventBegin(event, time, command);
    }
    void OnEventEnd(QvCalendarEvent* event, uint32_t time, const char* command) override {
        hooks.push_back(Tag(event, "E") + std::to_string(int64_t(time) - origin));
        QvCalendar::OnEventEnd(event, time, command);
    }
    void OnEventRemoved(QvCalendarEvent* event) override { hooks.push_back(Tag(event, "R")); }
    std::string Joined() const {
        std::string text;
        for (const std::string& h : hooks) text += (text.empty() ? "" : " ") + h;
        return text;
    }

private:
    std::string Tag(QvCalendarEvent* event, const char* what) const {
        return withId ? std::to_string(event->GetId()) + what : what;
    }
};

// Member order matters: the recorder needs the log, and the calendar uses both the manager and the
// log. Members are destroyed in reverse, so the calendar goes first, while the manager its
// destructor may queue an end command to still exists.
struct CalendarTest : ::testing::Test {
    QvCommandMgrInst commands;
    SmartPtr<QvLog> log{new QvLog("calendarlog")};
    qv_test::ScopedLogRecorder logged{*log};
    RecordingCalendar calendar{&commands, log};

    void SetUp() override {
        g_ran.clear();
        // Level 100 equals QV_CALENDAR_CMD_LEVEL, the highest level a calendar command may use.
        // RefusedCommandsAreLogged registers one at 101 to show the other side of that limit.
        commands.AddCommand("begin", &RecordCommand, "begin", 100);
        commands.AddCommand("end", &RecordCommand, "end", 100);
    }
    void TearDown() override { commands.RemoveAll(); }
    // Updates once per step from first to last, inclusive.
    static void Run(QvCalendar& cal, uint32_t first, uint32_t last, uint32_t step = 1) {
        // The counter is 64 bits wide so that adding the step cannot wrap when last lies near the
        // 32-bit limit, which would keep the loop going.
        for (uint64_t t = first; t <= last; t += step) cal.Update(uint32_t(t));
    }
};

TEST_F(CalendarTest, OnceEventQueuesBothCommandsAtLevel100BehindEarlierLines) {
    const uint32_t start = At(2010, 1, 4, 8, 0);
    calendar.origin = start;
    QvCalendarEvent* event = calendar.AddEvent(start, false);
    event->SetId(7);
    event->SetDuration(30);
    event->SetBeginCommand("begin a");
    event->SetEndCommand("end b");
    commands.AddCommand("note", &RecordCommand, "note", 0);
    // Mode 2 is the mode the calendar itself uses, so this line enters the same queue first and
    // must run before the begin command.
    ASSERT_TRUE(commands.ExecuteLine("note first", SmartPtr<QvLog>(), 2));

    // The first tick only computes the next begin. Nothing is due a second early, but GetNextBegin
    // already holds the start.
    calendar.Update(start - 1);
    EXPECT_TRUE(calendar.hooks.empty());
    EXPECT_EQ(event->GetNextBegin(), start);
    calendar.Update(start);
    EXPECT_TRUE(event->IsRunning());
    EXPECT_EQ(event->GetActiveEnd(), start + 30);
    ASSERT_EQ(commands.GetQueueSize(), 2u);   // queued, not run
    EXPECT_TRUE(g_ran.empty());
    commands.ProcessQueue();
    ASSERT_EQ(g_ran.size(), 2u);
    EXPECT_EQ(g_ran[0].line, "note first");
    EXPECT_EQ(g_ran[0].level, 0);
    EXPECT_EQ(g_ran[1].line, "begin a");
    EXPECT_EQ(g_ran[1].level, 100);
    EXPECT_EQ(g_ran[1].logName, "calendarlog");

    Run(calendar, start + 1, start + 29);
    EXPECT_EQ(commands.GetQueueSize(), 0u);
    // This tick ends the event and then looks for a begin from second 31 on. The occurrence covers
    // seconds 0 to 29 and has no repetitions, so none is left, and Update removes and deletes the
    // event in the same call. The event pointer must not be used after this line.
    calendar.Update(start + 30);
    commands.ProcessQueue();
    ASSERT_EQ(g_ran.size(), 3u);
    EXPECT_EQ(g_ran[2].line, "end b");
    EXPECT_EQ(calendar.Joined(), "B0 E30 R");
    EXPECT_EQ(calendar.FindEvent(7), nullptr);
    EXPECT_EQ(calendar.GetEventCount(), 0u);
}

// Whether and when a one-off event runs, by the time of its first tick.
TEST_F(CalendarTest, OnceEventByFirstTick) {
    struct Case {
        const char* name;
        int32_t firstTick;   // relative to the start
        bool runMissed;
        int32_t duration, repeatCount;
        uint32_t repeatInterval;
        const char* hooks;
    };
    // Joining at 22 with interval 20 and duration 5: 22 / 20 gives repetition 1, which covers 20
    // to 24 and is still running, so it begins late at 22 but ends at 20 + 5 = 25. With run missed
    // at 70, the begin time stays the start, so the end at 60 has already passed. One tick does
    // only one step, hence B70 and then E71.
    const Case cases[] = {
        {"before the start", -5, false, 0, 0, 0, "B0 R"},
        {"exactly at the start", 0, false, 0, 0, 0, "B0 R"},
        {"after the start", 10, false, 0, 0, 0, "R"},
        {"after the start, run missed", 10, true, 0, 0, 0, "B10 R"},
        {"inside the occurrence keeps its end", 10, false, 60, 0, 0, "B10 E60 R"},
        {"exactly at the start with a duration", 0, false, 60, 0, 0, "B0 E60 R"},
        {"past the occurrence, run missed", 70, true, 60, 0, 0, "B70 E71 R"},
        {"past the occurrence", 70, false, 60, 0, 0, "R"},
        {"repetitions", -1, false, 5, 2, 20, "B0 E5 B20 E25 B40 E45 R"},
        {"repetitions without a duration", 0, false, 0, 2, 20, "B0 B20 B40 R"},
        {"joins the second repetition", 22, false, 5, 2, 20, "B22 E25 B40 E45 R"},
        {"repeating every second", 0, false, 0, 2, 1, "B0 B1 B2 R"},
    };
    const uint32_t start = At(2010, 1, 4, 8, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingCalendar cal(&commands, log);
        cal.origin = start;
        QvCalendarEvent* event = cal.AddEvent(start, c.runMissed);
        event->SetDuration(c.duration);
        event->SetRepeatCount(c.repeatCount);
        event->SetRepeatInterval(c.repeatInterval);
        // A negative first tick is converted to unsigned and wraps in the addition, which still
        // gives the right second before the start. The run goes to 100, past the last hook of the
        // longest case, so that a surplus begin would show up.
        Run(cal, start + c.firstTick, start + 100);
        EXPECT_EQ(cal.Joined(), c.hooks);
        EXPECT_EQ(cal.GetEventCount(), 0u);
    }
}

// Two repetitions on top of the first begin make three runs a day, at 0, 600 and 1200 seconds
// after 8:00.
TEST_F(CalendarTest, DailyEventRepeatsThreeTimesADayAndEndsEachRun) {
    const uint32_t start = At(2010, 1, 4, 8, 0);
    calendar.origin = start;
    QvCalendarEvent* event = calendar.AddEvent(start, false);
    event->SetDaily(1);
    event->SetRepeatInterval(600);
    event->SetRepeatCount(2);
    event->SetDuration(60);
    Run(calendar, start - 10, At(2010, 1, 6, 0, 0));

    std::vector<std::string> expected;
    // For example, day 1 and repetition 2 give 86400 + 1200 = 87600 for the begin and 87660 for
    // the end.
    for (int64_t day = 0; day < 2; ++day)
        for (int64_t rep = 0; rep < 3; ++rep) {
            const int64_t begin = day * 86400 + rep * 600;
            expected.push_back("B" + std::to_string(begin));
            expected.push_back("E" + std::to_string(begin + 60));
        }
    EXPECT_EQ(calendar.hooks, expected);
    // After the last end of the second day no repetition is left, so the search moves on by a
    // whole period to 8:00 on the third day. The event is unfinished, and its pointer therefore
    // still valid.
    EXPECT_EQ(event->GetNextBegin(), At(2010, 1, 6, 8, 0));
}

TEST_F(CalendarTest, DailyEventEveryThirdDayStopsAtItsEndTime) {
    const uint32_t start = At(2010, 1, 4, 20, 0);
    calendar.origin = start;
    QvCalendarEvent* event = calendar.AddEvent(start, false);
    event->SetDaily(3);
    // The end falls between two begins: the begin after it never comes.
    event->SetEndTime(At(2010, 1, 10, 12, 0));
    // Steps of 60 seconds still hit the begins exactly, since start and end lie on whole minutes.
    // Three days are 259200 seconds. Right after that begin, the next one, on 10 January at 20:00,
    // is found to be past the end at 12:00, so the removal comes in that same update and not at
    // the end time.
    Run(calendar, start - 60, At(2010, 1, 15, 0, 0), 60);
    EXPECT_EQ(calendar.Joined(), "B0 B259200 R");
}

// The next begin a weekly event finds on its first tick.
TEST_F(CalendarTest, WeeklyNextBegin) {
    // Example with period 2 and a start on Sunday 3 January: active weeks begin on the 3rd and the
    // 17th. On Saturday the 9th no chosen day is left in the active week, and on the 13th the week
    // is off, so both give Monday the 18th at 20:00.
    struct Case {
        const char* name;
        uint32_t start;
        int32_t period;
        const char* days;   // "SMTWTFS", '-' for days off
        uint32_t now, next;
    };
    // 3 January 2010 is a Sunday.
    const Case cases[] = {
        {"Monday only, ticked on the starting Sunday", At(2010, 1, 3, 20, 0), 1, "-M-----", At(2010, 1, 3, 20, 0),
         At(2010, 1, 4, 20, 0)},
        {"today's run still ahead", At(2010, 1, 3, 20, 0), 1, "-M-----", At(2010, 1, 4, 10, 0),
         At(2010, 1, 4, 20, 0)},
        {"today's run over", At(2010, 1, 3, 20, 0), 1, "-M-----", At(2010, 1, 4, 20, 30), At(2010, 1, 11, 20, 0)},
        {"a later day of this week", At(2010, 1, 3, 20, 0), 1, "-M-W---", At(2010, 1, 5, 8, 0),
         At(2010, 1, 6, 20, 0)},
        {"every second week skips the week off", At(2010, 1, 3, 20, 0), 2, "-M---F-", At(2010, 1, 9, 12, 0),
         At(2010, 1, 18, 20, 0)},
        {"inside the week off", At(2010, 1, 3, 20, 0), 2, "-M---F-", At(2010, 1, 13, 12, 0),
         At(2010, 1, 18, 20, 0)},
        {"not before the start in its own week", At(2010, 1, 6, 20, 0), 1, "-M-W---", At(2010, 1, 4, 8, 0),
         At(2010, 1, 6, 20, 0)},
        {"a start weeks ahead is its own first run", At(2010, 1, 13, 20, 0), 1, "-M-W---", At(2009, 12, 31, 8, 0),
         At(2010, 1, 13, 20, 0)},
        {"the start's day off", At(2010, 1, 13, 20, 0), 1, "-M---F-", At(2009, 12, 31, 8, 0),
         At(2010, 1, 15, 20, 0)},
        {"Saturday to the next Sunday", At(2010, 1, 3, 9, 0), 1, "S-----S", At(2010, 1, 9, 10, 0),
         At(2010, 1, 10, 9, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QvCalendar cal(&commands, log);
        QvCalendarEvent* event = cal.AddEvent(c.start, false);
        bool on[7];
        for (int i = 0; i < 7; ++i) on[i] = c.days[i] != '-';
        // The string and the parameters of SetWeekly both run from Sunday to Saturday, so index 0
        // is Sunday, as is bit 0 of the mask.
        event->SetWeekly(c.period, on[0], on[1], on[2], on[3], on[4], on[5], on[6]);
        // In each case now lies before the expected begin, so this tick only computes it. Were the
        // begin already due, the same tick would start the event and, having no duration, replace
        // the value with the begin after it.
        cal.Update(c.now);
        EXPECT_EQ(event->GetNextBegin(), c.next) << QvTime(event->GetNextBegin()).Format("");
        EXPECT_FALSE(event->IsFinished());
    }
}

TEST_F(CalendarTest, WeeklyEventRunsOnItsDaysEveryOtherWeek) {
    const uint32_t start = At(2010, 1, 3, 20, 0);   // a Sunday
    calendar.origin = start;
    QvCalendarEvent* event = calendar.AddEvent(start, false);
    event->SetWeekly(2, false, true, false, false, false, true, false);
    event->SetDuration(3600);
    Run(calendar, start, At(2010, 1, 31, 0, 0), 60);
    const int64_t day = 86400;
    std::string expected;
    // Days after the starting Sunday: Monday 1 and Friday 5 in the first week, then 15 and 19 two
    // weeks later. The next Monday would be day 29, after the run stops. Sunday is not chosen, so
    // the start itself brings no begin.
    for (int64_t d : {1, 5, 15, 19})
        expected += (expected.empty() ? "B" : " B") + std::to_string(d * day) + " E" + std::to_string(d * day + 3600);
    EXPECT_EQ(calendar.Joined(), expected);
}

// These events go straight to removal without a begin hook, even though they are added with run
// missed set.
TEST_F(CalendarTest, EventsThatCanNeverRunFinishOnTheirFirstTick) {
    struct Case {
        const char* name;
        int32_t kind, period;
        bool anyDay;
        uint32_t end;
        int32_t tick;   // relative to the start
        const char* warning;
    };
    const uint32_t start = At(2010, 1, 4, 8, 0);
    const Case cases[] = {
        {"weekly, no weekday", QV_CALENDAR_WEEKLY, 1, false, 0, 0, ""},
        {"daily, period 0", QV_CALENDAR_DAILY, 0, true, 0, 0, "period 0"},
        {"weekly, period -1", QV_CALENDAR_WEEKLY, -1, true, 0, 0, "period -1"},
        {"end before the start", QV_CALENDAR_ONCE, 0, true, start - 1, -20, ""},
        {"already past its end", QV_CALENDAR_DAILY, 1, true, start + 10, 20, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logged.Clear();
        RecordingCalendar cal(&commands, log);
        QvCalendarEvent* event = cal.AddEvent(start, true);
        if (c.kind == QV_CALENDAR_DAILY) event->SetDaily(c.period);
        const bool d = c.anyDay;
        if (c.kind == QV_CALENDAR_WEEKLY) event->SetWeekly(c.period, d, d, d, d, d, d, d);
        event->SetEndTime(c.end);
        cal.Update(start + c.tick);
        // A lone R means that neither a begin nor an end was reported: the event finished while
        // computing its first begin, and Update removed it at once.
        EXPECT_EQ(cal.Joined(), "R");
        EXPECT_EQ(cal.GetEventCount(), 0u);
        // An empty warning is found in any text, so the log is really tested only by the two rows
        // with a bad period.
        EXPECT_NE(logged.Text().find(c.warning), std::string::npos) << logged.Text();
    }
}

TEST_F(CalendarTest, RemoveEventEndsARunningEventAtTheEngineTime) {
    const uint32_t start = At(2010, 1, 4, 8, 0);
    calendar.origin = start;
    calendar.withId = true;
    QvCalendarEvent* first = calendar.AddEvent(start, false);
    first->SetId(1);
    first->SetDuration(100);
    first->SetEndCommand("end one");
    QvCalendarEvent* second = calendar.AddEvent(start + 1000, false);
    second->SetId(1);
    QvCalendarEvent* third = calendar.AddEvent(start + 1000, false);
    third->SetId(3);

    EXPECT_EQ(calendar.FindEvent(1), first);
    EXPECT_EQ(calendar.FindEvent(4), nullptr);
    calendar.Update(start);
    calendar.RemoveEvent(4);   // missing: nothing
    EXPECT_EQ(calendar.GetEventCount(), 3u);
    // RemoveEvent takes no time, so the end hook receives this engine clock. Setting it to 40
    // gives E40 instead of the planned end at 100.
    qvNowSeconds = start + 40;
    calendar.RemoveEvent(1);
    EXPECT_EQ(calendar.Joined(), "1B0 1E40 1R");
    // Ids need not be unique. The search takes the first match in the order added, and the removed
    // event no longer counts.
    EXPECT_EQ(calendar.FindEvent(1), second);   // the next with that id
    commands.ProcessQueue();
    ASSERT_EQ(g_ran.size(), 1u);
    EXPECT_EQ(g_ran[0].line, "end one");
    calendar.RemoveEvent(1);   // waiting: no end hook
    EXPECT_EQ(calendar.Joined(), "1B0 1E40 1R 1R");
    EXPECT_EQ(calendar.GetEventCount(), 1u);
}

// Hooks that remove and add events while the calendar walks its list.
class SelfEditingCalendar final : public QvCalendar {
public:
    using QvCalendar::QvCalendar;
    std::vector<std::string> hooks;
    void OnEventBegin(QvCalendarEvent* event, uint32_t time, const char* command) override {
        hooks.push_back("B" + std::to_string(event->GetId()));
        QvCalendar::OnEventBegin(event, time, command);
        // Event 1 has no duration, so it is not running here and is removed without an end hook.
        // Event 4 has one, and its end time is set before this hook, so its removal reports E4
        // first. The event stays readable below because the tick in progress delays its deletion.
        if (event->GetId() == 1 || event->GetId() == 4) RemoveEvent(event->GetId());
        if (event->GetId() == 1) {
            // Adding may move the calendar's list in memory while Update walks it. That works
            // because Update goes by index up to the count taken at its beginning, and the events
            // are allocated separately.
            QvCalendarEvent* added = AddEvent(time, false);
            added->SetId(9);
        }
    }
    void OnEventEnd(QvCalendarEvent* event, uint32_t, const char*) override {
        hooks.push_back("E" + std::to_string(event->GetId()));
        // By now the event is marked as no longer running, so this inner call goes straight to the
        // removal. The outer RemoveEvent then sees the removed mark and returns, which keeps R4
        // from appearing twice.
        RemoveEvent(event->GetId());   // again, from inside the removal
    }
    void OnEventRemoved(QvCalendarEvent* event) override {
        hooks.push_back("R" + std::to_string(event->GetId()));
        // Event 2 is marked removed before its own hook runs, so this call no longer finds it
        // there and the recursion stops.
        RemoveEvent(2);
    }
};

TEST_F(CalendarTest, HooksMayRemoveAndAddEventsDuringAnUpdate) {
    const uint32_t start = At(2010, 1, 4, 8, 0);
    SelfEditingCalendar cal(&commands, log);
    for (int32_t id : {1, 2, 3, 4}) {
        QvCalendarEvent* event = cal.AddEvent(start, false);
        event->SetId(id);
        event->SetDuration(id == 1 ? 0 : 50);
        event->SetBeginCommand("begin x");
    }
    cal.Update(start);
    // 1 begins and removes itself, and its removal takes 2 along before 2
    // runs; 4, removed while running, is ended once; 9 waits for the next update.
    EXPECT_EQ(cal.hooks, (std::vector<std::string>{"B1", "R1", "R2", "B3", "B4", "E4", "R4"}));
    // Left are 3, which runs until second 50, and the newly added 9.
    EXPECT_EQ(cal.GetEventCount(), 2u);
    ASSERT_NE(cal.FindEvent(9), nullptr);
    EXPECT_FALSE(cal.FindEvent(9)->IsInitialized());
    cal.hooks.clear();
    cal.Update(start + 50);   // 3 ends and removes itself from its end hook; 9 missed its start
    EXPECT_EQ(cal.hooks, (std::vector<std::string>{"E3", "R3", "R9"}));
    EXPECT_EQ(cal.GetEventCount(), 0u);
}

TEST_F(CalendarTest, ForEachEventVisitsInOrderAndStopsAtTheFirstTrue) {
    for (int32_t id : {5, 6, 7, 8}) calendar.AddEvent(1000, false)->SetId(id);
    struct Visit {
        std::vector<int32_t> ids;
        QvCalendar* cal;
    } visit{{}, &calendar};
    // The calendar takes a plain function pointer, so the lambda can capture nothing. Its state
    // travels as an integer that holds the address of visit, which must outlive the walk.
    auto function = [](QvCalendarEvent* event, SmartPtr<QvLog> log, int32_t value, intptr_t user) {
        auto* v = reinterpret_cast<Visit*>(user);
        v->ids.push_back(event->GetId());
        EXPECT_EQ(log->GetName(), "calendarlog");
        // Event 6 is only marked here and skipped when its turn comes. It is deleted when the walk
        // closes, so the list does not shift under the loop.
        if (event->GetId() == 5) v->cal->RemoveEvent(6);   // not visited afterwards
        return event->GetId() == value;
    };
    EXPECT_TRUE(calendar.ForEachEvent(function, log, 7, reinterpret_cast<intptr_t>(&visit)));
    EXPECT_EQ(visit.ids, (std::vector<int32_t>{5, 7}));
    visit.ids.clear();
    // No event has id 99, so the walk reaches the end and returns false, this time with 8 visited
    // too.
    EXPECT_FALSE(calendar.ForEachEvent(function, log, 99, reinterpret_cast<intptr_t>(&visit)));
    EXPECT_EQ(visit.ids, (std::vector<int32_t>{5, 7, 8}));
    EXPECT_EQ(calendar.GetEventCount(), 3u);
    EXPECT_FALSE(calendar.ForEachEvent(nullptr, log, 0, 0));
}

TEST_F(CalendarTest, ADisabledCalendarAdvancesButQueuesNothing) {
    const uint32_t start = At(2010, 1, 4, 8, 0);
    calendar.origin = start;
    calendar.SetEnabled(false);
    QvCalendarEvent* event = calendar.AddEvent(start, false);
    event->SetDaily(1);
    event->SetDuration(10);
    event->SetBeginCommand("begin a");
    event->SetEndCommand("end a");
    Run(calendar, start, start + 10);
    // Disabling stops the commands but not the schedule: the event still begins, ends and computes
    // its next day.
    EXPECT_EQ(calendar.Joined(), "B0 E10");
    EXPECT_EQ(commands.GetQueueSize(), 0u);
    calendar.SetEnabled(true);
    // A single tick one day later finds the event due on time. Only the begin command is queued,
    // as the end is still 10 seconds away.
    Run(calendar, start + 86400, start + 86400);
    EXPECT_EQ(commands.GetQueueSize(), 1u);
}

// In the base destructor the derived part is already gone, so it calls the base end hook directly.
// The proof must therefore be the queued command, not the recorded hooks.
TEST_F(CalendarTest, DestroyingTheCalendarEndsRunningEvents) {
    const uint32_t start = At(2010, 1, 4, 8, 0);
    {
        RecordingCalendar cal(&commands, log);
        QvCalendarEvent* running = cal.AddEvent(start, false);
        running->SetDuration(100);
        running->SetEndCommand("end running");
        QvCalendarEvent* waiting = cal.AddEvent(start + 1000, false);
        waiting->SetDuration(100);
        waiting->SetEndCommand("end waiting");
        cal.Update(start);
        ASSERT_TRUE(running->IsRunning());
        cal.hooks.clear();
    }
    // The queued command outlives the calendar that sent it. Only the running event has one, since
    // the waiting event never began.
    commands.ProcessQueue();
    ASSERT_EQ(g_ran.size(), 1u);
    EXPECT_EQ(g_ran[0].line, "end running");
}

TEST_F(CalendarTest, TextsAreCutWithoutSplittingACharacter) {
    QvCalendarEvent* event = calendar.AddEvent(0, false);
    const std::string ascii(300, 'a');
    // 254 bytes and one two-byte character: the character does not fit.
    const std::string gbk = std::string(254, 'a') + "\xD6\xDC";
    const std::string fits = std::string(253, 'a') + "\xD6\xDC";
    struct Case {
        const char* text;
        size_t length;
        bool warned;
    };
    // At most 255 bytes fit. In the third case a two-byte character starts at 254 and would need
    // 256, so the text is cut to 254. In the fourth it starts at 253 and ends exactly at 255, so
    // nothing is cut or logged.
    const Case cases[] = {
        {"begin x", 7, false}, {ascii.c_str(), 255, true}, {gbk.c_str(), 254, true}, {fits.c_str(), 255, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        logged.Clear();
        event->SetBeginCommand(c.text);
        event->SetEndCommand(c.text);
        event->SetText3(c.text);
        event->SetText4(c.text);
        for (const char* stored :
             {event->GetBeginCommand(), event->GetEndCommand(), event->GetText3(), event->GetText4()}) {
            EXPECT_EQ(std::strlen(stored), c.length);
            EXPECT_EQ(std::strncmp(stored, c.text, c.length), 0);
        }
        EXPECT_EQ(logged.Text().find("cut") != std::string::npos, c.warned) << logged.Text();
    }
    event->SetBeginCommand(nullptr);
    event->SetText4(nullptr);
    EXPECT_STREQ(event->GetBeginCommand(), "");
    EXPECT_STREQ(event->GetText4(), "");
    // The fields are separate: clearing two of them leaves the end command with the 255 bytes from
    // the last case.
    EXPECT_EQ(std::strlen(event->GetEndCommand()), 255u);
}

TEST_F(CalendarTest, ConfigurationDefaultsAndRefusals) {
    QvCalendarEvent* event = calendar.AddEvent(1234, true);
    EXPECT_EQ(event->GetOwner(), &calendar);
    EXPECT_EQ(event->GetId(), -1);
    EXPECT_EQ(event->GetStartTime(), 1234u);
    EXPECT_TRUE(event->GetRunMissed());
    EXPECT_EQ(event->GetKind(), QV_CALENDAR_ONCE);
    EXPECT_FALSE(event->HasDuration());
    EXPECT_FALSE(event->IsInitialized());
    event->SetWeekly(3, true, false, false, true, false, false, true);
    EXPECT_EQ(event->GetKind(), QV_CALENDAR_WEEKLY);
    EXPECT_EQ(event->GetPeriod(), 3);
    // Sunday is bit 0, Wednesday bit 3 and Saturday bit 6: 1 + 8 + 64 = 73, or 0x49.
    EXPECT_EQ(event->GetWeekdayMask(), 0x49u);
    event->SetDuration(5);
    // A valid duration is set first to show that a refused value resets it to 0 instead of leaving
    // the earlier 5.
    event->SetDuration(-5);
    event->SetRepeatCount(-1);
    EXPECT_EQ(event->GetDuration(), 0);
    EXPECT_EQ(event->GetRepeatCount(), 0);
    EXPECT_NE(logged.Text().find("duration -5 refused"), std::string::npos) << logged.Text();
    EXPECT_NE(logged.Text().find("repeat count -1 refused"), std::string::npos) << logged.Text();
}

TEST_F(CalendarTest, RefusedCommandsAreLogged) {
    const uint32_t start = At(2010, 1, 4, 8, 0);
    commands.AddCommand("admin", &RecordCommand, "admin", 101);
    for (const char* line : {"nosuch x", "admin y"}) {
        SCOPED_TRACE(line);
        logged.Clear();
        QvCalendarEvent* event = calendar.AddEvent(start, false);
        event->SetId(12);
        event->SetBeginCommand(line);
        // A refusal is logged but not retried. The event counts as begun, finishes and is deleted
        // in this update, so the next round can use id 12 again.
        calendar.Update(start);
        EXPECT_EQ(commands.GetQueueSize(), 0u);
        EXPECT_NE(logged.Text().find("calendar event 12: command '" + std::string(line) + "' refused"),
                  std::string::npos)
            << logged.Text();
    }
}

TEST(QvCalendar, DefaultSinksAreTheEngineCommandsAndTheEventLogger) {
    {
        // Without named sinks the calendar looks up the engine base whenever a command is due.
        // With none published it drops the command, yet the event still finishes normally.
        QvCalendar orphan;   // no engine base: the command is dropped, not run
        QvCalendarEvent* event = orphan.AddEvent(100, false);
        event->SetBeginCommand("anything");
        orphan.Update(100);
        EXPECT_EQ(orphan.GetEventCount(), 0u);
    }
    ASSERT_TRUE(qvBaseInit("+[base.engine]\n", nullptr, 0)) << qvGetLastError();
    g_ran.clear();
    QvBase::Get().GetCommandMgr()->AddCommand("calendarprobe", &RecordCommand, "calendarprobe", 100);
    auto* logged = new qv_test::LogRecorder();   // kept by the logger, which the base's exit frees
    QvBase::Get().GetLog()->GetChild("Event")->AddOutput(SmartPtr<QvLogOutput>(logged));
    {
        QvCalendar cal;
        QvCalendarEvent* event = cal.AddEvent(100, false);
        event->SetBeginCommand("calendarprobe now");
        cal.Update(100);
        // The first event is already gone, so the second update at the same time ticks only this
        // one.
        QvCalendarEvent* refused = cal.AddEvent(100, false);
        refused->SetBeginCommand("calendarunknown");
        cal.Update(100);
    }
    // Update on the calendar has only queued the probe. The engine base's own Update runs the
    // queue, here after the calendar is destroyed.
    EXPECT_TRUE(g_ran.empty());
    EXPECT_TRUE(QvBase::Get().Update());
    ASSERT_EQ(g_ran.size(), 1u);
    EXPECT_EQ(g_ran[0].line, "calendarprobe now");
    EXPECT_EQ(g_ran[0].level, 100);
    EXPECT_EQ(g_ran[0].logName, "Event");
    // Read before the shutdown below, which frees the recorder along with its logger.
    EXPECT_NE(logged->Text().find("'calendarunknown' refused"), std::string::npos) << logged->Text();
    EXPECT_TRUE(qvBaseShutdown());
    qvGetStrAllocator().Init();   // other tests of this program use pooled strings
}

}  // namespace
