/*
 * Runs what a creature is doing: one current action at a time, taken from a pool per type, checked
 * against the creature's state, started, ticked and ended. Set or a received packet creates an
 * action and _SetAction accepts or refuses it; the start step waits for the next Tick, which
 * leaves callers time to fill in targets. Ended actions gather in m_ended and return to their
 * pools later, because code further up the stack may still hold the pointer. One more action, such
 * as a received knock-back, can wait in m_pPending. The same Serialize methods write and read the
 * packet forms, so their field order is the wire layout.
 */
#include "object_action.h"

#include "game_creature.h"
#include "game_event.h"
#include "game_log_impl.h"
#include "game_pool.h"
#include "game_scene.h"
#include "game_world.h"
#include "gs_item_release.h"
#include "gs_skill_release.h"
#include "kbxb_scene.h"
#include "qv_clock.h"
#include "qv_decl_shared_events.h"
#include "qv_mem_packet.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {
CGameEvent g_evSetPosition{g_evcreature_set_position};

// Indexed by action type. _SetAction refuses a new action only when the current one ranks strictly
// higher: a 5 replaces a 5 but not a 7 or a 9.
constexpr int32_t PRIORITY[ACT_Max] = {0, 5, 5, 5, 5, 5, 5, 5, 9, 5, 5, 7};
constexpr float BOUND_GAP = 80.0f;

bool ValidType(int32_t type) { return type > ACT_None && type < ACT_Max; }

float Distance(float x0, float y0, float x1, float y1) {
    const float dx = x1 - x0, dy = y1 - y0;
    return std::sqrt(dx * dx + dy * dy);
}

template <class T>
CAction* TakeAction() {
    return CGamePool<T>::Instance().Take();
}

template <class T>
void GiveAction(CAction* action) {
    // The cast is unchecked: the caller must name the class the object was taken as, or it lands
    // in the wrong pool.
    CGamePool<T>::Instance().Give(static_cast<T*>(action));
}

// A new action type needs a case here and the matching one in DestroyAction, since the type byte
// alone decides which pool an object goes back to. GetActionPoolUsed follows the same mapping.
CAction* TakeOfType(int32_t type) {
    switch (type) {
    case ACT_Practice: return TakeAction<CActionPractice>();
    case ACT_Sit: return TakeAction<CActionSit>();
    case ACT_PlayPose: return TakeAction<CActionPlayPose>();
    case ACT_PrePose: return TakeAction<CActionPrePose>();
    case ACT_Lead: return TakeAction<CActionLead>();
    case ACT_Clear: return TakeAction<CActionClear>();
    case ACT_MoveTo: return TakeAction<CActionMoveTo>();
    case ACT_SetPos: return TakeAction<CActionSetPos>();
    case ACT_Melee: return TakeAction<CActionMelee>();
    case ACT_Range: return TakeAction<CActionRange>();
    case ACT_BeatenDown: return TakeAction<CActionBeatenDown>();
    default: return nullptr;
    }
}

// Positions travel as floats: a form with one that is not a number or infinite is refused.
bool Finite(qv_base::QvMemPacket* packet, std::initializer_list<float> values, const char* op) {
    for (float v : values) {
        if (!std::isfinite(v)) {
            GameProcessError("std::isfinite(position)", __LINE__, op);
            // Besides logging, the packet is put into error, so the IsError checks further up the
            // call chain fail as well.
            packet->SetError();
            return false;
        }
    }
    return true;
}

// Moves the creature dist straight toward (x, y).
void StepToward(CGameCreature* creature, float x, float y, float dist, float total) {
    const qv_base::QvVector3& pos = creature->GetPos();
    // total is the present distance to (x, y) and must not be zero; both callers test for that
    // first. With dist 30 and total 100 the factor is 0.3, so a creature at x = 0 heading for x =
    // 100 lands on x = 30.
    const float k = dist / total;
    creature->SetPosition(pos.x + (x - pos.x) * k, pos.y + (y - pos.y) * k);
}
}  // namespace

uint8_t NextActionSeq(CGameCreature* creature) { return creature ? creature->NextSequence() : 0; }

// A type outside the table ranks 0, so it can block nothing.
int32_t GetActionPriority(int32_t type) { return type >= 0 && type < ACT_Max ? PRIORITY[type] : 0; }

void DestroyAction(CAction* action) {
    if (!action) return;
    // Cleanup runs while the object is still out of the pool. The switch then relies on m_cType
    // being unchanged since _CreateAction.
    action->Cleanup();
    switch (action->m_cType) {
    case ACT_Practice: GiveAction<CActionPractice>(action); break;
    case ACT_Sit: GiveAction<CActionSit>(action); break;
    case ACT_PlayPose: GiveAction<CActionPlayPose>(action); break;
    case ACT_PrePose: GiveAction<CActionPrePose>(action); break;
    case ACT_Lead: GiveAction<CActionLead>(action); break;
    case ACT_Clear: GiveAction<CActionClear>(action); break;
    case ACT_MoveTo: GiveAction<CActionMoveTo>(action); break;
    case ACT_SetPos: GiveAction<CActionSetPos>(action); break;
    case ACT_Melee: GiveAction<CActionMelee>(action); break;
    case ACT_Range: GiveAction<CActionRange>(action); break;
    case ACT_BeatenDown: GiveAction<CActionBeatenDown>(action); break;
    default: QV_ASSERT(ValidType(action->m_cType));
    }
}

