#pragma once
// QvUiWidget: the base of every window element. It carries the common state
// (tree position and dotted path, rectangles, text settings, images, hint,
// anchors, scripts, animations, the 29 event lists) and the virtual operations
// the widget classes override. A widget holds one reference on its children
// container, images, model, hint widget, built-in scroll bars and tab stops;
// its parent pointer holds none. Widgets are made by QvUiWidgetFactory and
// released, never deleted. Sources by facet: qvui_widget.cpp (lifecycle and
// settings), _tree (children, paths, flags, showing), _events, _geometry,
// _draw (drawing, fading, animations). Main thread only.
#include "qvui_draw.h"
#include "qvui_event.h"
#include "qvui_link_target.h"
#include "qvui_base.h"
#include "qvui_rect.h"
#include "qvui_services.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class IUiImage;
class IUiModel;
class IUiScript;
class QvUiRichText;
class QvUiScriptContext;
class QvUiWidgetContainer;

// Flag bits of QvUiWidget::Flag.
namespace Flag {
inline constexpr uint32_t Show = 0x1;
inline constexpr uint32_t MouseEvent = 0x2;
inline constexpr uint32_t MouseMove = 0x4;
inline constexpr uint32_t DoubleClick = 0x8;
inline constexpr uint32_t KeyboardEvent = 0x10;
inline constexpr uint32_t MouseWheel = 0x20;
inline constexpr uint32_t Enable = 0x80;
inline constexpr uint32_t Active = 0x100;
inline constexpr uint32_t Hint = 0x200;
inline constexpr uint32_t DragOut = 0x1c00;
inline constexpr uint32_t DragOutLeave = 0x400;
inline constexpr uint32_t DragOutClick = 0x800;
inline constexpr uint32_t DragOutSpare = 0x1000;
inline constexpr uint32_t DragIn = 0x2000;
inline constexpr uint32_t Pick = 0x4000;
}  // namespace Flag

// Widget type codes.
inline constexpr int32_t UI_TYPE_NOT_AVAILABLE = 0;
inline constexpr int32_t UI_TYPE_UNKNOWN = 1;
inline constexpr int32_t UI_TYPE_WIDGET = 2;
inline constexpr int32_t UI_TYPE_LAYER = 3;
inline constexpr int32_t UI_TYPE_LABEL = 4;
inline constexpr int32_t UI_TYPE_BUTTON = 5;
inline constexpr int32_t UI_TYPE_FORM = 6;
inline constexpr int32_t UI_TYPE_EDIT_BOX = 7;
inline constexpr int32_t UI_TYPE_SCROLL_BAR_V = 8;
inline constexpr int32_t UI_TYPE_SCROLL_BAR_H = 9;
inline constexpr int32_t UI_TYPE_LIST_BOX = 10;
inline constexpr int32_t UI_TYPE_PROGRESS_BAR = 11;
inline constexpr int32_t UI_TYPE_COMBO_BOX = 12;
inline constexpr int32_t UI_TYPE_TAB_CTRL = 13;
inline constexpr int32_t UI_TYPE_CHECK_BUTTON = 14;
inline constexpr int32_t UI_TYPE_TREE = 15;
inline constexpr int32_t UI_TYPE_POPUP_MENU = 16;
inline constexpr int32_t UI_TYPE_MEDIA_FRAME = 17;
inline constexpr int32_t UI_TYPE_SLIDER_V = 18;
inline constexpr int32_t UI_TYPE_MODEL_VIEW = 19;
inline constexpr int32_t UI_TYPE_COUNT = 20;

// Alignment word: low 16 bits the column, high 16 bits the line.
inline constexpr uint32_t UiAlign(uint32_t column, uint32_t line) { return (line << 16) | column; }

// One anchor: the widget's edge `point` is placed on the edge `relativePoint`
// of the widget with the dotted path `relativeTo` (the viewport when empty).
struct SAnchor {
    static constexpr int32_t LEFT = 0;
    static constexpr int32_t RIGHT = 1;
    static constexpr int32_t TOP = 2;
    static constexpr int32_t BOTTOM = 3;
    static constexpr int32_t CENTERV = 4;
    static constexpr int32_t CENTERH = 5;

