/*
 * Tests the client functions through Expr_ReplaceStr, comparing whole texts before and after. The
 * fixture adds registration and one item class to the world stage fixture, and tests enter a local
 * player where they need one. Expressions that fail are expected to come back exactly as written,
 * marks included.
 */
#include "game_expression_clt.h"

#include "game_expression.h"
#include "game_formula.h"
#include "game_user.h"
#include "gs_item_class.h"
#include "gs_item_system.h"
#include "qvui_richtext.h"
#include "world_stage_test_util.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct ClientExpressionTest : world_test::WorldStageTest {
    void SetUp() override {
        WorldStageTest::SetUp();
        ASSERT_TRUE(RegisterClientExpressions());
        // The list of functions is static, so within one run of the program only the very first
        // call registers anything.
        ASSERT_TRUE(RegisterClientExpressions()) << "a second call does nothing";
        auto row = std::make_unique<CItemClass>();
        row->ID = 9001;
        row->Name = "Iron sword";
        GetItemSystem()->AddItemClass(std::move(row));
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the item class goes before the stage is torn down.
        GetItemSystem()->ClearItemClasses();
        WorldStageTest::TearDown();
    }
    // Takes a copy, because Expr_ReplaceStr changes its argument in place and the cases are
    // constant texts.
    std::string Replace(std::string text) {
        Expr_ReplaceStr(text);
        return text;
    }
};

TEST_F(ClientExpressionTest, ReplacesEachExpressionByItsValueForTheLocalPlayer) {
    CGameUser* user = EnterUser(1000, 1000);
    user->SetName("Li");
    user->GetAttr().Points = 42;
    user->GetAttr().Party = 1;
    user->SetArea("east");
    std::string party;
    // The expected name comes from the same lookup as the function's, so the test does not depend
    // on its wording.
    GetPartyName(1, party);
    struct Case {
        const char* text;
        std::string expected;
    };
    const Case cases[] = {
        {"Hello $username$!", "Hello Li!"},
        {"$SelfPoints$ points, $username$.", "42 points, Li."},   // replacements of other lengths
        {"from $area$ ($userparty$)", "from east (" + party + ")"},
        {"$2.9$ and $-2.9$", "2 and -2"},                         // floats truncated toward zero
        {"sum $1+2$", "sum 3"},
        {"a $itemname(9001)$", "a Iron sword"},
        {"no $itemname(9002)$", "no $itemname(9002)$"},           // no such class: kept as written
        {"$npcname$", "$npcname$"},                               // without its argument it fails
        {"$1>0$", "$1>0$"},                                       // a boolean is no text
        {"$(((", "$((("},                                         // odd: unchanged
        {"no marks", "no marks"},
        {"$$", "$$"},                                             // an empty expression does not compile
        {"SelfWeaponLevel $SelfWeaponLevel$", "SelfWeaponLevel 0"},   // no weapon
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Replace(c.text), c.expected);
    }
}

TEST_F(ClientExpressionTest, AnOddNumberOfMarksIsLoggedAndTheTextKept) {
    EXPECT_EQ(Replace("a$b"), "a$b");
    // The logged text is the original one, since the check comes before any replacement.
    EXPECT_TRUE(Logged("[Expr_ReplaceStr] the string is not valid (str=a$b)"));
}

TEST_F(ClientExpressionTest, WithoutALocalPlayerOnlyThePointsAnswer) {
    // Five expressions in one text: the four that fail do not stop SelfPoints from being replaced.
    EXPECT_EQ(Replace("$SelfPoints$/$username$/$area$/$SelfWeaponLevel$/$userparty$"),
              "0/$username$/$area$/$SelfWeaponLevel$/$userparty$");
}

TEST_F(ClientExpressionTest, TheCallerTargetSurvivesAReplacement) {
    EnterUser(1000, 1000);
    CTestCre* other = Make(CTestCre::PLAIN, 2000, 2000);
    CGameExpression* engine = GetGameExpression();
    // A creature other than the player is the target, because Evaluate runs with the player as
    // target and would otherwise leave no visible difference.
    engine->SetCreatureTarget(SExprTarget::KIND_CREATURE, other);
    EXPECT_EQ(Replace("$SelfPoints$"), "0");
    EXPECT_EQ(engine->GetTarget_Creature().m_pCreature, other);
    // The engine is shared, so the pointer to this test's creature is taken out again.
    engine->SetCreatureTarget(SExprTarget::KIND_NONE, nullptr);
}

TEST_F(ClientExpressionTest, RichTextItemsOfTextAreReplaced) {
    CGameUser* user = EnterUser(1000, 1000);
    user->SetName("Li");
    ui::QvUiRichText content;
    ui::SRichTextLine line;
    ui::SRichTextItem text;
    text.text = "Hi $username$";
    ui::SRichTextItem picture;
    picture.type = ui::SRichTextItem::IMAGE;
    // The same expression as in the text item, so only the item's type can explain why it stays.
    picture.text = "$username$";
    line.items = {text, picture};
    content.Lines().push_back(line);
    ReplaceExprInRichText(content);
    ASSERT_FALSE(content.Lines().empty());
    ASSERT_FALSE(content.Lines()[0].items.empty());
    EXPECT_EQ(content.Lines()[0].items[0].text, "Hi Li");
    EXPECT_EQ(content.Lines()[0].items[1].text, "$username$") << "only text items";
}

}  // namespace