int32_t GetActionPoolUsed(int32_t type) {
    switch (type) {
    case ACT_Practice: return CGamePool<CActionPractice>::Instance().GetUsedCount();
    case ACT_Sit: return CGamePool<CActionSit>::Instance().GetUsedCount();
    case ACT_PlayPose: return CGamePool<CActionPlayPose>::Instance().GetUsedCount();
    case ACT_PrePose: return CGamePool<CActionPrePose>::Instance().GetUsedCount();
    case ACT_Lead: return CGamePool<CActionLead>::Instance().GetUsedCount();
    case ACT_Clear: return CGamePool<CActionClear>::Instance().GetUsedCount();
    case ACT_MoveTo: return CGamePool<CActionMoveTo>::Instance().GetUsedCount();
    case ACT_SetPos: return CGamePool<CActionSetPos>::Instance().GetUsedCount();
    case ACT_Melee: return CGamePool<CActionMelee>::Instance().GetUsedCount();
    case ACT_Range: return CGamePool<CActionRange>::Instance().GetUsedCount();
    case ACT_BeatenDown: return CGamePool<CActionBeatenDown>::Instance().GetUsedCount();
    default: return 0;
    }
}

// ---- packet forms

bool CAction::Serialize(qv_base::QvMemPacket* packet) {
    // The derived forms call this first, so the sequence byte leads the body of an action. Reading
    // overwrites the number _CreateAction gave.
    if (!QV_PROCESS_CHECK(packet, "pPacket", "CAction::Serialize")) return false;
    packet->Serialize(m_cSequence);
    return QV_PROCESS_CHECK(!packet->IsError(), "!(pPacket->IsError())", "CAction::Serialize");
}

// Like the other Reset methods, this clears what the previous user of a pooled object left behind.
// Fields shared by the action types are cleared in _CreateAction.
void CActionPractice::Reset() {
    m_cType = ACT_Practice;
    m_wItemClassId = 0;
    m_cItemLevel = 0;
    m_cPracticeLevel = 0;
}

bool CActionPractice::Serialize(qv_base::QvMemPacket* packet) {
    if (!QV_PROCESS_CHECK(CAction::Serialize(packet), "nRetCode", "CActionPractice::Serialize")) return false;
    packet->Serialize(m_wItemClassId);
    packet->Serialize(m_cItemLevel);
    packet->Serialize(m_cPracticeLevel);
    return QV_PROCESS_CHECK(!packet->IsError(), "!(pPacket->IsError())", "CActionPractice::Serialize");
}

void CActionPlayPose::Reset() {
    m_cType = ACT_PlayPose;
    m_wPoseId = 0;
    m_bEndless = 0;
}

bool CActionPlayPose::Serialize(qv_base::QvMemPacket* packet) {
    if (!QV_PROCESS_CHECK(CAction::Serialize(packet), "nRetCode", "CActionPlayPose::Serialize")) return false;
    packet->Serialize(m_wPoseId);
    packet->Serialize(m_bEndless);
    return QV_PROCESS_CHECK(!packet->IsError(), "!(pPacket->IsError())", "CActionPlayPose::Serialize");
}

void CActionPrePose::Reset() {
    m_cType = ACT_PrePose;
    m_cSourceKind = 0;
    m_wId = 0;
    m_nTargetId = 0;
    m_fTargetX = m_fTargetY = 0.0f;
}

bool CActionPrePose::Serialize(qv_base::QvMemPacket* packet) {
    constexpr const char* op = "CActionPrePose::Serialize";
    if (!QV_PROCESS_CHECK(CAction::Serialize(packet), "nRetCode", op)) return false;
    packet->Serialize(m_cSourceKind);
    packet->Serialize(m_wId);
    // One byte tells which target follows: 1 for a creature id, 0 for a point. When writing it
    // comes from m_nTargetId; when reading, the value set here is replaced by the one in the
    // packet. A target id therefore wins over coordinates, which are then not sent.
    uint8_t form = m_nTargetId != 0 ? 1 : 0;
    packet->Serialize(form);
    if (form == 1) {
        packet->Serialize(m_nTargetId);
    } else if (form == 0) {
        packet->Serialize(m_fTargetX);
        packet->Serialize(m_fTargetY);
        // The packet error is tested first, since floats from a failed read say nothing about the
        // sender's values.
        if (!packet->IsError() && !Finite(packet, {m_fTargetX, m_fTargetY}, op)) return false;
    } else {
        // Only a reader meets another form byte: the rest cannot be read.
        GameProcessError("(byForm == 0) || (byForm == 1)", __LINE__, op);
        packet->SetError();
    }
    return QV_PROCESS_CHECK(!packet->IsError(), "!(pPacket->IsError())", op);
}

bool SActionResult::Serialize(qv_base::QvMemPacket* packet) {
    if (!QV_PROCESS_CHECK(packet, "pPacket", "SActionResult::Serialize")) return false;
    packet->Serialize(m_nTargetId);
    packet->Serialize(m_cFlags);
    return QV_PROCESS_CHECK(!packet->IsError(), "!(pPacket->IsError())", "SActionResult::Serialize");
}

void CActionRelease::Reset() {
    m_cSourceKind = 0;
    m_wId = 0;
    m_fTargetX = m_fTargetY = 0.0f;
    m_listResults.clear();
    // The start step looks the parameters up again and treats null as failure. A pointer left from
    // an earlier use would hide an unknown id.
    m_pReleaseParam = nullptr;
}

