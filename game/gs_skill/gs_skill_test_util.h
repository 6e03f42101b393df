/*
 * Lets skill code run without the game by answering its questions from plain structs. SkillTest
 * installs the fake host, item side and clock into the process-wide hooks, and Make adds creatures
 * the host can find. Skill code passes a creature around as an opaque CGameCreature pointer, which
 * the fakes cast back to FakeCreature to read the fields a test has set. Calls with effects are
 * recorded in the host's lists for the test to inspect. TearDown must undo all of this in order,
 * since containers, rows and hooks refer to one another.
 */
#pragma once
// Test support of the skill system: fake creatures behind a fake host (what
// the game layer answers in the program), a stepped clock, tables read from
// csv text and a recording release control. Main thread only.
#include "gs_release_item_side.h"
#include "gs_skill_container.h"
#include "gs_skill_host.h"
#include "gs_skill_system.h"
#include "qv_clock.h"
#include "qv_expression.h"
#include "qv_mem_packet.h"
#include "qv_table.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace skill_test {

// The defaults describe a living creature that may attack and has cooldowns enabled, so a test
// sets just what it wants to differ.
struct FakeCreature {
    int32_t id = 0;
    int32_t level = 30;
    int32_t hp = 100;
    int32_t mp = 100;
    int32_t energy = 100;
    int32_t pk = 0;
    int32_t creatureType = 0;
    int32_t trumpLevel = -1;
    float pos[3] = {0, 0, 0};
    float radius = 0;
    bool dead = false;
    bool user = false;
    bool userPet = false;
    bool npc = false;
    bool energyPayer = false;
    bool canAttack = true;
    bool canRangeAttack = true;
    bool inDungeon = false;
    bool protectedArea = false;
    bool itemInUse = false;
    bool cooldowns = true;
    std::unique_ptr<CSkillContainer> skills;

    // The result is a handle: no CGameCreature object exists behind it, so it may be handed on and
    // cast back with Fake, but not dereferenced.
    CGameCreature* Cre() { return reinterpret_cast<CGameCreature*>(this); }
};

// Dropping const is allowed because the creatures themselves are not const objects. There is no
// null check, so callers that may get null test for it first.
inline FakeCreature* Fake(const CGameCreature* creature) {
    return reinterpret_cast<FakeCreature*>(const_cast<CGameCreature*>(creature));
}

