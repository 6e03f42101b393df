#pragma once
// The war system ("war") as the shared game logic asks it: the war-flag
// checks of the expressions and the creature questions (whether a creature
// stands in a war area during war time, and the NPC AI's target question).
// The base answers are the client's base form: no war anywhere. The class is
// registered as abstract (only the client's subclass is made by name). Its
// owner installs it (borrowed); null means absent. Also the NPC entry that
// offers city war ("war"). Main thread only.
#include "game_system.h"
#include "interactive.h"

#include <cstdint>

class CGameCreature;
class CGameUser;

class CGameSystemWar : public CGameSystemImp {
    QV_OBJECT_DECLARE(CGameSystemWar)

public:
    static constexpr const char* SYSTEM_NAME = "war";
    // Reads nothing.
    bool Init(qv_base::QvIni*) override { return true; }
    void Tick(int32_t) override {}
    // The client's subclass gives these; the base does nothing.
    void Shutdown() override {}
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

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

// The NPC entry "war": offers city war in the NPC's talk window.
class CWarEntry final : public CInteractive::CEntry {
public:
    static constexpr const char* KEYWORD = "war";
    CWarEntry() : CEntry("", true) {}
    // One line linked to "String:war:NA?NA=0"; false, an empty text written,
    // when it does not fit the buffer; a buffer of size 0 is left alone.
    bool GetEntryText(CGameCreature* owner, int32_t userId, char* buffer, int32_t size) override;
    bool CanAutoSelect() override { return true; }
};

// Files "war" in the NPC entry registry.
void RegisterWarEntries();
