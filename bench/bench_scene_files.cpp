// Scene files: run-length decoding of the block files' arrays (a shadow map
// and the height pairs) in MB/s of decoded data against a plain memcpy of the
// same size, and loading one block (base, graph and extra file with its
// objects, then Build) from the page cache; the goal is under 8 ms, so that a
// block crossing fits one frame; and one pick ray per mouse move over a
// hilly block (goal: under 0.1 ms).
#include "kbx_block_doc_graph.h"
#include "kbx_block_graph.h"
#include "kbx_block_rle.h"
#include "kbx_obj_kinds.h"
#include "kbx_scene_doc.h"
#include "kbx_scene_graph.h"
#include "qv_object.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// A shadow map of soft blobs: long runs with literal edges.
std::vector<uint8_t> ShadowMap() {
    std::vector<uint8_t> map(static_cast<size_t>(KBX_MAP_SIZE));
    std::mt19937 random(1286);
    for (int32_t blob = 0; blob < 40; ++blob) {
        const int32_t cx = int32_t(random() % 512), cy = int32_t(random() % 512), r = 8 + int32_t(random() % 24);
        for (int32_t y = std::max(0, cy - r); y < std::min(512, cy + r); ++y)
            for (int32_t x = std::max(0, cx - r); x < std::min(512, cx + r); ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r) map[size_t(y * 512 + x)] = uint8_t(160 + (x & 3));
    }
    return map;
}

void BM_DecodeShadowMap(benchmark::State& state) {
    const std::vector<uint8_t> map = ShadowMap();
    std::vector<uint8_t> code(size_t(KbxBlockRle::SCRATCH_SIZE));
    const int32_t size = KbxBlockRle::EncodeRle8(map.data(), KBX_MAP_SIZE, code.data(), int64_t(code.size()));
    std::vector<uint8_t> out(map.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(KbxBlockRle::DecodeRle8(code.data(), size, out.data(), KBX_MAP_SIZE));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * KBX_MAP_SIZE);
    state.counters["code_bytes"] = size;
}
BENCHMARK(BM_DecodeShadowMap);

void BM_DecodeHeightPairs(benchmark::State& state) {
    std::vector<uint16_t> pairs(KBX_VERTEX_COUNT);
    for (int32_t i = 0; i < KBX_VERTEX_COUNT; ++i) pairs[size_t(i)] = uint16_t(((i % 129) / 5) * 0x101);
    std::vector<uint8_t> code(size_t(KbxBlockRle::MaxCodeSize(KBX_VERTEX_COUNT, 2)));
    const int32_t size = KbxBlockRle::EncodeRle16(pairs.data(), KBX_VERTEX_COUNT, code.data(), int64_t(code.size()));
    std::vector<uint16_t> out(pairs.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(KbxBlockRle::DecodeRle16(code.data(), size, out.data(), KBX_VERTEX_COUNT));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * KBX_VERTEX_COUNT * 2);
}
BENCHMARK(BM_DecodeHeightPairs);

