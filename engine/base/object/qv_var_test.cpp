/*
 * Checks typed variables and their registry: clamping, access levels, conversion from text,
 * binding to outside values, registration order and dotted paths. A test typically constructs
 * variables, which wait as pending, then calls RegisterPending on a local registry and reaches
 * them by path with a caller's level. The fixture installs a sink that records change notices and
 * a finder that resolves the names after a dot. That finder reads g_pRoot, so a test must set it
 * before paths can enter an Inner object.
 */
#include "qv_var.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

using namespace qv_base;

namespace {

constexpr uint32_t L0 = 0x01000000u * 0;   // with bits 24-31 clear: level 9
uint32_t Level(int32_t level) { return QvVar::LevelBits(level); }

std::vector<QvVar*> g_modified;
void OnModified(QvVar* var) { g_modified.push_back(var); }

// An object with member variables, found by a test member finder.
struct Inner {
    int32_t value = 3;
};
struct Thing {
    int32_t count = 0;
    bool flag = false;
    std::string text;
    Inner inner;
    Thing* next = nullptr;
};
QvVar* g_pThingMembers = nullptr;
// Each constructor links itself in at the front, so the finished list runs next, inner, text,
// flag, count.
QvVar g_count(g_pThingMembers, "count", QvVar::VF_INT | Level(0), offsetof(Thing, count));
QvVar g_flag(g_pThingMembers, "flag", QvVar::VF_BOOL | Level(50), offsetof(Thing, flag));
QvVar g_text(g_pThingMembers, "text", QvVar::VF_STRING | Level(0), offsetof(Thing, text));
QvVar g_inner(g_pThingMembers, "inner", QvVar::VF_OBJECT | Level(0), offsetof(Thing, inner));
QvVar g_next(g_pThingMembers, "next", QvVar::VF_OBJECTPTR | Level(0), offsetof(Thing, next));
QvVar* g_pInnerMembers = nullptr;
QvVar g_value(g_pInnerMembers, "value", QvVar::VF_INT | Level(0), offsetof(Inner, value));

// The test's "class registry": Inner objects are told apart by address.
Thing* g_pRoot = nullptr;
// An object arrives as a bare address, so the finder compares it with the inner of the root and of
// the root's next to choose the list. This works because inner is not the first field of Thing; at
// offset 0 it would share the address of its Thing.
QvVar* FindMember(void* object, const char* name, int32_t level) {
    const bool isInner = g_pRoot && (object == &g_pRoot->inner || (g_pRoot->next && object == &g_pRoot->next->inner));
    for (QvVar* v = isInner ? g_pInnerMembers : g_pThingMembers; v; v = v->GetNext())
        if (v->GetName() == name && v->GetLevel() <= level) return v;
    return nullptr;
}

struct VarTest : ::testing::Test {
    // The sink and finder are process-wide, so they are installed for each test and removed after
    // it, and notices left by an earlier test are dropped.
    void SetUp() override {
        g_modified.clear();
        qvSetVarModifiedSink(&OnModified);
        qvSetVarMemberFinder(&FindMember);
    }
    void TearDown() override {
        qvSetVarModifiedSink(nullptr);
        qvSetVarMemberFinder(nullptr);
    }
};

}  // namespace

TEST_F(VarTest, RangesLevelsAndTheModifiedFlag) {
    QvVarRegistry reg;
    QvVar limited("limited", QvVar::VF_INT | Level(0), 5, 0, 10);
    // A minimum above the maximum (0 and -1) means no range, so the 15 set below is kept.
    QvVar free("free", QvVar::VF_INT | Level(0), 5, 0, -1);
    QvVar noLevel("nolevel", QvVar::VF_INT | L0, 1, 0, -1);
    reg.RegisterPending();
    EXPECT_EQ(limited.GetFlags() & QvVar::VF_MODIFIED, 0u);
    // A value out of range still answers true: 15 is stored as the maximum, 10.
    EXPECT_TRUE(reg.SetInt("limited", 15, 0));
    EXPECT_EQ(limited.GetInt(), 10);
    EXPECT_NE(limited.GetFlags() & QvVar::VF_MODIFIED, 0u);
    EXPECT_TRUE(reg.SetInt("free", 15, 0));
    EXPECT_EQ(free.GetInt(), 15);
    EXPECT_EQ(noLevel.GetLevel(), 9);
    EXPECT_FALSE(reg.SetInt("nolevel", 2, 0));   // the console's level 0 is below 9
    EXPECT_TRUE(reg.SetInt("nolevel", 2, 9));
    noLevel.SetLevel(200);
    // Only seven bits hold the level, so 200 becomes 72.
    EXPECT_EQ(noLevel.GetLevel(), 200 & 0x7F);
    EXPECT_TRUE(g_modified.empty());   // no variable asked to be announced
}

