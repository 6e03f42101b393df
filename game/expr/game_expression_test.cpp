/*
 * Compiles expression texts, runs them on creatures and compares values, error texts, display
 * texts and the state a run leaves in the engine. GetGameExpression hands out one shared object,
 * so its switches, rate and registered calls carry over between tests, and a test that changes a
 * switch or the rate sets it back. Release, self and item are set on the engine before a run; the
 * outermost run clears those three but leaves the targets, damages and created items for the
 * caller. The larger tests put one instance through several evaluation forms and take the general
 * one as the yardstick.
 */
#include "game_expression.h"

#include "expr_test_fixture.h"
#include "game_expr_impl.h"
#include "gs_guild_test_util.h"
#include "gs_item_containers.h"
#include "gs_item_instance.h"
#include "gs_skill_effect.h"
#include "qv_decl_shared_events.h"
#include "qv_mem_packet.h"
#include "res_expr.h"

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

using expr_test::ExprTest;
using qv_base::QvExprValue;

namespace {

// The set drops duplicates, so a size equal to the vector's proves that no name is listed twice.
// Adding or removing a function means changing both counts.
TEST(CGameExpression, RegistersEveryNamedFunctionOnceInOrder) {
    const std::vector<const char*>& names = game_expr::RegisteredNames();
    EXPECT_EQ(names.size(), 212u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 212u);
    CGameExpression* engine = GetGameExpression();
    EXPECT_TRUE(engine->IsRegistered());
    // The resource side reaches the very same object through its base class, so functions
    // registered here are available to expressions compiled there.
    EXPECT_EQ(&GetResExprManager(), static_cast<qv_base::QvExprManager*>(engine));
    // Every name compiles as a call (its count rule aside).
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // A bare name is a call without arguments. Functions that need some are refused, and then
        // the error has to quote the name, as in 'AddExp' takes 1 argument, not 0; any other error
        // fails the test.
        qv_base::QvExpr* e = engine->Compile(name);
        const std::string error = e ? "" : engine->GetErrorText();
        EXPECT_TRUE(e != nullptr || error.find(std::string("'") + name + "'") != std::string::npos) << error;
        if (e) engine->ReleaseExpr(e);
    }
}

TEST(CGameExpression, SecondRegistrationDoesNothing) {
    CGameExpression* engine = GetGameExpression();
    qv_test::ScopedLogCapture log{qv_test::ScopedLogCapture::Where::BaseOnly};
    std::string text;
    // The only evidence looked at is the log: every record written during the second call is
    // appended, so a single message about a repeated name would make the text non-empty.
    log.Recorder().onAppend = [&text](const qv_base::QvLogRecord& r) { text += r.m_strMessage; };
    engine->RegisterCalls();
    EXPECT_EQ(text, "");
}

// Creating by class name gives a separate engine that the caller owns. Its function table is empty
// until RegisterCalls, so even Level, which the shared engine knows, does not compile on it.
TEST_F(ExprTest, TheClassRegistryMakesAnInstanceWithoutFunctions) {
    const qv_base::QvClassType* type = qv_base::QvClassType::Find("CGameExpression");
    ASSERT_NE(type, nullptr);
    std::unique_ptr<qv_base::QvObject> made(type->CreateObject());
    auto* other = dynamic_cast<CGameExpression*>(made.get());
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(other->IsRegistered());
    EXPECT_EQ(other->Compile("Level"), nullptr);
}

TEST(SExprTarget, ValidityAndCreatureByKind) {
    CGameCreature creature;
    struct Case {
        int32_t kind;
        bool withCreature;
        bool valid;
        bool hasCreature;
    };
    // Kinds 0 and 10 are valid without a creature; 1, 3 and 9 are not. Being valid does not mean a
    // creature is handed out: kinds 2 and 13 carry a pointer here and still return null, while 1
    // and 12 return it.
    const Case cases[] = {
        {0, false, true, false}, {1, false, false, false}, {1, true, true, true},  {2, true, true, false},
        {3, false, false, false}, {9, false, false, false}, {10, false, true, false}, {12, true, true, true},
        {13, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const SExprTarget t = SExprTarget::Creature(c.withCreature ? &creature : nullptr, c.kind);
        EXPECT_EQ(t.IsValid(), c.valid);
        EXPECT_EQ(t.GetCreatureTarget() != nullptr, c.hasCreature);
    }
}

TEST(SExprTarget, WireFormRoundTripsAndRefusesShortPackets) {
    qv_base::QvMemPacket out;
    out.BeginWrite();
    SExprTarget pos = SExprTarget::Pos(1.5f, -2.0f, 3.0f);
    ASSERT_TRUE(pos.Serialize(&out, nullptr));
    SExprTarget none = SExprTarget::Creature(nullptr, 4);
    ASSERT_TRUE(none.Serialize(&out, nullptr));
    const std::vector<uint8_t> bytes(out.GetBuffer(), out.GetBuffer() + out.GetContentBytes());
    // A position target takes a kind byte and three floats, 13 bytes; a creature target takes a
    // kind byte and four more, 5 bytes. That makes 18 in total, and since the sizes differ, the
    // reader has to take the kind first to know how much follows.
    ASSERT_EQ(bytes.size(), 1u + 12u + 1u + 4u);

    qv_base::QvMemPacket in;
    ASSERT_TRUE(in.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0));
    in.BeginRead();
    SExprTarget a;
    SExprTarget b;
    ASSERT_TRUE(a.Serialize(&in, nullptr));
    ASSERT_TRUE(b.Serialize(&in, nullptr));
    EXPECT_EQ(a.m_nKind, 2);
    EXPECT_FLOAT_EQ(a.m_fPos[1], -2.0f);
    // A null creature does not reset the kind: 4 comes back as 4, with the pointer still null.
    EXPECT_EQ(b.m_nKind, 4);
    EXPECT_EQ(b.m_pCreature, nullptr);

    qv_base::QvMemPacket cut;
    // Five bytes hold the kind and the first float only, so reading stops inside the position and
    // must report failure instead of a half-filled target.
    ASSERT_TRUE(cut.LoadData(bytes.data(), 5, nullptr, 0));
    cut.BeginRead();
    SExprTarget c;
    EXPECT_FALSE(c.Serialize(&cut, nullptr));
}

