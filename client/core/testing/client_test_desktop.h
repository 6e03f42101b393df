#pragma once
// Test support shared by the interface's tests and the client-system harness:
// the sample interface data (data/ui, the key bindings' tables of data/misc)
// and the language texts (message.csv) copied into a scratch folder, and a desktop started on that copy with a
// recording device and fonts that measure 8 pixels a byte. The caller makes
// the scratch folder the working folder first (names in the data are
// relative to it) and gives the desktop its clock and script manager.
#include <filesystem>
#include <memory>

namespace ui {
class IUiImageFactory;
class QvUiDesktop;
class QvUiRecordingDevice;
}  // namespace ui

namespace client_test {

[[nodiscard]] bool CopySampleUi(const std::filesystem::path& dataDir, const std::filesystem::path& scratch);
// Loads the copied texts, then starts the desktop in Chinese on "ui/start.xml";
// *device (may be null) is the recording device the desktop owns; images
// (null: none) gives the desktop pictures to draw.
[[nodiscard]] bool StartSampleDesktop(ui::QvUiDesktop& desktop, ui::QvUiRecordingDevice** device,
                                      std::unique_ptr<ui::IUiImageFactory> images = nullptr);

}  // namespace client_test
