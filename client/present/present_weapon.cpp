/*
 * Shows a creature's weapon and keeps it in step with the owner's poses. CPresentWeapon holds the
 * model and the practice flag that decides whether it is drawn. CNormalWeapon hangs the model on
 * the owner's bones and plays matching poses; CPathWeapon hangs two or three copies on the bones
 * of an animated path actor. There SetPath builds a path state, Tick returns to waiting when a
 * one-shot path runs out, and _OnPose hands over the hit results once per flight. Init comes
 * first, and Shutdown releases the actors.
 */
#include "present_weapon.h"

#include "area_effect.h"
#include "game_creature.h"
#include "gs_release_param.h"
#include "present.h"
#include "present_creature.h"
#include "present_log.h"
#include "present_scene.h"
#include "qv_log.h"
#include "qv_math.h"
#include "res_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Null text matches nothing. This is a plain prefix test, so "situp" also counts as "sit".
bool StartsWith(const char* text, const char* prefix) {
    return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// "sit..", "die.." and "dead..": the poses that put weapons away.
bool IsRestPose(const char* pose) { return StartsWith(pose, "sit") || StartsWith(pose, "die") || StartsWith(pose, "dead"); }

// The format may use one or two strings; with one, the second argument is simply not printed.
void LogPlain(const char* format, const char* a, const char* b = "") {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error(format, a, b);
}

}  // namespace

// ---- Presented weapon

CPresentWeapon::~CPresentWeapon() = default;

// Returns an actor that is already built, or null. An actor whose Build fails is dropped here, so
// callers have one case to test.
std::unique_ptr<IPresentActor> CPresentWeapon::MakeInstance(const char* name) const {
    // Model and path names come from rows and item tables: only plain names are opened.
    if (m_pScene == nullptr || name == nullptr || !IsPlainEffectName(name)) return nullptr;
    std::unique_ptr<IPresentActor> graph = m_pScene->GetActors().CreateInstance(name);
    if (graph && !graph->Build()) graph.reset();
    return graph;
}

bool CPresentWeapon::Init(CPresent* present, CPresentScene* scene, CPresentCreature* owner, const char* model,
                          const char* link) {
    static const char* const op = "CPresentWeapon::Init";
    if (!PRESENT_CHECK(scene != nullptr, "pScene", op)) return false;
    if (!PRESENT_CHECK(owner != nullptr, "pPresentCre", op)) return false;
    if (!PRESENT_CHECK(model != nullptr, "pcszActFileName", op)) return false;
    m_pPresent = present;
    // MakeInstance creates through m_pScene, so the scene has to be stored before the model is
    // made.
    m_pScene = scene;
    std::unique_ptr<IPresentActor> graph = MakeInstance(model);
    if (!graph) return false;
    m_pGraph = std::move(graph);
    m_pGraph->SetPoseNotify(this);
    m_pOwner = owner;
    m_dwCreatureId = owner->m_dwCreatureId;
    m_strModel = model;
    // A null link is accepted and kept as an empty name, which CNormalWeapon::DrawOut takes as
    // nothing to hang on.
    m_strLink = link != nullptr ? link : "";
    m_bAlive = true;
    return true;
}

void CPresentWeapon::Shutdown(int32_t flags) {
    (void)flags;
    // The actor holds a raw pointer to this object as its receiver, so that is cleared before the
    // actor is let go.
    if (m_pGraph) m_pGraph->SetPoseNotify(nullptr);
    m_pGraph.reset();
    m_pOwner = nullptr;
    m_bAlive = false;
}

// False means that the weapon is no longer alive; a missing model ends it.
bool CPresentWeapon::Tick(int32_t ms) {
    (void)ms;
    if (!PRESENT_CHECK(m_pGraph != nullptr, "m_pGraph", "CPresentWeapon::Tick")) m_bAlive = false;
    return m_bAlive;
}

void CPresentWeapon::SetAlpha(float alpha) {
    if (m_pGraph) m_pGraph->SetAlpha(alpha);
}

// The result tells whether the weapon is alive, not whether something was drawn: a weapon hidden
// by the flag still returns true.
bool CPresentWeapon::Render(uint32_t value, int32_t pass) {
    (void)value;
    if (m_pGraph && m_bPractice) m_pGraph->RenderPass(pass, 1);
    return m_bAlive;
}

