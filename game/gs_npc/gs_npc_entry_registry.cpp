/*
 * Holds one process-wide map from keyword to creator, which the functions here reach through
 * Creators(), so the first call already finds the built-in keywords in it. Creating an entry looks
 * the keyword up, runs the creator and then puts the keyword on the result as its name.
 */
#include "gs_npc_entry_registry.h"

#include "gs_npc_item_entry.h"
#include "gs_npc_lifeskill_entry.h"

#include <map>

namespace {

using CreatorMap = std::map<std::string, NpcEntryCreator, std::less<>>;

// Returns the base pointer, so that one function type serves for each entry class.
template <class T>
std::unique_ptr<CInteractive::CEntry> Make() {
    return std::make_unique<T>();
}

// Made on first use, holding this library's own keywords; the systems above
// add theirs at start-up.
CreatorMap& Creators() {
    // The lambda runs once only: a built-in keyword that is unregistered stays gone until it is
    // registered again.
    static CreatorMap creators = [] {
        CreatorMap own;
        own.emplace("identify", &Make<CItemIdentifyEntry>);
        own.emplace("smithing", &Make<CItemSmithingEntry>);
        own.emplace("enchant", &Make<CItemEnchantEntry>);
        own.emplace("sethome", &Make<CItemHomeStoneEntry>);
        own.emplace("life_skill", &Make<CNpcLifeSkillEntry>);
        return own;
    }();
    return creators;
}

}  // namespace

bool RegisterNpcEntry(std::string_view keyword, NpcEntryCreator creator) {
    if (keyword.empty() || !creator) return false;
    CreatorMap& creators = Creators();
    // The transparent std::less lets the lookup take the view as it is; a string is built for a
    // new keyword only.
    if (auto it = creators.find(keyword); it != creators.end()) {
        it->second = std::move(creator);
    } else {
        creators.emplace(std::string(keyword), std::move(creator));
    }
    return true;
}

bool UnregisterNpcEntry(std::string_view keyword) {
    CreatorMap& creators = Creators();
    auto it = creators.find(keyword);
    if (it == creators.end()) return false;
    creators.erase(it);
    return true;
}

bool IsNpcEntryRegistered(std::string_view keyword) { return Creators().find(keyword) != Creators().end(); }

std::unique_ptr<CInteractive::CEntry> CreateNpcEntry(std::string_view keyword) {
    CreatorMap& creators = Creators();
    auto it = creators.find(keyword);
    if (it == creators.end()) return nullptr;
    // A copy: a creator may register keywords itself.
    const NpcEntryCreator creator = it->second;
    std::unique_ptr<CInteractive::CEntry> entry = creator();
    // Overrides the name the entry's constructor gave, so one class can serve several keywords.
    if (entry) entry->SetName(std::string(keyword));
    return entry;
}

std::vector<std::string> GetNpcEntryKeywords() {
    std::vector<std::string> keywords;
    keywords.reserve(Creators().size());
    for (const auto& [keyword, creator] : Creators()) keywords.push_back(keyword);
    return keywords;
}
