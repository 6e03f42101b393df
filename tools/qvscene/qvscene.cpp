/*
 * Builds the sample world's scene in memory from a fixed seed and writes it out as a scene file
 * plus two files per block. qvWriteSampleScene allocates the blocks and hands the scene to
 * qvBuildSampleScene, which fills the environment and then runs BuildBlock row by row. Heights
 * depend on the world point alone, so neighbours agree along their common edge. Object placement
 * draws from one generator shared by the blocks, so block order and the number of draws both
 * decide the result. Blocks are unloaded before the scene is released, whether or not the writing
 * worked.
 */
#include "qvscene.h"

#include "kbx_block_doc_graph.h"
#include "kbx_block_graph.h"
#include "kbx_obj_kinds.h"
#include "qv_file.h"
#include "qvworld.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace {

// The path operator adds a separator where one is lacking, so "data" and "data/" lead to the same
// file. An absolute b would replace a.
std::string Join(const std::string& a, const std::string& b) { return (std::filesystem::path(a) / b).string(); }

// The casts to unsigned make negative lattice coordinates and overflowing products wrap modulo
// 2^32, so the result is defined for every input.
uint32_t Hash(int32_t x, int32_t y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 0x8DA6B343u ^ uint32_t(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    return h ^ (h >> 15);
}

// Smooth value noise in 0..1 on a lattice of the given spacing.
float Noise(float x, float y, float spacing, uint32_t seed) {
    const float fx = x / spacing;
    const float fy = y / spacing;
    // floor rather than a plain cast, which rounds towards zero: -0.25 must fall in cell -1 with
    // fraction 0.75, or the noise would fold over at the axes.
    const int32_t ix = int32_t(std::floor(fx));
    const int32_t iy = int32_t(std::floor(fy));
    // The curve is flat at 0 and 1, so slopes match where lattice cells meet and no crease shows;
    // 0.25 becomes 0.0625 * 2.5 = 0.156.
    auto smooth = [](float t) { return t * t * (3.0f - 2.0f * t); };
    const float u = smooth(fx - float(ix));
    const float v = smooth(fy - float(iy));
    auto at = [&](int32_t dx, int32_t dy) { return float(Hash(ix + dx, iy + dy, seed) & 0xFFFF) / 65535.0f; };
    const float top = at(0, 0) + (at(1, 0) - at(0, 0)) * u;
    const float bottom = at(0, 1) + (at(1, 1) - at(0, 1)) * u;
    return top + (bottom - top) * v;
}

// The level must stay within 0..255 or it spills into the next channel. BuildBlock keeps to this
// because sample heights end at 140, which gives 160 + 8 * 8 = 224.
uint32_t Grey(uint32_t level) { return 0xFF000000 | level << 16 | level << 8 | level; }

// Places an object in the block: its uid, the block's manager, its map cell.
void Place(KbxBlockGraph& block, KbxObjSerial* object) {
    // Takes over the object: if the manager refuses it, it is deleted here, so the caller must not
    // touch it afterwards. Set the position before calling, since the cell is worked out from it.
    object->m_dwUid = block.GetObjects().NewUid();
    object->m_pScene = block.GetScene();
    // Cells are 320 units wide, so an offset of 700 falls in cell 2. The clamp keeps a point on or
    // past the block's edge in a border cell.
    const int32_t cx = std::clamp(int32_t((object->m_fX - block.GetOriginX()) / 320.0f), 0, 15);
    const int32_t cy = std::clamp(int32_t((object->m_fY - block.GetOriginY()) / 320.0f), 0, 15);
    if (block.GetObjects().Add(object)) block.GetMapCell(cx, cy).m_vecObjects.push_back(object);
    else delete object;
}

void BuildBlock(QvSceneWorld& scene, KbxBlockGraph& block, std::mt19937& random) {
    const float ox = block.GetOriginX();
    const float oy = block.GetOriginY();
    for (int32_t row = 0; row < KBX_VERTS_PER_SIDE; ++row) {
        for (int32_t column = 0; column < KBX_VERTS_PER_SIDE; ++column) {
            const float x = ox + 40.0f * float(column);
            const float y = oy + 40.0f * float(row);
            const uint8_t h = qvSampleHeight(x, y);
            uint8_t* pair = block.GetHeightPair(column, row);
            pair[0] = h;
            pair[1] = h;
            KbxTerrainVertex& v = block.GetVertex(column, row);
            // Colours and layers in bands of height, so the planes code well.
            v.m_dwColor = Grey(160 + (h / 16) * 8);
            v.m_dwWalkColor = v.m_dwColor;
            v.m_aAlpha[0] = 255;                                   // grass
            // Rock fades in above height 96: 100 gives 32, and from 128 on the product passes 255
            // and is capped before it is narrowed to a byte.
            v.m_aAlpha[1] = h > 96 ? uint8_t(std::min(255, (h - 96) * 8)) : 0;   // rock on the heights
            v.m_aAlpha[2] = h <= QV_LAKE_LEVEL + 2 ? 255 : 0;      // sand at the shore
        }
    }
    // Same order as the alpha slots above: grass, rock, sand. The textures must already be in the
    // environment when a block is built.
    block.m_apLayers[0] = scene.env.m_terrain.Find(1);
    block.m_apLayers[1] = scene.env.m_terrain.Find(2);
    block.m_apLayers[2] = scene.env.m_terrain.Find(3);
    // The lake's cells: those whose centre lies in the lake.
    for (int32_t cy = 0; cy < KBX_MAP_CELLS_PER_BLOCK; ++cy) {
        for (int32_t cx = 0; cx < KBX_MAP_CELLS_PER_BLOCK; ++cx) {
            // Measured from the cell's centre, hence the 160. With a block origin of 0, cell (8,
            // 7) has its centre at (2720, 2400), 120 units from the lake's centre, and gets water.
            const float dx = ox + 320.0f * float(cx) + 160.0f - QV_LAKE_X;
            const float dy = oy + 320.0f * float(cy) + 160.0f - QV_LAKE_Y;
            if (dx * dx + dy * dy > QV_LAKE_RADIUS * QV_LAKE_RADIUS) continue;
            KbxMapCell& cell = block.GetMapCell(cx, cy);
            cell.m_byWaterId = 1;
            // On the lake's circle the bowl has already brought the ground to 16 or more, above
            // this level of 12, so the shore lies inside the circle.
            cell.m_byWaterHeight = QV_LAKE_LEVEL;
        }
    }
    // Trees and rocks above the water, a light and a sound.
    auto dryPoint = [&](float* x, float* y) {
        // Tries are capped so that a block largely under water cannot loop for ever. Offsets run
        // from 40 to 5079, which keeps objects off the block's edges. Each try takes two draws, so
        // changing the cap or the test moves everything placed later.
        for (int32_t tries = 0; tries < 20; ++tries) {
            *x = ox + 40.0f + float(random() % 5040);
            *y = oy + 40.0f + float(random() % 5040);
            // Same limit as the sand layer, so a point on sand is refused as well as one under
            // water.
            if (qvSampleHeight(*x, *y) > QV_LAKE_LEVEL + 2) return true;
        }
        return false;
    };
    // At most 18 trees and 6 rocks; an index without a dry point is skipped and not made up for.
    for (int32_t i = 0; i < 24; ++i) {
        float x = 0, y = 0;
        if (!dryPoint(&x, &y)) continue;
        auto* model = new KbxObjModel();
        const bool tree = i < 18;
        model->m_dwModelId = tree ? 1 + random() % 2 : 5 + random() % 2;   // pine, birch; rock, boulder
        // Scale runs from 0.80 to 1.19. Each draw has its own statement, which fixes the order in
        // which the generator is used.
        const float scale = 0.8f + float(random() % 40) / 100.0f;
        const float angle = float(random() % 360) * 3.14159265f / 180.0f;
        // A turn about the vertical axis with the same scale on all three axes, so models stay
        // upright and keep their proportions.
        model->m_aMatrix[0][0] = std::cos(angle) * scale;
        model->m_aMatrix[0][1] = std::sin(angle) * scale;
        model->m_aMatrix[1][0] = -std::sin(angle) * scale;
        model->m_aMatrix[1][1] = std::cos(angle) * scale;
        model->m_aMatrix[2][2] = scale;
        // A height byte counts steps of 8 world units: 50 stands for 400.
        model->SetPosition(x, y, float(qvSampleHeight(x, y)) * 8.0f);
        Place(block, model);
        if (!tree) continue;
        // Its shadow: a disc of 30 units in the shadow map.
        const int32_t tx = int32_t((x - ox) / 10.0f);
        const int32_t ty = int32_t((y - oy) / 10.0f);
        // The map has 512 texels of 10 units per side, so a tree at offset 1234 is centred on
        // texel 123 and the radius is 3 texels. The value is assigned, not subtracted, so
        // overlapping shadows stay at 110.
        for (int32_t dy = -3; dy <= 3; ++dy)
            for (int32_t dx = -3; dx <= 3; ++dx)
                if (dx * dx + dy * dy <= 9 && tx + dx >= 0 && tx + dx < 512 && ty + dy >= 0 && ty + dy < 512)
                    block.GetMap(0)[(ty + dy) * 512 + tx + dx] = 110;
    }
    float x = 0, y = 0;
    // Without a dry point the block goes without a light.
    if (dryPoint(&x, &y)) {
        auto* light = new KbxObjLight();
        light->m_light.m_aDiffuse[2] = 0.6f;
        light->SetPosition(x, y, float(qvSampleHeight(x, y)) * 8.0f + 60.0f);
        // The light data holds a position of its own, copied from the object, so this has to
        // follow SetPosition.
        light->m_light.m_aPosition[0] = light->m_fX;
        light->m_light.m_aPosition[1] = light->m_fY;
        light->m_light.m_aPosition[2] = light->m_fZ;
        light->m_light.m_fRange = 600.0f;
        Place(block, light);
    }
    auto* sound = new KbxObjAudio();
    sound->m_strSoundFile = "sound\\wind.wav";
    sound->m_byRepeat = uint8_t(random() % 8);
    sound->m_byVolume = 70;
    sound->SetPosition(ox + 2560.0f, oy + 2560.0f, 100.0f);
    Place(block, sound);
    // Normals, cell bounds over the terrain and the models, and the joins to
    // the neighbours built before.
    block.Build(false, true);
}

}  // namespace

