/*
 * Exercises CTrafficManager through table files: each test writes or points at a set of tables,
 * loads them with Init, then reads routes, names or the log. The fixture gives each test its own
 * scratch folder and log capture; Write puts the three texts there and returns the root for
 * SetTableRoot. The malformed-table cases check the logged text as well as the false result, since
 * every fault gives that same result.
 */
#include "traffic_manager.h"

#include "qv_test_files.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

struct TrafficTest : testing::Test {
    qv_test::ScopedLogCapture log{qv_test::ScopedLogCapture::Where::Root};
    qv_test::ScratchDir dir{"qv_traffic"};

    // The three tables under dir/table.
    std::string Write(const std::string& stations, const std::string& fares, const std::string& levels) {
        std::filesystem::create_directories(dir.Path() / "table");
        qv_test::WriteFile(dir / "table/traffic_station.csv", stations);
        qv_test::WriteFile(dir / "table/traffic_fare.csv", fares);
        qv_test::WriteFile(dir / "table/traffic_lev.csv", levels);
        // The root is put directly in front of "table/...", so it has to end with a separator.
        return dir.Path().string() + "/";
    }
};

constexpr char THREE_STATIONS[] = "ID,Name,PosX,PosY\n1,a,1,1\n2,b,2,2\n3,c,3,3\n";
// Lines and columns follow the id order of THREE_STATIONS, so the fare from 1 to 2 is 5.
constexpr char FARES[] = "x,a,b,c\na,0,5,7\nb,5,0,9\nc,7,9,0\n";
constexpr char LEVELS[] = "x,a,b,c\na,0,1,2\nb,1,0,3\nc,2,3,0\n";

TEST_F(TrafficTest, TheSampleTablesLoadAndAnswerRoutes) {
    CTrafficManager traffic;
    traffic.SetTableRoot(QV_DATA_DIR "/local/common/");
    ASSERT_TRUE(traffic.Init(nullptr)) << log.Text();
    EXPECT_EQ(traffic.GetStationCount(), 4);
    EXPECT_EQ(traffic.FindStationByName("lake"), 3u);
    EXPECT_EQ(traffic.FindStationByName("nowhere"), 0u);
    ASSERT_NE(traffic.FindStation(2), nullptr);
    EXPECT_FLOAT_EQ(traffic.FindStation(2)->m_fPosX, 8200);
    struct Route {
        uint32_t from, to, fare, minimum, maximum;
    };
    const Route routes[] = {
        {1, 2, 100, 1, 99},   // "1": no upper limit
        {1, 3, 250, 30, 60},  // "30;60"
        {2, 4, 300, 40, 80},
        {4, 1, 0, 0, 0},      // an empty cell: no route, no levels
        {64, 1, 0, 0, 0},     // ids above 63 have no routes
        {1, 1000, 0, 0, 0},
    };
    for (const Route& r : routes) {
        SCOPED_TRACE(testing::Message() << r.from << " -> " << r.to);
        EXPECT_EQ(traffic.GetFare(r.from, r.to), r.fare);
        EXPECT_EQ(traffic.GetMinLevel(r.from, r.to), r.minimum);
        EXPECT_EQ(traffic.GetMaxLevel(r.from, r.to), r.maximum);
    }
}

