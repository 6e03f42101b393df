#pragma once
// CClientHudFacts: what the head-up displays show of the game, answered from
// the client's game objects. Names carry the game master's prefix; a user's
// name colour follows its PK value and the local user's hostile names; the
// guild line comes from the user's guild name, title and official rank; the
// war flag from the user's war (the war flag word names the war, the camp is
// the side); an NPC whose rebirth row has "IsActive" counts as attacking on
// sight. A slogan click asks the server for that user's stall.
// The murder mark follows the user's bounty mark (set by the murder client),
// a city-war attacker flag shows the name of the guild that planted it, and
// guild names and titles pass the guild client's name filter (as they are
// without a guild system); the marks over NPCs ask the world's task system
// and the NPC's row. Main thread only; the present and the sender outlive it.
#include "hud.h"

#include "qv_object.h"

class CGameUser;
class CPresent;
struct SNpcRebirth;

class CClientHudFacts final {
public:
    // The rebirth row of an NPC id; the default reads the game's tables.
    using RebirthLookup = const SNpcRebirth* (*)(int32_t npcId);

    CClientHudFacts(CPresent& present, qv_base::QvEventRemoteSender* sender);
    ~CClientHudFacts();
    CClientHudFacts(const CClientHudFacts&) = delete;
    CClientHudFacts& operator=(const CClientHudFacts&) = delete;

    // The hooks, for the displays' environment.
    static SHudGameInfo GetGameInfo();
    static void SetRebirthLookup(RebirthLookup lookup);
    // Makes this object the displays' stall request until Uninstall.
    void Install();
    void Uninstall();
    // A slogan click on creature `creatureId`: nothing for a creature that is
    // not in the world or is the local user; "vuv_view_other_stall" for a
    // user with an open stall; otherwise the message "msg_stall12". True
    // when the request left.
    bool ViewOtherStall(uint32_t creatureId);

private:
    CPresent& m_Present;
    qv_base::QvObject m_Sender;   // sends through the client's sender
    bool m_bInstalled = false;
};
