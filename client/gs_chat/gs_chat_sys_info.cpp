/*
 * Runs the pane of system messages: lines are appended to an edit box and, while the view follows
 * the end, fade out after a delay. Tick drives two separate fades, that of the text lines and that
 * of the background, which the mouse handlers switch between appearing and disappearing. The list
 * of pending entries names lines by index, so it is emptied before lines are removed or the view
 * leaves the end. Scrolling back stops the following and lights the roll button; reaching the end
 * again resumes it. BindWidgets must come first, and ReleaseWidgets undoes it.
 */
#include "gs_chat_sys_info.h"

#include "qv_base_events.h"
#include "qv_clock.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_font.h"
#include "qvui_image.h"
#include "qvui_widget.h"
#include "qvui_widget_parts.h"

#include <algorithm>
#include <cstring>

QV_EVENT_MAP_NONE(CUiSysInfo)
QV_OBJECT_IMPLEMENT(CUiSysInfo, QvObject, 0);

CUiSysInfo* g_pUiSysInfo = nullptr;

namespace {

// The roll button's highlight: a part of "ky_001".
constexpr ui::SUiRect ROLL_HIGHLIGHT{143, 168, 163, 187};

void LogProcessError(const char* condition, int line, const char* function) {
    if (qv_base::QvLog* log = qv_base::GetLogger())
        log->Error("LOG_PROCESS_ERROR(%s) at line %d in %s.\n", condition, line, function);
}

// Passes the button's own picture back to it, so switching the light off keeps the picture for the
// next time.
void SetHighlight(ui::QvUiWidget* button, bool on) {
    if (button == nullptr || button->GetFlickerImage() == nullptr) return;
    button->SetFlicker(on, button->GetFlickerImage(), 1.0, 0);
}

// Every text item of the box's lines [first, first + count).
template <class F>
void ForEachTextItem(ui::QvUiEditBox& box, int32_t first, int32_t count, F&& f) {
    // The items are handed over by reference, so the callback recolours the text in place. Lines
    // the box does not give are skipped.
    for (int32_t l = first; l < first + count; ++l) {
        ui::SRichTextLine* line = box.GetLine(l);
        if (line == nullptr) continue;
        for (ui::SRichTextItem& item : line->items)
            if (item.IsText()) f(item);
    }
}

}  // namespace

CUiSysInfo::CUiSysInfo() = default;

CUiSysInfo::~CUiSysInfo() {
    // The widgets and the broadcast hold delegates and listeners that point to this object; they
    // must be gone before it is.
    ReleaseWidgets();
    m_listPending.clear();
}

uint32_t CUiSysInfo::Now() const { return m_pClock != nullptr ? m_pClock->TickMs() : qv_base::qvNowTick; }

// Null when no widget is bound or when the bound one has no scroll bar interface, so callers test
// the result.
ui::IUiScrollBar* CUiSysInfo::ScrollBar() const { return dynamic_cast<ui::IUiScrollBar*>(m_Widgets.pScrollBar); }

uint8_t CUiSysInfo::FadeStep(int32_t elapsedMs) {
    // The share of 255 that belongs to the elapsed time: a tick of FADE_MS gives 255, half of it
    // 127. The product is formed in 64 bits so it cannot overflow.
    const auto step = uint8_t((int64_t(elapsedMs) * 255 / FADE_MS) & 0xFF);
    // Very short ticks round down to 0; at least 1 keeps the fade moving.
    return step == 0 ? 1 : step;
}