uint8_t qvSampleHeight(float x, float y) {
    // Two layers of noise give 20..140 before the bowl; the second uses another seed so that its
    // lattice values differ from the first's.
    float h = 20.0f + 90.0f * Noise(x, y, 2560.0f, QV_SCENE_SEED) + 30.0f * Noise(x, y, 640.0f, QV_SCENE_SEED + 1);
    // The lake's bowl.
    const float dx = x - QV_LAKE_X;
    const float dy = y - QV_LAKE_Y;
    const float d = std::sqrt(dx * dx + dy * dy) / (QV_LAKE_RADIUS * 1.3f);
    // Blends towards 6, half a dozen steps under the lake's level, at the centre. Halfway out, a
    // height of 80 becomes 40 + 3 = 43; at d = 1 the blend equals h, so the bowl's rim has no
    // step.
    if (d < 1.0f) h = h * d + float(QV_LAKE_LEVEL - 6) * (1.0f - d);
    // Clamped before the cast, because converting a float outside the byte's range is undefined.
    // The fraction is dropped.
    return uint8_t(std::clamp(h, 0.0f, 255.0f));
}

// Expects a fresh scene whose blocks exist: textures, lights and weather are added, not replaced,
// so a second call would double them.
void qvBuildSampleScene(QvSceneWorld& scene) {
    KbxSceneEnv& env = scene.env;
    std::snprintf(env.m_szName, sizeof(env.m_szName), "sample");
    env.m_strSkyTexture = "sky\\day01.bmp";
    env.m_strCloudTexture = "sky\\cloud01.bmp";
    env.m_dwSkyColor = 0xFF6090D0;
    env.m_dwSkyColor2 = 0xFFC0E0FF;
    const char* textures[][3] = {
        {"grass", "terrain\\grass01.bmp", "terrain\\detail01.bmp"},
        {"rock", "terrain\\rock01.bmp", ""},
        {"sand", "terrain\\sand01.bmp", ""},
    };
    // The order matters, since BuildBlock looks the textures up by the numbers 1 to 3.
    for (const auto& t : textures) {
        KbxGroundTexture* texture = env.m_terrain.AddTexture();
        texture->m_strName = t[0];
        texture->m_strTexture = t[1];
        texture->m_strDetail = t[2];
    }
    // Water 1 is the number BuildBlock writes into the lake's cells; the two must change together.
    KbxWaterDef* lake = env.m_water.GetWater(1);
    lake->m_dwId = 1;
    lake->m_strName = "lake";
    lake->m_strReflection = "water\\sky_env.bmp";
    lake->m_byAlpha = 160;
    lake->m_fScrollU = 0.00002f;
    lake->m_fScrollV = 0.00001f;
    // The library has to be filled before the blocks, whose trees and rocks refer to models by id
    // and whose build takes bounds over them.
    qvBuildSampleLibrary(env.m_library);
    qvBuildSamplePlants(env.m_plants);
    KbxLightDef* lamp = env.m_lights.AddDefinition();
    lamp->m_light.m_fRange = 300.0f;
    (void)env.m_lights.AddDefinition();
    KbxWeatherGroup* mist = env.m_weather.AddGroup("lake mist");
    std::snprintf(mist->m_szDesc, sizeof(mist->m_szDesc), "fog over the water");
    mist->m_fRange = 400.0f;
    const float fog[3] = {0.8f, 0.85f, 0.9f};
    std::memcpy(mist->m_aFog, fog, sizeof(fog));
    mist->m_fFogNear = 100.0f;
    mist->m_fFogFar = 1500.0f;
    // The square around the lake's circle: x from 1400 to 3800, y from 1200 to 3600.
    env.m_weather.AddArea(mist, QV_LAKE_X - QV_LAKE_RADIUS, QV_LAKE_Y - QV_LAKE_RADIUS, QV_LAKE_X + QV_LAKE_RADIUS,
                          QV_LAKE_Y + QV_LAKE_RADIUS);
    KbxWeatherGroup* dusk = env.m_weather.AddGroup("hills");
    dusk->m_fRange = 1000.0f;
    env.m_weather.AddArea(dusk, 5120.0f, 5120.0f, 10240.0f, 10240.0f);

    // The standard fixes this engine's sequence, and the draws are reduced with % rather than with
    // library distributions, whose results may differ between implementations.
    std::mt19937 random(QV_SCENE_SEED);
    for (int32_t row = 0; row < scene.GetHeight(); ++row)
        for (int32_t column = 0; column < scene.GetWidth(); ++column)
            if (auto* block = dynamic_cast<KbxBlockGraph*>(scene.GetBlockByIndex(column, row)))
                BuildBlock(scene, *block, random);
    // A block built before its right or bottom neighbour took that neighbour's
    // edge while it was still flat; the neighbour's build gave it the real one.
    // Bounds are taken again now that every edge holds its final heights.
    for (int32_t row = 0; row < scene.GetHeight(); ++row)
        for (int32_t column = 0; column < scene.GetWidth(); ++column)
            if (auto* block = dynamic_cast<KbxBlockGraph*>(scene.GetBlockByIndex(column, row)))
                block->UpdateAllCellBounds();
}