    int32_t point = LEFT;
    std::string relativeTo;
    int32_t relativePoint = LEFT;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
};

// One animation of a widget property from a start value to an end value.
struct SUiAnimate {
    static constexpr int32_t COLOR = 1;
    static constexpr int32_t ALPHA = 2;
    static constexpr int32_t POSITION = 3;
    static constexpr int32_t SCALE = 4;

    bool running = true;
    uint32_t delay = 0;        // ms before it starts
    uint32_t duration = 0;     // ms of one pass
    bool repeat = false;
    uint8_t direction = 0;     // 0 toward the end value, 1 back
    bool mirror = false;       // a repeating animation reverses instead of restarting
    int32_t kind = 0;
    // ALPHA uses x; POSITION and SCALE x and y; COLOR the colour.
    double fromX = 0, fromY = 0, toX = 0, toY = 0;
    uint32_t fromColor = 0, toColor = 0;
    int32_t key = 0;           // given by AddAnimate
    uint32_t elapsed = 0;      // ms
    // The fractions of a pixel a POSITION step could not move yet.
    double carryX = 0, carryY = 0;
    bool finished = false;     // removed after the update pass
};

// A text drawn over the widget with a box behind it.
struct SUiOverlayText {
    std::string text;
    uint32_t align = UiAlign(0, 1);
    int32_t size = 0;
    uint32_t color = 0xffe0e0e0;
    uint32_t boxColor = 0xffe0e0e0;
};

class QvUiWidget : public IUiObject, public IUiEventReceiver {
    QV_OBJECT_DECLARE(QvUiWidget)
    // The containers holding the widget keep a copy of its Show bit.
    friend class QvUiWidgetContainer;

private:
    // The fields every frame's drawing reads, first and side by side: a
    // frame draws hundreds of widgets whose memory has gone cold since the
    // last one, and each cache line a widget spreads them over is a miss.
    // The flag word changes only through SetFlagWord, which tells the
    // containers holding the widget when its Show bit turns.
    uint32_t m_dwFlag = Flag::Pick | Flag::Enable | Flag::Show;

protected:
    float m_fAlpha = 1.0f;
    QvUiWidget* m_pParent = nullptr;        // no reference
    QvUiWidgetContainer* m_pChildren = nullptr;
    int32_t m_nShownChildren = 0;           // of m_pChildren, their own Show bits set (kept by it)
    int32_t m_nEndRenderHandlers = 0;       // EventEndRender's count, kept by the event
    SUiServices* m_pServices = nullptr;
    SUiRect m_rcRect;
    SUiRect m_rcContent;
    IUiImage* m_pBackgroundImage = nullptr;
    IUiImage* m_pBorderImage = nullptr;
    IUiImage* m_pCoverImage = nullptr;
    IUiModel* m_pCoverModel = nullptr;
    IUiImage* m_pHighlightImage = nullptr;
    IUiImage* m_pImageSequence = nullptr;
    uint32_t m_dwBackgroundColor = 0;
    uint32_t m_dwBorderColor = 0;
    int32_t m_nBorderSize = 0;
    uint32_t m_dwTextColor = 0xffe0e0e0;
    uint32_t m_dwAlign = UiAlign(0, 1);
    int32_t m_nTextSize = 0;
    double m_dCoolDown = 0.0;
    uint32_t m_dwCoolDownColor = 0xbb1a1a1a;
    uint8_t m_byTextStyle = 0;
    bool m_bClipText = true;
    bool m_bClipChildren = true;
    bool m_bChildOrderDirty = false;
    bool m_bFlicker = false;
    uint8_t m_byOverlays = 0;               // bit i: m_aOverlay[i] has a text
    std::string m_strText;
    std::string m_strTextFont;
    SUiLinkTarget m_linkTarget;

public:
    // The scripts of the layout's event elements, by index.
    enum EventScript { SCRIPT_ON_LOAD, SCRIPT_ON_SHOW, SCRIPT_ON_HIDE, SCRIPT_ON_ENTER, SCRIPT_ON_LEAVE,
                       SCRIPT_ON_LCLICK, SCRIPT_ON_RCLICK, SCRIPT_COUNT };

