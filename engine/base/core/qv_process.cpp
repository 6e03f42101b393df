/*
 * Runs timers as processes that are driven only by the elapsed milliseconds passed to Update. A
 * timer registers itself under a fresh id when built, announces its start on the first update,
 * then sends ticks until its end is reached and it finishes itself. Notices go through one
 * replaceable sender when there is a target, and to the timer's virtual hooks otherwise. Starting
 * by id hands the timer to the engine base's list; stopping by id finds it in the registry and
 * only marks it finished.
 */
#include "qv_process.h"

#include "qv_base.h"
#include "qv_base_events.h"
#include "qv_object.h"

namespace qv_base {

namespace {

void SendTimerEvent(QvObject* target, QvTimerEvent event, int32_t timerId, int32_t userValue, uint32_t elapsedMs) {
    if (!target) return;
    switch (event) {
    case QvTimerEvent::Start:
        target->SendEvent(&g_evProcTimerStart, timerId, userValue);
        break;
    case QvTimerEvent::Tick:
        target->SendEvent(&g_evProcTimerTick, timerId, userValue, int32_t(elapsedMs));
        break;
    case QvTimerEvent::End:
        target->SendEvent(&g_evProcTimerEnd, timerId, userValue);
        break;
    }
}

QvTimerEventSender g_pTimerEventSender = &SendTimerEvent;
int32_t g_iLastTimerId = 0;

}  // namespace

QvProcess::QvProcess(const char* name) : m_strName(name ? name : "") {}
QvProcess::~QvProcess() = default;

void QvProcess::SetInList(bool inList) {
    if (inList)
        m_dwFlags |= FLAG_IN_LIST;
    else
        m_dwFlags &= ~FLAG_IN_LIST;
}

void QvProcess::Update(uint32_t) {
    if (m_bNeedsInit) {
        OnInit();
        m_bNeedsInit = false;
    }
}

void qvSetTimerEventSender(QvTimerEventSender sender) { g_pTimerEventSender = sender ? sender : &SendTimerEvent; }

QvProcessTimer::QvProcessTimer(uint32_t intervalMs, int32_t count, QvObject* target, int32_t userValue)
    : QvProcess("timer"),
      m_dwInterval(intervalMs),
      m_qwNextTick(intervalMs),
      m_qwEnd(count < 0 ? NEVER : uint64_t(intervalMs) * uint64_t(count) + 1),
      m_pTarget(target),
      m_iTimerId(++g_iLastTimerId),
      m_iUserValue(userValue) {
    qvGetTimerRegistry().Add(this);
}

QvProcessTimer::~QvProcessTimer() { qvGetTimerRegistry().Remove(m_iTimerId); }

void QvProcessTimer::Finish() {
    m_pTarget = nullptr;
    QvProcess::Finish();
}

void QvProcessTimer::Send(QvTimerEvent event, uint32_t elapsedMs) {
    if (g_pTimerEventSender) g_pTimerEventSender(m_pTarget, event, m_iTimerId, m_iUserValue, elapsedMs);
}

void QvProcessTimer::OnInit() {
    if (m_pTarget)
        Send(QvTimerEvent::Start, 0);
    else
        OnStart();
}

void QvProcessTimer::Update(uint32_t elapsedMs) {
    if (m_bNeedsInit) {
        OnInit();
        m_bNeedsInit = false;
    }
    if (!IsActive()) return;
    m_qwElapsed += elapsedMs;
    // Tested before the tick, so an update that jumps past the end sends the end alone and drops
    // any tick still due.
    if (m_qwElapsed >= m_qwEnd) {
        if (m_pTarget)
            Send(QvTimerEvent::End, elapsedMs);
        else
            OnEnd();
        Finish();
        return;
    }
    if (m_qwElapsed >= m_qwNextTick) {
        ++m_iTickCount;
        // Moves on by one interval from the planned time, not from the elapsed time, so ticks do
        // not drift. A long update sends one tick and later updates catch up on the rest.
        m_qwNextTick += m_dwInterval;
        if (m_pTarget)
            Send(QvTimerEvent::Tick, elapsedMs);
        else
            OnTick(m_iTickCount);
    }
}

QvTimerRegistry& qvGetTimerRegistry() {
    static QvTimerRegistry registry;
    return registry;
}

void QvTimerRegistry::Add(QvProcessTimer* timer) { m_mapTimers[timer->GetTimerId()] = timer; }

QvProcessTimer* QvTimerRegistry::Find(int32_t timerId) const {
    const auto it = m_mapTimers.find(timerId);
    return it == m_mapTimers.end() ? nullptr : it->second;
}

int32_t qvStartTimer(uint32_t intervalMs, int32_t count, QvObject* target, int32_t userValue) {
    auto* timer = new QvProcessTimer(intervalMs, count, target, userValue);
    // Read before the pointer is handed over, so the return value does not depend on the timer
    // still being alive.
    const int32_t id = timer->GetTimerId();
    QvBase::Get().AddProcess(SmartPtr<QvProcess>(timer));
    return id;
}

void qvStopTimer(int32_t timerId) {
    // Finish drops the target without sending, so a stopped timer gives no end event.
    if (QvProcessTimer* timer = qvGetTimerRegistry().Find(timerId)) timer->Finish();
}

}  // namespace qv_base
