#pragma once
// The pictures of the client's screens, drawn from fixed rules: "ky_004" (the
// network icon's good, fair and poor pictures side by side with the other
// status icons' places left dark), "frm_PinBg" (the PIN pad's plate) and
// "frm_Pin" (the code card: ten columns A-J by ten rows 0-9 of cells). Each
// is written as a BMP into the data's ui folder; a rerun writes the same bytes.
#include <string>

namespace qv_base {
class QvmImage;
}

// Fills image with the named picture's R, G, B, A pixels, row 0 at the top;
// false for a name that is not one of the three.
[[nodiscard]] bool UiMakePicture(const std::string& name, qv_base::QvmImage& image);
// Writes "<dataDir>/ui/<name>.bmp" for the three; the reason goes to error.
[[nodiscard]] bool UiWritePictures(const std::string& dataDir, std::string& error);