class FakeHost final : public ISkillHost {
public:
    int32_t GetObjectId(const CGameCreature* c) const override { return c ? Fake(c)->id : 0; }
    // Searches in list order, so of two creatures with the same id the one made first is found.
    CGameCreature* FindCreature(int32_t id) const override {
        for (FakeCreature* c : creatures)
            if (c->id == id) return c->Cre();
        return nullptr;
    }
    CSkillContainer* GetSkills(CGameCreature* c) const override { return c ? Fake(c)->skills.get() : nullptr; }
    int32_t GetLevel(const CGameCreature* c) const override { return Fake(c)->level; }
    // Gives the same number as GetLevel, so a test cannot tell from the value which of the two was
    // asked.
    int32_t GetAttackLevel(const CGameCreature* c) const override { return Fake(c)->level; }
    bool IsDead(const CGameCreature* c) const override { return Fake(c)->dead; }
    int32_t GetHp(const CGameCreature* c) const override { return Fake(c)->hp; }
    int32_t GetMp(const CGameCreature* c) const override { return Fake(c)->mp; }
    int32_t GetEnergy(const CGameCreature* c) const override { return Fake(c)->energy; }
    bool PaysWithEnergy(const CGameCreature* c) const override { return Fake(c)->energyPayer; }
    bool IsUser(const CGameCreature* c) const override { return c && Fake(c)->user; }
    bool IsUserPet(const CGameCreature* c) const override { return c && Fake(c)->userPet; }
    bool IsNpcOrUserPet(const CGameCreature* c) const override { return Fake(c)->npc || Fake(c)->userPet; }
    bool IsCooldownEnabled(const CGameCreature* c) const override { return Fake(c)->cooldowns; }
    bool CanAttack(const CGameCreature* c) const override { return Fake(c)->canAttack; }
    bool CanRangeAttack(const CGameCreature* c) const override { return Fake(c)->canRangeAttack; }
    bool IsInDungeon(const CGameCreature* c) const override { return Fake(c)->inDungeon; }
    int32_t GetPkValue(const CGameCreature* c) const override { return Fake(c)->pk; }
    void ClearRideItem(CGameCreature* c) override { rideCleared.push_back(Fake(c)->id); }
    int32_t GetRelation(const CGameCreature* caster, int32_t targetId) const override {
        // The key has a direction: an entry for {1, 2} says nothing about {2, 1}, which then gets
        // the default of 1.
        auto it = relations.find({Fake(caster)->id, targetId});
        return it == relations.end() ? 1 : it->second;
    }
    void GetPosition(const CGameCreature* c, float* xyz) const override {
        std::copy(Fake(c)->pos, Fake(c)->pos + 3, xyz);
    }
    float GetModelRadius(const CGameCreature* c) const override { return Fake(c)->radius; }
    int32_t GetCreatureType(const CGameCreature* c) const override { return Fake(c)->creatureType; }
    bool IsInProtectedArea(const CGameCreature* c) const override { return Fake(c)->protectedArea; }
    // The stub scene: every known creature, in list order, but the excluded one.
    int32_t GetCreaturesAround(CGameCreature*, int32_t x, int32_t y, CGameCreature** out, int32_t max, int32_t,
                               CGameCreature* excluded) override {
        // The centre is noted for the test but does not filter: distance plays no part in who is
        // returned.
        lastCentre = {x, y};
        ++areaQueries;
        int32_t count = 0;
        // Stops adding at max or at 50, whichever is lower: of 60 creatures, a max of 10 yields 10
        // and a max of 100 yields 50.
        for (FakeCreature* c : creatures)
            if (c->Cre() != excluded && count < max && count < 50) out[count++] = c->Cre();
        return count;
    }
    void MakeHostile(CGameCreature* caster, CGameCreature* target, bool) override {
        hostile.push_back({Fake(caster)->id, Fake(target)->id});
    }
    // Tries three sources in order: a null or failing expression returns false, one listed in
    // selfValues gives the number set for self, and the rest are really evaluated.
    bool Eval(qv_base::QvExpr* expr, CGameCreature* self, const SReleaseTarget*, CReleaseAction*,
              double* value) override {
        if (!expr || failing.count(expr)) return false;
        if (auto it = selfValues.find(expr); it != selfValues.end()) {
            // A missing self looks up id 0, and an id without an entry gives 0 while the call
            // still succeeds.
            auto byId = it->second.find(self ? Fake(self)->id : 0);
            *value = byId == it->second.end() ? 0 : byId->second;
            return true;
        }
        qv_base::QvExprValue* v = expr->Evaluate(nullptr);
        if (!v) return false;
        switch (v->type) {
            case qv_base::QV_EXPR_BOOL:
            case qv_base::QV_EXPR_CHAR: *value = v->c; return true;
            case qv_base::QV_EXPR_INT: *value = v->i; return true;
            case qv_base::QV_EXPR_FLOAT: *value = v->f; return true;
            // Results of other types count as 0 and as success; failure is kept for an evaluation
            // that returns nothing.
            default: *value = 0; return true;
        }
    }
    void RunList(qv_base::QvExprList* list, CGameCreature* self, const SReleaseTarget* target, bool removal,
                 CReleaseAction*) override {
        // Asking count first keeps the lookup from inserting an empty label for an unknown list,
        // which is written as "?".
        std::string label = labels.count(list) ? labels[list] : "?";
        // A list labelled "Hit" run for creature 7 is recorded as "Hit+@7", its removal as
        // "Hit-@7", and with a target of kind 2 as "Hit+@7@pos".
        std::string line = label + (removal ? "-" : "+") + "@" + std::to_string(self ? Fake(self)->id : 0);
        if (target && target->m_nKind == 2) line += "@pos";
        runs.push_back(line);
        // Queues one damage entry per run, removals included, until TakeDamages collects it.
        if (damagePerRun) damages.push_back({uint32_t(self ? Fake(self)->id : 0), 0, 0, damagePerRun});
    }
    void TakeDamages(std::vector<SReleaseDamage>& out) override {
        // Appends to what the caller already has and then empties the queue, so a damage is handed
        // out once.
        out.insert(out.end(), damages.begin(), damages.end());
        damages.clear();
    }
    // Recipes are opaque here: each is the address of its entry in recipes.
    const SItemCompose* FindRecipe(int32_t id) const override {
        // The address points into the vector, so recipes must be filled before one is looked up:
        // adding another can move the entries and leave the pointer stale.
        for (const auto& r : recipes)
            if (r.first == id) return reinterpret_cast<const SItemCompose*>(&r);
        return nullptr;
    }
    int32_t GetRecipeId(const SItemCompose* r) const override {
        return reinterpret_cast<const std::pair<int32_t, int32_t>*>(r)->first;
    }
    int32_t GetRecipeNeedSkill(const SItemCompose* r) const override {
        return reinterpret_cast<const std::pair<int32_t, int32_t>*>(r)->second;
    }
    std::string GetExprErrorText() const override { return "expr failed"; }
    std::string GetConditionText(qv_base::QvExpr*) const override { return "condition text"; }
    std::string GetMessageText(const char* key) const override { return std::string("<") + key + ">"; }

