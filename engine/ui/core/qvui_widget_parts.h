#pragma once
// Small interfaces that widget classes built on the widget base implement, so
// that the base can reach them without knowing their classes: the scroll bars
// it creates as its built-in bars, the media frame that opens links, forms
// that hide on Escape, and the scripts of layout event elements.
#include "qvui_link_target.h"

#include <cstdint>

namespace ui {

class QvUiEvent;
class QvUiWidget;

// The built-in scroll bars ("$Sbv", "$Sbh").
class IUiScrollBar {
public:
    virtual ~IUiScrollBar() = default;
    // Negative minimum, maximum or value keep the current one.
    virtual void SetRange(int32_t minimum, int32_t maximum, int32_t value, double ratio) = 0;
    virtual int32_t GetValue() const = 0;
    // Fired with UI event 26 and the old position when the value changes.
    virtual QvUiEvent& GetScrollEvent() = 0;
};

// A media frame: follows the links of the widgets inside it.
class IUiLinkOpener {
public:
    virtual ~IUiLinkOpener() = default;
    virtual void OpenLink(const SUiLinkTarget& target) = 0;
};

// A form that Escape can hide.
class IUiEscapeHide {
public:
    virtual ~IUiEscapeHide() = default;
    virtual bool IsEscapeHide() const = 0;
};

// The script of a layout event element (OnLoad, OnShow, ...); owned by the
// layout's script holder, which outlives its widgets.
class IUiScript {
public:
    virtual ~IUiScript() = default;
    virtual void Run(QvUiWidget& widget) = 0;
};

}  // namespace ui
