#pragma once
// The event system and its queue: start and stop, the lookups of
// definitions and sets, and QvEvent, an event instance queued until due on the
// engine clock (or received from the network) and delivered to an object, a
// class or the engine-wide broadcast. Main thread only.
#include "qv_event_def.h"
#include "qv_event_link.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qv_base {

class QvObject;
class QvClassType;
class QvMemPacket;
class QvEventSet;

// The event system: the global definitions, the started flag, the queue.
void qvEventSystemStartup();
void qvEventSystemShutdown();
bool qvEventSystemStarted();   // in line, in qv_event_def.h

// A queued (or received) event instance, and the operations of the event
// system that work on definitions and instances.
class QvEvent {
public:
    static int GetEventDefCount();
    static QvEventDef* GetEventDef(int id);
    static QvEventDef* FindEventDef(const char* name);
    static QvEventDef* FindCommandEvent(const char* name);
    static QvEventSet* FindEventSet(const char* name);
    static QvEventDefTable& GetDefTable();

    // Checks the arguments against the format (logging mismatches) and copies
    // the words of the given ones into out[0..7]; the rest are zero.
    static void CopyArgs(const QvEventDef* event, int count, const QvArg* args, QvArgWord* out);

    // Queue.
    static QvEvent* Alloc(const QvEventDef* event, int count, const QvArg* args);
    static void Schedule(QvEvent* instance, QvObject* target, const QvClassType* type, int delayMs,
                         bool broadcast, bool remote);
    // Queues a network event: when due it goes out through sender's remote
    // sender to the remote target instead of being delivered here.
    static void ScheduleRemote(QvEvent* instance, QvObject* sender, QvArgWord remoteTarget, int delayMs);
    // Delivers the events due on the engine clock that were queued before
    // this call began; what handlers post now waits for the next call.
    static void ServiceEvents();
    static void CancelEvents(QvObject* object, const QvEventDef* event);
    static bool GetEventArgs(QvEvent* instance, QvArgWord* words, const QvEventDef** event = nullptr);
    static void Free(QvEvent* instance);
    static void ResetQueue();
    static int GetQueuedCount();
    static int GetFreeCount();

    // Network.
    static bool WriteToPacket(QvMemPacket* packet, const QvEventDef* event, int count, const QvArg* args);
    static QvEvent* ReadFromPacket(QvMemPacket* packet, QvEventSet* set);
    static bool WriteInitPacket(QvEventSet* set, QvMemPacket* packet, bool withTable);
    static bool ReadInitPacket(QvMemPacket* packet, bool withTable);

    const QvEventDef* GetDef() const { return m_pDef; }
    QvObject* GetTarget() const { return m_pTarget; }
    bool IsReceived() const { return m_bReceived; }
    int32_t GetDueSeconds() const { return m_iDueSeconds; }
    int32_t GetDueMilliseconds() const { return m_iDueMs; }

    QvEvent();
    ~QvEvent();
    QvEvent(const QvEvent&) = delete;
    QvEvent& operator=(const QvEvent&) = delete;

private:
    friend struct QvEventQueue;
    static QvEvent* TakeFree();
    bool Prepare(const QvEventDef* event);
    void StoreArg(int index, const QvArg& arg);
    void Release();

    const QvEventDef* m_pDef = nullptr;
    uint8_t* m_pArgs = nullptr;
    int32_t m_iDueSeconds = 0;
    int32_t m_iDueMs = 0;
    QvObject* m_pTarget = nullptr;
    QvObject* m_pObject2 = nullptr;
    QvArgWord m_remoteTarget = 0;   // where a remote instance goes
    const QvClassType* m_pClassType = nullptr;
    bool m_bBroadcast = false;
    bool m_bRemote = false;
    bool m_bReceived = false;
    std::string m_strText;
    std::unique_ptr<QvMemPacket> m_pPacket;
    uint64_t m_qwSequence = 0;   // order of scheduling: breaks ties of equal due times
    bool m_bFree = false;        // on the free list
    int32_t m_iQueueSlot = -1;   // place in the queue's heap; -1 when not queued
    QvEventLink m_link;          // the free list's node
};

}  // namespace qv_base