// Fixes the byte layout as well as the round trip: the target fills bytes 0 to 3, the flags start
// at byte 4 with the low byte first, and the health percentage sits at byte 6. The negative amount
// shows that the sign survives.
TEST(SDamageInfo, WireFormIsThreeWords) {
    SDamageInfo info;
    info.m_dwTarget = 7;
    info.m_wFlags = 0x41;
    info.m_cHpPercent = 55;
    info.m_nAmount = -120;
    qv_base::QvMemPacket out;
    out.BeginWrite();
    ASSERT_TRUE(info.Serialize(&out));
    ASSERT_EQ(out.GetContentBytes(), 12);
    const uint8_t* b = out.GetBuffer();
    EXPECT_EQ(b[4], 0x41);
    EXPECT_EQ(b[6], 55);
    qv_base::QvMemPacket in;
    ASSERT_TRUE(in.LoadData(b, 12, nullptr, 0));
    in.BeginRead();
    SDamageInfo back;
    ASSERT_TRUE(back.Serialize(&in));
    EXPECT_EQ(back.m_dwTarget, 7u);
    EXPECT_EQ(back.m_wFlags, 0x41);
    EXPECT_EQ(back.m_cHpPercent, 55);
    EXPECT_EQ(back.m_nAmount, -120);
}

// ---- the run protocol ----

TEST_F(ExprTest, NullInstanceLeavesTheContextAlone) {
    CReleaseAction release;
    engine->m_pRelease = &release;
    engine->m_pSelf = user;
    EXPECT_EQ(engine->RunExprInst(nullptr, SExprTarget::Creature(user), SExprTarget{}, 0), nullptr);
    EXPECT_EQ(engine->m_pRelease, &release);
    EXPECT_EQ(engine->m_pSelf, user);
    // With a null instance no run takes place, so nothing has cleared these. The release is a
    // local and must not stay reachable from the shared engine.
    engine->m_pRelease = nullptr;
    engine->m_pSelf = nullptr;
}

TEST_F(ExprTest, OutermostRunClearsTheContextAndKeepsTargets) {
    CReleaseAction release;
    CItemInstance item(5001);
    engine->m_pRelease = &release;
    engine->m_pSelf = user;
    engine->m_pItem = &item;
    // The 20 is the npc's level: Level reads the creature target, not the self set above.
    // Afterwards the three context pointers are gone while the target remains, which is what lets
    // a caller inspect it.
    EXPECT_EQ(RunInt("Level", npc), 20);
    EXPECT_EQ(engine->m_pRelease, nullptr);
    EXPECT_EQ(engine->m_pSelf, nullptr);
    EXPECT_EQ(engine->m_pItem, nullptr);
    EXPECT_EQ(engine->GetTarget_Creature().GetCreatureTarget(), npc);
}

TEST_F(ExprTest, PositionTargetOnlyOfKindTwo) {
    qv_base::QvExpr* e = Compile("Now");
    SExprTarget odd = SExprTarget::Pos(1, 2, 3);
    odd.m_nKind = 1;
    engine->RunExprInst(e, SExprTarget{}, odd, 0);
    // A position passed with another kind is dropped and the stored target becomes kind 0; its
    // coordinates alone do not make it usable.
    EXPECT_EQ(engine->GetTarget_Pos().m_nKind, 0);
    // The point is chosen for the check that follows: from (10, 10) to (13, 14) the offsets are 3
    // and 4, so the distance is a whole 5.
    engine->RunExprInst(e, SExprTarget{}, SExprTarget::Pos(13, 14, 0), 0);
    EXPECT_EQ(engine->GetTarget_Pos().m_nKind, 2);
    // Distance falls back to the position target without a creature.
    EXPECT_EQ(engine->RunExprInst(Compile("Distance(10, 10)"), SExprTarget{}, SExprTarget::Pos(13, 14, 0), 0)->i, 5);
}

// A call that starts a run of its own (as a listener of a script event may).
class CNestedRun final : public qv_base::QvExprManager::ExprCall {
public:
    CNestedRun() : ExprCall("TestNestedRun") {}
    // Notes the release it was entered with, puts its own in place and runs the nested expression,
    // then notes what that run left in the engine. The tests set nested and target beforehand and
    // read the recorded pointers after the outer run has returned.
    bool OnCall(qv_base::QvExpr*, int, QvExprValue**, QvExprValue* result) override {
        CGameExpression* engine = GetGameExpression();
        seenRelease = engine->m_pRelease;
        // Overwritten on purpose and not put back here: finding the outer release again after the
        // nested run proves that the engine restored it.
        engine->m_pRelease = &inner;
        engine->RunExprInstFor(nested, target, SExprTarget{}, 0);
        afterRelease = engine->m_pRelease;
        afterSelf = engine->m_pSelf;
        // Type and value are both written, since the caller reads the value according to the type.
        result->type = qv_base::QV_EXPR_INT;
        result->i = 1;
        return true;
    }
    // Borrowed, like the target: the call is static and keeps these pointers after a test ends, so
    // each test that uses it has to set them again to its own objects.
    qv_base::QvExpr* nested = nullptr;
    CGameCreature* target = nullptr;
    CReleaseAction inner;
    CReleaseAction* seenRelease = nullptr;
    CReleaseAction* afterRelease = nullptr;
    CGameCreature* afterSelf = nullptr;
};