void CPresentWeapon::OnPlayPose(const char* pose, bool loop, float speed) {
    if (m_pGraph && pose != nullptr && m_pGraph->HasPose(pose)) (void)m_pGraph->PlayPose(pose, loop, speed);
}

void CPresentWeapon::OnPlayPoseInTime(const char* pose, int32_t durationMs, bool loop) {
    // A duration of zero or less is ignored, which also keeps a negative value out of the unsigned
    // cast.
    if (m_pGraph && pose != nullptr && durationMs > 0 && m_pGraph->HasPose(pose))
        (void)m_pGraph->PlayPoseInTime(pose, uint32_t(durationMs), loop);
}

// The model is hidden while the owner's "practice" pose runs: its begin clears the flag that
// Render tests, and the change away from it in OnOwnerPoseChange sets the flag again.
void CPresentWeapon::OnOwnerPoseBegin(const char* pose) {
    if (StartsWith(pose, "practice")) ClearPracticeFlag();
}

void CPresentWeapon::OnOwnerPoseChange(const char* oldPose, const char* newPose) {
    (void)newPose;
    if (StartsWith(oldPose, "practice")) SetPracticeFlag();
}

// ---- Held weapon

bool CNormalWeapon::Init(CPresent* present, CPresentScene* scene, CPresentCreature* owner, const char* model,
                         const char* link) {
    if (!CPresentWeapon::Init(present, scene, owner, model, link)) return false;
    // The base is already set up at this point, so a failure has to undo it with Shutdown before
    // returning.
    if (!PRESENT_CHECK(m_pGraph->LoadRelatedActs(), "nRetCode", "CNormalWeapon::Init")) {
        Shutdown(0);
        return false;
    }
    // The owner tells the weapon its first pose at once: no "effect" loop first.
    m_nState = STATE_DRAWN_IN;
    // DrawOut hangs the model only when the state is not yet drawn out, so the state set just
    // above makes this first call take effect.
    DrawOut();
    return true;
}

// Moves the model to another bone of the owner. When the bone can't be linked the model stays
// detached; this is logged, and the caller's state changes all the same.
void CNormalWeapon::Hang(const std::string& bone, const char* message) {
    if (!m_pGraph || m_pOwner == nullptr || m_pOwner->GetActor() == nullptr) return;
    m_pGraph->Detach();
    if (!m_pGraph->AttachTo(m_pOwner->GetActor(), bone.c_str())) LogPlain(message, m_strModel.c_str(), bone.c_str());
}

// Hangs the model on its link bone, unless it is already drawn out or has no link; the state is
// updated in each case.
void CNormalWeapon::DrawOut() {
    if (m_nState != STATE_DRAWN_OUT && !m_strLink.empty())
        Hang(m_strLink, "The weapon %s can not link %s.Draw out error.\n");
    m_nState = STATE_DRAWN_OUT;
}

// Without a draw-in link the model stays on its present bone and only the state changes, so the
// next DrawOut hangs it there afresh.
void CNormalWeapon::DrawIn() {
    if (m_nState == STATE_DRAWN_OUT && !m_strDrawInLink.empty())
        Hang(m_strDrawInLink, "The weapon %s can not link %s.Draw in error.\n");
    m_nState = STATE_DRAWN_IN;
}

// Picks the pose the model should play for the owner's pose; an empty result means play nothing. A
// riding owner or a pose the model lacks falls back to "wait", so "attack" on a model without it
// gives "wait", or nothing if "wait" is already shown. A rest pose also draws the weapon in.
// Callers check the pose name and the model beforehand.
std::string CNormalWeapon::PoseFor(const char* pose) {
    if (IsRestPose(pose)) DrawIn();
    std::string name = m_pOwner != nullptr && m_pOwner->GetRideActor() != nullptr ? "wait" : pose;
    if (!m_pGraph->HasPose(name.c_str())) name = "wait";
    if (!m_pGraph->HasPose(name.c_str())) return std::string();
    // The pose already shown goes on as it is.
    if (name == m_pGraph->GetCurrentPose()) return std::string();
    return name;
}

