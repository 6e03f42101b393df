#pragma once
// IUiGameWidget: the interface of every game window of the client (the layers
// and the windows they hold, and the windows the game-system clients own,
// which is why it lives below them). A window binds its widgets by dotted layout path
// in Init, attaches its handlers and subscribes its events; it releases every
// widget it found when it goes. Game windows derive first from
// ui::IUiEventReceiver and second from this. It sits in the client core so
// that the game-system clients below the UI root can make their own windows.
// Main thread only.
#include "game_object.h"

class IUiGameWidget : public CGameObject {
    QV_OBJECT_DECLARE(IUiGameWidget)
public:
    // False stops the owner's start-up.
    [[nodiscard]] virtual bool Init() = 0;
    // Redraws the window's contents from the game state.
    virtual void Refresh() = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
};