// The one instance registered (a name is filed once per process).
CNestedRun& NestedRunCall() {
    // The manager is given the address of this object, so it has to live as long as the shared
    // engine does; a local in a test would leave a dangling entry behind.
    static CNestedRun call;
    GetGameExpression()->RegisterCall(&call);
    return call;
}

TEST_F(ExprTest, NestedRunRestoresTheOuterRelease) {
    CNestedRun& call = NestedRunCall();
    call.nested = Compile("Level");
    call.target = monster;
    CReleaseAction outer;
    engine->m_pRelease = &outer;
    engine->m_pSelf = user;
    EXPECT_EQ(RunInt("TestNestedRun", npc), 1);
    EXPECT_EQ(call.seenRelease, &outer);
    EXPECT_EQ(call.afterRelease, &outer);
    // Self is not brought back the way the release is. A call that starts a run of its own finds
    // it null afterwards and has to save it beforehand if it still needs it.
    EXPECT_EQ(call.afterSelf, nullptr);
    EXPECT_EQ(engine->m_pRelease, nullptr);
}

// Everything a run shows: the value (floats by their bits) or the error text.
std::string Outcome(const QvExprValue* v, const char* error) {
    if (!v) return std::string("error:") + error;
    switch (v->type) {
        case qv_base::QV_EXPR_BOOL: return "bool:" + std::to_string(v->i);
        case qv_base::QV_EXPR_INT: return "int:" + std::to_string(v->i);
        case qv_base::QV_EXPR_FLOAT: {
            uint32_t bits;
            memcpy(&bits, &v->f, sizeof bits);
            return "float:" + std::to_string(bits);
        }
        default: return "type:" + std::to_string(v->type) + ":" + v->GetText();
    }
}

// What a run leaves besides its value: the targets, the damage list, the
// created items and the release, self and item of the caller.
struct RunFrame {
    std::string outcome;
    int32_t creatureKind = -1;
    CGameCreature* creature = nullptr;
    int32_t posKind = -1;
    float pos[3] = {};
    // Starts at 99 instead of 0, so a frame whose list sizes were not filled in cannot pass the
    // later checks for empty lists.
    size_t damages = 99;
    size_t createdItems = 99;
    CReleaseAction* release = nullptr;
    CGameCreature* self = nullptr;
    CItemInstance* item = nullptr;
    // The position is compared byte by byte, in line with the bit patterns in the outcome: two
    // floats that print alike but differ in a bit count as different frames.
    bool operator==(const RunFrame& o) const {
        return outcome == o.outcome && creatureKind == o.creatureKind && creature == o.creature &&
               posKind == o.posKind && memcmp(pos, o.pos, sizeof pos) == 0 && damages == o.damages &&
               createdItems == o.createdItems && release == o.release && self == o.self && item == o.item;
    }
};

// Every kind of expression (a literal, typed reads and operators, a typed
// run handing over to the general rules, calls with effects) leaves the same
// value and the same frame whether the typed form runs it or not, run on its
// own or from inside another run, through either entry.
TEST_F(ExprTest, EveryExpressionKindLeavesTheSameFrameWithTheTypedFormOnOrOff) {
    // Level - Level is zero on any creature, so two of the texts meet a zero divisor, one in a
    // division and one in a remainder. Those are the cases a typed run cannot finish by itself.
    const char* const texts[] = {
        "1", "2.5", "Level", "Level >= 10 && Hp > MaxHp / 4", "!IsUser || Level < 5", "MaxHp * 1.5 > 100",
        "Level / (Level - Level)", "Level % (Level - Level) + 1", "Min(Level, 3)", "AddHp(0)", "Distance(10, 10)",
    };
    CNestedRun& call = NestedRunCall();
    const auto runOnce = [&](qv_base::QvExpr* e, bool nested, bool byCreature) {
        CReleaseAction caller;
        CItemInstance item(5001);
        // Has to come before the damage entry, because AddCreatureDamage returns null without a
        // creature target. The monster is also not the creature the runs use, so a target that was
        // not replaced shows up.
        engine->SetCreatureTarget(1, monster);
        (void)engine->AddCreatureDamage();   // a damage and an item of an earlier run
        (void)engine->KeepCreatedItem(std::make_unique<CItemInstance>(5001));
        engine->m_pRelease = &caller;
        engine->m_pSelf = user;
        engine->m_pItem = &item;
        RunFrame f;
        if (nested) {   // run from inside the call of an outer run
            call.nested = e;
            call.target = npc;
            // The outcome recorded here is that of the outer call, 1 on success, not the value of
            // the nested expression. What this mode compares is the frame that the nested run
            // leaves behind.
            const QvExprValue* v = engine->RunExprInstFor(Compile("TestNestedRun"), user, SExprTarget{}, 0);
            // The caller's release is a new local in each invocation, so the text holds whether it
            // was restored, as 0 or 1, and not its address.
            f.outcome = Outcome(v, engine->GetErrorText()) + " after " + std::to_string(int(call.afterRelease == &caller)) +
                        (call.afterSelf ? " self" : " no self");
        } else {
            const SExprTarget pos = SExprTarget::Pos(13, 14, 0);
            const QvExprValue* v = byCreature ? engine->RunExprInstFor(e, npc, pos, 0)
                                              : engine->RunExprInst(e, SExprTarget::Creature(npc, 3), pos, 0);
            f.outcome = Outcome(v, engine->GetErrorText());
        }
        // Everything is read before the cleanup below, which would otherwise erase the very
        // differences being looked for.
        f.creatureKind = engine->GetTarget_Creature().m_nKind;
        f.creature = engine->GetTarget_Creature().m_pCreature;
        f.posKind = engine->GetTarget_Pos().m_nKind;
        memcpy(f.pos, engine->GetTarget_Pos().m_fPos, sizeof f.pos);
        f.damages = engine->GetDamages().size();
        f.createdItems = engine->GetCreatedItemCount();
        f.release = engine->m_pRelease;
        f.self = engine->m_pSelf;
        f.item = engine->m_pItem;
        // The pointers refer to locals of this lambda and are cleared even when the run should
        // have done it. Freeing the created items lets the next invocation begin with exactly the
        // one it adds itself.
        engine->m_pRelease = nullptr;
        engine->m_pSelf = nullptr;
        engine->m_pItem = nullptr;
        engine->FreeCreatedItems();
        return f;
    };
    for (const char* text : texts) {
        qv_base::QvExpr* e = Compile(text);
        // Mode 0 passes the creature directly, mode 1 wraps it in a target of kind 3, and mode 2
        // goes through the nested call.
        for (int mode = 0; mode < 3; ++mode) {
            const bool nested = mode == 2, byCreature = mode == 0;
            // The general form goes first and supplies the expectation; the typed form follows on
            // the same instance. Ending with the switch on also leaves the shared engine as later
            // tests expect it.
            engine->EnableTypedForm(false);
            const RunFrame general = runOnce(e, nested, byCreature);
            engine->EnableTypedForm(true);
            const RunFrame typed = runOnce(e, nested, byCreature);
            EXPECT_TRUE(general == typed) << text << " mode " << mode << ": " << general.outcome << " / "
                                          << typed.outcome;
            if (!nested && e->HasTypedForm()) {   // AddHp adds a damage entry of its own
                // The damage and the item planted before the run are gone: an outermost run
                // empties both lists at its start, so the caller sees only what this run produced.
                EXPECT_EQ(typed.damages, 0u) << text;
                EXPECT_EQ(typed.createdItems, 0u) << text;
                EXPECT_EQ(typed.release, nullptr) << text;
                EXPECT_EQ(typed.self, nullptr) << text;
                EXPECT_EQ(typed.creature, npc) << text;
                EXPECT_EQ(typed.posKind, SExprTarget::KIND_POS) << text;
            }
        }
    }
    // Guards the loop above, whose stricter checks are skipped for an instance without a typed
    // form. If these texts lost theirs, the loop would still pass while checking much less.
    EXPECT_TRUE(Compile("Level >= 10 && Hp > MaxHp / 4")->HasTypedForm());
    EXPECT_TRUE(Compile("1")->HasTypedForm());
    EXPECT_FALSE(Compile("AddHp(0)")->HasTypedForm());
}

