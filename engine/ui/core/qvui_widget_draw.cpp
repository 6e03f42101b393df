// QvUiWidget: drawing of the widget and its children, and the per-frame
// update: fades, images, flicker and animations.
#include "qvui_widget.h"

#include "qvui_hold.h"
#include "qvui_image.h"
#include "qvui_model.h"
#include "qvui_render_device.h"
#include "qvui_text_drawer.h"
#include "qvui_widgetcontainer.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// The top byte is the alpha, so the debug frame is opaque, and it is not scaled by the widget's
// alpha.
constexpr uint32_t DEBUG_FRAME_COLOR = 0xffef4fff;
// Goes to the children when neither the caller nor this widget clips them. They then still receive
// a clip pointer, and their fills are cut to 0..10000 on both axes.
constexpr SUiRect NO_CLIP_BOUNDS{0, 0, 10000, 10000};

}  // namespace

// The frame is asked for at the time of drawing, so an animated image shows its current one. A
// missing image, device or frame draws nothing.
void QvUiWidget::DrawImageInto(IUiImage* image, const SUiRect& rect, const SUiRect* clip, float alpha) {
    IUiRenderDevice* device = Device();
    if (!image || !device) return;
    if (IUiImage* current = image->GetCurrentImage()) device->DrawImage(current, rect, 0, clip, alpha);
}

void QvUiWidget::Draw(float alpha, const SUiRect* clip, bool force) {
    // Read before the visibility check, so that a change counted after this point makes the number
    // stale and sends the children through their own check.
    const uint64_t turns = s_nVisibilityTurns;
    if (!force) {
        if (!IsVisible()) return;
        DrawSettled(alpha, clip, true, turns);
    } else {
        // A forced widget passes on its real visibility. If it is hidden, `known` is false and
        // each shown child goes through Draw, which finds it hidden under this widget and returns.
        DrawSettled(alpha, clip, IsVisible(), turns);
    }
}

// Draws without asking whether the widget is visible. `known` says it was found visible when the
// counter stood at `turns`; both serve only to spare the children the walk up their parents.
void QvUiWidget::DrawSettled(float alpha, const SUiRect* clip, bool known, uint64_t turns) {
    // A handler of the end-of-drawing events may release this widget.
    const UiHold hold(this);
    // For the cover, the highlight and the children. RenderBackground and Render get the caller's
    // alpha instead: Render multiplies by m_fAlpha itself, so passing `a` would apply it twice,
    // and the background leaves it out. With 0.5 from the caller and 0.5 here, the cover is drawn
    // at 0.25 and the background at 0.5.
    const float a = m_fAlpha * alpha;
    RenderBackground(alpha, clip);
    Render(alpha, clip);
    IUiRenderDevice* device = Device();
    if (m_pCoverImage) DrawImageInto(m_pCoverImage, m_rcRect, clip, a);
    if (m_pCoverModel && device) device->DrawModel(m_pCoverModel, m_rcRect, clip, a);
    // Unlike the cover, this fills the content rect. A forced highlight does not need the desktop,
    // but a disabled widget shows none either way.
    if (m_pHighlightImage && IsEnabled()) {
        IUiDesktop* desktop = Desktop();
        if (m_bForceHighlight || (desktop && desktop->GetHighlightWidget() == this)) {
            DrawImageInto(m_pHighlightImage, m_rcContent, clip, a);
        }
    }
    // Flushed before the children are drawn, so that this widget's text is out before anything
    // they put over it.
    if (IUiTextDrawer* text = TextDrawer()) text->FlushAll();
    // Children are drawn in list order, later ones over earlier ones, so the order has to be
    // settled before the loop.
    if (m_bChildOrderDirty) SortChildren();
    SUiRect childClip;
    if (m_bClipChildren) {
        childClip = m_rcRect;
        // Clips only get narrower on the way down: a child is held to this rect and to what the
        // caller already clipped.
        if (clip) childClip.Intersect(*clip);
    } else {
        childClip = clip ? *clip : NO_CLIP_BOUNDS;
    }
    // Without a shown child the list is not read at all.
    if (m_pChildren && m_nShownChildren > 0) {
        // By index and with the count read again on each pass, since a child's end-of-drawing
        // handler may change the list.
        for (int32_t i = 0; i < m_pChildren->GetCount(); ++i) {
            if (!m_pChildren->IsShownAt(i)) continue;
            QvUiWidget* child = m_pChildren->GetAt(i);
            // Shown (the list keeps its own Show bit) under this visible
            // widget, nothing turned since: visible without the walk.
            if (known && turns == s_nVisibilityTurns && child->m_pParent == this) {
                // Hands down the same number, so a visibility change made anywhere in this child's
                // subtree also ends the short way for its later siblings.
                child->DrawSettled(a, &childClip, true, turns);
            } else {
                // Checks the child in full and takes a new number, so its own children can go the
                // short way again.
                child->Draw(a, &childClip, false);
            }
        }
    }
    OnEndRender();
}