bool CActionRelease::Serialize(qv_base::QvMemPacket* packet) {
    constexpr const char* op = "CActionRelease::Serialize";
    if (!QV_PROCESS_CHECK(CAction::Serialize(packet), "nRetCode", op)) return false;
    packet->Serialize(m_cSourceKind);
    packet->Serialize(m_wId);
    packet->Serialize(m_fTargetX);
    packet->Serialize(m_fTargetY);
    if (!packet->IsError() && !Finite(packet, {m_fTargetX, m_fTargetY}, op)) return false;
    if (packet->GetMode() == qv_base::QvMemPacket::MODE_WRITE) {
        // The count travels as a signed byte: a longer list cannot be sent.
        if (!QV_PROCESS_CHECK(m_listResults.size() <= size_t(MAX_RESULTS), "nResultCount <= 127", op)) return false;
        int8_t count = int8_t(m_listResults.size());
        packet->Serialize(count);
        for (SActionResult& result : m_listResults) {
            if (!QV_PROCESS_CHECK(result.Serialize(packet), "nRetCode", op)) return false;
        }
    } else {
        // The list is rebuilt from the packet, so results already held do not mix with the
        // received ones.
        m_listResults.clear();
        int8_t count = 0;
        packet->Serialize(count);
        if (packet->IsError()) return QV_PROCESS_CHECK(false, "!(pPacket->IsError())", op);
        // A count byte above 127 names no results; the form is refused rather than trusted.
        if (!QV_PROCESS_CHECK(count >= 0, "nResultCount >= 0", op)) return false;
        for (int8_t i = 0; i < count; ++i) {
            SActionResult result;
            if (!QV_PROCESS_CHECK(result.Serialize(packet), "nRetCode", op)) return false;
            // The sequence is not part of a result's packet form; each result takes it from the
            // action read just before.
            result.m_cSequence = m_cSequence;
            m_listResults.push_back(result);
        }
    }
    return QV_PROCESS_CHECK(!packet->IsError(), "!(pPacket->IsError())", op);
}

void CActionLead::Reset() {
    // The base clears the shared release fields but sets no type, so each release class adds its
    // own afterwards.
    CActionRelease::Reset();
    m_cType = ACT_Lead;
}

void CActionRange::Reset() {
    CActionRelease::Reset();
    m_cType = ACT_Range;
}

void CActionMelee::Reset() {
    CActionRelease::Reset();
    m_cType = ACT_Melee;
    // Until the start step picks a movement the kind stays MOVE_NONE. EndEffects relies on this: a
    // strike replaced before its first tick must not move the creature to its target.
    m_nMoveKind = MOVE_NONE;
    m_nMovePhase = PHASE_MOVING;
}

void CActionMoveTo::Reset() {
    m_cType = ACT_MoveTo;
    m_fDestX = m_fDestY = 0.0f;
    m_fSegStartX = m_fSegStartY = m_fSegEndX = m_fSegEndY = 0.0f;
    m_fSegLength = m_fCovered = 0.0f;
    // Drops the path of the walk that used this object before; a new one is searched in the start
    // step.
    m_pPath.Reset();
}

bool CActionMoveTo::Serialize(qv_base::QvMemPacket* packet) {
    if (!QV_PROCESS_CHECK(CAction::Serialize(packet), "nRetCode", "CActionMoveTo::Serialize")) return false;
    packet->Serialize(m_fDestX);
    packet->Serialize(m_fDestY);
    if (!packet->IsError() && !Finite(packet, {m_fDestX, m_fDestY}, "CActionMoveTo::Serialize")) return false;
    return QV_PROCESS_CHECK(!packet->IsError(), "!(pPacket->IsError())", "CActionMoveTo::Serialize");
}

void CActionSetPos::Reset() {
    m_cType = ACT_SetPos;
    m_fX = m_fY = 0.0f;
}

bool CActionSetPos::Serialize(qv_base::QvMemPacket* packet) {
    if (!QV_PROCESS_CHECK(CAction::Serialize(packet), "nRetCode", "CActionSetPos::Serialize")) return false;
    packet->Serialize(m_fX);
    packet->Serialize(m_fY);
    if (!packet->IsError() && !Finite(packet, {m_fX, m_fY}, "CActionSetPos::Serialize")) return false;
    return QV_PROCESS_CHECK(!packet->IsError(), "!(pPacket->IsError())", "CActionSetPos::Serialize");
}

void CActionBeatenDown::Reset() {
    m_cType = ACT_BeatenDown;
    m_nAttackerId = 0;
    m_fTargetX = m_fTargetY = 0.0f;
    // Only a starting value: the start step works out the speed from the distance to slide.
    m_fSpeed = 80.0f;
    m_fDecel = 0.0f;
}

bool CActionBeatenDown::Serialize(qv_base::QvMemPacket* packet) {
    if (!QV_PROCESS_CHECK(CAction::Serialize(packet), "nRetCode", "CActionBeatenDown::Serialize")) return false;
    packet->Serialize(m_nAttackerId);
    packet->Serialize(m_fTargetX);
    packet->Serialize(m_fTargetY);
    if (!packet->IsError() && !Finite(packet, {m_fTargetX, m_fTargetY}, "CActionBeatenDown::Serialize")) return false;
    return QV_PROCESS_CHECK(!packet->IsError(), "!(pPacket->IsError())", "CActionBeatenDown::Serialize");
}

// ---- the controller

CObjectAction::CObjectAction(CGameCreature* creature) : m_pGameCre(creature) { QV_ASSERT(creature != nullptr); }

CObjectAction::~CObjectAction() {
    // Whatever is still held goes back to its pool, so that a walk's path is freed.
    _DeleteEndedActions();
    // Unlike Stop, this only returns the objects: EndEffects and OnActionEnd are not run for the
    // current action, and the creature's activity count is left as it is.
    if (m_pAction) DestroyAction(m_pAction);
    if (m_pPending) DestroyAction(m_pPending);
}

bool CObjectAction::StaticInit(void*) { return true; }
void CObjectAction::StaticShutdown() {}

// Takes an action from its pool and blanks it in two steps: the shared fields here, the fields of
// the concrete type in Reset. The result belongs to the caller until it is given to _SetAction,
// SetPending or DestroyAction.
CAction* CObjectAction::_CreateAction(int32_t type, uint8_t sequence) {
    if (!QV_PROCESS_CHECK(ValidType(type), "(eActID > ACT_None) && (eActID < ACT_Max)",
                          "CObjectAction::_CreateAction"))
        return nullptr;
    CAction* action = TakeOfType(type);
    action->m_pOwner = nullptr;
    action->m_cType = uint8_t(type);
    action->m_cSequence = 0;
    action->m_bRunning = 0;
    action->m_bInitialised = 0;
    action->m_nPrevType = action->m_nNextType = 0;
    // The default length, which ACT_Clear and a pose that is not endless run for. Releases and
    // knock-backs replace it in their start step.
    action->m_dwDuration = 6000;
    action->m_dwElapsed = 0;
    action->m_bView = 0;
    action->m_bSend = 0;
    action->Reset();
    action->m_pOwner = this;
    // Sequence 0 means that the caller has none, so the creature's next number is used.
    action->m_cSequence = sequence != 0 ? sequence : NextActionSeq(m_pGameCre);
    action->m_bRunning = 1;
    return action;
}

