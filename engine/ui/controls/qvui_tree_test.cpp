/*
 * Checks the tree's layout, clicks, node operations, drawing, scrolling and log dump on one small
 * set of nodes. The fixture builds the tree and keeps the node pointers, so a test can compare
 * rectangles and flags directly after a press or a call. Expected positions rest on a 16 by 16
 * icon and a font height of 12, which give rows 16 pixels apart. Several tests run as a sequence
 * in which each step relies on the state left by the one before.
 */
#include "qvui_tree.h"

#include "qvui_controls_test_support.h"
#include "qvui_recording_image.h"
#include "qvui_scrollbar.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

using Kind = SUiDrawRecord::Kind;

class QvUiTreeTest : public UiControlsTest {
protected:
    void SetUp() override {
        UiControlsTest::SetUp();
        m_pExpand = new QvUiRecordingImage("expand", {0, 0, 15, 15});
        m_pExpand->AddRef();
        m_pShrink = new QvUiRecordingImage("shrink", {0, 0, 15, 15});
        m_pShrink->AddRef();
    }
    void TearDown() override {
        // The base teardown runs first, while the test still holds its references to both images.
        UiControlsTest::TearDown();
        UiClear(m_pExpand);
        UiClear(m_pShrink);
    }
    // Tasks (a, b with b1 and b2, c) in a tree at the origin.
    QvUiTree* Tree(const SUiRect& rect = {0, 0, 199, 199}) {
        auto* tree = MakeAs<QvUiTree>(UI_TYPE_TREE, "tre", rect);
        if (!tree) return nullptr;
        tree->SetExpandImage(m_pExpand);
        tree->SetShrinkImage(m_pShrink);
        m_pA = tree->InsertNode("a", nullptr, nullptr);
        m_pB = tree->InsertNode("b", nullptr, nullptr);
        m_pB1 = tree->InsertNode("b1", m_pB, nullptr);
        m_pB2 = tree->InsertNode("b2", m_pB, nullptr);
        m_pC = tree->InsertNode("c", nullptr, nullptr);
        // InsertNode does no layout, so without this call every node would stay unmarked. b starts
        // collapsed, which leaves b1 and b2 out.
        tree->UpdateLayout();
        m_log.Watch(tree->EventSelect, "select");
        return tree;
    }
    void Press(QvUiTree* tree, const SUiPoint& p, int32_t button = 1) {
        // Arguments are button, x, y; OnClickNode reads the point from positions 1 and 2.
        SUiEventArgs down = Mouse(UI_EVENT_MOUSE_DOWN, button, p.x, p.y);
        tree->OnMouseDown(&down);
    }

    IUiImage* m_pExpand = nullptr;
    IUiImage* m_pShrink = nullptr;
    SUiTreeNode* m_pA = nullptr;
    SUiTreeNode* m_pB = nullptr;
    SUiTreeNode* m_pB1 = nullptr;
    SUiTreeNode* m_pB2 = nullptr;
    SUiTreeNode* m_pC = nullptr;
};

TEST_F(QvUiTreeTest, LayoutOfTextAndIcon) {
    QvUiTree* tree = Tree();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->GetFlag(), 0x41A7u);
    EXPECT_EQ(m_pA->rcText, (SUiRect{20, 0, 198, 11}));
    EXPECT_EQ(m_pA->rcIcon, (SUiRect{0, -2, 16, 13}));
    EXPECT_EQ(m_pB->rcText.top, 16);
    EXPECT_EQ(m_pC->rcText.top, 32);
    EXPECT_FALSE(m_pB1->laidOut);
    // The union starts from the content rectangle; only the first icon reaches beyond it, two
    // pixels above the top.
    EXPECT_EQ(tree->GetChildrenRect(), (SUiRect{0, -2, 199, 199}));
}

