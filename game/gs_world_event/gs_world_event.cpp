/*
 * Ties the world-event script to the system's lifetime: Init loads it into m_pScript and reads
 * m_nOpenFlag from it, Shutdown unloads it.
 */
#include "gs_world_event.h"

QV_EVENT_MAP_NONE(CGSWorldEvent);
QV_OBJECT_IMPLEMENT_ABSTRACT(CGSWorldEvent, CGameSystemImp, 0);

CGSWorldEvent::CGSWorldEvent() = default;

// During destruction the virtual call runs this class's Shutdown, not a subclass's override.
CGSWorldEvent::~CGSWorldEvent() { Shutdown(); }

bool CGSWorldEvent::Init(qv_base::QvIni*) {
    gs_config::SystemLog(LOG_NAME, "\n\n>>>>>  GS World Event (Build Oct 27 2008 15:26:07)  <<<<<\n");
    return gs_config::LoadOpenFlagScript(m_Source, CONFIG_FILE, LOG_NAME,
                                         "m_pScript && \"Can not load the world_event.lua script\"", 59,
                                         "CGSWorldEvent::Init", m_pScript, &m_nOpenFlag);
}

void CGSWorldEvent::Shutdown() { gs_config::UnloadConfigScript(m_Source, m_pScript); }