// Returns false with the reason in error, which may be null; on success error is left as it was.
bool qvWriteSampleScene(const std::string& dataDir, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    const std::string dir = Join(Join(dataDir, "scene"), "sample");
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // Tests ec and not the return value, which is also false when the folder already exists.
    if (ec) return fail("cannot make " + dir + ": " + ec.message());
    qv_base::QvFile* fs = qv_base::qvGetEngineFileSystem();
    if (fs == nullptr) return fail("no file system");
    QvSceneWorld scene;
    // From here on a failure clears ok instead of returning, so that control still reaches the
    // unloading and Release below.
    bool ok = scene.Attach(nullptr) &&
              scene.AllocBlockMaps(QV_WORLD_SIDE, QV_WORLD_SIDE, QV_WORLD_ORIGIN, QV_WORLD_ORIGIN) &&
              scene.SetFileName(Join(dir, "sample.scn").c_str());
    scene.m_dwVersion = KBX_SCENE_VERSION;
    for (int32_t row = 0; ok && row < QV_WORLD_SIDE; ++row) {
        for (int32_t column = 0; ok && column < QV_WORLD_SIDE; ++column) {
            KbxBlockMap* record = scene.GetBlockMapByIndex(column, row);
            char name[32];
            std::snprintf(name, sizeof(name), "sample_%d_%d", column, row);
            // Ids start at 1 and run along the rows; the last one, side * side, has to fit in a
            // byte.
            record->m_byId = uint8_t(1 + row * QV_WORLD_SIDE + column);
            record->SetName(name);
            record->SetFileName(name);
            record->m_pBlock = scene.CreateBlock(record);
            ok = record->m_pBlock != nullptr;
            // Answers the block's modified flag, which no block of this system keeps.
            if (ok) (void)record->m_pBlock->CreateEmpty(0, column - QV_WORLD_ORIGIN, row - QV_WORLD_ORIGIN);
        }
    }
    std::string why;
    if (ok) {
        qvBuildSampleScene(scene);
        KbxSceneDocGraph doc(&scene, &scene.env);
        // The comma makes both assignments one statement, so the reason is set only when saving
        // fails.
        if (!doc.SaveSceneFile(Join(dir, "sample.scn").c_str())) ok = false, why = "cannot write sample.scn";
    }
    // The graph and extra files; the base files are the walk cells' generator's.
    for (int32_t i = 0; ok && i < QV_WORLD_SIDE * QV_WORLD_SIDE; ++i) {
        KbxBlockMap* record = scene.GetBlockMapByIndex(i % QV_WORLD_SIDE, i / QV_WORLD_SIDE);
        KbxBlockDocGraph doc(static_cast<KbxBlockGraph*>(record->m_pBlock));
        const std::string stem = Join(dir, record->GetFileName());
        // The extra file is tried only after the graph file succeeded, and the first failure ends
        // the loop. Files already written stay in place.
        ok = qv_base::qvWriteFileSafely(*fs, (stem + ".blc").c_str(), true,
                                        [&](qv_base::QvArchive& a) { return doc.SerializeGraph(&a, true, true); }) &&
             qv_base::qvWriteFileSafely(*fs, (stem + ".ble").c_str(), true,
                                        [&](qv_base::QvArchive& a) { return doc.SerializeExtra(&a); });
        if (!ok) why = "cannot write the graph files of " + stem;
    }
    // Does not test ok, as blocks made before a failure need unloading too; the null check covers
    // records that were not allocated.
    for (int32_t i = 0; i < QV_WORLD_SIDE * QV_WORLD_SIDE; ++i) {
        KbxBlockMap* record = scene.GetBlockMapByIndex(i % QV_WORLD_SIDE, i / QV_WORLD_SIDE);
        if (record != nullptr) record->UnloadBlock();
    }
    scene.Release();
    // An empty reason means that a step before saving failed: attaching, allocating, naming the
    // file or creating a block.
    return ok ? true : fail(why.empty() ? "cannot build the scene" : why);
}