bool CUiSysInfo::BindWidgets(const ui::QvUiDesktop& desktop) {
    SWidgets found;
    ui::QvUiWidget* box = nullptr;
    struct SSlot {
        const char* path;
        ui::QvUiWidget** slot;
    };
    const SSlot slots[] = {{"layWorld.lbSysInfoMove", &found.pFrame}, {"layWorld.lbExtendSysInfo", &found.pResize},
                           {"layWorld.lbSysInfo", &found.pBackground}, {"layWorld.edbGameInfo", &box},
                           {"layWorld.SBGameInfo", &found.pScrollBar}, {"layWorld.btGameInfoRoll", &found.pRoll}};
    bool ok = true;
    // Goes on after a missing widget, so the log names each one that is absent and not just the
    // first.
    for (const SSlot& s : slots) {
        if (desktop.FindWidget(s.path, s.slot) && *s.slot != nullptr) continue;
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("Can't find widget [%s]\n", s.path);
        ok = false;
    }
    // The lookup yields a plain widget, so the type is checked separately. `box` and `found.pBox`
    // are one object with one reference.
    found.pBox = dynamic_cast<ui::QvUiEditBox*>(box);
    if (ok && found.pBox == nullptr) {
        if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("sysinfo: layWorld.edbGameInfo is no edit box\n");
        ok = false;
    }
    // Gives back the references of the widgets that were found. It goes through the slots because
    // `box` still holds the edit box widget when the cast has failed.
    if (!ok) {
        for (const SSlot& s : slots)
            if (*s.slot != nullptr) (*s.slot)->Release();
        return false;
    }
    if (ui::IUiImageFactory* images = desktop.GetImageFactory()) {
        if (ui::IUiImage* image = images->LoadImage("ky_001")) {
            image->SetSourceRect(ROLL_HIGHLIGHT);
            // Switched on here only to hand over the picture; the other BindWidgets switches it
            // off again through SetHighlight.
            found.pRoll->SetFlicker(true, image, 1.0, 0);
            image->Release();
        }
    }
    const ui::IUiFontManager* fonts = desktop.GetFontManager();
    // Without a font manager a height of 12 is assumed, which makes lines of 14. The references in
    // `found` pass to the pane here.
    return BindWidgets(found, fonts != nullptr ? fonts->GetFontSize("") : 12);
}

// Takes over one reference to each widget, given back in ReleaseWidgets. All six must be non-null:
// PlaceDefault moves each of them without a check.
bool CUiSysInfo::BindWidgets(const SWidgets& widgets, int32_t fontHeight) {
    // Lets the pane be bound again: the handlers on the old widgets are detached before the new
    // ones take their place.
    ReleaseWidgets();
    m_Widgets = widgets;
    m_Widgets.pFrame->SetAlpha(0.0f);
    m_Widgets.pResize->SetAlpha(0.0f);
    m_Widgets.pResize->Hide();
    m_Widgets.pBackground->SetAlpha(0.0f);
    if (ui::IUiScrollBar* bar = ScrollBar()) bar->SetRange(0, 0, 0, -1.0);
    // The highlight picture is optional: without one the button never lights.
    SetHighlight(m_Widgets.pRoll, false);
    // OnScroll and ResumeFollow divide by this height, so it must not be 0.
    m_nLineHeight = std::max(1, fontHeight + 2);

    const auto enter = ui::UiDelegate(this, &CUiSysInfo::OnMouseEnter);
    const auto leave = ui::UiDelegate(this, &CUiSysInfo::OnMouseLeave);
    // The three share one pair of handlers, so moving from one to another is a leave and an enter,
    // and the background carries on from its present alpha.
    for (ui::QvUiWidget* w : {m_Widgets.pFrame, m_Widgets.pResize, static_cast<ui::QvUiWidget*>(m_Widgets.pBox)}) {
        w->EventMouseEnter.Attach(enter);
        w->EventMouseLeave.Attach(leave);
    }
    m_Widgets.pResize->EventLButtonDown.Attach(ui::UiDelegate(this, &CUiSysInfo::OnResizeBegin));
    m_Widgets.pResize->EventMouseMove.Attach(ui::UiDelegate(this, &CUiSysInfo::OnResizeDrag));
    m_Widgets.pResize->EventLButtonUp.Attach(ui::UiDelegate(this, &CUiSysInfo::OnResizeEnd));
    if (ui::IUiScrollBar* bar = ScrollBar()) bar->GetScrollEvent().Attach(ui::UiDelegate(this, &CUiSysInfo::OnScroll));
    m_Widgets.pRoll->EventLClick.Attach(ui::UiDelegate(this, &CUiSysInfo::OnRollClick));

    // The flag keeps the listeners from being added twice. Without a broadcast the pane works but
    // does not follow changes of configuration or window size.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast(); broadcast && !m_bListening) {
        m_listListeners.push_back(broadcast->AddListener(&g_evConfigChange, this, &CUiSysInfo::OnConfigChange));
        m_listListeners.push_back(
            broadcast->AddListener(&qv_base::g_evWindowSize, this, &CUiSysInfo::OnWindowSizeEvent));
        m_bListening = true;
    }
    return true;
}

