/*
 * Loads a configuration script through gs_config at Init and keeps the open flag read from it.
 * Shutdown unloads the script, and the destructor calls it too, so the script is released either
 * way.
 */
#include "gs_insult.h"

QV_EVENT_MAP_NONE(CGSInsult);
QV_OBJECT_IMPLEMENT_ABSTRACT(CGSInsult, CGameSystemImp, 0);

CGSInsult::CGSInsult() = default;

CGSInsult::~CGSInsult() { Shutdown(); }

bool CGSInsult::Init(qv_base::QvIni*) {
    gs_config::SystemLog(LOG_NAME, "\n\n>>>>>  GS Insult (Build Oct 27 2008 15:26:16)  <<<<<\n");
    return gs_config::LoadOpenFlagScript(m_Source, CONFIG_FILE, LOG_NAME,
                                         "m_pScript && \"Can not load the insult.lua script\"", 53, "CGSInsult::Init",
                                         m_pScript, &m_nOpenFlag);
}

void CGSInsult::Shutdown() { gs_config::UnloadConfigScript(m_Source, m_pScript); }
