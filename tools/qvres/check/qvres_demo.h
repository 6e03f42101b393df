#pragma once
// "qvres demo [DIR]": the demo presets and points of a data folder as the
// demo client reads them, each preset's shortcuts with the places they take.
#include <iosfwd>
#include <string>

int ShowDemo(const std::string& dataDir, std::ostream& out, std::ostream& err);
