// The NPC's callbacks into the AI script and its related NPCs.
#include "gs_npc.h"

#include "game_scene.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_npc_rules.h"
#include "npc_ai_mgr.h"
#include "qv_log.h"
#include "res_loader.h"
#include "res_task.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Neither pointer may be null; CallAIScript turns a null name away before it compares.
bool Named(const char* name, const char* what) { return std::strcmp(name, what) == 0; }

// One failing call: the callback, the NPC and Lua's text; the other calls go on.
void LogScriptError(const char* function, const CGameNpc* npc, const char* error) {
    if (qv_base::QvLog* log = qv_base::GetLogger())
        log->Error("Call AIScript Func %s Error: %s (npc object %d, kind %d)\n", function, error, npc->GetId(),
                   npc->GetNpcId());
}

// The NPC's own call, then "<name>_toRelated" for each related NPC with its
// object id and kind in front of the same arguments.
template <size_t N>
void CallWithRelated(const CGameNpc* npc, const char* name, bool toRelated, const std::array<int32_t, N>& args) {
    if (const char* error = CallAIScriptFunction(name, args)) LogScriptError(name, npc, error);
    if (!toRelated) return;
    // The related list may change under a script's call: walk a copy.
    const std::vector<SRelatedNpc> related = npc->GetRelatedNpcs();
    if (related.empty()) return;
    // The suffix takes 10 characters and the terminator one, so a callback name of up to 53 fits;
    // snprintf cuts a longer one.
    char relatedName[64];
    std::snprintf(relatedName, sizeof relatedName, "%s_toRelated", name);
    // Two slots go in front: {self, kind, 50} becomes {related id, related kind, self, kind, 50}.
    std::array<int32_t, N + 2> relatedArgs{};
    std::copy(args.begin(), args.end(), relatedArgs.begin() + 2);
    for (const SRelatedNpc& entry : related) {
        relatedArgs[0] = entry.m_nObjectId;
        relatedArgs[1] = entry.m_nNpcId;
        if (const char* error = CallAIScriptFunction(relatedName, relatedArgs)) LogScriptError(relatedName, npc, error);
    }
}

}  // namespace

// The rebirth row's items act as subscriptions: a null result means the row does not ask for this
// callback. If a row names a callback twice, the first item counts.
const SSpecialEvent* CGameNpc::FindSpecialEvent(const char* name) const {
    const SNpcRebirth* rebirth = GetNpcRebirthRes(m_nNpcId);
    if (rebirth == nullptr || name == nullptr) return nullptr;
    for (const SSpecialEvent& event : rebirth->specialEvents)
        if (event.name == name) return &event;
    return nullptr;
}

