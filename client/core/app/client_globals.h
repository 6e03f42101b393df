#pragma once
// The client's process-wide objects, in one place: CClientGlobals is made
// once by the program entry (before anything else of the client) and
// destroyed last, its members constructed in the order they are declared and
// destroyed in reverse. Nothing here depends on the order in which the linker
// places source files.
//
// Globals of the shared game logic that live with their owners, each made
// once there: the engine variable "MaxViewCre" (game/object, cre_pair.cpp,
// 50 at start), the scene path map, the pose map and the privilege
// configuration (game/res, res_loader.cpp, filled by the table loading), and
// the expression run's self and target (kept by CGameExpression for each
// run, restored after it). Main thread only.
#include "game_cursor.h"
#include "misc_formatter.h"
#include "qv_mem_packet.h"
#include "qv_text_parse.h"

#include <map>
#include <memory>
#include <string>

namespace qv_base {
class QvEngine;
}
class CGameClient;

class CClientGlobals {
public:
    CClientGlobals();
    ~CClientGlobals();
    CClientGlobals(const CClientGlobals&) = delete;
    CClientGlobals& operator=(const CClientGlobals&) = delete;

    // Shared game logic.
    // Files read once by the NPC scripts, by name.
    std::map<std::string, std::string> m_mapScriptCache;
    // The formatter the NPC code and several client windows reuse.
    CFormatter m_Formatter;

    // Client.
    // The command line, filled by the program entry.
    qv_base::QvParamString m_Params;
    // The game's mouse cursor.
    CGameCursor m_Cursor;
    // The crash report's file name (empty: the program's name).
    std::string m_strCrashDumpName;
    // The account the crash report names: a fixed 32-byte text the login
    // fills, read by the crash handler at crash time.
    char m_szReportAccount[32] = {};
};

// The program's globals while the entry holds them; null otherwise.
CClientGlobals* GetClientGlobals();
// The entry publishes its globals (null withdraws them).
void SetClientGlobals(CClientGlobals* globals);

// The one buffer every outgoing message is built in (64000 bytes, 2040 bits),
// the client and the script manager, published by the program entry.
qv_base::QvMemPacket* GetMemPacket();
CGameClient* GetGameClient();
qv_base::QvEngine* GetScriptMgr();
void SetEntryObjects(qv_base::QvMemPacket* packet, CGameClient* client, qv_base::QvEngine* scriptMgr);
