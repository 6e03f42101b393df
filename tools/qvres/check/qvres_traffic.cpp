/*
 * Prints the routes, fares and level limits that start at one station, or only tells whether the
 * traffic tables load. Each function points a manager of its own at the common folder before
 * calling Init. ShowTraffic also loads the general resource tables, because the entry text takes
 * its wording from GetMessageText. Once that load has begun, success and failure share one exit
 * that releases the tables and clears the root log.
 */
#include "qvres_traffic.h"

#include "gs_item_system.h"
#include "npc_traffic_entry.h"
#include "qv_log.h"
#include "qv_smart_ptr.h"
#include "res_language.h"
#include "res_loader.h"
#include "traffic_manager.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

bool CheckTrafficTables(const SResDirs& dirs) {
    CTrafficManager traffic;
    traffic.SetTableRoot(dirs.common);
    return traffic.Init(nullptr);
}

int ShowTraffic(const std::string& from, const std::string& dataDir, const std::string& region, std::ostream& out,
                std::ostream& err) {
    if (from.empty()) {
        err << "qvres: traffic needs a station id or name\n";
        return 2;
    }
    const SResDirs dirs = ResDirsFor(dataDir, region);
    std::error_code ec;
    if (!std::filesystem::is_directory(dirs.common, ec)) {
        err << "qvres: " << dataDir << " is no data folder\n";
        return 1;
    }
    // The tables' own complaints go to a log nobody reads: what fails is said below.
    qv_base::SmartPtr<qv_base::QvLog> root(new qv_base::QvLog("root"));
    qv_base::qvLogSetRoot(root, {});
    SResLoadOptions options;
    options.bKeepGoing = true;
    (void)LoadAllResTables(dirs.language.c_str(), dirs.local.c_str(), dirs.common.c_str(), options);
    CTrafficManager traffic;
    traffic.SetTableRoot(dirs.common);
    int status = 0;
    if (!traffic.Init(nullptr)) {
        err << "qvres: the traffic tables of " << dataDir << " do not load (qvres check " << dataDir << ")\n";
        status = 1;
    } else {
        char* end = nullptr;
        const unsigned long number = std::strtoul(from.c_str(), &end, 10);
        // The text is an id only when all of it is a number below 64: "12" means station 12, while
        // "64" and "12a" are looked up as names.
        const uint32_t id = *end == 0 && number < 64 ? uint32_t(number) : traffic.FindStationByName(from);
        const CTrafficStation* station = traffic.FindStation(id);
        if (!station) {
            err << "qvres: no station '" << from << "' in " << dataDir << "\n";
            status = 1;
        } else {
            out << "station " << id << " \"" << station->m_strName << "\" at (" << station->m_fPosX << ", "
                << station->m_fPosY << ")\n";
            for (int32_t to = 1; to <= traffic.GetStationCount(); ++to) {
                const uint32_t fare = traffic.GetFare(id, uint32_t(to));
                // A fare of 0 is taken as no route, so that station is not listed.
                if (fare == 0) continue;
                const uint32_t maximum = traffic.GetMaxLevel(id, uint32_t(to));
                out << "  -> " << to << " \"" << traffic.FindStation(uint32_t(to))->m_strName << "\": fare " << fare
                    << " copper, levels " << traffic.GetMinLevel(id, uint32_t(to));
                // The upper limit is shown only when there is one: 10 and 30 print "levels 10-30",
                // and 10 without a limit prints "levels 10".
                if (maximum < CTrafficManager::NO_MAX_LEVEL) out << "-" << maximum;
                out << "\n";
            }
            std::string text;
            // Has to happen before ReleaseAllResTables, since GetMessageText reads the loaded
            // language tables. A false answer leaves the section out.
            if (CNpcTrafficEntry::BuildText(traffic, id, 1, text, &GetMessageText))
                out << "entry text (a viewer of level 1):\n" << text << "\n";
        }
    }
    ReleaseAllResTables();
    qv_base::qvLogSetRoot({}, {});
    return status;
}
