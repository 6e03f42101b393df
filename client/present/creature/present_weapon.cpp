/*
 * Turns a creature's pose notices into attachments, poses and visibility of its weapon models. The
 * held kind moves between two bones and picks poses its own model has. The path kind is a state
 * machine: SetPath drops the old path, reports open hits, builds the new path and then sets state,
 * aim and placement, while Tick returns to the wait once a one-shot path has ended. A cleared
 * practice flag only hides a weapon; a cleared active flag ends it. The owner pointer is set by
 * Init and dropped by Shutdown, so calls that need the owner belong between the two.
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

// A null text never matches, so callers may pass on a missing pose name. An empty prefix matches
// whatever text is there, and "sit" matches both "sit" and "situp".
bool StartsWith(const char* text, const char* prefix) {
    return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// "sit..", "die.." and "dead..": the poses that put weapons away.
bool IsRestPose(const char* pose) { return StartsWith(pose, "sit") || StartsWith(pose, "die") || StartsWith(pose, "dead"); }

void LogPlain(const char* format, const char* a, const char* b = "") {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error(format, a, b);
}

}  // namespace

QV_OBJECT_IMPLEMENT(CPresentWeapon, CSceneObject, 0);
QV_EVENT_MAP_NONE(CPresentWeapon)
QV_OBJECT_IMPLEMENT(CNormalWeapon, CPresentWeapon, 0);
QV_EVENT_MAP_NONE(CNormalWeapon)
QV_OBJECT_IMPLEMENT(CPathWeapon, CPresentWeapon, 0);
QV_EVENT_MAP_NONE(CPathWeapon)

// ---- Presented weapon

CPresentWeapon::~CPresentWeapon() = default;

// Keeps the file name and the owner before the base Init runs, so both stay set even when that
// Init fails. The context is only passed on.
bool CPresentWeapon::Init(CPresent* present, CPresentScene* scene, CPresentCreature* owner, const char* actFile,
                          const void* context) {
    static const char* const op = "CPresentWeapon::Init";
    if (!PRESENT_CHECK(present != nullptr, "pPresent", op)) return false;
    if (!PRESENT_CHECK(scene != nullptr, "pScene", op)) return false;
    if (!PRESENT_CHECK(owner != nullptr, "pPresentCre", op)) return false;
    if (!PRESENT_CHECK(actFile != nullptr, "pcszActFileName", op)) return false;
    m_strActFile = actFile;
    m_pPresentCre = owner;
    return PRESENT_CHECK(CSceneObject::Init(present, scene, owner, actFile, context), "nSceneObjInitFlag", op);
}

// The owner is dropped after the base shutdown, whatever that returns. From then on Tick and
// Render fail their owner check.
bool CPresentWeapon::Shutdown(int32_t flags) {
    const bool done = CSceneObject::Shutdown(flags);
    m_pPresentCre = nullptr;
    return done;
}

// The checks stop at the first failure, so the scene object is ticked only with both a model and
// an owner. One failure clears the active flag, and nothing in this class sets it again.
bool CPresentWeapon::Tick(uint32_t ms) {
    static const char* const op = "CPresentWeapon::Tick";
    const bool ok = PRESENT_CHECK(m_pGraph != nullptr, "m_pGraph", op) &&
                    PRESENT_CHECK(m_pPresentCre != nullptr, "m_pPresentCre", op) &&
                    PRESENT_CHECK(CSceneObject::Tick(ms), "nRetCode", op);
    if (!ok) m_nActiveFlag = 0;
    return ok;
}

// The value holds only until the next visible Render, which overwrites it with the owner's alpha.
void CPresentWeapon::SetAlpha(float alpha) {
    if (m_pGraph) m_pGraph->SetAlpha(alpha);
}

void CPresentWeapon::Render(int32_t pass, uint32_t flags) {
    static const char* const op = "CPresentWeapon::Render";
    if (!PRESENT_CHECK(m_pGraph != nullptr, "m_pGraph", op) ||
        !PRESENT_CHECK(m_pPresentCre != nullptr, "m_pPresentCre", op)) {
        m_nActiveFlag = 0;
        return;
    }
    // A hidden weapon stays active and keeps ticking; only its drawing is skipped.
    if (m_nPracticeFlag == 0) return;
    m_pGraph->SetAlpha(m_pPresentCre->GetAlpha());
    CSceneObject::Render(pass, flags);
}

// A pose the model lacks is skipped and still answered with true, so the owner can pass on its own
// pose names without asking first.
bool CPresentWeapon::OnPlayPose(const char* pose, bool loop, float speed) {
    if (m_pGraph && pose != nullptr && m_pGraph->HasPose(pose)) (void)m_pGraph->PlayPose(pose, loop, speed);
    return true;
}

bool CPresentWeapon::OnPlayPoseInTime(const char* pose, int32_t durationMs, bool loop) {
    // The duration must be above zero before the cast: -1 would turn into 4294967295 ms.
    if (m_pGraph && pose != nullptr && durationMs > 0 && m_pGraph->HasPose(pose))
        (void)m_pGraph->PlayPoseInTime(pose, uint32_t(durationMs), loop);
    return true;
}

void CPresentWeapon::OnOwnerPoseBegin(const char* pose) {
    if (StartsWith(pose, "practice")) ClearPracticeFlag();
}

// Only the old pose decides. A change from one "practice" pose to another also shows the weapon,
// and it takes a later OnOwnerPoseBegin to hide it again.
void CPresentWeapon::OnOwnerPoseChange(const char* oldPose, const char* newPose) {
    (void)newPose;
    if (StartsWith(oldPose, "practice")) SetPracticeFlag();
}

// ---- Held weapon

CNormalWeapon::~CNormalWeapon() = default;

bool CNormalWeapon::Init(CPresent* present, CPresentScene* scene, CPresentCreature* owner, const char* actFile,
                         const void* context) {
    static const char* const op = "CNormalWeapon::Init";
    // Tested before the base Init, because the context is read as text further down and a null
    // here should fail before a model is made.
    if (!PRESENT_CHECK(context != nullptr, "pvContext", op)) return false;
    if (!PRESENT_CHECK(CPresentWeapon::Init(present, scene, owner, actFile, context), "nPresentWeaponInitFlag", op))
        return false;
    if (!PRESENT_CHECK(m_pGraph->LoadRelatedActs(), "nRetCode", op)) {
        Shutdown(0);
        return false;
    }
    // The owner tells the weapon its first pose at once: no "effect" loop first.
    m_strDrawOutLink = static_cast<const char*>(context);
    // Starting from drawn in makes the DrawOut below really hang the weapon. Its result is
    // dropped, so a missing hand bone is logged but does not fail Init.
    m_bDrawOut = STATE_DRAWN_IN;
    (void)DrawOut();
    return true;
}

// Without an owner actor the old attachment is left alone. Otherwise the weapon is detached first,
// so after a failed attach it hangs nowhere.
bool CNormalWeapon::Hang(const std::string& bone, const char* message) {
    if (m_pPresentCre->GetActor() == nullptr) return false;
    m_pGraph->Detach();
    if (m_pGraph->AttachTo(m_pPresentCre->GetActor(), bone.c_str())) return true;
    LogPlain(message, m_strActFile.c_str(), bone.c_str());
    return false;
}

// Hangs the weapon at the hand bone unless it is already drawn out. The state changes even if the
// hang fails or the link is empty, so a repeated call does not try again until DrawIn has run.
bool CNormalWeapon::DrawOut() {
    static const char* const op = "CNormalWeapon::DrawOut";
    if (!PRESENT_CHECK(m_pGraph != nullptr, "m_pGraph", op)) return false;
    if (!PRESENT_CHECK(m_pPresentCre != nullptr, "m_pPresentCre", op)) return false;
    bool ok = true;
    if (m_bDrawOut != STATE_DRAWN_OUT && !m_strDrawOutLink.empty())
        ok = Hang(m_strDrawOutLink, "The weapon %s can not link %s.Draw out error.\n");
    m_bDrawOut = STATE_DRAWN_OUT;
    return ok;
}

bool CNormalWeapon::DrawIn() {
    static const char* const op = "CNormalWeapon::DrawIn";
    if (!PRESENT_CHECK(m_pGraph != nullptr, "m_pGraph", op)) return false;
    if (!PRESENT_CHECK(m_pPresentCre != nullptr, "m_pPresentCre", op)) return false;
    bool ok = true;
    // Without a carry bone the weapon stays at the hand, yet counts as drawn in from here on. A
    // later DrawOut then hangs it at the hand bone anew.
    if (m_bDrawOut == STATE_DRAWN_OUT && !m_strDrawInLink.empty())
        ok = Hang(m_strDrawInLink, "The weapon %s can not link %s.Draw in error.\n");
    m_bDrawOut = STATE_DRAWN_IN;
    return ok;
}

// Shared by both play calls, which have checked the model and the owner beforehand. A rest pose
// moves the weapon to its carry bone first, even if no pose is then played; this method never
// draws it out again.
std::string CNormalWeapon::PoseFor(const char* pose) {
    if (IsRestPose(pose)) (void)DrawIn();
    // A riding owner's "run" becomes "wait" at once. On foot, "run" is kept if the model has it
    // and falls back to "wait" otherwise; a model without "wait" either gets no new pose.
    std::string name = m_pPresentCre->GetRideActor() != nullptr ? "wait" : pose;
    if (!m_pGraph->HasPose(name.c_str())) name = "wait";
    if (!m_pGraph->HasPose(name.c_str())) return std::string();
    // The pose already shown goes on as it is.
    if (name == m_pGraph->GetCurrentPose()) return std::string();
    return name;
}

bool CNormalWeapon::OnPlayPose(const char* pose, bool loop, float speed) {
    static const char* const op = "CNormalWeapon::OnPlayPose";
    if (!PRESENT_CHECK(pose != nullptr, "pcszName", op) || !PRESENT_CHECK(m_pGraph != nullptr, "m_pGraph", op) ||
        !PRESENT_CHECK(m_pPresentCre != nullptr, "m_pPresentCre", op))
        return false;
    const std::string name = PoseFor(pose);
    if (!name.empty()) (void)m_pGraph->PlayPose(name.c_str(), loop, speed);
    return true;
}

bool CNormalWeapon::OnPlayPoseInTime(const char* pose, int32_t durationMs, bool loop) {
    static const char* const op = "CNormalWeapon::OnPlayPoseInTime";
    if (!PRESENT_CHECK(pose != nullptr, "pcszName", op) || !PRESENT_CHECK(m_pGraph != nullptr, "m_pGraph", op) ||
        !PRESENT_CHECK(m_pPresentCre != nullptr, "m_pPresentCre", op))
        return false;
    const std::string name = PoseFor(pose);
    if (name.empty()) return true;
    // Never slower than the pose's own length (30 frames a second).
    int32_t first = 0, last = 0;
    int64_t duration = durationMs > 0 ? durationMs : 0;
    // Frames 0 to 15 last 15 * 1000 / 30 = 500 ms, so a request for 800 ms is cut to 500 and one
    // for 300 ms stays. The 64-bit product cannot overflow, and the clamp below turns a negative
    // length into 0 before the cast.
    if (m_pGraph->GetPoseFrames(name.c_str(), &first, &last))
        duration = std::min<int64_t>(duration, int64_t(last - first) * 1000 / 30);
    (void)m_pGraph->PlayPoseInTime(name.c_str(), uint32_t(std::max<int64_t>(duration, 0)), loop);
    return true;
}

bool CNormalWeapon::OnStopPose(const char* pose) {
    static const char* const op = "CNormalWeapon::OnStopPose";
    if (!PRESENT_CHECK(pose != nullptr, "pcszName", op) || !PRESENT_CHECK(m_pGraph != nullptr, "m_pGraph", op))
        return false;
    // Compares by prefix, so stopping "wait" also stops "waiting". A weapon showing "wait" in
    // place of the owner's "run" is not stopped by a request to stop "run".
    if (m_pGraph->HasCurrentPose() && StartsWith(m_pGraph->GetCurrentPose(), pose)) m_pGraph->StopPose();
    return true;
}

// ---- Path weapon

CPathWeapon::~CPathWeapon() = default;

bool CPathWeapon::Init(CPresent* present, CPresentScene* scene, CPresentCreature* owner, const char* actFile,
                       const void* context) {
    static const char* const op = "CPathWeapon::Init";
    if (!PRESENT_CHECK(present != nullptr, "pPresent", op)) return false;
    if (!PRESENT_CHECK(scene != nullptr, "pScene", op)) return false;
    if (!PRESENT_CHECK(owner != nullptr, "pPresentCre", op)) return false;
    if (!PRESENT_CHECK(actFile != nullptr, "pcszActFileName", op)) return false;
    if (!PRESENT_CHECK(CPresentWeapon::Init(present, scene, owner, actFile, context), "nPresentWeaponInitFlag", op))
        return false;
    // Undoes a half-finished Init: path and effects, then the extra copies, then the base part. It
    // calls the base Shutdown directly, since no flight has started and there are no hits to
    // report.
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
    // The mode fixes the number of copies for the weapon's whole life: 0 gives the base model and
    // one more, 3 gives two more. Other values fail, as the wait path is known for these two only.
    m_nMode = ownerModel->party;
    if (m_nMode != 0 && m_nMode != 3) return fail("false", __LINE__);
    if (!(m_pGraph2 = MakeInstance(actFile))) return fail("m_pGraph2", __LINE__);
    if (m_nMode == 3 && !(m_pGraph3 = MakeInstance(actFile))) return fail("m_pGraph3", __LINE__);
    m_pGraph2->SetPoseNotify(this);
    if (m_pGraph3) m_pGraph3->SetPoseNotify(this);
    // On a fresh weapon m_nState is 0, so this request is not ignored as a repeated wait and the
    // first path is really built.
    if (!SetPath(PATH_WAIT, nullptr, nullptr, false, nullptr)) return fail("nRetCode", __LINE__);
    const CGameCreature* gameCre = owner->GetGameCreature();
    if (gameCre == nullptr) return fail("pGameCre", __LINE__);
    const CObjectAction* action = gameCre->GetObjectAction();
    const bool sitting = action != nullptr && action->GetActionType() == ACT_Sit;
    const IPresentCreatureData* data = owner->GetData();
    // The poses that would hide the weapon may have begun before it was made, so an owner already
    // sitting or riding is handled here.
    if (sitting || (data != nullptr && data->GetRideItemId() != 0)) (void)ClearPracticeFlag();
    return true;
}

// Frees the path and its effects but keeps the weapon copies, which live on from path to path.
void CPathWeapon::ReleasePath() {
    for (SPathWeaponEffect& effect : m_aEffect) {
        effect.pGraph.reset();
        effect.strLink.clear();
    }
    // The notify target is cleared before the path is destroyed, so the path no longer refers to
    // this weapon while it goes.
    if (m_pPath) m_pPath->SetPoseNotify(nullptr);
    m_pPath.reset();
}

bool CPathWeapon::FailPath() {
    ReleasePath();
    m_nActiveFlag = 0;
    return false;
}

// Fills the effect slots from two parallel lists, effect i with link i. A failure may leave
// earlier slots filled; SetPath then calls FailPath, which empties them.
bool CPathWeapon::MakeEffects(const std::vector<std::string>& effects, const std::vector<std::string>& links,
                              const char* mismatchText) {
    if (!PRESENT_CHECK(effects.size() == links.size(), mismatchText, "CPathWeapon::SetPath")) return false;
    // Entries beyond MAX_EFFECTS are ignored: of six effects, the first four are made.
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

// Ignored requests return before anything is touched. Past that point the old path is gone, so
// each failure goes through FailPath and ends the weapon. The param is kept as a bare pointer and
// must stay valid until the next accepted SetPath or until Shutdown has run.
bool CPathWeapon::SetPath(int32_t kind, const SReleaseParam* param, const float* target, bool scale,
                          const std::vector<SActionResult>* results) {
    static const char* const op = "CPathWeapon::SetPath";
    if (!PRESENT_CHECK(m_pPresentCre != nullptr, "m_pPresentCre", op)) return false;
    if (!PRESENT_CHECK(kind == PATH_WAIT || param != nullptr, "pReleaseParam", op)) return false;
    if (kind == PATH_WAIT && m_nState == PATH_WAIT) return true;
    if (kind == PATH_PRE_START && m_nState != PATH_WAIT) return true;
    if (kind == PATH_PRE && m_nState != PATH_WAIT && m_nState != PATH_PRE_START) return true;
    ReleasePath();
    // Hits still pending from the previous flight are reported now.
    (void)_OnPose();
    // Replaced only after _OnPose, which still needs the param of the flight being ended.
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
    // Reached for an unknown kind as well as for a param that names no path for this kind.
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
    // The state comes before the aim and the placement, because _TickPosition chooses its
    // orientation by m_nState and reads the target and the scale.
    if (!PRESENT_CHECK(SetState(kind), "nRetCode", op)) return FailPath();
    if (target != nullptr) (void)_SetTargetPoint(target, scale);
    if (!PRESENT_CHECK(_TickPosition(), "nRetCode", op)) return FailPath();
    // Stored last, after _OnPose has emptied the list of an ended flight. Results given with an
    // earlier kind, such as the start, stay in the list until a flight reports them, unless newer
    // ones replace them.
    if (results != nullptr && results != &m_listResult) m_listResult = *results;
    return true;
}

// Checks everything before changing anything. It neither builds nor frees a path, so the path for
// the new kind has to be in place already.
bool CPathWeapon::SetState(int32_t kind) {
    static const char* const op = "CPathWeapon::SetState";
    if (!PRESENT_CHECK(m_nActiveFlag != 0, "m_nActiveFlag", op)) return false;
    if (!PRESENT_CHECK(m_pPresentCre != nullptr, "m_pPresentCre", op)) return false;
    if (!PRESENT_CHECK(m_pPath != nullptr, "m_pPath", op)) return false;
    if (!PRESENT_CHECK(kind >= PATH_WAIT && kind <= PATH_END, "false", op)) return false;
    // The casting and channelling loops run until another SetPath replaces them. The other kinds
    // play once, and Tick acts on their end.
    const bool loopingPath = kind == PATH_PRE || kind == PATH_LEAD;
    if (kind == PATH_PRE || kind == PATH_FLY)
        for (SPathWeaponEffect& effect : m_aEffect)
            if (effect.pGraph) (void)effect.pGraph->PlayPose("effect", true, 1.0f);
    // The only place that opens a hit report. Outside a flight the flag stays 1 and _OnPose
    // returns at once.
    if (kind == PATH_FLY) m_bHitDone = 0;
    m_nState = kind;
    (void)m_pPath->PlayPose("effect", loopingPath, 1.0f);
    return true;
}

// The height is not tested: (0, 0, 50) is refused too. After a refusal the previous target and
// scale stay in force, and SetPath goes on with them.
bool CPathWeapon::_SetTargetPoint(const float target[3], bool scale) {
    // -0.0 counts as zero: no point was given.
    if (target[0] == 0.0f && target[1] == 0.0f) return false;
    for (int i = 0; i < 3; ++i) m_vTargetPos[i] = target[i];
    // With PATH_UNIT at 200, a distance of 600 gives a scale of 3 and one of 100 gives 0.5, which
    // shortens the path.
    m_fPathScale = scale && m_pPresentCre != nullptr ? SceneDistance(m_pPresentCre->GetPos(), target) / PATH_UNIT : 1.0f;
    return true;
}

bool CPathWeapon::FollowBone(IPresentActor* follower, const char* bone, const float placement[16]) const {
    float slot[16];
    if (!m_pPath->GetBoneMatrix(bone, slot)) return false;
    // The bone's offset along the path's forward axis (row 1 of the path's
    // placement, of unit length) stretches with the distance to the target.
    const float* origin = placement + 12;
    const float* forward = placement + 4;
    // Projects the bone's offset from the path origin onto the forward axis. With a scale of 3, a
    // bone 50 ahead moves on by (3 - 1) * 50 = 100 and ends 150 ahead; its sideways and height
    // offsets do not change. At scale 1 nothing moves.
    const float along = (slot[12] - origin[0]) * forward[0] + (slot[13] - origin[1]) * forward[1] +
                        (slot[14] - origin[2]) * forward[2];
    const float stretch = (m_fPathScale - 1.0f) * along;
    for (int i = 0; i < 3; ++i) slot[12 + i] += stretch * forward[i];
    follower->SetMatrix(slot);
    return true;
}

bool CPathWeapon::_TickPosition() {
    static const char* const op = "CPathWeapon::_TickPosition";
    if (!PRESENT_CHECK(m_pGraph != nullptr, "m_pGraph", op) || !PRESENT_CHECK(m_pPath != nullptr, "m_pPath", op) ||
        !PRESENT_CHECK(m_pPresentCre != nullptr, "m_pPresentCre", op))
        return false;
    IPresentActor* owner = m_pPresentCre->GetActor();
    if (!PRESENT_CHECK(owner != nullptr, "pMatrix12", op)) return false;
    float world[16];
    owner->GetMatrix(world);
    // The path stands where the owner stands, turned toward the target in the
    // aimed kinds and with the owner otherwise, at the owner's scale.
    qv_base::QvMatrix16 placement;
    placement.SetIdentity();
    placement.Translate(world[12], world[13], world[14]);
    // These kinds turn toward the stored target on each call, so a new AimAt takes effect at the
    // next placement.
    const bool aimed = m_nState == PATH_START || m_nState == PATH_FLY || m_nState == PATH_LEAD;
    if (aimed) {
        placement.LookAtZUp(qv_base::QvVector3(m_vTargetPos[0], m_vTargetPos[1], m_vTargetPos[2]));
    } else {
        // Copies the first three rows, the owner's axes; row 3 keeps the position set by
        // Translate.
        for (int i = 0; i < 12; ++i) placement.m[i] = world[i];
    }
    const float s = m_pPresentCre->GetScale();
    // The path must be placed before FollowBone runs, since the followers take their matrices from
    // the path's bones.
    m_pPath->SetMatrix(placement.m);
    m_pPath->SetScale(s, s, s);
    static const char* const kCopyBones[3] = {"Blink1a", "Blink1b", "Blink1c"};
    IPresentActor* copies[3] = {m_pGraph.get(), m_pGraph2.get(), m_pGraph3.get()};
    for (int i = 0; i < 3; ++i) {
        if (copies[i] == nullptr) continue;
        // The bone is required for each copy that exists. Without it the placement fails, and both
        // Tick and SetPath then end the weapon.
        if (!FollowBone(copies[i], kCopyBones[i], placement.m)) {
            PresentProcessError("pSlotMatrix", __LINE__, op);
            return false;
        }
        // An effect whose link bone the path lacks stays where it was.
        SPathWeaponEffect& effect = m_aEffect[i];
        if (effect.pGraph) (void)FollowBone(effect.pGraph.get(), effect.strLink.c_str(), placement.m);
    }
    return true;
}

// Checks the weapon, advances the model, reacts to a finished path and places everything last, so
// that a frame is drawn with the current bones.
bool CPathWeapon::Tick(uint32_t ms) {
    static const char* const op = "CPathWeapon::Tick";
    if (m_nActiveFlag == 0 || m_pPresentCre == nullptr || !m_pPath) {
        PresentProcessError(m_nActiveFlag == 0 ? "m_nActiveFlag" : m_pPresentCre == nullptr ? "m_pPresentCre" : "m_pPath",
                            __LINE__, op);
        m_nActiveFlag = 0;
        return false;
    }
    // An inactive owner freezes the weapon: it is neither advanced nor ended, and Tick still
    // reports success.
    if (!m_pPresentCre->IsActive()) return true;
    if (!PRESENT_CHECK(CPresentWeapon::Tick(ms), "nRetCode", op)) return false;
    switch (m_nState) {
        case PATH_WAIT:
            // After the opening "effect" pose the wait goes on with one-shot poses chosen anew
            // each time. Of the remainders 0 to 99, the 81 from 0 to 80 pick "wait" and the other
            // 19 pick "waiting".
            if (!m_pPath->HasCurrentPose())
                (void)m_pPath->PlayPose(qv_base::qvmRand() % 100 <= 80 ? "wait" : "waiting", false, 1.0f);
            break;
        case PATH_PRE:
        case PATH_LEAD: break;
        case PATH_PRE_START:
        case PATH_START:
        case PATH_FLY:
        case PATH_END:
            // Ending a flight this way also reports hits that no pose event has reported yet.
            // SetPath has already placed the new path, so the placement below is not needed.
            if (!m_pPath->HasCurrentPose()) return SetPath(PATH_WAIT, nullptr, nullptr, false, nullptr);
            break;
        default:
            PresentProcessError("false", __LINE__, op);
            m_nActiveFlag = 0;
            return false;
    }
    if (!PRESENT_CHECK(_TickPosition(), "nRetCode", op)) {
        m_nActiveFlag = 0;
        return false;
    }
    return true;
}

// Draws the path, the extra copies and the effects itself and leaves the first weapon model to the
// base Render, which tests the practice flag again.
void CPathWeapon::Render(int32_t pass, uint32_t flags) {
    static const char* const op = "CPathWeapon::Render";
    if (!PRESENT_CHECK(m_nActiveFlag != 0, "m_nActiveFlag", op) || !PRESENT_CHECK(m_pGraph != nullptr, "m_pGraph", op) ||
        !PRESENT_CHECK(m_pPresentCre != nullptr, "m_pPresentCre", op))
        return;
    if (m_nPracticeFlag != 0) {
        const float alpha = m_pPresentCre->GetAlpha();
        for (IPresentActor* graph : {m_pPath.get(), m_pGraph2.get(), m_pGraph3.get()}) {
            if (graph == nullptr) continue;
            graph->SetAlpha(alpha);
            graph->RenderPass(pass, flags);
        }
        for (SPathWeaponEffect& effect : m_aEffect) {
            if (!effect.pGraph) continue;
            effect.pGraph->SetAlpha(alpha);
            effect.pGraph->RenderPass(pass, flags);
        }
    }
    CPresentWeapon::Render(pass, flags);
}

bool CPathWeapon::_OnPose() {
    static const char* const op = "CPathWeapon::_OnPose";
    if (m_bHitDone != 0) return true;
    // Set before the results go out, so a call that comes back here through SetPath, Shutdown or a
    // pose notice cannot report them twice.
    m_bHitDone = 1;
    if (!PRESENT_CHECK(m_pReleaseParam != nullptr, "m_pReleaseParam", op)) return false;
    std::vector<SActionResult> results;
    // The loop runs over a local list, so a change to m_listResult during OnAction does not
    // disturb it.
    results.swap(m_listResult);
    if (m_pPresent != nullptr)
        for (const SActionResult& result : results) (void)m_pPresent->OnAction(m_dwCreatureId, m_pReleaseParam, result);
    const std::string& sceneEffect = m_pReleaseParam->graph_SceneEff;
    // The scene effect does not depend on the results: a flight without hits still leaves one if
    // the param names it.
    if (sceneEffect.empty() || m_pPresent == nullptr || m_pPresentCre == nullptr) return true;
    auto effect = std::make_unique<CAreaEffect>();
    // The context is filled before Init runs. Only the ground point is taken from the target; its
    // height is not passed on.
    effect->m_Context.fGroundX = m_vTargetPos[0];
    effect->m_Context.fGroundY = m_vTargetPos[1];
    effect->m_Context.pReleaseParam = m_pReleaseParam;
    if (!PRESENT_CHECK(effect->Init(m_pPresent, m_pScene, m_pPresentCre, sceneEffect.c_str(), nullptr),
                       "nAreaEffectInitFlag", op))
        return false;
    // The scene receives ownership of the effect here, and the weapon keeps no pointer to it.
    return PRESENT_CHECK(m_pScene->AddSceneObject(std::move(effect)), "nRetCode", op);
}

// The fallback for a flight without a hit event. If an event has reported the hits already,
// _OnPose does nothing.
void CPathWeapon::OnPoseFinished(const char* pose) {
    (void)pose;
    if (m_nState == PATH_FLY) (void)_OnPose();
}

// Lets the animation time the hits before the flight is over. The first matching event wins and
// later ones have no effect.
void CPathWeapon::OnPoseEvent(const char* pose, const char* poseEvent) {
    (void)pose;
    if (m_nState == PATH_FLY && poseEvent != nullptr &&
        (std::strcmp(poseEvent, "hit") == 0 || std::strcmp(poseEvent, "shit") == 0))
        (void)_OnPose();
}

// A broken pose reports no hits here; they stay pending until the next accepted SetPath or
// Shutdown.
void CPathWeapon::OnPoseChange(const char* oldPose, const char* newPose) {
    (void)oldPose;
    (void)newPose;
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Info("Path weapon pose has been broken.\n");
}

// The copies move with the path and play no owner poses, so a request can only hide the weapon.
// "situp" counts as a rest pose as well and keeps it hidden while the owner rises.
bool CPathWeapon::OnPlayPose(const char* pose, bool loop, float speed) {
    (void)loop;
    (void)speed;
    if (!PRESENT_CHECK(pose != nullptr, "pcszName", "CPathWeapon::OnPlayPose")) return false;
    if (IsRestPose(pose)) (void)ClearPracticeFlag();
    return true;
}

bool CPathWeapon::OnPlayPoseInTime(const char* pose, int32_t durationMs, bool loop) {
    (void)durationMs;
    (void)loop;
    if (!PRESENT_CHECK(pose != nullptr, "pcszName", "CPathWeapon::OnPlayPoseInTime")) return false;
    if (IsRestPose(pose)) (void)ClearPracticeFlag();
    return true;
}

// Shows the weapon once the owner has finished standing up, even if no further pose change
// follows.
void CPathWeapon::OnOwnerPoseFinished(const char* pose) {
    if (StartsWith(pose, "situp")) (void)SetPracticeFlag();
}

// A change between two rest poses sets the flag too, while hiding comes from OnPlayPose, so the
// later of the two calls decides.
void CPathWeapon::OnOwnerPoseChange(const char* oldPose, const char* newPose) {
    CPresentWeapon::OnOwnerPoseChange(oldPose, newPose);
    if (IsRestPose(oldPose)) (void)SetPracticeFlag();
}

// The hits must go first: _OnPose needs the presentation, the scene and the owner, which the base
// Shutdown gives up. A second call reports nothing, as the flag is already set.
bool CPathWeapon::Shutdown(int32_t flags) {
    // A flight ended early (the owner went) still shows its hits.
    (void)_OnPose();
    m_listResult.clear();
    ReleasePath();
    m_pGraph3.reset();
    m_pGraph2.reset();
    return CPresentWeapon::Shutdown(flags);
}
