/*
 * Evaluates compiled expressions against a creature or position target and keeps the context the
 * expression functions read while they run. A single expression first tries its typed form in
 * RunTypedFrame; when that answers null, or there is no such form, RunGeneral evaluates it inside
 * RunWith, the full frame that also carries expression lists. Both frames set the targets, empty
 * the damage list, make this engine the current context and afterwards put back the enclosing
 * run's release. The functions reach all this through Ctx(), so an engine must have registered its
 * calls before anything is compiled or run. MakeEngine does that once and hooks the engine into
 * the resource, release, skill and dungeon code. The rest is the wire form of targets and damage
 * entries, value conversions and the argument check made at compile time.
 */
#include "game_expression.h"

#include "game_creature.h"
#include "game_expr_impl.h"
#include "game_prepared_expr.h"
#include "game_system_skill.h"
#include "game_user.h"
#include "gs_dungeon.h"
#include "game_world.h"
#include "gs_item_instance.h"
#include "gs_release_expr.h"
#include "gs_release_skill_side.h"
#include "gs_skill_effect.h"
#include "gs_skill_host.h"
#include "qv_decl_shared_events.h"
#include "qv_event.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "res_expr.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

using qv_base::QvExpr;
using qv_base::QvExprValue;
using qv_base::QvMemPacket;

bool SExprTarget::Serialize(QvMemPacket* packet, CGameWorld* world) {
    const int32_t mode = packet->GetMode();
    QV_ASSERT(mode == QvMemPacket::MODE_READ || mode == QvMemPacket::MODE_WRITE);
    // The kind travels as one byte although the member has 32 bits, so it goes through a local
    // that is widened again on reading.
    uint8_t kind = uint8_t(m_nKind);
    packet->Serialize(kind);
    if (mode == QvMemPacket::MODE_READ) {
        // Leaves before any member has changed: a target whose kind could not be read keeps its
        // old contents.
        if (packet->IsError()) return false;
        m_nKind = kind;
        // Dropped before the rest is read, so a kind without a creature, or an id that fails to
        // read, cannot leave the previous creature behind. The position is not reset: for kinds
        // other than KIND_POS it keeps its old numbers.
        m_pCreature = nullptr;
    }
    if (kind == KIND_POS) {
        for (float& f : m_fPos) packet->Serialize(f);
    } else if (IsCreatureKind(kind)) {
        // A creature kind without a creature is written as id 0, which the reader turns into null
        // without asking the world.
        uint32_t id = mode == QvMemPacket::MODE_WRITE && m_pCreature ? uint32_t(m_pCreature->GetId()) : 0;
        packet->Serialize(id);
        if (mode == QvMemPacket::MODE_READ && !packet->IsError())
            m_pCreature = world && id != 0 ? world->FindCreature(int32_t(id)) : nullptr;
    }
    return !packet->IsError();
}

bool SDamageInfo::Serialize(QvMemPacket* packet) {
    // Packs flags into bits 0-15, the percentage into 16-23 and the reserved byte into 24-31.
    // Flags 0xE001 with 50 percent (0x32) and reserved 0 give 0x0032E001.
    uint32_t word = uint32_t(m_wFlags) | uint32_t(m_cHpPercent) << 16 | uint32_t(m_cReserved) << 24;
    packet->Serialize(m_dwTarget);
    packet->Serialize(word);
    packet->Serialize(m_nAmount);
    // The packed word is taken apart only after a clean read. Target and amount are serialized in
    // place and have no such guard.
    if (packet->GetMode() == QvMemPacket::MODE_READ && !packet->IsError()) {
        m_wFlags = uint16_t(word);
        m_cHpPercent = uint8_t(word >> 16);
        m_cReserved = uint8_t(word >> 24);
    }
    return !packet->IsError();
}

QV_EVENT_MAP_NONE(CGameExpression);
QV_OBJECT_IMPLEMENT(CGameExpression, CGameObject, 0);

bool IsRemovalRun(const QvExpr* expr) {
    // The run's param travels as the expression's context pointer and is never dereferenced here.
    // Only its low byte counts: 0x100 is an ordinary run, 0x101 a removal.
    return expr && (reinterpret_cast<uintptr_t>(expr->GetContext()) & 0xFF) != 0;
}