void CUiSysInfo::ReleaseWidgets() {
    if (m_bListening) {
        // When the broadcast no longer exists there is nothing to remove the listeners from, and
        // only the list is emptied.
        if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
            for (qv_base::QvEventListener* listener : m_listListeners)
                if (listener != nullptr) broadcast->RemoveListener(listener);
        }
        m_listListeners.clear();
        m_bListening = false;
    }
    for (ui::QvUiWidget* w : {m_Widgets.pFrame, m_Widgets.pResize, m_Widgets.pBackground,
                              static_cast<ui::QvUiWidget*>(m_Widgets.pBox), m_Widgets.pScrollBar, m_Widgets.pRoll}) {
        if (w == nullptr) continue;
        // One delegate of this receiver detaches whichever handler it has there.
        const auto mine = ui::UiDelegate(this, &CUiSysInfo::OnMouseEnter);
        // Detaching comes before Release, since someone else may keep the widget alive and it
        // would go on calling this object.
        for (ui::QvUiEvent* event : {&w->EventMouseEnter, &w->EventMouseLeave, &w->EventLButtonDown,
                                     &w->EventMouseMove, &w->EventLButtonUp, &w->EventLClick})
            event->Detach(mine);
        if (auto* bar = dynamic_cast<ui::IUiScrollBar*>(w)) bar->GetScrollEvent().Detach(mine);
        w->Release();
    }
    // With the pointers null, a second call finds nothing to release; both the destructor and
    // BindWidgets rely on that.
    m_Widgets = {};
}

// ---- text ----

bool CUiSysInfo::AddSysInfo(const std::string& richText) {
    ui::QvUiEditBox* box = m_Widgets.pBox;
    if (box == nullptr || richText.empty()) return false;
    const int32_t before = box->GetLineCount();
    (void)box->SetRichText(richText.c_str(), true);
    const int32_t after = box->GetLineCount();
    if (after <= before) {
        LogProcessError("EditBoxLine.nLineCnt > 0", 2446, "CUiSysInfo::AddSysInfo");
        return false;
    }
    UpdateScrollRange();
    // While the user reads back, new lines are only appended: they do not move the view, are not
    // scheduled to fade and do not trim the box.
    if (m_bFollowing) {
        // Makes OnScroll ignore scroll events raised meanwhile. Taken for the user's, they would
        // end in ResumeFollow, which restores the fading lines and starts their delay anew.
        m_bAddScrolling = true;
        box->ScrollToBottom();
        m_bAddScrolling = false;
        // The time is at least 1 because Tick uses 0 to mean that the delay is over.
        m_listPending.push_back({before, after - before, std::max<uint32_t>(Now(), 1), false, false});
        if (box->GetLineCount() > MAX_LINES) {
            // Must come before the removal: the entries hold line indices, and once TRIM_LINES
            // lines are gone from the top each index would point to later text.
            RestoreFading();
            (void)box->RemoveLine(0, TRIM_LINES);
            box->UpdateLines();
            UpdateScrollRange();
            m_bAddScrolling = true;
            box->ScrollToBottom();
            m_bAddScrolling = false;
        }
    }
    return true;
}

