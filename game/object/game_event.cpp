#include "game_event.h"

qv_base::QvEventBroadcast* CGameEvent::Broadcast() {
    if (!qv_base::qvEventSystemStarted()) return nullptr;
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    return broadcast && broadcast->IsInitialized() ? broadcast : nullptr;
}

const qv_base::QvEventDef* CGameEvent::Resolve() {
    if (!m_pDef) m_pDef = qv_base::QvEvent::FindEventDef(m_szName);
    return m_pDef && m_pDef->GetEventID() >= 0 ? m_pDef : nullptr;
}
