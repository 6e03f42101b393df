/*
 * Drives the presentation from a text script and turns what it does into lines of text. RunScript
 * passes each line to RunLine, which changes looks, raises game events or moves the clock, and
 * hands the rest to RunCreatureLine and RunRaiseLine. Creatures read their data from the harness's
 * look map, while recording actors, ground, shadow device and number sink gather lines that Flush
 * moves to the output after each command. Data factory, timers, shadow device and clock are
 * process-wide, so harnesses must not overlap.
 */
#include "present_harness.h"

#include "game_creature.h"
#include "game_scene.h"
#include "game_user.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_clock.h"
#include "qv_declarations.h"
#include "qv_event.h"
#include "qv_event_broadcast.h"
#include "qv_object.h"
#include "gs_release_param.h"
#include "gs_skill_class.h"
#include "gs_skill_instance.h"
#include "gs_skill_system.h"
#include "qvui_richtext.h"
#include "present_action.h"
#include "present_creature.h"
#include "present_npc.h"
#include "present_weapon.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <cstdio>
#include <istream>
#include <sstream>

namespace present_harness {

// The factory and the timer functions are plain functions without a context argument and find
// their harness here. While it is null the factory answers null, StartTimer answers 0 and
// StopTimer does nothing.
CPresentHarness* CPresentHarness::s_pCurrent = nullptr;

namespace {
// Answers an id but starts nothing: the work behind the presentation's own timers runs only when a
// script asks for it, as "hittest" does.
int32_t NoTimerStart(uint32_t, int32_t, qv_base::QvObject*, int32_t) { return 1; }
void NoTimerStop(int32_t) {}

// The scripted game creature's data, read from the harness's look of its id.
class CHarnessCreatureData final : public IPresentCreatureData {
public:
    // Keeps the id and not the look, so each call reads the look as it is at that moment and a
    // script can change it after the creature has entered. The harness must outlive this object.
    CHarnessCreatureData(CPresentHarness& harness, int32_t id) : m_Harness(harness), m_nId(id) {}