// From its second run on a creature, a constant or a comparison chain runs
// in place (one load per side from the creature) when nothing is left over
// from an earlier run: its value and the frame it leaves are those of the
// general rules, on every fixture creature, whatever an earlier run left in
// the targets, with a release, self and item set by the caller, and with the
// manager's result slot holding a text from an earlier evaluation.
TEST_F(ExprTest, ARunInPlaceLeavesTheFrameOfTheGeneralRules) {
    const char* const texts[] = {"7", "Level >= 10 && Hp > MaxHp / 4", "!IsUser || Level < 5", "Level",
                                 "MaxHp * 1.5 > 100"};
    CGameCreature* const creatures[] = {user, npc, monster};
    // Unlike the helper of the previous test, this one plants no damage and no created item,
    // because leftovers of that kind would keep a run from going in place. Only the targets and
    // the caller's context are filled with foreign values.
    const auto runOnce = [&](qv_base::QvExpr* e, CGameCreature* creature) {
        CReleaseAction caller;
        CItemInstance item(5001);
        engine->SetCreatureTarget(1, monster);
        engine->SetPosTarget(1, 2, 3);
        engine->m_pRelease = &caller;
        engine->m_pSelf = user;
        engine->m_pItem = &item;
        RunFrame f;
        // The position argument is an empty target, so the (1, 2, 3) stored above has to give way
        // exactly as it does under the general rules.
        const QvExprValue* v = engine->RunExprInstFor(e, creature, SExprTarget{}, 0);
        f.outcome = Outcome(v, engine->GetErrorText());
        f.creatureKind = engine->GetTarget_Creature().m_nKind;
        f.creature = engine->GetTarget_Creature().m_pCreature;
        f.posKind = engine->GetTarget_Pos().m_nKind;
        memcpy(f.pos, engine->GetTarget_Creature().m_fPos, sizeof f.pos);
        f.damages = engine->GetDamages().size();
        f.createdItems = engine->GetCreatedItemCount();
        f.release = engine->m_pRelease;
        f.self = engine->m_pSelf;
        f.item = engine->m_pItem;
        engine->m_pRelease = nullptr;
        engine->m_pSelf = nullptr;
        engine->m_pItem = nullptr;
        return f;
    };
    // Its result is a text, a type that none of the compared expressions yields.
    qv_base::QvExpr* text = Compile("\"text\"");
    for (const char* t : texts) {
        qv_base::QvExpr* e = Compile(t);
        for (CGameCreature* creature : creatures) {
            engine->EnableTypedForm(false);
            const RunFrame general = runOnce(e, creature);
            engine->EnableTypedForm(true);
            for (int run = 0; run < 3; ++run) {   // the first prepares, the later ones run in place
                // Runs just before the last repetition, so that the in-place run has to replace a
                // text result with its own number or boolean. Without it the slot would still hold
                // the matching type from the run before.
                if (run == 2) engine->RunExprInst(text, SExprTarget{}, SExprTarget{}, 0);
                const RunFrame typed = runOnce(e, creature);
                EXPECT_TRUE(general == typed) << t << " run " << run << ": " << general.outcome << " / "
                                              << typed.outcome;
            }
        }
    }
}