CGameExpression::CGameExpression() = default;
CGameExpression::~CGameExpression() {
    // Forgetting the context first lets Ctx() fall back to the singleton instead of this engine.
    // The two manager slots below are emptied only while they still hold this engine, so another
    // installed manager stays.
    game_expr::ForgetCtx(this);
    if (&GetResExprManager() == static_cast<qv_base::QvExprManager*>(this)) SetResExprManager(nullptr);
    if (&GetReleaseExprManager() == static_cast<qv_base::QvExprManager*>(this)) SetReleaseExprManager(nullptr);
    if (&GetSkillHost() == GetGameSkillHost()) SetSkillHost(nullptr);
    if (&GetReleaseSkillSide() == GetGameReleaseSkillSide()) SetReleaseSkillSide(nullptr);
}

bool CGameExpression::OnVariable(const char*, int, QvExprValue**, QvExprValue*) { return true; }

// Collects the call objects of the five groups, indexes them by name and registers them in the
// order of RegisteredNames, not in the order the groups add them.
void CGameExpression::RegisterCalls() {
    if (m_bRegistered) return;
    m_bRegistered = true;
    std::vector<game_expr::CGameExprCall*> calls;
    game_expr::AddStatCalls(calls);
    game_expr::AddQueryCalls(calls);
    game_expr::AddRewardCalls(calls);
    game_expr::AddAttrCalls(calls);
    game_expr::AddEffectCalls(calls);
    std::unordered_map<std::string, game_expr::CGameExprCall*> byName;
    // emplace keeps the first object of a name; a later one with the same name is ignored without
    // a message.
    for (game_expr::CGameExprCall* call : calls) byName.emplace(call->GetName(), call);
    for (const char* name : game_expr::RegisteredNames()) {
        const auto it = byName.find(name);
        if (it == byName.end()) {
            qv_base::qvLogBaseError("[CGameExpression::RegisterCalls] no function '%s'\n", name);
            continue;
        }
        if (!RegisterCall(it->second))
            qv_base::qvLogBaseError("[CGameExpression::RegisterCalls] '%s' registered twice\n", name);
    }
    game_expr::SetCtx(this);
    // The event system must be running before the first registration: m_bRegistered is already
    // set, so a later call returns early and does not add the listener.
    if (qv_base::qvEventSystemStarted()) {
        qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast();
        if (broadcast && broadcast->IsInitialized()) {
            broadcast->AddListener(&g_evcre_leave_world, this, &CGameExpression::OnCreatureLeaveWorld);
            m_bListening = true;
        }
    }
}

void CGameExpression::OnCreatureLeaveWorld(CGameCreature* creature) {
    // Changing the kind is enough: GetCreatureTarget tests it before it touches the pointer, so
    // the functions see no target from here on, even in the middle of a run.
    if (SExprTarget::IsCreatureKind(m_CreatureTarget.m_nKind) && creature && m_CreatureTarget.m_pCreature == creature)
        m_CreatureTarget.m_nKind = SExprTarget::KIND_NONE;
}

void CGameExpression::SetLogCompileErrors(bool on) {
    m_bLogCompileErrors = on;
    SetResLogCompileErrors(on);
}

