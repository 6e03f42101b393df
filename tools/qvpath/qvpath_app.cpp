/*
 * Answers one path-finding question about a world folder and turns the answer into text and an
 * exit status. qvPathMain checks the command name and sets up logging, then Answer parses the
 * remaining arguments, loads the world into a scene and puts the question to it; route also reads
 * path.dat from the same folder. All arguments are checked before the world is loaded, so a
 * mistake in them costs no loading time. The status is 2 for wrong usage, 1 for a failure or a
 * negative answer to line, path or route, and 0 otherwise.
 */
#include "qvpath_app.h"

#include "kbxb_path_node.h"
#include "kbxb_scene.h"
#include "qv_log.h"
#include "qv_log_output.h"
#include "qv_tool_cli.h"
#include "qvworld.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>

namespace {

// Writes the scene module's messages to the tool's error stream.
class StreamOutput final : public qv_base::QvLogOutput {
public:
    explicit StreamOutput(std::ostream& err) : QvLogOutput("qvpath"), m_err(err) {}

protected:
    // Adds no line end of its own; the message goes out as the record holds it.
    void DoAppend(const qv_base::QvLogRecord& record) override { m_err << record.m_strMessage; }

private:
    // Borrowed, not owned: the stream must outlive this output, which is why LogScope takes the
    // logger down again.
    std::ostream& m_err;
};

// Installs a root logger for the length of one run. When the process already has one it is left
// alone, both here and in the destructor, so a host program keeps its own logging.
class LogScope {
public:
    explicit LogScope(std::ostream& err) {
        if (qv_base::GetLogger() != nullptr) return;
        qv_base::SmartPtr<qv_base::QvLog> root(new qv_base::QvLog("root"));
        root->AddOutput(qv_base::SmartPtr<qv_base::QvLogOutput>(new StreamOutput(err)));
        qv_base::qvLogSetRoot(root, root->GetChild("Base"));
        m_bInstalled = true;
    }
    ~LogScope() {
        if (m_bInstalled) qv_base::qvLogSetRoot({}, {});
    }
    LogScope(const LogScope&) = delete;
    LogScope& operator=(const LogScope&) = delete;

private:
    bool m_bInstalled = false;
};

// Accepts decimal, or hexadecimal after 0x, and insists that the whole text is used: "12a" fails,
// and so does a bare "0x", which is read as decimal and stops at the x. Values outside int32_t
// fail as well, so 0xFFFFFFFF is refused and does not become -1. A leading "+" is not accepted.
bool ParseInt(const std::string& text, int32_t* value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        begin += 2;
        base = 16;
    }
    auto [ptr, ec] = std::from_chars(begin, end, *value, base);
    return ec == std::errc() && ptr == end && begin != end;
}

// from_chars also takes "inf" and "nan", so the caller has to check the range itself.
bool ParseFloat(const std::string& text, float* value) {
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && ptr == text.data() + text.size() && !text.empty();
}

// The limit is inclusive: 1048576 is accepted and 1048577 is refused.
constexpr int32_t MAX_CELL = 1 << 20;

// The parsed arguments of one question; the initial values apply when an option is not given. The
// mask is kept as an int32_t so that 256 or -1 can be recognised and refused before it is narrowed
// to uint8_t.
struct Query {
    std::vector<int32_t> numbers;
    int32_t mask = 255;
    int32_t steps = KbxPathFind::MAX_STEPS;
    bool exemptEnd = false;
    bool stopNext = false;
    bool allowMarked = true;
};

int Usage(std::ostream& err, const std::string& why) {
    err << "qvpath: " << why << "\n"
        << "usage: qvpath DIR cell WX WY | world CX CY | walk CX CY | line X0 Y0 X1 Y1 [--mask M] [--exempt-end]\n"
        << "       | path X0 Y0 X1 Y1 [--steps N] [--stop-next] [--no-marked] [--mask M] | route X0 Y0 X1 Y1\n";
    return 2;
}

