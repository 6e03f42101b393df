/*
 * Fills the global hair, head and ride tables from comma-separated text. A loader finds the header
 * line by a known cell, looks its columns up by name, then reads the lines below it. Appearance
 * rows land in fixed arrays indexed by party, sex and number, ride rows in a map keyed by model. A
 * bad row is logged and skipped without failing the load, while a missing header fails it. The
 * loaders add to what the globals already hold.
 */
#include "present_tables.h"

#include "present_log.h"
#include "qv_log.h"
#include "qv_table.h"
#include "res_language.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

SRoleAppearance g_aRoleHair[MAX_PARTY][MAX_SEX][MAX_HAIR];
SRoleAppearance g_aRoleHead[MAX_PARTY][MAX_SEX][MAX_HEAD];
std::map<std::string, SRideInfo> g_mapRideInfo;

namespace {

// The header is the first line holding a cell `key`; the columns are looked up on it.
struct SHeader {
    int32_t line = -1;
    // Compares names exactly, case included, and takes the leftmost match. `line` must already be
    // set by FindHeader.
    int32_t Column(const qv_base::QvTable& table, const char* name) const {
        for (int32_t c = 0; c < table.GetColumnCount(); ++c) {
            const char* cell = table.GetCell(line, c);
            if (cell != nullptr && strcmp(cell, name) == 0) return c;
        }
        return -1;
    }
};

bool FindHeader(const qv_base::QvTable& table, const char* key, SHeader* header) {
    int32_t column = 0;
    return table.Find(key, &header->line, &column);
}

// Turns an absent column (-1) or a null cell into "", so callers can build strings from the result
// without a null check.
const char* Cell(const qv_base::QvTable& table, int32_t line, int32_t column) {
    if (column < 0) return "";
    const char* cell = table.GetCell(line, column);
    return cell != nullptr ? cell : "";
}

// MAX_KIND is tied to the array's last dimension, so the range check below cannot disagree with
// the table passed in.
template <int32_t MAX_KIND>
bool LoadAppearance(qv_base::QvTable& table, const char* kind, const char* skin, const char* name,
                    SRoleAppearance (&out)[MAX_PARTY][MAX_SEX][MAX_KIND]) {
    SHeader header;
    if (!FindHeader(table, "party", &header)) return false;
    const int32_t cParty = header.Column(table, "party");
    const int32_t cSex = header.Column(table, "sex");
    const int32_t cKind = header.Column(table, kind);
    const int32_t cSkin = header.Column(table, skin);
    const int32_t cName = header.Column(table, name);
    for (int32_t line = header.line + 1; line < table.GetLineCount(); ++line) {
        // Read whole, so that 260 is not taken for party 4 after narrowing.
        int32_t party = 0;
        int32_t sex = 0;
        int32_t number = 0;
        (void)table.GetInt(line, cParty, &party);
        (void)table.GetInt(line, cSex, &sex);
        (void)table.GetInt(line, cKind, &number);
        // With MAX_HAIR 5 the numbers 0 to 4 pass and 5 is refused; this check is what keeps the
        // indexing below inside the array.
        if (party < 0 || party >= MAX_PARTY || sex < 0 || sex >= MAX_SEX || number < 0 || number >= MAX_KIND) {
            if (qv_base::QvLog* log = qv_base::GetLogger())
                log->Error("%s line %d: party %d, sex %d, %s %d outside the table\n", table.GetFileName().c_str(),
                           line + 1, party, sex, kind, number);
            continue;
        }
        SRoleAppearance& cell = out[party][sex][number];
        cell.strSkin = Cell(table, line, cSkin);
        cell.strName = Cell(table, line, cName);
    }
    // True means the header was found, even if no row was accepted.
    return true;
}

// The table dies on return, so the loaders copy its cells into strings of their own.
bool LoadFile(const std::string& path, bool (*load)(qv_base::QvTable&)) {
    qv_base::QvTable table(',');
    if (!table.Load(path.c_str(), &GetMessageText, "table")) return false;
    return load(table);
}

}  // namespace

bool LoadHairTable(qv_base::QvTable& table) {
    return LoadAppearance<MAX_HAIR>(table, "hair", "hairSkin", "hairName", g_aRoleHair);
}

bool LoadHeadTable(qv_base::QvTable& table) {
    return LoadAppearance<MAX_HEAD>(table, "head", "headSkin", "headName", g_aRoleHead);
}

bool LoadRideTable(qv_base::QvTable& table) {
    SHeader header;
    if (!FindHeader(table, "model", &header)) return false;
    const int32_t cModel = header.Column(table, "model");
    const int32_t cPose = header.Column(table, "ride_pose");
    const int32_t cSpeed = header.Column(table, "speed");
    for (int32_t line = header.line + 1; line < table.GetLineCount(); ++line) {
        SRideInfo info;
        info.strModel = Cell(table, line, cModel);
        info.strRidePose = Cell(table, line, cPose);
        const char* speed = Cell(table, line, cSpeed);
        // An empty cell gives 0, which replaces the default of 150; "1e39" overflows to infinity
        // and is refused below.
        info.fSpeed = strtof(speed, nullptr);
        // The mount's pose speed is divided by it: "nan", "inf" or a number
        // past a float would make every ridden walk's pose speed no number.
        if (!std::isfinite(info.fSpeed)) {
            if (qv_base::QvLog* log = qv_base::GetLogger())
                log->Error("%s line %d: ride speed '%s' is not a number\n", table.GetFileName().c_str(), line + 1, speed);
            continue;
        }
        // The key is copied before the row is moved into the map, so key and strModel stay equal.
        // Rows of an earlier load also win until ClearRideTable runs.
        g_mapRideInfo.emplace(info.strModel, std::move(info));   // the first row of a model stays
    }
    return true;
}

// Stops at the first file that fails; tables loaded before it stay filled.
bool LoadPresentTables(const std::string& commonDir) {
    if (!LoadFile(commonDir + "table/new_role_hair.csv", &LoadHairTable)) return false;
    if (!LoadFile(commonDir + "table/new_role_head.csv", &LoadHeadTable)) return false;
    return PRESENT_CHECK(LoadFile(commonDir + "table/ride.csv", &LoadRideTable), "nRetCode",
                         "CPresent::_LoadResource");
}

void ClearRideTable() { g_mapRideInfo.clear(); }