bool CUiSysInfo::Tick(int32_t elapsedMs) {
    // Counts the time since the last change of state; entering and leaving with the mouse set it
    // back to 0.
    m_nBackgroundTimer += elapsedMs;
    if (m_eBackground == BG_APPEARING && m_nBackgroundTimer > APPEAR_DELAY_MS) {
        // Adds to the present alpha instead of computing it from the timer, so a background caught
        // halfway through disappearing does not jump.
        SetBackgroundAlpha(std::min(1.0f, m_Widgets.pFrame != nullptr
                                              ? m_Widgets.pFrame->GetAlpha() + float(elapsedMs) / APPEAR_DELAY_MS
                                              : 1.0f));
        if (m_Widgets.pResize != nullptr) m_Widgets.pResize->Show();
        if (m_nBackgroundTimer > FADE_MS) {
            m_nBackgroundTimer = 0;
            m_eBackground = BG_SHOWN;
        }
    } else if (m_eBackground == BG_DISAPPEARING) {
        SetBackgroundAlpha(std::max(
            0.0f, m_Widgets.pFrame != nullptr ? m_Widgets.pFrame->GetAlpha() - float(elapsedMs) / FADE_MS : 0.0f));
        if (m_nBackgroundTimer > FADE_MS) {
            // The resize handle is hidden only at the end of the fade, so it can still be reached
            // while it is visible.
            if (m_Widgets.pResize != nullptr) m_Widgets.pResize->Hide();
            m_nBackgroundTimer = 0;
            m_eBackground = BG_HIDDEN;
        }
    }

    ui::QvUiEditBox* box = m_Widgets.pBox;
    if (box == nullptr) return true;
    const uint32_t now = Now();
    const uint8_t step = FadeStep(elapsedMs);
    for (SPending& entry : m_listPending) {
        // The unsigned difference stays right when the tick counter wraps around.
        if (entry.dwAdded != 0 && now - entry.dwAdded > LINE_FADE_DELAY_MS) {
            entry.dwAdded = 0;
            // Lines that are no longer in the box end this tick with false. The entry's time is
            // already 0 and it stays unresolved, so later ticks pass over it and reach the entries
            // behind it.
            if (entry.nFirstLine + entry.nLineCount > box->GetLineCount()) {
                LogProcessError("pEditBoxLine", 2357, "CUiSysInfo::Tick");
                return false;
            }
            entry.bResolved = true;
        }
        // Finished entries remain in the list, because RestoreFading needs them to make their text
        // visible again.
        if (entry.bFinished || !entry.bResolved) continue;
        ForEachTextItem(*box, entry.nFirstLine, entry.nLineCount, [&](ui::SRichTextItem& item) {
            if (entry.bFinished) return;
            const uint32_t alpha = item.color >> 24;
            // Tested before subtracting, as the unsigned alpha would otherwise wrap to a huge
            // value. With a step of 5, alpha 200 becomes 195, and alpha 5 or less becomes 0. The
            // colour bits below stay as they are.
            if (alpha <= step) {
                item.color &= 0x00FFFFFFu;
                entry.bFinished = true;
                return;
            }
            item.color = ((alpha - step) << 24) | (item.color & 0x00FFFFFFu);
        });
    }
    return true;
}

void CUiSysInfo::SetBackgroundAlpha(float alpha) {
    for (ui::QvUiWidget* w : {m_Widgets.pFrame, m_Widgets.pResize, m_Widgets.pBackground})
        if (w != nullptr) w->SetAlpha(alpha);
}

void CUiSysInfo::RestoreFading() {
    if (ui::QvUiEditBox* box = m_Widgets.pBox) {
        for (const SPending& entry : m_listPending) {
            // Unresolved entries are still in their delay, so Tick has not dimmed them.
            if (!entry.bResolved) continue;
            ForEachTextItem(*box, entry.nFirstLine, entry.nLineCount,
                            [](ui::SRichTextItem& item) { item.color |= 0xFF000000u; });
        }
    }
    // Drops waiting entries too. Callers that want lines to fade must add new ones, as
    // ResumeFollow does.
    m_listPending.clear();
}

// ---- mouse and scrolling ----

void CUiSysInfo::OnMouseEnter(ui::QvUiWidget*, ui::SUiEventArgs*) {
    m_nBackgroundTimer = 0;
    m_eBackground = BG_APPEARING;
}

void CUiSysInfo::OnMouseLeave(ui::QvUiWidget*, ui::SUiEventArgs*) {
    m_nBackgroundTimer = 0;
    m_eBackground = BG_DISAPPEARING;
}

void CUiSysInfo::UpdateScrollRange() {
    ui::QvUiEditBox* box = m_Widgets.pBox;
    ui::IUiScrollBar* bar = ScrollBar();
    if (box == nullptr || bar == nullptr) return;
    const int32_t lines = box->GetLineCount();
    const int32_t view = box->GetTextRect().Height();
    // Rectangle edges are inclusive, hence the 1. Scrolling shifts both lines alike, so the height
    // does not depend on the position.
    const int32_t height = lines == 0 ? 0 : box->GetLine(lines - 1)->rect.bottom - box->GetLine(0)->rect.top + 1;
    if (height > view) {
        const int32_t maximum = height - view;
        // With a height of 300 and a view of 200 the maximum is 100 and the ratio two thirds. The
        // clamp pulls the value back when trimming has made the text shorter.
        bar->SetRange(0, maximum, std::clamp(bar->GetValue(), 0, maximum), double(view) / double(height));
    } else {
        bar->SetRange(0, 0, 0, -1.0);
    }
}

