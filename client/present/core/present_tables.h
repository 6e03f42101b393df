#pragma once
// The appearance tables the character screens and the creature presentation
// read: hair and head rows by school, sex and number ("new_role_hair.csv",
// "new_role_head.csv"), and the ride rows by mount model ("ride.csv").
#include "res_loader.h"   // MAX_PARTY, MAX_SEX

#include <cstdint>
#include <map>
#include <string>

namespace qv_base {
class QvTable;
}

constexpr int32_t MAX_HAIR = 5;
constexpr int32_t MAX_HEAD = 5;

struct SRoleAppearance {
    std::string strName;
    std::string strSkin;
};

struct SRideInfo {
    std::string strModel;
    std::string strRidePose;
    float fSpeed = 150.0f;
};

extern SRoleAppearance g_aRoleHair[MAX_PARTY][MAX_SEX][MAX_HAIR];
extern SRoleAppearance g_aRoleHead[MAX_PARTY][MAX_SEX][MAX_HEAD];
extern std::map<std::string, SRideInfo> g_mapRideInfo;

// From a loaded table. False without a header line. A row outside the table
// (a party, sex or number negative or at its limit) is refused with a logged
// line; a later row for the same cell replaces the earlier one.
bool LoadHairTable(qv_base::QvTable& table);
bool LoadHeadTable(qv_base::QvTable& table);
// The first row of a model wins; a row whose speed is not a finite number is
// refused with a logged line (an empty speed reads 0).
bool LoadRideTable(qv_base::QvTable& table);
// Reads the three files under the directory (ending with a separator); true
// only when all three load.
bool LoadPresentTables(const std::string& commonDir);
void ClearRideTable();
