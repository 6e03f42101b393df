#pragma once
// QvUiTree (type 15): a hierarchy of text nodes, each with an icon that
// expands or collapses its children, and a selection. Game windows fill it in
// code and listen to its selection event (UI event 29). Layout walks the
// expanded nodes from the top-left corner (plus the built-in scroll offset)
// and needs the ExpandImage: its source size is the icon size; without it no
// node is laid out. Scrolling comes from the widget's built-in scroll bars,
// fed with the bounds of the laid-out nodes.
//
// Nodes are owned by the tree (a node owns its children; siblings form a
// list through `next`); node pointers stay valid until DeleteNode, Clear or
// Destroy. Main thread only.
#include "qvui_widget.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ui {

struct SUiTreeNode {
    std::string text;
    uint32_t color = 0xFFFFFFFF;
    int32_t userValue = 0;        // the owner's; the tree does not read it
    int32_t userValue2 = 0;
    bool laidOut = false;         // visible in the current layout
    bool expanded = false;
    SUiRect rcText;               // desktop coordinates
    SUiRect rcIcon;
    SUiTreeNode* next = nullptr;        // owned by the parent's list
    SUiTreeNode* parent = nullptr;      // not owned
    SUiTreeNode* firstChild = nullptr;  // owned
};

struct SUiTreeHit {
    SUiTreeNode* node = nullptr;
    bool onIcon = false;
};

class QvUiTree final : public QvUiWidget {
    QV_OBJECT_DECLARE(QvUiTree)
public:
    static constexpr uint32_t SELECT_COLOR = 0xFF334499;

    QvUiTree() = default;

    void Destroy() override;
    void Reset() override;
    [[nodiscard]] bool Create(int32_t id) override;
    void Render(float alpha, const SUiRect* clip) override;
    void RenderBackground(float alpha, const SUiRect* clip) override;
    // Nodes and images are not copied.
    [[nodiscard]] bool CopyFrom(QvUiWidget* other) override;
    void OnRemoveChild(QvUiWidget* child) override;
    SUiRect GetChildrenRect() override;
    void UpdateLayout() override;
    void OnMove(const SUiPoint& delta) override;
    void OnScrollV(int32_t oldPosition) override;
    void OnScrollH(int32_t oldPosition) override;

    // After `sibling` under its parent when given (the parent argument is then
    // ignored), else the last child of `parent` (the root when null). No layout.
    SUiTreeNode* InsertNode(const char* text, SUiTreeNode* parent, SUiTreeNode* sibling);
    // Deletes the node with its children and nulls the pointer; false for null.
    bool DeleteNode(SUiTreeNode*& node);
    void Clear();
    void CreateRoot();
    void Expand(SUiTreeNode* node);
    void Collapse(SUiTreeNode* node);
    void SetSelectedNode(SUiTreeNode* node) { m_pSelected = node; }
    SUiTreeNode* GetSelectedNode() const { return m_pSelected; }
    void MoveNodeUp(SUiTreeNode* node);
    void MoveNodeDown(SUiTreeNode* node);
    SUiTreeNode* GetFirstNode() const { return m_pRoot ? m_pRoot->firstChild : nullptr; }
    // Depth first: the first child, else the next sibling, else the next
    // sibling of the nearest ancestor below the root that has one; null at the end.
    SUiTreeNode* GetNextNode(SUiTreeNode* node) const;
    std::optional<SUiTreeHit> HitTest(const SUiPoint& point) const;
    void SetExpandImage(IUiImage* image);
    void SetShrinkImage(IUiImage* image);
    IUiImage* GetExpandImage() const { return m_pExpandImage; }
    // Logs every node, depth first, four spaces more per level.
    void Dump();

    QvUiEvent EventSelect;   // UI event 29

private:
    ~QvUiTree() override;
    void ResetOwn();
    void DeleteAll();
    void FreeSiblings(SUiTreeNode* first);
    int32_t LayoutWalk(int32_t x, int32_t y, SUiTreeNode* node, int32_t fontHeight, int32_t w, int32_t h);
    void OffsetNodes(SUiTreeNode* first, const SUiPoint& delta);
    void UniteNodes(const SUiTreeNode* first, SUiRect& united) const;
    void ClearLaidOut(SUiTreeNode* first);
    static std::optional<SUiTreeHit> HitNodes(SUiTreeNode* node, const SUiPoint& p);
    void RenderNodes(const SUiTreeNode* first, const SUiRect& clip, float alpha, int32_t narrow);
    std::string FitText(const std::string& text, int32_t width) const;
    void DumpNodes(const SUiTreeNode* first, const std::string& indent) const;
    int32_t FontHeight() const;
    int32_t VisibleVBarWidth() const;
    void OnClickNode(QvUiWidget* sender, SUiEventArgs* args);

    SUiTreeNode* m_pRoot = nullptr;
    IUiImage* m_pExpandImage = nullptr;
    IUiImage* m_pShrinkImage = nullptr;
    SUiTreeNode* m_pSelected = nullptr;
};

}  // namespace ui
