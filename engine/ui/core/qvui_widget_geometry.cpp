// QvUiWidget: moving and sizing, the anchor layout, the built-in scroll bars,
// hit testing and the placement and sizing of hint widgets.
#include "qvui_widget.h"

#include "qvui_hold.h"
#include "qvui_render_device.h"
#include "qvui_text_drawer.h"
#include "qvui_widgetcontainer.h"
#include "qvui_widgetfactory.h"
#include "qvui_widget_parts.h"

#include <algorithm>

namespace ui {

namespace {

// Width of the vertical bar and height of the horizontal one. The other dimension is set to 0 and
// comes from the anchors.
constexpr int32_t SCROLL_BAR_THICKNESS = 15;
// Width at which FitToText starts counting a further line.
constexpr int32_t HINT_MAX_WIDTH = 240;

}  // namespace

// Asks the desktop first and the render device second. With neither, the result is a
// default-constructed rectangle.
SUiRect QvUiWidget::Viewport() const {
    if (IUiDesktop* desktop = Desktop()) return desktop->GetViewport();
    SUiRect viewport;
    if (IUiRenderDevice* device = Device()) device->GetViewport(viewport);
    return viewport;
}

// Shifts both rectangles and takes the children along. A zero delta returns before any event,
// which also ends chains of corrections that change nothing.
void QvUiWidget::Move(int32_t dx, int32_t dy, bool fire, bool updateParent) {
    if (dx == 0 && dy == 0) return;
    const UiHold hold(this);
    const SUiPoint delta{dx, dy};
    m_rcRect.Offset(delta);
    m_rcContent.Offset(delta);
    if (m_pChildren) {
        // By index: handlers of the children's move events may change the list.
        for (int32_t i = 0; i < m_pChildren->GetCount(); ++i) {
            QvUiWidget* child = m_pChildren->GetAt(i);
            // Anchored children are skipped because UpdateAnchors places them when EventMove
            // fires; shifting them here too would move them twice.
            if (child->m_listAnchors.empty()) child->Move(dx, dy, fire, updateParent);
        }
    }
    OnMove(delta);
    if (fire) FireSimple(EventMove, UI_EVENT_MOVE, dx, dy);
    // The parent's scroll range depends on where its children lie, so it is recomputed. Built-in
    // bars have m_bScrollsWithParent off, which keeps their own moves from triggering this.
    if (updateParent && m_bScrollsWithParent && m_pParent && m_pParent->m_nType != UI_TYPE_LAYER &&
        (m_pParent->m_pScrollBarV || m_pParent->m_pScrollBarH)) {
        m_pParent->UpdateScrollBars();
    }
}

// Turns the target into a delta, so moving to the current corner does nothing and fires no event.
void QvUiWidget::MoveTo(const SUiPoint& point, bool fire, bool updateParent) {
    const SUiPoint delta = point - m_rcRect.TopLeft();
    Move(delta.x, delta.y, fire, updateParent);
}

// Unless absolute is set, rect is relative to the parent's corner: left 10 in a parent at 100
// becomes 110. A layer parent adds no origin.
void QvUiWidget::SetRect(const SUiRect& rect, bool absolute, bool fire, bool updateParent) {
    SUiPoint origin;
    if (!absolute && m_pParent && m_pParent->m_nType != UI_TYPE_LAYER) origin = m_pParent->m_rcRect.TopLeft();
    // An unchanged size is handled as a plain move: EventMove fires instead of EventSize, and
    // OnSize is not called.
    if (rect.Width() == m_rcRect.Width() && rect.Height() == m_rcRect.Height()) {
        const SUiPoint delta = rect.TopLeft() - m_rcRect.TopLeft() + origin;
        Move(delta.x, delta.y, fire, updateParent);
        return;
    }
    const UiHold hold(this);
    const SUiRect old = m_rcRect;
    m_rcRect = rect.Moved(origin);
    // Children without anchors follow the top-left corner and keep their size. If only the right
    // or bottom edge changes, corner is zero and they stay put.
    const SUiPoint corner = m_rcRect.TopLeft() - old.TopLeft();
    if (m_pChildren) {
        for (int32_t i = 0; i < m_pChildren->GetCount(); ++i) {
            QvUiWidget* child = m_pChildren->GetAt(i);
            if (child->m_listAnchors.empty()) child->Move(corner.x, corner.y, fire, updateParent);
        }
    }
    // OnSize runs before the event, so handlers see the finished layout. The event carries the old
    // edges in the order left, right, top, bottom.
    OnSize(old);
    if (fire) FireSimple(EventSize, UI_EVENT_SIZE, old.left, old.right, old.top, old.bottom);
    if (updateParent && m_bScrollsWithParent && m_pParent && m_pParent->m_nType != UI_TYPE_LAYER &&
        (m_pParent->m_pScrollBarV || m_pParent->m_pScrollBarH)) {
        m_pParent->UpdateScrollBars();
    }
}

void QvUiWidget::OnSize(const SUiRect&) { UpdateLayout(); }

void QvUiWidget::OnMove(const SUiPoint&) {}

// Resets the content area to the full rectangle, so anything that narrows it must do so again
// after each layout.
void QvUiWidget::UpdateLayout() {
    m_rcContent = m_rcRect;
    UpdateScrollBars();
}

// Stores the anchor and applies it at once, then subscribes so that it is reapplied later: to the
// reference's size and move events, or, without a reference, to the desktop's device reset.
void QvUiWidget::AddAnchor(const SAnchor& anchor, QvUiWidget* reference) {
    m_listAnchors.push_back(anchor);
    SUiEventArgs args(UI_EVENT_SIZE);
    UpdateAnchors(reference, &args);
    const SUiDelegate handler = UiDelegate(this, &QvUiWidget::UpdateAnchors);
    if (!reference) {
        IUiDesktop* desktop = Desktop();
        // The flag keeps it to one device reset handler however many anchors lack a reference,
        // since one UpdateAnchors call goes through the whole list.
        if (desktop && !m_bViewportAnchored) {
            desktop->GetDeviceResetEvent().Attach(handler);
            m_bViewportAnchored = true;
        }
        return;
    }
    AddSubscription(reference, reference->EventSize, handler);
    AddSubscription(reference, reference->EventMove, handler);
}

// Undoes the device reset subscription made in AddAnchor, which is not in m_listSubscriptions and
// so is not covered by ClearSubscriptions. Repeated calls do nothing.
void QvUiWidget::DetachViewportAnchor() {
    if (!m_bViewportAnchored) return;
    m_bViewportAnchored = false;
    if (IUiDesktop* desktop = Desktop()) desktop->GetDeviceResetEvent().Detach(UiDelegate(this, &QvUiWidget::UpdateAnchors));
}

// Recomputes the rectangle from the whole anchor list, whichever reference changed. The guard
// stops recursion: SetRect at the end fires events that can lead back here.
void QvUiWidget::UpdateAnchors(QvUiWidget* sender, SUiEventArgs*) {
    if (m_bInAnchorUpdate || m_listAnchors.empty()) return;
    m_bInAnchorUpdate = true;
    const int32_t W = m_aSize[0];
    const int32_t H = m_aSize[1];
    // Edges are inclusive: left 10 with W 100 gives right 109. The start is the current corner
    // with the size in m_aSize, and anchors then overwrite edges in list order, so later ones win.
    SUiRect R{m_rcRect.left, m_rcRect.top, m_rcRect.left + W - 1, m_rcRect.top + H - 1};
    for (const SAnchor& anchor : m_listAnchors) {
        SUiRect ref;
        if (anchor.relativeTo.empty()) {
            ref = Viewport();
        } else if (sender && anchor.relativeTo == sender->m_strPath) {
            ref = sender->m_rcRect;
        } else {
            IUiDesktop* desktop = Desktop();
            QvUiWidget* found = desktop ? desktop->FindWidget(anchor.relativeTo.c_str()) : nullptr;
            ref = found ? found->m_rcRect : Viewport();
        }
        // relativePoint sets one axis only; the other stays 0 and ends up holding just its offset.
        // The tests for nonzero x and y below rely on this.
        int32_t x = 0;
        int32_t y = 0;
        switch (anchor.relativePoint) {
            case SAnchor::LEFT: x = ref.left; break;
            case SAnchor::RIGHT: x = ref.right; break;
            case SAnchor::TOP: y = ref.top; break;
            case SAnchor::BOTTOM: y = ref.bottom; break;
            // The added 1 makes up for inclusive edges: top 0 and bottom 99 give 50. A widget of H
            // 20 centred there spans 40 to 59, leaving 40 pixels on either side.
            case SAnchor::CENTERV: y = (ref.top + ref.bottom + 1) / 2; break;
            case SAnchor::CENTERH: x = (ref.left + ref.right + 1) / 2; break;
            default: break;
        }
        x += anchor.offsetX;
        y += anchor.offsetY;
        switch (anchor.point) {
            case SAnchor::LEFT:
            case SAnchor::RIGHT:
            case SAnchor::CENTERH:
                if (anchor.point == SAnchor::LEFT) {
                    R.left = x;
                    // A width of 0 leaves the opposite edge alone, so a LEFT and a RIGHT anchor
                    // together stretch the widget between them. The vertical cases treat H the
                    // same way.
                    if (W != 0) R.right = x + W - 1;
                } else if (anchor.point == SAnchor::RIGHT) {
                    R.right = x;
                    if (W != 0) R.left = x - W + 1;
                } else {
                    R.left = x - W / 2;
                    if (W != 0) R.right = x + W - W / 2 - 1;
                }
                // A horizontal anchor also sets the vertical position when y is not 0. With only
                // an offset this is an absolute coordinate: offsetY 30 and H 20 give top 30 and
                // bottom 49. A y of 0 keeps the vertical edges as they are.
                if (y != 0) {
                    R.top = y;
                    R.bottom = y + H - 1;
                }
                break;
            case SAnchor::TOP:
            case SAnchor::BOTTOM:
            case SAnchor::CENTERV:
                if (anchor.point == SAnchor::TOP) {
                    R.top = y;
                    if (H != 0) R.bottom = y + H - 1;
                } else if (anchor.point == SAnchor::BOTTOM) {
                    R.bottom = y;
                    if (H != 0) R.top = y - H + 1;
                } else {
                    R.top = y - H / 2;
                    if (H != 0) R.bottom = y + H - H / 2 - 1;
                }
                // Counterpart for vertical anchors: a nonzero x also sets the left and right
                // edges, and 0 leaves them unchanged.
                if (x != 0) {
                    R.left = x;
                    R.right = x + W - 1;
                }
                break;
            default:
                break;
        }
    }
    // R is already in absolute coordinates. The guard is cleared only after this call, so events
    // fired inside it cannot start another pass.
    SetRect(R, true, true, true);
    m_bInAnchorUpdate = false;
}

// Bounds of the children that scroll; hidden or empty ones and the built-in bars are left out. The
// first match seeds the result, so the default rectangle never enters the union.
SUiRect QvUiWidget::GetChildrenRect() {
    SUiRect united;
    bool any = false;
    if (m_pChildren) {
        for (QvUiWidget* child : *m_pChildren) {
            if (!child->m_bScrollsWithParent || child->m_rcRect.IsEmpty() || !child->IsVisible()) continue;
            if (any) {
                united.Union(child->m_rcRect);
            } else {
                united = child->m_rcRect;
                any = true;
            }
        }
    }
    return united;
}

// Derives range, position and thumb ratio from the children's bounds. It does nothing while
// m_bAutoScrollBars is off, as during a scroll.
void QvUiWidget::UpdateScrollBars() {
    if (!m_bAutoScrollBars || (!m_pScrollBarV && !m_pScrollBarH)) return;
    const SUiRect c = GetChildrenRect();
    const SUiRect& r = m_rcRect;
    auto apply = [](QvUiWidget* barWidget, int32_t extent, int32_t span) {
        auto* bar = dynamic_cast<IUiScrollBar*>(barWidget);
        if (!bar) return;
        // Example: a widget from 100 to 299 has span 199, and children from 100 to 449 have extent
        // 349. The maximum is 349 + 14 - 199 = 164 and the ratio 200 / 364, about 0.55.
        const int32_t maximum = std::max(extent + 14 - span, 0);
        // Content may have shrunk since the last call, so the old position is pulled back into the
        // new range.
        const int32_t position = std::clamp(bar->GetValue(), 0, maximum);
        const int32_t whole = extent + 15;
        const double ratio = whole > 0 ? double(span + 1) / double(whole) : 1.0;
        bar->SetRange(0, maximum, position, ratio);
    };
    // Taking the smaller top keeps the extent stable while scrolling: children moved up by 50 now
    // span 50 to 399, which is still 349.
    if (m_pScrollBarV) apply(m_pScrollBarV, c.bottom - std::min(r.top, c.top), r.bottom - r.top);
    if (m_pScrollBarH) apply(m_pScrollBarH, c.right - std::min(r.left, c.left), r.right - r.left);
}

// Integer 0 of the arguments is the position before the scroll, while the bar already holds the
// new one. Going from 0 to 50 adds -50 to the offset, and OnScrollV then moves the children up by
// 50.
void QvUiWidget::OnBuiltInScroll(QvUiWidget* sender, SUiEventArgs* args) {
    if (!sender || !args) return;
    auto* bar = dynamic_cast<IUiScrollBar*>(sender);
    if (!bar) return;
    const int32_t old = args->GetInt(0);
    if (sender == m_pScrollBarV) {
        m_ptScrollOffset.y += old - bar->GetValue();
        OnScrollV(old);
    } else if (sender == m_pScrollBarH) {
        m_ptScrollOffset.x += old - bar->GetValue();
        OnScrollH(old);
    }
}

void QvUiWidget::OnScrollV(int32_t oldPosition) {
    auto* bar = dynamic_cast<IUiScrollBar*>(m_pScrollBarV);
    if (!bar || !m_pChildren) return;
    const int32_t delta = oldPosition - bar->GetValue();
    const bool saved = m_bAutoScrollBars;
    // Automatic updates are off during the moves so that they cannot change the range of the bar
    // being scrolled. The earlier value is restored rather than set to true, as it may have been
    // off before.
    m_bAutoScrollBars = false;
    for (int32_t i = 0; i < m_pChildren->GetCount(); ++i) {
        QvUiWidget* child = m_pChildren->GetAt(i);
        // Moves without events or parent updates. The other built-in bar stays in place too,
        // because its m_bScrollsWithParent is false.
        if (child != m_pScrollBarV && child->m_bScrollsWithParent) child->Move(0, delta, false, false);
    }
    m_bAutoScrollBars = saved;
}

// Horizontal counterpart of OnScrollV, with the same suspension of automatic updates.
void QvUiWidget::OnScrollH(int32_t oldPosition) {
    auto* bar = dynamic_cast<IUiScrollBar*>(m_pScrollBarH);
    if (!bar || !m_pChildren) return;
    const int32_t delta = oldPosition - bar->GetValue();
    const bool saved = m_bAutoScrollBars;
    m_bAutoScrollBars = false;
    for (int32_t i = 0; i < m_pChildren->GetCount(); ++i) {
        QvUiWidget* child = m_pChildren->GetAt(i);
        if (child != m_pScrollBarH && child->m_bScrollsWithParent) child->Move(delta, 0, false, false);
    }
    m_bAutoScrollBars = saved;
}

// Returns null when the desktop, template or factory is missing, or when the created widget is not
// a scroll bar; in that last case it is released here. On success the caller keeps the reference
// in its slot.
QvUiWidget* QvUiWidget::CreateBuiltInScrollBar(int32_t type, const char* templatePath, const char* name) {
    IUiDesktop* desktop = Desktop();
    QvUiWidgetFactory* factory = m_pServices ? m_pServices->m_pFactory : nullptr;
    QvUiWidget* templ = desktop ? desktop->FindWidget(templatePath) : nullptr;
    if (!templ || !factory) return nullptr;
    QvUiWidget* bar = factory->CreateWidget(type, name);
    auto* scroll = dynamic_cast<IUiScrollBar*>(bar);
    if (!scroll) {
        if (bar) bar->Release();
        return nullptr;
    }
    (void)bar->CopyFrom(templ);
    // These settings come after CopyFrom so that copied template values cannot override them.
    // Clearing m_bScrollsWithParent keeps the bar out of the children's bounds and out of
    // scrolling.
    bar->Show();
    scroll->SetRange(0, 0, 0, -1.0);
    bar->m_bScrollsWithParent = false;
    (void)AddChild(bar);
    scroll->GetScrollEvent().Attach(UiDelegate(this, &QvUiWidget::OnBuiltInScroll));
    return bar;
}

// The flag records the request even if creation fails and the slot stays null. Another attempt
// then needs a call with false first, since a repeated true returns at once.
void QvUiWidget::EnableVScrollBar(bool on) {
    if (m_bVScrollOn == on) return;
    m_bVScrollOn = on;
    if (!on) {
        RemoveBuiltInScrollBar(m_pScrollBarV);
        return;
    }
    if (m_pScrollBarV) return;
    m_pScrollBarV = CreateBuiltInScrollBar(UI_TYPE_SCROLL_BAR_V, "$laySystem.$AutoSbv", "$Sbv");
    if (!m_pScrollBarV) return;
    // Height 0 lets the TOP and BOTTOM anchors below stretch the bar, while the RIGHT anchor keeps
    // it 15 wide.
    m_pScrollBarV->SetSize(SCROLL_BAR_THICKNESS, 0);
    // Shortens this bar by the height of an existing horizontal bar so that they do not overlap in
    // the corner. Whichever bar is created second gives way.
    const int32_t below = m_pScrollBarH ? m_pScrollBarH->m_rcRect.Height() : 0;
    m_pScrollBarV->AddAnchor({SAnchor::TOP, m_strPath, SAnchor::TOP, 0, 0}, this);
    m_pScrollBarV->AddAnchor({SAnchor::RIGHT, m_strPath, SAnchor::RIGHT, 0, 0}, this);
    m_pScrollBarV->AddAnchor({SAnchor::BOTTOM, m_strPath, SAnchor::BOTTOM, 0, -below}, this);
}

// Mirrors EnableVScrollBar: width 0 is stretched between the LEFT and RIGHT anchors, and an
// existing vertical bar shortens the right end.
void QvUiWidget::EnableHScrollBar(bool on) {
    if (m_bHScrollOn == on) return;
    m_bHScrollOn = on;
    if (!on) {
        RemoveBuiltInScrollBar(m_pScrollBarH);
        return;
    }
    if (m_pScrollBarH) return;
    m_pScrollBarH = CreateBuiltInScrollBar(UI_TYPE_SCROLL_BAR_H, "$laySystem.$AutoSbh", "$Sbh");
    if (!m_pScrollBarH) return;
    m_pScrollBarH->SetSize(0, SCROLL_BAR_THICKNESS);
    const int32_t beside = m_pScrollBarV ? m_pScrollBarV->m_rcRect.Width() : 0;
    m_pScrollBarH->AddAnchor({SAnchor::LEFT, m_strPath, SAnchor::LEFT, 0, 0}, this);
    m_pScrollBarH->AddAnchor({SAnchor::RIGHT, m_strPath, SAnchor::RIGHT, -beside, 0}, this);
    m_pScrollBarH->AddAnchor({SAnchor::BOTTOM, m_strPath, SAnchor::BOTTOM, 0, 0}, this);
}

// slot refers to the member itself, so it can change during RemoveChild. The bar's pointer is kept
// in a local, and the slot is cleared at the end only if it still holds that bar.
void QvUiWidget::RemoveBuiltInScrollBar(QvUiWidget*& slot) {
    QvUiWidget* bar = slot;
    if (!bar) return;
    if (auto* scroll = dynamic_cast<IUiScrollBar*>(bar)) {
        // Detached first, so the bar cannot call back into this widget if something else keeps it
        // alive.
        scroll->GetScrollEvent().Detach(UiDelegate(this, &QvUiWidget::OnBuiltInScroll));
    }
    RemoveChild(bar->GetId(), false);   // OnRemoveChild drops the slot's reference
    if (slot == bar) UiClear(slot);
}

// Finds the topmost match. This widget writes itself to out first, and a child that hits
// overwrites it, so the deepest match wins. Points outside still reach the children unless
// m_bClipChildren is set.
bool QvUiWidget::HitTest(const SUiPoint& point, QvUiWidget** out, uint32_t mask, QvUiWidgetContainer* excluded) {
    if (!IsVisible()) return false;
    const bool inside = m_rcRect.Contains(point);
    if (m_bClipChildren && !inside) return false;
    bool hit = false;
    // Every bit of mask must be set. A layer never matches itself, and exclusion covers only this
    // widget: its children are tested either way.
    if ((m_dwFlag & mask) == mask && inside && m_nType != UI_TYPE_LAYER &&
        !(excluded && excluded->Contains(m_nId))) {
        if (out) UiAssign(*out, this);
        hit = true;
    }
    if (m_pChildren) {
        // Goes from last to first, so where siblings overlap, the later one gets the hit.
        for (auto it = m_pChildren->rbegin(); it != m_pChildren->rend(); ++it) {
            if ((*it)->HitTest(point, out, mask, excluded)) return true;
        }
    }
    return hit;
}

// Puts the hint above its owner: with the owner's top at 200 and a hint whose edges are 19 apart,
// the top becomes 200 - 19 - 11 = 170. Near the upper screen edge it is clamped to 0 and may cover
// the owner.
void QvUiWidget::SetHintPosition(QvUiWidget* owner) {
    if (!owner) return;
    const int32_t width = m_rcRect.Width();
    const int32_t height = m_rcRect.Height();
    SUiRect r;
    r.left = std::max(owner->m_rcRect.left, 0);
    r.top = std::max(owner->m_rcRect.top - (m_rcRect.bottom - m_rcRect.top) - 11, 0);
    r.SetSize(width, height);
    const SUiRect viewport = Viewport();
    // Pulls an overhanging hint back until its edge lies 2 inside the viewport. This follows the
    // clamp to 0, so a hint larger than the viewport can start at a negative coordinate.
    if (r.right > viewport.right) r.Offset({viewport.right - 2 - r.right, 0});
    if (r.bottom > viewport.bottom) r.Offset({0, viewport.bottom - 2 - r.bottom});
    // With absolute off, the position matches the computed one only if the hint has no parent or
    // sits directly in a layer.
    SetRect(r, false, true, true);
}

// Estimates the line count from the single-line width. A width of 100 gives one line and right
// edge 107; a width of 500 gives n = 2, so three lines and right edge 239. The corner goes to 0,
// 0, which is why OnHint places the hint afterwards.
void QvUiWidget::FitToText(QvUiWidget*) {
    IUiTextDrawer* text = TextDrawer();
    if (!text) return;
    const std::string content = GetText();
    const char* font = m_strTextFont.c_str();
    const int32_t w = text->GetTextWidth(content.c_str(), int32_t(content.size()), m_nTextSize, font);
    const int32_t n = w / HINT_MAX_WIDTH;
    const SUiRect r{0, 0, n >= 1 ? HINT_MAX_WIDTH - 1 : w + 7, (n + 1) * (text->GetFontRenderSize(font) + 2) + 1};
    SetRect(r, false, true, true);
}

// Lets a dragged widget leave the screen partly but keeps a strip within reach. With the
// viewport's right edge at 1023, a left edge at 1020 is moved back by 7 to 1013. The top may rise
// 5 above the screen at most.
void QvUiWidget::KeepInViewport() {
    const SUiRect v = Viewport();
    int32_t dx = 0;
    int32_t dy = 0;
    if (m_rcRect.right <= 9) {
        dx = 10 - m_rcRect.right;
    } else if (m_rcRect.left > v.right - 10) {
        dx = v.right - 10 - m_rcRect.left;
    }
    if (m_rcRect.top < -5) {
        dy = -5 - m_rcRect.top;
    } else if (m_rcRect.top > v.bottom - 10) {
        dy = v.bottom - 10 - m_rcRect.top;
    }
    if (dx != 0 || dy != 0) Move(dx, dy, true, true);
}

}  // namespace ui
