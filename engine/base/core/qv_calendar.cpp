#include "qv_calendar.h"

#include "qv_base.h"
#include "qv_clock.h"
#include "qv_command.h"
#include "qv_time.h"
#include "qv_unicode.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace qv_base {

namespace {

constexpr int64_t DAY = 86400;
constexpr int64_t WEEK = 7 * DAY;
constexpr int64_t NONE = -1;               // no further begin
constexpr int32_t QUEUE_AT_BACK = 2;       // QvCommandMgr::Execute mode
constexpr int64_t LAST_SECOND = UINT32_MAX;

// Seconds of local midnight, normalised by the C library (day may be out of range).
int64_t LocalMidnight(int32_t year, int32_t month, int32_t day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_isdst = -1;
    return int64_t(std::mktime(&tm));
}

}  // namespace

// ---- QvCalendarEvent --------------------------------------------------------

void QvCalendarEvent::SetRepeatCount(int32_t count) {
    if (count < 0) {
        if (SmartPtr<QvLog> log = m_pOwner ? m_pOwner->GetLog() : SmartPtr<QvLog>())
            log->Warn("calendar event %d: repeat count %d refused, kept at 0\n", m_iId, count);
        count = 0;
    }
    m_iRepeatCount = count;
}

void QvCalendarEvent::SetDuration(int32_t seconds) {
    if (seconds < 0) {
        if (SmartPtr<QvLog> log = m_pOwner ? m_pOwner->GetLog() : SmartPtr<QvLog>())
            log->Warn("calendar event %d: duration %d refused, kept at 0\n", m_iId, seconds);
        seconds = 0;
    }
    m_iDuration = seconds;
}

void QvCalendarEvent::SetDaily(int32_t period) {
    m_iKind = QV_CALENDAR_DAILY;
    m_iPeriod = period;
}

void QvCalendarEvent::SetWeekly(int32_t period, bool sunday, bool monday, bool tuesday, bool wednesday,
                                bool thursday, bool friday, bool saturday) {
    m_iKind = QV_CALENDAR_WEEKLY;
    m_iPeriod = period;
    const bool days[7] = {sunday, monday, tuesday, wednesday, thursday, friday, saturday};
    m_dwWeekdayMask = 0;
    for (uint32_t i = 0; i < 7; ++i)
        if (days[i]) m_dwWeekdayMask |= 1u << i;
}

void QvCalendarEvent::SetText(char (&dest)[QV_CALENDAR_TEXT_SIZE], const char* text) {
    if (!text) {
        dest[0] = 0;
        return;
    }
    // Step over whole characters so that a cut never keeps a lone lead byte.
    size_t n = 0;
    while (text[n]) {
        const size_t width = (qvIsLeadByte(text[n]) && text[n + 1]) ? 2 : 1;
        if (n + width > size_t(QV_CALENDAR_TEXT_SIZE - 1)) break;
        n += width;
    }
    if (text[n]) {
        if (SmartPtr<QvLog> log = m_pOwner ? m_pOwner->GetLog() : SmartPtr<QvLog>())
            log->Warn("calendar event %d: text of %zu bytes cut to %zu\n", m_iId, std::strlen(text), n);
    }
    std::memmove(dest, text, n);   // the text may be this event's own
    dest[n] = 0;
}

uint32_t QvCalendarEvent::Finish() {
    m_bFinished = true;
    return 0;
}

// The begin due at or after now inside the occurrence that starts at base: the
// occurrence ahead, the repetition running (or due) at now, the next
// repetition, or NONE when the occurrence is over. A begin without a duration
// counts as running for its own second, so a tick exactly on it is not lost.
int64_t QvCalendarEvent::NextRepetition(int64_t base, int64_t now) const {
    if (now < base) return base;
    const int64_t interval = m_dwRepeatInterval;
    const int64_t span = std::max<int64_t>(m_iDuration, 1);
    const int64_t d = now - base;
    if (d >= int64_t(m_iRepeatCount) * interval + span) return NONE;
    const int64_t q = interval ? std::min<int64_t>(d / interval, m_iRepeatCount) : 0;
    if (d < q * interval + span) return base + q * interval;
    return base + (q + 1) * interval;
}

