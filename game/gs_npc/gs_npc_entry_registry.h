#pragma once
// The keyword -> creator table of NPC dialogue entries. An NPC row's "Func"
// keywords are turned into entries through it, in file order; each game
// system registers the keywords of the entries it owns at start-up, so this
// library never reaches up to the systems above it. The NPC library's own
// keywords ("talk", "pet", the item operations and "life_skill") are there
// from the start. Main thread only.
#include "interactive.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Makes one new entry; the entry is named after its keyword by the caller.
using NpcEntryCreator = std::function<std::unique_ptr<CInteractive::CEntry>()>;

// Registers the creator of a keyword, replacing an earlier one (a system set
// up again registers again). False, nothing changed, for an empty keyword or
// an empty creator.
bool RegisterNpcEntry(std::string_view keyword, NpcEntryCreator creator);
// False when the keyword was not registered.
bool UnregisterNpcEntry(std::string_view keyword);
bool IsNpcEntryRegistered(std::string_view keyword);
// A new entry of the keyword, named after it; null for a keyword nobody
// registered, or when the creator makes nothing.
std::unique_ptr<CInteractive::CEntry> CreateNpcEntry(std::string_view keyword);
// The registered keywords in byte order (for tools that list them).
std::vector<std::string> GetNpcEntryKeywords();
