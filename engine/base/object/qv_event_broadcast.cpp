/*
 * Delivers raised events to subscribed object methods and plain functions, at once or through the
 * queue. Subscriptions are pooled records linked into the event's chain and, for objects, into the
 * object's own registration list, so either side can undo them. Init() sets the number of chains,
 * so it must follow the last definition; until it runs, sending reaches nobody and subscribing
 * fails. Sends copy the arguments into words and walk the chain, while a serial in each record and
 * a depth count guard the walk against handlers that unsubscribe or call Shutdown().
 */
#include "qv_event_broadcast.h"

#include "qv_event_queue.h"
#include "qv_log.h"
#include "qv_object.h"

#include <cmath>

namespace qv_base {

namespace {
QvEventBroadcast* g_pEngineBroadcast = nullptr;

void WarnFormat(const QvEventDef* event) {
    if (QvLog* log = GetBaseLogger()) log->Warn("Invalid formatspec on event '%s'", event->GetName());
}
}  // namespace

void qvSetEngineBroadcast(QvEventBroadcast* broadcast) { g_pEngineBroadcast = broadcast; }
QvEventBroadcast* qvGetEngineBroadcast() { return g_pEngineBroadcast; }

QvEventBroadcast::~QvEventBroadcast() {
    // Subscriptions still held by live objects would point into freed records.
    Shutdown();
    // Another broadcast may be the installed one, and destroying this one must not remove it.
    if (g_pEngineBroadcast == this) g_pEngineBroadcast = nullptr;
}

// 0.25 s gives 250 ms. The negated comparison turns NaN into 0 along with negative delays, and
// 3,000,000 s is held at 2147483647, since converting an out-of-range double to int is undefined.
int QvEventBroadcast::SecondsToMs(float seconds) {
    const double ms = std::nearbyint(double(seconds) * 1000.0);
    if (!(ms >= 0.0)) return 0;
    if (ms > double(INT32_MAX)) return INT32_MAX;
    return int(ms);
}

void QvEventBroadcast::Init() {
    if (m_pChainMap) return;
    m_iChainCount = QvEvent::GetEventDefCount();
    // One chain more than needed so an empty table still has a valid array.
    m_pChainMap = std::make_unique<QvEventLink[]>(size_t(m_iChainCount) + 1);
}

void QvEventBroadcast::Shutdown() {
    // A running walk still holds pointers to the chain heads and records that are freed below.
    if (m_iDispatchDepth > 0) {
        if (QvLog* log = GetBaseLogger()) log->Error("QvEventBroadcast::Shutdown : refused during a dispatch\n");
        return;
    }
    if (m_pChainMap) {
        for (int i = 0; i < m_iChainCount; ++i) {
            QvEventLink& head = m_pChainMap[i];
            while (!head.IsEmpty()) {
                auto* record = static_cast<QvEventListener*>(head.m_pNext->m_pOwner);
                record->m_chain.Unlink();
                // A plain-function listener was never put in an object's list.
                if (record->m_objectLink.IsLinked()) record->m_objectLink.Unlink();
            }
        }
    }
    m_pChainMap.reset();
    m_iChainCount = 0;
    m_listBlocks.clear();
    m_pFree = nullptr;
    m_iCapacity = 0;
    m_iInUse = 0;
}

QvEventListener* QvEventBroadcast::TakeRecord() {
    if (m_pFree == nullptr) {
        auto block = std::make_unique<QvEventListener[]>(BLOCK_RECORDS);
        for (int i = BLOCK_RECORDS - 1; i >= 0; --i) {
            block[i].m_pNextFree = m_pFree;
            m_pFree = &block[i];
        }
        // The vector may reallocate, but only the owning pointers move; record addresses held by
        // the chains stay valid.
        m_listBlocks.push_back(std::move(block));
        m_iCapacity += BLOCK_RECORDS;
    }
    QvEventListener* record = m_pFree;
    m_pFree = record->m_pNextFree;
    record->m_pNextFree = nullptr;
    record->m_pBroadcast = this;
    record->m_chain.m_pOwner = record;
    record->m_objectLink.m_pOwner = record;
    ++m_iInUse;
    return record;
}

void QvEventBroadcast::ReleaseRecord(QvEventListener* record) {
    if (record->m_chain.IsLinked()) record->m_chain.Unlink();
    if (record->m_objectLink.IsLinked()) record->m_objectLink.Unlink();
    record->m_pObject = nullptr;
    record->m_handler = QvEventHandler{};
    record->m_pFunction = nullptr;
    // The freed record is the first to be reused, so a walk that is calling it could find it
    // linked in another chain; the changed serial reveals that.
    ++record->m_dwSerial;
    record->m_pNextFree = m_pFree;
    m_pFree = record;
    --m_iInUse;
}

QvEventListener* QvEventBroadcast::AddListener(const QvEventDef* event, QvObject* object,
                                               const QvEventHandler& handler) {
    QV_ASSERT(event);
    QV_ASSERT(object);
    QvEventLink* chain = Chain(event);
    // Chain() is null before Init(), for a definition that failed its checks, and for one made
    // after Init().
    if (chain == nullptr || !handler) {
        if (QvLog* log = GetBaseLogger()) {
            log->Error("QvEventBroadcast::AddListener : event '%s' cannot be subscribed\n", event->GetName());
        }
        return nullptr;
    }
    QvEventListener* record = TakeRecord();
    record->m_pObject = object;
    record->m_handler = handler;
    record->m_chain.AppendTo(*chain);
    record->m_objectLink.AppendTo(object->GetRegistrations());
    return record;
}

QvEventListener* QvEventBroadcast::AddFunctionListener(const QvEventDef* event, QvEventFunction function) {
    QV_ASSERT(event);
    QvEventLink* chain = Chain(event);
    if (chain == nullptr || function == nullptr) {
        if (QvLog* log = GetBaseLogger()) {
            log->Error("QvEventBroadcast::AddFunctionListener : event '%s' cannot be subscribed\n",
                       event->GetName());
        }
        return nullptr;
    }
    QvEventListener* record = TakeRecord();
    // m_pObject stays null, which is how DispatchChain() picks the function call. With no object
    // to release it, the caller needs the returned record to unsubscribe.
    record->m_pFunction = function;
    record->m_chain.AppendTo(*chain);
    return record;
}

void QvEventBroadcast::RemoveListener(QvEventListener* listener) {
    // Records belong to the pool that made them; releasing a foreign one would mix the free lists
    // and counts.
    if (listener == nullptr || listener->m_pBroadcast != this) return;
    ReleaseRecord(listener);
}

bool QvEventBroadcast::HasListeners(const QvEventDef* event) const {
    const QvEventLink* chain = Chain(event);
    return chain != nullptr && !chain->IsEmpty();
}

int QvEventBroadcast::GetListenerCount(const QvEventDef* event) const {
    const QvEventLink* chain = Chain(event);
    if (chain == nullptr) return 0;
    int count = 0;
    for (const QvEventLink* link = chain->m_pNext; link != chain; link = link->m_pNext) ++count;
    return count;
}

bool QvEventBroadcast::SendEventChecked(const QvEventDef* event, int count, const QvArg* args) {
    QV_ASSERT(event);
    QV_ASSERT(qvEventSystemStarted());
    // With no listeners the arguments are not examined, so a mistaken raise goes unlogged.
    if (!HasListeners(event)) return true;
    QvArgWord words[QvArg::MAX_ARG];
    QvEvent::CopyArgs(event, count, args, words);
    return Dispatch(event, words);
}

bool QvEventBroadcast::PostEventArgs(const QvEventDef* event, int delayMs, int count, const QvArg* args) {
    QV_ASSERT(event);
    if (!qvEventSystemStarted()) return false;
    if (!HasListeners(event)) return true;
    QvEvent* instance = QvEvent::Alloc(event, count, args);
    if (instance == nullptr) return false;
    QvEvent::Schedule(instance, nullptr, nullptr, delayMs, true, false);
    return true;
}

bool QvEventBroadcast::Dispatch(const QvEventDef* event, const QvArgWord* words) {
    QV_ASSERT(event);
    QV_ASSERT(qvEventSystemStarted());
    QvEventLink* head = Chain(event);
    if (head == nullptr || head->IsEmpty()) return true;
    return DispatchChain(event, head, head->m_pNext, words);
}

bool QvEventBroadcast::DispatchChain(const QvEventDef* event, QvEventLink* head, QvEventLink* link,
                                     const QvArgWord* words) {
    const int argCount = event->GetArgCount();
    DepthGuard guard(m_iDispatchDepth);
    while (link != head) {
        auto* record = static_cast<QvEventListener*>(link->m_pOwner);
        const uint32_t serial = record->m_dwSerial;
        if (record->m_pObject != nullptr) {
            if (argCount > QvArg::MAX_ARG) [[unlikely]] WarnFormat(event);
            else record->m_handler.Call(record->m_pObject, words);
        } else if (argCount > 2) {
            // A function takes two words: a "p" event passes one word and 0, "dd" passes both, and
            // "pii" logs a warning and skips this listener while the walk goes on.
            WarnFormat(event);
        } else {
            record->m_pFunction(argCount > 0 ? words[0] : 0, argCount > 1 ? words[1] : 0);
        }
        // A record released during the call (and maybe already reused by a new
        // subscription elsewhere) no longer leads anywhere in this chain.
        if (record->m_dwSerial != serial || !record->m_chain.IsLinked()) break;
        // Read only after the call, so listeners appended by the handler are reached and a
        // following record it removed is not.
        link = record->m_chain.m_pNext;
    }
    return true;
}

}  // namespace qv_base
