/*
 * Keeps each object's timers and drives them from one process-wide circular list. SetTimer links
 * the object, TickAllTimers walks the list, and TickTimers counts down and calls OnTimer, which
 * also serves the delayed call. Killing a timer only marks its record; TickTimers erases it later,
 * so handlers can kill timers during the loop. Handlers may also delete objects: g_pTickNext keeps
 * the walk valid, and m_pTickAlive tells a running TickTimers that its object is gone.
 */
#include "game_object.h"

QV_EVENT_MAP_NONE(CGameObject);
QV_OBJECT_IMPLEMENT(CGameObject, qv_base::QvObject, 1001);

namespace {
// The walk of TickAllTimers keeps its next node here so that an object that
// leaves the list (or is deleted) during its own tick does not break the walk.
void* g_pTickNext = nullptr;
int32_t g_nLinkedCount = 0;
}  // namespace

CGameObject::CGameObject() { m_timerLink.m_pOwner = this; }

CGameObject::~CGameObject() {
    // Reaches the local flag of a TickTimers call still on the stack, which must not touch the
    // object again.
    if (m_pTickAlive) *m_pTickAlive = false;
    _ClearTimers();
}

CGameObject::STimerLink& CGameObject::Head() {
    // The head points to itself when the list is empty, so Link and Unlink need no null checks.
    static STimerLink head{nullptr, &head, &head};
    return head;
}

void CGameObject::OnTimer(int32_t timerId) {
    if (timerId != TIMER_DELAY_CALL) return;
    const DelayHandler handler = m_pDelayHandler;
    const int32_t p1 = m_nDelayP1, p2 = m_nDelayP2;
    // Killed before the handler runs, so that a handler which calls SetDelayCall again keeps its
    // new timer. The handler and parameters are copied first because such a call overwrites them.
    KillTimer(TIMER_DELAY_CALL);
    if (handler) (this->*handler)(p1, p2);
}

bool CGameObject::OnCreate(int32_t p1, int32_t p2) {
    m_nParam1 = p1;
    m_nParam2 = p2;
    return true;
}

void CGameObject::SerializeFull(qv_base::QvMemPacket*, int32_t) {}
void CGameObject::Serialize(qv_base::QvMemPacket*) {}
bool CGameObject::Load(qv_base::QvDict*) { return true; }
bool CGameObject::Save(qv_base::QvDict*) { return true; }

SGameTimer* CGameObject::Find(int32_t timerId) {
    for (SGameTimer& timer : m_timers)
        if (timer.m_nId == timerId) return &timer;
    return nullptr;
}

const SGameTimer* CGameObject::FindTimer(int32_t timerId) const {
    for (const SGameTimer& timer : m_timers)
        if (timer.m_nId == timerId) return &timer;
    return nullptr;
}

void CGameObject::Link() {
    if (m_dwFlags & FLAG_TIMER_LINKED) return;
    STimerLink& head = Head();
    m_timerLink.m_pPrev = head.m_pPrev;
    m_timerLink.m_pNext = &head;
    head.m_pPrev->m_pNext = &m_timerLink;
    head.m_pPrev = &m_timerLink;
    m_dwFlags |= FLAG_TIMER_LINKED;
    ++g_nLinkedCount;
}

void CGameObject::Unlink() {
    if (!(m_dwFlags & FLAG_TIMER_LINKED)) return;
    // If this node is the one the walk would visit next, the walk is moved on to its successor
    // before the links are cleared.
    if (g_pTickNext == &m_timerLink) g_pTickNext = m_timerLink.m_pNext;
    m_timerLink.m_pPrev->m_pNext = m_timerLink.m_pNext;
    m_timerLink.m_pNext->m_pPrev = m_timerLink.m_pPrev;
    m_timerLink.m_pNext = m_timerLink.m_pPrev = nullptr;
    m_dwFlags &= ~FLAG_TIMER_LINKED;
    --g_nLinkedCount;
}

void CGameObject::SetTimer(int32_t timerId, int32_t intervalMs) {
    SGameTimer* timer = Find(timerId);
    if (intervalMs == 0) {
        if (timer) timer->m_bAlive = 0;
        return;
    }
    if (!timer) {
        m_timers.push_back(SGameTimer{});
        timer = &m_timers.back();
        timer->m_nId = timerId;
    }
    // Arming also revives a killed record that has not been erased yet. It leaves m_bRunning
    // alone, so a paused timer stays paused.
    timer->m_bAlive = 1;
    timer->m_nInterval = intervalMs;
    timer->m_nRemaining = intervalMs;
    Link();
}

bool CGameObject::KillTimer(int32_t timerId) {
    SGameTimer* timer = Find(timerId);
    if (!timer) return false;
    timer->m_bAlive = 0;
    return true;
}

bool CGameObject::EnableTimer(int32_t timerId, bool running) {
    SGameTimer* timer = Find(timerId);
    if (!timer) return false;
    timer->m_bRunning = running ? 1 : 0;
    if (running) Link();
    return true;
}

void CGameObject::SetDelayCall(DelayHandler handler, int32_t delayMs, int32_t p1, int32_t p2) {
    m_pDelayHandler = handler;
    m_nDelayP1 = p1;
    m_nDelayP2 = p2;
    SetTimer(TIMER_DELAY_CALL, delayMs);
}

int32_t CGameObject::TickTimers(int32_t ms) {
    if (m_timers.empty()) return 0;
    bool alive = true;
    // A handler may call TickTimers on the same object again; the outer call's flag is kept so
    // that a deletion seen inside is passed outwards.
    bool* const outer = m_pTickAlive;
    m_pTickAlive = &alive;
    int32_t count = 0;
    // Indices, not iterators: a handler may add, kill or clear timers.
    for (size_t i = 0; i < m_timers.size();) {
        SGameTimer& timer = m_timers[i];
        if (!timer.m_bRunning) {
            ++i;
            continue;
        }
        if (!timer.m_bAlive) {
            m_timers.erase(m_timers.begin() + std::ptrdiff_t(i));
            // No step forward here: the next record has moved into index i.
            continue;
        }
        timer.m_nRemaining -= ms;
        ++count;
        if (timer.m_nRemaining <= 0) {
            // Adding the interval keeps the overshoot: with 100 ms and 10 left, a tick of 30 gives
            // -20 and then 80.
            timer.m_nRemaining += timer.m_nInterval;
            const int32_t id = timer.m_nId;
            // The reference timer may dangle after this call, because a handler's SetTimer can
            // make m_timers reallocate.
            OnTimer(id);
            if (!alive) {   // the handler deleted this object
                if (outer) *outer = false;
                return count;
            }
        }
        ++i;
    }
    m_pTickAlive = outer;
    return count;
}

void CGameObject::TickAllTimers(int32_t ms) {
    STimerLink& head = Head();
    void* const outer = g_pTickNext;
    for (STimerLink* link = head.m_pNext; link != &head;) {
        g_pTickNext = link->m_pNext;
        CGameObject* object = link->m_pOwner;
        if (!object->IsDestroyed()) object->TickTimers(ms);
        link = static_cast<STimerLink*>(g_pTickNext);
    }
    g_pTickNext = outer;
}

int32_t CGameObject::GetLinkedObjectCount() { return g_nLinkedCount; }

void CGameObject::_ClearTimers() {
    m_timers.clear();
    Unlink();
}
