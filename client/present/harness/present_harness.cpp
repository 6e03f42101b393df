#include "present_harness.h"

#include "game_creature.h"
#include "game_scene.h"
#include "game_user.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"

#include <cstdio>
#include <istream>
#include <sstream>

namespace present_harness {

namespace {
int32_t NoTimerStart(uint32_t, int32_t, qv_base::QvObject*, int32_t) { return 1; }
void NoTimerStop(int32_t) {}
}  // namespace

CPresentHarness::CPresentHarness(qv_base::QvEventBroadcast& broadcast) : m_Broadcast(broadcast) {
    m_pGameScene = std::make_unique<CGameScene>();
    m_pPresent = std::make_unique<CPresent>();
    m_pScene = std::make_unique<CPresentScene>(m_Actors, m_Ground);
    (void)m_pScene->Init(m_pPresent.get());
    // The harness has no table files: the listeners are joined directly.
    SPresentInitEnv env;
    env.pBroadcast = &broadcast;
    env.pStartTimer = &NoTimerStart;
    env.pStopTimer = &NoTimerStop;
    m_pPresent->InitListeners(env);
    m_pPresent->SetScene(m_pScene.get());
    broadcast.AddListener(&g_evMouseMoveLeaveCre, this, &CPresentHarness::OnMouseLeave);
}

CPresentHarness::~CPresentHarness() {
    m_pPresent->SetScene(nullptr);
    m_pPresent->Shutdown();
    m_pScene->Shutdown();
    m_pPresent.reset();
    m_pScene.reset();
}

CGameCreature* CPresentHarness::Creature(int32_t id) {
    auto it = m_mapCreature.find(id);
    if (it != m_mapCreature.end()) return it->second.get();
    // Id 1 is the local user.
    std::unique_ptr<CGameCreature> cre = id == 1 ? std::make_unique<CGameUser>() : std::make_unique<CGameCreature>();
    cre->SetId(id);
    CGameCreature* raw = cre.get();
    m_mapCreature.emplace(id, std::move(cre));
    if (id == 1) m_pPresent->SetLocalUser(raw);
    return raw;
}

void CPresentHarness::OnMouseLeave(CGameCreature* cre) {
    m_vecRaised.push_back("raised MouseMoveLeaveCre " + std::to_string(cre != nullptr ? cre->GetId() : 0));
}

void CPresentHarness::Flush(std::vector<std::string>& out) {
    for (std::string& line : m_Actors.lines) out.push_back("  " + std::move(line));
    for (std::string& line : m_Ground.lines) out.push_back("  " + std::move(line));
    for (std::string& line : m_vecRaised) out.push_back("  " + std::move(line));
    m_Actors.lines.clear();
    m_Ground.lines.clear();
    m_vecRaised.clear();
}

bool CPresentHarness::RunLine(const std::string& line, std::vector<std::string>& out) {
    std::istringstream in(line);
    std::string cmd;
    if (!(in >> cmd) || cmd[0] == '#') return true;
    out.push_back("> " + line);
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
        CGameCreature* killer = id(b) ? Creature(int32_t(b)) : nullptr;
        m_Broadcast.SendEvent(&g_evcre_die, Creature(int32_t(a)), killer, int8_t(c));
    } else if (cmd == "revive" && arg(a) && id(a)) {
        m_Broadcast.SendEvent(&g_evcre_revive, Creature(int32_t(a)), static_cast<CGameCreature*>(nullptr), int8_t(0));
    } else if (cmd == "datachange" && arg(a) && id(a)) {
        m_Broadcast.SendEvent(&g_evCreatureDataChange, Creature(int32_t(a)));
    } else if (cmd == "effect") {
        std::string name;
        int64_t loop = 0;
        float x = 0, y = 0, z = 0;
        ok = bool(in >> name >> x >> y >> z >> loop);
        if (ok && IsPlainEffectName(name.c_str())) {
            const int32_t effectId = m_pScene->AddEffect(name.c_str(), loop != 0, x, y, z, x, y + 1, z, false);
            out.push_back("  effect id " + std::to_string(effectId));
        } else if (ok) {
            out.push_back("  refused effect name");
        }
    } else if (cmd == "walkblock" && arg(a) && arg(b) && arg(c) && c >= 0 && c <= 1000) {
        const size_t side = size_t(2 * c + 1);
        std::vector<uint8_t> mask(side * side, 1);
        m_pScene->OnWalkBlock(int32_t(a), int32_t(b), int32_t(c), mask.data(), mask.size());
    } else if (cmd == "debug" && arg(a)) {
        CPresentScene::s_bDrawWalkBlock = a != 0;
    } else if (cmd == "render") {
        m_pScene->OnPassRendered(0);
    } else if (cmd == "tick" && arg(a) && a >= 0 && a <= 60000) {
        m_Actors.Advance(uint32_t(a));
        m_pPresent->Tick(int32_t(a));
    } else if (cmd == "detach") {
        m_pPresent->SetScene(nullptr);
    } else if (cmd == "attach") {
        m_pPresent->SetScene(m_pScene.get());
    } else if (cmd == "state") {
        std::string text = "  creatures:";
        for (const auto& [creId, cre] : m_pPresent->GetCreatures()) {
            char item[64];
            snprintf(item, sizeof(item), " %u%s%s", creId, cre->IsActive() ? "" : "(fading)",
                     cre->IsDead() ? "(dead)" : "");
            text += item;
        }
        out.push_back(text);
        const CPresentCreature* hover = m_pPresent->GetMouseOnCre();
        out.push_back("  hover " + std::to_string(hover != nullptr ? hover->m_dwCreatureId : 0) + " target " +
                      std::to_string(g_dwTargetCreId) + " points " + std::to_string(g_setPointCreId.size()) +
                      " effects " + std::to_string(m_pScene->GetEffectCount()));
    } else {
        ok = false;
    }
    Flush(out);
    if (!ok) out.push_back("error: cannot run \"" + line + "\"");
    return ok;
}

int32_t CPresentHarness::RunScript(std::istream& in, std::vector<std::string>& out) {
    int32_t failed = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (!RunLine(line, out)) ++failed;
    }
    return failed;
}

}  // namespace present_harness