// Takes over the action whatever the outcome: on success it becomes the current one, on refusal it
// goes back to its pool and null is returned. Callers must use the result and not the pointer they
// passed in.
CAction* CObjectAction::_SetAction(CAction* action) {
    constexpr const char* op = "CObjectAction::_SetAction";
    if (!QV_PROCESS_CHECK(action, "pNewAction", op)) return nullptr;
    const int32_t type = action->m_cType;
    bool accepted = QV_PROCESS_CHECK(ValidType(type), "(eNewActID > ACT_None) && (eNewActID < ACT_Max)", op);
    const int32_t current = GetActionType();
    // Each test can only narrow the choice. A dead creature can still be knocked back or placed, a
    // riding one cleared, moved or placed; one that is both can only be placed.
    if (accepted && m_pGameCre->IsDead()) accepted = type == ACT_BeatenDown || type == ACT_SetPos;
    if (accepted && m_pGameCre->IsRiding()) accepted = type == ACT_Clear || type == ACT_MoveTo || type == ACT_SetPos;
    if (accepted && GetActionPriority(current) > GetActionPriority(type)) accepted = false;
    if (accepted) {
        // Rules per type, after the general ones. Sitting down again, clearing twice or a
        // knock-back during a knock-back is refused, so the running action goes on instead of
        // starting over.
        switch (type) {
        case ACT_Sit:
            accepted = current != ACT_Sit && current != ACT_Practice && !m_pGameCre->IsInBattle();
            break;
        case ACT_Clear: accepted = current != ACT_Clear; break;
        case ACT_MoveTo: accepted = m_pGameCre->CanMove(); break;
        case ACT_BeatenDown: accepted = current != ACT_BeatenDown; break;
        default: break;
        }
    }
    if (!accepted) {
        if (ValidType(type)) DestroyAction(action);
        return nullptr;
    }
    if (m_pAction) {
        CAction* old = m_pAction;
        // Both sides learn of the change: the new action keeps the old type here, and _EndAction
        // stores the new type in the old action before the creature is told.
        action->m_nPrevType = old->m_cType;
        // Cleared before _EndAction, so that OnActionEnd does not find the ending action still
        // current.
        m_pAction = nullptr;
        _EndAction(old, action);
        m_pGameCre->DecActivity();
    }
    m_pAction = action;
    // Pairs with the DecActivity calls made when an action is replaced, stopped or finished.
    m_pGameCre->IncActivity();
    return action;
}

CAction* CObjectAction::Set(int32_t type, uint8_t sequence) {
    CAction* action = _CreateAction(type, sequence);
    if (!QV_PROCESS_CHECK(action, "pRetNewAction", "CObjectAction::Set")) return nullptr;
    // A null result here means refused, and the action has already gone back to its pool.
    return _SetAction(action);
}

CActionMoveTo* CObjectAction::MoveTo(float x, float y, uint8_t sequence) {
    auto* action = static_cast<CActionMoveTo*>(Set(ACT_MoveTo, sequence));
    if (action) {
        // Filling in the destination after Set is early enough, because the path is searched by
        // _ActionInit on the next Tick. OnActionEnd of the replaced action has already run by now
        // and cannot see these values.
        action->m_fDestX = x;
        action->m_fDestY = y;
    }
    return action;
}

CActionPlayPose* CObjectAction::PlayPose(uint16_t poseId, uint8_t endless, uint8_t sequence) {
    auto* action = static_cast<CActionPlayPose*>(Set(ACT_PlayPose, sequence));
    if (action) {
        action->m_wPoseId = poseId;
        action->m_bEndless = endless;
    }
    return action;
}

CActionSetPos* CObjectAction::SetPos(float x, float y, uint8_t sequence) {
    auto* action = static_cast<CActionSetPos*>(Set(ACT_SetPos, sequence));
    if (action) {
        action->m_fX = x;
        action->m_fY = y;
    }
    return action;
}

// Ends the current action with no successor, so its next type is 0, and drops a waiting action
// without applying it. EndEffects still runs, so stopping an unfinished dash puts the creature at
// its target.
void CObjectAction::Stop() {
    if (m_pAction) {
        CAction* old = m_pAction;
        m_pAction = nullptr;
        _EndAction(old, nullptr);
        m_pGameCre->DecActivity();
    }
    _DeleteEndedActions();
    if (m_pPending) {
        DestroyAction(m_pPending);
        m_pPending = nullptr;
    }
    m_dwPendingTime = qv_base::qvNowTick;
}

void CObjectAction::EndEffects(CAction* action) {
    switch (action->m_cType) {
    case ACT_Sit:
        // Takes back what the start step added. A sit replaced before its first tick never raised
        // the rates, so lowering them here would leave the creature 100 short.
        if (action->m_bInitialised) {
            m_pGameCre->GetAttr().HpReg.m_sRate -= 100;
            m_pGameCre->GetAttr().MpReg.m_sRate -= 100;
        }
        break;
    case ACT_SetPos:
        // A placement replaced before its first tick is carried out now, so the position is not
        // lost.
        if (!action->m_bInitialised) {
            auto* setPos = static_cast<CActionSetPos*>(action);
            m_pGameCre->SetPosition(setPos->m_fX, setPos->m_fY);
        }
        break;
    case ACT_Melee: {
        auto* melee = static_cast<CActionMelee*>(action);
        // A strike cut short while still moving finishes its movement at once. After PHASE_DONE
        // the creature has already arrived or had no movement to make.
        if (melee->m_nMoveKind != CActionMelee::MOVE_NONE && melee->m_nMovePhase == CActionMelee::PHASE_MOVING) {
            m_pGameCre->FaceTo(melee->m_fTargetX, melee->m_fTargetY);
            m_pGameCre->SetPosition(melee->m_fTargetX, melee->m_fTargetY);
        }
        break;
    }
    default: break;
    }
}

