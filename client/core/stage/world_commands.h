#pragma once
// The world's console commands. The world stage registers "pos",
// "startrecord", "endrecord", "exec", "Shortcut", "Equip", "stat" and "gurl";
// CGameClient registers "ps", "pshl", "psbl" and "shownotfoundstr" at
// start-up. Each prints into the log the console passes (nothing without
// one) and changes nothing when its arguments are wrong. A script run by
// "exec" gets "ClientExec" (console lines) and "ServerExec" (chat on channel
// 1). Main thread only.
namespace qv_base {
class QvCommandMgr;
}

void RegisterWorldCommands(qv_base::QvCommandMgr& commands);
void UnregisterWorldCommands(qv_base::QvCommandMgr& commands);
void RegisterClientWorldCommands(qv_base::QvCommandMgr& commands);
void UnregisterClientWorldCommands(qv_base::QvCommandMgr& commands);