    QvUiWidget();

    // Virtual operations, in slot order after IUiObject's.
    void Destroy() override;
    // Restores the defaults; releases images, the models, anchors, animations,
    // tab stops and subscriptions.
    virtual void Reset();
    // Called by the factory right after construction with the new Id.
    [[nodiscard]] virtual bool Create(int32_t id);
    virtual void Update(int32_t elapsedMs);
    virtual void Render(float alpha, const SUiRect* clip);
    virtual void RenderBackground(float alpha, const SUiRect* clip);
    // False unless both are of the same class.
    [[nodiscard]] virtual bool CopyFrom(QvUiWidget* other);
    virtual void OnRemoveChild(QvUiWidget* child);
    // Whether the Id is a part this widget owns (which cannot be removed).
    virtual bool IsSubWidget(int32_t id) const;
    virtual void SetText(const char* text);
    virtual void SetRichText(const QvUiRichText* richText);
    virtual void SetTextColor(uint32_t color);
    virtual void Show();
    virtual void Hide();
    // Run on a hint widget: places it above `owner`, inside the viewport.
    virtual void SetHintPosition(QvUiWidget* owner);
    // Run on a hint widget: sizes it to its text (240 pixels at most).
    virtual void FitToText(QvUiWidget* owner);
    virtual SUiRect GetChildrenRect();
    virtual std::string GetText() const;
    virtual void UpdateLayout();
    virtual void OnLoad();
    virtual void OnUnload();
    virtual void OnShow();
    virtual void OnHide();
    virtual void OnSize(const SUiRect& oldRect);
    virtual void OnMove(const SUiPoint& delta);
    virtual void OnHint();
    virtual void OnMouseMove(SUiEventArgs* args);
    virtual void OnMouseWheel(SUiEventArgs* args);
    virtual void OnEnter();
    virtual void OnLeave();
    virtual void OnMouseDown(SUiEventArgs* args);
    virtual void OnMouseUp(SUiEventArgs* args);
    virtual void OnClick(SUiEventArgs* args);
    virtual void OnDoubleClick(SUiEventArgs* args);
    // Fires EventEndRender when it has handlers (asked of the hot count,
    // not of the event at the far end of the widget).
    virtual void OnEndRender();
    virtual void OnKeyDown(SUiEventArgs* args);
    virtual void OnKeyUp(SUiEventArgs* args);
    virtual void OnChar(SUiEventArgs* args);
    virtual void OnPaste(SUiEventArgs* args);
    virtual void OnDragIn(SUiEventArgs* args);
    virtual void OnDragBegin(SUiEventArgs* args);
    virtual void OnDragEnd(SUiEventArgs* args);
    virtual void OnAddChild(QvUiWidget* child);
    virtual void OnScrollV(int32_t oldPosition);
    virtual void OnScrollH(int32_t oldPosition);

    // Tree.
    [[nodiscard]] bool AddChild(QvUiWidget* child);
    [[nodiscard]] bool AddChildren(QvUiWidgetContainer* container);
    bool RemoveChild(int32_t id, bool recursive);
    bool RemoveChildByName(const char* path, bool recursive);
    void RemoveAllChildren(QvUiWidgetContainer* excluded);
    // The widget comes with one reference.
    [[nodiscard]] bool FindChildById(int32_t id, QvUiWidget** out, bool recursive);
    [[nodiscard]] bool FindChildByName(const char* path, QvUiWidget** out, bool recursive);
    void SetParent(QvUiWidget* parent);
    QvUiWidget* GetParent() const { return m_pParent; }
    QvUiWidgetContainer* GetChildren() const { return m_pChildren; }
    QvUiWidget* GetLayer();
    QvUiWidget* GetMediaFrame();
    // Whether `widget` is this one or an ancestor below the first layer.
    bool IsInside(QvUiWidget* widget);
    // Renames this widget's own (last) path component, and the same component
    // in every descendant's path. With a non-empty part, only when the own
    // component equals it; false otherwise.
    bool SetName(const char* name, const char* part = "");
    std::string GetName() const;
    const std::string& GetPath() const { return m_strPath; }
    void AddPathPrefix(const std::string& prefix);
    void RemovePathPrefix(const std::string& prefix);
    void Dump(const char* indent);