void CObjectAction::_EndAction(CAction* action, CAction* successor) {
    // Ending an action a second time would undo its effects twice, for example lowering the sit
    // rates by 200 after raising them by 100, so a repeat is logged and ignored.
    if (m_ended.count(action) != 0) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("The action %c has been deleted twice.\r\n", char(action->m_cType));
        return;
    }
    EndEffects(action);
    action->m_nNextType = successor ? successor->m_cType : 0;
    m_pGameCre->OnActionEnd(action);
    action->m_bRunning = 0;
    // Kept for _DeleteEndedActions instead of being destroyed. A callback may replace the action
    // while Tick and _ActionInit still use the old pointer, and an object returned now could be
    // handed out again at the same address, which would fool Tick's pointer comparisons.
    m_ended.insert(action);
}

void CObjectAction::_DeleteEndedActions() {
    std::set<CAction*> ended;
    // The set is emptied before the loop, so an action that ends during a Cleanup goes into the
    // fresh set and does not disturb the iteration.
    ended.swap(m_ended);
    for (CAction* action : ended) DestroyAction(action);
}

// One step of the current action: start it if new, advance it, end it if it has stopped running. A
// start step that fails only clears m_bRunning, so such an action is ended in the same call.
void CObjectAction::Tick(int32_t ms) {
    CAction* action = m_pAction;
    if (!action) return;
    if (!action->m_bInitialised) _ActionInit(action);
    // Compared again after each stage because OnActionBegin or the tick itself may have put
    // another action in place; the new one then waits for the next Tick.
    if (m_pAction == action) _ActionTick(action, ms);
    if (m_pAction == action && !action->m_bRunning) {
        m_pAction = nullptr;
        _EndAction(action, nullptr);
        m_pGameCre->DecActivity();
    }
    _DeleteEndedActions();
    // The wait must exceed 1000 ticks: an action held at 5000 still waits at 6000 and is due from
    // 6001.
    if (m_pPending && m_dwPendingTime + 1000u < qv_base::qvNowTick) {
        CAction* pending = m_pPending;
        // Cleared first, because _SetAction may refuse the action and give it back to the pool,
        // leaving m_pPending pointing at a returned object.
        m_pPending = nullptr;
        _SetAction(pending);
    }
}

void CObjectAction::SetPending(CAction* action) {
    // Only one action can wait. A newer one replaces it and restarts the waiting time; passing the
    // same pointer again must not destroy it.
    if (m_pPending && m_pPending != action) DestroyAction(m_pPending);
    m_pPending = action;
    m_dwPendingTime = qv_base::qvNowTick;
}

void CObjectAction::FlushPending() {
    if (m_pPending) {
        CAction* pending = m_pPending;
        m_pPending = nullptr;
        _SetAction(pending);
    }
    if (m_pAction) m_pAction->m_bView = 1;
}

// Brings a waiting knock-back forward once its attacker is known to have struck. With another
// attacker, another type or nothing waiting, nothing changes.
void CObjectAction::ApplyPendingKnockback(int32_t attackerId, int32_t) {
    if (!m_pPending || m_pPending->m_cType != ACT_BeatenDown) return;
    if (static_cast<CActionBeatenDown*>(m_pPending)->m_nAttackerId != attackerId) return;
    CAction* pending = m_pPending;
    m_pPending = nullptr;
    _SetAction(pending);
}

// The form is a type byte followed by the body of the action. When reading, the result tells
// whether the packet was well formed, not whether _SetAction accepted the action.
bool CObjectAction::Serialize(qv_base::QvMemPacket* packet) {
    constexpr const char* op = "CObjectAction::Serialize";
    if (!QV_PROCESS_CHECK(packet, "pPacket", op)) return false;
    if (packet->GetMode() == qv_base::QvMemPacket::MODE_WRITE) {
        uint8_t type = uint8_t(GetActionType());
        packet->Serialize(type);
        if (m_pAction && !QV_PROCESS_CHECK(m_pAction->Serialize(packet), "nRetCode", op)) return false;
        return QV_PROCESS_CHECK(!packet->IsError(), "!(pPacket->IsError())", op);
    }
    uint8_t type = 0;
    packet->Serialize(type);
    if (packet->IsError()) return QV_PROCESS_CHECK(false, "!(pPacket->IsError())", op);
    // No body follows this type. The reader's own current action is left running.
    if (type == ACT_None) return true;
    CAction* action = _CreateAction(type, 0);
    if (!QV_PROCESS_CHECK(action, "pAction", op)) return false;
    if (!QV_PROCESS_CHECK(action->Serialize(packet), "nRetCode", op)) {
        // Nobody else holds the half-read action yet, so it must be returned here.
        DestroyAction(action);
        return false;
    }
    // A received knock-back is held back: it starts through ApplyPendingKnockback, FlushPending or
    // the wait in Tick.
    if (action->m_cType == ACT_BeatenDown) SetPending(action);
    else _SetAction(action);
    return QV_PROCESS_CHECK(!packet->IsError(), "!(pPacket->IsError())", op);
}

// ---- start steps