// The full frame around a run. The context and the release are put back at the end, but the
// targets and the damage list are not: after a nested run the enclosing one sees those the nested
// run left.
template <class Run>
QvExprValue* CGameExpression::RunWith(const SExprTarget& creature, const SExprTarget& pos, Run run) {
    m_CreatureTarget = creature;
    if (pos.m_nKind == SExprTarget::KIND_POS)
        m_PosTarget = pos;
    else
        m_PosTarget.m_nKind = SExprTarget::KIND_NONE;
    ClearDamages();
    // Only an outermost run frees earlier items. A nested run must not, because the enclosing
    // expression may still hold the id of an item it has just created. The test relies on
    // m_nRunDepth not yet counting this run.
    if (m_nRunDepth == 0 && !m_CreatedItems.empty()) FreeCreatedItems();
    // The enclosing run's release (null outside any run) comes back when this one ends.
    CReleaseAction* const outerRelease = m_pRunRelease;
    // Remembers the release the caller put into m_pRelease. If a run with release A starts a
    // nested one with release B, the nested end sets both members back to A; when the outer run
    // ends, both become null.
    m_pRunRelease = m_pRelease;
    ++m_nRunDepth;
    CGameExpression* outer = game_expr::SwapCtx(this);
    QvExprValue* value = run();
    // With no context before the run, this engine stays the current one.
    game_expr::SwapCtx(outer ? outer : this);
    --m_nRunDepth;
    m_pRunRelease = outerRelease;
    m_pRelease = outerRelease;
    // Self and item are cleared, not restored, at the end of nested runs too. A function that
    // needs them after starting a nested run has to copy them first.
    m_pSelf = nullptr;
    m_pItem = nullptr;
    return value;
}

namespace {
// What a typed run knows without resolving: the creature target's attribute
// record and the creature itself (the objects of RunTypedFrame), both at a
// fixed place from the creature.
const QvExpr::Resolve TARGET_RESOLVES[2] = {game_expr::ResolveTargetAttr, game_expr::ResolveTarget};
// Entry i is the distance from the creature to the object TARGET_RESOLVES[i] finds: the attribute
// record inside the creature, then the creature itself. Both arrays must keep the same order.
const int32_t TARGET_OFFSETS[2] = {CGameCreature::AttrOffset(), 0};
}  // namespace
// Stands below the two arrays because statics of one source file are initialized in the order of
// their definitions. The 2 is the length of both arrays.
const QvExpr::KnownSet CGameExpression::s_TargetKnown{TARGET_RESOLVES, 2, TARGET_OFFSETS};

// A typed run reads and changes nothing else, starts no nested run, adds no
// damage and makes no item: of RunWith's frame it needs the targets (set by
// the caller) and the context its reads resolve through, and it leaves what
// any run leaves (the targets, no damages, no created items of an earlier
// outermost run, and the enclosing run's release, self and item). Null when
// the typed run hands over: the caller then runs RunWith, which sets the same
// targets again.
inline QvExprValue* CGameExpression::RunTypedFrame(QvExpr* expr, const SExprTarget& pos, uint32_t param) {
    // The creature target and its attribute record are what ResolveTarget and
    // ResolveTargetAttr answer: the typed run takes them without the calls.
    CGameCreature* const target = m_CreatureTarget.GetCreatureTarget();
    // Same order as TARGET_RESOLVES. Without a target both entries are null, which is also what
    // the two resolve functions would answer.
    void* const objects[2] = {target ? &target->GetAttr() : nullptr, target};
    if (pos.m_nKind == SExprTarget::KIND_POS)
        m_PosTarget = pos;
    else
        m_PosTarget.m_nKind = SExprTarget::KIND_NONE;
    ClearDamages();
    // The same rule as in RunWith. The depth is only read, not raised, since a typed run starts no
    // nested run that would look at it.
    if (m_nRunDepth == 0 && !m_CreatedItems.empty()) [[unlikely]]
        FreeCreatedItemsCold();
    QvExprValue* value;
    // Usually this engine is already the context, which saves the swap and the swap back.
    if (game_expr::g_pCtx == this) [[likely]] {
        value = expr->RunTypedKnown(reinterpret_cast<void*>(uintptr_t(param)), s_TargetKnown, objects);
    } else {
        CGameExpression* outer = game_expr::SwapCtx(this);
        value = expr->RunTypedKnown(reinterpret_cast<void*>(uintptr_t(param)), s_TargetKnown, objects);
        game_expr::SwapCtx(outer ? outer : this);
    }
    // On null the release, self and item must stay as the caller set them: RunWith, which runs
    // next, takes its release from m_pRelease and clears all three itself.
    if (value) [[likely]] {
        // A typed run never writes m_pRunRelease, so it still holds the enclosing run's release,
        // or null outside any run.
        m_pRelease = m_pRunRelease;
        m_pSelf = nullptr;
        m_pItem = nullptr;
    }
    return value;
}