// A run in place tests the shared result slot's type and the context
// instead of storing them again: whatever an earlier run of another
// expression left there (a number of another type, another param) is
// replaced, so the value, its type and the removal flag are the run's own.
TEST_F(ExprTest, ARunInPlaceReplacesTheSlotTypeAndContextOthersLeft) {
    // The three expressions give a boolean, an integer and a float, so running one after another
    // changes the type held by the shared slot.
    qv_base::QvExpr* condition = Compile("Level >= 10 && Hp > MaxHp / 4");
    qv_base::QvExpr* constant = Compile("7");
    qv_base::QvExpr* number = Compile("MaxHp * 1.5");
    CGameCreature* const creatures[] = {user, npc, monster};
    for (CGameCreature* creature : creatures) {
        engine->EnableTypedForm(false);
        // Kept as a string, since the runs that follow reuse the slot this result lives in.
        const std::string expected = Outcome(engine->RunExprInstFor(condition, creature, SExprTarget{}, 0), "");
        engine->EnableTypedForm(true);
        for (qv_base::QvExpr* e : {condition, constant}) {
            (void)engine->RunExprInstFor(e, creature, SExprTarget{}, 0);   // kept from here on
        }
        struct Before {
            qv_base::QvExpr* other;
            uint32_t otherParam;
            uint32_t param;
        };
        // Each row is the run that goes first, its param, and the param of the condition after it.
        // {constant, 1, 0} goes from a removal to an apply run with another type in between;
        // {condition, 0, 1} and {condition, 1, 0} repeat the same instance, so that the param is
        // the only thing that changes.
        const Before befores[] = {{number, 0, 0}, {constant, 0, 0}, {number, 1, 1}, {constant, 1, 0},
                                  {condition, 0, 1}, {condition, 1, 0}};
        for (const Before& b : befores) {
            SCOPED_TRACE(std::to_string(b.otherParam) + " then " + std::to_string(b.param));
            ASSERT_NE(engine->RunExprInstFor(b.other, creature, SExprTarget{}, b.otherParam), nullptr);
            const qv_base::QvExprValue* v = engine->RunExprInstFor(condition, creature, SExprTarget{}, b.param);
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(v->type, qv_base::QV_EXPR_BOOL);
            // The value is checked before the constant runs below, because both results come out
            // of the same slot.
            EXPECT_EQ(Outcome(v, ""), expected);
            EXPECT_EQ(IsRemovalRun(condition), b.param != 0);
            // The constant in place after the chain: an integer again.
            const qv_base::QvExprValue* k = engine->RunExprInstFor(constant, creature, SExprTarget{}, b.param);
            ASSERT_NE(k, nullptr);
            EXPECT_EQ(Outcome(k, ""), "int:7");
            EXPECT_EQ(IsRemovalRun(constant), b.param != 0);
        }
    }
}