TEST_F(VarTest, SetFromStringByType) {
    QvVarRegistry reg;
    QvVar b("b", QvVar::VF_BOOL | Level(0), false);
    QvVar i("i", QvVar::VF_INT | Level(0) | QvVar::VF_NOTIFY, 0, 0, -1);
    QvVar f("f", QvVar::VF_FLOAT | Level(0), 0.0f, 0.0f, 1.0f);
    QvVar s("s", QvVar::VF_STRING | Level(0), "x");
    int dummy = 0;
    QvVar o("o", QvVar::VF_OBJECTPTR | Level(0), static_cast<void*>(&dummy));
    reg.RegisterPending();
    struct Case {
        const char* text;
        bool value;
    };
    // Words match without regard to case and by their beginning, so "falsehood" is false; other
    // text counts as a number, where 7 is true and "abc" is 0.
    const Case bools[] = {{"TRUE", true}, {"falsehood", false}, {"7", true}, {"abc", false}, {"0", false}};
    for (const Case& c : bools) {
        SCOPED_TRACE(c.text);
        // Starting from the opposite value makes sure that the text really changed it.
        b.SetBool(!c.value);
        EXPECT_TRUE(reg.SetFromString("b", c.text, 0));
        EXPECT_EQ(b.GetBool(), c.value);
    }
    // Parsing stops at the first character that is not part of the number, leaving -42.
    EXPECT_TRUE(reg.SetFromString("i", "-42xyz", 0));
    EXPECT_EQ(i.GetInt(), -42);
    // The changes to b above left no entry, since only i carries VF_NOTIFY.
    EXPECT_EQ(g_modified, (std::vector<QvVar*>{&i}));
    // A number too large for 32 bits saturates instead of wrapping.
    EXPECT_TRUE(reg.SetFromString("i", "99999999999", 0));
    EXPECT_EQ(i.GetInt(), INT32_MAX);
    EXPECT_TRUE(reg.SetFromString("f", "2.5", 0));
    EXPECT_FLOAT_EQ(f.GetFloat(), 1.0f);   // clamped
    EXPECT_TRUE(reg.SetFromString("s", "hello world", 0));
    EXPECT_EQ(reg.GetString("s", 0), "hello world");
    // An object pointer cannot be set from text, so this fails just like an unknown name.
    EXPECT_FALSE(reg.SetFromString("o", "1", 0));
    EXPECT_FALSE(reg.SetFromString("missing", "1", 0));
    EXPECT_EQ(reg.GetObjectPtr("o", 0), &dummy);
}

TEST_F(VarTest, TypeMismatchAnswersTrueAndChangesNothing) {
    QvVarRegistry reg;
    QvVar b("b", QvVar::VF_BOOL | Level(0), true);
    QvVar i("i", QvVar::VF_INT | Level(0), 4, 0, -1);
    reg.RegisterPending();
    // The result tells whether the path was found and allowed, not whether a value was stored.
    EXPECT_TRUE(reg.SetInt("b", 0, 0));
    EXPECT_TRUE(b.GetBool());
    EXPECT_EQ(reg.GetString("i", 0), "");
    EXPECT_FLOAT_EQ(reg.GetFloat("i", 0), 0.0f);
    EXPECT_EQ(reg.GetInt("i", 0), 4);
}

