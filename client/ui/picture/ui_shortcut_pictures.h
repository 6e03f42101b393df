#pragma once
// The shortcut bars' pictures, drawn from fixed rules: "ky_007" (the frame
// over a filled slot, lit and pressed), "background_box.tga" (an empty grid
// slot) and the four action icons "ic_action_sit", "ic_action_pracitice",
// "ic_action_attack" and "ic_action_fuse" (a figure sitting, a flame, a
// blade, two joined gems). Written into the data's ui folder by vireo_uigen;
// a rerun writes the same bytes.
#include <string>
#include <vector>

namespace qv_base {
class QvmImage;
}

const std::vector<std::string>& UiShortcutPictureNames();
// R, G, B, A pixels, row 0 at the top; false for a name that is not one of them.
[[nodiscard]] bool UiMakeShortcutPicture(const std::string& name, qv_base::QvmImage& image);
// Writes each picture below "<dataDir>/ui/" (".bmp" added to a bare name).
[[nodiscard]] bool UiWriteShortcutPictures(const std::string& dataDir, std::string& error);
