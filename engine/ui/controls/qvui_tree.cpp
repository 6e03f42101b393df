/*
 * Keeps text nodes under a root that is never shown and gives them rows, drawing, hit testing and
 * scrolling. UpdateLayout marks the nodes reachable through expanded parents as laidOut and stores
 * their rectangles; drawing, hit tests and bounds read those marks and rectangles. Moving and
 * scrolling shift the stored rectangles instead of laying out again. Inserting, deleting,
 * expanding or collapsing by call changes only the nodes, so UpdateLayout has to follow;
 * reordering siblings and clicking an icon run it themselves. The tree owns the nodes and drops
 * the selection when it frees the selected one.
 */
#include "qvui_tree.h"

#include "qv_log.h"
#include "qvui_hold.h"
#include "qvui_image.h"
#include "qvui_render_device.h"
#include "qvui_text_drawer.h"
#include "qvui_widget_parts.h"

#include <algorithm>

namespace ui {

QV_OBJECT_IMPLEMENT(QvUiTree, QvUiWidget, 0);
QV_EVENT_MAP_NONE(QvUiTree);

namespace {

constexpr int32_t TEXT_GAP = 4;     // between the icon and the text
constexpr int32_t CHILD_GAP = 2;    // added to the icon width for the child indent
const char* const ELLIPSIS = "...";

// Climbs the parent links; a node counts as part of its own branch.
bool IsInBranch(const SUiTreeNode* node, const SUiTreeNode* ancestor) {
    for (const SUiTreeNode* n = node; n; n = n->parent) {
        if (n == ancestor) return true;
    }
    return false;
}

}  // namespace

QvUiTree::~QvUiTree() { DeleteAll(); }

void QvUiTree::ResetOwn() {
    m_nType = UI_TYPE_TREE;
    SetFlagWord(Flag::Show | Flag::MouseEvent | Flag::MouseMove | Flag::MouseWheel | Flag::Enable | Flag::Active |
                Flag::Pick);
    m_dwAlign = 0;
    m_pSelected = nullptr;
}

void QvUiTree::Reset() {
    QvUiWidget::Reset();
    ResetOwn();
}

bool QvUiTree::Create(int32_t id) {
    if (!QvUiWidget::Create(id)) return false;
    ResetOwn();
    CreateRoot();
    EventLButtonDown.Attach(UiDelegate(this, &QvUiTree::OnClickNode));
    // Both buttons share one handler, so a right press selects or toggles just as a left one does.
    EventRButtonDown.Attach(UiDelegate(this, &QvUiTree::OnClickNode));
    return true;
}

void QvUiTree::Destroy() {
    ResetOwn();
    DeleteAll();
    UiClear(m_pExpandImage);
    UiClear(m_pShrinkImage);
    QvUiWidget::Destroy();
}

void QvUiTree::FreeSiblings(SUiTreeNode* first) {
    // Siblings iteratively, children recursively: long lists cost no stack.
    while (first) {
        SUiTreeNode* next = first->next;
        FreeSiblings(first->firstChild);
        delete first;
        first = next;
    }
}

void QvUiTree::DeleteAll() {
    if (!m_pRoot) return;
    FreeSiblings(m_pRoot->firstChild);
    delete m_pRoot;
    m_pRoot = nullptr;
    m_pSelected = nullptr;
}

void QvUiTree::CreateRoot() {
    // Doing nothing when a root exists lets InsertNode call this before every insertion.
    if (m_pRoot) return;
    m_pRoot = new SUiTreeNode;
    m_pRoot->text = "$Root";
}

void QvUiTree::Clear() {
    DeleteAll();
    CreateRoot();
}

SUiTreeNode* QvUiTree::InsertNode(const char* text, SUiTreeNode* parent, SUiTreeNode* sibling) {
    CreateRoot();
    auto* node = new SUiTreeNode;
    node->text = text ? text : "";
    // The root has no parent, so passing it as the sibling falls through to the append below and
    // nothing is ever linked beside the root.
    if (sibling && sibling->parent) {
        node->parent = sibling->parent;
        node->next = sibling->next;
        sibling->next = node;
        return node;
    }
    SUiTreeNode* owner = parent ? parent : m_pRoot;
    node->parent = owner;
    // Following the links rather than the nodes makes an empty list and a list's tail the same
    // case: the loop stops at the null link to fill. The walk passes every child, so for long
    // lists it is cheaper to give the last node as the sibling.
    SUiTreeNode** link = &owner->firstChild;
    while (*link) link = &(*link)->next;
    *link = node;
    return node;
}

bool QvUiTree::DeleteNode(SUiTreeNode*& node) {
    if (!node) return false;
    // The root is replaced rather than removed, so the tree is left empty but usable.
    if (node == m_pRoot) {
        Clear();
        node = nullptr;
        return true;
    }
    // A selection inside the deleted branch would point at freed nodes.
    if (m_pSelected && IsInBranch(m_pSelected, node)) m_pSelected = nullptr;
    FreeSiblings(node->firstChild);
    node->firstChild = nullptr;
    if (SUiTreeNode* parent = node->parent) {
        // Finds the link that leads to the node and points it past the node before the delete:
        // removing b from a, b, c makes a's next c.
        SUiTreeNode** link = &parent->firstChild;
        while (*link && *link != node) link = &(*link)->next;
        if (*link) *link = node->next;
    }
    delete node;
    node = nullptr;
    return true;
}

void QvUiTree::Expand(SUiTreeNode* node) {
    if (node && node->firstChild) node->expanded = true;
}

void QvUiTree::Collapse(SUiTreeNode* node) {
    if (node) node->expanded = false;
}

void QvUiTree::MoveNodeUp(SUiTreeNode* node) {
    if (!node || !node->parent || node->parent->firstChild == node) return;
    // Since the node is not the first, the loop ends at the link leading to its predecessor.
    // Moving c in a, b, c stops at a's next: b takes c's next, c points to b, and a's next becomes
    // c, giving a, c, b. The predecessor must take node->next before that is overwritten.
    SUiTreeNode** link = &node->parent->firstChild;
    while ((*link)->next != node) link = &(*link)->next;
    SUiTreeNode* previous = *link;
    previous->next = node->next;
    node->next = previous;
    *link = node;
    UpdateLayout();
}

void QvUiTree::MoveNodeDown(SUiTreeNode* node) {
    if (!node || !node->parent || !node->next) return;
    // Trading places with the next sibling is the same as moving that sibling up.
    MoveNodeUp(node->next);
}

SUiTreeNode* QvUiTree::GetNextNode(SUiTreeNode* node) const {
    if (!node) return nullptr;
    if (node->firstChild) return node->firstChild;
    // A node without children continues at its own next sibling or that of the nearest ancestor.
    // The expanded flag is not consulted, so collapsed branches are walked too.
    for (SUiTreeNode* n = node; n && n != m_pRoot; n = n->parent) {
        if (n->next) return n->next;
    }
    return nullptr;
}

void QvUiTree::SetExpandImage(IUiImage* image) { UiAssign(m_pExpandImage, image); }

void QvUiTree::SetShrinkImage(IUiImage* image) { UiAssign(m_pShrinkImage, image); }

int32_t QvUiTree::FontHeight() const {
    IUiTextDrawer* text = TextDrawer();
    return text ? text->GetFontRenderSize(m_strTextFont.c_str()) : 0;
}

// Goes into collapsed branches as well, so nodes shown by an earlier layout lose their mark once
// their parent is closed.
void QvUiTree::ClearLaidOut(SUiTreeNode* first) {
    for (SUiTreeNode* n = first; n; n = n->next) {
        n->laidOut = false;
        ClearLaidOut(n->firstChild);
    }
}

// Gives each node a row and returns the y below the last one, where the caller's next sibling
// goes. The icon is centred on the text line: at y 0 with font height 12 and a 16 by 16 icon the
// centre is 6, the icon spans -2 to 13 and the text 0 to 11. The next row starts at 16, the icon's
// height, because the font is not taller.
int32_t QvUiTree::LayoutWalk(int32_t x, int32_t y, SUiTreeNode* node, int32_t fh, int32_t w, int32_t h) {
    for (SUiTreeNode* n = node; n; n = n->next) {
        n->laidOut = true;
        n->rcText = {x + w + TEXT_GAP, y, m_rcRect.right - 1, y + fh - 1};
        const int32_t c = (2 * y + fh) / 2;
        n->rcIcon = {x, c - h / 2, x + w, c + h / 2 - 1};
        y += h < fh ? fh : n->rcIcon.bottom - n->rcIcon.top + 1;
        if (n->firstChild && n->expanded) y = LayoutWalk(x + w + CHILD_GAP, y, n->firstChild, fh, w, h);
    }
    return y;
}

void QvUiTree::UpdateLayout() {
    m_rcContent = m_rcRect;
    if (m_pRoot && m_pRoot->firstChild) {
        ClearLaidOut(m_pRoot->firstChild);
        // The marks are already cleared here, so without the image nothing is drawn or hit. The
        // walk starts at the corner shifted by the scroll offset, which keeps the scroll position
        // across a new layout.
        if (m_pExpandImage) {
            const SUiRect& source = m_pExpandImage->GetSourceRect();
            const int32_t w = source.right - source.left + 1;
            const int32_t h = source.bottom - source.top + 1;
            (void)LayoutWalk(m_rcRect.left + m_ptScrollOffset.x, m_rcRect.top + m_ptScrollOffset.y,
                             m_pRoot->firstChild, FontHeight(), w, h);
        }
    }
    // Comes last because the bounds fed to the bars are taken from the rectangles just stored.
    UpdateScrollBars();
}

void QvUiTree::UniteNodes(const SUiTreeNode* first, SUiRect& united) const {
    for (const SUiTreeNode* n = first; n; n = n->next) {
        // Skips the node with its whole branch, so old rectangles of hidden nodes do not widen the
        // scroll range.
        if (!n->laidOut) continue;
        united.Union(n->rcIcon);
        united.Union(n->rcText);
        UniteNodes(n->firstChild, united);
    }
}

SUiRect QvUiTree::GetChildrenRect() {
    SUiRect united = m_rcContent;
    if (m_pRoot) UniteNodes(m_pRoot->firstChild, united);
    return united;
}

void QvUiTree::OffsetNodes(SUiTreeNode* first, const SUiPoint& delta) {
    for (SUiTreeNode* n = first; n; n = n->next) {
        n->rcText.Offset(delta);
        n->rcIcon.Offset(delta);
        OffsetNodes(n->firstChild, delta);
    }
}

void QvUiTree::OnMove(const SUiPoint& delta) {
    QvUiWidget::OnMove(delta);
    // Node rectangles are in desktop coordinates and have to follow the widget.
    if (m_pRoot) OffsetNodes(m_pRoot->firstChild, delta);
}

void QvUiTree::OnScrollV(int32_t oldPosition) {
    auto* bar = dynamic_cast<IUiScrollBar*>(m_pScrollBarV);
    // Content moves against the bar: going from 0 to 7 shifts the nodes by -7. A missing bar casts
    // to null and nothing moves.
    if (bar && m_pRoot) OffsetNodes(m_pRoot->firstChild, {0, oldPosition - bar->GetValue()});
}

void QvUiTree::OnScrollH(int32_t oldPosition) {
    auto* bar = dynamic_cast<IUiScrollBar*>(m_pScrollBarH);
    if (bar && m_pRoot) OffsetNodes(m_pRoot->firstChild, {oldPosition - bar->GetValue(), 0});
}

std::optional<SUiTreeHit> QvUiTree::HitNodes(SUiTreeNode* node, const SUiPoint& p) {
    for (SUiTreeNode* n = node; n; n = n->next) {
        // A node hidden by the last layout keeps its old rectangles.
        if (!n->laidOut) break;
        if (n->rcIcon.Contains(p)) return SUiTreeHit{n, true};
        if (n->rcText.Contains(p)) return SUiTreeHit{n, false};
        // The first child's mark stands for its list, since LayoutWalk marks siblings together.
        if (n->firstChild && n->firstChild->laidOut) {
            if (auto hit = HitNodes(n->firstChild, p)) return hit;
        }
    }
    return std::nullopt;
}

std::optional<SUiTreeHit> QvUiTree::HitTest(const SUiPoint& point) const {
    if (!m_pRoot || !m_pRoot->firstChild) return std::nullopt;
    return HitNodes(m_pRoot->firstChild, point);
}

void QvUiTree::OnClickNode(QvUiWidget*, SUiEventArgs* args) {
    if (!args) return;
    const auto hit = HitTest({args->GetInt(1), args->GetInt(2)});
    if (!hit) return;
    // Select handlers run outside code while this method is still active, so the hold is taken
    // first. An icon press lays out again but neither selects nor fires.
    const UiHold hold(this);
    if (hit->onIcon) {
        hit->node->expanded = !hit->node->expanded;
        UpdateLayout();
        return;
    }
    // Set before the event so that handlers already read the new selection.
    m_pSelected = hit->node;
    FireSimple(EventSelect, UI_EVENT_SELECTION);
}

int32_t QvUiTree::VisibleVBarWidth() const {
    if (!m_pScrollBarV || !m_pScrollBarV->IsVisible()) return 0;
    return m_pScrollBarV->GetRect().Width();
}

std::string QvUiTree::FitText(const std::string& text, int32_t width) const {
    IUiTextDrawer* drawer = TextDrawer();
    if (!drawer || text.find('\n') != std::string::npos) return text;
    const char* font = m_strTextFont.c_str();
    if (drawer->GetTextWidth(text.c_str(), int32_t(text.size()), m_nTextSize, font) <= width) return text;
    // The room left beside the dots can be negative, and then only the dots are returned. At 6
    // pixels per byte and width 59, room is 59 - 18 = 41: six bytes take 36 and fit, a seventh
    // would make 42, so six are kept.
    const int32_t room = width - drawer->GetTextWidth(ELLIPSIS, 3, m_nTextSize, font);
    size_t fit = 0;
    while (fit < text.size()) {
        // A GBK lead byte and its trail byte stay together.
        const size_t step = (uint8_t(text[fit]) >= 0x81 && fit + 1 < text.size()) ? 2 : 1;
        if (drawer->GetTextWidth(text.c_str(), int32_t(fit + step), m_nTextSize, font) > room) break;
        fit += step;
    }
    return text.substr(0, fit) + ELLIPSIS;
}

void QvUiTree::RenderNodes(const SUiTreeNode* first, const SUiRect& clip, float alpha, int32_t narrow) {
    IUiRenderDevice* device = Device();
    IUiTextDrawer* text = TextDrawer();
    for (const SUiTreeNode* n = first; n; n = n->next) {
        if (!n->laidOut) continue;
        // The shrink image is for collapsed nodes with children; when it is not set they show the
        // expand image too.
        IUiImage* icon = (!n->expanded && n->firstChild && m_pShrinkImage) ? m_pShrinkImage : m_pExpandImage;
        if (icon && device) {
            if (IUiImage* current = icon->GetCurrentImage()) device->DrawImage(current, n->rcIcon, 0, &clip, alpha);
        }
        if (text) {
            SUiRect r = n->rcText;
            r.right -= narrow;
            const std::string shown = FitText(n->text, r.right - r.left + 1);
            text->DrawText(shown.c_str(), r, UiScaleAlpha(n->color, alpha), false, 0, false, &clip, 0, "");
        }
        // Reads the flag rather than the children's marks, so Collapse hides them at the next
        // drawing, while the rows below stay where they are until a layout.
        if (n->expanded) RenderNodes(n->firstChild, clip, alpha, narrow);
    }
}

void QvUiTree::Render(float alpha, const SUiRect* clip) {
    const float a = alpha * m_fAlpha;
    SUiRect drawClip = m_rcContent;
    if (clip) drawClip.Intersect(*clip);
    const int32_t narrow = VisibleVBarWidth();
    // Drawn before the nodes so that the text lies over the highlight, and ended short of a
    // visible vertical bar, as the text is.
    if (m_pSelected && m_pSelected->laidOut) {
        if (IUiRenderDevice* device = Device()) {
            SUiRect fill = m_pSelected->rcText;
            fill.right -= narrow;
            fill.Intersect(drawClip);
            device->FillRect(fill, SELECT_COLOR);
        }
    }
    if (m_pRoot) RenderNodes(m_pRoot->firstChild, drawClip, a, narrow);
    QvUiWidget::Render(alpha, clip);
}

void QvUiTree::RenderBackground(float alpha, const SUiRect* clip) {
    QvUiWidget::RenderBackground(alpha * m_fAlpha, clip);
}

bool QvUiTree::CopyFrom(QvUiWidget* other) { return dynamic_cast<QvUiTree*>(other) && QvUiWidget::CopyFrom(other); }

void QvUiTree::OnRemoveChild(QvUiWidget*) {}

void QvUiTree::DumpNodes(const SUiTreeNode* first, const std::string& indent) const {
    qv_base::QvLog* log = qv_base::GetLogger();
    // Collapsed branches are logged too; without a logger the walk has no effect.
    for (const SUiTreeNode* n = first; n; n = n->next) {
        if (log) log->Info("%s%s\n", indent.c_str(), n->text.c_str());
        DumpNodes(n->firstChild, indent + "    ");
    }
}

void QvUiTree::Dump() {
    if (m_pRoot) DumpNodes(m_pRoot->firstChild, "");
}

}  // namespace ui