    // Borrowed pointers; the creatures added by Make are owned by the fixture.
    std::vector<FakeCreature*> creatures;
    std::vector<std::pair<int32_t, int32_t>> recipes;   // (ID, NeedSkill)
    std::map<std::pair<int32_t, int32_t>, int32_t> relations;   // default hostile (1)
    std::set<qv_base::QvExpr*> failing;
    std::map<qv_base::QvExpr*, std::map<int32_t, double>> selfValues;   // value by self id
    // Keyed by address, so a label holds as long as the row that owns the list.
    std::map<qv_base::QvExprList*, std::string> labels;
    std::vector<std::string> runs;
    std::vector<std::pair<int32_t, int32_t>> hostile;
    std::vector<int32_t> rideCleared;
    std::vector<SReleaseDamage> damages;
    int32_t damagePerRun = 0;
    // Stays at -1, -1 until the first area query.
    std::pair<int32_t, int32_t> lastCentre{-1, -1};
    int32_t areaQueries = 0;
};

// Records the control calls of a release in order.
class RecordingControl final : public IReleaseActionControl {
public:
    // The log is borrowed and must outlive the control. Tests can share one log among several
    // controls to see their calls interleaved.
    explicit RecordingControl(std::vector<std::string>* log) : m_pLog(log) {}
    void OnPreActBegin() override { m_pLog->push_back("preact_begin"); }
    void OnPreActEnd() override { m_pLog->push_back("preact_end"); }
    void OnLoadingBegin() override { m_pLog->push_back("loading_begin"); }
    void OnLoadingEnd() override { m_pLog->push_back("loading_end"); }
    void OnLaunchBegin() override { m_pLog->push_back("launch_begin"); }
    void OnLaunchEnd() override { m_pLog->push_back("launch_end"); }

private:
    std::vector<std::string>* m_pLog;
};

// The item answers of the fake creatures (trump level, item in use).
struct FakeItemSide final : IReleaseItemSide {
    bool IsItemInUse(const CGameCreature* c) const override { return Fake(c)->itemInUse; }
    // The second argument is ignored: a creature has one trump level whatever is asked for.
    int32_t GetTrumpLevelForSkill(const CGameCreature* c, int32_t) const override { return Fake(c)->trumpLevel; }
};

