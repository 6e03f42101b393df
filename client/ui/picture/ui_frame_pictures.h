#pragma once
// The character frames' pictures, drawn from fixed rules: "ky_help4" (the
// five colour strips of the bars at the rectangles CUiCharacter::BLOOD_RECTS
// names), "ky_019-1" and "ky_019-2" (the gold and silver elite rings in
// CUiCharacter::ELITE_RECT), "ky_001-4" (the four combo dots) and the head
// icons "icon/head_1.tga" to "icon/head_16.tga" the model table names (a face
// looking left, so a mirrored copy is told apart). Written into the data's ui
// folder by vireo_uigen; a rerun writes the same bytes.
#include <string>
#include <vector>

namespace qv_base {
class QvmImage;
}

inline constexpr int FRAME_HEAD_ICONS = 19;
inline constexpr int FRAME_HEAD_SIDE = 32;

// The pictures' names, as the code and the model table load them.
const std::vector<std::string>& UiFramePictureNames();
// Fills image with the named picture's R, G, B, A pixels, row 0 at the top;
// false for a name that is not one of them.
[[nodiscard]] bool UiMakeFramePicture(const std::string& name, qv_base::QvmImage& image);
// Writes each picture below "<dataDir>/ui/" (".bmp" added to a bare name);
// the reason goes to error.
[[nodiscard]] bool UiWriteFramePictures(const std::string& dataDir, std::string& error);