// Positional numbers and options may be mixed in any order, and options are parsed and checked
// alike for all commands, even those that do not use them. Returns the exit status of the program.
int Answer(const std::string& dir, const std::string& command, const std::vector<std::string>& rest,
           std::ostream& out, std::ostream& err) {
    const size_t want = command == "cell" || command == "world" || command == "walk" ? 2 : 4;
    Query q;
    float wx = 0.0f, wy = 0.0f;
    for (size_t i = 0; i < rest.size(); ++i) {
        const std::string& arg = rest[i];
        // Takes the argument after an option and moves i past it, so the loop does not read it
        // again as a coordinate. An option at the very end has no value and fails.
        auto value = [&](int32_t* target) { return i + 1 < rest.size() && ParseInt(rest[++i], target); };
        if (arg == "--mask") {
            if (!value(&q.mask) || q.mask < 0 || q.mask > 255) return Usage(err, "--mask takes 0..255");
        } else if (arg == "--steps") {
            if (!value(&q.steps)) return Usage(err, "--steps takes a number");
        } else if (arg == "--exempt-end") {
            q.exemptEnd = true;
        } else if (arg == "--stop-next") {
            q.stopNext = true;
        } else if (arg == "--no-marked") {
            q.allowMarked = false;
        } else if (command == "cell" && q.numbers.size() < 2) {
            // World points are fractions, so they go to wx and wy, and a 0 is pushed merely to
            // keep the count. A third number falls through to the branch below, and the count
            // check then refuses it: "cell 1.5 2 7" ends up with 3 where 2 are wanted.
            float* target = q.numbers.empty() ? &wx : &wy;
            if (!ParseFloat(arg, target)) return Usage(err, "not a number: " + arg);
            q.numbers.push_back(0);
        } else {
            int32_t number = 0;
            if (!ParseInt(arg, &number)) return Usage(err, "not a whole number: " + arg);
            q.numbers.push_back(number);
        }
    }
    if (q.numbers.size() != want) return Usage(err, command + " takes " + std::to_string(want) + " numbers");
    // Cells that far out lie in no world; a line between them would take ages to walk.
    for (int32_t number : q.numbers)
        if (std::abs(number) > MAX_CELL) return Usage(err, "cells lie within +-" + std::to_string(MAX_CELL));
    // Written as a negated "within" test so that NaN is refused too: each comparison with NaN is
    // false, while a plain "greater than" test would let it through.
    if (command == "cell" && !(std::abs(wx) <= 1.0e9f && std::abs(wy) <= 1.0e9f))
        return Usage(err, "world points lie within +-1e9");

    KbxSceneMgr mgr;
    (void)mgr.Init(nullptr);
    // Handed to mgr and given back through DeleteScene at the end. From here on there is no early
    // return; a new branch should set status and fall through, or it would skip the clean-up.
    auto* scene = new KbxScene();
    int status = 1;
    std::string error;
    if (!mgr.AdoptScene(scene)) {
        err << "qvpath: cannot start a scene\n";
    } else if (!qvLoadWorld(dir, *scene, &error)) {
        err << "qvpath: " << error << "\n";
    } else {
        const std::vector<int32_t>& n = q.numbers;
        if (command == "cell") {
            int32_t cx = 0, cy = 0, column = 0, row = 0;
            scene->WorldToCell(wx, wy, &cx, &cy);
            scene->WorldToBlock(wx, wy, &column, &row);
            out << "cell " << cx << " " << cy << " block " << column << " " << row << "\n";
            status = 0;
        } else if (command == "world") {
            float x = 0, y = 0;
            scene->CellToWorld(n[0], n[1], &x, &y);
            out << "world " << x << " " << y << "\n";
            status = 0;
        } else if (command == "walk") {
            // A null cell is one that is not loaded; it is reported as such with flags 0x00. The
            // status is 0 whether the cell is walkable or blocked, unlike that of line.
            const uint8_t* cell = scene->GetCell(n[0], n[1]);
            char flags[8];
            std::snprintf(flags, sizeof(flags), "0x%02X", cell ? *cell : 0);
            out << "cell " << n[0] << " " << n[1] << (cell ? " flags " : " not loaded, flags ") << flags
                << (scene->IsWalkable(n[0], n[1], uint8_t(q.mask)) ? " walkable" : " blocked") << "\n";
            status = 0;
        } else if (command == "line") {
            const bool passable = scene->IsLinePassable(n[0], n[1], n[2], n[3], uint8_t(q.mask), q.exemptEnd);
            out << (passable ? "passable" : "blocked") << "\n";
            // The answer is also the exit status, so a script can test a line without reading the
            // output; a blocked line shares status 1 with a world that cannot be loaded.
            status = passable ? 0 : 1;
        } else if (command == "path") {
            qv_base::SmartPtr<KbxPath> path = scene->GetPathFind().FindPath(
                n[0], n[1], n[2], n[3], q.steps, q.stopNext, q.allowMarked, uint8_t(q.mask));
            if (!path) {
                out << "no path\n";
            } else {
                // A path that lacks the reached mark still counts as an answer with status 0.
                // Callers who need the goal itself must look for the word "reached".
                out << "path " << path->CountPoints() << (path->m_byReached ? " reached" : "") << "\n";
                int32_t x = 0, y = 0;
                while (path->NextPoint(&x, &y)) out << x << " " << y << "\n";
                status = 0;
            }
        } else {
            QvPathNodeMgr nodes;
            const std::string file = (std::filesystem::path(dir) / "path.dat").string();
            if (!nodes.Load(file.c_str(), false)) {
                err << "qvpath: cannot read " << file << "\n";
            } else {
                // The ends of a route are cells, not waypoints, so each is first mapped to the
                // nearest waypoint, looked up with the block id of its own cell.
                QvPathNode* next = nodes.FindNearest(kbxWaypointBlockId(*scene, n[0], n[1]), n[0], n[1]);
                QvPathNode* last = nodes.FindNearest(kbxWaypointBlockId(*scene, n[2], n[3]), n[2], n[3]);
                if (next == nullptr || last == nullptr) {
                    out << "no waypoint\n";
                } else {
                    out << "route\n";
                    // A route visits each waypoint at most once.
                    for (size_t hops = 0; next != nullptr && hops <= nodes.GetSet()->m_listNodes.size(); ++hops) {
                        out << next->m_iId << " " << next->m_iX << " " << next->m_iY << "\n";
                        // Tested after printing, so the last waypoint is listed too, and a route
                        // whose two ends share one waypoint prints a single line and succeeds. If
                        // NextHop gives null, or the hops run past the number of nodes because the
                        // links go round in a circle, status stays 1 and the route is called
                        // broken.
                        if (next == last) {
                            status = 0;
                            break;
                        }
                        next = nodes.NextHop(next->m_iId, last->m_iId);
                    }
                    if (status != 0) out << "broken route\n";
                }
            }
        }
    }
    mgr.DeleteScene(scene);
    mgr.Shutdown();
    return status;
}

}  // namespace

int qvPathMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    static constexpr std::string_view USAGE =
        "usage: qvpath DIR QUERY\n"
        "Answers path-finding queries on the world folder DIR (such as\n"
        "data/scene/sample). Queries:\n"
        "  cell WX WY                 the walk cell of a world point\n"
        "  world CX CY                the world point of a cell's centre\n"
        "  walk CX CY                 whether a cell is walkable, and its mask\n"
        "  line X0 Y0 X1 Y1 [--mask M] [--exempt-end]\n"
        "                             the line test between two cells\n"
        "  path X0 Y0 X1 Y1 [--steps N] [--stop-next] [--no-marked] [--mask M]\n"
        "                             the grid path between two cells\n"
        "  route X0 Y0 X1 Y1          the waypoint route between two cells\n"
        "  -h, --help                 this text\n";
    static constexpr std::string_view SWITCHES[] = {"--mask", "--steps", "--exempt-end", "--stop-next",
                                                    "--no-marked"};
    // Runs before the arguments are counted, so a call with the help switch alone need not name a
    // folder and a query. A returned status ends the run.
    if (const std::optional<int> status = qvToolFrontDoor({"qvpath", USAGE, SWITCHES}, args, out, err)) return *status;
    if (args.size() < 2) return Usage(err, "a world folder and a query are needed");
    const std::string& command = args[1];
    if (command != "cell" && command != "world" && command != "walk" && command != "line" && command != "path" &&
        command != "route")
        return Usage(err, "unknown query " + command);
    // Must be in place before the world is loaded, so that messages from loading reach err, and it
    // outlives the scene manager inside Answer.
    LogScope logs(err);
    return Answer(args[0], command, std::vector<std::string>(args.begin() + 2, args.end()), out, err);
}