void CObjectAction::_ActionInit(CAction* action) {
    constexpr const char* op = "CObjectAction::_ActionInit";
    m_pGameCre->OnActionBegin(action);
    // OnActionBegin may already have ended or replaced the action; then the start step is skipped.
    if (action->m_bRunning) {
        bool ok = true;
        CGameCreature* cre = m_pGameCre;
        const qv_base::QvVector3& pos = cre->GetPos();
        switch (action->m_cType) {
        case ACT_Practice:
        case ACT_PlayPose:
        case ACT_Clear: break;
        case ACT_Sit:
            cre->GetAttr().HpReg.m_sRate += 100;
            cre->GetAttr().MpReg.m_sRate += 100;
            break;
        case ACT_PrePose: {
            auto* pre = static_cast<CActionPrePose*>(action);
            if (pre->m_nTargetId != 0) {
                CGameWorld* world = cre->GetWorld();
                if (CGameCreature* target = world ? world->FindCreature(pre->m_nTargetId) : nullptr)
                    cre->FaceTo(target->GetPos().x, target->GetPos().y);
            } else if (pre->m_fTargetX != 0.0f || pre->m_fTargetY != 0.0f) {
                cre->FaceTo(pre->m_fTargetX, pre->m_fTargetY);
            }
            break;
        }
        case ACT_Lead:
        case ACT_Melee:
        case ACT_Range: {
            auto* release = static_cast<CActionRelease*>(action);
            if (release->m_cSourceKind == CActionRelease::SOURCE_SKILL)
                release->m_pReleaseParam = FindSkillReleaseParam(release->m_wId);
            else if (release->m_cSourceKind == CActionRelease::SOURCE_ITEM)
                release->m_pReleaseParam = FindItemReleaseParam(release->m_wId);
            ok = QV_PROCESS_CHECK(release->m_pReleaseParam, "pActionRelease->m_pReleaseParam", op);
            if (!ok) break;
            // A negative PoseTime is raised to 0 first. Cast directly, -1 would become 4294967295
            // and the action would hardly ever time out.
            release->m_dwDuration = uint32_t(std::max(0, release->m_pReleaseParam->PoseTime));
            // The point (0, 0) stands for no target; a single coordinate other than zero is enough
            // to turn the creature.
            if (release->m_fTargetX != 0.0f || release->m_fTargetY != 0.0f)
                cre->FaceTo(release->m_fTargetX, release->m_fTargetY);
            if (action->m_cType == ACT_Melee) {
                auto* melee = static_cast<CActionMelee*>(action);
                // The release data picks the movement: 0 stays in place and starts in PHASE_DONE,
                // so its duration counts at once; 6 jumps and 7 dashes. Another value fails the
                // start step.
                switch (release->m_pReleaseParam->graph_Param2) {
                case 0:
                    melee->m_nMoveKind = CActionMelee::MOVE_NONE;
                    melee->m_nMovePhase = CActionMelee::PHASE_DONE;
                    break;
                case 6:
                    melee->m_nMoveKind = CActionMelee::MOVE_JUMP;
                    melee->m_nMovePhase = CActionMelee::PHASE_MOVING;
                    break;
                case 7:
                    melee->m_nMoveKind = CActionMelee::MOVE_DASH;
                    melee->m_nMovePhase = CActionMelee::PHASE_MOVING;
                    break;
                default: ok = QV_PROCESS_CHECK(false, "false", op);
                }
            }
            break;
        }
        case ACT_MoveTo: {
            auto* walk = static_cast<CActionMoveTo*>(action);
            CGameScene* scene = cre->GetScene();
            KbxScene* data = scene ? scene->GetKbxScenePtr() : nullptr;
            ok = QV_PROCESS_CHECK(data, "m_pGameCre->m_scene", op);
            if (!ok) break;
            cre->FaceTo(walk->m_fDestX, walk->m_fDestY);
            int32_t sx = 0, sy = 0, dx = 0, dy = 0;
            data->WorldToCell(pos.x, pos.y, &sx, &sy);
            data->WorldToCell(walk->m_fDestX, walk->m_fDestY, &dx, &dy);
            const int32_t limit = walk->m_cSequence == 255 ? 60 : 20;
            walk->m_pPath = data->GetPathFind().FindPath(sx, sy, dx, dy, limit, false, true, 255);
            int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            // The first point is read and dropped: the walk starts from the creature's exact
            // position, and the second point ends the first segment. A path with fewer than two
            // points counts as not found.
            if (walk->m_pPath && walk->m_pPath->NextPoint(&x0, &y0) && walk->m_pPath->NextPoint(&x1, &y1)) {
                walk->m_fSegStartX = pos.x;
                walk->m_fSegStartY = pos.y;
                data->CellToWorld(x1, y1, &walk->m_fSegEndX, &walk->m_fSegEndY);
                walk->m_fSegLength = Distance(pos.x, pos.y, walk->m_fSegEndX, walk->m_fSegEndY);
                walk->m_fCovered = 0.0f;
            } else {
                cre->OnFindPathFailed(sx, sy, dx, dy);
                ok = false;
            }
            break;
        }
        case ACT_SetPos: {
            auto* setPos = static_cast<CActionSetPos*>(action);
            cre->SetPosition(setPos->m_fX, setPos->m_fY);
            break;
        }
        case ACT_BeatenDown: {
            auto* knock = static_cast<CActionBeatenDown*>(action);
            CGameScene* scene = cre->GetScene();
            KbxScene* data = scene ? scene->GetKbxScenePtr() : nullptr;
            ok = QV_PROCESS_CHECK(data, "m_pGameCre->m_scene", op);
            if (!ok) break;
            int32_t sx = 0, sy = 0, tx = 0, ty = 0;
            data->WorldToCell(pos.x, pos.y, &sx, &sy);
            data->WorldToCell(knock->m_fTargetX, knock->m_fTargetY, &tx, &ty);
            // A target without a walk cell lies outside the scene: the line there is not walked.
            if (!std::isfinite(knock->m_fTargetX) || !std::isfinite(knock->m_fTargetY) || !data->GetCell(tx, ty) ||
                !data->IsLinePassable(sx, sy, tx, ty, 255, false)) {
                ok = false;
                break;
            }
            knock->m_fDecel = CActionBeatenDown::DECELERATION;
            const float d = Distance(pos.x, pos.y, knock->m_fTargetX, knock->m_fTargetY);
            // Chosen so that the slide loses all its speed just at the target: speed squared is
            // twice the distance times the deceleration. With distance 100 and a deceleration of
            // 0.5 this gives 10.
            knock->m_fSpeed = std::sqrt(d * 2.0f * CActionBeatenDown::DECELERATION);
            if (d <= 0.0f || knock->m_fSpeed <= 0.0f) {
                // Nowhere to slide: the knock-back is over before it starts.
                knock->m_dwDuration = 0;
                knock->m_bRunning = 0;
                break;
            }
            // The mean speed of an even slow-down is half the first speed, hence twice the
            // distance over the speed: 2 * 100 / 10 = 20. The test above keeps this from dividing
            // by zero.
            knock->m_dwDuration = uint32_t(2.0f * d / knock->m_fSpeed);
            break;
        }
        default: ok = QV_PROCESS_CHECK(false, "false", op);
        }
        if (!ok) action->m_bRunning = 0;
    }
    // Set after a failure too, so the start step is not tried again on this action.
    action->m_bInitialised = 1;
}