void CNormalWeapon::OnPlayPose(const char* pose, bool loop, float speed) {
    if (!PRESENT_CHECK(pose != nullptr, "pcszName", "CNormalWeapon::OnPlayPose") || !m_pGraph) return;
    const std::string name = PoseFor(pose);
    if (!name.empty()) (void)m_pGraph->PlayPose(name.c_str(), loop, speed);
}

void CNormalWeapon::OnPlayPoseInTime(const char* pose, int32_t durationMs, bool loop) {
    if (!PRESENT_CHECK(pose != nullptr, "pcszName", "CNormalWeapon::OnPlayPoseInTime") || !m_pGraph) return;
    const std::string name = PoseFor(pose);
    if (name.empty()) return;
    // Never slower than the pose's own length (30 frames a second).
    int32_t first = 0, last = 0;
    // A negative duration counts as 0, and 64 bits keep the frame product below from overflowing.
    int64_t duration = durationMs > 0 ? durationMs : 0;
    // Frames 0 to 60 last 60 * 1000 / 30 = 2000 ms, so a request for 5000 ms is cut to 2000, while
    // one for 1200 ms stays.
    if (m_pGraph->GetPoseFrames(name.c_str(), &first, &last))
        duration = std::min<int64_t>(duration, int64_t(last - first) * 1000 / 30);
    (void)m_pGraph->PlayPoseInTime(name.c_str(), uint32_t(std::max<int64_t>(duration, 0)), loop);
}

void CNormalWeapon::OnStopPose(const char* pose) {
    if (!PRESENT_CHECK(pose != nullptr, "pcszName", "CNormalWeapon::OnStopPose") || !m_pGraph) return;
    // Compared as a prefix: stopping "attack" also stops "attack01". A model that fell back to
    // "wait" goes on when the owner's "attack" stops.
    if (m_pGraph->HasCurrentPose() && StartsWith(m_pGraph->GetCurrentPose(), pose)) m_pGraph->StopPose();
}

// ---- Path weapon

CPathWeapon::~CPathWeapon() = default;

bool CPathWeapon::Init(CPresent* present, CPresentScene* scene, CPresentCreature* owner, const char* model,
                       const char* link) {
    static const char* const op = "CPathWeapon::Init";
    if (!PRESENT_CHECK(CPresentWeapon::Init(present, scene, owner, model, link), "nPresentWeaponInitFlag", op))
        return false;
    // Undoes a half-finished Init, path first and the base last, and returns false. The line
    // number is an argument so that the report names the failing step instead of this lambda.
    auto fail = [this](const char* text, int line) {
        PresentProcessError(text, line, op);
        ReleasePath();
        m_pGraph3.reset();
        m_pGraph2.reset();
        CPresentWeapon::Shutdown(0);
        return false;
    };
    const SModel* ownerModel = owner->GetModel();
    if (ownerModel == nullptr) return fail("pModel", __LINE__);
    // The owner's party selects the set-up: 0 gives two copies of the model, 3 gives three, and
    // other values are refused.
    m_nMode = ownerModel->party;
    if (m_nMode != 0 && m_nMode != 3) return fail("false", __LINE__);
    if (!(m_pGraph2 = MakeInstance(model))) return fail("m_pGraph2", __LINE__);
    if (m_nMode == 3 && !(m_pGraph3 = MakeInstance(model))) return fail("m_pGraph3", __LINE__);
    m_pGraph2->SetPoseNotify(this);
    if (m_pGraph3) m_pGraph3->SetPoseNotify(this);
    // The copies have to exist by now, because SetPath ends by attaching them to the path's bones.
    if (!SetPath(PATH_WAIT, nullptr, nullptr, false, nullptr)) return fail("nRetCode", __LINE__);
    const CGameCreature* gameCre = owner->GetGameCreature();
    if (gameCre == nullptr) return fail("pGameCre", __LINE__);
    const CObjectAction* action = gameCre->GetObjectAction();
    const bool sitting = action != nullptr && action->GetActionType() == ACT_Sit;
    const IPresentCreatureData* data = owner->GetData();
    // An owner who is already sitting or riding sends no pose change now, so the weapon is hidden
    // here at the start.
    if (sitting || (data != nullptr && data->GetRideItemId() != 0)) ClearPracticeFlag();
    return true;
}