    // Flags and state.
    bool TestFlag(uint32_t bits, bool recursive) const;
    void ModifyFlag(uint32_t add, uint32_t remove);
    uint32_t GetFlag() const { return m_dwFlag; }
    // Replaces the whole flag word.
    void SetFlagWord(uint32_t flag);
    void Enable();
    void Disable();
    bool IsEnabled() const;
    bool IsVisible() const;
    void HideNow();
    void ShowModal();
    void ShowAndFocus();
    void SetFocus();
    void SortChildren();
    void MarkChildOrderDirty() { m_bChildOrderDirty = true; }

    // Settings. Images and models are reference-counted; null clears.
    void SetAlign(uint32_t align) { m_dwAlign = align; }
    uint32_t GetAlign() const { return m_dwAlign; }
    void SetBackgroundColor(uint32_t color) { m_dwBackgroundColor = color; }
    uint32_t GetBackgroundColor() const { return m_dwBackgroundColor; }
    void SetBackgroundImage(IUiImage* image);
    void SetCoverImage(IUiImage* image);
    void SetHighlightImage(IUiImage* image);
    void SetImageSequence(IUiImage* image);
    void SetBorderImage(IUiImage* image);
    void SetCoverModel(IUiModel* model);
    IUiImage* GetBackgroundImage() const { return m_pBackgroundImage; }
    IUiImage* GetCoverImage() const { return m_pCoverImage; }
    IUiImage* GetHighlightImage() const { return m_pHighlightImage; }
    IUiImage* GetImageSequence() const { return m_pImageSequence; }
    IUiImage* GetBorderImage() const { return m_pBorderImage; }
    IUiModel* GetCoverModel() const { return m_pCoverModel; }
    // Loads the file through the image factory; a source text that reads as
    // "x,y,w,h" becomes its source rectangle. False when nothing loads.
    bool LoadBackgroundImage(const char* file, const char* sourceRect);
    void SetHintText(const char* text);
    const std::string& GetHintText() const { return m_strHintText; }
    // The rich-text hint, kept as a copy (null clears it). While it is set
    // the hint widget shows it (its SetRichText) instead of the plain text.
    void SetHintRichText(const QvUiRichText* richText);
    const QvUiRichText* GetHintRichText() const { return m_pHintRichText.get(); }
    void SetHintWidget(QvUiWidget* widget);
    QvUiWidget* GetHintWidget() const;
    void RefreshHint();
    void SetOverlayText(const char* text, uint32_t align, int32_t size, uint32_t color, uint32_t boxColor);
    void SetOverlayText2(const char* text, uint32_t align, int32_t size, uint32_t color, uint32_t boxColor);
    const SUiOverlayText& GetOverlayText(int index) const { return m_aOverlay[size_t(index & 1)]; }
    // Copies the target and takes mouse input; null clears both.
    void SetHyperLink(const SUiLinkTarget* target);
    const SUiLinkTarget& GetHyperLink() const { return m_linkTarget; }
    void SetFlicker(bool on, IUiImage* image, double period, int32_t elapsedMs);
    bool IsFlicker() const { return m_bFlicker; }
    IUiImage* GetFlickerImage() const { return m_pFlickerImage; }
    double GetFlickerPeriod() const { return m_dFlickerPeriod; }
    int32_t GetFlickerElapsed() const { return m_nFlickerElapsed; }
    void SetFadeInTime(float seconds) { m_fFadeInTime = seconds; }
    void SetFadeOutTime(float seconds) { m_fFadeOutTime = seconds; }
    float GetFadeInTime() const { return m_fFadeInTime; }
    float GetFadeOutTime() const { return m_fFadeOutTime; }
    bool IsFadingIn() const { return m_bFadingIn; }
    bool IsFadingOut() const { return m_bFadingOut; }
    void SetScale(float x, float y, float z);
    const std::array<float, 3>& GetScale() const { return m_afScale; }
    // Also lowers the current alpha to it when that is higher.
    void SetTransparency(float transparency);
    float GetTransparency() const { return m_fTransparency; }
    void SetAlpha(float alpha) { m_fAlpha = alpha; }
    float GetAlpha() const { return m_fAlpha; }
    // Answers the animation's key.
    int32_t AddAnimate(const SUiAnimate& animate);
    void RemoveAnimate(int32_t key);
    SUiAnimate* FindAnimate(int32_t key);
    size_t GetAnimateCount() const { return m_listAnimates.size(); }
    // Accepts only widgets inside this one.
    void AddTabStop(QvUiWidget* widget);
    void ClearTabStops();
    void SetEventScript(EventScript which, IUiScript* script) { m_apEventScript[which] = script; }
    IUiScript* GetEventScript(EventScript which) const { return m_apEventScript[which]; }
    void SetScriptContext(QvUiScriptContext* context) { m_pScriptContext = context; }
    QvUiScriptContext* GetScriptContext() const { return m_pScriptContext; }