// The default rect cuts nothing out, so the fill goes out in one piece.
void QvUiWidget::RenderBackground(float alpha, const SUiRect* clip) { RenderBackgroundAround(alpha, clip, SUiRect{}); }

// Draws the frame, the fill, the background image and the border image, in that order, and leaves
// `hidden` out of the fill only. Expects the caller's alpha, without m_fAlpha.
void QvUiWidget::RenderBackgroundAround(float alpha, const SUiRect* clip, const SUiRect& hidden) {
    IUiRenderDevice* device = Device();
    if (!device) return;
    // The size only switches the frame on; its value does not change what is drawn here.
    if (m_nBorderSize != 0 && m_dwBorderColor != 0) device->DrawRect(m_rcRect, UiScaleAlpha(m_dwBorderColor, alpha));
    if (m_dwBackgroundColor != 0) {
        SUiRect fill = m_rcRect;
        // FillRect takes no clip, so the rect is cut before the call.
        if (clip) fill.Intersect(*clip);
        // Cutting one rect out of another leaves at most four: above, below, left and right of the
        // hole.
        SUiRect pieces[4];
        const int32_t count = UiRectSubtract(fill, hidden, pieces);
        for (int32_t i = 0; i < count; ++i) device->FillRect(pieces[i], UiScaleAlpha(m_dwBackgroundColor, alpha));
    }
    if (m_pBackgroundImage) DrawImageInto(m_pBackgroundImage, m_rcRect, clip, alpha);
    if (m_pBorderImage) RenderBorderImage(alpha);
    IUiDesktop* desktop = Desktop();
    if (desktop && desktop->IsDebug()) device->DrawRect(m_rcRect, DEBUG_FRAME_COLOR);
}

// Draws the edges and corners from one image by moving its source rect from piece to piece. The
// caller has checked that m_pBorderImage is set. The pieces are drawn without a clip.
void QvUiWidget::RenderBorderImage(float alpha) {
    IUiRenderDevice* device = Device();
    if (!device) return;
    const SUiRect source = m_pBorderImage->GetSourceRect();
    for (const SUiBorderPiece& piece : UiBorderPieces(source, m_borderWidths, m_rcRect, m_bBorderRenderOut)) {
        m_pBorderImage->SetSourceRect(piece.source);
        if (IUiImage* current = m_pBorderImage->GetCurrentImage()) {
            device->DrawImage(current, piece.dest, 0, nullptr, alpha);
        }
    }
    // Without this the next frame would split the last piece instead of the whole image.
    m_pBorderImage->SetSourceRect(source);
}

void QvUiWidget::Render(float alpha, const SUiRect* clip) {
    IUiDesktop* desktop = Desktop();
    // While the desktop draws this widget as the dragged one, the overlays, the sequence, the
    // flicker and the cool-down are left out. Background, cover and children come from DrawSettled
    // and are still drawn.
    if (desktop && desktop->IsDrawingDrag() && desktop->GetDragWidget() == this) return;
    const float a = m_fAlpha * alpha;
    if (m_byOverlays & 1) RenderOverlay(m_aOverlay[0], true, a, clip);
    if (m_byOverlays & 2) RenderOverlay(m_aOverlay[1], false, a, clip);
    if (m_pImageSequence) {
        // A sequence answers itself while it has no frame to show.
        IUiImage* current = m_pImageSequence->GetCurrentImage();
        IUiRenderDevice* device = Device();
        if (current && current != m_pImageSequence && device) device->DrawImage(current, m_rcRect, 0, clip, a);
    }
    // The period is in seconds and must be above 0, as it divides below. The image shows in the
    // second half of a period: at 1600 ms with a period of 1.0, one whole period is taken off and
    // the remaining 0.6 is over 0.5. Exactly half is not yet shown.
    if (m_bFlicker && m_pFlickerImage && m_dFlickerPeriod > 0.0) {
        const double t = m_nFlickerElapsed / 1000.0;
        const double k = std::trunc(t / m_dFlickerPeriod);
        if (t - k * m_dFlickerPeriod > m_dFlickerPeriod / 2) DrawImageInto(m_pFlickerImage, m_rcRect, clip, a);
    }
    RenderCoolDown(a);
}