// Passes a callback to the installed rules first, whatever the row says, and then to the AI script
// if the row subscribes to it. Each name has its own argument list, and only some names are passed
// on to the related NPCs.
void CGameNpc::CallAIScript(const char* name, int32_t other, int32_t value, int32_t extra) {
    if (name == nullptr) return;
    const bool first = Named(name, "OnFirstBeAttacked");
    if (first && m_bFirstAttackFired) return;
    // The installed rules hear of every callback the NPC raises (a tool's trace, a test).
    GetNpcRules().CallAIScriptWith(this, name, other, value, extra);
    // Set once the callback ran, as the script's own calls expect.
    struct SetAfter {
        bool& flag;
        bool on;
        // Runs on each return below, so the first attack is spent even when no script is installed
        // or the row does not name the callback.
        ~SetAfter() {
            if (on) flag = true;
        }
    } firstAttack{m_bFirstAttackFired, first};

    const SNpcRebirth* rebirth = GetNpcRebirthRes(m_nNpcId);
    if (GetInstalledAIMgr() == nullptr || GetInstalledAIMgr()->GetScript() == nullptr || rebirth == nullptr ||
        IsUserPet())
        return;
    const int32_t self = GetId();
    const int32_t kind = m_nNpcId;
    // Handled before the lookup by name, because death needs no item of its own: a row with any
    // item, such as "OnArrive 0", hears OnDead.
    if (Named(name, "OnDead")) {
        if (!rebirth->specialEvents.empty()) CallWithRelated(this, name, true, std::array{self, kind, other});
        return;
    }
    const SSpecialEvent* event = FindSpecialEvent(name);
    if (event == nullptr) return;

    if (Named(name, "OnArrive")) {
        // The item's one value picks the arrivals: 0 takes each of them, 1 only those raised with
        // value 1, and another number such as 2 none.
        if (event->argCount != 1) return;
        const int32_t when = event->args[0];
        if (when != 0 && !(when == 1 && value == 1)) return;
        CallWithRelated(this, name, true, std::array{self, kind, other, value, extra});
    } else if (Named(name, "OnHpLower")) {
        const int32_t maxHp = GetAttr().MaxHp.Get();
        // Keeps the division below from dividing by zero.
        if (maxHp <= 0) return;
        // Widened because health times 100 overflows 32 bits above 21,474,836. The division rounds
        // down, so 509 of 1000 gives 50 and reaches a threshold of 50.
        const int32_t percent = int32_t(int64_t(GetAttr().Hp) * 100 / maxHp);
        // The first threshold not yet passed that the health has reached;
        // one per call, so a fall past several fires them on later calls.
        const int32_t count = std::clamp(event->argCount, 0, NPC_SPECIAL_EVENT_ARGS);
        for (int32_t i = 0; i < count; ++i) {
            // With "50|20", 80 percent passes over both values. At 10 percent the first call takes
            // 50, the second takes 20 and a third finds nothing left.
            if (event->args[i] < percent || m_abHpLowerFired[i]) continue;
            // Marked before the script runs, so a nested OnHpLower from the script cannot fire the
            // same threshold again.
            m_abHpLowerFired[i] = true;
            CallWithRelated(this, name, true, std::array{self, kind, percent});
            return;
        }
    } else if (Named(name, "OnRecvDamage")) {
        // Sends extra and leaves value out; the related NPCs are not told.
        CallWithRelated(this, name, false, std::array{self, kind, other, extra});
    } else if (Named(name, "OnTaskAccept") || Named(name, "OnTaskFinish") || Named(name, "OnArrivePoint")) {
        CallWithRelated(this, name, true, std::array{self, kind, other, value});
    } else if (Named(name, "OnCreate")) {
        // Linked before the call, so a creature that could be related is already in the list when
        // "OnCreate_toRelated" goes out.
        AddRelatedById(other);
        CallWithRelated(this, name, true, std::array{self, kind, other});
    } else if (first) {
        CallWithRelated(this, name, true, std::array{self, kind, other});
    } else if (Named(name, "OnLeaveBattle") || Named(name, "OnEnterBattle") || Named(name, "OnRunaway")) {
        CallWithRelated(this, name, false, std::array{self, kind});
    } else if (Named(name, "OnStartDuel")) {
        CallWithRelated(this, name, false, std::array{self, kind, other});
    } else if (Named(name, "OnEndDuel")) {
        CallWithRelated(this, name, false, std::array{self, kind, other, value});
    } else if (Named(name, "OnOpen") || Named(name, "OnClose")) {
        // Opening and closing have separate flags, each raised after its script call, so a
        // repeated callback ends at the check below.
        bool& fired = Named(name, "OnOpen") ? m_bOpenFired : m_bCloseFired;
        if (fired) return;
        CallWithRelated(this, name, true, std::array{self, kind});
        fired = true;
    } else if (Named(name, "OnBeCaptured")) {
        RecordCapture(other);
        CallWithRelated(this, name, true, std::array{self, kind, other});
    }
}

// Credits a capture to the first related task that fits: its relatedType is 3, it names this NPC's
// kind and the user holds it. The user and the NPC both note the capture, then the search stops,
// so one capture counts for one task.
void CGameNpc::RecordCapture(int32_t userId) {
    const SNpc* row = GetNpcRes(m_nNpcId);
    CGameScene* scene = GetScene();
    if (row == nullptr || scene == nullptr) return;
    CGameCreature* found = scene->FindCreature(userId);
    if (found == nullptr || !found->IsUser()) return;
    auto* user = static_cast<CGameUser*>(found);
    for (int32_t taskId : row->relatedTask) {
        const STaskInfo* task = GetTaskRes(taskId);
        if (task == nullptr || task->relatedType != 3 || task->relatedNpcId != m_nNpcId) continue;
        // The base rules answer false here, so no capture is recorded until real rules are
        // installed.
        if (!GetNpcRules().HasTask(user, taskId)) continue;
        user->AddCapture(taskId, GetId());
        m_nCaptureTaskId = taskId;
        AddCaptor(userId);
        SetAttackFlag(0);
        return;
    }
}