    const SModel* GetModel() const override { return m_Harness.Model(L().nModel); }
    void GetPos(float pos[3]) const override { std::copy(L().afPos, L().afPos + 3, pos); }
    void GetDir(float dir[3]) const override { std::copy(L().afDir, L().afDir + 3, dir); }
    float GetScale() const override { return L().fScale; }
    bool IsDead() const override { return L().bDead; }
    bool IsInBattle() const override { return L().bBattle; }
    bool HasEquipments() const override { return L().bEquipments; }
    bool GetEquipItem(int32_t part, SPresentItemLook& out, bool& itemClass) const override {
        auto it = L().mapEquip.find(part);
        // Two answers in one call: an absent part gives false and itemClass false, an item with
        // class id 0 gives true but itemClass false, and an item with a class id gives true for
        // both.
        itemClass = it != L().mapEquip.end() && it->second.dwClassId != 0;
        if (it == L().mapEquip.end()) return false;
        out = it->second;
        return true;
    }
    int32_t GetWeaponType() const override { return L().nWeaponType; }
    bool HasSkills() const override { return L().bSkills; }
    int32_t GetBufferCount() const override { return int32_t(L().vecBuffer.size()); }
    // Null for an index out of range and also for a buffer with class id 0, so a caller that walks
    // up to GetBufferCount still has to test each pointer.
    const SPresentBuffer* GetBuffer(int32_t index) const override {
        if (index < 0 || size_t(index) >= L().vecBuffer.size()) return nullptr;
        const SPresentBuffer& buffer = L().vecBuffer[size_t(index)];
        return buffer.dwClassId != 0 ? &buffer : nullptr;
    }
    // The ride model's name is the whole riding state: "look 1 ride m_horse" mounts and "look 1
    // ride -" dismounts, and the item id and level follow from it.
    bool IsRide() const override { return !L().strRideModel.empty(); }
    int32_t GetRideItemId() const override { return IsRide() ? 900 : 0; }
    int32_t GetRideItemLevel() const override { return IsRide() ? 1 : 0; }
    std::string GetRideModel() const override { return L().strRideModel; }
    void GetAppearance(int32_t& party, int32_t& sex, int32_t& hair, int32_t& head) const override {
        party = L().nParty;
        sex = L().nSex;
        hair = L().nHair;
        head = L().nHead;
    }
    bool IsHiddenGm() const override { return L().bHiddenGm; }
    int32_t GetCreatureType() const override { return L().nCreatureType; }
    bool IsNpc() const override { return L().bNpc; }
    bool IsUserPet() const override { return L().bUserPet; }
    bool GetNpcFlags(uint32_t& flags) const override {
        flags = L().dwNpcFlags;
        return L().bNpcRow;
    }
    bool IsOpened() const override { return L().bOpened; }
    bool IsFlagStuck() const override { return L().bFlagStuck; }
    bool HasDropList() const override { return L().bDropList; }
    // Without a local user nothing can be looted, whatever the look says.
    bool CanLoot(const CGameCreature* localUser) const override { return localUser != nullptr && L().bCanLoot; }

private:
    const SHarnessLook& L() const { return m_Harness.Look(m_nId); }
    CPresentHarness& m_Harness;
    int32_t m_nId;
};

std::unique_ptr<IPresentCreatureData> MakeHarnessData(CGameCreature* gameCre) {
    CPresentHarness* harness = CPresentHarness::s_pCurrent;
    // A null answer means there is no harness whose looks the creature could read.
    if (harness == nullptr) return nullptr;
    return std::make_unique<CHarnessCreatureData>(*harness, int32_t(gameCre->GetId()));
}

SModel MakeModel(int16_t id, const char* act) {
    SModel model;
    model.id = id;
    model.act = act;
    model.visible = 1.0f;
    return model;
}

// Callers pass only as many values as the format names, since printf functions ignore surplus
// arguments. The result is cut at 127 characters.
std::string Fmt(const char* format, double a, double b = 0, double c = 0) {
    char text[128];
    snprintf(text, sizeof(text), format, a, b, c);
    return text;
}

}  // namespace

qv_base::QvEventBroadcast* StartHeadlessProcess() {
    // The static's initialiser runs on the first call only; later calls get the same broadcast. It
    // is never deleted, so it stays valid for every harness the process creates.
    static qv_base::QvEventBroadcast* broadcast = [] {
        if (!qvDeclareAll()) std::abort();
        qv_base::qvEventSystemStartup();
        qv_base::qvObjectSystemInit();
        auto* b = new qv_base::QvEventBroadcast();
        b->Init();
        qv_base::qvSetEngineBroadcast(b);
        return b;
    }();
    return broadcast;
}

// The camera is kept even when the device refuses, so a test can look at it with no target set. A
// refused call adds no line.
bool CRecordingShadowDevice::BeginSilhouette(const SShadowCamera& camera) {
    m_LastCamera = camera;
    if (!m_bTarget) return false;
    lines.push_back(Fmt("shadow eye %g %g %g", double(camera.eye[0]), double(camera.eye[1]), double(camera.eye[2])) +
                    Fmt(" target %g %g %g", double(camera.target[0]), double(camera.target[1]),
                        double(camera.target[2])));
    return true;
}

void CRecordingShadowDevice::EndSilhouette() { lines.push_back("shadow end"); }

void CRecordingShadowDevice::DrawReceiver(const SShadowVertex* vertices, int32_t vertexCount, const uint16_t* indices,
                                          int32_t indexCount) {
    (void)indices;
    // The vertices are copied because the caller's array is only known to be valid during the
    // call. Of the indices just the count is recorded.
    m_vecLastReceiver.assign(vertices, vertices + vertexCount);
    lines.push_back("receiver " + std::to_string(vertexCount) + " vertices " + std::to_string(indexCount) +
                    " indices");
}

// Null for an id without a row, which is also what a creature's GetModel answers when its look
// names such an id.
const SModel* CPresentHarness::Model(int32_t id) const {
    auto it = m_mapModel.find(id);
    return it != m_mapModel.end() ? &it->second : nullptr;
}

int32_t CPresentHarness::StartTimer(uint32_t intervalMs, int32_t count, CPresentCreature* target, int32_t userValue) {
    (void)count;
    CPresentHarness* harness = s_pCurrent;
    // A zero interval is refused because AdvanceTimers takes a remainder by it.
    if (harness == nullptr || intervalMs == 0) return 0;
    const int32_t id = harness->m_nNextTimer++;
    // The first 0 to change is the waiting time, so a new timer counts from the next AdvanceTimers
    // and not from an earlier tick.
    harness->m_mapTimer[id] = STimer{target, intervalMs, userValue, 0};
    return id;
}

void CPresentHarness::StopTimer(int32_t timerId) {
    if (s_pCurrent != nullptr) s_pCurrent->m_mapTimer.erase(timerId);
}

void CPresentHarness::AdvanceTimers(uint32_t ms) {
    // An engine timer fires at most once per update, with the update's elapsed time.
    std::vector<std::pair<int32_t, STimer>> due;
    for (auto& [id, timer] : m_mapTimer) {
        timer.dwWaited += ms;
        // With interval 100, 40 already waited and 270 ms passing, the sum 310 is due: it fires
        // once, gets 270 as elapsed time, and 10 carries over.
        if (timer.dwWaited < timer.dwInterval) continue;
        timer.dwWaited %= timer.dwInterval;
        due.emplace_back(id, timer);
    }
    // Fired from copies after the walk, since a tick can reach StartTimer or StopTimer and change
    // m_mapTimer. A timer started here waits for the next call.
    for (const auto& [id, timer] : due) {
        // A tick may stop timers of other creatures.
        if (m_mapTimer.count(id) != 0) timer.pTarget->OnTimerTick(id, timer.nUserValue, ms);
    }
}

CPresentHarness::CPresentHarness(qv_base::QvEventBroadcast& broadcast) : m_Broadcast(broadcast) {
    // Set first, together with the factory and timers, so that any creature made from here on
    // finds its data and its timer map.
    s_pCurrent = this;
    SetPresentCreatureDataFactory(&MakeHarnessData);
    SetPresentCreatureTimers(&CPresentHarness::StartTimer, &CPresentHarness::StopTimer);
    SetPresentShadowDevice(&m_Shadow);
    // The level is a global that the "shadow" command changes, so each harness puts it back to 1.
    g_nPresentShadowLevel = 1;
    // Both clocks start at fixed values, whatever an earlier harness or the machine's time left,
    // so that output depending on time repeats from run to run.
    qv_base::qvNowTick = 100000;
    qv_base::qvNowSeconds = 1000000;

    // The sample rows: a user of school 1, a monster with a dead model, an
    // NPC, a door, a flag, a ground-aligned beast and a model without actor.
    SModel& user = m_mapModel[1] = MakeModel(1, "m_user");
    user.dynamic = true;
    user.party = 1;
    user.waitingPoseCount = 2;
    user.hairSkin = "hair_def";
    user.headSkin = "head_def";
    user.bodySkin = "body_def";
    user.handSkin = "hand_def";
    user.footSkin = "foot_def";
    user.hitPoint = "B_hit";
    user.dotHitPoint = "B_dot";
    user.weapon1Link = "B_rhand";
    user.weapon1DrawInLink = "B_back";
    user.weapon2Link = "B_lhand";
    user.weapon2DrawInLink = "B_back2";
    SModel& wolf = m_mapModel[2] = MakeModel(2, "m_wolf");
    wolf.vanishType = 4;
    wolf.deadModel = "m_wolf_dead";
    wolf.linkEffect = "eff_glow";
    wolf.linkBone = "B_head";
    wolf.weapon1 = "w_claw";
    wolf.weapon1Link = "B_paw";
    wolf.party = 1;
    wolf.hitPoint = "B_hit";
    wolf.dotHitPoint = "B_dot";
    wolf.modelRadius = 30.0f;
    m_mapModel[3] = MakeModel(3, "m_npc");
    m_mapModel[3].visible = 0.8f;
    m_mapModel[4] = MakeModel(4, "m_door");
    m_mapModel[5] = MakeModel(5, "m_flag");
    m_mapModel[6] = MakeModel(6, "m_turtle");
    m_mapModel[6].moveType = 2;
    m_mapModel[7] = MakeModel(7, "m_ghost");
    m_Actors.m_setMissing.insert("m_ghost");
    m_Actors.m_mapPoses["m_user"] = {"wait",          "waiting",        "walk_non",       "walk_bow",
                                     "walk_gun",      "hurt_non",       "hurt_dag",       "hurt_bla",
                                     "hurt_bow",      "die_non",        "die_bow",        "dead_non",
                                     "sitdown",       "sitdown_none",   "wait_fight_non", "wait_fight_bla",
                                     "wait_fight_dag", "wait_bow",      "wait_fight",     "stun",
                                     "stun_none",     "attack_non",     "ride_horse"};
    m_Actors.m_mapPoses["m_wolf"] = {"wait", "waiting", "walk", "hurt", "die", "dead", "stun"};
    m_Actors.m_mapPoses["m_wolf_dead"] = {"die", "dead"};
    m_Actors.m_mapSkins["m_user"] = {"base"};
    // Keys join the actor's name and the pose with a colon, so the same pose can last differently
    // on the wolf and on its dead model.
    m_Actors.m_mapPoseLength["m_wolf:die"] = 500;
    m_Actors.m_mapPoseLength["m_wolf_dead:die"] = 300;
    m_Actors.m_mapPoseLength["m_user:hurt_non"] = 400;
    m_Actors.m_mapPoseLength["m_user:hurt_dag"] = 400;

    m_pGameScene = std::make_unique<CGameScene>();
    m_pPresent = std::make_unique<CPresent>();
    // The scene is built on the harness's own actors and ground, which therefore have to outlive
    // it. The presentation exists by now because Init below takes it, and the scene is set on it
    // only after the listeners and number sink are in place.
    m_pScene = std::make_unique<CPresentScene>(m_Actors, m_Ground);
    (void)m_pScene->Init(m_pPresent.get(), &broadcast);
    // The harness has no table files: the listeners are joined directly.
    SPresentInitEnv env;
    env.pBroadcast = &broadcast;
    env.pStartTimer = &NoTimerStart;
    env.pStopTimer = &NoTimerStop;
    m_pPresent->InitListeners(env);
    m_pPresent->SetFloatNumberSink(&m_Numbers);
    (void)m_Events.Init(m_pPresent.get(), &broadcast);
    m_pPresent->SetScene(m_pScene.get());
    // Records an event that the presentation itself raises; every other event here goes from the
    // script to the presentation.
    broadcast.AddListener(&g_evMouseMoveLeaveCre, this, &CPresentHarness::OnMouseLeave);
}

CPresentHarness::~CPresentHarness() {
    (void)m_Events.Shutdown();
    // The effect classes sit in the process-wide skill system, so those a script added are removed
    // to keep the next harness from finding them. The flag leaves the table alone when no script
    // touched it.
    if (m_bEffectClasses) GetSkillSystem()->ClearClasses();
    // The presentation lets go of the scene before either shuts down, and both are destroyed while
    // s_pCurrent still points here, so a timer stopped on the way out is still taken from this
    // harness's map.
    m_pPresent->SetScene(nullptr);
    m_pPresent->Shutdown();
    m_pScene->Shutdown();
    m_pPresent.reset();
    m_pScene.reset();
    // Cleared only when it is this harness, but the factory, timers and shadow device below are
    // reset in any case. Destroy one harness before making the next.
    if (s_pCurrent == this) s_pCurrent = nullptr;
    SetPresentCreatureDataFactory(nullptr);
    SetPresentCreatureTimers(nullptr, nullptr);
    SetPresentShadowDevice(nullptr);
}

CGameCreature* CPresentHarness::Creature(int32_t id) {
    // The game creature is made on first use and owned by the map, so the same id gives the same
    // pointer until the harness ends, also after it has left the scene.
    auto it = m_mapCreature.find(id);
    if (it != m_mapCreature.end()) return it->second.get();
    // Id 1 is the local user; ids from 1000 are other users.
    const bool user = id == 1 || id >= 1000;
    std::unique_ptr<CGameCreature> cre = user ? std::make_unique<CGameUser>() : std::make_unique<CGameCreature>();
    // A user starts on model 1, but only when no look exists yet, so a look stored earlier is
    // kept. Code that writes to m_mapLook for a new user must therefore call Creature first: id
    // 1000 would otherwise stay on the default look.
    if (user && m_mapLook.count(id) == 0) m_mapLook[id].nModel = 1;
    cre->SetId(id);
    // Taken before the move below, which empties cre.
    CGameCreature* raw = cre.get();
    m_mapCreature.emplace(id, std::move(cre));
    if (id == 1) m_pPresent->SetLocalUser(raw);
    return raw;
}

void CPresentHarness::OnMouseLeave(CGameCreature* cre) {
    // Kept in a list of its own until the next Flush; a null creature is written as 0.
    m_vecRaised.push_back("raised MouseMoveLeaveCre " + std::to_string(cre != nullptr ? cre->GetId() : 0));
}

bool CRecordingFloatNumbers::AddNumber(SFloatNumber& number) {
    char text[256];
    // Only the fixed fields go through the bounded buffer. The number's own text is appended
    // afterwards, so its length cannot cut it short.
    snprintf(text, sizeof(text), "number kind 0x%X display %d colour 0x%08X at %g %g %g glyph %gx%g ", number.dwKind,
             number.nDisplay, number.dwColor, double(number.afPos[0]), double(number.afPos[1]),
             double(number.afPos[2]), double(number.fGlyphWidth), double(number.fGlyphHeight));
    lines.push_back(text + number.strText);
    // The whole number is kept next to its line for tests that check fields the text leaves out.
    records.push_back(number);
    return true;
}

void CPresentHarness::Flush(std::vector<std::string>& out) {
    // Lines are grouped by source and not by time: actors, ground, raised events, shadow, numbers.
    // Two lines from different sources say nothing about which came first, and changing the
    // groups' order changes the output of every script that fills more than one.
    for (std::string& line : m_Actors.lines) out.push_back("  " + std::move(line));
    for (std::string& line : m_Ground.lines) out.push_back("  " + std::move(line));
    for (std::string& line : m_vecRaised) out.push_back("  " + std::move(line));
    for (std::string& line : m_Shadow.lines) out.push_back("  " + std::move(line));
    for (std::string& line : m_Numbers.lines) out.push_back("  " + std::move(line));
    // The strings have been moved from but still sit in the lists, so without clearing them the
    // next command would print them again as blank lines.
    m_Numbers.lines.clear();
    m_Shadow.lines.clear();
    m_Actors.lines.clear();
    m_Ground.lines.clear();
    m_vecRaised.clear();
}

bool CPresentHarness::RunLine(const std::string& line, std::vector<std::string>& out) {
    std::istringstream in(line);
    std::string cmd;
    // Blank lines and lines starting with '#' succeed and are not echoed.
    if (!(in >> cmd) || cmd[0] == '#') return true;
    out.push_back("> " + line);
    // Used inside the conditions below, so a missing or bad number makes its branch fail and the
    // line runs on to the end of the chain. "enter x" is thus offered to RunCreatureLine, which
    // does not know "enter", and ends as an error; "tick 70000" fails its range the same way.
    auto arg = [&](int64_t& v) { return bool(in >> v); };
    int64_t a = 0;
    int64_t b = 0;
    int64_t c = 0;
    bool ok = true;
    // Ids are kept positive and below 2^31 so that they name game objects.
    auto id = [&](int64_t v) { return v > 0 && v < 0x7FFFFFFF; };
    if (cmd == "enter" && arg(a) && id(a)) {
        m_Broadcast.SendEvent(&g_evcre_enter_scene, Creature(int32_t(a)), m_pGameScene.get());
    } else if (cmd == "leave" && arg(a) && id(a)) {
        m_Broadcast.SendEvent(&g_evcre_leave_scene, Creature(int32_t(a)), m_pGameScene.get());
    } else if (cmd == "hover" && arg(a)) {
        // What the hit test leaves: the hover, the pressed creature and the point mark.
        CPresentCreature* cre = m_pPresent->GetPresentCreature(uint32_t(a));
        // An id the presentation has no creature for gives null, so "hover 0" clears both the
        // hover and the pressed creature.
        m_pPresent->SetMouseOnCre(cre);
        m_pPresent->SetPressedCre(cre);
        if (cre != nullptr) {
            cre->AddEffect("eff_point", true, "root", 0, true);
            g_setPointCreId.insert(cre->m_dwCreatureId);
        }
    } else if (cmd == "target" && arg(a)) {
        m_Broadcast.SendEvent(&g_evTargetCreature, int32_t(a));
    } else if (cmd == "cleartarget" && arg(a)) {
        m_Broadcast.SendEvent(&g_evClearTarget, int32_t(a));
    } else if (cmd == "die" && arg(a) && arg(b) && arg(c) && id(a)) {
        // A killer id that names no object, such as the 0 in "die 7 0 1", means nobody killed the
        // creature.
        CGameCreature* killer = id(b) ? Creature(int32_t(b)) : nullptr;
        // Makes the creature before its look is touched: the write below would create the look,
        // and a new user would then miss its model 1.
        Creature(int32_t(a));
        // Set before the event goes out, because the presentation reads IsDead from the look while
        // it handles the event.
        m_mapLook[int32_t(a)].bDead = true;
        m_Broadcast.SendEvent(&g_evcre_die, Creature(int32_t(a)), killer, int8_t(c));
    } else if (cmd == "revive" && arg(a) && id(a)) {
        Creature(int32_t(a));
        m_mapLook[int32_t(a)].bDead = false;
        m_Broadcast.SendEvent(&g_evcre_revive, Creature(int32_t(a)), static_cast<CGameCreature*>(nullptr), int8_t(0));
    } else if (cmd == "datachange" && arg(a) && id(a)) {
        m_Broadcast.SendEvent(&g_evCreatureDataChange, Creature(int32_t(a)));
    } else if (cmd == "effect") {
        std::string name;
        int64_t loop = 0;
        float x = 0, y = 0, z = 0;
        // A missing field makes the line fail, while a name that IsPlainEffectName turns down is a
        // normal result: it prints a refusal and the line succeeds.
        ok = bool(in >> name >> x >> y >> z >> loop);
        if (ok && IsPlainEffectName(name.c_str())) {
            const int32_t effectId = m_pScene->AddEffect(name.c_str(), loop != 0, x, y, z, x, y + 1, z, false);
            out.push_back("  effect id " + std::to_string(effectId));
        } else if (ok) {
            out.push_back("  refused effect name");
        }
    } else if (cmd == "walkblockevent" && arg(a) && arg(b) && arg(c) && c >= -1 && c <= 300) {
        // As the movement-sync client raises it: the mask is its own, (2c + 1)^2 bytes.
        const size_t side = c >= 0 ? size_t(2 * c + 1) : 0;
        std::vector<uint8_t> mask(side * side, 1);
        m_Broadcast.SendEvent(&g_evWalkBlock, qv_base::QvArg::Int(int32_t(a)), qv_base::QvArg::Int(int32_t(b)),
                              qv_base::QvArg::Int(int32_t(c)), static_cast<void*>(mask.data()));
        out.push_back("  walk block radius " + std::to_string(m_pScene->GetWalkBlockRadius()));
    } else if (cmd == "walkblock" && arg(a) && arg(b) && arg(c) && c >= 0 && c <= 1000) {
        // Calls the scene directly and tells it the mask's size, which the event above has no
        // argument for. That is why larger radii go through here: 1000 means 2001 * 2001 bytes.
        const size_t side = size_t(2 * c + 1);
        std::vector<uint8_t> mask(side * side, 1);
        m_pScene->OnWalkBlock(int32_t(a), int32_t(b), int32_t(c), mask.data(), mask.size());
    } else if (cmd == "debug" && arg(a)) {
        CPresentScene::s_bDrawWalkBlock = a != 0;
    } else if (cmd == "render") {
        m_pScene->OnPassRendered(0);
    } else if (cmd == "tick" && arg(a) && a >= 0 && a <= 60000) {
        // The frame's clock moves first, as the engine tick refreshes it before the updates.
        qv_base::qvNowTick += uint32_t(a);
        // Collects milliseconds until they fill a second: three ticks of 400 reach 1200, which
        // adds 1 to qvNowSeconds and leaves 200.
        m_dwSecondsMs += uint32_t(a);
        qv_base::qvNowSeconds += m_dwSecondsMs / 1000;
        m_dwSecondsMs %= 1000;
        // Timers run first, then the actors' poses, then the presentation, so Tick already sees
        // the fades and finished poses of this frame.
        AdvanceTimers(uint32_t(a));
        m_Actors.Advance(uint32_t(a));
        m_pPresent->Tick(int32_t(a));
    } else if (cmd == "hittest") {
        // The hit test as its timer runs it: whatever the hover was, it must still be alive.
        (void)m_pPresent->_HitTest();
        // Read only after the test has run, so the line shows the hover it left; 0 stands for
        // none.
        const CPresentCreature* hover = m_pPresent->GetMouseOnCre();
        out.push_back("  hover " + std::to_string(hover != nullptr ? hover->m_dwCreatureId : 0));
    } else if (cmd == "detach") {
        m_pPresent->SetScene(nullptr);
    } else if (cmd == "attach") {
        m_pPresent->SetScene(m_pScene.get());
    } else if (cmd == "state") {
        std::string text = "  creatures:";
        for (const auto& [creId, cre] : m_pPresent->GetCreatures()) {
            char item[64];
            // The marks can appear together: a dead creature on its way out prints as "
            // 7(fading)(dead)".
            snprintf(item, sizeof(item), " %u%s%s", creId, cre->IsActive() ? "" : "(fading)",
                     cre->IsDead() ? "(dead)" : "");
            text += item;
        }
        out.push_back(text);
        const CPresentCreature* hover = m_pPresent->GetMouseOnCre();
        out.push_back("  hover " + std::to_string(hover != nullptr ? hover->m_dwCreatureId : 0) + " target " +
                      std::to_string(g_dwTargetCreId) + " points " + std::to_string(g_setPointCreId.size()) +
                      " effects " + std::to_string(m_pScene->GetEffectCount()));
    } else if (cmd == "raise") {
        ok = RunRaiseLine(in, out);
    } else if (!RunCreatureLine(cmd, in, out, ok)) {
        // Reached when no command of that name took the line. A known creature command with bad
        // arguments returns true and reports through ok instead.
        ok = false;
    }
    // Flushed before the error line, so whatever a failing command set off before it stopped still
    // shows under its own echo.
    Flush(out);
    if (!ok) out.push_back("error: cannot run \"" + line + "\"");
    return ok;
}

int32_t CPresentHarness::RunScript(std::istream& in, std::vector<std::string>& out) {
    int32_t failed = 0;
    std::string line;
    while (std::getline(in, line)) {
        // A failed line does not end the script; the rest still runs, and an answer of 0 means
        // that every line was carried out.
        if (!RunLine(line, out)) ++failed;
    }
    return failed;
}

}  // namespace present_harness