// Drops the effects before the path actor they are attached to, and clears the path's receiver
// before the path goes.
void CPathWeapon::ReleasePath() {
    for (SPathWeaponEffect& effect : m_aEffect) {
        effect.pGraph.reset();
        effect.strLink.clear();
    }
    if (m_pPath) m_pPath->SetPoseNotify(nullptr);
    m_pPath.reset();
}

// Ends the weapon after a failed path change. It returns false so that SetPath can leave with it
// in one statement.
bool CPathWeapon::FailPath() {
    ReleasePath();
    m_bAlive = false;
    return false;
}

// Makes one actor for each effect name, paired with the link of the same index. Entries beyond
// MAX_EFFECTS are ignored. A failure leaves the earlier ones in place for the caller's FailPath to
// release.
bool CPathWeapon::MakeEffects(const std::vector<std::string>& effects, const std::vector<std::string>& links,
                              const char* mismatchText) {
    if (!PRESENT_CHECK(effects.size() == links.size(), mismatchText, "CPathWeapon::SetPath")) return false;
    for (size_t i = 0; i < effects.size() && i < size_t(MAX_EFFECTS); ++i) {
        std::unique_ptr<IPresentActor> graph = MakeInstance(effects[i].c_str());
        if (!graph) {
            LogPlain("The magic weapon effect %s error.\n", effects[i].c_str());
            return false;
        }
        m_aEffect[i].pGraph = std::move(graph);
        m_aEffect[i].strLink = links[i];
    }
    return true;
}

// Replaces the current path actor by the one for the wanted state: reports pending hits, makes the
// path and its effects, starts the pose, then aims and places everything. Failures after the old
// path is released end the weapon through FailPath. Apart from PATH_WAIT, each kind needs a param.
bool CPathWeapon::SetPath(int32_t kind, const SReleaseParam* param, const float* target, bool scale,
                          const std::vector<SActionResult>* results) {
    static const char* const op = "CPathWeapon::SetPath";
    if (!PRESENT_CHECK(m_pOwner != nullptr, "m_pPresentCre", op)) return false;
    if (!PRESENT_CHECK(kind == PATH_WAIT || param != nullptr, "pReleaseParam", op)) return false;
    // These three tests keep a state from being restarted or moved back: waiting again changes
    // nothing, PATH_PRE_START begins only from waiting, and PATH_PRE only from waiting or
    // PATH_PRE_START. Such a call returns true and its arguments are dropped.
    if (kind == PATH_WAIT && m_nPathState == PATH_WAIT) return true;
    if (kind == PATH_PRE_START && m_nPathState != PATH_WAIT) return true;
    if (kind == PATH_PRE && m_nPathState != PATH_WAIT && m_nPathState != PATH_PRE_START) return true;
    ReleasePath();
    // Hits still pending from the previous flight are reported now.
    (void)_OnPose();
    // Replaced only after _OnPose, which still reports with the previous param. Just the pointer
    // is kept, so the param must outlive its use here.
    m_pReleaseParam = param;
    std::string path;
    switch (kind) {
        case PATH_WAIT:
            m_fPathScale = 1.0f;
            if (m_nMode == 3) path = "eff_b_wait";
            else if (m_nMode == 0) path = "eff_e_wait";
            break;
        case PATH_PRE_START: path = param->graph_PreStartWMPath; break;
        case PATH_PRE: path = param->graph_PreMWPath; break;
        case PATH_START: path = param->graph_StartPath; break;
        case PATH_FLY: path = param->graph_FlyMWPath; break;
        case PATH_LEAD: path = param->graph_LoadingPath; break;
        case PATH_END: path = param->graph_LoadingEndPath; break;
        default: break;
    }
    // Covers both an unknown kind and a param that names no path for this state.
    if (path.empty()) {
        PresentProcessError("false", __LINE__, op);
        return FailPath();
    }
    m_pPath = MakeInstance(path.c_str());
    if (!m_pPath) {
        LogPlain("Can not find the path file %s\n", path.c_str());
        PresentProcessError("m_pPath", __LINE__, op);
        return FailPath();
    }
    m_pPath->SetPoseNotify(this);
    if (kind == PATH_PRE &&
        !MakeEffects(param->graph_PreMWEff, param->graph_PreMWEffLink,
                     "m_pReleaseParam->graph_PreMWEff.size() == m_pReleaseParam->graph_PreMWEffLink.size()"))
        return FailPath();
    if (kind == PATH_FLY &&
        !MakeEffects(param->graph_FlyMWEff, param->graph_FlyMWEffLink,
                     "m_pReleaseParam->graph_FlyMWEff.size() == m_pReleaseParam->graph_FlyMWEffLink.size()"))
        return FailPath();
    if (!PRESENT_CHECK(SetState(kind), "nRetCode", op)) return FailPath();
    if (target != nullptr) (void)_SetTargetPoint(target, scale);
    // Comes after SetState and _SetTargetPoint because it reads the state, the target point and
    // the path scale they set.
    if (!PRESENT_CHECK(_TickPosition(), "nRetCode", op)) return FailPath();
    // Stored last, since _OnPose above could otherwise report these results with the previous
    // flight. A null pointer leaves the list as it is.
    if (results != nullptr && results != &m_listResult) m_listResult = *results;
    return true;
}

