#pragma once
// The window icon of the sample data: a 32 x 32 picture drawn from fixed
// rules (a green ring with a gold centre on a dark field), written as
// "icon.bmp" into a data directory; and the pictures the sample item and
// skill tables name as icons ("ic_..." cells), each drawn from its name, into
// the interface's folder. A rerun writes the same bytes.
#include <string>
#include <vector>

namespace qv_base {
class QvmImage;
}

constexpr int QV_ICON_SIDE = 32;

// Fills image with the icon's R, G, B, A pixels, row 0 at the top.
[[nodiscard]] bool qvMakeIconImage(qv_base::QvmImage& image);
// Writes "<dataDir>/icon.bmp"; the reason goes to error on failure.
[[nodiscard]] bool qvWriteIcon(const std::string& dataDir, std::string& error);

// A table icon of that name: a framed 32 x 32 tile whose colours and mark
// come from the name alone.
[[nodiscard]] bool qvMakeTableIcon(const std::string& name, qv_base::QvmImage& image);
// The icon names ("ic_" and letters, digits or '_') in the cells of the
// sample item and skill tables under dataDir, sorted, each once; a table that
// is missing adds none.
std::vector<std::string> qvTableIconNames(const std::string& dataDir);
// Writes "<dataDir>/ui/<name>.bmp" for every table icon name; the count
// written goes to written.
[[nodiscard]] bool qvWriteTableIcons(const std::string& dataDir, int& written, std::string& error);
// The icons windows name themselves rather than the tables ("ic_it068").
const std::vector<std::string>& qvWindowIconNames();
// Writes "<dataDir>/ui/<name>.bmp" for each name (tiles as the table icons').
[[nodiscard]] bool qvWriteNamedIcons(const std::string& dataDir, const std::vector<std::string>& names, int& written,
                                     std::string& error);
