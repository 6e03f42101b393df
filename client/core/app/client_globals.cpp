/*
 * Keeps plain pointers to objects that others own; nothing is created or freed here. The getters
 * give null until the matching setter has run.
 */
#include "client_globals.h"

namespace {
CClientGlobals* g_pGlobals = nullptr;
qv_base::QvMemPacket* g_pMemPacket = nullptr;
CGameClient* g_pGameClient = nullptr;
qv_base::QvEngine* g_pScriptMgr = nullptr;
}  // namespace

CClientGlobals::CClientGlobals() : m_Formatter("") {}
CClientGlobals::~CClientGlobals() {
    // Destroying an instance that is not the published one leaves the published pointer alone.
    if (g_pGlobals == this) g_pGlobals = nullptr;
}

CClientGlobals* GetClientGlobals() { return g_pGlobals; }
void SetClientGlobals(CClientGlobals* globals) { g_pGlobals = globals; }

qv_base::QvMemPacket* GetMemPacket() { return g_pMemPacket; }
CGameClient* GetGameClient() { return g_pGameClient; }
qv_base::QvEngine* GetScriptMgr() { return g_pScriptMgr; }

void SetEntryObjects(qv_base::QvMemPacket* packet, CGameClient* client, qv_base::QvEngine* scriptMgr) {
    g_pMemPacket = packet;
    g_pGameClient = client;
    g_pScriptMgr = scriptMgr;
}