// Weeks are counted from the Sunday of the start's week; every period-th week
// is active and runs at the start's time of day on the weekdays of the mask.
int64_t QvCalendarEvent::NextWeekly(int64_t now) const {
    const QvTime start(m_dwStart);
    const int64_t week = LocalMidnight(start.GetYear(), start.GetMonth(), start.GetDay() - start.GetDayOfWeek());
    const int64_t timeOfDay = start.GetTimeOfDay().GetRawSeconds();
    const int64_t p = int64_t(m_iPeriod) * WEEK;
    const int64_t base = week + (now < week ? 0 : (now - week) / p * p);
    if (now >= base && now - base < WEEK) {
        const int32_t today = QvTime(uint32_t(now)).GetDayOfWeek();
        if (m_dwWeekdayMask & (1u << today)) {
            const int64_t next = NextRepetition(base + today * DAY + timeOfDay, now);
            if (next != NONE) return next;
        }
        for (int32_t day = today + 1; day < 7; ++day)
            if (m_dwWeekdayMask & (1u << day)) return base + day * DAY + timeOfDay;
    }
    for (int32_t day = 0; day < 7; ++day)
        if (m_dwWeekdayMask & (1u << day)) return base + p + day * DAY + timeOfDay;
    return NONE;
}

int64_t QvCalendarEvent::NextBegin(int64_t now, bool runMissed) const {
    const int64_t start = m_dwStart;
    switch (m_iKind) {
    case QV_CALENDAR_DAILY: {
        if (now < start) return start;
        const int64_t p = int64_t(m_iPeriod) * DAY;
        const int64_t base = start + (now - start) / p * p;
        const int64_t next = NextRepetition(base, now);
        return next != NONE ? next : base + p;
    }
    case QV_CALENDAR_WEEKLY:
        // Never before the start: a weekday of the start's week that lies
        // before it does not run.
        return NextWeekly(std::max(now, start));
    default: {
        if (now < start) return start;
        const int64_t next = NextRepetition(start, now);
        if (next != NONE) return next;
        return runMissed ? start : NONE;
    }
    }
}

uint32_t QvCalendarEvent::GetNextTime(uint32_t now, bool runMissed) {
    if (m_bFinished) return 0;
    if (m_dwEnd != 0 && now > m_dwEnd) return Finish();
    if (m_iKind != QV_CALENDAR_ONCE && m_iPeriod < 1) {
        if (SmartPtr<QvLog> log = m_pOwner ? m_pOwner->GetLog() : SmartPtr<QvLog>())
            log->Warn("calendar event %d: period %d, the event never begins\n", m_iId, m_iPeriod);
        return Finish();
    }
    if (m_iKind == QV_CALENDAR_WEEKLY && (m_dwWeekdayMask & 0x7F) == 0) return Finish();
    const int64_t next = NextBegin(now, runMissed);
    // A begin past the end time, or past what 32-bit seconds hold, never comes.
    if (next <= 0 || next > LAST_SECOND || (m_dwEnd != 0 && next > int64_t(m_dwEnd))) return Finish();
    return uint32_t(next);
}

void QvCalendarEvent::Tick(uint32_t now) {
    // A hook may remove this event; it stays alive until the scope closes.
    QvCalendar::WalkScope scope(m_bRemoved ? nullptr : m_pOwner);
    if (m_bRemoved) return;
    if (!m_bInitialized) {
        m_bInitialized = true;
        m_dwNextBegin = GetNextTime(now, m_bRunMissed);
    }
    if (m_bFinished) return;
    // The state changes before each hook, so that a hook that removes the
    // event finds it ended, or running with its end still to come.
    if (m_dwActiveEnd != 0) {
        if (now < m_dwActiveEnd) return;
        m_dwActiveEnd = 0;
        if (m_pOwner) m_pOwner->OnEventEnd(this, now, m_szEndCommand);
        if (m_bRemoved) return;
    } else {
        if (m_dwNextBegin == 0 || now < m_dwNextBegin) return;
        const bool lasting = HasDuration();
        // The end of the occurrence that began, even when the tick came late.
        if (lasting) m_dwActiveEnd = uint32_t(std::min(int64_t(m_dwNextBegin) + m_iDuration, LAST_SECOND));
        if (m_pOwner) m_pOwner->OnEventBegin(this, now, m_szBeginCommand);
        if (m_bRemoved || lasting) return;
    }
    m_dwNextBegin = now == UINT32_MAX ? Finish() : GetNextTime(now + 1, false);
}

