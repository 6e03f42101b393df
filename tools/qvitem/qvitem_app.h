#pragma once
// The qvitem tool as a library: prints an item form given as hex (database,
// network or brief) field by field with the creation text of the result, and
// writes the sample item tables. Streams are passed in so tests drive it.
//   qvitem decode db|net|brief HEX [DATA_DIR]   (the tables of DATA_DIR name the class)
//   qvitem sample DATA_DIR [REGION]
#include <iosfwd>
#include <string>
#include <vector>

int qvItemMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Starts the item system on the tables of a data folder (region "cn" by
// default); the lines it logs go to out. False when it does not start.
bool qvItemLoadTables(const std::string& dataDir, const std::string& region, std::ostream& out);
