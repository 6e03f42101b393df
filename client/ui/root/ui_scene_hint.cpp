/*
 * Shows a creature's name in a box that shrinks to fit it, and makes the label for scene names.
 * Init binds the widgets and subscribes the two pointer events, and from then on the events drive
 * everything. The enter handler lays the name out in an oversized box, then Show measures the
 * lines, sizes the frame, places it and moves the text box back inside. The layout must therefore
 * be done before Show measures it. Rectangles have inclusive right and bottom edges, hence the
 * many "- 1" terms.
 */
#include "ui_scene_hint.h"

#include "game_creature.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"
#include "qvui_widgetfactory.h"
#include "ui_text.h"

#include <algorithm>
#include <cstdlib>

QV_EVENT_MAP_NONE(CUiSceneHint)
QV_OBJECT_IMPLEMENT(CUiSceneHint, IUiGameWidget, 0);

namespace {

// Null while there is no root window, which can be the case at teardown, so callers check the
// result.
ui::QvUiDesktop* SceneHintDesktop() { return GetUiMain() ? GetUiMain()->GetDesktop() : nullptr; }

}  // namespace

CUiSceneHint::~CUiSceneHint() { Release(); }

bool CUiSceneHint::Init() {
    if (!m_refs.Find("wgtSceneHint", m_pFrame) || !m_refs.Find("wgtSceneHint.edtText", m_pText)) return false;
    // The text box's place in the hint, kept through every refit.
    m_nTextDx = m_pText->GetRect().left - m_pFrame->GetRect().left;
    m_nTextDy = m_pText->GetRect().top - m_pFrame->GetRect().top;
    ui::QvUiDesktop* desktop = SceneHintDesktop();
    // The label is made once, even if Init runs again. Without a desktop or factory it is left out
    // and Init still succeeds.
    if (desktop && desktop->GetFactory() && !m_pLabEnterNewScene) {
        m_pLabEnterNewScene = desktop->GetFactory()->CreateWidget(ui::UI_TYPE_LABEL, "labEnterNewScene");
        if (ui::QvUiWidget* label = m_pLabEnterNewScene) {
            desktop->AddWidget(label, false);
            desktop->AddTopRenderWidget(label);
            label->SetSize(LABEL_WIDTH, LABEL_HEIGHT);
            label->SetRect({0, 0, LABEL_WIDTH - 1, LABEL_HEIGHT - 1}, true, false, false);
            // Two anchors, one for each axis: the first sets the height, LABEL_OFFSET_Y from the
            // middle, the second centres the label across.
            ui::SAnchor middle;
            middle.point = ui::SAnchor::CENTERV;
            middle.relativePoint = ui::SAnchor::CENTERV;
            middle.offsetY = LABEL_OFFSET_Y;
            label->AddAnchor(middle, nullptr);
            ui::SAnchor centre;
            centre.point = ui::SAnchor::CENTERH;
            centre.relativePoint = ui::SAnchor::CENTERH;
            label->AddAnchor(centre, nullptr);
            label->Show();
            label->SetTextColor(LABEL_COLOR);
            label->SetTextFont(UiText("font_title"));
            label->SetFadeOutTime(LABEL_FADE_OUT);
            label->SetAlign(ui::UiAlign(1, 1));
            // Takes the mouse flag away, so the wide label over the middle of the screen does not
            // catch the pointer meant for what lies under it.
            label->ModifyFlag(0, ui::Flag::MouseEvent);
        }
    }
    // The flag keeps a repeated Init from adding the same listeners twice, which would handle each
    // event twice.
    if (!m_bSubscribed)
        if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast()) {
            broadcast->AddListener(&g_evMouseMoveOnCre, this, &CUiSceneHint::Event_MouseMoveOnCre);
            broadcast->AddListener(&g_evMouseMoveLeaveCre, this, &CUiSceneHint::Event_MouseMoveLeaveCre);
            m_bSubscribed = true;
        }
    if (desktop) desktop->AddTopRenderWidget(m_pFrame);
    Hide();
    return true;
}

void CUiSceneHint::Release() {
    // The desktop finds the label by its id, so it is taken out while the label is still held; the
    // reference from CreateWidget is dropped last, with or without a desktop.
    if (m_pLabEnterNewScene) {
        if (ui::QvUiDesktop* desktop = SceneHintDesktop()) {
            desktop->RemoveTopRenderWidget(m_pLabEnterNewScene->GetId());
            (void)desktop->RemoveWidget(m_pLabEnterNewScene->GetId());
        }
        m_pLabEnterNewScene->Release();
        m_pLabEnterNewScene = nullptr;
    }
    m_refs.ReleaseAll();
}

bool CUiSceneHint::IsVisible() const { return m_pFrame && m_pFrame->IsVisible(); }

