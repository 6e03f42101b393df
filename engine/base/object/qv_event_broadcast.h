#pragma once
// Dispatch to listeners: a QvEventBroadcast keeps one chain of listeners per
// defined event and calls them in subscription order, at once or after a delay
// through the queue. The engine-wide broadcast is installed by its owner (the
// engine base). Main thread only.
#include "qv_event_def.h"
#include "qv_event_link.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qv_base {

class QvEventBroadcast;

// One subscription.
struct QvEventListener {
    QvObject* m_pObject = nullptr;   // null for a plain-function listener
    QvArgWord m_reserved = 0;
    QvEventHandler m_handler;
    QvEventFunction m_pFunction = nullptr;
    QvEventLink m_chain;             // in the event's chain
    QvEventLink m_objectLink;        // in the object's registration list
    QvEventBroadcast* m_pBroadcast = nullptr;
    QvEventListener* m_pNextFree = nullptr;
    // Grows each time the record is released, so a dispatch can tell that the
    // record it just called was released (and maybe reused) in the meantime.
    uint32_t m_dwSerial = 0;
};

// Listeners per event, called in subscription order.
class QvEventBroadcast {
public:
    static constexpr int BLOCK_RECORDS = 100;

    QvEventBroadcast() = default;
    virtual ~QvEventBroadcast();
    QvEventBroadcast(const QvEventBroadcast&) = delete;
    QvEventBroadcast& operator=(const QvEventBroadcast&) = delete;

    // One empty chain per defined event; after the object system has started.
    void Init();
    // Drops every subscription (unlinking it from its object) and frees the pool.
    void Shutdown();
    bool IsInitialized() const { return m_pChainMap != nullptr; }

    QvEventListener* AddListener(const QvEventDef* event, QvObject* object, const QvEventHandler& handler);
    template <class C, class R, class... A>
    QvEventListener* AddListener(const QvEventDef* event, C* object, R (C::*handler)(A...));
    QvEventListener* AddFunctionListener(const QvEventDef* event, QvEventFunction function);
    // Releases one subscription (the object's destructor releases all of its own).
    void RemoveListener(QvEventListener* listener);
    bool HasListeners(const QvEventDef* event) const;
    int GetListenerCount(const QvEventDef* event) const;
    int GetRecordsInUse() const { return m_iInUse; }
    int GetCapacity() const { return m_iCapacity; }

    template <class... T>
        requires(sizeof...(T) <= QvArg::MAX_ARG)
    bool SendEvent(const QvEventDef* event, const T&... args) {
        const QvArg list[sizeof...(T) + 1] = {QvArg(args)...};
        return SendEventArgs(event, int(sizeof...(T)), list);
    }
    // In line for the common case (started, listeners, arguments as the
    // format asks); anything else takes the checked path, which asserts and logs.
    bool SendEventArgs(const QvEventDef* event, int count, const QvArg* args) {
        if (event == nullptr || !qvEventSystemStarted()) [[unlikely]] return SendEventChecked(event, count, args);
        QvEventLink* head = Chain(event);
        if (head == nullptr || head->IsEmpty()) return true;
        if (count != event->GetArgCount() || count > QvArg::MAX_ARG) [[unlikely]] {
            return SendEventChecked(event, count, args);
        }
        QvArgWord words[QvArg::MAX_ARG] = {};
        for (int i = 0; i < count; ++i) {
            if (!QvEventDef::SameArgKind(args[i].m_cType, event->GetArgType(i))) [[unlikely]] {
                return SendEventChecked(event, count, args);
            }
            words[i] = args[i].m_word;
        }
        QvEventLink* link = head->m_pNext;
        auto* record = static_cast<QvEventListener*>(link->m_pOwner);
        if (link->m_pNext != head || record->m_pObject == nullptr) return DispatchChain(event, head, link, words);
        // One object listener, called here.
        const uint32_t serial = record->m_dwSerial;
        {
            DepthGuard guard(m_iDispatchDepth);
            record->m_handler.Call(record->m_pObject, words);
        }
        // Listeners subscribed during the call are called too, as the chain walk does.
        if (record->m_dwSerial == serial && record->m_chain.IsLinked() && record->m_chain.m_pNext != head) {
            return DispatchChain(event, head, record->m_chain.m_pNext, words);
        }
        return true;
    }
    bool SendEventChecked(const QvEventDef* event, int count, const QvArg* args);
    // Queues a broadcast event due after delay ms, only when the event has
    // listeners now; true also when nothing was queued for want of listeners.
    template <class... T>
        requires(sizeof...(T) <= QvArg::MAX_ARG)
    bool PostEvent(const QvEventDef* event, int delayMs, const T&... args) {
        const QvArg list[sizeof...(T) + 1] = {QvArg(args)...};
        return PostEventArgs(event, delayMs, int(sizeof...(T)), list);
    }
    template <class... T>
        requires(sizeof...(T) <= QvArg::MAX_ARG)
    bool PostEvent(const QvEventDef* event, float delaySeconds, const T&... args) {
        const QvArg list[sizeof...(T) + 1] = {QvArg(args)...};
        return PostEventArgs(event, SecondsToMs(delaySeconds), int(sizeof...(T)), list);
    }
    bool PostEventArgs(const QvEventDef* event, int delayMs, int count, const QvArg* args);
    // Calls every listener of the event; words holds QvArg::MAX_ARG entries.
    bool Dispatch(const QvEventDef* event, const QvArgWord* words);

    static int SecondsToMs(float seconds);
    void ReleaseRecord(QvEventListener* record);

private:
    QvEventListener* TakeRecord();
    QvEventLink* Chain(const QvEventDef* event) const {
        const int id = event->GetEventID();
        if (!m_pChainMap || id < 0 || id >= m_iChainCount) return nullptr;
        return &m_pChainMap[id];
    }
    // Calls the listeners of a chain from link on.
    bool DispatchChain(const QvEventDef* event, QvEventLink* head, QvEventLink* link, const QvArgWord* words);
    // Counts dispatches under way; a handler may throw (a failed assertion
    // does), and the count still comes back.
    struct DepthGuard {
        int& depth;
        explicit DepthGuard(int& d) : depth(d) { ++depth; }
        ~DepthGuard() { --depth; }
    };

    std::vector<std::unique_ptr<QvEventListener[]>> m_listBlocks;
    QvEventListener* m_pFree = nullptr;
    int m_iCapacity = 0;
    int m_iInUse = 0;
    std::unique_ptr<QvEventLink[]> m_pChainMap;
    int m_iChainCount = 0;
    int m_iDispatchDepth = 0;
};

// The broadcast the queue and the network deliver to; installed by its owner
// (the engine base), null when none.
void qvSetEngineBroadcast(QvEventBroadcast* broadcast);
QvEventBroadcast* qvGetEngineBroadcast();

}  // namespace qv_base