    // Geometry.
    void Move(int32_t dx, int32_t dy, bool fire, bool updateParent);
    void MoveTo(const SUiPoint& point, bool fire, bool updateParent);
    void SetRect(const SUiRect& rect, bool absolute, bool fire, bool updateParent);
    const SUiRect& GetRect() const { return m_rcRect; }
    const SUiRect& GetContentRect() const { return m_rcContent; }
    void AddAnchor(const SAnchor& anchor, QvUiWidget* reference);
    const std::vector<SAnchor>& GetAnchors() const { return m_listAnchors; }
    // Handler: lays the widget out by its anchors.
    void UpdateAnchors(QvUiWidget* sender, SUiEventArgs* args);
    void SetSize(int32_t width, int32_t height) {
        m_aSize[0] = width;
        m_aSize[1] = height;
    }
    int32_t GetSizeWidth() const { return m_aSize[0]; }
    int32_t GetSizeHeight() const { return m_aSize[1]; }
    void EnableVScrollBar(bool on);
    void EnableHScrollBar(bool on);
    void UpdateScrollBars();
    QvUiWidget* GetVScrollBar() const { return m_pScrollBarV; }
    QvUiWidget* GetHScrollBar() const { return m_pScrollBarH; }
    const SUiPoint& GetScrollOffset() const { return m_ptScrollOffset; }
    void SetScrollsWithParent(bool on) { m_bScrollsWithParent = on; }
    bool GetScrollsWithParent() const { return m_bScrollsWithParent; }
    void SetAutoScrollBars(bool on) { m_bAutoScrollBars = on; }
    void SetClipChildren(bool on) { m_bClipChildren = on; }
    void SetHandleMove(bool on) { m_bHandleMove = on; }
    void SetAutoHintPosition(bool on) { m_bAutoHintPosition = on; }
    // The widget hit at the point (one reference in `out`).
    [[nodiscard]] bool HitTest(const SUiPoint& point, QvUiWidget** out, uint32_t mask, QvUiWidgetContainer* excluded);

    // Drawing.
    void Draw(float alpha, const SUiRect* clip, bool force);

    // Events.
    void AddSubscription(QvUiWidget* sender, QvUiEvent& event, const SUiDelegate& handler);
    void ClearSubscriptions();

