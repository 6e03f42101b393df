#pragma once
// SCreateItem, an item to be made or a reward, and its text form: clauses
// "key=value" separated by ";" (i=1203;%=5;c=2;L=30;). A list of specs travels
// in a versioned form: "v=1;s=<count>;|" then each spec followed by "|".
// AnalyseEqualClause and the list reader work in static buffers: main thread
// only, not re-entrant.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr size_t CREATE_ITEM_MAX_TEXT = 2048;   // a spec text and each clause must be shorter
constexpr int32_t CREATE_ITEM_LIST_VERSION = 1;

struct SCreateItem {
    // Money, experience or nimbus set: a reward, valid whatever the rest
    // holds. Otherwise the class must exist, count > 0, level and upgrade
    // level 0..99, smithing level 0..ItemMaxSmithingLevel, bind <= 3 and
    // colour <= 7 (unsigned).
    bool IsValid() const;
    // The text in the order $ exp nimbus i % c L upL smL b att t, non-zero
    // fields only ("%" only above 1); false (text empty) for an invalid spec.
    bool SaveToString(std::string& out) const;
    // Reads the named fields (others keep their values), then IsValid.
    bool LoadFromString(std::string_view text);

    int32_t money = 0;        // $
    int32_t exp = 0;          // exp
    int32_t nimbus = 0;       // nimbus
    uint16_t classId = 0;     // i
    int32_t count = 1;        // %
    int32_t level = 0;        // L
    int32_t upLevel = 0;      // upL
    int32_t smithLevel = 0;   // smL
    int32_t bind = 0;         // b
    int32_t colour = 0;       // c
    uint16_t attrib = 0;      // att
    int32_t time = 0;         // t: lifetime in seconds from creation; 0 never expires
};

// Splits "key=value" (runs of "=" count as one, leading ones skipped; what
// follows a second separator is ignored). False without a key or a value, or
// for a clause of 2048 characters or more.
bool AnalyseEqualClause(std::string_view clause, std::string& key, std::string& value);
// The versioned list form; false for an empty list or a spec that cannot be written.
bool BuildCreateString(const std::vector<SCreateItem>& specs, std::string& out);
// Reads a versioned list, appending the specs (those read before a failure stay).
bool AnalyseCreateString(std::string_view text, std::vector<SCreateItem>& out);