// ---- ticks

void CObjectAction::_ActionTick(CAction* action, int32_t ms) {
    constexpr const char* op = "CObjectAction::_ActionTick";
    if (!action->m_bRunning) return;
    action->m_dwElapsed += uint32_t(ms);
    switch (action->m_cType) {
    // These have no time limit and run until they are replaced or stopped.
    case ACT_Practice:
    case ACT_Sit:
    case ACT_Lead: break;
    case ACT_PlayPose:
        if (!static_cast<CActionPlayPose*>(action)->m_bEndless && action->m_dwElapsed >= action->m_dwDuration)
            action->m_bRunning = 0;
        break;
    case ACT_PrePose: {
        auto* pre = static_cast<CActionPrePose*>(action);
        // Turns toward the target again about twice a second, as it may have moved. The elapsed
        // time serves as the interval counter here, so a pre-pose does not end by duration.
        if (pre->m_nTargetId != 0 && pre->m_dwElapsed > 512) {
            pre->m_dwElapsed = 0;
            CGameWorld* world = m_pGameCre->GetWorld();
            if (CGameCreature* target = world ? world->FindCreature(pre->m_nTargetId) : nullptr)
                m_pGameCre->FaceTo(target->GetPos().x, target->GetPos().y);
        }
        break;
    }
    case ACT_Clear:
    case ACT_Range:
        if (action->m_dwElapsed >= action->m_dwDuration) action->m_bRunning = 0;
        break;
    case ACT_MoveTo: WalkTick(static_cast<CActionMoveTo*>(action), ms); break;
    case ACT_SetPos: {
        // Must run while the placement is still current, since FollowBound checks the action type
        // to decide whether to bring the bound creatures to the same spot.
        FollowBound(m_pGameCre->GetPos().x, m_pGameCre->GetPos().y);
        action->m_bRunning = 0;
        break;
    }
    case ACT_Melee: MeleeTick(static_cast<CActionMelee*>(action), ms); break;
    case ACT_BeatenDown: KnockbackTick(static_cast<CActionBeatenDown*>(action), ms); break;
    default:
        QV_PROCESS_CHECK(false, "false", op);
        action->m_bRunning = 0;
    }
}

// Adds the distance of this tick to the segment and uses up whole segments, so a long tick can
// pass several path points. With 25 to cover and segments of 10, two are finished and the creature
// stands 5 into the third.
void CObjectAction::WalkTick(CActionMoveTo* walk, int32_t ms) {
    constexpr const char* op = "CObjectAction::_ActionTick";
    CGameScene* scene = m_pGameCre->GetScene();
    KbxScene* data = scene ? scene->GetKbxScenePtr() : nullptr;
    if (!QV_PROCESS_CHECK(data, "m_pGameCre->m_scene", op)) {
        walk->m_bRunning = 0;
        return;
    }
    walk->m_fCovered += m_pGameCre->GetMoveSpeed() * float(ms);
    while (walk->m_fCovered >= walk->m_fSegLength) {
        walk->m_fSegStartX = walk->m_fSegEndX;
        walk->m_fSegStartY = walk->m_fSegEndY;
        if (!QV_PROCESS_CHECK(walk->m_pPath, "pMoveto->m_pPath", op)) {
            walk->m_bRunning = 0;
            return;
        }
        int32_t cx = 0, cy = 0;
        if (!walk->m_pPath->NextPoint(&cx, &cy)) {
            // The path is used up: the code below then places the creature exactly on the last
            // point, dropping any distance left over.
            walk->m_bRunning = 0;
            break;
        }
        data->CellToWorld(cx, cy, &walk->m_fSegEndX, &walk->m_fSegEndY);
        // Must use the length of the finished segment, so it comes before the new length is
        // computed.
        walk->m_fCovered -= walk->m_fSegLength;
        walk->m_fSegLength = Distance(walk->m_fSegStartX, walk->m_fSegStartY, walk->m_fSegEndX, walk->m_fSegEndY);
    }
    m_pGameCre->FaceTo(walk->m_fSegEndX, walk->m_fSegEndY);
    if (walk->m_bRunning && walk->m_fSegLength > 0.0f) {
        const float k = walk->m_fCovered / walk->m_fSegLength;
        m_pGameCre->SetPosition(walk->m_fSegStartX + k * (walk->m_fSegEndX - walk->m_fSegStartX),
                                walk->m_fSegStartY + k * (walk->m_fSegEndY - walk->m_fSegStartY));
    } else {
        m_pGameCre->SetPosition(walk->m_fSegEndX, walk->m_fSegEndY);
    }
    FollowBound(m_pGameCre->GetPos().x, m_pGameCre->GetPos().y);
}

