#pragma once
// A headless presentation world: a presentation root on a recording actor
// system and a flat ground, game creatures made on demand, and a runner of
// text scripts of events and ticks that prints what happened: the actor
// calls, the boxes drawn, "MouseMoveLeaveCre" raised, and the registry state.
// The event and object systems and the catalogue must be running, with the
// broadcast given here initialised.
#include "present.h"
#include "recording_actors.h"

#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CGameScene;

namespace present_harness {

class CPresentHarness : public qv_base::QvObject {
public:
    explicit CPresentHarness(qv_base::QvEventBroadcast& broadcast);
    ~CPresentHarness() override;

    // One script line; false (with a line "error: ...") for a line it cannot run.
    bool RunLine(const std::string& line, std::vector<std::string>& out);
    // Every line; comments start with '#'. The number of lines that failed.
    int32_t RunScript(std::istream& in, std::vector<std::string>& out);

    CPresent& Present() { return *m_pPresent; }
    CPresentScene& Scene() { return *m_pScene; }
    CRecordingActors& Actors() { return m_Actors; }
    CRecordingGround& Ground() { return m_Ground; }
    CGameCreature* Creature(int32_t id);

private:
    void OnMouseLeave(CGameCreature* cre);
    void Flush(std::vector<std::string>& out);

    qv_base::QvEventBroadcast& m_Broadcast;
    CRecordingActors m_Actors;
    CRecordingGround m_Ground;
    std::unique_ptr<CGameScene> m_pGameScene;
    std::unique_ptr<CPresentScene> m_pScene;
    std::unique_ptr<CPresent> m_pPresent;
    std::map<int32_t, std::unique_ptr<CGameCreature>> m_mapCreature;
    std::vector<std::string> m_vecRaised;
};

}  // namespace present_harness