bool CPathWeapon::SetState(int32_t kind) {
    static const char* const op = "CPathWeapon::SetState";
    if (!PRESENT_CHECK(m_bAlive, "m_nActiveFlag", op)) return false;
    if (!PRESENT_CHECK(m_pOwner != nullptr, "m_pPresentCre", op)) return false;
    if (!PRESENT_CHECK(m_pPath != nullptr, "m_pPath", op)) return false;
    if (!PRESENT_CHECK(kind >= PATH_WAIT && kind <= PATH_END, "false", op)) return false;
    // The two looping states last until another SetPath call; the others play once, and Tick acts
    // when the pose has run out.
    const bool loopingPath = kind == PATH_PRE || kind == PATH_LEAD;
    if (kind == PATH_PRE || kind == PATH_FLY)
        for (SPathWeaponEffect& effect : m_aEffect)
            if (effect.pGraph) (void)effect.pGraph->PlayPose("effect", true, 1.0f);
    // Arms _OnPose for this flight; it is the one place that allows hits to be reported again.
    if (kind == PATH_FLY) m_bHitDone = 0;
    m_nPathState = kind;
    (void)m_pPath->PlayPose("effect", loopingPath, 1.0f);
    return true;
}

// Returns false and keeps the earlier point and scale when x and y are both zero; the height alone
// does not count, so (0, 0, 50) is ignored.
bool CPathWeapon::_SetTargetPoint(const float target[3], bool scale) {
    // -0.0 counts as zero: no point was given.
    if (target[0] == 0.0f && target[1] == 0.0f) return false;
    for (int i = 0; i < 3; ++i) m_vTargetPos[i] = target[i];
    if (scale && m_pOwner != nullptr) {
        const float* from = m_pOwner->GetPos();
        const float dx = target[0] - from[0], dy = target[1] - from[1], dz = target[2] - from[2];
        // A target 300 away in x and 400 in y is 500 away, which gives 500 / PATH_UNIT. At exactly
        // PATH_UNIT the factor is 1 and the path keeps its own length.
        m_fPathScale = std::sqrt(dx * dx + dy * dy + dz * dz) / PATH_UNIT;
    } else {
        m_fPathScale = 1.0f;
    }
    return true;
}

