#pragma once
// The drive's hands in the world, as console commands a drive script runs as
// lines: "pointnpc CLASS" puts the pointer over a point of an NPC of that
// class id that the player sees (refused while the figure is off the screen
// or under a window), "rclick" and "lclick" press and release the right or
// left button there (refused unless the creature under the pointer is the
// one pointed at; a left click on a creature makes it the player's target;
// all through the client's own mouse input, as a person's mouse goes), and "uilink PATH
// VALUE" clicks the first hyperlink of an edit box whose value begins so;
// "pointuser NAME" puts the pointer over another player, "uipopup KEY"
// chooses the shown popup menu's entry of a popup-table row, "uicombo PATH
// [LINE]" opens a combo box's list by its drop-down button or picks a line
// of it; "assembled" is
// refused, saying why, unless every part the program installs is its own
// class (client_assembly.h). Registered only while a drive script runs.
// Main thread only.
namespace qv_base {
class QvCommandMgr;
}

void RegisterDriveWorldCommands(qv_base::QvCommandMgr& commands);
void UnregisterDriveWorldCommands(qv_base::QvCommandMgr& commands);
