#pragma once
// The qvitem tool as a library: prints an item form given as hex (database,
// network or brief) field by field with the creation text of the result, and
// writes the sample item tables. Streams are passed in so tests drive it.
//   qvitem decode db|net|brief HEX [DATA_DIR]   (the tables of DATA_DIR name the class)
//   qvitem sample DATA_DIR [REGION]
//   qvitem tip [--level=N] [--school=N] [--slot=N] HEX [DATA_DIR]   (qvitem_tip.h)
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// Hex digits (spaces allowed) as bytes; false for anything else or an odd count.
bool qvItemParseHex(const std::string& text, std::vector<uint8_t>& out);

// The tooltip verb lives above the item client; the qvitem program installs
// it (args, output, error stream: the exit status), other hosts go without.
using QvItemCommand = int (*)(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
void qvItemSetTipCommand(QvItemCommand command);

int qvItemMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Starts the item system on the tables of a data folder (region "cn" by
// default); the lines it logs go to out. False when it does not start.
bool qvItemLoadTables(const std::string& dataDir, const std::string& region, std::ostream& out);