    // Plain accessors.
    int32_t GetId() const { return m_nId; }
    int32_t GetType() const { return m_nType; }
    void SetServices(SUiServices* services) { m_pServices = services; }
    SUiServices* GetServices() const { return m_pServices; }
    uint32_t GetTextColor() const { return m_dwTextColor; }
    void SetTextFont(const char* font) { m_strTextFont = font ? font : ""; }
    const std::string& GetTextFont() const { return m_strTextFont; }
    void SetTextSize(int32_t size) { m_nTextSize = size; }
    int32_t GetTextSize() const { return m_nTextSize; }
    void SetTextStyle(uint8_t style) { m_byTextStyle = style; }
    void SetForceHighlight(bool on) { m_bForceHighlight = on; }
    void SetClipText(bool on) { m_bClipText = on; }
    bool GetClipText() const { return m_bClipText; }
    void SetBorder(uint32_t color, int32_t size) {
        m_dwBorderColor = color;
        m_nBorderSize = size < 0 ? 0 : size;
    }
    void SetBorderImageWidths(const SUiBorderWidths& widths, bool renderOut) {
        m_borderWidths = widths;
        m_bBorderRenderOut = renderOut;
    }
    uint32_t GetBorderColor() const { return m_dwBorderColor; }
    int32_t GetBorderSize() const { return m_nBorderSize; }
    const SUiBorderWidths& GetBorderImageWidths() const { return m_borderWidths; }
    bool IsBorderRenderOut() const { return m_bBorderRenderOut; }
    void SetCoolDown(double fraction) { m_dCoolDown = fraction; }
    double GetCoolDown() const { return m_dCoolDown; }
    void SetCoolDownColor(uint32_t color) { m_dwCoolDownColor = color; }
    void SetSound(const char* sound) { m_strSound = sound ? sound : ""; }
    const std::string& GetSound() const { return m_strSound; }
    void SetParam1(intptr_t value) { m_nParam1 = value; }
    intptr_t GetParam1() const { return m_nParam1; }
    void SetParam2(int32_t value) { m_nParam2 = value; }
    int32_t GetParam2() const { return m_nParam2; }

    // The 29 event lists, in this order.
    QvUiEvent EventLoad, EventUnload, EventShow, EventHide;
    QvUiEvent EventLButtonDown, EventLButtonUp, EventRButtonDown, EventRButtonUp;
    QvUiEvent EventLClick, EventRClick, EventDoubleClick, EventMouseMove, EventMouseWheel;
    QvUiEvent EventKeyDown, EventKeyUp, EventChar, EventPaste, EventSpare;
    QvUiEvent EventDragIn, EventDragBegin, EventDragEnd, EventHint, EventEndRender;
    QvUiEvent EventFocusGot, EventFocusLost, EventSize, EventMove, EventMouseEnter, EventMouseLeave;

protected:
    ~QvUiWidget() override;

    IUiDesktop* Desktop() const { return m_pServices ? m_pServices->m_pDesktop : nullptr; }
    IUiRenderDevice* Device() const { return m_pServices ? m_pServices->m_pDevice : nullptr; }
    IUiTextDrawer* TextDrawer() const { return m_pServices ? m_pServices->m_pText : nullptr; }
    // The desktop's viewport, else the render device's, else empty.
    SUiRect Viewport() const;
    // Fires the event with a record of the code and values when it has handlers.
    void FireSimple(QvUiEvent& event, int32_t code, intptr_t a = 0, intptr_t b = 0, intptr_t c = 0, intptr_t d = 0);
    void RunEventScript(EventScript which);
    // Handler of the built-in scroll bars' scroll events.
    void OnBuiltInScroll(QvUiWidget* sender, SUiEventArgs* args);
    void UpdateFade(int32_t elapsedMs);
    void UpdateAnimates(int32_t elapsedMs);
    void RenderOverlay(const SUiOverlayText& overlay, bool boxAtBottomRight, float alpha, const SUiRect* clip);
    void RenderBorderImage(float alpha);
    void RenderCoolDown(float alpha);
    // RenderBackground, with the background colour left out of `hidden`
    // (pixels that something drawn over them paints opaque).
    void RenderBackgroundAround(float alpha, const SUiRect* clip, const SUiRect& hidden);
    void DrawImageInto(IUiImage* image, const SUiRect& rect, const SUiRect* clip, float alpha);
    void KeepInViewport();
    // Replaces the path component at [position, position + length) by `name`
    // here and in every descendant (whose paths share that component).
    void RenameComponentAt(size_t position, size_t length, const std::string& name);
    void DetachViewportAnchor();
    QvUiWidget* CreateBuiltInScrollBar(int32_t type, const char* templatePath, const char* name);
    void RemoveBuiltInScrollBar(QvUiWidget*& bar);

