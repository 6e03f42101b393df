#pragma once
// The war system ("war") as the shared game logic asks it: the war-flag
// checks of the expressions and the creature questions (whether a creature
// stands in a war area during war time, and the NPC AI's target question).
// The base answers are the client's base form: no war anywhere. Its owner
// installs it (borrowed); null means absent. Main thread only.
#include <cstdint>

class CGameCreature;
class CGameUser;

class CGameSystemWar {
public:
    virtual ~CGameSystemWar() = default;
    virtual bool CanCreateWarFlag(CGameUser*) { return true; }
    virtual int32_t CreateWarFlag(CGameUser*) { return 0; }
    // The creature question the NPC AI's target choice asks; 0 in the base.
    virtual int32_t QueryCreature(const CGameCreature*) { return 0; }
    // The creature stands in a war area while its war runs.
    virtual bool IsInWarTimeArea(const CGameCreature*) { return false; }
    // A war for that zone (the low 16 bits of a scene area's id) runs now.
    virtual bool IsWarZone(int32_t /*zone*/) { return false; }
};
CGameSystemWar* GetWarSystem();
void SetWarSystem(CGameSystemWar* system);