// Installs the fake host, the fake item side and a stepped clock on the skill
// system; empties the tables before and after.
struct SkillTest : ::testing::Test {
    FakeHost host;
    FakeItemSide items;
    qv_base::QvSteppedClock clock{100000, 1700000000};

    void SetUp() override {
        SetSkillHost(&host);
        SetReleaseItemSide(&items);
        GetSkillSystem()->SetClock(&clock);
        // The system is shared by the whole process, so rows left by an earlier test would
        // otherwise show up in this one.
        GetSkillSystem()->ClearClasses();
    }
    void TearDown() override {
        // Containers go first, while the rows their instances point at and the host and clock are
        // still in place. The creatures themselves are freed after TearDown, which would be too
        // late for that.
        for (FakeCreature* c : host.creatures)
            if (c->skills) c->skills->Destroy();
        GetSkillSystem()->ClearClasses();
        // The clock, item side and host are members of this fixture, so the hooks must let go of
        // them before it is destroyed.
        GetSkillSystem()->SetClock(nullptr);
        SetReleaseItemSide(nullptr);
        SetSkillHost(nullptr);
    }
    // A creature with its own container, known to the host.
    FakeCreature& Make(int32_t id) {
        // Held by unique_ptr so that a creature keeps its address when the vector grows; the
        // returned reference, the host's list and the container depend on that.
        m_Creatures.push_back(std::make_unique<FakeCreature>());
        FakeCreature& c = *m_Creatures.back();
        c.id = id;
        c.skills = std::make_unique<CSkillContainer>(nullptr, c.Cre());
        host.creatures.push_back(&c);
        return c;
    }
    // Reads csv text into the table (mode 0 data, 1 language).
    template <class Table>
    static bool LoadText(Table& table, const std::string& text, int32_t mode, bool overlay = false) {
        qv_base::QvCsv csv;
        if (!csv.LoadFromText(text.c_str(), text.size())) return false;
        // The name is what error messages quote, so tests that check the log expect 'test.csv'.
        return table.LoadCsv(csv, "test.csv", mode, overlay);
    }
    static bool LoadSkills(const std::string& text) {
        GetSkillSystem()->CreateTables();
        const bool ok = LoadText(*GetSkillSystem()->GetSkillTable(), text, 0);
        // LinkTalents stands first so that it runs even after a failed load; true needs both to
        // succeed.
        return GetSkillSystem()->LinkTalents() && ok;
    }
    static bool LoadEffects(const std::string& text) {
        GetSkillSystem()->CreateTables();
        return LoadText(*GetSkillSystem()->GetEffectTable(), text, 0);
    }
    // Names every phase list of a release record by its column for the host.
    void LabelPhases(const SReleaseParam& param, const std::string& prefix = "") {
        // Lists a row does not have are null and get no label. The prefix tells apart the same
        // column of two rows.
        for (int32_t type = 0; type < raction_Count; ++type)
            if (param.m_PhaseExprs[size_t(type)])
                host.labels[param.m_PhaseExprs[size_t(type)].get()] = prefix + RELEASE_PHASE_COLUMNS[type];
    }
    // Copies the content out, so the bytes outlive the packet; together with Writer and Reader
    // this makes a round trip.
    static std::vector<uint8_t> Bytes(const qv_base::QvMemPacket& packet) {
        return std::vector<uint8_t>(packet.GetBuffer(), packet.GetBuffer() + packet.GetContentBytes());
    }
    static qv_base::QvMemPacket Reader(const std::vector<uint8_t>& bytes) {
        qv_base::QvMemPacket packet(4096, 256);
        // EXPECT_TRUE and not ASSERT_TRUE, because the latter cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(packet.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0));
        return packet;
    }
    static qv_base::QvMemPacket Writer() {
        qv_base::QvMemPacket packet(4096, 256);
        packet.BeginWrite();
        return packet;
    }

private:
    std::vector<std::unique_ptr<FakeCreature>> m_Creatures;
};

}  // namespace skill_test