void QvUiWidget::RenderOverlay(const SUiOverlayText& overlay, bool boxAtBottomRight, float alpha, const SUiRect* clip) {
    IUiTextDrawer* text = TextDrawer();
    if (overlay.text.empty() || !text) return;
    SUiRect r = m_rcRect;
    // Keeps text and box one pixel inside the widget: {0, 0, 99, 49} becomes {1, 1, 98, 48}.
    r.Inflate(-1);
    IUiRenderDevice* device = Device();
    // A box with zero alpha is skipped, which also saves measuring the text.
    if ((overlay.boxColor >> 24) != 0 && device) {
        const int32_t length = int32_t(overlay.text.size());
        const int32_t w = text->GetTextWidth(overlay.text.c_str(), length, overlay.size, "");
        const int32_t h = text->GetTextHeight(overlay.text.c_str(), length, overlay.size, "");
        const SUiRect box = boxAtBottomRight ? SUiRect{r.right - w, r.bottom - h, r.right, r.bottom}
                                             : SUiRect{r.left, r.top, r.left + w, r.top + h};
        device->FillRect(box, overlay.boxColor);
    }
    text->DrawText(overlay.text.c_str(), r, UiScaleAlpha(overlay.color, alpha), false, overlay.align, false, clip, 0,
                   m_strTextFont.c_str());
}

// Runs on every Render; without a cool-down the sweep gives no triangles. It covers one pixel more
// than the widget on each side and needs at most five triangles.
void QvUiWidget::RenderCoolDown(float alpha) {
    IUiRenderDevice* device = Device();
    if (!device) return;
    SUiRect r = m_rcRect;
    r.Inflate(1);
    std::array<SUiTriangle, 5> triangles;
    const int count = UiCoolDownSweep(r, m_dCoolDown, triangles);
    const uint32_t color = UiScaleAlpha(m_dwCoolDownColor, alpha);
    for (int i = 0; i < count; ++i) {
        const SUiTriangle& t = triangles[size_t(i)];
        device->DrawTriangle(t.a, t.b, t.c, color);
    }
}

// A hidden widget returns at once, and as the children are updated from here, their fades and
// animations stand still too. A fade that ends in hiding does not cut the frame short: the steps
// after it still run.
void QvUiWidget::Update(int32_t elapsedMs) {
    if (!IsVisible()) return;
    // Fades end in HideNow and animations move the widget: handlers may run.
    const UiHold hold(this);
    UpdateFade(elapsedMs);
    if (m_pImageSequence) m_pImageSequence->Update(elapsedMs);
    if (m_pBackgroundImage) m_pBackgroundImage->Update(elapsedMs);
    if (m_pCoverImage) m_pCoverImage->Update(elapsedMs);
    if (m_pCoverModel) m_pCoverModel->Update(elapsedMs);
    if (m_bFlicker) m_nFlickerElapsed += elapsedMs;
    if (!m_listAnimates.empty()) UpdateAnimates(elapsedMs);
    if (m_pChildren) m_pChildren->UpdateAll(elapsedMs);
}

// Fade times are in seconds, and a full fade covers m_fTransparency, the alpha of the fully shown
// widget. With 0.8 and 0.5 s, a frame of 100 ms changes the alpha by 0.16. If both flags are set,
// fading in goes first.
void QvUiWidget::UpdateFade(int32_t elapsedMs) {
    if (m_bFadingIn && m_fFadeInTime > 0.0f) {
        m_fAlpha += m_fTransparency * float(elapsedMs) / m_fFadeInTime / 1000.0f;
        if (m_fAlpha >= m_fTransparency) {
            m_fAlpha = m_fTransparency;
            m_bFadingIn = false;
        }
    } else if (m_bFadingOut && m_fFadeOutTime > 0.0f) {
        m_fAlpha -= m_fTransparency * float(elapsedMs) / m_fFadeOutTime / 1000.0f;
        if (m_fAlpha <= 0.0f) {
            m_fAlpha = 0.0f;
            m_bFadingOut = false;
            // Comes last, with the alpha and the flag already settled, because handlers may run in
            // it.
            HideNow();
        }
    }
}