// Pulls the bound creatures along like a chain. The anchor starts at the given point and moves on
// to each creature that was placed by the gap, so the next one lines up behind it.
void CObjectAction::FollowBound(float anchorX, float anchorY) {
    std::vector<int32_t>& bound = m_pGameCre->GetBound();
    if (bound.empty()) return;
    CGameWorld* world = m_pGameCre->GetWorld();
    CGameScene* scene = m_pGameCre->GetScene();
    KbxScene* data = scene ? scene->GetKbxScenePtr() : nullptr;
    const qv_base::QvVector3 self = m_pGameCre->GetPos();
    const bool setPos = GetActionType() == ACT_SetPos;
    for (size_t i = 0; i < bound.size();) {
        CGameCreature* other = world ? world->FindCreature(bound[i]) : nullptr;
        if (!other) {
            // The creature no longer exists in the world, so its id is dropped. The index stays,
            // because the next id has moved into this place.
            bound.erase(bound.begin() + std::ptrdiff_t(i));
            continue;
        }
        ++i;
        if (setPos) {
            other->SetPosition(self.x, self.y);
            continue;
        }
        const qv_base::QvVector3 at = other->GetPos();
        // Measured from the leader, not from the anchor: a creature this close is left alone and
        // does not become an anchor.
        if (Distance(at.x, at.y, self.x, self.y) <= BOUND_GAP) continue;
        int32_t ax = 0, ay = 0, ox = 0, oy = 0;
        bool passable = false;
        if (data) {
            data->WorldToCell(anchorX, anchorY, &ax, &ay);
            data->WorldToCell(at.x, at.y, &ox, &oy);
            passable = data->IsLinePassable(ax, ay, ox, oy, 255, false);
        }
        if (passable) {
            const float d = Distance(anchorX, anchorY, at.x, at.y);
            if (d > 0.0f) {
                // Puts the creature 80 from the anchor on the line to where it stood. With the
                // leader at x = 0, followers at 200 and 300 go to 80 and then, measured from
                // there, to 160.
                other->SetPosition(anchorX + (at.x - anchorX) * BOUND_GAP / d, anchorY + (at.y - anchorY) * BOUND_GAP / d);
            }
            anchorX = other->GetPos().x;
            anchorY = other->GetPos().y;
        } else {
            // With no clear line, or no scene data to check it, the creature is put right on the
            // anchor, which stays where it is.
            other->SetPosition(anchorX, anchorY);
        }
    }
}

// Two phases: movement to the target, then the pose. A jump arrives on its first tick, while a
// dash advances at three times the move speed.
void CObjectAction::MeleeTick(CActionMelee* melee, int32_t ms) {
    constexpr const char* op = "CObjectAction::_ActionTick";
    if (melee->m_nMovePhase == CActionMelee::PHASE_MOVING) {
        bool done = false;
        if (melee->m_nMoveKind == CActionMelee::MOVE_JUMP) {
            done = true;
        } else if (melee->m_nMoveKind == CActionMelee::MOVE_DASH) {
            const float step = m_pGameCre->GetMoveSpeed() * float(ms) * 3.0f;
            const qv_base::QvVector3& pos = m_pGameCre->GetPos();
            const float d = Distance(pos.x, pos.y, melee->m_fTargetX, melee->m_fTargetY);
            // The dash goes on while a whole step still fits and no more than 2000 has elapsed.
            // With steps of 30 and 70 to go, two steps are made and the third tick sets the
            // creature on the target.
            if (d != 0.0f && step <= d && melee->m_dwElapsed <= 2000) {
                StepToward(m_pGameCre, melee->m_fTargetX, melee->m_fTargetY, step, d);
            } else {
                done = true;
            }
        } else {
            QV_PROCESS_CHECK(false, "false", op);
            melee->m_bRunning = 0;
            return;
        }
        if (done) {
            melee->m_nMovePhase = CActionMelee::PHASE_DONE;
            // The duration counts from arrival, so time spent moving does not shorten the pose.
            melee->m_dwElapsed = 0;
            m_pGameCre->SetPosition(melee->m_fTargetX, melee->m_fTargetY);
        }
    } else if (melee->m_nMovePhase != CActionMelee::PHASE_DONE) {
        QV_PROCESS_CHECK(false, "false", op);
        melee->m_bRunning = 0;
        return;
    }
    if (melee->m_nMovePhase == CActionMelee::PHASE_DONE && melee->m_dwElapsed >= melee->m_dwDuration)
        melee->m_bRunning = 0;
}

void CObjectAction::KnockbackTick(CActionBeatenDown* knock, int32_t ms) {
    const float step = float(ms) * knock->m_fSpeed;
    const qv_base::QvVector3& pos = m_pGameCre->GetPos();
    const float d = Distance(pos.x, pos.y, knock->m_fTargetX, knock->m_fTargetY);
    // Ends without jumping to the target: the creature stays where the last step left it, less
    // than one step away if the distance ended the slide. The time limit ends it when it takes
    // longer than planned.
    if (d == 0.0f || d < step || knock->m_dwElapsed > knock->m_dwDuration) {
        knock->m_bRunning = 0;
        return;
    }
    StepToward(m_pGameCre, knock->m_fTargetX, knock->m_fTargetY, step, d);
    // Lowered after the step, so each tick moves at the speed it began with.
    knock->m_fSpeed -= knock->m_fDecel * float(ms);
    if (knock->m_fSpeed <= 0.0f) knock->m_bRunning = 0;
}

bool SetCreaturePosition(CGameCreature* creature, float x, float y, bool stop) {
    if (!creature) return false;
    // Comes before SetPosition because ending an action can itself move the creature, as with an
    // unfinished dash, and would overwrite the new position. A refused ACT_Clear does not prevent
    // the placement.
    if (stop && creature->GetObjectAction()) creature->GetObjectAction()->Set(ACT_Clear, 0);
    creature->SetPosition(x, y);
    // Raised after the move, so handlers already find the creature at its new position.
    g_evSetPosition.Raise(creature, x, y, int32_t(stop));
    return true;
}