bool CUiSysInfo::IsScrollAtEnd() const {
    const auto* bar = dynamic_cast<const ui::QvUiWidget*>(m_Widgets.pScrollBar);
    const ui::IUiScrollBar* scroll = ScrollBar();
    // Without a bar or a box there is nowhere to scroll back to, so the view counts as being at
    // the end.
    if (bar == nullptr || scroll == nullptr || m_Widgets.pBox == nullptr) return true;
    ui::QvUiEditBox& box = *m_Widgets.pBox;
    const int32_t lines = box.GetLineCount();
    const int32_t view = box.GetTextRect().Height();
    const int32_t height = lines == 0 ? 0 : box.GetLine(lines - 1)->rect.bottom - box.GetLine(0)->rect.top + 1;
    return height <= view || scroll->GetValue() >= height - view;
}

void CUiSysInfo::OnScroll(ui::QvUiWidget*, ui::SUiEventArgs*) {
    if (m_bAddScrolling) return;
    ui::IUiScrollBar* bar = ScrollBar();
    if (bar == nullptr || m_Widgets.pBox == nullptr) return;
    // The view moves by whole lines.
    const int32_t position = bar->GetValue() / m_nLineHeight * m_nLineHeight;
    // At the end the exact value is used, as rounding down could leave part of the last line out
    // of view.
    ScrollBoxTo(IsScrollAtEnd() ? bar->GetValue() : position);
    if (IsScrollAtEnd()) {
        ResumeFollow();
        return;
    }
    // The user has scrolled back to read, so faded lines become opaque and fading stops until the
    // end is reached again.
    RestoreFading();
    SetHighlight(m_Widgets.pRoll, true);
    m_bFollowing = false;
}

void CUiSysInfo::ScrollBoxTo(int32_t position) {
    ui::QvUiEditBox& box = *m_Widgets.pBox;
    if (box.GetLineCount() == 0) return;
    // Works from where the first line is now, so repeating a position moves nothing. With the text
    // area at 100 and position 28, the first line belongs at 72.
    const int32_t wanted = box.GetTextRect().top - position;
    box.OffsetLines(0, wanted - box.GetLine(0)->rect.top, 0);
}

void CUiSysInfo::ResumeFollow() {
    if (m_bFollowing && m_bAddScrolling) return;
    ui::QvUiEditBox* box = m_Widgets.pBox;
    if (box == nullptr) return;
    const int32_t lines = box->GetLineCount();
    // The 1 makes up for inclusive edges: a height of 139 holds ten lines of 14. The smaller of
    // the two counts keeps the first index from going below 0.
    const int32_t visible = std::min(lines, (box->GetTextRect().Height() + 1) / m_nLineHeight);
    RestoreFading();
    const uint32_t now = std::max<uint32_t>(Now(), 1);
    // Only the lines in view get a new delay, one entry each; older lines above stay opaque.
    for (int32_t i = lines - visible; i < lines; ++i) m_listPending.push_back({i, 1, now, false, false});
    SetHighlight(m_Widgets.pRoll, false);
    m_bFollowing = true;
}

void CUiSysInfo::OnRollClick(ui::QvUiWidget*, ui::SUiEventArgs*) {
    ui::IUiScrollBar* bar = ScrollBar();
    if (bar == nullptr || m_Widgets.pBox == nullptr) return;
    ui::QvUiEditBox& box = *m_Widgets.pBox;
    const int32_t lines = box.GetLineCount();
    const int32_t view = box.GetTextRect().Height();
    const int32_t height = lines == 0 ? 0 : box.GetLine(lines - 1)->rect.bottom - box.GetLine(0)->rect.top + 1;
    const int32_t old = bar->GetValue();
    // Puts the value at the end, which is what IsScrollAtEnd will look for when the event below
    // arrives.
    bar->SetRange(-1, -1, std::max(0, height - view), -1.0);
    ui::SUiEventArgs args(ui::UI_EVENT_SCROLL, old);
    // Fired by hand so that the click takes the same path as dragging the bar: OnScroll moves the
    // box to the end and ResumeFollow restarts the fading and darkens the button.
    bar->GetScrollEvent().Fire(m_Widgets.pScrollBar, &args);
}

// ---- placing and resizing ----

bool CUiSysInfo::OnConfigChange(const char* section) {
    // A null or empty section name passes for a change that concerns everything; other sections
    // than "Graph" do not affect the placing.
    if (section != nullptr && section[0] != '\0' && std::strcmp(section, "Graph") != 0) return true;
    if (m_Widgets.pFrame == nullptr) return true;
    const ui::QvUiDesktop* desktop = ui::QvUiDesktop::GetRunning();
    if (desktop == nullptr) return true;
    const ui::SUiRect view = desktop->GetViewport();
    PlaceDefault(view.Width(), view.Height());
    return true;
}