namespace {

// One axis of an animation step: moves `value` by the frame's share toward
// `end`; answers whether it reached or passed it (then it is `end`). An axis
// whose origin is its end has nothing to do and counts as reached.
bool StepAxis(double& value, double origin, double end, double share) {
    if (origin == end) return true;
    const double next = value + (end - origin) * share;
    // The comparison follows the direction of travel, so a falling value ends at or below `end`.
    const bool reached = end > origin ? next >= end : next <= end;
    value = reached ? end : next;
    return reached;
}

}  // namespace

void QvUiWidget::UpdateAnimates(int32_t elapsedMs) {
    // The elapsed times are unsigned, so a negative frame time counts as 0 instead of wrapping
    // round.
    const uint32_t ms = uint32_t(std::max(elapsedMs, 0));
    // By index: a position step moves the widget and may run handlers that
    // add animations.
    for (size_t i = 0; i < m_listAnimates.size(); ++i) {
        SUiAnimate& anim = m_listAnimates[i];
        if (!anim.running || anim.finished) continue;
        const uint32_t before = anim.elapsed;
        anim.elapsed += ms;
        if (anim.elapsed < anim.delay) continue;
        // The frame that crosses the delay counts only the part after it: with a delay of 100,
        // going from 50 to 150 gives 50 ms.
        const uint32_t frame = before < anim.delay ? anim.elapsed - anim.delay : ms;
        const bool cycleEnded = anim.elapsed >= anim.delay + anim.duration;
        // A single run ends without a last step, so the value stays where the frame before left
        // it.
        if (cycleEnded && !anim.repeat) {
            anim.finished = true;
            continue;
        }
        // Only a repeating animation gets here with a duration of 0; it takes the whole way in one
        // step.
        const double share = anim.duration > 0 ? double(frame) / double(anim.duration) : 1.0;
        const bool forward = anim.direction == 0;
        const double originX = forward ? anim.fromX : anim.toX;
        const double originY = forward ? anim.fromY : anim.toY;
        const double endX = forward ? anim.toX : anim.fromX;
        const double endY = forward ? anim.toY : anim.fromY;
        double x = 0;
        double y = 0;
        bool reached = false;
        switch (anim.kind) {
            case SUiAnimate::ALPHA: x = m_fAlpha; reached = StepAxis(x, originX, endX, share); break;
            case SUiAnimate::SCALE:
                x = m_afScale[0];
                y = m_afScale[1];
                // A single & on purpose: && would skip the second axis while the first is still on
                // its way.
                reached = StepAxis(x, originX, endX, share) & StepAxis(y, originY, endY, share);
                break;
            case SUiAnimate::POSITION:
                // The carry is the part of a pixel that earlier moves could not make.
                x = m_rcRect.left + anim.carryX;
                y = m_rcRect.top + anim.carryY;
                reached = StepAxis(x, originX, endX, share) & StepAxis(y, originY, endY, share);
                break;
            default: break;   // COLOR stays in the list and changes nothing
        }
        bool turned = false;
        if (reached && anim.kind != SUiAnimate::COLOR && anim.repeat) {
            if (anim.mirror) {
                anim.direction ^= 1;
                turned = true;
            } else {
                // The jump back happens in the same frame, so a restarting animation does not show
                // its end value.
                x = originX;
                y = originY;
            }
        }
        // The time cycle ends after the frame's step is applied, so the value
        // reaches its end; a direction already turned there is not turned back.
        if (cycleEnded) {
            // The rest of the frame stays counted, and elapsed does not fall below the delay, so
            // the delay is not waited for again.
            anim.elapsed -= anim.duration;
            if (anim.mirror && !turned) anim.direction ^= 1;
        }
        switch (anim.kind) {
            case SUiAnimate::ALPHA: m_fAlpha = float(x); break;
            case SUiAnimate::SCALE:
                m_afScale[0] = float(x);
                m_afScale[1] = float(y);
                break;
            case SUiAnimate::POSITION: {
                // Move takes whole pixels. For a step of 16.67 the widget moves 16 and 0.67 is
                // carried to the next frame.
                const double dx = std::trunc(x - m_rcRect.left);
                const double dy = std::trunc(y - m_rcRect.top);
                SUiAnimate& current = m_listAnimates[i];
                current.carryX = x - m_rcRect.left - dx;
                current.carryY = y - m_rcRect.top - dy;
                // The carry is stored before this call and no reference into the list is used
                // after it, since a handler may add animations and so move the elements.
                Move(int32_t(dx), int32_t(dy), true, true);
                break;
            }
            default: break;
        }
    }
    // Removed only after the loop, so that indexes stay valid while it runs.
    std::erase_if(m_listAnimates, [](const SUiAnimate& a) { return a.finished; });
}

}  // namespace ui