void CUiSceneHint::Show() {
    auto* edit = dynamic_cast<ui::QvUiEditBox*>(m_pText);
    if (!m_pFrame || !edit) return;
    const ui::SUiRect box = edit->GetRect();
    // Starts below any real edge, so with no lines the sizes come from -1; the text box's extent
    // is held at 0 further down for that case.
    int32_t right = -1, bottom = -1;
    for (int32_t i = 0; i < edit->GetLineCount(); ++i) {
        if (const ui::SRichTextLine* line = edit->GetLine(i)) {
            right = std::max(right, line->rect.right);
            bottom = std::max(bottom, line->rect.bottom);
        }
    }
    // Lines and box share one coordinate space, so the difference is the text's extent. A box at
    // left 10 with text ending at 41 gives 41 - 10 + 13 = 44.
    const int32_t width = right - box.left + MARGIN, height = bottom - box.top + MARGIN;
    m_pFrame->SetSize(width, height);
    const ui::SUiRect old = m_pFrame->GetRect();
    m_pFrame->SetRect({old.left, old.top, old.left + width - 1, old.top + height - 1}, true, true, true);
    // The layout's anchors place the refitted hint; over the world it then
    // stands over the pointer, that is over the creature it names, not at
    // the anchors' fixed spot (the screen's top middle, over the player).
    ui::SUiEventArgs args(ui::UI_EVENT_SIZE);
    m_pFrame->UpdateAnchors(nullptr, &args);
    // Runs after the anchors so that its place wins; with the pointer off the screen it changes
    // nothing and the anchored place stands.
    if (const ui::QvUiDesktop* desktop = SceneHintDesktop()) PlaceOverPointer(*desktop, width, height);
    // The text box keeps its place in the hint and covers the laid-out text.
    const ui::SUiRect r = m_pFrame->GetRect();
    // The line edges were measured before the frame moved, so only their distance from the old box
    // is used, added to the frame's new corner.
    m_pText->SetRect({r.left + m_nTextDx, r.top + m_nTextDy, r.left + m_nTextDx + std::max(0, right - box.left) + 1,
                      r.top + m_nTextDy + std::max(0, bottom - box.top) + 1},
                     true, true, true);
    m_pFrame->Show();
}

void CUiSceneHint::PlaceOverPointer(const ui::QvUiDesktop& desktop, int32_t width, int32_t height) {
    const ui::SUiRect view = desktop.GetViewport();
    const ui::SUiPoint at = desktop.GetMousePosition();
    if (at.x < view.left || at.x > view.right || at.y < view.top || at.y > view.bottom) return;
    // Centred over the pointer; below it where the top of the screen leaves no room.
    int32_t left = at.x - width / 2, top = at.y - POINTER_GAP - height;
    // With the screen's top at 0, a pointer at y 5 and a height of 40, the top would be 5 - 24 -
    // 40 = -59, so it becomes 5 + 24 = 29.
    if (top < view.top) top = at.y + POINTER_GAP;
    // On a screen from 0 to 1023 a hint 44 wide may start at 980 at most: a pointer at 1022 asks
    // for 1000 and gets 980. The inner max keeps the upper bound from falling below the lower one,
    // which std::clamp does not allow, so an oversized hint starts at the left edge.
    left = std::clamp(left, view.left, std::max(view.left, view.right + 1 - width));
    top = std::clamp(top, view.top, std::max(view.top, view.bottom + 1 - height));
    m_pFrame->SetRect({left, top, left + width - 1, top + height - 1}, true, true, true);
}

void CUiSceneHint::Hide() {
    if (m_pFrame) m_pFrame->Hide();
}

void CUiSceneHint::Event_MouseMoveOnCre(void* creature) {
    auto* edit = dynamic_cast<ui::QvUiEditBox*>(m_pText);
    if (!creature || !m_pFrame || !edit) return;
    ui::QvUiRichText text;
    text.Lines().emplace_back();
    ui::SRichTextItem item;
    item.type = ui::SRichTextItem::TEXT;
    // The event carries an untyped pointer, so the sender must pass a CGameCreature pointer and
    // nothing else.
    item.text = static_cast<CGameCreature*>(creature)->GetName();
    item.font = UiText("font_title");
    item.fontsize = std::atoi(UiText("font_s_17"));
    item.color = NAME_COLOR;
    text.Lines().back().items.push_back(std::move(item));
    // Laid out in a large box first, so the name does not wrap; Show shrinks it.
    m_pFrame->SetRect({0, 0, LAYOUT_SIZE, LAYOUT_SIZE}, true, true, true);
    // The frame was just put at 0,0, so the kept offsets serve directly as coordinates, with the
    // same inset on the far side.
    m_pText->SetRect({m_nTextDx, m_nTextDy, LAYOUT_SIZE - m_nTextDx, LAYOUT_SIZE - m_nTextDy}, true, true, true);
    // False replaces the old text instead of adding to it, so going straight from one creature to
    // another leaves one name.
    edit->AppendRichText(&text, false);
    Show();
}

void CUiSceneHint::Event_MouseMoveLeaveCre(void*) { Hide(); }