void CGamePreparedExpr::Prepare(QvExpr* expr, CGameExpression* engine) {
    m_pEngine = engine;
    // Prepares against the same known set as the typed runs, so both agree on where the creature
    // and its attribute record are found.
    m_Prepared.Prepare(expr, CGameExpression::TargetKnownSet());
}

QvExprValue* CGameExpression::RunExprInst(QvExpr* expr, const SExprTarget& creature, const SExprTarget& pos,
                                          uint32_t param) {
    if (!expr) return nullptr;
    if (expr->HasTypedForm()) {
        // Has to come before RunTypedFrame, which takes its objects from m_CreatureTarget and not
        // from a parameter.
        m_CreatureTarget = creature;
        // Null here means that the typed form handed over, not that the expression failed. Only
        // the general run below decides about failure.
        if (QvExprValue* value = RunTypedFrame(expr, pos, param)) [[likely]]
            return value;
    }
    return RunGeneral(expr, creature, pos, param);
}

QvExprValue* CGameExpression::RunGeneral(QvExpr* expr, const SExprTarget& creature, const SExprTarget& pos,
                                         uint32_t param) {
    // Capturing by reference is fine because RunWith calls the lambda before it returns.
    return RunWith(creature, pos, [&] { return Evaluate(expr, reinterpret_cast<void*>(uintptr_t(param))); });
}

void CGameExpression::FreeCreatedItemsCold() { FreeCreatedItems(); }

QvExprValue* CGameExpression::RunExprInstForGeneral(QvExpr* expr, CGameCreature* creature, const SExprTarget& pos,
                                                    uint32_t param) {
    if (!expr) return nullptr;
    if (expr->HasTypedForm()) {
        // Writes the fields of SExprTarget::Creature(creature) in place. A null creature still
        // gets the creature kind, and GetCreatureTarget then answers null.
        m_CreatureTarget.m_nKind = SExprTarget::KIND_CREATURE;
        m_CreatureTarget.m_pCreature = creature;
        m_CreatureTarget.m_fPos[0] = m_CreatureTarget.m_fPos[1] = m_CreatureTarget.m_fPos[2] = 0.0f;
        if (QvExprValue* value = RunTypedFrame(expr, pos, param)) [[likely]]
            return value;
    }
    return RunGeneral(expr, SExprTarget::Creature(creature), pos, param);
}

QvExprValue* CGameExpression::RunExprFor(qv_base::QvExprList* list, CGameCreature* creature, const SExprTarget& pos,
                                         uint32_t param) {
    return RunExpr(list, SExprTarget::Creature(creature), pos, param);
}

QvExprValue* CGameExpression::RunExpr(qv_base::QvExprList* list, const SExprTarget& creature, const SExprTarget& pos,
                                      uint32_t param) {
    if (!list) return nullptr;
    // One frame spans the whole list, so damages and created items of all its expressions add up
    // and are there for the caller afterwards.
    return RunWith(creature, pos, [&] { return EvaluateList(list, reinterpret_cast<void*>(uintptr_t(param))); });
}

SDamageInfo* CGameExpression::AddCreatureDamage() {
    // By this test the list holds at most 4999 entries: with 4998 one more is added, with 4999 the
    // call logs and answers null.
    if (m_Damages.size() >= MAX_DAMAGES - 1) {
        qv_base::qvLogBaseError("[CGameExpression::AddCreatureDamage] more than %zu damage entries in one run\n",
                                MAX_DAMAGES - 1);
        return nullptr;
    }
    if (!m_CreatureTarget.GetCreatureTarget()) {
        qv_base::qvLogBaseError("[CGameExpression::AddCreatureDamage] no creature target\n");
        return nullptr;
    }
    // The entry's target id stays 0, for the caller to fill. The returned pointer is good only
    // until the next entry is added or the list is cleared, as the vector may move its elements.
    m_Damages.emplace_back();
    // Makes FindPreparedFor and the prepared path of RunExprInstFor step aside, because those runs
    // do not clear the damage list.
    m_bLeftovers = true;
    return &m_Damages.back();
}