// Each case spoils one thing in a set that otherwise loads, so the message shows which check
// refused it.
TEST_F(TrafficTest, MalformedTablesFailTheLoadWithTheirMessage) {
    struct Case {
        const char* what;
        std::string stations, fares, levels;
        const char* message;
    };
    const Case cases[] = {
        {"fare line 3 names another station", THREE_STATIONS, "x,a,b,c\na,0,5,7\nb,5,0,9\nz,7,9,0\n", LEVELS,
         "[CTrafficManager::LoadResource] Traffic  Error!\n"},
        {"a fare on the diagonal", THREE_STATIONS, "x,a,b,c\na,0,5,7\nb,5,4,9\nc,7,9,0\n", LEVELS,
         "[CTrafficManager::LoadResource] Traffic  Error!\n"},
        {"a fare line missing", THREE_STATIONS, "x,a,b,c\na,0,5,7\nb,5,0,9\n", LEVELS,
         "[CTrafficManager::LoadResource] Traffic Station Line Error!\n"},
        {"a level line missing", THREE_STATIONS, FARES, "x,a,b,c\na,0,1,2\n",
         "[CTrafficManager::LoadResource] Traffic Station LineLev Error!\n"},
        {"three levels in a cell", THREE_STATIONS, FARES, "x,a,b,c\na,0,30;40;50,2\nb,1,0,3\nc,2,3,0\n",
         "[CTrafficManager::LoadResource] Traffic  Error!(line = 1, col = 2)\n"},
        {"a level that is no number", THREE_STATIONS, FARES, "x,a,b,c\na,0,1,2\nb,1,0,3\nc,2,x;9,0\n",
         "[CTrafficManager::LoadResource] Traffic  Error!(line = 3, col = 2)\n"},
        {"a gap in the station ids", "ID,Name,PosX,PosY\n1,a,1,1\n2,b,2,2\n7,c,3,3\n", FARES, LEVELS,
         "station ids must run from 1 to 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Several cases expect the same text, so a leftover message could otherwise satisfy this
        // one.
        log.Clear();
        CTrafficManager traffic;
        traffic.SetTableRoot(Write(c.stations, c.fares, c.levels));
        EXPECT_FALSE(traffic.Init(nullptr));
        EXPECT_NE(log.Text().find(c.message), std::string::npos) << log.Text();
        EXPECT_FALSE(traffic.IsLoaded());
        // A load that kept its fares would answer 5 here.
        EXPECT_EQ(traffic.GetFare(1, 2), 0u) << "a failed load keeps no routes";
    }
}

// The matrices hold ids 1..63: a 64th station, or an id past the count, fails
// the load instead of writing past them.
TEST_F(TrafficTest, MoreStationsThanTheMatricesHoldFailTheLoad) {
    // 63 is the last count that fits and 64 the first that does not.
    for (int count : {63, 64}) {
        SCOPED_TRACE(count);
        log.Clear();
        std::string stations = "ID,Name,PosX,PosY\n", title = "x", lines;
        for (int i = 1; i <= count; ++i) {
            stations += std::to_string(i) + ",s" + std::to_string(i) + ",0,0\n";
            title += ",s" + std::to_string(i);
        }
        for (int i = 1; i <= count; ++i) {
            lines += "s" + std::to_string(i);
            // Every fare off the diagonal is 1, and read as a level table the same text gives
            // levels 1 to 99.
            for (int j = 1; j <= count; ++j) lines += i == j ? ",0" : ",1";
            lines += "\n";
        }
        const std::string matrix = title + "\n" + lines;
        CTrafficManager traffic;
        traffic.SetTableRoot(Write(stations, matrix, matrix));
        EXPECT_EQ(traffic.Init(nullptr), count == 63) << log.Text();
        // These are the two highest usable ids, so this reads the last row of the matrix; after
        // the refused load it answers 0.
        EXPECT_EQ(traffic.GetFare(63, 62), count == 63 ? 1u : 0u);
        if (count == 64) {
            EXPECT_NE(log.Text().find("64 stations, at most 63"), std::string::npos) << log.Text();
        }
    }
    CTrafficManager traffic;
    // Three rows pass the count check, but none has id 3, so the load stops before 64 could index
    // a matrix.
    traffic.SetTableRoot(Write("ID,Name,PosX,PosY\n1,a,1,1\n2,b,2,2\n64,c,3,3\n", FARES, LEVELS));
    EXPECT_FALSE(traffic.Init(nullptr));
    EXPECT_EQ(traffic.GetFare(64, 1), 0u);
}

// Stations 1 and 3 are both named a. The matrices still call the third one c, which loads because
// their lines are checked only against their own title line.
TEST_F(TrafficTest, TheFirstStationOfANameKeepsIt) {
    CTrafficManager traffic;
    traffic.SetTableRoot(Write("ID,Name,PosX,PosY\n1,a,1,1\n2,b,2,2\n3,a,3,3\n", FARES, LEVELS));
    ASSERT_TRUE(traffic.Init(nullptr)) << log.Text();
    EXPECT_EQ(traffic.FindStationByName("a"), 1u);
    EXPECT_NE(log.Text().find("Traffic Station Error! Ignored! (station = a)"), std::string::npos);
}

}  // namespace
