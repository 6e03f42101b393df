#pragma once
// Processes: small named tasks that the engine tick updates with the elapsed
// milliseconds until they finish; a finished process may hand over to a
// successor. The only kind here is the timer, which reports its start, its
// ticks and its end to a target object as engine events, or to its own hooks
// when it has no target. Processes are shared through SmartPtr; the engine
// base's process list holds one reference per entry. Main thread only.
#include "qv_smart_ptr.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace qv_base {

class QvObject;

class QvProcess {
public:
    explicit QvProcess(const char* name);
    virtual ~QvProcess();
    QvProcess(const QvProcess&) = delete;
    QvProcess& operator=(const QvProcess&) = delete;

    virtual bool IsFinished() const { return m_bFinished; }
    virtual void Finish() { m_bFinished = true; }
    virtual const char* GetName() const { return m_strName.c_str(); }
    virtual void SetName(const char* name) { m_strName = name ? name : ""; }
    virtual bool IsActive() const { return m_bActive; }
    virtual void SetActive(bool active) { m_bActive = active; }
    virtual bool IsInList() const { return (m_dwFlags & FLAG_IN_LIST) != 0; }
    virtual void SetInList(bool inList);
    virtual bool IsPaused() const { return m_bPaused; }
    // Returns the new state.
    virtual bool TogglePause() { return m_bPaused = !m_bPaused; }
    virtual void SetNext(const SmartPtr<QvProcess>& next) { m_pNext = next; }
    // The first call runs OnInit.
    virtual void Update(uint32_t elapsedMs);
    virtual void OnInit() {}

    const SmartPtr<QvProcess>& GetNext() const { return m_pNext; }

protected:
    static constexpr uint32_t FLAG_IN_LIST = 1;

    std::string m_strName;
    bool m_bFinished = false;
    bool m_bActive = true;
    bool m_bPaused = false;
    bool m_bNeedsInit = true;
    SmartPtr<QvProcess> m_pNext;
    uint32_t m_dwFlags = 0;
};

// The three timer events, in the order of their declarations.
enum class QvTimerEvent : int32_t { Start, Tick, End };
// Sends a timer event at once to its target ("ProcTimerStart" "dd": id, user
// value; "ProcTimerTick" "ddd": id, user value, elapsed ms of the update;
// "ProcTimerEnd" "dd"). The default sends them to the object; null restores it.
using QvTimerEventSender = void (*)(QvObject* target, QvTimerEvent event, int32_t timerId, int32_t userValue,
                                    uint32_t elapsedMs);
void qvSetTimerEventSender(QvTimerEventSender sender);

class QvProcessTimer : public QvProcess {
public:
    // A negative count repeats for ever. The target is not owned; it may be null.
    QvProcessTimer(uint32_t intervalMs, int32_t count, QvObject* target, int32_t userValue);
    ~QvProcessTimer() override;   // leaves the timer registry

    void Finish() override;       // also forgets the target, so nothing more is sent
    void Update(uint32_t elapsedMs) override;
    void OnInit() override;

    // Called instead of the events when the timer has no target.
    virtual void OnTick(int32_t tickCount) { (void)tickCount; }
    virtual void OnStart() {}
    virtual void OnEnd() {}

    int32_t GetTimerId() const { return m_iTimerId; }
    int32_t GetUserValue() const { return m_iUserValue; }
    int32_t GetTickCount() const { return m_iTickCount; }
    QvObject* GetTarget() const { return m_pTarget; }
    uint64_t GetElapsed() const { return m_qwElapsed; }
    uint64_t GetEnd() const { return m_qwEnd; }

    static constexpr uint64_t NEVER = UINT64_MAX;

private:
    void Send(QvTimerEvent event, uint32_t elapsedMs);

    // 64-bit, so that neither interval x count nor a long-running timer's
    // elapsed time can wrap and end or tick a timer early.
    uint64_t m_qwElapsed = 0;
    uint32_t m_dwInterval = 0;
    uint64_t m_qwNextTick = 0;
    uint64_t m_qwEnd = NEVER;
    int32_t m_iTickCount = 0;
    QvObject* m_pTarget = nullptr;
    int32_t m_iTimerId = 0;
    int32_t m_iUserValue = 0;
};

// Every timer from its construction to its destruction, by id. Finished
// timers stay until the process list drops them.
class QvTimerRegistry {
public:
    QvTimerRegistry() = default;
    QvTimerRegistry(const QvTimerRegistry&) = delete;
    QvTimerRegistry& operator=(const QvTimerRegistry&) = delete;

    // The timer of that id, or null.
    QvProcessTimer* Find(int32_t timerId) const;
    size_t GetCount() const { return m_mapTimers.size(); }

private:
    friend class QvProcessTimer;
    void Add(QvProcessTimer* timer);
    void Remove(int32_t timerId) { m_mapTimers.erase(timerId); }

    std::unordered_map<int32_t, QvProcessTimer*> m_mapTimers;
};
// The process-wide registry, created on first use.
QvTimerRegistry& qvGetTimerRegistry();

// Starts a timer on the engine base's process list and returns its id (ids
// start at 1 and are never reused within a run).
int32_t qvStartTimer(uint32_t intervalMs, int32_t count, QvObject* target, int32_t userValue);
// Finishes the timer of that id; nothing when none has it.
void qvStopTimer(int32_t timerId);

}  // namespace qv_base
