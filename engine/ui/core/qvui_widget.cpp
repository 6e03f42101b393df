/*
 * Implements the life cycle of the base widget and its plain settings. Create resets the widget,
 * then gives it an id, a path component and a children container; Destroy detaches it from parent
 * and children, drops the references it holds and resets it again before handing over to the base
 * object. Images, models and helper widgets are shared by reference count through UiAssign and
 * UiClear. Changes to the flag word go through SetFlagWord, because containers mirror the Show
 * bit.
 */
#include "qvui_widget.h"

#include "qv_log.h"
#include "qvui_image.h"
#include "qvui_model.h"
#include "qvui_richtext.h"
#include "qvui_widgetcontainer.h"
#include "qvui_widgetfactory.h"

#include <algorithm>
#include <cstdio>

namespace ui {

QV_OBJECT_IMPLEMENT(QvUiWidget, IUiObject, 0);
QV_EVENT_MAP_NONE(QvUiWidget);

namespace {

// Shared by all widgets, so a key taken from one widget finds nothing in another.
int32_t g_nNextAnimateKey = 1;

}  // namespace

QvUiWidget::QvUiWidget() { EventEndRender.MirrorCountInto(&m_nEndRenderHandlers); }

QvUiWidget::~QvUiWidget() {
    // A container holds a reference: none can still hold a widget being deleted.
    QV_ASSERT(m_listHolders.empty());
}

// Also sets the look a new widget starts with: the text colour and alignment here differ from the
// field initialisers, and Create runs this after construction. Parent, children, hint widget and
// scroll bar pointers are not touched; Destroy drops them before it calls this.
void QvUiWidget::Reset() {
    m_bHandleMove = false;
    m_bClipText = true;
    m_bClipChildren = true;
    m_bAutoHintPosition = true;
    m_bBorderRenderOut = true;
    m_borderWidths = {};
    m_strText.clear();
    m_dwTextColor = 0xffeaeaea;
    m_dwAlign = UiAlign(1, 1);
    m_strTextFont.clear();
    m_nTextSize = 0;
    m_bForceHighlight = false;
    m_strHintText.clear();
    m_pHintRichText.reset();
    m_nType = UI_TYPE_WIDGET;
    // Turns a hidden widget's Show bit back on, which the containers holding it must hear of.
    SetFlagWord(Flag::Pick | Flag::Enable | Flag::Show);
    UiClear(m_pBackgroundImage);
    UiClear(m_pCoverImage);
    UiClear(m_pHighlightImage);
    UiClear(m_pImageSequence);
    UiClear(m_pCoverModel);
    m_byTextStyle = 0;
    m_dwBackgroundColor = 0;
    m_rcContent = {};
    m_rcRect = {};
    m_dwBorderColor = 0;
    m_nBorderSize = 0;
    m_afScale = {1.0f, 1.0f, 1.0f};
    UiClear(m_pBorderImage);
    m_listAnchors.clear();
    // With the anchors gone, the desktop's device-reset event must no longer call UpdateAnchors
    // here.
    DetachViewportAnchor();
    m_aSize[0] = m_aSize[1] = 0;
    m_bScrollsWithParent = true;
    m_bVScrollOn = false;
    m_bHScrollOn = false;
    m_bAutoScrollBars = true;
    m_dCoolDown = 0.0;
    m_dwCoolDownColor = 0xbb1a1a1a;
    ClearSubscriptions();
    m_ptScrollOffset = {};
    m_nParam1 = 0;
    m_nParam2 = 0;
    m_fTransparency = 1.0f;
    m_fAlpha = 1.0f;
    m_fFadeInTime = -1.0f;
    m_fFadeOutTime = -1.0f;
    m_bFadingIn = false;
    m_bFadingOut = false;
    UiClear(m_pFlickerImage);
    m_dFlickerPeriod = 0.0;
    m_bFlicker = false;
    m_nFlickerElapsed = 0;
    ClearTabStops();
    m_listAnimates.clear();
}

bool QvUiWidget::Create(int32_t id) {
    Reset();
    m_nId = id;
    // Appended, not assigned: an empty path and id 7 give "7".
    m_strPath += std::to_string(id);
    // A container that already exists is kept, so calling this again does not lose the children.
    if (!m_pChildren) m_pChildren = QvUiWidgetContainer::CreateContainer();
    m_pChildren->m_pOwner = this;
    return true;
}

void QvUiWidget::Destroy() {
    if (m_pParent) SetParent(nullptr);
    if (m_pChildren) {
        for (QvUiWidget* child : *m_pChildren) {
            // Children may outlive this widget through other references, so their paths and parent
            // pointers must stop referring to it while m_strPath is still intact.
            child->RemovePathPrefix(m_strPath);
            child->m_pParent = nullptr;
        }
        // The parent pointers were changed directly, without SetParent, so the count is raised
        // here; a drawing pass under way then checks visibility afresh.
        ++s_nVisibilityTurns;
        // Whoever else holds the list keeps it without an owner to tell.
        m_pChildren->m_pOwner = nullptr;
        m_nShownChildren = 0;
        UiClear(m_pChildren);
    }
    UiClear(m_pHintWidget);
    UiClear(m_pScrollBarV);
    UiClear(m_pScrollBarH);
    Reset();
    IUiObject::Destroy();
}

// Needs exactly the same class; copying from itself succeeds and does nothing. Images, the model,
// the hint widget and the scroll bars become shared, while the rich-text hint is duplicated
// because each widget owns its own. Id, path, children, anchors, event handlers and animations
// stay as they were. The rectangles are stored directly, so no size or move event fires.
bool QvUiWidget::CopyFrom(QvUiWidget* other) {
    if (!other || other->GetClassType() != GetClassType()) return false;
    if (other == this) return true;
    UiAssign(m_pHintWidget, other->m_pHintWidget);
    SetFlagWord(other->m_dwFlag);
    m_strText = other->m_strText;
    m_dwAlign = other->m_dwAlign;
    UiAssign(m_pBackgroundImage, other->m_pBackgroundImage);
    UiAssign(m_pCoverImage, other->m_pCoverImage);
    UiAssign(m_pHighlightImage, other->m_pHighlightImage);
    UiAssign(m_pImageSequence, other->m_pImageSequence);
    UiAssign(m_pCoverModel, other->m_pCoverModel);
    m_dwTextColor = other->m_dwTextColor;
    m_dwBackgroundColor = other->m_dwBackgroundColor;
    m_rcContent = other->m_rcContent;
    m_rcRect = other->m_rcRect;
    m_strHintText = other->m_strHintText;
    m_pHintRichText = other->m_pHintRichText ? std::make_unique<QvUiRichText>(*other->m_pHintRichText) : nullptr;
    m_dwBorderColor = other->m_dwBorderColor;
    m_nBorderSize = other->m_nBorderSize;
    m_strSound = other->m_strSound;
    m_aSize[0] = other->m_aSize[0];
    m_aSize[1] = other->m_aSize[1];
    m_bScrollsWithParent = other->m_bScrollsWithParent;
    m_bVScrollOn = other->m_bVScrollOn;
    m_bHScrollOn = other->m_bHScrollOn;
    UiAssign(m_pScrollBarV, other->m_pScrollBarV);
    UiAssign(m_pScrollBarH, other->m_pScrollBarH);
    m_bAutoScrollBars = other->m_bAutoScrollBars;
    return true;
}

// Gives up the widget's own reference when the removed child is a built-in scroll bar, and clears
// the matching flag so that it never claims a bar that is gone.
void QvUiWidget::OnRemoveChild(QvUiWidget* child) {
    if (!child) return;
    if (child == m_pScrollBarV) {
        UiClear(m_pScrollBarV);
        m_bVScrollOn = false;
    } else if (child == m_pScrollBarH) {
        UiClear(m_pScrollBarH);
        m_bHScrollOn = false;
    }
}

bool QvUiWidget::IsSubWidget(int32_t) const { return false; }

// Null counts as empty text; a std::string must not be built from a null pointer.
void QvUiWidget::SetText(const char* text) { m_strText = text ? text : ""; }

// Ignored here; a class that can show rich text overrides it.
void QvUiWidget::SetRichText(const QvUiRichText*) {}

void QvUiWidget::SetTextColor(uint32_t color) { m_dwTextColor = color; }

std::string QvUiWidget::GetText() const { return m_strText; }

void QvUiWidget::OnAddChild(QvUiWidget*) {}

void QvUiWidget::SetBackgroundImage(IUiImage* image) { UiAssign(m_pBackgroundImage, image); }
void QvUiWidget::SetCoverImage(IUiImage* image) { UiAssign(m_pCoverImage, image); }
void QvUiWidget::SetHighlightImage(IUiImage* image) { UiAssign(m_pHighlightImage, image); }
void QvUiWidget::SetImageSequence(IUiImage* image) { UiAssign(m_pImageSequence, image); }
void QvUiWidget::SetBorderImage(IUiImage* image) { UiAssign(m_pBorderImage, image); }
void QvUiWidget::SetCoverModel(IUiModel* model) { UiAssign(m_pCoverModel, model); }

bool QvUiWidget::LoadBackgroundImage(const char* file, const char* sourceRect) {
    if (!m_pServices || !m_pServices->m_pImages || !file) return false;
    IUiImage* image = m_pServices->m_pImages->LoadImage(file);
    if (!image) return false;
    SUiRect source;
    // An empty or unreadable source text is no failure: the image is still used, with the source
    // rectangle it came with.
    if (sourceRect && *sourceRect && source.FromString(sourceRect)) image->SetSourceRect(source);
    SetBackgroundImage(image);
    // The background setter took its own reference, so the one from loading is given back here.
    image->Release();
    return true;
}

void QvUiWidget::SetOverlayText(const char* text, uint32_t align, int32_t size, uint32_t color, uint32_t boxColor) {
    m_aOverlay[0] = {text ? text : "", align, size, color, boxColor};
    // Clears bit 0, then sets it again if there is text: with both overlays on (3), a null text
    // leaves 2. The second overlay does the same with bit 1.
    m_byOverlays = uint8_t((m_byOverlays & ~1u) | (m_aOverlay[0].text.empty() ? 0u : 1u));
}

void QvUiWidget::SetOverlayText2(const char* text, uint32_t align, int32_t size, uint32_t color, uint32_t boxColor) {
    m_aOverlay[1] = {text ? text : "", align, size, color, boxColor};
    m_byOverlays = uint8_t((m_byOverlays & ~2u) | (m_aOverlay[1].text.empty() ? 0u : 2u));
}

void QvUiWidget::SetHyperLink(const SUiLinkTarget* target) {
    if (target) {
        m_linkTarget = *target;
        SetFlagWord(m_dwFlag | Flag::MouseEvent | Flag::MouseMove);
    } else {
        m_linkTarget.kind = SUiLinkTarget::KIND_NONE;
        // Clearing the link removes these bits even if something else had set them.
        SetFlagWord(m_dwFlag & ~(Flag::MouseEvent | Flag::MouseMove));
    }
    if (m_pParent) m_pParent->MarkChildOrderDirty();
}

void QvUiWidget::SetFlicker(bool on, IUiImage* image, double period, int32_t elapsedMs) {
    m_bFlicker = on;
    UiAssign(m_pFlickerImage, image);
    m_dFlickerPeriod = period;
    m_nFlickerElapsed = elapsedMs;
}

void QvUiWidget::SetScale(float x, float y, float z) { m_afScale = {x, y, z}; }

void QvUiWidget::SetTransparency(float transparency) {
    m_fTransparency = transparency;
    // The transparency is a ceiling for the alpha: lowering it from 1.0 to 0.4 pulls an alpha of
    // 1.0 down to 0.4, but raising it again leaves the alpha at 0.4.
    if (m_fAlpha > transparency) m_fAlpha = transparency;
}

// Stores a copy and restarts its progress, so a record that has already run can serve as a
// template. The running and finished marks are taken over as given.
int32_t QvUiWidget::AddAnimate(const SUiAnimate& animate) {
    SUiAnimate& added = m_listAnimates.emplace_back(animate);
    added.key = g_nNextAnimateKey++;
    added.direction = 0;
    added.elapsed = 0;
    added.carryX = added.carryY = 0;
    return added.key;
}

void QvUiWidget::RemoveAnimate(int32_t key) {
    std::erase_if(m_listAnimates, [key](const SUiAnimate& a) { return a.key == key; });
}

// The pointer goes into a vector, so it holds only until an animation is added or removed.
SUiAnimate* QvUiWidget::FindAnimate(int32_t key) {
    for (SUiAnimate& a : m_listAnimates) {
        if (a.key == key) return &a;
    }
    return nullptr;
}

void QvUiWidget::AddTabStop(QvUiWidget* widget) {
    // A widget added twice is listed twice, with a reference for each entry.
    if (!widget || widget == this || !widget->IsInside(this)) return;
    widget->AddRef();
    m_listTabStops.push_back(widget);
}

void QvUiWidget::ClearTabStops() {
    std::vector<QvUiWidget*> stops;
    // The member list is emptied first: a release can destroy a widget, and code run by that must
    // not find half-released entries or change the list being walked.
    stops.swap(m_listTabStops);
    for (QvUiWidget* widget : stops) widget->Release();
}

}  // namespace ui