bool CGameNpc::CallOpenScriptOnce() {
    if (m_bOpenFired) return false;
    CallAIScript("OnOpen", 0);
    // Set here as well, because CallAIScript returns without touching the flag when, for example,
    // the row has no OnOpen. The result therefore says that this was the first request, not that a
    // script heard it.
    m_bOpenFired = true;
    return true;
}

bool CGameNpc::CallCloseScriptOnce() {
    if (m_bCloseFired) return false;
    CallAIScript("OnClose", 0);
    m_bCloseFired = true;
    return true;
}

namespace {

// The NPC may hold related NPCs: an AI, a rebirth row and kinds to relate to.
bool CanRelate(const CGameCreature* creature) {
    if (creature == nullptr || !creature->IsNpc() || creature->GetAI() == nullptr) return false;
    const SNpcRebirth* rebirth = GetNpcRebirthRes(creature->GetNpcId());
    // An empty cell reads as the kind 0, which names no NPC.
    return rebirth != nullptr &&
           std::any_of(rebirth->relatedNpc.begin(), rebirth->relatedNpc.end(), [](int32_t kind) { return kind != 0; });
}

}  // namespace

// Links two creatures in both directions where both can hold links. Kinds are not compared here:
// CanRelate only asks whether a's row names some kind, so a caller that cares must match them
// first, as BuildRelatedList does.
void CGameNpc::AddRelated(CGameNpc* a, CGameCreature* b) {
    // Two rounds at most: a relates b, then b relates a.
    for (int32_t round = 0; round < 2 && a != nullptr && b != nullptr; ++round) {
        if (!CanRelate(a)) return;
        const int32_t id = b->GetId();
        std::vector<SRelatedNpc>& list = a->m_lstRelated;
        // An existing entry ends the whole walk, so the link back is not tried either.
        if (std::any_of(list.begin(), list.end(), [id](const SRelatedNpc& r) { return r.m_nObjectId == id; })) return;
        list.push_back(SRelatedNpc{b->GetNpcId(), id});
        // A creature that is no NPC stays a one-way entry. This check is also what makes the cast
        // below valid.
        if (b->IsUser() || b->IsUserPet() || !b->IsNpc()) return;
        CGameCreature* formerA = a;
        a = static_cast<CGameNpc*>(b);
        b = formerA;
    }
}

// Ignores an id that is not in the scene, the NPC itself, users and their pets.
void CGameNpc::AddRelatedById(int32_t objectId) {
    CGameScene* scene = GetScene();
    CGameCreature* other = scene != nullptr ? scene->FindCreature(objectId) : nullptr;
    if (other == nullptr || other == this || other->IsUser() || other->IsUserPet()) return;
    AddRelated(this, other);
}

void CGameNpc::BuildRelatedList() {
    if (!CanRelate(this) || GetScene() == nullptr) return;
    const SNpcRebirth* rebirth = GetNpcRebirthRes(m_nNpcId);
    constexpr int32_t MAX_FOUND = 30;
    CGameCreature* found[MAX_FOUND];
    // The search reaches three times the view range, so a ViewRange of 100 searches 300; a
    // negative range counts as 0. At most 30 creatures come back, and any beyond that are not
    // considered.
    const int32_t count = GetScene()->GetCreaturesAround(int32_t(GetPos().x), int32_t(GetPos().y), found, MAX_FOUND,
                                                         std::max(rebirth->viewRange, 0) * 3, this, 15);
    // Finding nobody keeps the former list; it is replaced only when the search returns something.
    if (count <= 0) return;
    // Only this NPC's side is emptied. A neighbour that still lists it stops AddRelated in the
    // second round, so it gains no double entry.
    m_lstRelated.clear();
    for (int32_t i = 0; i < count; ++i) {
        CGameCreature* other = found[i];
        if (other == nullptr || !other->IsNpc() || other->GetAI() == nullptr || other->IsDead()) continue;
        for (int32_t kind : rebirth->relatedNpc)
            if (kind == other->GetNpcId()) AddRelated(this, other);
    }
}

// Removes this NPC's entry only; the other one keeps its own until it is asked too. AddRelated
// refuses a second entry for the same object, so one erase is enough.
void CGameNpc::RemoveRelated(CGameCreature* creature) {
    if (creature == nullptr || !creature->IsNpc() || !CanRelate(this)) return;
    const int32_t id = creature->GetId();
    auto it = std::find_if(m_lstRelated.begin(), m_lstRelated.end(),
                           [id](const SRelatedNpc& r) { return r.m_nObjectId == id; });
    if (it != m_lstRelated.end()) m_lstRelated.erase(it);
}
