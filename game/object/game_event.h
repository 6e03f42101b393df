#pragma once
// A local event of the game logic raised on the engine broadcast. The
// catalogue declares the events (qv_decl_shared_events.h); a CGameEvent names
// one of them. Nothing is raised while the event system is down, without a
// broadcast, or when the event table refused the declaration. Main thread only.
#include "qv_event.h"

class CGameEvent {
public:
    explicit constexpr CGameEvent(const qv_base::QvEventDef& def) : m_pDef(&def) {}
    CGameEvent(const CGameEvent&) = delete;
    CGameEvent& operator=(const CGameEvent&) = delete;

    template <class... T>
    void Raise(const T&... args) {
        qv_base::QvEventBroadcast* broadcast = Broadcast();
        if (!broadcast) return;
        if (m_pDef->GetEventID() >= 0) broadcast->SendEvent(m_pDef, args...);
    }
    const char* GetName() const { return m_pDef->GetName(); }

private:
    static qv_base::QvEventBroadcast* Broadcast();

    const qv_base::QvEventDef* m_pDef;
};