// Works in three stages. First the registered functions are matched against the two lists of
// names; then the fixture creatures get differing attributes; last, each text runs on four targets
// as tree, flat form and typed form, and value or error and the remaining Hp must agree with the
// tree.
TEST_F(ExprTest, DirectStepsAgreeWithOnCallOnEveryFixtureCreature) {
    // The functions the flat form runs as one step: reads of the context's
    // creature, user, caster or release, and maps of one argument.
    const std::set<std::string> reads = {
        "Level", "Hp", "MaxHp", "Mp", "Money", "SelfGodLevel", "GetPetClose", "GetItemSpace", "GetTaskItemSpace",
        "UserPkState", "Party", "Points", "WeaponType", "WeaponLevel", "NpcId", "Sex", "BankMoney", "IsAttackState",
        "IsNpc", "IsUser", "IsPet", "IsInWarTimeArea", "IsInEctype", "IsInDungeon", "GuildLevel", "GuildOfficial",
        "GuildContribute", "TodayGuildContribute", "TodayGuildContributeLeft", "GuildPoint", "SelfLevel", "ActorDPS",
        "UltraHeal", "BaseDmg", "EffParam1", "EffParam2",
    };
    const std::set<std::string> maps = {"MonsterGetHp", "MonsterGetDPS", "MonsterGetArmor", "BossDPS", "HealPS",
                                        "BaseArmor", "DmgMin", "DmgMax"};
    // Exactly these have a direct form, and every one has its typed form.
    for (const char* name : game_expr::RegisteredNames()) {
        SCOPED_TRACE(name);
        const qv_base::QvExprManager::ExprCall* call = engine->FindCall(name);
        ASSERT_NE(call, nullptr);
        const auto direct = call->GetDirect();
        // Integers and booleans share one typed reader and floats have their own, so which pointer
        // must be set depends on the declared type.
        const bool typedRead = direct.type == qv_base::QV_EXPR_INT || direct.type == qv_base::QV_EXPR_BOOL
                                   ? direct.readInt != nullptr
                                   : direct.type == qv_base::QV_EXPR_FLOAT && direct.readFloat != nullptr;
        // Comparing with the count works in both directions: a listed function has to offer a
        // direct read, and an unlisted one must not. Together with the next check it also means
        // that no read has just the untyped reader. A function given a direct form has to be added
        // to its list.
        EXPECT_EQ(direct.resolve && (direct.read || typedRead), reads.count(name) == 1);
        EXPECT_EQ(direct.resolve && typedRead, reads.count(name) == 1);
        EXPECT_EQ(direct.map != nullptr, maps.count(name) == 1);
        EXPECT_EQ(direct.map && direct.mapInt && direct.type == qv_base::QV_EXPR_INT, maps.count(name) == 1);
    }

    // Fixture creatures that differ in every attribute read.
    CTestGuildSystem guilds;
    CGuild& guild = *guilds.MakeGuild(1, 4);
    guilds.MakeTerritory(1)->AddGuildPoints(77);
    SGuildMember member;
    member.m_nOfficial = 2;
    member.m_nContribute = 900;
    user->SetGuild(&guild, &member);
    SetGuildDailyContributeLimit(50);
    user->SetBankMoney(12345);
    user->GetEquipments()->SetEquipment(0, GetItemSystem()->CreateItem(5001, 0, 0, 9));
    user->GetAttr().Sex = 1;
    user->GetAttr().Points = 6;
    user->GetAttr().GodLevel = 3;
    user->GetAttr().Dps = {120, 30, 110};
    user->GetAttr().Str = {80, 5, 100};
    // The values differ between fields and between creatures, for example level 33 beside Hp 17,
    // so a step that reads the wrong field or the wrong creature gives a number other than the
    // tree's.
    npc->GetAttr().Level = 33;
    npc->GetAttr().Hp = 17;
    npc->GetAttr().Party = 2;
    npc->GetAttr().UltraHeal = {40, 2, 100};
    npc->SetMaster(user, 0);
    monster->GetAttr().Mp = 1;
    monster->GetAttr().Dps = {-5, 0, 100};
    CReleaseAction release;
    release.m_pCaster = npc;
    release.m_nEffectParam[0] = 8;
    release.m_nEffectParam[1] = -9;

    std::vector<std::string> texts;
    std::set<std::string> optional;   // texts the compile may refuse
    for (const std::string& name : reads) {
        texts.push_back(name);
        texts.push_back(name + " * 3 - " + name + " / 2");
        texts.push_back(name + "(1)");   // with arguments: OnCall (or the compile refuses it)
        // Refers to the text just pushed, the one with an argument. Functions that take none, such
        // as Level, reject it at compile time, so only these may be missing later.
        optional.insert(texts.back());
    }
    for (const std::string& name : maps) {
        // The arguments cover an integer read, zero, a negative, two fractions, a text, a computed
        // float and a boolean, because the direct map has to convert each just as the ordinary
        // call does.
        for (const char* arg : {"Level", "0", "-7", "2.9", "300.7", "\"x\"", "MaxHp / 3.0", "IsUser"})
            texts.push_back(name + "(" + arg + ")");
        optional.insert(name + "(\"x\")");
    }
    // Level - 33 is zero for the npc, whose level was set to 33 above, so one text meets a zero
    // divisor on that creature and the map functions get 0 there. MaxHp - MaxHp and Level - Level
    // + 0.0 bring an integer and a float zero on any creature.
    texts.insert(texts.end(), {
        "Level >= 10 && Hp > MaxHp / 4",
        "(DmgMin(ActorDPS) + DmgMax(ActorDPS)) / 2 + BaseDmg * 1.5",
        "IsUser && BankMoney > 100 || SelfLevel + EffParam1 * EffParam2",
        "Level + TestNestedRun + Level + Hp",   // the nested run moves the target
        "Hp + AddHp(5) + Hp",                    // an ordinary call changes what the next read sees
        // Every operator of the typed form, and the cases it hands to the flat form.
        "-Level + -Hp - -IsUser + !IsNpc + !(MaxHp * 0.0) + -(Hp * 0.5)",
        "Level % 7 * (Hp + 3 - Mp) - Level / (Level - 33) + Hp % (Level - 33)",
        "Level * 0.5 > Hp / 3.0 || Level * 2 <= Hp && MaxHp != Hp == IsUser",
        "Hp / (MaxHp - MaxHp) + 1",
        "MaxHp / (Level - Level + 0.0)",
        "IsUser || BankMoney",   // the user read resolves nothing on an NPC
        "DmgMin(Level - 33) + DmgMax(IsUser) + HealPS(Hp % 1000)",
    });
    // The static call still holds pointers from whichever test used it last, so both are set to
    // this fixture's objects before any text containing TestNestedRun runs.
    CNestedRun& nested = NestedRunCall();
    nested.nested = Compile("Mp");
    nested.target = monster;

    struct Target {
        const char* name;
        CGameCreature* creature;
        bool release;
    };
    // The npc runs without a release and the last row without a creature, so reads that depend on
    // either one fail. Error texts are part of the outcome, which means that all forms must fail
    // alike.
    const Target targets[] = {{"user", user, true}, {"npc", npc, false}, {"monster", monster, true},
                              {"none", nullptr, true}};
    int compared = 0;
    for (const std::string& text : texts) {
        qv_base::QvExpr* e = engine->Compile(text.c_str());
        EXPECT_TRUE(e || optional.count(text) == 1) << text << ": " << engine->GetErrorText();
        if (!e) continue;
        for (const Target& t : targets) {
            SCOPED_TRACE(text + " on " + t.name);
            // The tree, the flat form alone, the typed form where it applies.
            std::string outcome[3];
            int32_t hp[3];
            // Form 0 has both switches off and walks the tree, 1 turns on the flat form alone, and
            // 2 adds the typed form.
            for (int form = 0; form < 3; ++form) {
                // Some texts call AddHp and change the creature. Without resetting Hp, the second
                // form would start from the value the first one left, and the comparison would
                // report a difference that is not one.
                user->GetAttr().Hp = 600;
                npc->GetAttr().Hp = 17;
                monster->GetAttr().Hp = 600;
                engine->EnableFlatForm(form != 0);
                engine->EnableTypedForm(form == 2);
                // Needed for each form, since the run before has cleared it.
                engine->m_pRelease = t.release ? &release : nullptr;
                const QvExprValue* v = engine->RunExprInstFor(e, t.creature, SExprTarget{}, 0);
                outcome[form] = Outcome(v, engine->GetErrorText());
                // Records the side effect next to the value: a form that called AddHp twice or not
                // at all could still return the expected result.
                hp[form] = t.creature ? t.creature->GetAttr().Hp : 0;
            }
            EXPECT_EQ(outcome[1], outcome[0]);
            EXPECT_EQ(outcome[2], outcome[0]);
            EXPECT_EQ(hp[1], hp[0]);
            EXPECT_EQ(hp[2], hp[0]);
            ++compared;
        }
        engine->ReleaseExpr(e);
    }
    // The switches belong to the shared engine, so later tests would run in whatever form is left
    // here.
    engine->EnableFlatForm(true);
    engine->EnableTypedForm(true);
    // Guards against a loop that skips nearly everything. Each of the 36 reads has two texts that
    // must compile, each of the 8 maps has seven, and 12 are written out: 72 + 56 + 12 = 140,
    // times 4 targets is at least 560 comparisons.
    EXPECT_GE(compared, 4 * (int(reads.size()) * 2 + int(maps.size()) * 7 + 12));
    // Guild and member are locals of this test, while the user belongs to the fixture and lives
    // on.
    user->SetGuild(nullptr, nullptr);
}

