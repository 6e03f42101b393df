#pragma once
// The pictures of the client's screens, drawn from fixed rules: "ky_004" (the
// network icon's good, fair and poor pictures side by side with the other
// status icons' places left dark), "frm_PinBg" (the PIN pad's plate) and
// "frm_Pin" (the code card: ten columns A-J by ten rows 0-9 of cells), the
// login screen's two boards "login_logo1" (the emblem: mountains under the
// sun) and "login_logo2" (a red seal and brush strokes), and "ui_parts", the
// sheet of small control parts the layouts cut out (check box empty at
// 0,0,16,16 and ticked at 16,0,16,16; the shade of a disabled button at
// 32,0,16,16; the chosen list row's bar at 0,16,64,24), and the bag window's
// sheet "ky_007" (ui_picture_gen_item.h). Each is written into
// the data's ui folder, as a BMP, or for the sheets, whose clear pixels count,
// as a 32-bit TGA; a rerun writes the same bytes.
#include <string>

// The boards' size and where their telling features lie.
inline constexpr int LOGO_WIDTH = 220;
inline constexpr int LOGO_HEIGHT = 90;
inline constexpr int LOGO_SUN_X = 150;
inline constexpr int LOGO_SUN_Y = 40;
inline constexpr int LOGO_SUN_RADIUS = 14;
inline constexpr int LOGO_SEAL_LEFT = 16;
inline constexpr int LOGO_SEAL_TOP = 14;
inline constexpr int LOGO_SEAL_SIDE = 62;

namespace qv_base {
class QvmImage;
}

// Fills image with the named picture's R, G, B, A pixels, row 0 at the top;
// false for a name that is not one of them.
[[nodiscard]] bool UiMakePicture(const std::string& name, qv_base::QvmImage& image);
// Writes "<dataDir>/ui/<name>.bmp" (the sheet ".tga") for each; the reason goes to error.
[[nodiscard]] bool UiWritePictures(const std::string& dataDir, std::string& error);
// The help's sample data (ui_help_data_gen.cpp): the help table and pages
// under DATA_DIR/local/common, the help scripts under DATA_DIR/script/help and
// the help section of the characters' default settings.
[[nodiscard]] bool UiWriteHelpData(const std::string& dataDir, std::string& error);
// Writes the image as an uncompressed 32-bit TGA (alpha kept).
[[nodiscard]] bool UiWriteTga(const std::string& path, const qv_base::QvmImage& image);