int32_t CGameExpression::KeepCreatedItem(std::unique_ptr<CItemInstance> item) {
    if (!item) return 0;
    // Read before the move, which leaves item empty. TakeCreatedItem applies the same cast when it
    // compares, so the two always match.
    const int32_t ref = int32_t(item->m_RuntimeId);
    m_CreatedItems.push_back(std::move(item));
    m_bLeftovers = true;
    return ref;
}

std::unique_ptr<CItemInstance> CGameExpression::TakeCreatedItem(int32_t ref) {
    for (auto it = m_CreatedItems.begin(); it != m_CreatedItems.end(); ++it) {
        if (int32_t((*it)->m_RuntimeId) == ref) {
            // Moved out before the erase, which would otherwise destroy the item together with its
            // slot.
            std::unique_ptr<CItemInstance> item = std::move(*it);
            m_CreatedItems.erase(it);
            // Recomputed because this may have been the last item; the flag may fall only when no
            // damages are left either.
            m_bLeftovers = !m_Damages.empty() || !m_CreatedItems.empty();
            return item;
        }
    }
    // Reached for an unknown id, and for one already taken or freed.
    return nullptr;
}

void CGameExpression::FreeCreatedItems() {
    m_CreatedItems.clear();
    m_bLeftovers = !m_Damages.empty();
}

QvExprValue* CGameExpression::RunFullFor(QvExpr* expr, CGameCreature* creature, uint32_t param,
                                         CReleaseAction* release, CGameCreature* self, CItemInstance* item) {
    // Set directly before the run, which uses them up: once the run has ended, the release is the
    // enclosing run's and self and item are null.
    m_pRelease = release;
    m_pSelf = self;
    m_pItem = item;
    return RunExprInstFor(expr, creature, SExprTarget{}, param);
}

namespace game_expr {
CGameExpression* g_pEngine = nullptr;
}  // namespace game_expr

namespace {
// A dungeon's entry condition for a creature: 1 holds, 0 does not, -1 no result.
int32_t RunDungeonCondition(QvExpr* condition, CGameCreature* creature) {
    // Reads the pointer itself so that asking a condition does not create the engine. No engine, a
    // null condition and a failed evaluation all end as -1.
    CGameExpression* engine = game_expr::g_pEngine;
    const QvExprValue* result = engine ? engine->RunExprInstFor(condition, creature, SExprTarget{}, 0) : nullptr;
    if (!result) return -1;
    // The result is judged as an integer, so a real of 0.5 truncates to 0 and the condition does
    // not hold.
    return game_expr::ToInt(result) != 0 ? 1 : 0;
}
}  // namespace

CGameExpression* game_expr::MakeEngine() {
    // Built once, under the language's guard for local statics. g_pEngine is still null in the
    // meantime, so nothing called in here may use GetGameExpression: it would enter this
    // initialization again.
    static CGameExpression* instance = [] {
        auto* engine = new CGameExpression;   // lives until the process ends
        // Comes first, so the tables never get a manager without functions. It also sets the
        // context, which lets Ctx() work before g_pEngine is set.
        engine->RegisterCalls();
        SetResExprManager(engine);
        SetReleaseExprManager(engine);   // the item and skill rows compile against the same calls
        SetSkillHost(GetGameSkillHost());   // the skill rules ask the game objects and this engine
        SetReleaseSkillSide(GetGameReleaseSkillSide());   // the item rules ask the creatures' skills
        CGsDungeon::SetConditionRunner(&RunDungeonCondition);   // dungeon entry conditions
        // Named here so that every program running the engine can make the
        // "skill" game system by its class name.
        (void)CGameSystemSkill::s_classType.GetName();
        return engine;
    }();
    // Published only when everything is wired; from then on GetGameExpression no longer calls this
    // function.
    g_pEngine = instance;
    return instance;
}

