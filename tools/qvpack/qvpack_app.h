#pragma once
// The qvpack tool: makes, changes, lists, extracts and verifies resource
// packs. Entries are named by their path relative to the current directory in
// the normalised form the pack manager looks names up by (lower case, "\"
// separators). One command per run; messages go to the given streams.
#include <iosfwd>
#include <string>
#include <vector>

// Runs one command line without the program name:
//   create PACK [--mode 1|2|3] [PATH...]     a new pack in one step
//   add PACK [--mode 1|2|3] PATH...          adds or replaces entries
//   delete PACK NAME...                      nothing changes when a name is missing
//   list PACK                                name, size, size in pack, mode, MD5
//   extract PACK DIR [NAME...]               never writes outside DIR
//   verify PACK                              checks every entry's MD5
// Returns the exit status: 0 on success, 1 on any failure (reported on err).
int qvPackMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