// ---- QvCalendar -------------------------------------------------------------

QvCalendar::~QvCalendar() {
    ++m_iWalkDepth;   // the hooks below may not delete events under this loop
    for (const auto& event : m_listEvents)
        if (!event->m_bRemoved && event->IsRunning() && !event->IsFinished())
            QvCalendar::OnEventEnd(event.get(), qvNowSeconds, event->m_szEndCommand);
}

void QvCalendar::OnEventBegin(QvCalendarEvent* event, uint32_t time, const char* command) {
    (void)time;
    if (m_bEnabled) QueueCommand(event, command);
}

void QvCalendar::OnEventEnd(QvCalendarEvent* event, uint32_t time, const char* command) {
    (void)time;
    if (m_bEnabled) QueueCommand(event, command);
}

SmartPtr<QvLog> QvCalendar::GetLog() const {
    if (m_bOwnSinks) return m_pLog;
    QvLog* root = GetLogger();
    return root ? root->GetChild("Event") : SmartPtr<QvLog>();
}

void QvCalendar::QueueCommand(QvCalendarEvent* event, const char* command) {
    if (!command || !command[0]) return;   // nothing set for this moment
    const SmartPtr<QvLog> log = GetLog();
    QvCommandMgr* commands = m_pCommands;
    if (!m_bOwnSinks) {
        QvBase* base = QvBase::GetPublished();
        commands = base ? base->GetCommandMgr() : nullptr;
    }
    if (!commands) {
        if (log) log->Warn("calendar event %d: no command manager, '%s' dropped\n", event->GetId(), command);
        return;
    }
    if (!commands->Execute(command, 0, 0, QV_CALENDAR_CMD_LEVEL, log, QUEUE_AT_BACK) && log)
        log->Warn("calendar event %d: command '%s' refused (unknown, above level %d, or queue full)\n",
                  event->GetId(), command, QV_CALENDAR_CMD_LEVEL);
}

QvCalendarEvent* QvCalendar::AddEvent(uint32_t start, bool runMissed) {
    m_listEvents.push_back(std::unique_ptr<QvCalendarEvent>(new QvCalendarEvent(this, start, runMissed)));
    return m_listEvents.back().get();
}

QvCalendarEvent* QvCalendar::FindEvent(int32_t id) const {
    for (const auto& event : m_listEvents)
        if (!event->m_bRemoved && event->m_iId == id) return event.get();
    return nullptr;
}

size_t QvCalendar::GetEventCount() const {
    return size_t(std::count_if(m_listEvents.begin(), m_listEvents.end(),
                                [](const auto& event) { return !event->m_bRemoved; }));
}

void QvCalendar::RemoveEvent(int32_t id) {
    QvCalendarEvent* event = FindEvent(id);
    if (!event) return;
    WalkScope scope(this);
    // State changes come before each hook, so a hook that removes the event
    // again finds it ended or gone.
    if (event->IsRunning() && !event->IsFinished()) {
        event->m_dwActiveEnd = 0;
        OnEventEnd(event, qvNowSeconds, event->m_szEndCommand);
        if (event->m_bRemoved) return;
    }
    event->m_bRemoved = true;
    OnEventRemoved(event);
}

bool QvCalendar::ForEachEvent(EventFunction function, const SmartPtr<QvLog>& log, int32_t value,
                              intptr_t userValue) {
    if (!function) return false;
    WalkScope scope(this);
    const size_t count = m_listEvents.size();   // events added by the function wait for the next walk
    for (size_t i = 0; i < count; ++i) {
        QvCalendarEvent* event = m_listEvents[i].get();
        if (event->m_bRemoved) continue;
        if (function(event, log, value, userValue)) return true;
    }
    return false;
}

void QvCalendar::Update(uint32_t now) {
    WalkScope scope(this);
    const size_t count = m_listEvents.size();   // events added by a hook start at the next update
    for (size_t i = 0; i < count; ++i) {
        QvCalendarEvent* event = m_listEvents[i].get();
        if (event->m_bRemoved) continue;
        event->Tick(now);
        if (event->IsFinished() && !event->m_bRemoved) {
            event->m_bRemoved = true;
            OnEventRemoved(event);
        }
    }
}

void QvCalendar::Sweep() {
    std::erase_if(m_listEvents, [](const auto& event) { return event->m_bRemoved; });
}

}  // namespace qv_base