TEST_F(QvUiTreeTest, WithoutExpandImageNothingIsLaidOut) {
    QvUiTree* tree = Tree();
    ASSERT_NE(tree, nullptr);
    // The nodes were laid out with the image before, so this also shows that a new layout clears
    // old marks.
    tree->SetExpandImage(nullptr);
    tree->UpdateLayout();
    EXPECT_FALSE(m_pA->laidOut);
    EXPECT_FALSE(tree->HitTest({25, 5}).has_value());
}

TEST_F(QvUiTreeTest, ClickEventOrder) {
    QvUiTree* tree = Tree();
    ASSERT_NE(tree, nullptr);
    struct Step {
        const char* name;
        SUiPoint point;
        int32_t button;
        std::vector<std::string> events;
        SUiTreeNode* selected;
    };
    // The points fit the layout at each step: b's row starts at 16, and once b is open b1 has 32,
    // b2 48 and c 64. The last step closes b again, and the selection on c survives.
    const Step steps[] = {
        {"icon of collapsed b expands it", {5, 20}, 1, {}, nullptr},
        {"text of b1 selects it", {60, 37}, 1, {"select:29"}, m_pB1},
        {"right press on c's text selects it", {60, 69}, 2, {"select:29"}, m_pC},
        {"nowhere", {5, 150}, 1, {}, m_pC},
        {"icon of b again collapses it", {5, 20}, 1, {}, m_pC},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        Press(tree, step.point, step.button);
        EXPECT_EQ(m_log.Take(), step.events);
        EXPECT_EQ(tree->GetSelectedNode(), step.selected);
    }
    EXPECT_FALSE(m_pB->expanded);
    EXPECT_EQ(m_pC->rcText.top, 32);
}

TEST_F(QvUiTreeTest, ExpandedChildrenAreIndented) {
    QvUiTree* tree = Tree();
    ASSERT_NE(tree, nullptr);
    Press(tree, {5, 20});
    ASSERT_TRUE(m_pB->expanded);
    // One level in means the icon width plus the gap, 16 + 2 = 18; the text then starts at 18 + 16
    // + 4 = 38.
    EXPECT_EQ(m_pB1->rcIcon.left, 18);
    EXPECT_EQ(m_pB1->rcText, (SUiRect{38, 32, 198, 43}));
    EXPECT_EQ(m_pB2->rcText.top, 48);
    EXPECT_EQ(m_pC->rcText.top, 64);
    // A collapsed node with children shows ShrinkImage; every other node ExpandImage.
    tree->Collapse(m_pB);
    m_device.Clear();
    // No layout has run since Collapse, so b1 and b2 are still marked laidOut. The cleared flag on
    // b is what keeps them out, leaving three icons.
    tree->Render(1.0f, nullptr);
    std::vector<const void*> icons;
    for (const SUiDrawRecord& r : m_device.RecordsOf(Kind::DrawImage)) icons.push_back(r.object);
    EXPECT_EQ(icons, (std::vector<const void*>{m_pExpand, m_pShrink, m_pExpand}));
}