    // The other fields, in the order of the widget's data model.
    std::array<SUiOverlayText, 2> m_aOverlay;
    bool m_bHandleMove = false;
    bool m_bAutoHintPosition = true;
    bool m_bBorderRenderOut = true;
    SUiBorderWidths m_borderWidths;
    bool m_bForceHighlight = false;
    std::string m_strHintText;
    std::unique_ptr<QvUiRichText> m_pHintRichText;
    QvUiScriptContext* m_pScriptContext = nullptr;
    std::array<IUiScript*, SCRIPT_COUNT> m_apEventScript{};
    QvUiWidget* m_pHintWidget = nullptr;
    int32_t m_nId = 0;
    int32_t m_nType = UI_TYPE_WIDGET;
    std::string m_strPath;
    std::array<float, 3> m_afScale{1.0f, 1.0f, 1.0f};
    std::string m_strSound;
    std::vector<SAnchor> m_listAnchors;
    int32_t m_aSize[2] = {0, 0};
    bool m_bScrollsWithParent = true;
    bool m_bVScrollOn = false;
    bool m_bHScrollOn = false;
    QvUiWidget* m_pScrollBarV = nullptr;    // "$Sbv", an IUiScrollBar
    QvUiWidget* m_pScrollBarH = nullptr;    // "$Sbh", an IUiScrollBar
    bool m_bAutoScrollBars = true;
    std::vector<SUiSubscription> m_listSubscriptions;
    SUiPoint m_ptScrollOffset;
    intptr_t m_nParam1 = 0;
    int32_t m_nParam2 = 0;
    float m_fTransparency = 1.0f;
    float m_fFadeInTime = -1.0f;
    float m_fFadeOutTime = -1.0f;
    bool m_bFadingIn = false;
    bool m_bFadingOut = false;
    IUiImage* m_pFlickerImage = nullptr;
    double m_dFlickerPeriod = 0.0;
    int32_t m_nFlickerElapsed = 0;
    std::vector<QvUiWidget*> m_listTabStops;
    std::vector<SUiAnimate> m_listAnimates;

    // Our own: whether UpdateAnchors is attached to the desktop's
    // device-reset event (the services of the user interface are with the
    // drawn fields above).
    bool m_bViewportAnchored = false;
    bool m_bInAnchorUpdate = false;   // anchors that refer to each other stop here

private:
    // The containers holding this widget (no reference), told by SetFlagWord,
    // each with the index the widget had in it when last looked up there (a
    // hint: checked before use, as the list may have changed since).
    struct SHolder {
        QvUiWidgetContainer* pContainer = nullptr;
        size_t nIndexHint = 0;
    };
    std::vector<SHolder> m_listHolders;

    // Counts every turn of a Show bit and every change of a parent, of any
    // widget (UI thread only). A drawing pass that found a widget visible
    // (its own Show bit and its ancestors') and sees the count unchanged
    // knows that still holds, so a child of its own is visible exactly when
    // its own Show bit is set: the pass then skips the walk up the parents
    // IsVisible takes, once per widget drawn. Drawing runs handlers that may
    // hide or move widgets; they change the count and the walk comes back.
    static inline uint64_t s_nVisibilityTurns = 0;
    // Draw for a widget whose visibility is settled: known, it was found
    // visible while s_nVisibilityTurns was turns.
    void DrawSettled(float alpha, const SUiRect* clip, bool known, uint64_t turns);
};

}  // namespace ui
