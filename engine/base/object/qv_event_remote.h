#pragma once
// Network events: a QvEventSet numbers the network events of one set with
// remote ids for the wire, and a QvEventRemoteSender is what an object sends
// them through and reads them back with. Main thread only.
#include "qv_event_def.h"

#include <cstdint>

namespace qv_base {

class QvClassType;
class QvEvent;
class QvObject;

// The numbering of network events for the wire: each event of the set gets a
// remote id from 1. Constant-initialised, so definitions in any file may join
// it before its own initialiser would have run; it enters the registered sets
// when its first event joins.
class QvEventSet {
public:
    explicit constexpr QvEventSet(const char* name) : m_szName(name) {}
    ~QvEventSet();
    QvEventSet(const QvEventSet&) = delete;
    QvEventSet& operator=(const QvEventSet&) = delete;

    const char* GetName() const { return m_szName; }
    // 0: client side (writes ED_C2S, reads ED_S2C); otherwise server side.
    void SetSide(uint8_t side) { m_bySide = side; }
    uint8_t GetSide() const { return m_bySide; }
    bool IsSorted() const { return m_bSorted; }
    // Events of the set (remote ids 1..count).
    int GetEventCount() const { return m_iRemoteCnt - 1; }
    // False once the set is sorted; events without a network flag are not entered.
    bool AddEvent(QvEventDef* event);
    // Orders the events by name (byte order) and numbers them 1..n; closes the set.
    void SortAndNumber();
    QvEventDef* GetEvent(int remoteId) const;
    // The event table indexed by remote id: QV_EVENT_MAX_EVENTS entries, null
    // where no event has that id (always at 0). A table read from a packet may
    // use ids above the set's count.
    QvEventDef* const* GetEvents() const { return m_apEvents; }
    bool WriteInitPacket(QvMemPacket* packet, bool withTable) const;
    bool ReadFromPacket(QvMemPacket* packet, bool withTable);
    // Decides which classes an object argument read from the wire may create;
    // without a filter none may.
    using ObjectFilter = bool (*)(const QvClassType* type);
    void SetObjectFilter(ObjectFilter filter) { m_pObjectFilter = filter; }
    bool AcceptsObjectClass(const QvClassType* type) const {
        return type != nullptr && m_pObjectFilter != nullptr && m_pObjectFilter(type);
    }
    void Register();

private:
    int m_iRemoteCnt = 1;
    uint8_t m_bySide = 0;
    bool m_bSorted = false;
    bool m_bRegistered = false;
    const char* m_szName;
    ObjectFilter m_pObjectFilter = nullptr;
    QvEventDef* m_apEvents[QV_EVENT_MAX_EVENTS] = {};
};

// What an object sends network events through; the client core supplies it.
class QvEventRemoteSender {
public:
    explicit QvEventRemoteSender(QvEventSet* set = nullptr) : m_pEventSet(set) {}
    virtual ~QvEventRemoteSender() = default;
    QvEventRemoteSender(const QvEventRemoteSender&) = delete;
    QvEventRemoteSender& operator=(const QvEventRemoteSender&) = delete;

    // A packet prepared for the event (after the sender's own header), or null.
    virtual QvMemPacket* GetPacket(QvArgWord target, const QvEventDef* event) = 0;
    virtual bool Send(QvArgWord target, const QvEventDef* event, QvMemPacket* packet) = 0;
    // Asked for every received event before delivery.
    virtual bool AcceptEvent(QvArgWord target, QvEvent* instance, QvMemPacket* packet);

    // Reads one event with the sender's set and delivers it at once, to the
    // target or to the engine-wide broadcast. False when none could be read.
    bool ReceiveEvent(QvMemPacket* packet, QvObject* target);
    QvEventSet* GetEventSet() const { return m_pEventSet; }
    void SetEventSet(QvEventSet* set) { m_pEventSet = set; }

private:
    QvEventSet* m_pEventSet;
};

}  // namespace qv_base