// Places the path at the owner, turned to the target or along the owner's heading, then attaches
// the weapon copies and effects to it. False means that a needed part or bone is missing.
bool CPathWeapon::_TickPosition() {
    if (!m_pGraph || !m_pPath || m_pOwner == nullptr) return false;
    const float* pos = m_pOwner->GetPos();
    // Just these states fly towards a target; in the others the path turns with the owner.
    const bool aimed = m_nPathState == PATH_START || m_nPathState == PATH_FLY || m_nPathState == PATH_LEAD;
    float facing[3] = {pos[0], pos[1], pos[2]};
    if (aimed) {
        for (int i = 0; i < 3; ++i) facing[i] = m_vTargetPos[i];
    } else if (IPresentActor* owner = m_pOwner->GetActor()) {
        // The owner's own heading: its forward row.
        float m[16];
        owner->GetMatrix(m);
        // Adding the forward row to the position gives a point ahead of the owner, which
        // SetPlacement takes as the target to face.
        facing[0] = pos[0] + m[4];
        facing[1] = pos[1] + m[5];
        facing[2] = pos[2] + m[6];
    }
    m_pPath->SetPlacement(pos, facing);
    const float s = m_pOwner->GetScale();
    // The forward offsets of the path stretch with the distance to the target.
    m_pPath->SetScale(s, s * m_fPathScale, s);
    static const char* const kCopyBones[3] = {"Blink1a", "Blink1b", "Blink1c"};
    IPresentActor* copies[3] = {m_pGraph.get(), m_pGraph2.get(), m_pGraph3.get()};
    for (int i = 0; i < 3; ++i) {
        // Skips the effect of this index as well: in mode 0 there is no third copy, so a third
        // effect is not attached.
        if (copies[i] == nullptr) continue;
        copies[i]->Detach();
        // A missing bone for a copy is an error and makes Tick end the weapon, whereas a failed
        // attachment of an effect below is ignored.
        if (!copies[i]->AttachTo(m_pPath.get(), kCopyBones[i])) {
            PresentProcessError("pSlotMatrix", __LINE__, "CPathWeapon::_TickPosition");
            return false;
        }
        SPathWeaponEffect& effect = m_aEffect[i];
        if (effect.pGraph) {
            effect.pGraph->Detach();
            (void)effect.pGraph->AttachTo(m_pPath.get(), effect.strLink.c_str());
        }
    }
    return true;
}

bool CPathWeapon::Tick(int32_t ms) {
    static const char* const op = "CPathWeapon::Tick";
    if (!m_bAlive || m_pOwner == nullptr || !m_pPath) {
        PresentProcessError(!m_bAlive ? "m_nActiveFlag" : m_pOwner == nullptr ? "m_pPresentCre" : "m_pPath", __LINE__,
                            op);
        m_bAlive = false;
        return false;
    }
    // While the owner is inactive the weapon stays alive but neither moves nor changes state.
    if (!m_pOwner->IsActive()) return true;
    if (!CPresentWeapon::Tick(ms)) return false;
    switch (m_nPathState) {
        case PATH_WAIT:
            // The idle pose is drawn again each time one runs out: remainders 0 to 80, 81 values
            // out of 100, give "wait" and the other 19 give "waiting".
            if (!m_pPath->HasCurrentPose())
                (void)m_pPath->PlayPose(qv_base::qvmRand() % 100 <= 80 ? "wait" : "waiting", false, 1.0f);
            break;
        case PATH_PRE:
        case PATH_LEAD: break;
        case PATH_PRE_START:
        case PATH_START:
        case PATH_FLY:
        case PATH_END:
            // A one-shot path has run out. SetPath also reports hits the flight has not shown yet
            // and places the new path, so the _TickPosition below is not needed.
            if (!m_pPath->HasCurrentPose()) return SetPath(PATH_WAIT, nullptr, nullptr, false, nullptr);
            break;
        default:
            PresentProcessError("false", __LINE__, op);
            m_bAlive = false;
            return false;
    }
    if (!PRESENT_CHECK(_TickPosition(), "nRetCode", op)) {
        m_bAlive = false;
        return false;
    }
    return true;
}

bool CPathWeapon::Render(uint32_t value, int32_t pass) {
    if (!m_bAlive || !m_pGraph || m_pOwner == nullptr) return m_bAlive;
    if (m_bPractice) {
        const float alpha = m_pOwner->GetAlpha();
        // The first copy, m_pGraph, is left out because the base Render draws it at the end.
        for (IPresentActor* graph : {m_pPath.get(), m_pGraph2.get(), m_pGraph3.get()}) {
            if (graph == nullptr) continue;
            graph->SetAlpha(alpha);
            graph->RenderPass(pass, 1);
        }
        for (SPathWeaponEffect& effect : m_aEffect) {
            if (!effect.pGraph) continue;
            effect.pGraph->SetAlpha(alpha);
            effect.pGraph->RenderPass(pass, 1);
        }
    }
    return CPresentWeapon::Render(value, pass);
}

