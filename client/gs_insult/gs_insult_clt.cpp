/*
 * Shows a bound corpse being pulled by stretching an effect from it to its binder. Two engine
 * events attach or remove the effect: one when the binder changes, one when a creature's figure
 * enters the scene. Tick keeps no list of its own; it walks the presentation's creatures and finds
 * the work from the binder id and the attached effect. With the system closed no handler is
 * registered, so Tick finds no effect to move.
 */
#include "gs_insult_clt.h"

#include "client_globals.h"
#include "game_creature.h"
#include "gs_config.h"
#include "present.h"
#include "present_creature.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_script_mgr.h"
#include "qvm_matrix.h"
#include "qvm_vertex.h"

#include <cmath>

QV_EVENT_MAP_NONE(CGSInsultClt);
QV_OBJECT_IMPLEMENT(CGSInsultClt, CGSInsult, 0);

namespace {

// Shared by every instance and not owned: whoever sets it must set it back to null before that
// presentation is destroyed.
CPresent* s_pPresent = nullptr;
CPresent& Present() { return s_pPresent != nullptr ? *s_pPresent : g_Present; }

}  // namespace

CGSInsultClt::CGSInsultClt() : m_Sender(this) { SetRemoteSender(&m_Sender); }

void CGSInsultClt::SetPresent(CPresent* present) { s_pPresent = present; }

bool CGSInsultClt::Init(qv_base::QvIni* ini) {
    // When the cast gives null, a script manager set earlier through SetScriptMgr stays in use.
    if (auto* scripts = dynamic_cast<qv_base::QvScriptMgr*>(GetScriptMgr())) SetScriptMgr(scripts);
    if (!CGSInsult::Init(ini)) {
        gs_config::LogProcessError(LOG_NAME, "nGSInsultInitFlag", 36, "CGSInsultClt::Init");
        return false;
    }
    if (GetOpenFlag() == 0) return true;
    qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
    // Once per broadcast: a second Init does not double the handlers.
    if (broadcast != nullptr && broadcast != m_pListening) {
        m_pListening = broadcast;
        (void)broadcast->AddListener(&g_evcre_set_binder, this, &CGSInsultClt::Event_CreSetBinder);
        (void)broadcast->AddListener(&g_evpresent_creature_enter_scene, this, &CGSInsultClt::Event_PresentCreEnterScene);
    }
    return true;
}

void CGSInsultClt::AttachEffect(CPresentCreature* presentCre, CGameCreature* gameCre, const char* function, int line) {
    // A result of 0 means no effect was made; the corpse then keeps its pose too.
    if (presentCre->AddEffect(EFFECT, true, BONE, 0, true) == 0) {
        gs_config::LogProcessError(LOG_NAME, "nRetCode", line, function);
        return;
    }
    if (gameCre->IsNpc()) (void)presentCre->PlayPose(DEAD_POSE, true, 1.0f, false);
}

void CGSInsultClt::Event_CreSetBinder(CGameCreature* gameCre) {
    static const char* const function = "CGSInsultClt::Event_CreSetBinder";
    if (gameCre == nullptr) {
        gs_config::LogProcessError(LOG_NAME, "pGameCre", 136, function);
        return;
    }
    CPresentCreature* presentCre = Present().GetPresentCreature(uint32_t(gameCre->GetId()));
    // A corpse not in view is no error: Event_PresentCreEnterScene attaches the effect when its
    // figure appears.
    if (presentCre == nullptr) return;
    if (gameCre->GetBinderId() == 0) {
        (void)presentCre->RemoveEffect(EFFECT, 0);
        return;
    }
    AttachEffect(presentCre, gameCre, function, 150);
}

void CGSInsultClt::Event_PresentCreEnterScene(CPresentCreature* presentCre) {
    static const char* const function = "CGSInsultClt::Event_PresentCreEnterScene";
    if (presentCre == nullptr) {
        gs_config::LogProcessError(LOG_NAME, "pPresentCre", 170, function);
        return;
    }
    CGameCreature* gameCre = presentCre->GetGameCreature();
    if (gameCre == nullptr) {
        gs_config::LogProcessError(LOG_NAME, "pGameCre", 173, function);
        return;
    }
    if (gameCre->GetBinderId() != 0) AttachEffect(presentCre, gameCre, function, 184);
}

void CGSInsultClt::Tick(int32_t) {
    CPresent& present = Present();
    for (const auto& [id, corpse] : present.GetCreatures()) {
        if (!corpse) continue;
        CGameCreature* gameCre = corpse->GetGameCreature();
        if (gameCre == nullptr || gameCre->GetBinderId() == 0) continue;
        const SPresentEffect effect = corpse->GetEffect(EFFECT, 0);
        IPresentActor* instance = effect.pGraph.get();
        if (instance == nullptr) continue;
        CPresentCreature* binder = present.GetPresentCreature(uint32_t(gameCre->GetBinderId()));
        if (binder == nullptr) {
            // Frozen, not removed: it follows again when the binder is back.
            instance->SetPoseSpeed(0.0f);
            continue;
        }
        instance->SetPoseSpeed(1.0f);
        const IPresentActor* model = corpse->GetActor();
        if (model == nullptr) continue;
        float world[16];
        model->GetMatrix(world);
        const qv_base::QvVector3 p0(world[12], world[13], world[14]);
        // Starts at the corpse's own position, so a body point left unwritten would give length 0
        // rather than a garbage value.
        float body[3] = {p0.x, p0.y, p0.z};
        binder->GetBodyPos(body, BODY_HEIGHT, true);
        const qv_base::QvVector3 p1(body[0], body[1], body[2]);
        const float dx = p1.x - p0.x, dy = p1.y - p0.y, dz = p1.z - p0.z;
        // At 300 units the scale is 300 / 150 = 2, at 75 units it is 0.5.
        const float length = std::sqrt(dx * dx + dy * dy + dz * dz) / DISTANCE_DIVISOR;
        instance->SetScale(1.0f, length, 1.0f);
        float scaled[3];
        instance->GetScale(scaled);
        qv_base::QvMatrix16 stretch;
        stretch.SetIdentity();
        // SetMatrix below replaces the whole placement, so the matrix has to carry the length
        // scale itself.
        stretch.Set(1, 1, scaled[1]);
        float current[16];
        instance->GetMatrix(current);
        qv_base::QvMatrix16 turn;
        turn.SetIdentity();
        // The effect keeps its own position, not the corpse's origin p0; only its direction
        // changes.
        turn.Set(3, 0, current[12]);
        turn.Set(3, 1, current[13]);
        turn.Set(3, 2, current[14]);
        turn.LookAtZUp(p1);
        qv_base::QvMatrix16 placement;
        // Stretch comes first in the product, so it lengthens only the second row of turn. In the
        // other order it would scale the y column, and with it the y of the position.
        stretch.Multiply(placement, turn);
        instance->SetMatrix(placement.Ptr());
    }
}
