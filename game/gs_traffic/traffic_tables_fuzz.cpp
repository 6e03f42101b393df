// Loads the three traffic tables from arbitrary texts. Input: the station,
// fare and level tables, separated by lines "--", read through an in-memory
// file system. Checks that a load ends either refused with no routes, or with
// at most 63 stations and no route outside ids 1..63.
#include "qv_fuzz_files.h"
#include "traffic_manager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> pieces = qv_fuzz::SplitPieces(data, size, 3);
    qv_fuzz::MemoryFileSystem files;
    const char* names[3] = {"fuzz/table/traffic_station.csv", "fuzz/table/traffic_fare.csv",
                            "fuzz/table/traffic_lev.csv"};
    for (size_t i = 0; i < pieces.size(); ++i) files.files[names[i]] = pieces[i];
    CTrafficManager traffic;
    traffic.SetTableRoot("fuzz/");
    const bool loaded = traffic.Init(nullptr);
    if (loaded != traffic.IsLoaded()) std::abort();
    if (!loaded && traffic.GetFare(1, 2) != 0) std::abort();
    if (traffic.GetStationCount() >= CTrafficManager::MAX_STATIONS) std::abort();
    if (traffic.GetFare(64, 1) != 0 || traffic.GetFare(1, 64) != 0) std::abort();
    return 0;
}