TEST_F(ExprTest, ARefusedCallFailsTheRunWithItsName) {
    EXPECT_FALSE(Ok("BankMoney", monster));
    // The message carries the function name in quotes and ends with two line feeds, the same
    // ending the compile errors have.
    EXPECT_STREQ(engine->GetErrorText(), "\xD6\xB4\xD0\xD0'BankMoney'\xB4\xED\xCE\xF3\n\n");
    EXPECT_FALSE(Ok("Level", nullptr));
}

TEST_F(ExprTest, CreatureLeavingTheWorldClearsTheTarget) {
    // The engine keeps its creature target after a run, so it depends on this event to let go of a
    // creature that leaves. The monster leaving must not touch the target, as only the stored
    // creature counts.
    broadcast.AddListener(&g_evcre_leave_world, engine, &CGameExpression::OnCreatureLeaveWorld);
    EXPECT_TRUE(Ok("Level", npc));
    monster->OnLeaveWorld(0);
    EXPECT_EQ(engine->GetTarget_Creature().m_nKind, 1);
    npc->OnLeaveWorld(0);
    EXPECT_EQ(engine->GetTarget_Creature().m_nKind, 0);
}

TEST_F(ExprTest, DamageListIsBoundedAndNeedsACreature) {
    // Run for its side effect: it leaves the npc as creature target, which the direct calls to
    // AddCreatureDamage need.
    EXPECT_TRUE(Ok("Level", npc));
    engine->ClearDamages();
    // Runs MAX_DAMAGES - 1 times, so the limit is reached one entry before the constant. The next
    // call gets null and a log message, and callers have to be ready for that null.
    for (size_t i = 0; i + 1 < CGameExpression::MAX_DAMAGES; ++i) ASSERT_NE(engine->AddCreatureDamage(), nullptr);
    EXPECT_EQ(engine->AddCreatureDamage(), nullptr);
    EXPECT_TRUE(Logged("more than 4999 damage entries"));
    // An expression that would pass the bound fails instead of asserting.
    EXPECT_TRUE(Ok("AddHp(-1)", npc));
    // The list was full before the run and holds one entry after it: the run emptied it first, and
    // AddHp(-1) then added its own.
    EXPECT_EQ(engine->GetDamages().size(), 1u);
    engine->ClearDamages();
    // The list is empty now, so the null that follows comes from the missing creature and not from
    // the limit.
    engine->SetCreatureTarget(0, nullptr);
    EXPECT_EQ(engine->AddCreatureDamage(), nullptr);
}

// ---- texts ----

TEST_F(ExprTest, ConditionAndActionTexts) {
    struct Case {
        const char* expr;
        const char* text;
    };
    // The texts show converted values. Points > 4 becomes points>=5, the next whole number.
    // AddMoney(12345) splits into 12345 / 10000 = 1, then 2345 / 100 = 23, and 45 left over, each
    // followed by its own icon; parts that are zero are left out, so 45 shows a single coin and 0
    // gives an empty text.
    const Case cases[] = {
        {"Level >= 10", "level>=10"},
        {"Level <= 3", "level<=3"},
        {"Level", ""},
        {"Min(3, 2.5)", ""},
        {"Sex == 1", "gender woman"},
        {"Points > 4", "points>=5"},
        {"IsUser == 0", "notuser"},
        {"IsBack == 1", "back"},
        {"AddExp(100)", "exp 100"},
        {"AddMoney(12345)",
         "<Item type=\"TEXT\" text=\"1\"/><Item type=\"IMAGE\"><Image File=\"ic_gold\" /></Item><Item type=\"TEXT\" "
         "text=\"23\"/><Item type=\"IMAGE\"><Image File=\"ic_ag\" /></Item><Item type=\"TEXT\" text=\"45\"/><Item "
         "type=\"IMAGE\"><Image File=\"ic_cu\" /></Item>"},
        {"AddMoney(45)", "<Item type=\"TEXT\" text=\"45\"/><Item type=\"IMAGE\"><Image File=\"ic_cu\" /></Item>"},
        {"AddMoney(0)", ""},
        {"AddCredit(3, 20)", "credit Guard 20"},
        {"AddStr(5)", "+ 5 STR"},
        {"AddDmg(1, 20)", "+ 20 fireDMG"},
        {"AddSpeedRate(0.29)", "+ 28% SPEED"},
        {"AddHitRate(0.05)", "+ 0.05% HIT"},
        {"AddDeltaCriticalRate(0, 0.5)", "+ % phyCRIT"},
        {"AddMove(1)", "AddMovable"},
        {"AddMove(-1)", "UnAddMovable"},
        {"AddMove(0)", ""},
        {"AddHp(-30)", "hp -30"},
        {"AddHpByRate(0.25)", "hp 25.0%"},
        {"RemoveSpecialEffects(3)", "remove xx"},
        {"AddEffect(300, 30)", "buff 30/30 and 0"},
        {"AddItem(5001, 3)",
         "<Item type=\"IMAGE\" strParam=\"i=5001;\"><Image File=\"ic_sword\"/></Item><Item type=\"IMAGE\" "
         "text=\" Sword X3\" strParam=\"i=5001;\"><Image File=\"ky_004\" Source=\"38,71,111,32\"/></Item>"},
        {"AddItemEx(5001, 4, 9, 1)",
         "<Item type=\"IMAGE\" strParam=\"i=5001;c=5;L=4;b=1;att=9;\"><Image File=\"ic_sword\"/></Item><Item "
         "type=\"IMAGE\" text=\" Sword\" strParam=\"i=5001;c=5;L=4;b=1;att=9;\"><Image File=\"ky_004\" "
         "Source=\"38,71,111,32\"/></Item>"},
        {"WeaponType == 1", "weapon sword"},
        {"ResetModel", "ResetUserModel"},
    };
    // Rates are not formatted alike: 0.29 has no exact binary form and appears as 28%, cut and not
    // rounded, 0.25 for AddHpByRate becomes 25.0%, and AddHitRate prints 0.05 as it stands.
    // Changing one shared format would break the others.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(Text(c.expr), c.text);
    }
    // Texts that refuse their arguments stop the whole text.
    EXPECT_EQ(Text("AddCredit(4, 20)"), "<failed>");
    // A refusal is not the same as an empty text: AddMoney(0) succeeds with nothing to show,
    // whereas here no text is produced at all.
    EXPECT_EQ(Text("AddHate(2, 5)"), "<failed>");
    EXPECT_EQ(Text("AddEffect(999)"), "<failed>");
}

