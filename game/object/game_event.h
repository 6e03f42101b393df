#pragma once
// A local event of the game logic raised by name on the engine broadcast. The
// catalogue declares the events; the name is resolved once, on first use.
// Nothing is raised while the event system is down, without a broadcast, or
// when no event of that name is declared. Main thread only.
#include "qv_event.h"

class CGameEvent {
public:
    explicit constexpr CGameEvent(const char* name) : m_szName(name) {}
    CGameEvent(const CGameEvent&) = delete;
    CGameEvent& operator=(const CGameEvent&) = delete;

    template <class... T>
    void Raise(const T&... args) {
        qv_base::QvEventBroadcast* broadcast = Broadcast();
        if (!broadcast) return;
        const qv_base::QvEventDef* def = Resolve();
        if (def) broadcast->SendEvent(def, args...);
    }
    const char* GetName() const { return m_szName; }

private:
    static qv_base::QvEventBroadcast* Broadcast();
    const qv_base::QvEventDef* Resolve();

    const char* m_szName;
    const qv_base::QvEventDef* m_pDef = nullptr;
};
