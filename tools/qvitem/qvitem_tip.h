#pragma once
// "qvitem tip": the plain dump of an item's tooltip (the item client's
// BuildItemTip) for an item given in network form, as chat links carry it,
// seen by a default viewer whose level, school and worn slot the switches
// set. Above the item client, so only the qvitem program links it and
// installs it into qvItemMain.
#include <iosfwd>
#include <string>
#include <vector>

// args[0] is "tip". 0 after the dump, 1 when the item or the data cannot be
// read, 2 for a bad command line.
int qvItemTip(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
