#pragma once
// The item tables' reading: their row store (the release library's one
// table template; a refused line is left out and the rest of the file read),
// the cell helpers and the text lookup their "$L:key$" cells translate with.
// Main thread only.
#include "gs_release_expr.h"
#include "gs_release_res_line.h"
#include "gs_release_res_table.h"
#include "qv_table.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One line of the csv being read (shared with the skill tables).
using CItemResLine = CReleaseResLine;

// Cell helpers of the item tables.
// The pieces between ";"; empty pieces kept (an empty text gives one empty piece) or skipped.
std::vector<std::string> ItemSplit(const std::string& text, bool skipEmpty);
// Each piece as a leading integer (an empty piece gives 0 unless skipped).
std::vector<int32_t> ItemSplitInt(const std::string& text, bool skipEmpty);
std::vector<double> ItemSplitDouble(const std::string& text, bool skipEmpty);

// The message-text lookup the item tables translate "$L:key$" cells with and
// the item texts come from; installed at start-up by whoever loads the
// language tables. Without one a key is its own text.
void SetItemTextLookup(qv_base::QvTranslateLookup lookup);
qv_base::QvTranslateLookup GetItemTextLookup();
const char* GetItemText(const char* key);

// The item tables' row store (their overlay is the language file, mode 1).
template <class T>
using CItemResTable = CReleaseResTable<T>;