TEST_F(ExprTest, RewardTextsShowTheRate) {
    // The rate scales the displayed amount, 100 * 1.5 = 150, and is added in brackets as a
    // percentage.
    engine->m_fRate = 1.5f;
    EXPECT_EQ(Text("AddExp(100)"), "exp 150 (150%)");
    EXPECT_EQ(Text("AddNimbus(100)"), "nimbus 150 (150%)");
    EXPECT_EQ(Text("AddCredit(3, 10)"), "credit Guard 15 (150%)");
    // Restores the shared engine for later tests and also shows that the bracketed percentage
    // disappears at a rate of 1.
    engine->m_fRate = 1.0f;
    EXPECT_EQ(Text("AddNimbus(100)"), "nimbus 100");
}

TEST_F(ExprTest, ListTextJoinsWithNewlines) {
    qv_base::QvExprList* list = engine->CompileList("AddExp(5);AddStr(2)");
    ASSERT_NE(list, nullptr);
    char buf[128];
    // Asked for before the list has run, so the text comes from the compiled pieces and not from
    // their results; the user's strength changes only with the run below.
    ASSERT_TRUE(engine->GetListText(list, buf, sizeof buf));
    EXPECT_STREQ(buf, "exp 5\n+ 2 STR");
    EXPECT_NE(engine->RunExpr(list, SExprTarget::Creature(user), SExprTarget{}, 0), nullptr);
    EXPECT_EQ(user->GetAttr().Str.m_nAdd, 2);
    // A compiled list belongs to the caller and goes back to the engine that made it.
    engine->DeleteList(list);
}

// ---- compile-time argument checks ----

TEST_F(ExprTest, CompileErrorsNameTheFunction) {
    struct Case {
        const char* expr;
        const char* message;
    };
    // The wording follows the count rule: an exact number, a lower bound or a range, with the
    // singular for 1. Max(1, AddExp) and SelfLevel + AddMove(1, 2) show that a call inside a
    // larger expression is checked as well, and that the inner function is the one named.
    const Case cases[] = {
        {"AddExp(1, 2)", "'AddExp' takes 1 argument, not 2"},
        {"AddExp", "'AddExp' takes 1 argument, not 0"},
        {"Min", "'Min' takes at least 1 argument, not 0"},
        {"AddDmg(3)", "'AddDmg' takes at least 2 arguments, not 1"},
        {"AddItemEx(1, 2, 3, 4, 5)", "'AddItemEx' takes 1 to 4 arguments, not 5"},
        {"Level(3)", "'Level' takes 0 arguments, not 1"},
        {"SelfLevel + AddMove(1, 2)", "'AddMove' takes 1 argument, not 2"},
        {"AddStr(\"five\")", "'AddStr': argument 1 must be a number"},
        {"AddDmg(1, 'x')", "'AddDmg': argument 2 must be a number"},
        {"GetGuildUserDataInt(5)", "'GetGuildUserDataInt': argument 1 must be a text"},
        {"Max(1, AddExp)", "'AddExp' takes 1 argument, not 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(engine->Compile(c.expr), nullptr);
        // The two line feeds belong to the stored error text, so code that compares or prints it
        // has to expect them.
        EXPECT_EQ(std::string(engine->GetErrorText()), std::string(c.message) + "\n\n");
    }
    // A list with one bad piece compiles to nothing.
    EXPECT_EQ(engine->CompileList("AddExp(1);AddExp(1,2)"), nullptr);
    // Unknown names stay errors; computed arguments are checked when they run.
    EXPECT_EQ(engine->Compile("NoSuchCall(1)"), nullptr);
    // The type of Level + 1 is not a literal the compiler can judge, so the expression is accepted
    // here.
    EXPECT_NE(Compile("AddStr(Level + 1)"), nullptr);
}

}  // namespace
