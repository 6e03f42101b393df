// The action and damage dispatch on the headless presentation: the damage
// table as recorded floating numbers, the wait for the hit, the action kinds
// the game actions get, and what missiles, path weapons and area effects do
// with the hits they carry.
#include "present.h"

#include "area_effect.h"
#include "game_user.h"
#include "gs_item_class.h"
#include "gs_item_system.h"
#include "gs_skill_class.h"
#include "gs_skill_system.h"
#include "missile.h"
#include "present_action_kinds.h"
#include "present_harness.h"
#include "present_tables.h"
#include "present_weapon.h"
#include "qv_clock.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_declarations.h"
#include "qv_event_test_util.h"
#include "res_language.h"
#include "res_loader.h"
#include "res_test_util.h"
#include "track_missile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using present_harness::CPresentHarness;
using present_harness::CRecordingActor;

// Ids double as the script's creature ids: SetUp enters 1, 7 and 1000. A number floats just when
// the user, or its combat pet, is one of the two sides, so kOther against kWolf is the pair that
// shows nothing.
constexpr uint32_t kUser = 1;
constexpr uint32_t kWolf = 7;
constexpr uint32_t kOther = 1000;

// Stands in for the float number display. It copies each number as it is handed over and reports
// success, so a test can read texts, kinds and colours long after the dispatch has returned.
class CRecordingSink final : public IFloatNumberSink {
public:
    std::vector<SFloatNumber> numbers;
    bool AddNumber(SFloatNumber& number) override {
        numbers.push_back(number);
        return true;
    }
};

// Collects the target id of each refresh event in the order raised, which lets a test check both
// how often the event came and for whom.
class CRefreshRecorder : public qv_base::QvObject {
public:
    std::vector<int32_t> ids;
    void OnRefresh(int32_t id) { ids.push_back(id); }
};

// At namespace scope because the sound seam is a plain function pointer and cannot carry the
// fixture. It therefore outlives a single test, and SetUp has to empty it.
std::vector<std::string> s_vecSounds;
void RecordSound(const char* file, const float pos[3]) {
    // The coordinates are cut to whole numbers and z is left out, so a recorded line reads like
    // "ActBao.wav 12,40".
    s_vecSounds.push_back(std::string(file) + " " + std::to_string(int(pos[0])) + "," + std::to_string(int(pos[1])));
}

// Builds a headless presentation with three creatures and routes its floating numbers, sounds, log
// text and refresh events into recorders. Tests drive it in two ways: by events sent on the
// broadcast, as the game would raise them, and by harness scripts that also move the clock.
struct DispatchTest : qv_test::EventSystemTest {
    std::unique_ptr<CPresentHarness> world;
    std::unique_ptr<qv_test::ScopedLogRecorder> log;
    std::string logText;
    // Output of the latest script alone, since Run empties it first. Use seen for anything that
    // spans several runs.
    std::vector<std::string> out;
    // Every actor line since the test last cleared it, without the indent.
    std::vector<std::string> seen;
    CRecordingSink sink;
    CRefreshRecorder refresh;

