#pragma once
// A headless presentation world: a presentation root on a recording actor
// system and a flat ground, game creatures made on demand, and a runner of
// text scripts of events and ticks that prints what happened: the actor
// calls, the boxes drawn, "MouseMoveLeaveCre" raised, and the registry state.
// The event and object systems and the catalogue must be running, with the
// broadcast given here initialised.
#include "present.h"
#include "present_event.h"
#include "present_shadow.h"
#include "recording_actors.h"
#include "res_model.h"

#include <iosfwd>
#include <sstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CGameScene;

namespace present_harness {

// What the scripted game creature of an id looks like to its presentation.
struct SHarnessLook {
    int32_t nModel = 2;
    bool bDead = false;
    bool bBattle = false;
    float afPos[3] = {100.0f, 100.0f, 0.0f};
    float afDir[3] = {0.0f, 1.0f, 0.0f};
    float fScale = 1.0f;
    bool bEquipments = true;
    std::map<int32_t, SPresentItemLook> mapEquip;
    int32_t nWeaponType = 0;
    bool bSkills = true;
    std::vector<SPresentBuffer> vecBuffer;
    std::string strRideModel;           // empty: not riding
    int32_t nParty = 1;
    int32_t nSex = 0;
    int32_t nHair = 0;
    int32_t nHead = 0;
    bool bHiddenGm = false;
    int32_t nCreatureType = 0;
    bool bNpc = false;
    bool bUserPet = false;
    bool bNpcRow = true;
    uint32_t dwNpcFlags = 1;
    bool bOpened = false;
    bool bFlagStuck = false;
    bool bDropList = false;
    bool bCanLoot = false;
};

// The shadow device of the harness: records what it is asked to draw.
class CRecordingShadowDevice final : public IPresentShadowDevice {
public:
    bool m_bTarget = true;
    std::vector<std::string> lines;
    SShadowCamera m_LastCamera;
    std::vector<SShadowVertex> m_vecLastReceiver;

    bool BeginSilhouette(const SShadowCamera& camera) override;
    void EndSilhouette() override;
    void DrawReceiver(const SShadowVertex* vertices, int32_t vertexCount, const uint16_t* indices,
                      int32_t indexCount) override;
};

// The floating numbers of the harness: each record becomes an output line.
class CRecordingFloatNumbers final : public IFloatNumberSink {
public:
    std::vector<std::string> lines;
    std::vector<SFloatNumber> records;
    bool AddNumber(SFloatNumber& number) override;
};

class CPresentHarness : public qv_base::QvObject {
public:
    explicit CPresentHarness(qv_base::QvEventBroadcast& broadcast);
    ~CPresentHarness() override;

    // One script line; false (with a line "error: ...") for a line it cannot run.
    bool RunLine(const std::string& line, std::vector<std::string>& out);
    // Every line; comments start with '#'. The number of lines that failed.
    int32_t RunScript(std::istream& in, std::vector<std::string>& out);

    CPresent& Present() { return *m_pPresent; }
    CPresentEvent& Events() { return m_Events; }
    CRecordingFloatNumbers& FloatNumbers() { return m_Numbers; }
    CPresentScene& Scene() { return *m_pScene; }
    CRecordingActors& Actors() { return m_Actors; }
    CRecordingGround& Ground() { return m_Ground; }
    CGameCreature* Creature(int32_t id);
    SHarnessLook& Look(int32_t id) { return m_mapLook[id]; }
    const SModel* Model(int32_t id) const;
    SModel& EditModel(int32_t id) { return m_mapModel[id]; }
    CRecordingShadowDevice& ShadowDevice() { return m_Shadow; }
    // Fires the creature timers that are due after ms.
    void AdvanceTimers(uint32_t ms);
    size_t TimerCount() const { return m_mapTimer.size(); }

    // The harness that creatures of the running script read from.
    static CPresentHarness* s_pCurrent;

private:
    struct STimer {
        CPresentCreature* pTarget = nullptr;
        uint32_t dwInterval = 0;
        int32_t nUserValue = 0;
        uint32_t dwWaited = 0;
    };
    static int32_t StartTimer(uint32_t intervalMs, int32_t count, CPresentCreature* target, int32_t userValue);
    static void StopTimer(int32_t timerId);

    void OnMouseLeave(CGameCreature* cre);
    void Flush(std::vector<std::string>& out);
    bool RunCreatureLine(const std::string& cmd, std::istringstream& in, std::vector<std::string>& out, bool& ok);
    void DescribeCreature(int32_t id, std::vector<std::string>& out);
    // "raise EVENT ...": the game and server events of the bridge and the presentation events.
    bool RunRaiseLine(std::istringstream& in, std::vector<std::string>& out);

    qv_base::QvEventBroadcast& m_Broadcast;
    CRecordingActors m_Actors;
    CRecordingGround m_Ground;
    std::unique_ptr<CGameScene> m_pGameScene;
    std::unique_ptr<CPresentScene> m_pScene;
    std::unique_ptr<CPresent> m_pPresent;
    std::map<int32_t, std::unique_ptr<CGameCreature>> m_mapCreature;
    std::vector<std::string> m_vecRaised;
    std::map<int32_t, SHarnessLook> m_mapLook;
    std::map<int32_t, SModel> m_mapModel;
    std::map<int32_t, STimer> m_mapTimer;
    int32_t m_nNextTimer = 1;
    uint32_t m_dwSecondsMs = 0;
    CRecordingShadowDevice m_Shadow;
    CRecordingFloatNumbers m_Numbers;
    CPresentEvent m_Events;
    // Effect classes the script made (in the skill system, cleared with the harness).
    bool m_bEffectClasses = false;
};

// For a fuzz target, which runs many headless worlds in one process: the
// first call declares the catalogue and starts the event and object systems
// and an engine broadcast, which the process keeps to its end; every call
// returns that broadcast. Aborts when the catalogue does not declare.
qv_base::QvEventBroadcast* StartHeadlessProcess();

}  // namespace present_harness
