// QvUiDesktop: input routing. Mouse, key, character and paste input become
// widget events; the desktop keeps the widgets input is aimed at (focus, key
// input, highlight, capture, drag, hint owner), each with one reference.
// Widget handlers may release anything, so a widget being called is held for
// the call.
#include "qvui_desktop.h"

#include "qv_unicode.h"
#include "qvui_hold.h"
#include "qvui_layer.h"
#include "qvui_media_frame.h"
#include "qvui_sound.h"
#include "qvui_widget.h"
#include "qvui_widgetcontainer.h"

#include <algorithm>

namespace ui {

namespace {

// The widget's own Pick bit; a hit without it is dropped.
void DropUnpicked(QvUiWidget*& hit) {
    // UiClear gives back the hit's reference and nulls the pointer, so callers go on exactly as if
    // the hit test had found nothing.
    if (hit && !(hit->GetFlag() & Flag::Pick)) UiClear(hit);
}

// Owns the reference a hit test answers.
struct HitRef {
    // Stays null when nothing is hit or when the reference was handed on; UiClear then has nothing
    // to release in the destructor.
    QvUiWidget* widget = nullptr;
    HitRef() = default;
    // Two copies would each release the one reference in their destructors, so copying is ruled
    // out.
    HitRef(const HitRef&) = delete;
    HitRef& operator=(const HitRef&) = delete;
    ~HitRef() { UiClear(widget); }
};

}  // namespace

// A widget that belongs to no layer counts as not excluded, as does any widget when the list is
// missing or empty.
bool QvUiDesktop::IsInLayer(QvUiWidget* widget, const std::vector<int32_t>* excludedLayers) {
    if (!excludedLayers || excludedLayers->empty() || !widget) return false;
    QvUiWidget* layer = widget->GetLayer();
    return layer && std::find(excludedLayers->begin(), excludedLayers->end(), layer->GetId()) != excludedLayers->end();
}

// Searches front to back at the stored mouse position and stops at the first hit: popup menu,
// top-render widgets, focus widget, its window, recent windows, layers, loose widgets. A hit in
// *out carries a reference the caller must release. outLayer is filled only by the layer step, so
// a window found earlier through the focus or the recent list leaves it null. The popup menu and
// the loose widgets are not checked against excludedLayers.
bool QvUiDesktop::HitTest(QvUiWidget** out, QvUiWidget** outLayer, uint32_t mask,
                          const std::vector<int32_t>* excludedLayers, QvUiWidgetContainer* excluded) {
    *out = nullptr;
    if (outLayer) *outLayer = nullptr;
    if (m_State != dsRun) return false;
    const SUiPoint point{m_nMouseX, m_nMouseY};
    // A hit in an excluded layer is dropped and the search goes on.
    const auto keep = [&](QvUiWidget*& hit) {
        // The dropped hit is released at once, because the next search step writes its own
        // reference into the same pointer.
        if (hit && IsInLayer(hit, excludedLayers)) UiClear(hit);
        return hit != nullptr;
    };

    if (m_pPopupMenu && m_pPopupMenu->IsVisible() && m_pPopupMenu->HitTest(point, out, mask, excluded)) return true;
    // Walked from the end, so of two overlapping widgets the one later in the list wins.
    for (auto it = m_pTopRenderWidgets->rbegin(); it != m_pTopRenderWidgets->rend(); ++it) {
        QvUiWidget* widget = *it;
        if (!widget->IsVisible()) continue;
        if (widget->HitTest(point, out, mask, excluded) && keep(*out)) return true;
    }
    if (m_pFocusWidget && m_pFocusWidget->HitTest(point, out, mask, excluded) && keep(*out)) return true;
    QvUiWidget* top = TopLevelWindow(m_pFocusWidget);
    // When the focus widget is itself the top-level window it was tested one step earlier, so it
    // is not tested twice.
    if (top && top != m_pFocusWidget && top->HitTest(point, out, mask, excluded) && keep(*out)) return true;
    // SetFocusWidget puts the newest window at the end of this list, so walking backwards finds
    // the most recently focused window first.
    for (auto it = m_pRecentWindows->rbegin(); it != m_pRecentWindows->rend(); ++it) {
        if ((*it)->HitTest(point, out, mask, excluded) && keep(*out)) return true;
    }
    for (QvUiWidget* layer : m_listLayers) {
        // The ids are compared here as well as in keep, so an excluded layer is not searched at
        // all instead of having its hit thrown away afterwards.
        if (excludedLayers && std::find(excludedLayers->begin(), excludedLayers->end(), layer->GetId()) !=
                                  excludedLayers->end()) {
            continue;
        }
        if (!layer->IsVisible()) continue;
        if (static_cast<QvUiLayer*>(layer)->HitTestLayer(point, out, mask, excluded)) {
            if (outLayer) *outLayer = layer;
            return true;
        }
    }
    return m_pWidgets->HitTest(point, out, mask, excluded);
}

// The hit test for pressing and highlighting. While any modal widget exists only the modal ones
// can be hit, and a miss there answers false even with other windows under the mouse. Callers that
// still want to consume such input ask plain HitTest afterwards. The excluded layers play no part
// in the modal case.
bool QvUiDesktop::HitTestPick(QvUiWidget** out, QvUiWidget** outLayer, uint32_t mask,
                              const std::vector<int32_t>* excludedLayers, QvUiWidgetContainer* excluded) {
    mask |= Flag::Pick;
    if (m_pModalWidgets && m_pModalWidgets->GetCount() > 0) {
        *out = nullptr;
        if (outLayer) *outLayer = nullptr;
        return m_pModalWidgets->HitTest({m_nMouseX, m_nMouseY}, out, mask, excluded);
    }
    return HitTest(out, outLayer, mask, excludedLayers, excluded);
}

// Uses plain HitTest, so an open modal window does not narrow the search. With a null `out` the
// local holder releases the hit and only the yes or no answer is left.
bool QvUiDesktop::GetWidgetUnderMouse(QvUiWidget** out, QvUiWidget** outLayer, uint32_t mask,
                                      const std::vector<int32_t>* excludedLayers, QvUiWidgetContainer* excluded) {
    HitRef hit;
    const bool found = HitTest(&hit.widget, outLayer, mask, excludedLayers, excluded);
    if (out) {
        *out = hit.widget;   // the hit's reference becomes the caller's
        hit.widget = nullptr;
    }
    return found;
}

// Moves the focus in a fixed order: the old widget loses it, the window goes to the end of the
// recent list, the new widget is told, and key input follows. A null widget only takes the focus
// away; the key input widget then stays as it is. Setting the widget that already has the focus
// does nothing at all, so it does not bring key input back either.
void QvUiDesktop::SetFocusWidget(QvUiWidget* widget) {
    if (widget == m_pFocusWidget) return;
    // Taken before the old widget's handler runs, since that handler may release the widget that
    // is about to get the focus.
    const UiHold holdNew(widget);
    if (QvUiWidget* old = m_pFocusWidget) {
        // Cleared before the handler is called, so a handler asking for the focus widget during
        // the loss finds none instead of the old one.
        m_pFocusWidget = nullptr;
        const UiHold holdOld(old);
        old->Release();
        if (old->EventFocusLost.GetCount() > 0) {
            SUiEventArgs args(UI_EVENT_FOCUS_LOST, reinterpret_cast<intptr_t>(widget));
            old->EventFocusLost.Fire(old, &args);
        }
    }
    if (!widget) return;
    UiAssign(m_pFocusWidget, widget);
    if (QvUiWidget* top = TopLevelWindow(widget); top && m_pRecentWindows) {
        // Room is made only for a window not yet listed. With ten windows listed, an eleventh
        // pushes out index 0, the oldest, while refocusing a listed one pushes out nothing.
        if (!m_pRecentWindows->Contains(top->GetId()) && m_pRecentWindows->GetCount() >= MAX_RECENT_WINDOWS) {
            m_pRecentWindows->RemoveWidget(0);
        }
        // Removing the window from the list drops the list's reference, so the window is held
        // until it has been added again at the end.
        const UiHold holdTop(top);
        m_pRecentWindows->RemoveWidgetById(top->GetId(), false);
        (void)m_pRecentWindows->AddWidget(top);
    }
    // The event needs the Active flag, but the focus itself was assigned above without asking for
    // it.
    if ((widget->GetFlag() & Flag::Active) && widget->EventFocusGot.GetCount() > 0) {
        SUiEventArgs args(UI_EVENT_FOCUS_GOT);
        widget->EventFocusGot.Fire(widget, &args);
    }
    // A widget without KeyboardEvent takes the focus while keys keep going to the previous key
    // input widget.
    if (widget->GetFlag() & Flag::KeyboardEvent) SetKeyInputWidget(widget);
}

// Raises a window by focusing it, since the focus and recent lists decide the search order. Hidden
// windows and widgets that are not their own top-level window are ignored.
void QvUiDesktop::BringToFront(QvUiWidget* window) {
    if (m_State != dsRun || !window || !window->IsVisible() || TopLevelWindow(window) != window) return;
    // If the focus is already on the window or inside it, it stays there; focusing the window
    // would take it away from a child such as an edit box.
    for (QvUiWidget* w = m_pFocusWidget; w; w = w->GetParent())
        if (w == window) return;
    SetFocusWidget(window);
}

void QvUiDesktop::SetKeyInputWidget(QvUiWidget* widget) { UiAssign(m_pKeyInputWidget, widget); }

// Null ends the drag without any event. The separate hold is needed because OnDragBegin may itself
// clear the drag and with it the desktop's reference.
void QvUiDesktop::BeginDrag(QvUiWidget* widget) {
    UiAssign(m_pDragWidget, widget);
    if (!widget) return;
    const UiHold hold(widget);
    SUiEventArgs args(UI_EVENT_DRAG_BEGIN);
    widget->OnDragBegin(&args);
}

// The owner is recorded before OnHint runs, so the handler already finds itself as the owner.
// Passing null forgets the owner but hides nothing; HideHint does both.
void QvUiDesktop::SetHintOwner(QvUiWidget* widget) {
    if (widget == m_pHintOwner) return;
    UiAssign(m_pHintOwner, widget);
    if (widget) {
        const UiHold hold(widget);
        widget->OnHint();
    }
}

void QvUiDesktop::HideHint() {
    // Must be looked up before the owner is cleared, as the owner decides which hint widget is
    // showing.
    QvUiWidget* hint = m_pHintOwner ? m_pHintOwner->GetHintWidget() : m_pDefaultHint;
    if (hint) hint->Hide();
    UiClear(m_pHintOwner);
}

void QvUiDesktop::SetPendingMediaFrame(QvUiMediaFrame* frame) { UiAssign(m_pPendingMediaFrame, frame); }

// Layers hear of the press first, whatever lies under the mouse. The picked widget then becomes
// the capture, which receives the moves and the release until the button goes up. The answer tells
// whether the user interface consumed the press; a handler turns it to false by clearing
// m_bInputHandled.
bool QvUiDesktop::OnMouseDown(int32_t button) {
    m_bInputHandled = true;
    if (m_State != dsRun) return false;
    SUiEventArgs record(UI_EVENT_MOUSE_DOWN, button, m_nMouseX, m_nMouseY);
    const std::vector<QvUiWidget*> layers = m_listLayers;
    for (QvUiWidget* layer : layers) {
        const UiHold hold(layer);
        layer->OnMouseDown(&record);
    }
    m_bDragStartedByMove = false;
    // A right press during a drag is consumed even over empty space, because its release is what
    // cancels the drag.
    bool handled = m_pDragWidget && button == BUTTON_RIGHT;

    UiClear(m_pCaptureWidget);
    QvUiWidget* capture = nullptr;
    (void)HitTestPick(&capture, nullptr, Flag::MouseEvent, nullptr, nullptr);
    DropUnpicked(capture);
    m_pCaptureWidget = capture;   // the hit's reference becomes the capture's
    if (capture) {
        const UiHold hold(capture);
        // A press outside the open popup closes it; a press on the menu or on one of its children
        // must leave it open to receive the click.
        if (m_pPopupMenu && m_pPopupMenu->IsVisible() && capture != m_pPopupMenu && !capture->IsInside(m_pPopupMenu)) {
            m_pPopupMenu->Hide();
        }
        handled = true;
        // A disabled widget still becomes the capture and consumes the press, but gets no focus,
        // event or sound, so the press does not fall through to what lies behind it.
        if (capture->IsEnabled()) {
            QvUiWidget* active = nullptr;
            // The focus goes to the nearest Active widget from the hit upwards, never to a layer.
            // Pressing a plain button in a window therefore focuses the window.
            for (QvUiWidget* w = capture; w && w->GetType() != UI_TYPE_LAYER; w = w->GetParent()) {
                if (w->GetFlag() & Flag::Active) {
                    active = w;
                    break;
                }
            }
            if (active) SetFocusWidget(active);
            if (capture->TestFlag(Flag::MouseEvent, true)) capture->OnMouseDown(&record);
            if (m_pSound && !capture->GetSound().empty()) m_pSound->PlaySound(capture->GetSound().c_str());
        }
    } else if (m_pModalWidgets->GetCount() == 0) {
        if (m_pPopupMenu) m_pPopupMenu->Hide();
    } else {
        // The press missed every modal widget. It is still consumed when some other widget lies
        // there, though that widget is told nothing; over open space it stays unconsumed.
        HitRef any;
        if (HitTest(&any.widget, nullptr, Flag::MouseEvent, nullptr, nullptr)) handled = true;
    }
    return handled && m_bInputHandled;
}

bool QvUiDesktop::OnMouseUp(int32_t button) {
    m_bInputHandled = true;
    if (m_State != dsRun) return false;
    SUiEventArgs record(UI_EVENT_MOUSE_UP, button, m_nMouseX, m_nMouseY);
    const std::vector<QvUiWidget*> layers = m_listLayers;
    for (QvUiWidget* layer : layers) {
        const UiHold hold(layer);
        layer->OnMouseUp(&record);
    }
    // Looked up before any release handler runs, since a handler may move or hide widgets and
    // change what counts as a click.
    HitRef hit;
    (void)HitTestPick(&hit.widget, nullptr, Flag::MouseEvent, nullptr, nullptr);
    DropUnpicked(hit.widget);
    bool handled = false;

    // The capture widget's release and click, when it is enabled.
    const auto releaseOnCapture = [&]() {
        // Callers check that a capture exists. Comparing it with the widget under the mouse makes
        // a click: press and release must land on the same widget, while the release event comes
        // wherever the mouse is.
        QvUiWidget* capture = m_pCaptureWidget;
        const UiHold hold(capture);
        if (capture->IsEnabled()) {
            capture->OnMouseUp(&record);
            if (hit.widget == capture) {
                SUiEventArgs click = record;
                click.m_nCode = UI_EVENT_CLICK;
                capture->OnClick(&click);
            }
        }
    };

    if (button == BUTTON_RIGHT) {
        if (m_pDragWidget && !m_bDragStartedByMove) {
            QvUiWidget* drag = m_pDragWidget;
            const UiHold hold(drag);
            if (m_eventDragEnd.GetCount() > 0) {
                SUiEventArgs args(UI_EVENT_DRAG_END);
                // Cancelling tells only the desktop's own event, not the dragged widget, and fires
                // while GetDragWidget still answers it.
                m_eventDragEnd.Fire(drag, &args);
            }
            UiClear(m_pDragWidget);
            handled = true;
        } else if (m_pCaptureWidget) {
            // Read before the handlers run, because they may disable the widget or replace the
            // capture.
            handled = m_pCaptureWidget->IsEnabled();
            releaseOnCapture();
        }
        UiClear(m_pCaptureWidget);
    } else if (button == BUTTON_LEFT) {
        // A drag begun by moving with the button held ends where the button
        // is released when a widget that takes drops lies there, as a hand
        // expects; released anywhere else it stays on the pointer until the
        // next click.
        QvUiWidget* const dropOn = m_pHighlightWidget;
        // The flag test matters: for a drag begun by moving, a target without DragIn leaves this
        // false and the drag goes on. The next press clears m_bDragStartedByMove, so the release
        // after it is treated like that of a clicked drag.
        const bool dropsOnRelease = m_pDragWidget && m_bDragStartedByMove && dropOn && dropOn != m_pDragWidget &&
                                    (dropOn->GetFlag() & Flag::DragIn) && dropOn->IsEnabled();
        // Three outcomes: a target that takes drops gets OnDragIn, no target at all ends the drag
        // with OnDragEnd, and a target that takes no drops leaves the drag running while the
        // release goes on to the capture as usual.
        if (m_pDragWidget && (!m_bDragStartedByMove || dropsOnRelease)) {
            QvUiWidget* target = m_pHighlightWidget;
            if (target && (target->GetFlag() & Flag::DragIn) && target->IsEnabled()) {
                // The dragged widget stays alive for the drop although the
                // desktop's reference goes first: it may have no other owner.
                QvUiWidget* dragged = m_pDragWidget;
                const UiHold holdDragged(dragged);
                const UiHold holdTarget(target);
                // Cleared before OnDragIn, so a handler that begins a new drag keeps it.
                UiClear(m_pDragWidget);
                SUiEventArgs args(UI_EVENT_DRAG_IN, reinterpret_cast<intptr_t>(dragged));
                target->OnDragIn(&args);
                handled = true;
            } else if (!target) {
                QvUiWidget* dragged = m_pDragWidget;
                const UiHold hold(dragged);
                SUiEventArgs args(UI_EVENT_DRAG_END);
                // Here the widget is told first and the drag cleared afterwards, so GetDragWidget
                // still answers it inside the handler.
                dragged->OnDragEnd(&args);
                UiClear(m_pDragWidget);
                handled = true;
            }
        } else if (!m_pDragWidget && m_pHighlightWidget && (m_pHighlightWidget->GetFlag() & Flag::DragOutClick) &&
                   m_pHighlightWidget->IsEnabled()) {
            // `handled` stays false, so the capture also gets its release and click.
            // m_bDragStartedByMove stays false too, which lets the next left release drop the
            // widget.
            BeginDrag(m_pHighlightWidget);
        }
        // A release that dropped or ended a drag is used up; the captured widget then gets neither
        // release nor click.
        if (m_pCaptureWidget && !handled) {
            handled = true;
            releaseOnCapture();
        }
        UiClear(m_pCaptureWidget);
        if (QvUiMediaFrame* frame = m_pPendingMediaFrame) {
            // Links wait until the click handlers have returned, since running one can replace the
            // frame's content including the clicked link. The member is emptied first and its
            // reference is carried by `frame` until the Release below.
            m_pPendingMediaFrame = nullptr;
            frame->RunPendingLink();
            frame->Release();
        }
    }
    if (!hit.widget && m_pModalWidgets->GetCount() > 0) {
        HitRef any;
        if (HitTest(&any.widget, nullptr, Flag::MouseEvent, nullptr, nullptr)) handled = true;
    }
    m_bDragStartedByMove = false;
    return handled && m_bInputHandled;
}

// Updates position, highlight, hint and drag in that order, each step relying on the one before.
// The position is stored even when the desktop is not running, and every hit test and press uses
// it.
bool QvUiDesktop::OnMouseMove(int32_t x, int32_t y) {
    m_nMouseDx = x - m_nMouseX;
    m_nMouseDy = y - m_nMouseY;
    m_nMouseX = x;
    m_nMouseY = y;
    m_bInputHandled = true;
    if (m_State != dsRun) return false;
    SUiEventArgs record(UI_EVENT_MOUSE_MOVE, 0, 0, x, y);
    for (size_t i = 0; i < m_listLayers.size(); ++i) m_listLayers[i]->OnMouseMove(&record);

    HitRef hit;
    (void)HitTestPick(&hit.widget, nullptr, Flag::MouseEvent | Flag::MouseMove, nullptr, nullptr);
    DropUnpicked(hit.widget);
    bool handled = m_pDragWidget != nullptr;

    // The old widget leaves before the new one enters, and the highlight is null during OnLeave.
    // Any change counts as handled, also a move onto nothing.
    if (hit.widget != m_pHighlightWidget) {
        if (QvUiWidget* old = m_pHighlightWidget) {
            m_pHighlightWidget = nullptr;
            const UiHold hold(old);
            old->Release();
            old->OnLeave();
        }
        if (hit.widget) {
            UiAssign(m_pHighlightWidget, hit.widget);
            hit.widget->OnEnter();
        }
        handled = true;
    } else if (!hit.widget && m_pModalWidgets->GetCount() > 0) {
        HitRef any;
        if (HitTest(&any.widget, nullptr, Flag::MouseEvent, nullptr, nullptr)) handled = true;
    }

    // During a press the moves belong to the capture alone, so the highlighted widget hears none;
    // a capture without MouseMove means no widget gets them.
    if (!m_pCaptureWidget) {
        if (QvUiWidget* highlight = m_pHighlightWidget; highlight && (highlight->GetFlag() & Flag::MouseMove)) {
            const UiHold hold(highlight);
            highlight->OnMouseMove(&record);
        }
    } else if (m_pCaptureWidget->GetFlag() & Flag::MouseMove) {
        QvUiWidget* capture = m_pCaptureWidget;
        const UiHold hold(capture);
        capture->OnMouseMove(&record);
    }

    // The old owner's hint is hidden before the new one shows its own. A highlighted widget
    // without the Hint flag leaves the desktop without an owner.
    if (m_pHighlightWidget != m_pHintOwner) {
        if (m_pHintOwner) {
            if (QvUiWidget* hint = m_pHintOwner->GetHintWidget()) hint->Hide();
            UiClear(m_pHintOwner);
        }
        if (QvUiWidget* highlight = m_pHighlightWidget; highlight && (highlight->GetFlag() & Flag::Hint)) {
            const UiHold hold(highlight);
            UiAssign(m_pHintOwner, highlight);
            highlight->OnHint();
        }
    }

    // Leaving the pressed widget with the button held starts the drag. It compares against the
    // highlight updated above, and the test against m_pDragWidget keeps later moves from starting
    // the same drag again.
    if (QvUiWidget* capture = m_pCaptureWidget; capture && (capture->GetFlag() & Flag::DragOutLeave) &&
                                                  capture != m_pHighlightWidget && capture != m_pDragWidget) {
        BeginDrag(capture);
        m_bDragStartedByMove = true;
    }
    if (!m_pHighlightWidget && m_pDefaultHint) m_pDefaultHint->Hide();
    return handled && m_bInputHandled;
}

// The coordinates only travel in the event; the receiver is the nearest widget from the highlight
// upwards with MouseWheel, below the layer. With a highlight the answer is true even if no widget
// takes the wheel.
bool QvUiDesktop::OnMouseWheel(int32_t delta, int32_t x, int32_t y) {
    if (m_State != dsRun) return false;
    SUiEventArgs record(UI_EVENT_MOUSE_WHEEL, delta, x, y);
    for (size_t i = 0; i < m_listLayers.size(); ++i) m_listLayers[i]->OnMouseWheel(&record);
    if (!m_pHighlightWidget) return false;
    for (QvUiWidget* w = m_pHighlightWidget; w && w->GetType() != UI_TYPE_LAYER; w = w->GetParent()) {
        if (w->GetFlag() & Flag::MouseWheel) {
            const UiHold hold(w);
            w->OnMouseWheel(&record);
            break;
        }
    }
    return true;
}

namespace {

// The left and right keys of Shift and Control (VK_LSHIFT.. VK_RCONTROL).
constexpr int32_t VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3;

}  // namespace

// Codes outside the table answer false. The general Shift and Control codes also count as held
// when only their left or right key was recorded.
bool QvUiDesktop::IsKeyDown(int32_t virtualKey) const {
    const auto held = [this](int32_t key) { return key >= 0 && size_t(key) < m_keysDown.size() && m_keysDown[size_t(key)]; };
    if (held(virtualKey)) return true;
    if (virtualKey == UI_VK_SHIFT) return held(VK_LSHIFT) || held(VK_RSHIFT);
    if (virtualKey == UI_VK_CONTROL) return held(VK_LCONTROL) || held(VK_RCONTROL);
    return false;
}

bool QvUiDesktop::OnKeyDown(int32_t key) {
    if (m_State != dsRun) return false;
    // Recorded before the widgets see the key, so that a handler asking for
    // Shift while Shift itself goes down already sees it held.
    if (key >= 0 && size_t(key) < m_keysDown.size()) m_keysDown.set(size_t(key));
    SUiEventArgs record(UI_EVENT_KEY_DOWN, key);
    for (size_t i = 0; i < m_listLayers.size(); ++i) m_listLayers[i]->OnKeyDown(&record);
    QvUiWidget* target = m_pKeyInputWidget;
    if (!target || !target->IsVisible()) return false;
    const UiHold hold(target);
    target->OnKeyDown(&record);
    // True means that a visible widget was given the key, not that it did anything with it.
    return true;
}

bool QvUiDesktop::OnKeyUp(int32_t key) {
    if (m_State != dsRun) return false;
    if (key >= 0 && size_t(key) < m_keysDown.size()) m_keysDown.reset(size_t(key));
    SUiEventArgs record(UI_EVENT_KEY_UP, key);
    for (size_t i = 0; i < m_listLayers.size(); ++i) m_listLayers[i]->OnKeyUp(&record);
    QvUiWidget* target = m_pKeyInputWidget;
    if (!target || !target->IsVisible()) return false;
    const UiHold hold(target);
    target->OnKeyUp(&record);
    return true;
}

// The answer is overwritten by each call, so for a double-byte character OnChar returns the
// outcome of the second byte.
void QvUiDesktop::RouteChar(uint8_t character, bool& answer) {
    SUiEventArgs record(UI_EVENT_CHAR, character);
    for (size_t i = 0; i < m_listLayers.size(); ++i) m_listLayers[i]->OnChar(&record);
    QvUiWidget* target = m_pKeyInputWidget;
    answer = false;
    if (!target || !target->IsVisible()) return;
    const UiHold hold(target);
    target->OnChar(&record);
    answer = true;
}

// A lead byte is kept back and answered false; the next call sends both bytes in a row, so nothing
// can come between the halves. A following zero sends the lead byte alone.
bool QvUiDesktop::OnChar(uint8_t character) {
    if (m_State != dsRun) return false;
    bool answer = false;
    if (m_nPendingLeadByte != 0) {
        const uint8_t lead = uint8_t(m_nPendingLeadByte);
        // Emptied before routing, so a handler that feeds in a character does not send the lead
        // byte a second time.
        m_nPendingLeadByte = 0;
        RouteChar(lead, answer);
        if (character != 0) RouteChar(character, answer);
        return answer;
    }
    if (qv_base::qvIsLeadByte(character)) {
        m_nPendingLeadByte = character;
        return false;
    }
    RouteChar(character, answer);
    return answer;
}

// The whole text goes out as one event and the layers are not told. The event carries the caller's
// pointer, with null replaced by an empty string.
bool QvUiDesktop::OnPaste(const char* text) {
    if (m_State != dsRun) return false;
    QvUiWidget* target = m_pKeyInputWidget;
    if (!target || !target->IsVisible()) return false;
    const UiHold hold(target);
    SUiEventArgs record(UI_EVENT_PASTE, reinterpret_cast<intptr_t>(text ? text : ""));
    target->OnPaste(&record);
    return true;
}

void QvUiDesktop::ShowPopupMenu() {
    QvUiWidget* popup = m_pPopupMenu;
    if (!popup) return;
    const UiHold hold(popup);
    // The layout is brought up to date first, because the position below depends on the menu's
    // size.
    popup->UpdateLayout();
    const SUiRect rect = popup->GetRect();
    // Rectangles include their last pixel, hence the added one: 0 to 99 is 100 wide.
    const int32_t w = rect.right - rect.left + 1;
    const int32_t h = rect.bottom - rect.top + 1;
    const SUiRect viewport = GetViewport();
    int32_t y = m_nMouseY;
    // Where the menu would pass the bottom edge it opens above the mouse, but no higher than the
    // top of the viewport. At y 590 with height 60 in a 600 high screen that gives 529.
    if (y + h > viewport.bottom) y = std::max(m_nMouseY - h - 1, viewport.top);
    int32_t x = m_nMouseX;
    if (x + w > viewport.right) x = m_nMouseX - w - 1;
    popup->MoveTo({x, y}, true, true);
    popup->Show();
    SetFocusWidget(popup);
}

}  // namespace ui