bool CUiSysInfo::OnWindowSize(int32_t width, int32_t height) {
    PlaceDefault(width, height);
    return true;
}

void CUiSysInfo::OnWindowSizeEvent(void*, int32_t width, int32_t height) { (void)OnWindowSize(width, height); }

void CUiSysInfo::PlaceDefault(int32_t screenWidth, int32_t screenHeight) {
    if (m_Widgets.pFrame == nullptr) return;
    const ui::SUiRect& frame = m_Widgets.pFrame->GetRect();
    // Differences from the present position, so a call with an unchanged screen size moves
    // nothing.
    const int32_t dx = screenWidth - PLACE_FROM_RIGHT - frame.left;
    const int32_t dy = screenHeight - PLACE_FROM_BOTTOM - frame.top;
    if (dx == 0 && dy == 0) return;
    // The pane's widgets are siblings: they move together.
    for (ui::QvUiWidget* w : {m_Widgets.pFrame, m_Widgets.pResize, m_Widgets.pBackground,
                              static_cast<ui::QvUiWidget*>(m_Widgets.pBox), m_Widgets.pScrollBar, m_Widgets.pRoll})
        w->Move(dx, dy, true, false);
}

void CUiSysInfo::OnResizeBegin(ui::QvUiWidget*, ui::SUiEventArgs*) {
    m_bDragging = true;
    m_bStuck = false;
    m_nStuckMove = 0;
}

void CUiSysInfo::OnResizeEnd(ui::QvUiWidget*, ui::SUiEventArgs*) { m_bDragging = false; }

void CUiSysInfo::OnResizeDrag(ui::QvUiWidget*, ui::SUiEventArgs*) {
    const ui::QvUiDesktop* desktop = ui::QvUiDesktop::GetRunning();
    // Mouse moves also arrive without a pressed button; only those between begin and end resize
    // the pane.
    if (!m_bDragging || desktop == nullptr) return;
    ResizeBy(desktop->GetMouseDelta().y);
}

void CUiSysInfo::ResizeBy(int32_t dy) {
    if (!m_bDragging || dy == 0 || m_Widgets.pFrame == nullptr || m_Widgets.pBox == nullptr) return;
    if (m_bStuck) {
        // The mouse must come back past the point where the pane stopped.
        const int32_t sum = m_nStuckMove + dy;
        if ((sum < 0) == (m_nStuckMove < 0) && sum != 0) {
            m_nStuckMove = sum;
            return;
        }
        dy = dy < 0 ? -std::abs(sum) : std::abs(sum);
        m_nStuckMove = 0;
        if (dy == 0) return;
    }
    const ui::SUiRect frame = m_Widgets.pFrame->GetRect();
    ui::SUiRect box = m_Widgets.pBox->GetRect();
    // The frame must not leave the top of the screen, and the box must not become lower than
    // MIN_BOX_HEIGHT.
    const bool refused = (dy < 0 && frame.top + dy < 0) || (dy > 0 && box.Height() - dy < MIN_BOX_HEIGHT);
    if (refused) {
        if (!m_bStuck) {
            m_bStuck = true;
            m_nStuckMove = dy;
        }
        return;
    }
    m_bStuck = false;
    m_Widgets.pFrame->Move(0, dy, true, false);
    // The top edges follow the mouse, the bottom edges stay: moving up grows the box.
    const int32_t width = m_Widgets.pBackground != nullptr ? m_Widgets.pBackground->GetRect().Width() : box.Width();
    for (ui::QvUiWidget* w : {m_Widgets.pBackground, static_cast<ui::QvUiWidget*>(m_Widgets.pBox)}) {
        if (w == nullptr) continue;
        ui::SUiRect rect = w->GetRect();
        rect.top += dy;
        // The box takes the width of the background. The right edge is inclusive: left 10 and
        // width 200 give 209.
        rect.right = rect.left + width - 1;
        w->SetRect(rect, true, true, false);
    }
    if (m_Widgets.pScrollBar != nullptr) {
        ui::SUiRect rect = m_Widgets.pScrollBar->GetRect();
        rect.top += dy;
        m_Widgets.pScrollBar->SetRect(rect, true, true, false);
    }
    // The view height has changed with the box, so the range is computed again once the new
    // rectangles are set.
    UpdateScrollRange();
}
