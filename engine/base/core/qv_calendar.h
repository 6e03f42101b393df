#pragma once
// QvCalendar: scheduled events that queue console commands when they begin and
// end. An event runs once, every n days, or every n weeks on chosen weekdays;
// it may repeat inside one occurrence and may last a while. Times are seconds
// since 1970, laid out in the machine's local calendar. Whoever owns a
// calendar calls Update with the current time; the engine ticks none. The
// calendar owns its events. Main thread only.
#include "qv_log.h"
#include "qv_smart_ptr.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qv_base {

class QvCalendar;
class QvCommandMgr;

constexpr int QV_CALENDAR_TEXT_SIZE = 256;       // texts hold at most 255 bytes
constexpr int32_t QV_CALENDAR_CMD_LEVEL = 100;   // access level of the queued commands

enum : int32_t {
    QV_CALENDAR_ONCE = 0,
    QV_CALENDAR_DAILY = 1,    // every period days
    QV_CALENDAR_WEEKLY = 2,   // every period weeks on the weekdays of the mask
};

class QvCalendarEvent {
public:
    QvCalendarEvent(const QvCalendarEvent&) = delete;
    QvCalendarEvent& operator=(const QvCalendarEvent&) = delete;

    void SetId(int32_t id) { m_iId = id; }
    // The last time at which the event may still begin; 0 means no end.
    void SetEndTime(uint32_t end) { m_dwEnd = end; }
    // Further begins inside one occurrence, repeatInterval seconds apart.
    // Negative counts and durations are refused (kept at 0) with a warning.
    void SetRepeatCount(int32_t count);
    void SetRepeatInterval(uint32_t seconds) { m_dwRepeatInterval = seconds; }
    // Seconds from a begin to its end command; 0 means no end command.
    void SetDuration(int32_t seconds);
    // A period below 1 makes the event finish on its first tick.
    void SetDaily(int32_t period);
    void SetWeekly(int32_t period, bool sunday, bool monday, bool tuesday, bool wednesday, bool thursday,
                   bool friday, bool saturday);
    // Copy at most 255 bytes (never half a double-byte character); null clears.
    void SetBeginCommand(const char* text) { SetText(m_szBeginCommand, text); }
    void SetEndCommand(const char* text) { SetText(m_szEndCommand, text); }
    void SetText3(const char* text) { SetText(m_szText3, text); }
    void SetText4(const char* text) { SetText(m_szText4, text); }

    // The begin due at or after now: the begin of an occurrence (or repetition)
    // that is running at now, else the next one; 0 when none will come, which
    // also marks the event finished. Never later than the end time.
    uint32_t GetNextTime(uint32_t now, bool runMissed);
    // One step: begins or ends the event through the owner's hooks when due.
    void Tick(uint32_t now);

    bool IsFinished() const { return m_bFinished; }
    bool HasDuration() const { return m_iDuration != 0; }
    bool IsRunning() const { return m_dwActiveEnd != 0; }
    bool IsInitialized() const { return m_bInitialized; }

    QvCalendar* GetOwner() const { return m_pOwner; }
    int32_t GetId() const { return m_iId; }
    uint32_t GetStartTime() const { return m_dwStart; }
    uint32_t GetEndTime() const { return m_dwEnd; }
    int32_t GetRepeatCount() const { return m_iRepeatCount; }
    uint32_t GetRepeatInterval() const { return m_dwRepeatInterval; }
    int32_t GetDuration() const { return m_iDuration; }
    int32_t GetKind() const { return m_iKind; }
    int32_t GetPeriod() const { return m_iPeriod; }
    uint32_t GetWeekdayMask() const { return m_dwWeekdayMask; }   // bit 0 Sunday .. bit 6 Saturday
    const char* GetBeginCommand() const { return m_szBeginCommand; }
    const char* GetEndCommand() const { return m_szEndCommand; }
    const char* GetText3() const { return m_szText3; }
    const char* GetText4() const { return m_szText4; }
    uint32_t GetNextBegin() const { return m_dwNextBegin; }   // 0 = none
    uint32_t GetActiveEnd() const { return m_dwActiveEnd; }   // 0 = not running
    bool GetRunMissed() const { return m_bRunMissed; }

private:
    friend class QvCalendar;
    QvCalendarEvent(QvCalendar* owner, uint32_t start, bool runMissed)
        : m_pOwner(owner), m_dwStart(start), m_bRunMissed(runMissed) {}

    void SetText(char (&dest)[QV_CALENDAR_TEXT_SIZE], const char* text);
    int64_t NextBegin(int64_t now, bool runMissed) const;
    int64_t NextRepetition(int64_t base, int64_t now) const;
    int64_t NextWeekly(int64_t now) const;
    uint32_t Finish();