TEST_F(VarTest, BindingUsesTheOutsideValueAndClampsIt) {
    QvVarRegistry reg;
    int32_t outside = 50;
    // The cast selects the int32_t* constructor; a bare nullptr would fit the float* one equally
    // well.
    QvVar v("bound", QvVar::VF_INT | Level(0), static_cast<int32_t*>(nullptr), 0, 20);
    v.BindInt(&outside);
    // Binding later applies the range to the outside value itself, so 50 is written back as 20.
    EXPECT_EQ(outside, 20);
    v.SetInt(7);
    EXPECT_EQ(outside, 7);
    v.UseOwnStorage();
    // The 7 went only to the outside variable; own storage reads 0.
    EXPECT_EQ(v.GetInt(), 0);
    float f = 1.5f;
    QvVar fv("fv", QvVar::VF_FLOAT | Level(0), &f, 0.0f, -1.0f);
    EXPECT_FLOAT_EQ(fv.GetFloat(), 1.5f);   // binding at construction changes nothing
}

TEST_F(VarTest, PendingRegistrationKeepsTheLastConstructedOfAName) {
    QvVar first("same", QvVar::VF_INT | Level(0), 1, 0, -1);
    QvVar second("same", QvVar::VF_INT | Level(0), 2, 0, -1);
    QvVarRegistry reg;
    reg.RegisterPending();
    // Pending variables register last constructed first and the first of a name stays, so second
    // wins.
    EXPECT_EQ(reg.Find("same", 100), &second);
    // Once live, new variables register at once.
    QvVar later("later", QvVar::VF_INT | Level(0), 3, 0, -1);
    EXPECT_EQ(reg.Find("later", 100), &later);
}

TEST_F(VarTest, ADestroyedVariableLeavesTheRegistry) {
    QvVarRegistry reg;
    reg.RegisterPending();
    {
        QvVar temp("temp", QvVar::VF_INT | Level(0), 1, 0, -1);
        EXPECT_NE(reg.Find("temp", 0), nullptr);
    }
    // The destructor at the end of the block took the variable out of the live registry.
    EXPECT_EQ(reg.Find("temp", 0), nullptr);
    EXPECT_EQ(reg.GetCount(), 0u);
}

TEST_F(VarTest, DottedPathsThroughObjects) {
    Thing root, other;
    other.inner.value = 8;
    root.next = &other;
    g_pRoot = &root;
    QvVarRegistry reg;
    QvVar thing("thing", QvVar::VF_OBJECTPTR | Level(0), static_cast<void*>(&root));
    QvVar plain("plain", QvVar::VF_INT | Level(0), 1, 0, -1);
    reg.RegisterPending();
    EXPECT_TRUE(reg.SetInt("thing.count", 12, 0));
    EXPECT_EQ(root.count, 12);
    EXPECT_EQ(reg.GetInt("thing.inner.value", 0), 3);
    // The path follows the pointer in root to other, whose inner value was set to 8.
    EXPECT_EQ(reg.GetInt("thing.next.inner.value", 0), 8);
    EXPECT_TRUE(reg.SetFromString("thing.text", "abc", 0));
    EXPECT_EQ(root.text, "abc");
    EXPECT_EQ(reg.GetObject("thing.inner", 0), &root.inner);
    EXPECT_EQ(reg.GetObjectPtr("thing.next", 0), &other);
    // The member above the level, a path through a plain value, a missing member.
    EXPECT_EQ(reg.Find("thing.flag", 0), nullptr);
    EXPECT_NE(reg.Find("thing.flag", 50), nullptr);
    EXPECT_EQ(reg.Find("plain.x", 100), nullptr);
    EXPECT_EQ(reg.Find("thing.count.x", 100), nullptr);
    EXPECT_EQ(reg.Find("thing.nothing", 100), nullptr);
    // A null object pointer ends the path, so nothing is looked up behind it.
    root.next = nullptr;
    EXPECT_EQ(reg.Find("thing.next.inner", 100), nullptr);
    // Root is about to go out of scope, and the finder must not keep its address.
    g_pRoot = nullptr;
}

TEST_F(VarTest, EnumeratesEveryRegisteredVariable) {
    QvVarRegistry reg;
    QvVar a("a", QvVar::VF_INT | Level(0), 1, 0, -1);
    QvVar b("b", QvVar::VF_INT | Level(0), 1, 0, -1);
    reg.RegisterPending();
    std::vector<std::string> names;
    for (QvVar* v = reg.GetFirst(); v; v = reg.GetNext()) names.push_back(v->GetName());
    // The registry's map sorts by name, so a comes first although b was registered before it.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
}
