/*
 * Holds only the object-system macros of the abstract IUiGameWidget.
 */
#include "ui_game_widget.h"

QV_EVENT_MAP_NONE(IUiGameWidget)
QV_OBJECT_IMPLEMENT_ABSTRACT(IUiGameWidget, CGameObject, 0);