    QvCalendar* m_pOwner = nullptr;
    int32_t m_iId = -1;
    uint32_t m_dwStart = 0;
    uint32_t m_dwEnd = 0;
    int32_t m_iRepeatCount = 0;
    uint32_t m_dwRepeatInterval = 0;
    int32_t m_iDuration = 0;
    int32_t m_iKind = QV_CALENDAR_ONCE;
    int32_t m_iPeriod = 0;
    uint32_t m_dwWeekdayMask = 0;
    char m_szBeginCommand[QV_CALENDAR_TEXT_SIZE] = {};
    char m_szEndCommand[QV_CALENDAR_TEXT_SIZE] = {};
    char m_szText3[QV_CALENDAR_TEXT_SIZE] = {};
    char m_szText4[QV_CALENDAR_TEXT_SIZE] = {};
    bool m_bInitialized = false;
    uint32_t m_dwNextBegin = 0;
    uint32_t m_dwActiveEnd = 0;
    bool m_bFinished = false;
    bool m_bRunMissed = false;
    bool m_bRemoved = false;   // out of the calendar, deleted when no walk is under way
};

class QvCalendar {
public:
    // Commands go to the engine base's command manager and messages to the
    // "Event" child of the root logger, both looked up when needed.
    QvCalendar() = default;
    // Commands go to that manager and messages to that logger (either may be null).
    QvCalendar(QvCommandMgr* commands, SmartPtr<QvLog> log) : m_pCommands(commands), m_pLog(log), m_bOwnSinks(true) {}
    // Ends every running event (this class's OnEventEnd at qvNowSeconds), then
    // deletes every event.
    virtual ~QvCalendar();
    QvCalendar(const QvCalendar&) = delete;
    QvCalendar& operator=(const QvCalendar&) = delete;

    // Queue the command at the back of the command queue, at level 100, when
    // the calendar is enabled.
    virtual void OnEventBegin(QvCalendarEvent* event, uint32_t time, const char* command);
    virtual void OnEventEnd(QvCalendarEvent* event, uint32_t time, const char* command);
    // Called just before a finished or removed event is deleted.
    virtual void OnEventRemoved(QvCalendarEvent* event) { (void)event; }

    // A new event (id -1, once, nothing else set), owned by the calendar.
    [[nodiscard]] QvCalendarEvent* AddEvent(uint32_t start, bool runMissed);
    // The first event with that id, or null.
    [[nodiscard]] QvCalendarEvent* FindEvent(int32_t id) const;
    // Ends the event when it runs, then removes and deletes it; nothing when the
    // id is missing. Safe from inside a hook or a ForEachEvent function.
    void RemoveEvent(int32_t id);
    using EventFunction = bool (*)(QvCalendarEvent* event, SmartPtr<QvLog> log, int32_t value, intptr_t userValue);
    // Calls the function for each event in order; true as soon as one call is.
    [[nodiscard]] bool ForEachEvent(EventFunction function, const SmartPtr<QvLog>& log, int32_t value,
                                    intptr_t userValue);
    // Ticks every event in order; finished ones are removed and deleted.
    void Update(uint32_t now);

    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    bool IsEnabled() const { return m_bEnabled; }
    size_t GetEventCount() const;
    // Where the calendar's messages and its commands' output go (may be null).
    SmartPtr<QvLog> GetLog() const;

private:
    friend class QvCalendarEvent;
    // Keeps deleted events alive while the list is walked.
    class WalkScope {
    public:
        explicit WalkScope(QvCalendar* calendar) : m_pCalendar(calendar) {
            if (m_pCalendar) ++m_pCalendar->m_iWalkDepth;
        }
        ~WalkScope() {
            if (m_pCalendar && --m_pCalendar->m_iWalkDepth == 0) m_pCalendar->Sweep();
        }
        WalkScope(const WalkScope&) = delete;
        WalkScope& operator=(const WalkScope&) = delete;

    private:
        QvCalendar* m_pCalendar;
    };

    void QueueCommand(QvCalendarEvent* event, const char* command);
    void Sweep();

    std::vector<std::unique_ptr<QvCalendarEvent>> m_listEvents;   // in the order added
    QvCommandMgr* m_pCommands = nullptr;
    SmartPtr<QvLog> m_pLog;
    bool m_bOwnSinks = false;   // the constructor named the manager and logger
    bool m_bEnabled = true;
    int32_t m_iWalkDepth = 0;
};

}  // namespace qv_base