TEST_F(QvUiTreeTest, NodeOperations) {
    QvUiTree* tree = Tree();
    ASSERT_NE(tree, nullptr);
    // Walk order.
    std::vector<std::string> order;
    // b is still collapsed, yet its children are part of the walk.
    for (SUiTreeNode* n = tree->GetFirstNode(); n; n = tree->GetNextNode(n)) order.push_back(n->text);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "b1", "b2", "c"}));
    // After the sibling, whatever parent is passed.
    SUiTreeNode* x = tree->InsertNode("x", m_pC, m_pB1);
    EXPECT_EQ(x->parent, m_pB);
    EXPECT_EQ(m_pB1->next, x);
    // Moving c up turns a, b, c into a, c, b; moving a down then gives c, a, b.
    tree->MoveNodeUp(m_pC);
    tree->MoveNodeDown(m_pA);
    tree->MoveNodeUp(tree->GetFirstNode());   // the first stays
    order.clear();
    for (SUiTreeNode* n = tree->GetFirstNode(); n; n = n->next) order.push_back(n->text);
    EXPECT_EQ(order, (std::vector<std::string>{"c", "a", "b"}));
    // Deleting a selected node, or a branch around it, clears the selection.
    tree->SetSelectedNode(m_pB2);
    // A local copy, because DeleteNode nulls the pointer it is given. b1 does not contain the
    // selected b2, so the selection stays until b itself goes.
    SUiTreeNode* b1 = m_pB1;
    EXPECT_TRUE(tree->DeleteNode(b1));
    EXPECT_EQ(b1, nullptr);
    EXPECT_EQ(tree->GetSelectedNode(), m_pB2);
    EXPECT_TRUE(tree->DeleteNode(m_pB));
    EXPECT_EQ(tree->GetSelectedNode(), nullptr);
    SUiTreeNode* none = nullptr;
    EXPECT_FALSE(tree->DeleteNode(none));
    tree->Expand(m_pA);   // no children: stays collapsed
    EXPECT_FALSE(m_pA->expanded);
    tree->Clear();
    EXPECT_EQ(tree->GetFirstNode(), nullptr);
    EXPECT_NE(tree->InsertNode("again", nullptr, nullptr), nullptr);
}

TEST_F(QvUiTreeTest, SelectionHighlightAndTextCut) {
    QvUiTree* tree = Tree({0, 0, 79, 99});
    ASSERT_NE(tree, nullptr);
    m_pA->text = "a text far too long";   // 19 bytes of 6 pixels in a 59-pixel rectangle
    m_pB->text = "\xd6\xd0\xce\xc4\xd6\xd0\xce\xc4\xd6\xd0\xce\xc4";   // six GBK characters
    tree->SetSelectedNode(m_pC);
    tree->Render(1.0f, nullptr);
    const auto fills = m_device.RecordsOf(Kind::FillRect);
    // The highlight is the one fill, at full text width since no vertical bar is visible.
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].rect, m_pC->rcText);
    ASSERT_GE(m_text.Records().size(), 2u);
    EXPECT_EQ(m_text.Records()[0].text, "a text...");
    // Characters are added two bytes at a time: three take 36 of the 41 pixels left beside the
    // dots, a fourth would need 48.
    EXPECT_EQ(m_text.Records()[1].text, "\xd6\xd0\xce\xc4\xd6\xd0...");
}

TEST_F(QvUiTreeTest, ScrollBarsMoveTheNodes) {
    ASSERT_NE(AddSystemTemplate(UI_TYPE_SCROLL_BAR_H, "$AutoSbh"), nullptr);
    QvUiTree* tree = Tree({0, 0, 99, 99});
    ASSERT_NE(tree, nullptr);
    m_pA->text = "wide";
    tree->EnableHScrollBar(true);
    auto* bar = dynamic_cast<QvUiScrollBarH*>(tree->GetHScrollBar());
    ASSERT_NE(bar, nullptr);
    // Sets the range by hand so that 7 is a valid position whatever the layout worked out.
    bar->SetRange(0, 100, 0, 0);
    const SUiRect before = m_pA->rcText;
    bar->SetValue(7);
    EXPECT_EQ(m_pA->rcText, before.Moved({-7, 0}));
    tree->Move(5, 5, false, false);
    // The scroll shift and the widget's move add up on the stored rectangle: 0 - 7 + 5.
    EXPECT_EQ(m_pA->rcIcon.left, -7 + 5);
}

TEST_F(QvUiTreeTest, DumpIndentsEachLevel) {
    QvUiTree* tree = Tree();
    ASSERT_NE(tree, nullptr);
    Press(tree, {5, 20});   // expand b
    qv_test::ScopedLogCapture capture(qv_test::ScopedLogCapture::Where::RootOnly);
    tree->Dump();
    // The hidden root is not logged, so the top level has no indent.
    EXPECT_EQ(capture.Messages(), (std::vector<std::string>{"a\n", "b\n", "    b1\n", "    b2\n", "c\n"}));
}

}  // namespace
}  // namespace ui