void BM_MemcpyShadowMap(benchmark::State& state) {
    const std::vector<uint8_t> map = ShadowMap();
    std::vector<uint8_t> out(map.size());
    for (auto _ : state) {
        std::memcpy(out.data(), map.data(), map.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * KBX_MAP_SIZE);
}
BENCHMARK(BM_MemcpyShadowMap);

void BM_LoadBlock(benchmark::State& state) {
    if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qv_bench_scene";
    std::filesystem::create_directories(dir);
    const std::string stem = (dir / "b00").string();
    KbxSceneEnv env;
    env.m_terrain.AddTexture();
    {
        KbxBlockGraph block(&env);
        std::mt19937 random(5);
        for (size_t i = 0; i < block.m_vecHeights.size(); ++i) block.m_vecHeights[i] = uint8_t(40 + (i % 258) / 9);
        block.m_vecMaps = ShadowMap();
        block.m_vecMaps.resize(size_t(KBX_MAP_SIZE) * 3);
        for (uint32_t uid = 1; uid <= 200; ++uid) {
            auto* tree = new KbxObjModel();
            tree->m_dwUid = uid;
            tree->SetPosition(float(random() % 5120), float(random() % 5120), 0);
            (void)block.GetObjects().Add(tree);
            block.m_aMapCells[uid % 256].m_vecObjects.push_back(tree);
        }
        KbxBlockDocGraph doc(&block);
        if (!KbxSaveBlockFiles(doc, stem.c_str())) state.SkipWithError("cannot write the block");
    }
    for (auto _ : state) {
        KbxBlockGraph block(&env);
        KbxBlockDocGraph doc(&block);
        if (!KbxLoadBlockFiles(doc, stem.c_str(), true, true, true, true)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(block.m_fMaxZ);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LoadBlock)->Unit(benchmark::kMillisecond);

// The same block loaded into a renderable scene as the centre of nine: its
// normals are smoothed through the scene and its edges joined to the eight
// loaded neighbours, as when the viewer crosses into a new block.
void BM_LoadBlockInScene(benchmark::State& state) {
    if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qv_bench_scene_graph";
    std::filesystem::create_directories(dir);
    KbxSceneGraph scene;
    if (!scene.Attach(nullptr) || !scene.AllocBlockMaps(3, 3, 0, 0) ||
        !scene.SetFileName((dir / "bench.scn").string().c_str())) {
        state.SkipWithError("cannot set up the scene");
        return;
    }
    for (int32_t i = 0; i < 9; ++i) {
        KbxBlockMap* record = scene.GetBlockMapByIndex(i % 3, i / 3);
        char name[20];
        std::snprintf(name, sizeof(name), "b%d", i);
        record->SetFileName(name);
        record->m_byId = uint8_t(i + 1);
        record->m_pBlock = scene.CreateBlock(record);
        auto* block = static_cast<KbxBlockGraph*>(record->m_pBlock);
        (void)block->CreateEmpty(0, i % 3, i / 3);
        for (size_t k = 0; k < block->m_vecHeights.size(); ++k) block->m_vecHeights[k] = uint8_t(40 + (k % 258) / 9);
        block->Build(false, true);
        if (!record->SaveBlockMap()) state.SkipWithError("cannot write a block");
    }
    KbxBlockMap* centre = scene.GetBlockMapByIndex(1, 1);
    for (auto _ : state) {
        centre->UnloadBlock();
        if (!centre->LoadBlockMap(true, true, true, true)) state.SkipWithError("load failed");
    }
    scene.Release();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LoadBlockInScene)->Unit(benchmark::kMillisecond);

void BM_PickRay(benchmark::State& state) {
    KbxBlockGraph block;
    for (int32_t row = 0; row < KBX_VERTS_PER_SIDE; ++row)
        for (int32_t column = 0; column < KBX_VERTS_PER_SIDE; ++column)
            block.GetHeightPair(column, row)[0] = uint8_t(60 + 40 * std::sin(column * 0.1) * std::cos(row * 0.07));
    block.Build(false, false);
    // A camera 600 units up looking down at 45 degrees, swept across the block.
    std::mt19937 random(3);
    std::vector<qv_base::QvVector3> origins(256);
    for (auto& o : origins) o = qv_base::QvVector3(float(random() % 4000), float(random() % 4000), 1100.0f);
    const qv_base::QvVector3 direction(0.5f, 0.5f, -0.70710678f);
    size_t i = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        float distance = 0;
        int32_t x = 0, y = 0;
        hits += block.PickRay(origins[i++ % origins.size()], direction, &distance, &x, &y,
                              KbxBlockGraph::QUERY_TERRAIN) != 0;
    }
    state.counters["hit_rate"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_PickRay)->Unit(benchmark::kMicrosecond);

}  // namespace
