#pragma once
// The back ends of the "Ui" engine on the engine's graphics device: the UI
// render device, the image factory and the font manager over FreeType with
// the engine's file system. The program installs the maker once at start-up,
// before the engines load; the desktop then points the image factory at its
// image search paths.
namespace qv_graph {
class QvgDevice;
}

namespace ui {

struct SUiBackEnd;

// Fills `out` with the three back ends for the device; false (with a log
// line, `out` left empty) when one cannot start.
bool UiMakeBackEndQv(qv_graph::QvgDevice& device, SUiBackEnd& out);
// Installs UiMakeBackEndQv as the "Ui" engine's back-end maker.
void UiInstallBackEndQv();

}  // namespace ui