    void SetUp() override {
        // A failed declaration ends SetUp here with nothing built yet. TearDown still runs then,
        // so it has to cope with empty pointers.
        ASSERT_TRUE(qvDeclareAll());
        EventSystemTest::SetUp();
        log = std::make_unique<qv_test::ScopedLogRecorder>(*qv_base::GetLogger());
        // Messages are appended without a separator and kept until a test clears logText. A check
        // that a message is absent therefore covers everything since the last clear, the set-up
        // included.
        log->Recorder().onAppend = [this](const qv_base::QvLogRecord& record) { logText += record.m_strMessage; };
        // Built after the recorder, so whatever the presentation logs while it is being created is
        // captured as well.
        world = std::make_unique<CPresentHarness>(broadcast);
        world->Present().SetFloatNumberSink(&sink);
        world->Present().SetSoundPlayer(&RecordSound);
        s_vecSounds.clear();
        broadcast.AddListener(&g_evPresentBloodRefresh, &refresh, &CRefreshRecorder::OnRefresh);
        // Brings in the three creatures that the id constants name. The single tick lets them be
        // processed once before a test touches them.
        Run("enter 1\nenter 7\nenter 1000\ntick 1\n");
    }
    void TearDown() override {
        // The world goes first: missiles and actions that are still running report their hits
        // while they shut down, and they use release parameters that live in the skill rows
        // dropped next. The recorder goes after both, so their closing messages still have a place
        // to go.
        world.reset();
        GetSkillSystem()->Shutdown();
        log.reset();
        EventSystemTest::TearDown();
    }
    // Runs harness commands and expects none of them to fail; the script is printed if one does.
    // Each non-blank output line is also added to seen without its indent, so prefix checks there
    // can start at column 0.
    void Run(const std::string& script) {
        out.clear();
        std::istringstream in(script);
        EXPECT_EQ(world->RunScript(in, out), 0) << script;
        for (const std::string& line : out) {
            const size_t text = line.find_first_not_of(' ');
            if (text != std::string::npos) seen.push_back(line.substr(text));
        }
    }
    CPresent& Present() { return world->Present(); }
    CPresentCreature* Cre(uint32_t id) { return Present().GetPresentCreature(id); }
    // Raises a damage list the way the skill client does. The list is a local copy and the event
    // carries its bare address, so the pointer holds only until SendEvent returns and a receiver
    // has to copy the entries it wants to keep.
    void Damage(uint32_t launcher, std::vector<SSkillDamage> list) {
        broadcast.SendEvent(&g_evrelease_damage_list, int32_t(0), world->Creature(int32_t(launcher)),
                            static_cast<void*>(&list));
    }
    // Moves time through the script path, so it also replaces out and adds to seen. A test that
    // counts lines must clear seen before the tick it cares about.
    void Tick(uint32_t ms) { Run("tick " + std::to_string(ms) + "\n"); }
    // A skill row whose release shows with the given parameters.
    SReleaseParam& Skill(uint16_t id) {
        // The skill system takes ownership of the row, and the reference returned points into that
        // stored row. Tests can thus go on filling in parameters after the call, until TearDown
        // shuts the system down.
        auto row = std::make_unique<CSkillClass>();
        row->ID = id;
        CSkillClass* added = GetSkillSystem()->AddSkillClass(std::move(row));
        return added->m_ReleaseParam;
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

// ---- The damage table

TEST_F(DispatchTest, DamageResultsFloatByKindFlagsAndWhoIsInvolved) {
    // Expected texts are put together from the message table, not written out, so the test holds
    // for whichever language is loaded. The 5 is the hit count packed into the flags 0x5C1.
    const std::string hits = std::string("5") + GetMessageText("float_msg_hits");
    const std::string fullDodge = std::string(GetMessageText("float_msg_full")) + GetMessageText("float_msg_dodge");
    const std::string minParry = std::string(GetMessageText("float_msg_min")) + GetMessageText("float_msg_parry");
    // One expected number. The glyph width alone tells the two sizes apart, since 9 goes with a
    // height of 12 and 6 with a height of 8.
    struct Number {
        std::string text;
        uint32_t kind;
        uint32_t colour;
        float glyph;   // width; the height is 8 for 6 and 12 for 9
        bool pop;
    };
    struct Case {
        const char* name;
        uint32_t attacker, target, flags;
        int32_t value;
        std::vector<Number> numbers;
        bool refresh;
    };
    // Flags by example: 0x81 is a hit of kind 2 and 0xC1 a hit of kind 3. 0x5C1 adds 5 << 8 for
    // five hits, 0xC3 has dodge 1, 0xD9 has parry 3 and 0xE1 adds the critical bit. No row uses
    // kind 1, because such an entry would wait for its action and show nothing here.
    const Case cases[] = {
        {"user hits a monster, periodic", kUser, kWolf, 0x81, 37, {{"37", 0x800, 0xFFFFFF00, 6, false}}, true},
        {"monster hits the user", kWolf, kUser, 0xC1, 250, {{"-250", 0x1, 0xFFFF0000, 6, false}}, true},
        {"miss on the user", kWolf, kUser, 0xC0, 0, {{GetMessageText("float_msg_miss"), 0x40, 0xFF0000FF, 9, false}}, true},
        // A missed blow shows no number beside its miss, whatever its value.
        {"miss with a value shows the miss alone", kUser, kWolf, 0xC0, 12,
         {{GetMessageText("float_msg_miss"), 0x400, 0xFF0000FF, 9, false}}, true},
        {"hit count to the attacker", kUser, kWolf, 0x5C1, 0, {{hits, 0x200, 0xFFFFFF00, 9, false}}, true},
        {"hit count not to the target", kWolf, kUser, 0x5C1, 0, {}, true},
        {"full dodge", kWolf, kUser, 0xC3, 0, {{fullDodge, 0x40, 0xFFFFFF00, 9, false}}, true},
        {"partial parry by the target", kUser, kWolf, 0xD9, 0, {{minParry, 0x400, 0xFFFFFF00, 9, false}}, true},
        {"healing of the user", kWolf, kUser, 0xC1, -30, {{"+30", 0x1, 0xFF00FF00, 6, false}}, true},
        {"healing of another", kUser, kWolf, 0xC1, -30, {{"30", 0x400, 0xFF00FF00, 6, false}}, true},
        {"critical pops", kUser, kWolf, 0xE1, 99, {{"99", 0x400, 0xFFFFFF00, 6, true}}, true},
        {"kind 0 on the user is red", kWolf, kUser, 0x01, 10, {{"-10", 0x1, 0xFFFF0000, 6, false}}, true},
        // Kind 0 on another is no number, but its bar still refreshes.
        {"kind 0 on another", kUser, kWolf, 0x01, 10, {}, true},
        {"between two others", kOther, kWolf, 0xC1, 10, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.numbers.clear();
        refresh.ids.clear();
        // The log is emptied for each case, as the last check of the loop needs the error to come
        // from this very entry.
        logText.clear();
        Damage(c.attacker, {{c.target, c.flags, c.value}});
        // Has to stop the test on a mismatch, because the loop below indexes both lists with the
        // same counter.
        ASSERT_EQ(sink.numbers.size(), c.numbers.size());
        for (size_t i = 0; i < c.numbers.size(); ++i) {
            const SFloatNumber& got = sink.numbers[i];
            const Number& want = c.numbers[i];
            EXPECT_EQ(got.strText, want.text);
            EXPECT_EQ(got.dwKind, want.kind);
            EXPECT_EQ(got.dwColor, want.colour);
            EXPECT_EQ(got.fGlyphWidth, want.glyph);
            EXPECT_EQ(got.fGlyphHeight, want.glyph == 9 ? 12.0f : 8.0f);
            EXPECT_EQ(got.bPop, want.pop);
            EXPECT_EQ(got.fLife, 2.0f);
            EXPECT_EQ(got.fSpeed, 20.0f);
            // Over the target's head; the hit count over the attacker's.
            float top[3];
            Cre(want.kind == 0x200 ? c.attacker : c.target)->GetBodyPos(top, 1.0f, false);
            EXPECT_EQ(got.afPos[0], top[0]);
            EXPECT_EQ(got.afPos[2], top[2]);
        }
        // Exactly one refresh per entry, for the target, also in the rows that expect no number:
        // the health bar does not depend on whether something floats.
        EXPECT_EQ(refresh.ids, std::vector<int32_t>{int32_t(c.target)});
        // Compares two truths, so it checks both directions: the error must be logged for the one
        // row with an unusable kind and must be absent for all the others.
        EXPECT_EQ(Has(logText, "LOG_PROCESS_ERROR(false)"), std::string(c.name) == "kind 0 on another") << logText;
    }
}

TEST_F(DispatchTest, CriticalHitAddsTheSceneEffectAndTheSound) {
    const size_t effects = world->Scene().GetEffectCount();
    // 0xE1 is a critical hit of kind 3, which is shown as soon as it is received, so no action has
    // to be played first.
    Damage(kUser, {{kWolf, 0xE1, 5}});
    EXPECT_EQ(world->Scene().GetEffectCount(), effects + 1);
    // Looks the effect up by its name and by the id handed out last, which ties the one added
    // effect to this hit and not to an older one.
    EXPECT_NE(world->Scene().GetEffect("eff_baoji", world->Scene().GetLastEffectId()), nullptr);
    ASSERT_EQ(s_vecSounds.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The position that follows the file name is left open.
    EXPECT_EQ(s_vecSounds[0].rfind("ActBao.wav ", 0), 0u);
}

TEST_F(DispatchTest, UserCombatPetCountsAsTheUserAndShowsItsDamageInOrange) {
    // From here on the presentation treats kOther as belonging to the user. Without it both
    // entries below would be a fight between two others and float nothing.
    static_cast<CGameUser*>(world->Creature(int32_t(kUser)))->SetCombatPetId(int32_t(kOther));
    Damage(kOther, {{kWolf, 0x41, 8}});   // kind 1 from a non-lead waits; periodic shows at once
    Damage(kOther, {{kWolf, 0x81, 8}});
    // Just the periodic entry (0x81) has been shown. The kind 1 entry (0x41) is still queued until
    // an action reports its hit.
    ASSERT_EQ(sink.numbers.size(), 1u);
    EXPECT_EQ(sink.numbers[0].dwKind, 0x1000u);
    EXPECT_EQ(sink.numbers[0].dwColor, 0xFFFFFF00u);
    SReleaseParam param;
    // The result names target, hit flag and sequence. Sequence 0 is what 0x41 >> 24 gives, so it
    // matches the queued entry and releases it, this time in the colour of a pet's own hit.
    EXPECT_TRUE(Present().OnAction(kOther, &param, SActionResult{int32_t(kWolf), 1, 0}));
    ASSERT_EQ(sink.numbers.size(), 2u);
    EXPECT_EQ(sink.numbers[1].dwColor, 0xFFF26521u);
}

// ---- Waiting for the hit

TEST_F(DispatchTest, HitDamageWaitsForItsOwnSequenceOrAtMost2000MsAlsoAcrossTheClockWrap) {
    // The second start lies 1001 ms before the tick wraps to 0. After the 2001 ms waited below the
    // clock stands at 1000, which is smaller than the stamp, yet the unsigned difference is still
    // 2001.
    for (uint32_t start : {100000u, 0xFFFFFFFFu - 1000u}) {
        SCOPED_TRACE(start);
        // The clock is set before the damage is raised, because the wait is measured from the tick
        // at which the entry was received.
        qv_base::qvNowTick = start;
        sink.numbers.clear();
        // Kind 1, sequences 5 and 6, from a launcher that is not leading.
        Damage(kWolf, {{kUser, 0x05000041, 10}, {kUser, 0x06000041, 20}});
        EXPECT_TRUE(sink.numbers.empty());
        SReleaseParam param;
        // Sequence 7 belongs to neither entry. The call still succeeds, and it must leave both in
        // the queue.
        EXPECT_TRUE(Present().OnAction(kWolf, &param, SActionResult{int32_t(kUser), 1, 7}));
        EXPECT_TRUE(sink.numbers.empty());
        // Sequence 5 releases the 10 alone; the entry with sequence 6 stays behind for want of its
        // own action.
        EXPECT_TRUE(Present().OnAction(kWolf, &param, SActionResult{int32_t(kUser), 1, 5}));
        ASSERT_EQ(sink.numbers.size(), 1u);
        EXPECT_EQ(sink.numbers[0].strText, "-10");
        // At exactly 2000 ms the wait is not over, as the elapsed time has to be strictly greater.
        // The next millisecond shows the 20 without any action.
        Tick(2000);
        EXPECT_EQ(sink.numbers.size(), 1u);
        Tick(1);
        ASSERT_EQ(sink.numbers.size(), 2u);
        EXPECT_EQ(sink.numbers[1].strText, "-20");
        // The user's queue is empty but its map entry remains, so at() is allowed here. It would
        // throw if the key had been dropped, as happens for a target that has left.
        EXPECT_TRUE(Present().GetDamageWait().at(kUser).empty());
    }
}

// The user's own action carries the client's guess of the hit; the server's
// entry decides what floats and whether the target flinches.
TEST_F(DispatchTest, TheServersEntryDecidesHitOrMissWhateverTheLocalGuessAndAGoneTargetDropsItsQueue) {
    const std::string miss = GetMessageText("float_msg_miss");
    struct Case {
        const char* name;
        uint32_t flags;    // the server's entry
        uint8_t guess;     // the local action's hit flag
        std::vector<std::string> texts;
        bool flinch;
    };
    // Both flag words carry sequence 3 and kind 1 and differ in the hit bit alone. Paired with
    // both guesses they give four rows, where text and flinch follow the flags and not the guess.
    const Case cases[] = {
        {"landed, guessed missed", 0x03000041, 0, {"10"}, true},
        {"missed, guessed landed", 0x03000040, 1, {miss}, false},
        {"landed, guessed landed", 0x03000041, 1, {"10"}, true},
        {"missed, guessed missed", 0x03000040, 0, {miss}, false},
    };
    SReleaseParam param;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.numbers.clear();
        // Puts the wolf back to its idle pose; otherwise the "hurt" left by an earlier row would
        // count as a flinch in the rows that expect none.
        ASSERT_TRUE(Cre(kWolf)->PlayPose("wait", false, 1.0f, false));
        Damage(kUser, {{kWolf, c.flags, 10}});
        EXPECT_TRUE(sink.numbers.empty());
        // The sequence 3 matches 0x03000041 >> 24, so this is the moment the queued entry is
        // judged and shown.
        EXPECT_TRUE(Present().OnAction(kUser, &param, SActionResult{int32_t(kWolf), c.guess, 3}));
        std::vector<std::string> texts;
        for (const SFloatNumber& number : sink.numbers) texts.push_back(number.strText);
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(std::string(Cre(kWolf)->GetActor()->GetCurrentPose()) == "hurt", c.flinch);
    }
    // No action follows for this entry, so it sits in the queue of a target that is about to
    // leave.
    Damage(kUser, {{kOther, 0x03000041, 10}});
    // The two ticks add up to 2000 ms, which does not yet exceed the wait. The queue must
    // therefore go because its target is gone and not because the time ran out.
    Run("leave 1000\ntick 1000\ntick 1000\n");
    EXPECT_EQ(Present().GetDamageWait().count(kOther), 0u);
}

TEST_F(DispatchTest, DeathWaitsForTheKillersHitOrPlaysAfter1000MsAlsoAcrossTheClockWrap) {
    // The second start is 501 ms before the wrap, so the 1001 ms waited further down end at tick
    // 500 and the comparison has to survive the clock going back to small values.
    for (uint32_t start : {100000u, 0xFFFFFFFFu - 500u}) {
        SCOPED_TRACE(start);
        // The creature is dead at the end of a round, so each round revives it first, and does so
        // before the clock is moved.
        Run("revive 1000\ntick 1\n");
        qv_base::qvNowTick = start;
        Run("die 1000 7 0\n");
        // The death has been received but is held back, so that the body does not fall before the
        // blow that kills it is seen.
        EXPECT_FALSE(Cre(kOther)->IsDead());
        SReleaseParam param;
        // The hit comes from the killer named in the script, creature 7, and lands on the dying
        // creature. That releases the death at once, well before the time limit.
        EXPECT_TRUE(Present().OnAction(kWolf, &param, SActionResult{int32_t(kOther), 1, 0}));
        EXPECT_TRUE(Cre(kOther)->IsDead());
        Run("revive 1000\ntick 1\n");
        qv_base::qvNowTick = start;
        // This time no hit arrives. After exactly 1000 ms the creature still stands, and one more
        // millisecond plays the death.
        Run("die 1000 7 0\ntick 1000\n");
        EXPECT_FALSE(Cre(kOther)->IsDead());
        Tick(1);
        EXPECT_TRUE(Cre(kOther)->IsDead());
        // A played death must leave the list, or it could strike again after the creature has been
        // revived.
        EXPECT_TRUE(Present().GetDieWait().empty());
    }
}

// ---- Actions

struct SActions {
    CActionPractice practice;
    CActionSit sit;
    CActionPlayPose pose;
    CActionPrePose prePose;
    CActionLead lead;
    CActionClear clear;
    CActionMoveTo moveTo;
    CActionSetPos setPos;
    CActionMelee melee;
    CActionRange range;
    CActionBeatenDown beaten;
    // Hands out addresses of the members, so the pointers last as long as the struct. The two
    // loops of the test rely on getting the same objects each time.
    std::vector<CAction*> All() {
        return {&practice, &sit, &pose, &prePose, &lead, &clear, &moveTo, &setPos, &melee, &range, &beaten};
    }
};

// Sends the begin event for each game action type in turn and reads back which presentation the
// creature holds, then ends one of them in two ways to see the difference between finishing and
// stopping.
TEST_F(DispatchTest, EachGameActionTypeGetsItsPresentationAndItsEndStopsOrFinishesIt) {
    Skill(11).graph_StartPose = "attack_non";
    SActions actions;
    for (CAction* action : actions.All()) {
        // Reset comes first, as the fields set after it would otherwise be lost. The sequence 9 is
        // there to be found again in the presentation.
        action->Reset();
        action->m_bRunning = 1;
        action->m_bInitialised = 1;
        action->m_cSequence = 9;
    }
    // The three release types share a base that holds their source, so one loop points them all at
    // skill 11. The casts give the list a single element type.
    for (CActionRelease* release : {static_cast<CActionRelease*>(&actions.lead), static_cast<CActionRelease*>(&actions.melee),
                                    static_cast<CActionRelease*>(&actions.range)}) {
        release->m_cSourceKind = CActionRelease::SOURCE_SKILL;
        release->m_wId = 11;
    }
    actions.prePose.m_cSourceKind = 1;
    actions.prePose.m_wId = 11;
    actions.pose.m_wPoseId = 200;   // beyond the pose table: refused
    CGameCreature* user = world->Creature(int32_t(kUser));
    for (CAction* action : actions.All()) {
        SCOPED_TRACE(int(action->m_cType));
        // Clears what the previous round left. Without it a type that gets no presentation would
        // be read as the type that came before it.
        Cre(kUser)->StopAction();
        broadcast.SendEvent(&g_evcre_action_begin, user, action);
        const int type = action->m_cType;
        // The types not named here are expected to leave the creature without an action, which
        // reads as type 0: some have nothing to show, while the practice and the pose lack the row
        // they need.
        const bool presented = type == ACT_Sit || type == ACT_PrePose || type == ACT_Lead || type == ACT_MoveTo ||
                               type == ACT_Melee || type == ACT_Range;
        EXPECT_EQ(Cre(kUser)->GetActionType(), presented ? type : 0);
        if (presented) {
            EXPECT_EQ(Cre(kUser)->GetAction()->GetActionSeq(), 9);
        }
    }
    // The practice needs its item, the pose its row: neither shows without.
    EXPECT_TRUE(Has(logText, "m_pItemClass")) << logText;
    EXPECT_TRUE(Has(logText, "m_pPlayPose->m_wPoseID < POSE_Max")) << logText;

    // Ended for a clear action: the closing step; for anything else: stopped.
    broadcast.SendEvent(&g_evcre_action_begin, user, static_cast<CAction*>(&actions.sit));
    Tick(1);
    ASSERT_EQ(Cre(kUser)->GetAction()->GetCurStep(), 1);
    // What comes next decides how the presentation ends. A clear action lets it play its closing
    // step, so the action stays on the creature and is found in step 3.
    actions.sit.m_nNextType = ACT_Clear;
    broadcast.SendEvent(&g_evcre_action_end, user, static_cast<CAction*>(&actions.sit));
    ASSERT_NE(Cre(kUser)->GetAction(), nullptr);
    EXPECT_EQ(Cre(kUser)->GetAction()->GetCurStep(), 3);
    // With a move following there is no time for a closing step: the action goes at once, even
    // though it was already in that step.
    actions.sit.m_nNextType = ACT_MoveTo;
    broadcast.SendEvent(&g_evcre_action_end, user, static_cast<CAction*>(&actions.sit));
    EXPECT_EQ(Cre(kUser)->GetAction(), nullptr);
}

TEST_F(DispatchTest, ReleaseAimsAtItsPointOrWithAZeroPointAtTheActor) {
    Skill(12);
    CActionRange range;
    range.Reset();
    range.m_cSourceKind = 1;
    range.m_wId = 12;
    range.m_bRunning = 1;
    CGameCreature* user = world->Creature(int32_t(kUser));
    struct Case {
        float x, y;
        bool own;
    };
    // A point counts as missing when both x and y equal zero, and -0.0f compares equal to zero.
    // One coordinate is enough for a real point, hence (0, 40) is used as given.
    for (const Case& c : {Case{-0.0f, 0.0f, true}, Case{0.0f, 40.0f, false}, Case{30.0f, 40.0f, false}}) {
        range.m_fTargetX = c.x;
        range.m_fTargetY = c.y;
        broadcast.SendEvent(&g_evcre_action_begin, user, static_cast<CAction*>(&range));
        // The pointer reads into the present action, which the next begin event replaces, so it is
        // fetched anew for each case.
        const float* aim = Cre(kUser)->GetAction()->GetTargetPos();
        const float* pos = Cre(kUser)->GetPos();
        EXPECT_EQ(aim[0], c.own ? pos[0] : c.x);
        EXPECT_EQ(aim[1], c.own ? pos[1] : c.y);
    }
    // Kind 2 is neither skill nor item.
    logText.clear();
    // The first argument is the source kind and the second the id. An unknown kind is an error of
    // the caller and gives null, just as an id without a row does further down, but the two log
    // different messages.
    EXPECT_EQ(CPresentAction::GetReleaseParam(2, 12), nullptr);
    EXPECT_TRUE(Has(logText, "LOG_PROCESS_ERROR(false)"));
    EXPECT_EQ(CPresentAction::GetReleaseParam(1, 77), nullptr);
    EXPECT_TRUE(Has(logText, "Can not find the skill 77."));
}

TEST_F(DispatchTest, MeleeWithoutSceneEffectHitsAtOnceAndFreezesOnASingleFlinchingTarget) {
    SReleaseParam& param = Skill(13);
    param.graph_StartPose = "attack_non";
    param.PoseTime = 400;
    CActionMelee melee;
    melee.Reset();
    melee.m_cSourceKind = 1;
    melee.m_wId = 13;
    melee.m_bRunning = 1;
    melee.m_bInitialised = 1;
    melee.m_cSequence = 4;
    // The result itself carries sequence 0, while the queued entry carries 4. They still meet,
    // because an action's hits go out under the action's own sequence, set to 4 above.
    melee.m_listResults = {SActionResult{int32_t(kWolf), 1, 0}};
    Damage(kUser, {{kWolf, 0x04000041, 31}});
    EXPECT_TRUE(sink.numbers.empty());
    broadcast.SendEvent(&g_evcre_action_begin, world->Creature(int32_t(kUser)), static_cast<CAction*>(&melee));
    // One tick takes the action from its start into step 2, where the attack pose runs and the
    // action may not be broken off.
    Tick(1);
    ASSERT_EQ(Cre(kUser)->GetAction()->GetCurStep(), 2);
    EXPECT_FALSE(Cre(kUser)->GetAction()->CanBreak());
    // The test raises the pose event itself, as the moment of the blow belongs to the model's
    // pose. With no scene effect named, that moment shows the damage directly.
    Cre(kUser)->GetAction()->OnPoseEvent("attack_non", "hit");
    ASSERT_EQ(sink.numbers.size(), 1u);
    EXPECT_EQ(sink.numbers[0].strText, "31");
    EXPECT_STREQ(Cre(kWolf)->GetActor()->GetCurrentPose(), "hurt");
    // The attacker's own model is held for a moment to give the blow weight. Stopping the action
    // has to lift that hold again, which the last check confirms.
    EXPECT_EQ(Cre(kUser)->GetActor()->GetHoldTime(), 75u);
    // Stopping it later shows nothing again.
    Cre(kUser)->StopAction();
    EXPECT_EQ(sink.numbers.size(), 1u);
    EXPECT_EQ(Cre(kUser)->GetActor()->GetHoldTime(), 0u);
}

TEST_F(DispatchTest, MeleeStoppedBeforeItsHitStillShowsItThroughItsAreaEffect) {
    SReleaseParam& param = Skill(14);
    param.graph_StartPose = "attack_non";
    param.graph_SceneEff = "eff_quake";
    CActionMelee melee;
    melee.Reset();
    melee.m_cSourceKind = 1;
    melee.m_wId = 14;
    melee.m_bRunning = 1;
    melee.m_cSequence = 2;
    melee.m_fTargetX = 300.0f;
    melee.m_fTargetY = 310.0f;
    // Two targets, and below one queued entry for each, both with the action's sequence 2 in the
    // top byte.
    melee.m_listResults = {SActionResult{int32_t(kWolf), 1, 0}, SActionResult{int32_t(kOther), 1, 0}};
    Damage(kUser, {{kWolf, 0x02000041, 5}, {kOther, 0x02000041, 6}});
    broadcast.SendEvent(&g_evcre_action_begin, world->Creature(int32_t(kUser)), static_cast<CAction*>(&melee));
    // Stopped before a single tick, so no pose event could have come. The hits must not be lost:
    // they pass to an area effect at the target point.
    Cre(kUser)->StopAction();
    ASSERT_EQ(world->Scene().GetSceneObjectCount(), 1u);
    auto* effect = static_cast<CAreaEffect*>(world->Scene().GetSceneObject(0));
    EXPECT_EQ(effect->GetPos()[0], 300.0f);
    // Leaving the effect behind is not yet the hit. The numbers wait for the effect's own event.
    EXPECT_TRUE(sink.numbers.empty());
    // "hit" and "shit" in one pose report once.
    effect->OnPoseEvent("effect", "hit");
    effect->OnPoseEvent("effect", "shit");
    effect->OnPoseFinished("effect");
    // One number per target after three chances to report, so the first event used up the hits and
    // the later ones found them done.
    EXPECT_EQ(sink.numbers.size(), 2u);
    EXPECT_TRUE(effect->IsHitDone());
    // Its effects run out, then it goes.
    Tick(400);
    EXPECT_EQ(world->Scene().GetSceneObjectCount(), 0u);
}

// ---- Missiles

struct MissileTest : DispatchTest {
    SReleaseParam param;
    CPresentCreature* Launcher() { return Cre(kUser); }
    // Creates a missile, starts it from the user and hands it to the scene, which owns it from
    // then on. The returned pointer is a plain view that dangles once the scene removes the
    // missile; it is null when Init fails.
    template <class T, class C>
    T* Launch(const C& context) {
        auto missile = std::make_unique<T>();
        T* raw = missile.get();
        if (!missile->Init(&Present(), &world->Scene(), Launcher(), "eff_arrow", &context)) return nullptr;
        EXPECT_TRUE(world->Scene().AddSceneObject(std::move(missile)));
        return raw;
    }
};

TEST_F(MissileTest, ParabolaTakesDistanceOverSpeedPeaksEightyAboveAndArrivesExactly) {
    SParabolaMissileContext context;
    context.pReleaseParam = &param;
    // The flight is 500 units at 0.5 units per ms, which makes 1000 ms.
    context.fSpeed = 0.5f;
    context.vDest[0] = 500.0f;
    // Unlike the game actions, a missile's results carry the sequence themselves, here 3 to match
    // 0x03000041.
    context.listResult = {SActionResult{int32_t(kWolf), 1, 3}};
    Damage(kUser, {{kWolf, 0x03000041, 9}});
    CParabolaMissile* missile = Launch<CParabolaMissile>(context);
    ASSERT_NE(missile, nullptr);
    EXPECT_EQ(missile->GetTravelTime(), 1000u);
    world->Scene().TickSceneObjects(0);   // a 0 ms frame changes nothing
    EXPECT_EQ(missile->GetFlyTime(), 0u);
    // Half the time gives half the way, x = 250, and the top of the arc, z = 80.
    world->Scene().TickSceneObjects(500);
    EXPECT_NEAR(missile->GetPos()[0], 250.0f, 1e-3);
    EXPECT_NEAR(missile->GetPos()[2], 80.0f, 1e-3);
    EXPECT_TRUE(sink.numbers.empty());
    // 999 ms in total, one short of the arrival, so nothing may show yet.
    world->Scene().TickSceneObjects(499);
    EXPECT_TRUE(sink.numbers.empty());
    // The millisecond that completes the flight shows the hit and removes the missile in the same
    // frame, so the missile pointer must not be used after it.
    world->Scene().TickSceneObjects(1);
    ASSERT_EQ(sink.numbers.size(), 1u);
    EXPECT_EQ(world->Scene().GetSceneObjectCount(), 0u);
}

TEST_F(MissileTest, ParabolaLeavesItsAreaEffectAtTheTargetEvenWithoutHits) {
    param.graph_SceneEff = "eff_fire";
    SParabolaMissileContext context;
    context.pReleaseParam = &param;
    context.fSpeed = 1.0f;
    // The way to (120, 80) is about 144 units, so at 1 unit per ms the single 200 ms frame below
    // is past the arrival.
    context.vDest[0] = 120.0f;
    context.vDest[1] = 80.0f;
    ASSERT_NE(Launch<CParabolaMissile>(context), nullptr);
    world->Scene().TickSceneObjects(200);
    // The missile has gone and the effect has taken its place, so the count is still one. The
    // result list was empty, which shows that the effect does not depend on hits.
    ASSERT_EQ(world->Scene().GetSceneObjectCount(), 1u);
    EXPECT_EQ(world->Scene().GetSceneObject(0)->GetType(), CSceneObject::TYPE_AREA_EFFECT);
    EXPECT_EQ(world->Scene().GetSceneObject(0)->GetPos()[1], 80.0f);
}

TEST_F(MissileTest, EllipseBulgesToItsSideAndHitsOnceEvenWhenItReturns) {
    param.graph_MissileParam = {0.125f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f};
    struct Case {
        float side;
        float y;
    };
    // The sixth parameter picks the side. At 1 the path passes y = -25, and at 0 it passes y = 25;
    // negative zero must act like plain zero.
    for (const Case& c : {Case{1.0f, -25.0f}, Case{0.0f, 25.0f}, Case{-0.0f, 25.0f}}) {
        SCOPED_TRACE(c.side);
        param.graph_MissileParam[5] = c.side;
        SPointingMissileContext context;
        context.pReleaseParam = &param;
        context.fSpeed = 0.125f;
        context.vDest[0] = 100.0f;
        context.Result = SActionResult{int32_t(kWolf), 1, 0};
        CEllipseMissile* missile = Launch<CEllipseMissile>(context);
        ASSERT_NE(missile, nullptr);
        // 100 units at 0.125 units per ms are 800 ms, so the 400 ms frame stops the missile
        // exactly midway.
        ASSERT_EQ(missile->GetTravelTime(), 800u);
        world->Scene().TickSceneObjects(400);
        EXPECT_NEAR(missile->GetPos()[0], 50.0f, 1e-3);
        EXPECT_NEAR(missile->GetPos()[1], c.y, 1e-3);
        // Removing a missile in flight makes it report its hit. The damage is therefore raised
        // after this loop, or one of these missiles would use it up.
        world->Scene().RemoveAllSceneObjects();
    }
    // With return: one hit at the aim point, none on the way back.
    sink.numbers.clear();
    Damage(kUser, {{kWolf, 0x00000041, 4}});
    SPointingMissileContext context;
    context.pReleaseParam = &param;
    // At 0.1 units per ms the 100 units out take 1000 ms, and the five frames of 500 ms leave time
    // for the way back too.
    context.fSpeed = 0.1f;
    context.vDest[0] = 100.0f;
    context.Result = SActionResult{int32_t(kWolf), 1, 0};
    CEllipseMissile* missile = Launch<CEllipseMissile>(context);
    for (int i = 0; i < 5; ++i) world->Scene().TickSceneObjects(500);
    EXPECT_EQ(sink.numbers.size(), 1u);
    (void)missile;
    EXPECT_EQ(world->Scene().GetSceneObjectCount(), 0u);
}

TEST_F(MissileTest, EllipseAimedStraightDownHitsAtOnceInsteadOfFailing) {
    SPointingMissileContext context;
    context.pReleaseParam = &param;
    context.vSource[2] = 40.0f;   // the launcher among its own targets: same x and y
    context.Result = SActionResult{int32_t(kWolf), 1, 0};
    Damage(kUser, {{kWolf, 0x00000041, 4}});
    // With no ground distance there is no direction to bend the path around, but the launch must
    // still succeed so that the hit is not lost. The first frame shows it and the second clears
    // the missile away.
    ASSERT_NE(Launch<CEllipseMissile>(context), nullptr);
    world->Scene().TickSceneObjects(16);
    EXPECT_EQ(sink.numbers.size(), 1u);
    world->Scene().TickSceneObjects(16);
    EXPECT_EQ(world->Scene().GetSceneObjectCount(), 0u);
}

TEST_F(MissileTest, TrackMissileStopsAtTheRadiusHitsNextTickAndSurvivesZeroMsFrames) {
    STrackMissileContext context;
    context.pReleaseParam = &param;
    context.Result = SActionResult{int32_t(kWolf), 1, 0};
    context.fSpeed = 0.1f;
    Damage(kUser, {{kWolf, 0x00000041, 4}});
    CTrackMissile* missile = Launch<CTrackMissile>(context);
    ASSERT_NE(missile, nullptr);
    // A copy, because GetPos points at the missile's live position and would follow it.
    const std::vector<float> launched(missile->GetPos(), missile->GetPos() + 3);
    for (int i = 0; i < 10; ++i) world->Scene().TickSceneObjects(0);
    EXPECT_TRUE(missile->IsActive());
    EXPECT_EQ(std::vector<float>(missile->GetPos(), missile->GetPos() + 3), launched);
    // Standing still for a frame without time is normal and must not be logged as a failed
    // movement.
    EXPECT_FALSE(Has(logText, "fMoveDistance > 0.0f"));
    // The next frame with time moves it on.
    world->Scene().TickSceneObjects(10);
    EXPECT_NE(std::vector<float>(missile->GetPos(), missile->GetPos() + 3), launched);
    float target[3];
    Cre(kWolf)->GetBodyPos(target, 0.5f, false);
    // The count is a bound to keep a missile that does not arrive from hanging the test. The loop
    // ends with the frame of arrival, in which the missile still exists and has not yet reported.
    for (int i = 0; i < 100000 && !missile->IsArrived(); ++i) world->Scene().TickSceneObjects(10);
    EXPECT_TRUE(sink.numbers.empty());
    world->Scene().TickSceneObjects(10);
    EXPECT_EQ(sink.numbers.size(), 1u);
    EXPECT_EQ(world->Scene().GetSceneObjectCount(), 0u);
}

TEST_F(MissileTest, TrackMissileGivesUpAfterSixtySecondsOrWhenItsTargetLeaves) {
    STrackMissileContext context;
    context.pReleaseParam = &param;
    context.Result = SActionResult{int32_t(kWolf), 1, 0};
    // At this speed a minute covers 0.06 units, so only the time limit can end the flight.
    context.fSpeed = 0.000001f;
    context.vSource[0] = -5000.0f;
    CTrackMissile* missile = Launch<CTrackMissile>(context);
    ASSERT_NE(missile, nullptr);
    // Exactly 60000 ms are still allowed; the next millisecond ends the missile, with a message
    // and without a hit.
    world->Scene().TickSceneObjects(60000);
    EXPECT_EQ(world->Scene().GetSceneObjectCount(), 1u);
    world->Scene().TickSceneObjects(1);
    EXPECT_EQ(world->Scene().GetSceneObjectCount(), 0u);
    EXPECT_TRUE(Has(logText, "The track missile run too long time."));
    EXPECT_TRUE(sink.numbers.empty());

    context.fSpeed = 0.01f;
    ASSERT_NE(Launch<CTrackMissile>(context), nullptr);
    Run("leave 7\n");
    Tick(2000);   // the creature fades out and goes
    world->Scene().TickSceneObjects(40);
    EXPECT_EQ(world->Scene().GetSceneObjectCount(), 0u);
}

TEST_F(MissileTest, MissilesShutDownInFlightStillReportTheirHitsOnce) {
    // One entry per missile, on different targets, so two numbers at the end mean that each
    // missile reported its own hit.
    Damage(kUser, {{kWolf, 0x00000041, 4}, {kOther, 0x00000041, 5}});
    SPointingMissileContext ellipse;
    ellipse.pReleaseParam = &param;
    ellipse.vDest[0] = 900.0f;
    ellipse.Result = SActionResult{int32_t(kWolf), 1, 0};
    ASSERT_NE(Launch<CEllipseMissile>(ellipse), nullptr);
    SParabolaMissileContext parabola;
    parabola.pReleaseParam = &param;
    parabola.vDest[0] = 900.0f;
    parabola.listResult = {SActionResult{int32_t(kOther), 1, 0}};
    ASSERT_NE(Launch<CParabolaMissile>(parabola), nullptr);
    world->Scene().TickSceneObjects(10);
    // Both flights are far from done after 10 ms. Shutting them down has to deliver the hits, or
    // the queued damage would be held until its wait runs out.
    world->Scene().RemoveAllSceneObjects();
    EXPECT_EQ(sink.numbers.size(), 2u);
}

TEST_F(MissileTest, MissingActFileOrUnsafeNameFailsInit) {
    SPointingMissileContext context;
    context.pReleaseParam = &param;
    for (const char* name : {"eff_missing", "..\\..\\etc\\passwd", "/abs/eff"}) {
        SCOPED_TRACE(name);
        // Just the first name is registered as missing. The other two are therefore turned down
        // for their form, since they lead out of the resource tree, and they give the same
        // message.
        world->Actors().m_setMissing.insert("eff_missing");
        // Lives on the stack and is not added to the scene, since a failed Init leaves nothing to
        // show.
        CEllipseMissile missile;
        EXPECT_FALSE(missile.Init(&Present(), &world->Scene(), Launcher(), name, &context));
        EXPECT_TRUE(Has(logText, std::string("Can not find the act file ") + name));
    }
}

// ---- Range action launches

TEST_F(DispatchTest, RangeStoppedBeforeEmitStillLaunchesOneTrackMissilePerPresentTarget) {
    SReleaseParam& param = Skill(15);
    param.graph_StartPose = "attack_non";
    param.graph_FlyEff = "eff_arrow";
    param.graph_MissileType = 1;
    param.graph_MissileParam = {0.3f, 0.5f, 0.5f, 0, 0, 0};
    CActionRange range;
    range.Reset();
    range.m_cSourceKind = 1;
    range.m_wId = 15;
    range.m_bRunning = 1;
    // 555 is not a creature in the world. Its result is passed over without disturbing the one
    // after it, so three results give two missiles.
    range.m_listResults = {SActionResult{int32_t(kWolf), 1, 0}, SActionResult{555, 1, 0},
                           SActionResult{int32_t(kOther), 1, 0}};
    broadcast.SendEvent(&g_evcre_action_begin, world->Creature(int32_t(kUser)), static_cast<CAction*>(&range));
    EXPECT_EQ(world->Scene().GetSceneObjectCount(), 0u);
    // No "emit" event has come, so the stop itself has to launch; the damage waiting for these
    // hits depends on it.
    Cre(kUser)->StopAction();
    EXPECT_EQ(world->Scene().GetSceneObjectCount(), 2u);
}

// The skill names no flying effect and the user has no path weapon, so nothing travels. The hits
// then count from the launch moment, matched by the action's sequence 8.
TEST_F(DispatchTest, RangeWithoutMissileOrFlightShowsItsHitsAtTheLaunch) {
    SReleaseParam& param = Skill(16);
    param.graph_StartPose = "attack_non";
    CActionRange range;
    range.Reset();
    range.m_cSourceKind = 1;
    range.m_wId = 16;
    range.m_bRunning = 1;
    range.m_bInitialised = 1;
    range.m_cSequence = 8;
    range.m_listResults = {SActionResult{int32_t(kWolf), 1, 0}};
    Damage(kUser, {{kWolf, 0x08000041, 3}});
    broadcast.SendEvent(&g_evcre_action_begin, world->Creature(int32_t(kUser)), static_cast<CAction*>(&range));
    Tick(1);
    Cre(kUser)->GetAction()->OnPoseEvent("attack_non", "emit");
    EXPECT_EQ(sink.numbers.size(), 1u);
}

// ---- Path weapons

struct PathWeaponTest : DispatchTest {
    // Belongs to the creature and is fetched once in SetUp. Tests that make the weapon end ask the
    // creature again, as this pointer is then stale.
    CPathWeapon* weapon = nullptr;
    SReleaseParam param;
    void SetUp() override {
        DispatchTest::SetUp();
        // The party is changed before the weapon is equipped, so that the equipping already meets
        // a model of party 3.
        world->EditModel(1).party = 3;
        Run("equip 1000 0 602 bow_p - path\nequipchange 1000 0\n");
        weapon = Cre(kOther)->GetPathWeapon();
        ASSERT_NE(weapon, nullptr);
        param.graph_FlyMWPath = "eff_fly_path";
        // Effects and links are paired by index, "eff_a" at "B_a" and "eff_b" at "B_b", so both
        // lists need the same length.
        param.graph_FlyMWEff = {"eff_a", "eff_b"};
        param.graph_FlyMWEffLink = {"B_a", "B_b"};
        param.graph_StartPath = "eff_start_path";
    }
};

TEST_F(PathWeaponTest, ThreeCopiesWaitAndTheFlightScalesByDistanceOver200) {
    EXPECT_EQ(weapon->GetMode(), 3);
    // The weapon's own actor is the first of the three, so the third is the copy with index 1.
    EXPECT_NE(weapon->GetCopy(1), nullptr);
    EXPECT_EQ(weapon->GetPathState(), CPathWeapon::PATH_WAIT);
    const float* pos = Cre(kOther)->GetPos();
    // 400 units away along x, which over the base length of 200 gives a stretch of 2.
    const float target[3] = {pos[0] + 400.0f, pos[1], pos[2]};
    ASSERT_TRUE(weapon->SetPath(CPathWeapon::PATH_FLY, &param, target, true, nullptr));
    EXPECT_FLOAT_EQ(weapon->GetPathScale(), 2.0f);
    EXPECT_NE(weapon->GetEffect(1), nullptr);
    // No point: the previous target and stretch stay.
    const float none[3] = {-0.0f, 0.0f, 50.0f};
    ASSERT_TRUE(weapon->SetPath(CPathWeapon::PATH_START, &param, none, true, nullptr));
    EXPECT_FLOAT_EQ(weapon->GetPathScale(), 2.0f);
    EXPECT_EQ(weapon->GetTargetPos()[0], target[0]);
    // A casting start outside the wait is ignored.
    param.graph_PreStartWMPath = "eff_pre_path";
    // Returns true although nothing changes: an ignored request is not a failure, and the state
    // stays at the start path.
    ASSERT_TRUE(weapon->SetPath(CPathWeapon::PATH_PRE_START, &param, nullptr, false, nullptr));
    EXPECT_EQ(weapon->GetPathState(), CPathWeapon::PATH_START);
}

TEST_F(PathWeaponTest, CopiesAndEffectsFollowThePathsBonesWithTheForwardOffsetStretched) {
    auto& offsets = world->Actors().m_mapBoneOffsets;
    // Offsets are keyed by actor and bone. The y part is the forward one, which a stretch of 2
    // doubles (50 becomes 100), while x and z stay as they are.
    offsets["eff_fly_path:Blink1a"] = {0.0f, 50.0f, 10.0f};
    offsets["eff_fly_path:Blink1b"] = {20.0f, 0.0f, 0.0f};
    offsets["eff_fly_path:Blink1c"] = {0.0f, -30.0f, 0.0f};
    offsets["eff_fly_path:B_a"] = {0.0f, 100.0f, 0.0f};
    const float* pos = Cre(kOther)->GetPos();
    const float target[3] = {pos[0] + 400.0f, pos[1], pos[2]};
    ASSERT_TRUE(weapon->SetPath(CPathWeapon::PATH_FLY, &param, target, true, nullptr));
    // The followers are placed during the tick, not by SetPath, so their positions can be read
    // only after it.
    Tick(1);
    auto* path = static_cast<CRecordingActor*>(weapon->GetPath());
    // The rows are four floats apart: right at 0, forward at 4 and up at 8.
    const float* rows = path->GetMatrixRows();
    const float s = Cre(kOther)->GetScale();
    // The flight path stands on the owner and looks along the line to the target.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(path->GetPos()[i], pos[i], 1e-3f) << i;
    // The target lies straight along x, so the x part of the forward row has to be 1 in size.
    EXPECT_NEAR(std::fabs(rows[4]), 1.0f, 1e-4f);
    // The path keeps the creature's own scale. The stretch goes into the followers' offsets
    // instead, so the models on the path are not pulled long.
    EXPECT_NEAR(path->GetScale()[1], s, 1e-6f);
    // Each copy at its bone: the forward (y) offset doubled at 400 units, the others as they are.
    auto at = [&](float x, float y, float z, int axis) {
        return path->GetPos()[axis] + s * (x * rows[axis] + y * rows[4 + axis] + z * rows[8 + axis]);
    };
    struct Follower {
        const char* name;
        IPresentActor* actor;
        float x, y, z;
    };
    const Follower followers[] = {{"Blink1a", weapon->GetActor(), 0.0f, 100.0f, 10.0f},
                                  {"Blink1b", weapon->GetCopy(0), 20.0f, 0.0f, 0.0f},
                                  {"Blink1c", weapon->GetCopy(1), 0.0f, -60.0f, 0.0f},
                                  {"effect at B_a", weapon->GetEffect(0), 0.0f, 200.0f, 0.0f}};
    for (const Follower& f : followers) {
        ASSERT_NE(f.actor, nullptr) << f.name;
        const float* placed = static_cast<CRecordingActor*>(f.actor)->GetPos();
        for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(placed[axis], at(f.x, f.y, f.z, axis), 1e-2f) << f.name << axis;
    }
    // A path without the third copy's bone cannot place it: the weapon ends.
    world->Actors().m_setMissingBones.insert("Blink1c");
    // The failure comes up in the tick that places the copies, and the creature lets go of its
    // weapon in it, so weapon is stale from here on.
    Tick(1);
    EXPECT_TRUE(Has(logText, "pSlotMatrix"));
    EXPECT_EQ(Cre(kOther)->GetPathWeapon(), nullptr);
    world->Actors().m_setMissingBones.erase("Blink1c");
}

TEST_F(PathWeaponTest, WeaponsAreSceneObjectsOfTheClassRegistry) {
    struct Row {
        const char* name;
        const char* base;
    };
    // Each row gives a class and its direct base, so the chain from CPathWeapon over
    // CPresentWeapon to CSceneObject is checked link by link.
    for (const Row& row : {Row{"CSceneObject", "KbxObjAgentShadow"}, Row{"CPointingMissile", "CSceneObject"},
                           Row{"CTrackMissile", "CSceneObject"}, Row{"CEllipseMissile", "CPointingMissile"},
                           Row{"CParabolaMissile", "CPointingMissile"}, Row{"CPresentWeapon", "CSceneObject"},
                           Row{"CNormalWeapon", "CPresentWeapon"}, Row{"CPathWeapon", "CPresentWeapon"},
                           Row{"CAreaEffect", "CSceneObject"}}) {
        const qv_base::QvClassType* type = qv_base::QvClassType::Find(row.name);
        ASSERT_NE(type, nullptr) << row.name;
        EXPECT_EQ(type->GetClassTypeID(), 0) << row.name;
        ASSERT_NE(type->GetBase(), nullptr) << row.name;
        EXPECT_STREQ(type->GetBase()->GetName(), row.base) << row.name;
        // The registry returns a bare new object, and the pointer here takes it over. Such an
        // object is not active, since that takes an Init.
        std::unique_ptr<qv_base::QvObject> made(type->CreateObject());
        auto* object = dynamic_cast<CSceneObject*>(made.get());
        ASSERT_NE(object, nullptr) << row.name;
        EXPECT_FALSE(object->IsActive()) << row.name;
    }
    EXPECT_EQ(weapon->GetType(), CSceneObject::TYPE_PATH_WEAPON);
    EXPECT_TRUE(weapon->IsKindOf(&CPresentWeapon::s_classType));
    EXPECT_TRUE(weapon->IsKindOf(&CSceneObject::s_classType));
    // The plain weapon base has no type of its own and reports the general one; the derived
    // weapons each give theirs.
    EXPECT_EQ(CPresentWeapon().GetType(), CSceneObject::TYPE_SCENE_OBJECT);
    EXPECT_EQ(CNormalWeapon().GetType(), CSceneObject::TYPE_NORMAL_WEAPON);
}

TEST_F(PathWeaponTest, FlightReportsItsHitsOnceAtHitAtItsEndOrAtTheNextPath) {
    const std::vector<SActionResult> results = {SActionResult{int32_t(kWolf), 1, 0}};
    struct Case {
        const char* name;
        int how;   // 0 "hit" event then end, 1 the path ends, 2 a new path, 3 the owner's weapon goes
    };
    for (const Case& c : {Case{"hit event", 0}, Case{"end", 1}, Case{"next path", 2}, Case{"weapon gone", 3}}) {
        SCOPED_TRACE(c.name);
        sink.numbers.clear();
        // Queued under sequence 0 and kind 1, so it waits for the flight. The pet id set next
        // makes kOther count as the user, which is what lets the hit float a number that the sink
        // can count.
        Damage(kOther, {{kWolf, 0x00000041, 4}});
        // Hits between two others show no number: count the hurt reactions by the wait queue.
        static_cast<CGameUser*>(world->Creature(int32_t(kUser)))->SetCombatPetId(int32_t(kOther));
        ASSERT_TRUE(weapon->SetPath(CPathWeapon::PATH_FLY, &param, nullptr, false, &results));
        // A new flight has to start with its hits open again, although the flight of the case
        // before has already reported.
        EXPECT_FALSE(weapon->IsHitDone());
        switch (c.how) {
            case 0:
                weapon->OnPoseEvent("effect", "hit");
                weapon->OnPoseEvent("effect", "shit");
                weapon->OnPoseFinished("effect");
                break;
            // Long enough for the flight path to run out by itself, with no event raised by the
            // test.
            case 1: Tick(1100); break;
            // A new path replaces the flight, whose unreported hits have to be shown first or they
            // would be lost with it.
            case 2: ASSERT_TRUE(weapon->SetPath(CPathWeapon::PATH_START, &param, nullptr, false, nullptr)); break;
            case 3: Run("unequip 1000 0\n"); break;
        }
        EXPECT_EQ(sink.numbers.size(), 1u);
        // The weapon no longer exists after this case, so it has to be the last one.
        if (c.how == 3) break;
    }
}

TEST_F(PathWeaponTest, EffectCountsMustMatchAndAMissingPathEndsTheWeapon) {
    // One link for two effects. The path is refused before it starts and the weapon goes inactive
    // at once, while the creature drops it in the next tick.
    param.graph_FlyMWEffLink = {"B_a"};
    EXPECT_FALSE(weapon->SetPath(CPathWeapon::PATH_FLY, &param, nullptr, false, nullptr));
    EXPECT_FALSE(weapon->IsActive());
    EXPECT_TRUE(Has(logText, "m_pReleaseParam->graph_FlyMWEff.size() == m_pReleaseParam->graph_FlyMWEffLink.size()"));
    Tick(1);
    EXPECT_EQ(Cre(kOther)->GetPathWeapon(), nullptr);
}

}  // namespace

// ---- Lead, pre-pose and sit steps

namespace {

struct StepTest : DispatchTest {
    // Marks a prepared game action as running, sends its begin event and returns the presentation,
    // or null when none was made. The presentation can go on reading the game action, so the
    // caller's object has to outlive it.
    template <class A>
    CPresentAction* Begin(A& action, uint32_t who = kUser) {
        action.m_bRunning = 1;
        action.m_bInitialised = 1;
        broadcast.SendEvent(&g_evcre_action_begin, world->Creature(int32_t(who)), static_cast<CAction*>(&action));
        return Cre(who)->GetAction();
    }
};

TEST_F(StepTest, LeadWithoutStartOrEndPoseChannelsBreaksOnlyThereAndEndsWithWait) {
    SReleaseParam& param = Skill(21);
    param.graph_LoadingPose = "attack_non";
    CActionLead lead;
    lead.Reset();
    lead.m_cSourceKind = 1;
    lead.m_wId = 21;
    CPresentAction* action = Begin(lead);
    ASSERT_NE(action, nullptr);
    // Before the first tick the channel has not reached its loop and cannot be broken. The tick
    // then goes straight to step 2, as there is no start pose to play.
    EXPECT_FALSE(action->CanBreak());
    Tick(1);
    EXPECT_EQ(action->GetCurStep(), 2);
    EXPECT_TRUE(action->CanBreak());
    EXPECT_EQ(Cre(kUser)->GetKeepPose(), "attack_non");
    // A kind 1 result of a channel shows at once, with the hit reaction.
    Damage(kUser, {{kWolf, 0x41, 6}});
    ASSERT_EQ(sink.numbers.size(), 1u);
    EXPECT_STREQ(Cre(kWolf)->GetActor()->GetCurrentPose(), "hurt");
    // With no end pose to play, the finish falls back to "wait", and the action is taken off in
    // the following tick.
    Cre(kUser)->FinishAction();
    EXPECT_STREQ(Cre(kUser)->GetActor()->GetCurrentPose(), "wait");
    Tick(1);
    EXPECT_EQ(Cre(kUser)->GetAction(), nullptr);
}

TEST_F(StepTest, LeadLinkStretchesToItsTargetAndEndsWhenTheTargetLeaves) {
    SReleaseParam& param = Skill(22);
    param.graph_LoadingPose = "attack_non";
    param.graph_LoadingEff = "eff_chain";
    param.graph_LoadingEffLink = "B_rhand";
    param.graph_LoadingEffTick = 100;
    CActionLead lead;
    lead.Reset();
    lead.m_cSourceKind = 1;
    lead.m_wId = 22;
    param.graph_HitEffLink = "B_head";
    lead.m_listResults = {SActionResult{int32_t(kWolf), 1, 0}};
    // A tick effect length of 100 is set above; these offsets put the hand 30 and the head 25
    // above their models' origins, before each creature's scale is applied.
    world->Actors().m_mapBoneOffsets["m_user:B_rhand"] = {0.0f, 0.0f, 30.0f};
    world->Actors().m_mapBoneOffsets["m_wolf:B_head"] = {0.0f, 0.0f, 25.0f};
    auto* action = static_cast<CLeadAction*>(Begin(lead));
    Tick(1);
    ASSERT_NE(action->GetDynamicLink(), nullptr);
    auto* link = static_cast<CRecordingActor*>(action->GetDynamicLink());
    // From the caster's hand bone to the target's hit bone, stretched over
    // the distance in ticks of 100 units and turned toward the target.
    const float* user = static_cast<CRecordingActor*>(Cre(kUser)->GetActor())->GetPos();
    const float* wolf = static_cast<CRecordingActor*>(Cre(kWolf)->GetActor())->GetPos();
    const float source[3] = {user[0], user[1], user[2] + 30.0f * Cre(kUser)->GetScale()};
    const float aim[3] = {wolf[0], wolf[1], wolf[2] + 25.0f * Cre(kWolf)->GetScale()};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(action->GetLinkTarget()[i], aim[i], 1e-3f) << i;
        EXPECT_NEAR(link->GetPos()[i], source[i], 1e-3f) << i;
    }
    const float dx = aim[0] - source[0], dy = aim[1] - source[1], dz = aim[2] - source[2];
    // The length of the link in space. Over the 100 units of the effect it gives the expected
    // stretch, so 250 units would mean 2.5.
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Keeps the checks below meaningful: with both ends in one spot there would be no direction to
    // compare.
    ASSERT_GT(d, 1.0f);
    EXPECT_NEAR(link->GetScale()[1], d / 100.0f, 1e-4f);
    EXPECT_EQ(link->GetScale()[0], 1.0f);
    const float* forward = link->GetMatrixRows() + 4;
    // The cross product on the ground is zero when both directions lie on one line. It grows with
    // the distance, so the tolerance does too.
    EXPECT_NEAR(forward[0] * dy - forward[1] * dx, 0.0f, 1e-3f * d) << "the link's forward axis is not aimed";
    EXPECT_NEAR(forward[0] * forward[0] + forward[1] * forward[1] + forward[2] * forward[2], 1.0f, 1e-4f);
    // The caster moves: the next tick stands the link at the bone again.
    world->Creature(int32_t(kUser))->SetPos(qv_base::QvVector3(40.0f, 60.0f, 0.0f));
    Tick(1);
    const float* moved = static_cast<CRecordingActor*>(Cre(kUser)->GetActor())->GetPos();
    EXPECT_NEAR(link->GetPos()[0], moved[0], 1e-3f);
    EXPECT_NEAR(link->GetPos()[1], moved[1], 1e-3f);
    Run("leave 7\n");
    Tick(2000);   // faded out and deleted: the next 32 ms check ends the channel
    Tick(40);
    EXPECT_EQ(Cre(kUser)->GetAction(), nullptr);
    // Ending the channel has to release the link's model as well, not just the action.
    EXPECT_EQ(world->Actors().FindLive("eff_chain"), nullptr);

    // A point target has no creature to link to: the channel runs without it.
    param.TargetType = 2;
    CActionLead point;
    point.Reset();
    point.m_cSourceKind = 1;
    point.m_wId = 22;
    point.m_fTargetX = 50.0f;
    auto* second = static_cast<CLeadAction*>(Begin(point));
    Tick(1);
    EXPECT_EQ(second->GetCurStep(), 2);
    // The channel has reached its loop without a link, so a missing link is not treated as a
    // failure.
    EXPECT_EQ(second->GetDynamicLink(), nullptr);
}

TEST_F(StepTest, SitAndPrePoseFollowTheirPosesAndEndAfterTheirClosingPose) {
    CActionSit sit;
    sit.Reset();
    CPresentAction* action = Begin(sit);
    Tick(1);
    EXPECT_EQ(action->GetCurStep(), 1);
    // Compares the start of the name alone, so a variant of the sitting pose passes as well.
    EXPECT_EQ(std::string(Cre(kUser)->GetActor()->GetCurrentPose()).rfind("sitdown", 0), 0u);
    // The report that the pose has ended moves the action on to sitting; Finish then starts the
    // standing up in step 3.
    action->OnPoseFinished("sitdown");
    EXPECT_EQ(action->GetCurStep(), 2);
    action->Finish();
    EXPECT_EQ(action->GetCurStep(), 3);
    Tick(6000);   // "situp" that never reports ends after 6000 ms
    EXPECT_EQ(Cre(kUser)->GetAction(), nullptr);

    // Received already in progress: straight to the looping part.
    SReleaseParam& param = Skill(23);
    param.graph_PreStartPose = "attack_non";
    param.graph_PrePose = "wait_fight";
    CActionPrePose pre;
    pre.Reset();
    pre.m_cSourceKind = 1;
    pre.m_wId = 23;
    // Marks the action as already under way, so its start pose is skipped although the skill has
    // one.
    pre.m_bView = 1;
    action = Begin(pre);
    EXPECT_FALSE(action->CanBreak());
    Tick(1);
    EXPECT_EQ(action->GetCurStep(), 2);
    EXPECT_TRUE(action->CanBreak());
    // Without an end pose Finish plays "wait" and ends at once.
    action->Finish();
    EXPECT_EQ(action->GetCurStep(), 4);
    EXPECT_FALSE(action->IsRunning());
}

}  // namespace

namespace {

// ---- Posed actions and the practice

// The pose table read from a fixture: every id has a row, 33 is "wave" and 37 "dance".
struct PoseActionTest : StepTest {
    // Holds the fixture's table directory, which the loader reads in place of the real tables.
    ResFiles files;
    void SetUp() override {
        StepTest::SetUp();
        std::string csv = "ID,Name,Time\r\n";
        for (int id = 1; id < 48; ++id)
            csv += std::to_string(id) + "," + (id == 33 ? "wave" : id == 37 ? "dance" : "pose" + std::to_string(id)) +
                   ",500\r\n";
        files.Write("table/pose_info.csv", csv);
        SResLoadOptions options;
        // The directory holds the pose table alone, so loading the others fails. Going on
        // regardless and ignoring the result is meant; the check below makes sure that the one
        // table needed has arrived.
        options.bKeepGoing = true;
        (void)LoadAllResTables(files.Dir().c_str(), files.Dir().c_str(), files.Dir().c_str(), options);
        ASSERT_NE(GetPoseInfo(37), nullptr);
        // The other creature shares the user's actor: only the user's poses are counted.
        Run("leave 1000\ntick 1\n");
    }
    void TearDown() override {
        // The world goes before the tables, since its actions may still use rows from them.
        StepTest::TearDown();
        ReleaseAllResTables();
    }
    // The poses the user's model was told since the last call, "wait" for any idle pose.
    std::vector<std::string> UserPoses() {
        // Picks the pose lines of the user's model and cuts off the 12 characters of "pose m_user
        // ". It empties seen on the way out, so each call reports just what came since the one
        // before.
        std::vector<std::string> poses;
        for (const std::string& line : seen) {
            if (line.rfind("pose m_user ", 0) != 0) continue;
            std::string pose = line.substr(12);
            if (pose.rfind("wait", 0) == 0) pose = "wait";
            poses.push_back(pose);
        }
        seen.clear();
        return poses;
    }
};

TEST_F(PoseActionTest, PosePlaysOnceOrBeginsLoopsAndEndsWithTheModelsOwnParts) {
    // A reference to the harness's own set, so adding or removing a name changes what the model
    // can do from that moment on.
    std::set<std::string>& poses = world->Actors().m_mapPoses["m_user"];
    poses.insert({"wave", "dance", "dance_begin", "dance_loop", "dance_end"});
    struct Case {
        const char* name;
        uint16_t pose;
        bool endless;
        bool view;   // received already in progress
        bool plainParts;   // the model lacks "dance_loop" and "dance_end"
        std::vector<std::string> untilLoop, afterFinish;
    };
    const Case cases[] = {
        {"once", 33, false, false, false, {"wave", "wait"}, {}},
        {"endless", 37, true, false, false, {"dance_begin", "dance_loop loop"}, {"dance_end", "wait"}},
        {"endless in progress", 37, true, true, false, {"dance_loop loop"}, {"dance_end", "wait"}},
        // The end is the pose already looping: it does not start again, and the
        // closing step gives up after 6000 ms.
        {"endless without parts", 37, true, false, true, {"dance_begin", "dance loop"}, {"wait"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The names are not put back, so this case has to come after those that need them.
        if (c.plainParts) {
            poses.erase("dance_loop");
            poses.erase("dance_end");
        }
        CActionPlayPose play;
        play.Reset();
        play.m_wPoseId = c.pose;
        play.m_bEndless = c.endless ? 1 : 0;
        play.m_bView = c.view ? 1 : 0;
        (void)UserPoses();
        CPresentAction* action = Begin(play);
        ASSERT_NE(action, nullptr);
        Tick(1);
        // Each row lasts 500 ms, so a second is enough to be past the begin or the single pose.
        Tick(1000);   // the begin (or the single pose) runs out
        Tick(1);
        EXPECT_EQ(UserPoses(), c.untilLoop);
        if (!c.endless) {
            EXPECT_EQ(Cre(kUser)->GetAction(), nullptr);
            continue;
        }
        EXPECT_EQ(action->GetCurStep(), 2);
        EXPECT_EQ(Cre(kUser)->GetKeepPose(), c.plainParts ? "dance" : "dance_loop");
        Tick(5000);   // the loop goes on until the game action ends
        EXPECT_EQ(Cre(kUser)->GetAction(), action);
        action->Finish();
        // The kept pose is dropped as soon as the action finishes; otherwise the creature would
        // fall back into the loop after its closing pose.
        EXPECT_EQ(Cre(kUser)->GetKeepPose(), "");
        Tick(1000);
        Tick(1);
        if (c.plainParts) {
            EXPECT_EQ(Cre(kUser)->GetAction(), action);
            // Together with the 1001 ms before, 6001 ms have passed in the closing step, just over
            // its limit of 6000.
            Tick(5000);
        }
        EXPECT_EQ(UserPoses(), c.afterFinish);
        EXPECT_EQ(Cre(kUser)->GetAction(), nullptr);
    }
    // A model without the pose shows nothing.
    poses.erase("wave");
    CActionPlayPose wave;
    wave.Reset();
    wave.m_wPoseId = 33;
    // Null means that the begin event was refused outright and the creature holds no action, not
    // one that ends early.
    EXPECT_EQ(Begin(wave), nullptr);
    EXPECT_TRUE(Has(logText, "The creature does not have pose wave.")) << logText;
}

TEST_F(StepTest, PracticeShowsItsPartysArrangementAndFlashesOnEachLevelChange) {
    struct Case {
        int32_t party;
        int32_t weaponType;
        std::vector<std::string> shown;    // attachments of step 1 (besides the practice pose)
        std::vector<std::string> flashes;  // bones of "eff_levelup"
    };
    // The party chooses the arrangement and the weapon type the bones within it. For party 2, type
    // 7 shows both models posed at the hands while type 3 hangs them still; for party 4, type 9
    // uses "Blink_bk01" and type 1 "Blink_bk02".
    const Case cases[] = {
        {0, 1,
         {"attach eff_e_practice to m_user at root", "attach item_a to eff_e_practice at Blink1a",
          "attach item_a to eff_e_practice at Blink1b", "pose eff_e_practice effect loop"},
         {"eff_e_practice at Blink1a", "eff_e_practice at Blink1b"}},
        {1, 1, {"attach eff_f_practice to m_user at root", "pose eff_f_practice effect loop", "attach item_a to m_user at Blink_bk"}, {"m_user at Blink_bk"}},
        {2, 7,
         {"attach eff_q_practice to m_user at root", "pose eff_q_practice effect loop",
          "attach item_a to m_user at Blink_wp_L", "pose item_a practice loop",
          "attach item_b to m_user at Blink_wp_R", "pose item_b practice loop"},
         {"m_user at Blink_wp_L", "m_user at Blink_wp_R"}},
        {2, 3,
         {"attach eff_q_practice to m_user at root", "pose eff_q_practice effect loop",
          "attach item_a to m_user at Blink_LG_L",
          "attach item_b to m_user at Blink_LG_R"},
         {"m_user at Blink_LG_L", "m_user at Blink_LG_R"}},
        {3, 1,
         {"attach eff_b_practice_path to m_user at root", "attach item_a to eff_b_practice_path at Blink1a",
          "attach eff_b_practice to eff_b_practice_path at Blink0a", "pose eff_b_practice effect loop",
          "attach item_a to eff_b_practice_path at Blink1b", "attach eff_b_practice to eff_b_practice_path at Blink0b",
          "pose eff_b_practice effect loop", "attach item_a to eff_b_practice_path at Blink1c",
          "attach eff_b_practice to eff_b_practice_path at Blink0c", "pose eff_b_practice effect loop",
          "pose eff_b_practice_path effect loop"},
         {"eff_b_practice_path at Blink1a", "eff_b_practice_path at Blink1b", "eff_b_practice_path at Blink1c"}},
        {4, 9, {"attach reff_x_practice to m_user at root", "pose reff_x_practice effect loop", "attach item_a to m_user at Blink_bk01"}, {"m_user at Blink_bk01"}},
        {4, 1, {"attach reff_x_practice to m_user at root", "pose reff_x_practice effect loop", "attach item_a to m_user at Blink_bk02"}, {"m_user at Blink_bk02"}},
    };
    world->Actors().m_mapPoses["m_user"].insert("practice");
    auto& lines = seen;
    // Returns what follows the prefix on each matching line, in order, so the places where an
    // effect was attached can be compared as a list.
    auto attachments = [&](const std::string& prefix) {
        std::vector<std::string> found;
        for (const std::string& line : lines)
            if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
        return found;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.party) + "/" + std::to_string(c.weaponType));
        auto row = std::make_unique<CItemClass>();
        row->ID = 700;
        row->m_WeaponType = c.weaponType;
        row->m_Models[0][0] = "item_a";
        row->m_Models[3][0] = "item_b";
        // The same id is added again for every case, each time with that case's weapon type, so
        // the row must be in place before the action begins.
        GetItemSystem()->AddItemClass(std::move(row));
        world->Look(int32_t(kUser)).nParty = c.party;
        CActionPractice practice;
        practice.Reset();
        practice.m_wItemClassId = 700;
        practice.m_cItemLevel = 2;
        practice.m_cPracticeLevel = 4;
        CPresentAction* action = Begin(practice);
        ASSERT_NE(action, nullptr);
        // Emptied after the begin, so the lines read next come from step 1 alone.
        lines.clear();
        Tick(1);
        EXPECT_EQ(Cre(kUser)->GetKeepPose(), "practice");
        std::vector<std::string> shown;
        for (const std::string& line : lines)
            if (line.rfind("attach ", 0) == 0 || (line.rfind("pose ", 0) == 0 && line.rfind("pose m_user", 0) != 0))
                shown.push_back(line);
        EXPECT_EQ(shown, c.shown) << ::testing::PrintToString(lines);
        // The same level flashes nothing; each rise flashes on every shown model.
        lines.clear();
        Tick(100);
        EXPECT_TRUE(attachments("attach eff_levelup to ").empty());
        for (int8_t level : {5, 6}) {
            // The game action is changed in place and sends no event. The presentation reads the
            // level from it each tick and flashes when it differs from the last one seen.
            practice.m_cPracticeLevel = level;
            lines.clear();
            Tick(1);
            EXPECT_EQ(attachments("attach eff_levelup to "), c.flashes) << int(level);
            // A flash stays on the model until the next one replaces it. Level 5 has none to
            // release, and level 6 releases the one on each model first.
            EXPECT_EQ(attachments("release eff_levelup").size(), level == 5 ? 0u : c.flashes.size()) << int(level);
        }
        // Ended by the game: the kept pose goes, the closing step waits at most 1000 ms.
        action->Finish();
        EXPECT_EQ(Cre(kUser)->GetKeepPose(), "");
        Tick(1000);
        Tick(1);
        EXPECT_EQ(Cre(kUser)->GetAction(), nullptr);
        EXPECT_FALSE(attachments("release item_a").empty());
        // Neither the shown models nor the last flash may outlive the action, or they would stay
        // on the creature.
        EXPECT_EQ(world->Actors().FindLive("item_a"), nullptr);
        EXPECT_EQ(world->Actors().FindLive("eff_levelup"), nullptr);
    }
    // A model name the item lacks at its level ends the practice at once.
    CActionPractice high;
    high.Reset();
    high.m_wItemClassId = 700;
    high.m_cItemLevel = 5;
    Begin(high);
    // Unlike a missing item row, which stops the action from beginning, a missing level is found
    // in the first step. It is logged there, and the action is gone a tick later.
    Tick(1);
    EXPECT_TRUE(Has(logText, "Can not find the item 700 at level 5.")) << logText;
    Tick(1);
    EXPECT_EQ(Cre(kUser)->GetAction(), nullptr);
}

TEST_F(StepTest, WalkSpeedFollowsTheModelOnFootAndTheRideRowMounted) {
    world->EditModel(1).moveSpeed = 200;
    CActionMoveTo move;
    move.Reset();
    CPresentAction* action = Begin(move, kOther);
    Tick(1);
    ASSERT_EQ(action->GetCurStep(), 1);
    // Speed 100 is 0.1 units per ms: 100 / the model's 200.
    auto* graph = static_cast<CRecordingActor*>(Cre(kOther)->GetActor());
    EXPECT_FLOAT_EQ(graph->GetPoseSpeed(), 0.5f);
    // Mounted on a row whose speed is below 1: the ride speed is 157.
    g_mapRideInfo["m_horse"] = SRideInfo{"m_horse", "ride_horse", 0.5f};
    Run("look 1000 ride m_horse\nbuff 1000 50 2001 0 - - - -\n");
    ASSERT_NE(Cre(kOther)->GetRideActor(), nullptr);
    // The ride came after the walk had begun with the speed for going on foot, so the walk is
    // started again to work out the speed for the mount.
    action->RestartWalk();
    EXPECT_FLOAT_EQ(static_cast<CRecordingActor*>(Cre(kOther)->GetRideActor())->GetPoseSpeed(), 100.0f / 157.0f);
    // Stopped while its game action is still there, as the action's end does.
    Cre(kOther)->StopAction();
    // The ride table is global and would carry the test's horse into later tests.
    ClearRideTable();
}

}  // namespace
