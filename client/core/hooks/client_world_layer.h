#pragma once
// The world layer as the game-system clients' windows see it: the frames it
// puts back in place (a window the player moved returns to its layout place
// with the others) and the set of windows Escape hides. The interface
// implements it and installs it while the world layer exists; without one,
// registrations go nowhere. Main thread only.
namespace ui {
class QvUiWidget;
}

class IUiWorldLayer {
public:
    virtual ~IUiWorldLayer() = default;
    // The frame at the dotted path returns to its layout place with the others.
    virtual void RegisterFrame(const char* path) = 0;
    // Escape hides the widget while it shows (one reference held until removed).
    virtual void AddEscWidget(ui::QvUiWidget* widget) = 0;
    virtual void RemoveEscWidget(ui::QvUiWidget* widget) = 0;
    // Offers a text to the help panel's prompt buttons; 0 when it is not
    // lit (no help panel, or every prompt button taken).
    virtual int SetPromptMsg(const char* /*text*/) { return 0; }
};

// The installed world layer (borrowed; null for none).
void SetUiWorldLayer(IUiWorldLayer* layer);
IUiWorldLayer* GetUiWorldLayer();