namespace present_harness {

namespace {

// An action that reports its notifications into the harness's output.
class CHarnessAction final : public CPresentAction {
public:
    // The lines go into the given list as things happen, the last of them from the destructor, so
    // the list must outlive the action. The "action" command passes m_vecRaised, which Flush
    // prints with the raised events.
    CHarnessAction(int32_t type, bool canBreak, std::vector<std::string>& out)
        : CPresentAction(type), m_bCanBreak(canBreak), m_Out(out) {}
    ~CHarnessAction() override { m_Out.push_back("action deleted"); }
    void Stop(int32_t flags) override {
        // Written before the base class acts, so anything that Stop sets off is listed after it.
        m_Out.push_back("action stop");
        CPresentAction::Stop(flags);
    }
    void Finish() override {
        m_Out.push_back("action finish");
        CPresentAction::Finish();
    }
    bool CanBreak() const override { return m_bCanBreak; }
    void RestartWalk() override { m_Out.push_back("action walks again"); }
    void OnPoseBegin(const char* pose) override { m_Out.push_back(std::string("action begin ") + pose); }
    void OnPoseFinished(const char* pose) override { m_Out.push_back(std::string("action finished ") + pose); }
    void OnPoseEvent(const char* pose, const char* poseEvent) override {
        m_Out.push_back(std::string("action event ") + pose + " " + poseEvent);
    }
    void OnPoseChange(const char* oldPose, const char* newPose) override {
        m_Out.push_back(std::string("action change ") + oldPose + " " + newPose);
    }

private:
    bool m_bCanBreak;
    std::vector<std::string>& m_Out;
};

// "-" stands for an empty text.
std::string Word(std::istringstream& in, bool& ok) {
    std::string word;
    // Only ever turns ok to false. At the end of the line the result is empty, just as it is for
    // "-", so callers have to look at ok to tell the two apart.
    if (!(in >> word)) ok = false;
    return word == "-" ? std::string() : word;
}

// The pointer belongs to text and is good only while that string lives unchanged.
const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

void CPresentHarness::DescribeCreature(int32_t id, std::vector<std::string>& out) {
    CPresentCreature* cre = m_pPresent->GetPresentCreature(uint32_t(id));
    if (cre == nullptr) {
        // A creature the presentation does not hold is still described, so a script can show that
        // it has gone.
        out.push_back("  cre " + std::to_string(id) + " none");
        return;
    }
    char text[256];
    // Alpha is printed as current/target: "0.5/1" is a creature halfway through fading in.
    snprintf(text, sizeof(text), "  cre %d kind %d alpha %g/%g scale %g death %d", id, cre->GetPresentKind(),
             double(cre->GetAlpha()), double(cre->GetAlphaTarget()), double(cre->GetScale()), cre->GetDeathState());
    std::string line = text;
    IPresentActor* graph = cre->GetActor();
    // The cast holds because the scene was built on m_Actors, whose actors are recording ones. The
    // same goes for the mount below.
    line += std::string(" model ") + (graph != nullptr ? static_cast<CRecordingActor*>(graph)->GetName() : "-");
    line += std::string(" pose ") + (graph != nullptr && graph->GetCurrentPose()[0] != '\0' ? graph->GetCurrentPose() : "-");
    if (IPresentActor* mount = cre->GetRideActor()) {
        line += " mount " + static_cast<CRecordingActor*>(mount)->GetName() + " " +
                (mount->GetCurrentPose()[0] != '\0' ? mount->GetCurrentPose() : "-");
    }
    line += " keep " + (cre->GetKeepPose().empty() ? std::string("-") : cre->GetKeepPose());
    line += std::string(" hit ") + (cre->IsNeedHitTest() ? "1" : "0");
    out.push_back(line);
    line = "    skins";
    for (int32_t slot = 0; slot < CPresentCreature::PART_SKIN_COUNT; ++slot)
        line += " " + (cre->GetPartSkin(slot).empty() ? std::string("-") : cre->GetPartSkin(slot));
    line += " weapons";
    for (int32_t hand = 0; hand < 2; ++hand) {
        const CPresentWeapon* weapon = cre->GetWeapon(hand);
        if (weapon == nullptr) {
            line += " -";
        } else {
            // Model name, kind and state, as in "w_claw/2/in"; an empty hand is a single "-".
            line += " " + weapon->GetModelName() + "/" + std::to_string(weapon->GetWeaponKind()) +
                    (weapon->GetState() == CPresentWeapon::STATE_DRAWN_IN ? "/in" : "/out");
        }
    }
    line += " effects " + std::to_string(cre->GetEffectCount());
    out.push_back(line);
}

bool CPresentHarness::RunCreatureLine(const std::string& cmd, std::istringstream& in, std::vector<std::string>& out,
                                      bool& ok) {
    // Answers ok and not just this read, so after one failure every later num or flt in the same
    // command answers false too. Chained reads such as num(b) && num(c) rely on it, and so do the
    // branches that test only the last value after reading a word.
    auto num = [&](int64_t& v) {
        if (!(in >> v)) ok = false;
        return ok;
    };
    auto flt = [&](float& v) {
        // Text that reads as infinity or not-a-number is refused, which keeps such values out of
        // positions and scales.
        if (!(in >> v) || !std::isfinite(v)) ok = false;
        return ok;
    };
    int64_t a = 0;
    int64_t b = 0;
    int64_t c = 0;
    int64_t d = 0;
    if (cmd == "draw") {
        if (!num(a)) return true;
        for (const auto& [creId, cre] : m_pPresent->GetCreatures()) {
            (void)creId;
            cre->Render(0, int32_t(a));
        }
        return true;
    }
    if (cmd == "shadow") {
        if (!num(a)) return true;
        // The level is global, so each creature is then told through OnGraphOpt to apply it.
        g_nPresentShadowLevel = int32_t(a);
        for (const auto& [creId, cre] : m_pPresent->GetCreatures()) {
            (void)creId;
            (void)cre->OnGraphOpt();
        }
        return true;
    }
    if (cmd == "seconds") {
        // Moves only the seconds clock: no timer fires and no pose advances, unlike "tick".
        if (num(a) && a >= 0) qv_base::qvNowSeconds += uint32_t(a);
        return true;
    }
    if (cmd == "clock") {
        // Sets the millisecond clock outright and runs nothing, which lets a script start close to
        // the 32-bit wrap, for example at 4294967000.
        if (num(a)) qv_base::qvNowTick = uint32_t(a);
        return true;
    }
    if (cmd == "missing") {
        const std::string name = Word(in, ok);
        if (ok) m_Actors.m_setMissing.insert(name);
        return true;
    }
    if (cmd == "nobone") {
        const std::string name = Word(in, ok);
        if (ok) m_Actors.m_setMissingBones.insert(name);
        return true;
    }
    if (cmd == "ground") {
        const std::string what = Word(in, ok);
        if (what == "slope") {
            flt(m_Ground.m_fSlopeX);
        } else if (what == "height") {
            flt(m_Ground.m_fHeight);
        } else if (what == "colour") {
            // The colour counts only when all three channels were read; "ground colour 0.5 0.5"
            // switches it off and fails the line.
            m_Ground.m_bColour = flt(m_Ground.m_afColour[0]) && flt(m_Ground.m_afColour[1]) && flt(m_Ground.m_afColour[2]);
        } else if (what == "triangles") {
            if (num(a)) m_Ground.m_bTriangles = a != 0;
        } else {
            ok = false;
        }
        return true;
    }

    // Every other command names a creature first.
    static const char* const kCreatureCommands[] = {
        "look",     "equip",    "unequip",  "buff",       "unbuff",   "pose",    "posetime",     "stoppose",
        "clearloop", "waitstate", "poseevent", "hit",     "addeff",   "rmeff",   "endeff",       "rmscheme",
        "rmflag",   "seed",     "action",   "stopaction", "finishaction", "drawout", "drawin", "cre",
        "scale",    "bodypos",  "equipchange", "loot",    "vanished"};
    // Unknown commands leave here before anything is read. A new creature command needs an entry
    // in this list as well as a branch below; one that is only listed would read its id, do
    // nothing and count as a success.
    if (std::find(std::begin(kCreatureCommands), std::end(kCreatureCommands), cmd) == std::end(kCreatureCommands))
        return false;
    if (!num(a) || a <= 0 || a >= 0x7FFFFFFF) {
        ok = false;
        return true;
    }
    const int32_t creId = int32_t(a);
    if (cmd == "look") {
        Creature(creId);
        // The look is only stored and no event goes out. A script that wants the presentation told
        // follows up with a line such as "datachange 7".
        SHarnessLook& look = m_mapLook[creId];
        const std::string key = Word(in, ok);
        auto flag = [&](bool& v) {
            // Any number other than 0 means true. A failed read leaves the look as it was and
            // fails the line through ok.
            if (num(b)) v = b != 0;
        };
        auto count = [&](int32_t& v) {
            if (num(b) && b >= INT32_MIN && b <= INT32_MAX) v = int32_t(b);
        };
        if (key == "model") count(look.nModel);
        else if (key == "dead") flag(look.bDead);
        else if (key == "battle") flag(look.bBattle);
        else if (key == "party") count(look.nParty);
        else if (key == "sex") count(look.nSex);
        else if (key == "hair") count(look.nHair);
        else if (key == "head") count(look.nHead);
        else if (key == "type") count(look.nCreatureType);
        else if (key == "npc") flag(look.bNpc);
        else if (key == "pet") flag(look.bUserPet);
        else if (key == "npcrow") flag(look.bNpcRow);
        else if (key == "npcflags") {
            if (num(b)) look.dwNpcFlags = uint32_t(b);
        } else if (key == "opened") flag(look.bOpened);
        else if (key == "stuck") flag(look.bFlagStuck);
        else if (key == "drop") flag(look.bDropList);
        else if (key == "loot") flag(look.bCanLoot);
        else if (key == "ride") look.strRideModel = Word(in, ok);
        else if (key == "gm") flag(look.bHiddenGm);
        else if (key == "weapon") count(look.nWeaponType);
        else if (key == "equipments") flag(look.bEquipments);
        else if (key == "skills") flag(look.bSkills);
        else if (key == "scale") flt(look.fScale);
        else if (key == "pos") flt(look.afPos[0]) && flt(look.afPos[1]);
        else if (key == "dir") flt(look.afDir[0]) && flt(look.afDir[1]);
        else ok = false;
        return true;
    }
    if (cmd == "equip") {
        Creature(creId);
        SPresentItemLook item;
        if (!num(b) || !num(c)) return true;
        item.dwClassId = uint32_t(c);
        item.strModel1 = Word(in, ok);
        item.strModel2 = Word(in, ok);
        if (!ok) return true;
        std::string extra;
        // Extras may come in any order or not at all, and unknown ones are passed over. The prefix
        // is cut by its length: "link=B_hip" loses 5 characters and leaves "B_hip", while "carry="
        // is 6 long.
        while (in >> extra) {
            if (extra == "path") item.bPath = true;
            else if (extra.rfind("link=", 0) == 0) item.strWeaponLink = extra.substr(5);
            else if (extra.rfind("carry=", 0) == 0) item.strDrawInLink = extra.substr(6);
        }
        // Stored once the required fields have been read, replacing any item already on that part.
        m_mapLook[creId].mapEquip[int32_t(b)] = item;
        return true;
    }
    if (cmd == "unequip") {
        // The part leaves the look before the creature is asked to unequip, so data it reads back
        // on the way no longer holds the item.
        if (num(b)) m_mapLook[creId].mapEquip.erase(int32_t(b));
        if (CPresentCreature* cre = m_pPresent->GetPresentCreature(uint32_t(creId)))
            out.push_back(std::string("  unequip ") + (cre->Unequip(int32_t(b)) ? "true" : "false"));
        return true;
    }
    if (cmd == "buff") {
        SPresentBuffer buffer;
        if (!num(b) || !num(c) || !num(d)) return true;
        buffer.dwClassId = uint32_t(b);
        buffer.wType = uint16_t(c);
        buffer.nSpecial = int32_t(d);
        buffer.strStartEff = Word(in, ok);
        buffer.strStartEffLink = Word(in, ok);
        buffer.strEff = Word(in, ok);
        buffer.strEffLink = Word(in, ok);
        // Nothing is stored until all seven fields are there, so a bad line leaves no half-filled
        // buffer behind.
        if (!ok) return true;
        Creature(creId);
        m_mapLook[creId].vecBuffer.push_back(buffer);
        // OnBuffer gets a pointer into the look's vector, which the next "buff" or "unbuff" may
        // move or remove.
        if (CPresentCreature* cre = m_pPresent->GetPresentCreature(uint32_t(creId)))
            (void)cre->OnBuffer(&m_mapLook[creId].vecBuffer.back(), true);
        return true;
    }
    if (cmd == "unbuff") {
        if (!num(b)) return true;
        // Takes away every buffer of that class, not just one, and then lets the creature compare
        // what it shows with what is left.
        std::erase_if(m_mapLook[creId].vecBuffer, [&](const SPresentBuffer& x) { return x.dwClassId == uint32_t(b); });
        if (CPresentCreature* cre = m_pPresent->GetPresentCreature(uint32_t(creId))) (void)cre->_BufferRefresh();
        return true;
    }
    // Handled before the lookup below, because it has its own answer for an absent creature.
    if (cmd == "cre") {
        DescribeCreature(creId, out);
        return true;
    }
    CPresentCreature* cre = m_pPresent->GetPresentCreature(uint32_t(creId));
    // An absent creature is a result and not an error: "pose 9 wait 0 0" prints a line and the
    // script counts no failure.
    if (cre == nullptr) {
        out.push_back("  no creature " + std::to_string(creId));
        return true;
    }
    auto answer = [&](const char* what, bool result) {
        out.push_back(std::string("  ") + what + (result ? " true" : " false"));
    };
    if (cmd == "equipchange") {
        if (num(b)) answer("equip", cre->EquipChange(int32_t(b)));
    } else if (cmd == "pose") {
        const std::string name = Word(in, ok);
        if (num(b) && num(c)) answer("pose", cre->PlayPose(name.c_str(), b != 0, 1.0f, c != 0));
    } else if (cmd == "posetime") {
        const std::string name = Word(in, ok);
        // The range test guards the cast to int32_t; a time outside it is not passed on.
        if (num(b) && num(c) && num(d) && b >= INT32_MIN && b <= INT32_MAX)
            answer("pose", cre->PlayPoseInTime(name.c_str(), int32_t(b), c != 0, d != 0));
    } else if (cmd == "stoppose") {
        const std::string name = Word(in, ok);
        if (ok) answer("stop", cre->StopPose(name.c_str()));
    } else if (cmd == "clearloop") {
        // The name may be left out, and the creature then gets an empty string.
        std::string name;
        in >> name;
        (void)cre->ClearLoopPose(name.c_str());
    } else if (cmd == "waitstate") {
        if (num(b) && num(c) && num(d)) cre->SetWaitState(b != 0, c != 0, d != 0);
    } else if (cmd == "poseevent") {
        std::string pose = Word(in, ok);
        std::string rest;
        std::getline(in, rest);
        // The rest of the line is the event, inner blanks included: "poseevent 1 walk_non sound a
        // b" passes "sound a b". When only blanks follow, find_first_not_of gives npos and erase
        // empties the text.
        rest.erase(0, rest.find_first_not_of(' '));
        if (ok) cre->OnPoseEvent(pose.c_str(), rest.c_str());
    } else if (cmd == "hit") {
        // Built here with just the fields a hit line carries; the creature gets its address, which
        // is good for the call only.
        SReleaseParam param;
        if (!num(b) || !num(c)) return true;
        param.Benefit = int32_t(c);
        param.graph_HitEff = Word(in, ok);
        param.graph_HitEffLink = Word(in, ok);
        if (ok) answer("hit", cre->OnAction(1, &param, uint16_t(b)));
    } else if (cmd == "addeff") {
        const std::string name = Word(in, ok);
        // The comma makes the number be read before the bone, matching the line's order: "addeff 7
        // eff_glow 1 B_head 0 0". The bone may be "-", which OrNull turns into null, and a scheme
        // left off the end becomes null too.
        const std::string bone = (num(b), Word(in, ok));
        if (!num(c) || !num(d)) return true;
        std::string scheme;
        in >> scheme;
        const int32_t effectId =
            cre->AddEffect(name.c_str(), b != 0, OrNull(bone), int32_t(c), d != 0, OrNull(scheme));
        out.push_back("  effect id " + std::to_string(effectId));
    } else if (cmd == "rmeff" || cmd == "endeff") {
        const std::string name = Word(in, ok);
        if (!num(b) || b < INT32_MIN || b > INT32_MAX) return true;
        answer(cmd.c_str(), cmd == "rmeff" ? cre->RemoveEffect(name.c_str(), int32_t(b))
                                           : cre->ShutdownEffect(name.c_str(), int32_t(b)));
    } else if (cmd == "rmscheme") {
        const std::string scheme = Word(in, ok);
        if (ok) (void)cre->RemoveSchemeEffect(scheme.c_str());
    } else if (cmd == "rmflag") {
        if (num(b)) cre->RemoveEffectsByFlag(int32_t(b));
    } else if (cmd == "seed") {
        if (num(b) && b >= INT32_MIN && b <= INT32_MAX) cre->SetEffectIdSeed(int32_t(b));
    } else if (cmd == "action") {
        if (num(b) && num(c))
            cre->SetAction(std::make_unique<CHarnessAction>(int32_t(b), c != 0, m_vecRaised));
    } else if (cmd == "stopaction") {
        cre->StopAction();
    } else if (cmd == "finishaction") {
        cre->FinishAction();
    } else if (cmd == "drawout" || cmd == "drawin") {
        if (num(b)) answer(cmd.c_str(), cmd == "drawout" ? cre->_DrawOutWeapon(int32_t(b)) : cre->_DrawInWeapon(int32_t(b)));
    } else if (cmd == "scale") {
        float scale = 0.0f;
        if (flt(scale)) cre->SetScaleTarget(scale);
    } else if (cmd == "bodypos") {
        float t = 0.0f;
        if (!flt(t) || !num(b)) return true;
        float pos[3] = {};
        cre->GetBodyPos(pos, t, b != 0);
        out.push_back(Fmt("  body %g %g %g", double(pos[0]), double(pos[1]), double(pos[2])));
    } else if (cmd == "loot") {
        // The kind is tested first because the cast to CPresentNpc is valid for that kind alone;
        // other creatures print nothing.
        if (cre->GetPresentKind() == CPresentCreature::KIND_NPC)
            answer("loot", static_cast<CPresentNpc*>(cre)->_CheckCanLoot());
    } else if (cmd == "vanished") {
        answer("vanished", cre->IsVanished());
    }
    return true;
}

}  // namespace present_harness

namespace present_harness {

bool CPresentHarness::RunRaiseLine(std::istringstream& in, std::vector<std::string>& out) {
    (void)out;
    std::string name;
    // Every argument is read and checked before anything is sent, so an answer of false means that
    // no event went out.
    if (!(in >> name)) return false;
    int64_t a = 0;
    int64_t b = 0;
    int64_t c = 0;
    // The 32-bit range is checked here, so the casts to int32_t below keep the value. creature
    // also asks for a positive id, as it is used to make a game object.
    auto num = [&](int64_t& v) { return bool(in >> v) && v >= INT32_MIN && v <= INT32_MAX; };
    auto creature = [&](int64_t& v) { return num(v) && v > 0 && v < 0x7FFFFFFF; };
    auto word = [&](std::string& w) { return bool(in >> w); };
    auto rest = [&]() {
        std::string text;
        std::getline(in, text);
        text.erase(0, text.find_first_not_of(' '));
        return text;
    };
    qv_base::QvEventBroadcast& bc = m_Broadcast;
    // Events that carry a game creature.
    static const std::map<std::string, const qv_base::QvEventDef*> kCreatureEvents = {
        {"enterbattle", &g_evcre_enter_battle}, {"leavebattle", &g_evcre_leave_battle},
        {"levelup", &g_evCre_LevelUp},          {"dooropened", &g_evQV_DoorOpened},
        {"doorclosed", &g_evQV_DoorClosed},     {"stickflag", &g_evQV_StickFlag},
        {"modelchanged", &g_evCre_Model_Changed}};
    // Events that carry just a creature need only a line in the table, as in "raise levelup 7".
    // The creature is made if the script has not used its id before.
    if (auto it = kCreatureEvents.find(name); it != kCreatureEvents.end()) {
        if (!creature(a)) return false;
        bc.SendEvent(it->second, Creature(int32_t(a)));
        return true;
    }
    static const std::map<std::string, const qv_base::QvEventDef*> kPartEvents = {
        {"equipped", &g_evequipment_item_equiped}, {"equipchanged", &g_evequipment_item_changed}};
    if (auto it = kPartEvents.find(name); it != kPartEvents.end()) {
        if (!creature(a) || !num(b)) return false;
        bc.SendEvent(it->second, Creature(int32_t(a)), int32_t(b), int32_t(0));
        return true;
    }
    if (name == "unequipped") {
        if (!creature(a) || !num(b)) return false;
        // The event carries the address of this local, so a listener can read it only while the
        // event is being sent.
        int64_t guid = 0;
        bc.SendEvent(&g_evequipment_item_unequiped, Creature(int32_t(a)), int32_t(b), &guid, int32_t(0));
    } else if (name == "chat" || name == "richchat") {
        if (!num(a)) return false;
        // Takes all that is left of the line, so chat text may contain blanks; only the leading
        // ones are dropped.
        const std::string text = rest();
        if (name == "chat") {
            bc.SendEvent(&g_evChatPlainText, int32_t(a), qv_base::QvArg::Text(text.c_str()));
        } else {
            // The text is wrapped as a single item on a line that lives on the stack, so listeners
            // must copy whatever they want to keep.
            ui::SRichTextLine line;
            ui::SRichTextItem item;
            item.text = text;
            line.items.push_back(item);
            bc.SendEvent(&g_evChatRichText, int32_t(a), &line);
        }
    } else if (name == "tamed") {
        if (!num(a)) return false;
        bc.SendEvent(&g_evQV_NpcBeTamedShow, int32_t(a), int32_t(1));
    } else if (name == "presenteffect") {
        // The class of that id (0: none) shown on the creature, with the show flag.
        if (!num(a) || !num(b) || !num(c)) return false;
        const CEffectClass* row = GetSkillSystem()->FindEffectClass(int32_t(b));
        bc.SendEvent(&g_evPresentEffect, int32_t(a), row, int32_t(c));
    } else if (name == "effectadded" || name == "effectremoved") {
        if (!creature(a) || !num(b)) return false;
        // Removal names the class only. The third number, the flag, is read just for an added
        // effect.
        if (name == "effectremoved") {
            bc.SendEvent(&g_evskill_effect_removed, Creature(int32_t(a)), int32_t(b));
            return true;
        }
        if (!num(c)) return false;
        // The class comes from an earlier line such as "raise effclass 50 glow eff_glow 1 0". The
        // instance belongs to this function and is deleted as soon as the event returns, so no
        // listener may hold on to it.
        CEffectInstance* effect = GetSkillSystem()->CreateEffectInstance(int32_t(b), nullptr, 0, 0, 0);
        if (effect == nullptr) return false;
        bc.SendEvent(&g_evskill_effect_added, Creature(int32_t(a)), effect, int32_t(0), c != 0);
        CGsSkill::DeleteEffectInstance(&effect);
    } else if (name == "creeffect" || name == "dazcreeffect") {
        std::string effect;
        std::string bone;
        // These words are passed on as written: unlike the creature commands, "-" is not turned
        // into an empty text here.
        if (!num(a) || !word(effect) || !word(bone)) return false;
        bc.SendEvent(name == "creeffect" ? &g_evadd_creature_effect : &g_evdaz_add_creature_effect, int32_t(a),
                     effect.c_str(), bone.c_str());
    } else if (name == "sceneeffect" || name == "dazsceneeffect") {
        std::string effect;
        float x = 0.0f;
        float y = 0.0f;
        if (!word(effect) || !(in >> x >> y) || !std::isfinite(x) || !std::isfinite(y)) return false;
        bc.SendEvent(name == "sceneeffect" ? &g_evadd_scene_effect : &g_evdaz_add_scene_effect, int32_t(0),
                     effect.c_str(), x, y);
    } else if (name == "showhide") {
        if (!num(a)) return false;
        bc.SendEvent(&g_evuser_show_hide, a != 0);
    } else if (name == "scale") {
        float scale = 0.0f;
        if (!creature(a) || !(in >> scale) || !std::isfinite(scale)) return false;
        // The game creature's scale changes before the event, so a listener that asks it gets the
        // new value. The look's scale, which CHarnessCreatureData answers, is separate and is set
        // with "look 7 scale 2".
        Creature(int32_t(a))->SetScale(scale, false);
        bc.SendEvent(&g_evCre_Scale_Changed, Creature(int32_t(a)));
    } else if (name == "showattrib") {
        if (!creature(a)) return false;
        bc.SendEvent(&g_evCre_ShowAttrib_Changed, Creature(int32_t(a)), int8_t(0));
    } else if (name == "blood") {
        if (!num(a)) return false;
        bc.SendEvent(&g_evPresentBloodRefresh, int32_t(a));
    } else if (name == "effclass") {
        // An effect class: id, name, looping effect ("-" none), type, special.
        std::string className;
        std::string graph;
        int64_t type = 0;
        int64_t special = 0;
        // The id has to stay above 0 and below 65535, so it fits the 16-bit ID it is cast to.
        if (!num(a) || a <= 0 || a >= 65535 || !word(className) || !word(graph) || !num(type) || !num(special))
            return false;
        auto row = std::make_unique<CEffectClass>();
        row->ID = uint16_t(a);
        row->Name = className;
        row->m_graph_Eff = graph == "-" ? std::string() : graph;
        // A link is given only when there is an effect to attach; a class with "-" leaves both
        // texts empty.
        row->m_graph_EffLink = row->m_graph_Eff.empty() ? std::string() : "root";
        row->m_Type = uint16_t(type);
        row->m_ReleaseParam.Special = int32_t(special);
        (void)GetSkillSystem()->AddEffectClass(std::move(row));
        // Tells the destructor that the shared class table has to be emptied.
        m_bEffectClasses = true;
    } else {
        return false;
    }
    return true;
}

}  // namespace present_harness