namespace game_expr {

CGameExpression* g_pCtx = nullptr;

void SetCtx(CGameExpression* engine) {
    // An engine registered later does not displace the first; it becomes the context only for the
    // length of its own runs.
    if (!g_pCtx) g_pCtx = engine;
}
void ForgetCtx(CGameExpression* engine) {
    if (g_pCtx == engine) g_pCtx = nullptr;
}

CGameUser* AsUser(CGameCreature* creature) {
    // The static_cast checks nothing itself, so IsUser has to be asked first.
    return creature && creature->IsUser() ? static_cast<CGameUser*>(creature) : nullptr;
}

CGameCreature* Caster() {
    CReleaseAction* release = Ctx().m_pRelease;
    return release ? release->m_pCaster : nullptr;
}

void* ResolveTarget(QvExpr*) { return Target(); }
// Converts to void* from CGameUser*, so a read using this resolve must cast back to CGameUser.
// Casting to another type of the hierarchy could give a wrong address.
void* ResolveUser(QvExpr*) { return AsUser(Target()); }
void* ResolveCaster(QvExpr*) { return Caster(); }
void* ResolveEngine(QvExpr*) { return &Ctx(); }
void* ResolveTargetAttr(QvExpr*) {
    CGameCreature* target = Target();
    return target ? &target->GetAttr() : nullptr;
}

int32_t ToInt(const QvExprValue* v) {
    if (!v) return 0;
    switch (v->type) {
        case qv_base::QV_EXPR_BOOL: return v->c ? 1 : 0;
        case qv_base::QV_EXPR_INT: return v->i;
        case qv_base::QV_EXPR_FLOAT: {
            // Truncated toward zero; out-of-range reals saturate instead of being undefined.
            const float f = v->f;
            // Only NaN differs from itself. It must be caught first: both range tests are false
            // for it, and converting it to an integer is undefined.
            if (!(f == f)) return 0;
            // As a float this limit is 2147483648. The next float below is 2147483520, so whatever
            // passes the test fits into 32 bits.
            if (f >= 2147483647.0f) return INT32_MAX;
            if (f <= -2147483648.0f) return INT32_MIN;
            return int32_t(f);
        }
        default: return 0;
    }
}

float ToFloat(const QvExprValue* v) {
    if (!v) return 0.0f;
    switch (v->type) {
        case qv_base::QV_EXPR_BOOL: return v->c ? 1.0f : 0.0f;
        // Exact only up to 16777216 in size; 16777217 becomes 16777216.
        case qv_base::QV_EXPR_INT: return float(v->i);
        case qv_base::QV_EXPR_FLOAT: return v->f;
        default: return 0.0f;
    }
}

bool IsNumber(const QvExprValue* v) {
    // A bool counts as a number, in line with ToInt and ToFloat, which read it as 0 or 1.
    return v && (v->type == qv_base::QV_EXPR_BOOL || v->type == qv_base::QV_EXPR_INT || v->type == qv_base::QV_EXPR_FLOAT);
}

int32_t Percent(float x) {
    // Multiplied in double so that the product is not rounded up: 0.29f is slightly below 0.29 and
    // gives 28.9999992, hence 28, where a float product would round to 29.
    const double p = double(x) * 100.0;
    if (!(p == p)) return 0;
    if (p >= 2147483647.0) return INT32_MAX;
    if (p <= -2147483648.0) return INT32_MIN;
    return int32_t(p);
}

void AppendRate(char* buf, int size, int written) {
    // written is the length plus one, so 1 is an empty text that still gets the rate, and anything
    // below 1 means there is no text to extend.
    if (written < 1) return;
    const int32_t percent = Percent(Ctx().m_fRate);
    // Compared after truncation: a rate of 1.005 also counts as 100 and adds nothing.
    if (percent == 100) return;
    // The index of the terminator, which the suffix overwrites. For "Exp 50" written is 7 and used
    // is 6; a rate of 1.5 makes it "Exp 50 (150%)".
    const int used = written - 1;
    // Keeps the space handed on above zero; as an unsigned number a negative rest would become
    // huge.
    if (used < size) FormatText(buf + used, unsigned(size - used), " (%d%%)", percent);
}

bool CGameExprCall::CallDirectRead(QvExpr* expr, QvExprValue* result) const {
    const Direct direct = GetDirect();
    // A call without a direct form has no resolve and ends here as well. Whenever this method
    // answers false, result is untouched.
    void* object = direct.resolve ? direct.resolve(expr) : nullptr;
    if (!object) return false;
    if (direct.type == qv_base::QV_EXPR_FLOAT && direct.readFloat) {
        game_expr::SetFloat(result, direct.readFloat(object, direct.data));
        return true;
    }
    if (!direct.readInt) return false;
    const int32_t value = direct.readInt(object, direct.data);
    // Any nonzero read becomes 1, so a bool result never carries another number.
    if (direct.type == qv_base::QV_EXPR_BOOL)
        game_expr::SetBool(result, value != 0);
    else
        game_expr::SetInt(result, value);
    return true;
}

CGameExprCall::CGameExprCall(const char* name, int minArgs, int maxArgs, const char* kinds, bool condition)
    : ExprCall(name), m_nMin(minArgs), m_nMax(maxArgs), m_strKinds(kinds ? kinds : "") {
    SetConditionText(condition);
}

bool CGameExprCall::CheckArguments(int argc, const int32_t* kinds, char* message, int size) {
    if (argc < m_nMin || argc > m_nMax) {
        if (m_nMin == m_nMax)
            snprintf(message, size_t(size), "'%s' takes %d argument%s, not %d", GetName(), m_nMin,
                     m_nMin == 1 ? "" : "s", argc);
        else if (m_nMax >= ANY_COUNT)
            snprintf(message, size_t(size), "'%s' takes at least %d argument%s, not %d", GetName(), m_nMin,
                     m_nMin == 1 ? "" : "s", argc);
        else
            snprintf(message, size_t(size), "'%s' takes %d to %d arguments, not %d", GetName(), m_nMin, m_nMax, argc);
        return false;
    }
    for (int i = 0; i < argc && size_t(i) < m_strKinds.size(); ++i) {
        const int32_t kind = kinds[i];
        // This kind tells nothing to check against, so the position passes here whatever letter it
        // has.
        if (kind == qv_base::QV_EXPR_NONE) continue;
        const bool text = kind == qv_base::QV_EXPR_STRING || kind == qv_base::QV_EXPR_IDENT;
        // An identifier counts as a text. A char is neither number nor text: it fails 'n' here and
        // 't' below, so only a position marked 'a', or one past the end of the letters, takes it.
        if (m_strKinds[size_t(i)] == 'n' && (text || kind == qv_base::QV_EXPR_CHAR)) {
            snprintf(message, size_t(size), "'%s': argument %d must be a number", GetName(), i + 1);
            return false;
        }
        if (m_strKinds[size_t(i)] == 't' && !text) {
            snprintf(message, size_t(size), "'%s': argument %d must be a text", GetName(), i + 1);
            return false;
        }
    }
    return true;
}

const std::vector<const char*>& RegisteredNames() {
    // A new function needs both an object from one of the Add...Calls groups and its name here. A
    // name without an object is logged by RegisterCalls, while an object without a name is
    // silently left unregistered.
    static const std::vector<const char*> names = {
        "CreateWarFlag", "CanCreateWarFlag", "ItemGetEquipLev", "ItemGetArmor", "ItemGetMAttr", "ItemGetCon",
        "ItemGetWeaponDPS", "ItemGetDodge", "ItemGetCHit", "ItemGetParry", "ItemGetDodgeRate", "ItemGetCHitRate",
        "ItemGetParryRate", "ItemGetHpRecover", "ItemGetMpRecover", "ItemGetMagicArmor", "ItemGetDamageAbsorb",
        "ItemGetEnchantValue", "ItemGetEnchantNeedLevel", "SkillAddCdTime", "SkillAddPreTime", "SkillAddLoadingTime",
        "SkillAddUseMp", "SkillAddMaxTargetCount", "SkillAddMaxTargetRange", "SkillAddTargetRadius", "SkillAddDamage",
        "SkillAddCriticalRate", "SkillAddCriticalDamage", "Min", "Max", "Day", "Now", "Sex", "Level", "Hp", "MaxHp",
        "Mp", "WeaponType", "WeaponLevel", "SkillLevel", "ItemSmithingLevel", "UserPkState", "RideSpeedRate", "MWLev",
        "HealPS", "BaseArmor", "DRRToArmor", "BossDPS", "Party", "ActorDPS", "Money", "BankMoney", "BaseDmg",
        "DmgMin", "DmgMax", "PartyDPS", "PartyHP", "UltraHeal", "Points", "Distance", "EffParam1", "EffParam2",
        "IsAttackState", "IsNpc", "CanTame", "CanPickHerb", "CanPickStone", "CanPickRareItem", "IsUser", "IsPet",
        "HaveEffect", "HaveTypeEffect", "IsMyMaster", "IsMyPet", "IsBack", "CanCapture", "NpcId", "AddCredit",
        "GetCredit", "PetLevelUp", "AddSmallPetEffect", "AddHp", "AddEnergy", "AddHpByRate", "AddMp", "AddMpByRate",
        "AddMaxHp", "AddMaxHpRate", "AddMaxMp", "AddMaxMpRate", "AddEffect", "RemoveEffect", "ToggleEffect",
        "RemoveSpecialEffects", "GetRandomBenefitEffect", "AddStr", "AddCon", "AddDex", "AddWis", "AddHitRate",
        "AddDmg", "AddDmgRate", "AddDmgRebound", "AddArmor", "AddArmorRate", "AddDeltaDmg", "AddDeltaDmgRate",
        "AddDeltaCriticalDmg", "AddDeltaCriticalRate", "AddDodge", "AddDodgeRate", "AddParry", "AddParryRate",
        "AddSpeedRate", "AddPoints", "AddDps", "AddExp", "AddGodExp", "SetGodState", "AddGodPower",
        "LaunchSelfScript", "AddMoney", "AddNimbus", "AddItem", "AddItemEx", "CreateItem", "CreateItemFromCode",
        "RemoveItem", "AddMove", "AddVisible", "AddAtt", "AddRangeAtt", "AddBeAtt", "AddRidable",
        "SetForbidReviveTime", "SetKillReplaceModel", "SetKillBind", "AddCanReviveTime", "SetModel", "ResetModel",
        "AddModelScale", "AddHate", "AddSkillExp", "RemoveFromHateList", "CheckTaskFinished", "AddHpReg", "AddMpReg",
        "AddHpRegRate", "AddMpRegRate", "AddAbsorbMp", "AddAbsorbHp", "AddUltraHeal", "AddUltraHealRate",
        "AddUltraDmg", "AddBreakRate_Pre", "AddBreakRate_Loading", "AddUltraHate", "AddUltraHateRate", "AbsorbMp",
        "AddDmgPreReceive", "AddEffectResist", "AddEnjoy", "GetPetClose", "AddPetClose", "AddPk", "AddExpRate",
        "AddNimbusRate", "AddMoneyRate", "GetItemSpace", "GetTaskItemSpace", "GetItemCount", "SelfLevel",
        "SelfGodLevel", "CanFeed", "PosCheck", "SelfAttLevMinusTargetLev", "CanReleasePet", "CanRecallPet", "Ride",
        "CanPetLevelUp", "CanAddSmallEffect", "CanForgetSkill", "CanAcceptTask", "IsInWarTimeArea", "IsInEctype",
        "IsInDungeon", "ForgetSkill", "AddSmallPetExp", "AddSmallPetExpRate", "AddSmallPetExpRandom", "AcceptTask",
        "MonsterGetHp", "MonsterGetDPS", "MonsterGetArmor", "GuildLevel", "GuildOfficial", "GuildBuildingLevel",
        "AddGuildContribute", "GuildContribute", "TodayGuildContribute", "TodayGuildContributeLeft", "AddGuildPoint",
        "GuildPoint", "GetGuildUserDataInt", "SetGuildUserDataInt", "AddDungeonTeamScore", "AddUserDungeonScore",
        "DungeonTeamLevel", "DungeonTeamRank", "GetEffectParam1", "GetEffectParam2",
    };
    return names;
}

}  // namespace game_expr