// Reports the flight's results and starts the scene effect at the target point, once per flight.
// It is reached from the "hit" event, the end of the flight pose, the next SetPath or Shutdown,
// whichever comes first.
bool CPathWeapon::_OnPose() {
    static const char* const op = "CPathWeapon::_OnPose";
    if (m_bHitDone != 0) return true;
    // Marked before the results go out, so a call that comes back here from OnAction does not
    // report them twice.
    m_bHitDone = 1;
    if (!PRESENT_CHECK(m_pReleaseParam != nullptr, "m_pReleaseParam", op)) return false;
    std::vector<SActionResult> results;
    // The list is moved to a local first, so a change to m_listResult during OnAction can't
    // disturb the loop.
    results.swap(m_listResult);
    if (m_pPresent != nullptr)
        for (const SActionResult& result : results) (void)m_pPresent->OnAction(m_dwCreatureId, m_pReleaseParam, result);
    const std::string& sceneEffect = m_pReleaseParam->graph_SceneEff;
    // A param without a scene effect is a normal case and counts as success.
    if (sceneEffect.empty() || m_pPresent == nullptr || m_pOwner == nullptr) return true;
    auto effect = std::make_unique<CAreaEffect>();
    effect->m_Context.fGroundX = m_vTargetPos[0];
    effect->m_Context.fGroundY = m_vTargetPos[1];
    effect->m_Context.pReleaseParam = m_pReleaseParam;
    if (!PRESENT_CHECK(effect->Init(m_pPresent, m_pScene, m_pOwner, sceneEffect.c_str(), nullptr),
                       "nAreaEffectInitFlag", op))
        return false;
    // Ownership of the effect passes to the scene, so it can outlast this weapon.
    return PRESENT_CHECK(m_pScene->AddSceneObject(std::move(effect)), "nRetCode", op);
}

void CPathWeapon::OnPoseFinished(const char* pose) {
    (void)pose;
    // Catches flights whose path has no hit event; after one, _OnPose has nothing left to do.
    if (m_nPathState == PATH_FLY) (void)_OnPose();
}

void CPathWeapon::OnPoseEvent(const char* pose, const char* poseEvent) {
    (void)pose;
    if (m_nPathState == PATH_FLY && poseEvent != nullptr &&
        (std::strcmp(poseEvent, "hit") == 0 || std::strcmp(poseEvent, "shit") == 0))
        (void)_OnPose();
}

void CPathWeapon::OnPoseChange(const char* oldPose, const char* newPose) {
    (void)oldPose;
    (void)newPose;
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Info("Path weapon pose has been broken.\n");
}

// The owner's pose is not played on the model, which moves with its path; it matters only for
// hiding the weapon in a rest pose.
void CPathWeapon::OnPlayPose(const char* pose, bool loop, float speed) {
    (void)loop;
    (void)speed;
    if (!PRESENT_CHECK(pose != nullptr, "pcszName", "CPathWeapon::OnPlayPose")) return;
    if (IsRestPose(pose)) ClearPracticeFlag();
}

void CPathWeapon::OnPlayPoseInTime(const char* pose, int32_t durationMs, bool loop) {
    (void)durationMs;
    (void)loop;
    if (!PRESENT_CHECK(pose != nullptr, "pcszName", "CPathWeapon::OnPlayPoseInTime")) return;
    if (IsRestPose(pose)) ClearPracticeFlag();
}

void CPathWeapon::OnOwnerPoseFinished(const char* pose) {
    // "situp" itself starts with "sit" and so hides the weapon while it plays; the weapon returns
    // when the pose has finished.
    if (StartsWith(pose, "situp")) SetPracticeFlag();
}

// Covers a rest pose that is replaced before it ends; the base handles the "practice" poses.
void CPathWeapon::OnOwnerPoseChange(const char* oldPose, const char* newPose) {
    CPresentWeapon::OnOwnerPoseChange(oldPose, newPose);
    if (IsRestPose(oldPose)) SetPracticeFlag();
}

void CPathWeapon::Shutdown(int32_t flags) {
    // A flight ended early (the owner went) still shows its hits.
    (void)_OnPose();
    m_listResult.clear();
    // The path and extra copies go while the base is still set up; the base comes last because it
    // clears the owner that _OnPose above needs.
    ReleasePath();
    m_pGraph3.reset();
    m_pGraph2.reset();
    CPresentWeapon::Shutdown(flags);
}
