// Grid path searches per second on the sample world: free straight lines
// (answered by the shortcut), searches of about 30 cells round rocks, walls and
// maze rooms, and the worst cases: a search that uses up all 600 nodes in a
// dead-end pocket and one whose goal lies beyond the step limit. Also the
// scene's line test per second.
#include "kbxb_scene.h"
#include "qv_math.h"
#include "qvworld.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

struct Query {
    int32_t sx, sy, gx, gy;
};

// The sample world in memory: every block loaded, cells from the generator.
class World {
public:
    World() {
        (void)scene.Attach(nullptr);
        (void)scene.AllocBlockMaps(QV_WORLD_SIDE, QV_WORLD_SIDE, QV_WORLD_ORIGIN, QV_WORLD_ORIGIN);
        for (int32_t row = 0; row < QV_WORLD_SIDE; ++row) {
            for (int32_t column = 0; column < QV_WORLD_SIDE; ++column) {
                KbxBlockMap* record = scene.GetBlockMapByIndex(column, row);
                record->m_byId = uint8_t(1 + row * QV_WORLD_SIDE + column);
                record->m_pBlock = scene.CreateBlock(record);
                (void)record->m_pBlock->CreateEmpty(0, column - QV_WORLD_ORIGIN, row - QV_WORLD_ORIGIN);
            }
        }
        qvBuildSampleCells(scene);
    }
    ~World() { scene.Release(); }

    // Start and goal pairs 20..40 cells apart whose straight line is blocked
    // and which the finder solves: the typical search of a creature's step.
    std::vector<Query> Searches(int32_t count) {
        std::vector<Query> found;
        qv_base::QvRandom random(77);
        KbxPathFind& finder = scene.GetPathFind();
        for (int32_t tries = 0; tries < 200000 && int32_t(found.size()) < count; ++tries) {
            Query q{random.RandRange(-250, 505), random.RandRange(-250, 505), 0, 0};
            q.gx = q.sx + random.RandRange(-40, 41);
            q.gy = q.sy + random.RandRange(-40, 41);
            const int32_t distance = std::max(std::abs(q.gx - q.sx), std::abs(q.gy - q.sy));
            if (distance < 20 || scene.IsWalkable(q.sx, q.sy, 255) == 0 || *scene.GetCellSafe(q.gx, q.gy) != 0)
                continue;
            if (finder.IsLineWalkable(q.sx, q.sy, q.gx, q.gy)) continue;
            if (!finder.FindPath(q.sx, q.sy, q.gx, q.gy, 60, false, true, 255)) continue;
            found.push_back(q);
        }
        return found;
    }

    KbxScene scene;
};

World& SampleWorld() {
    static World world;
    return world;
}

void BM_PathStraightLine(benchmark::State& state) {
    KbxPathFind& finder = SampleWorld().scene.GetPathFind();
    int32_t i = 0;
    for (auto _ : state) {
        const int32_t y = -200 + (i++ & 63);
        qv_base::SmartPtr<KbxPath> path = finder.FindPath(-200, y, -170, y, 60, false, true, 255);
        benchmark::DoNotOptimize(path.Get());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PathSearch30(benchmark::State& state) {
    World& world = SampleWorld();
    static const std::vector<Query> queries = world.Searches(256);
    if (queries.empty()) {
        state.SkipWithError("no searches found in the sample world");
        return;
    }
    KbxPathFind& finder = world.scene.GetPathFind();
    size_t i = 0;
    int64_t points = 0;
    for (auto _ : state) {
        const Query& q = queries[i++ % queries.size()];
        qv_base::SmartPtr<KbxPath> path = finder.FindPath(q.sx, q.sy, q.gx, q.gy, 60, false, true, 255);
        points += path ? path->CountPoints() : 0;
        benchmark::DoNotOptimize(path.Get());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["points"] = benchmark::Counter(double(points) / double(std::max<int64_t>(1, state.iterations())));
    state.counters["queries"] = double(queries.size());
}

// A cup open away from the goal around the start: the search fills it until
// the 600 nodes are used up.
void BM_PathNodeLimit(benchmark::State& state) {
    KbxScene& scene = SampleWorld().scene;
    static bool built = false;
    if (!built) {
        for (int32_t x = -240; x <= -200; ++x) *scene.GetCell(x, -240 + 60) = 0x01;
        for (int32_t y = -230; y <= -180; ++y) {
            *scene.GetCell(-240, y) = 0x01;
            *scene.GetCell(-200, y) = 0x01;
        }
        built = true;
    }
    KbxPathFind& finder = scene.GetPathFind();
    for (auto _ : state) {
        qv_base::SmartPtr<KbxPath> path = finder.FindPath(-220, -185, -220, -160, 60, false, true, 255);
        benchmark::DoNotOptimize(path.Get());
        if (path || !finder.IsExhausted()) state.SkipWithError("the pocket search did not run out of nodes");
    }
    state.SetItemsProcessed(state.iterations());
}

// A goal behind the town wall, 60 cells away: the search runs to its limits.
void BM_PathUnreachable(benchmark::State& state) {
    KbxPathFind& finder = SampleWorld().scene.GetPathFind();
    for (auto _ : state) {
        qv_base::SmartPtr<KbxPath> path = finder.FindPath(0, -124, 0, -4, 60, false, true, 255);
        benchmark::DoNotOptimize(path.Get());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LinePassable30(benchmark::State& state) {
    KbxScene& scene = SampleWorld().scene;
    int32_t i = 0;
    for (auto _ : state) {
        const int32_t x = -230 + (i++ & 127);
        benchmark::DoNotOptimize(scene.IsLinePassable(x, 20, x + 30, 37, KBX_SIGHT_MASK, true));
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PathStraightLine);
BENCHMARK(BM_PathSearch30);
BENCHMARK(BM_PathNodeLimit);
BENCHMARK(BM_PathUnreachable);
BENCHMARK(BM_LinePassable30);

}  // namespace
