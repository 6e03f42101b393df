#pragma once
// The window icon of the sample data: a 32 x 32 picture drawn from fixed
// rules (a green ring with a gold centre on a dark field), written as
// "icon.bmp" into a data directory. A rerun writes the same bytes.
#include <string>

namespace qv_base {
class QvmImage;
}

constexpr int QV_ICON_SIDE = 32;

// Fills image with the icon's R, G, B, A pixels, row 0 at the top.
[[nodiscard]] bool qvMakeIconImage(qv_base::QvmImage& image);
// Writes "<dataDir>/icon.bmp"; the reason goes to error on failure.
[[nodiscard]] bool qvWriteIcon(const std::string& dataDir, std::string& error);
