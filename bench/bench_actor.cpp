// CPU skinning in bone influences per millisecond (goal: 100 actors of 3,000
// vertices with 2 influences each, 600,000 influences, within 2 ms on one
// core), against a flat-array anchor doing the same products; the unpacking
// of vertex-animated frames in vertices per millisecond; and 100 sample
// actors updated, skinned and drawn a frame on llvmpipe.
#include "qv_actor.h"
#include "qv_actor_instance.h"
#include "qv_base_events.h"
#include "qv_bench.h"
#include "qv_d3d8_bench_direct.h"
#include "qv_engine_actor.h"
#include "qv_object.h"
#include "qv_skin.h"
#include "qv_skin_instance.h"
#include "qv_window.h"
#include "qvg_device_d3d8.h"
#include "qvg_texture.h"

#include "bench_paired.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

using namespace qv_base;

namespace {

constexpr int ACTORS = 100;
constexpr int VERTICES = 3000;
constexpr int BONES = 22;
constexpr int INFLUENCES = 2;

// The engine's generator, so that every run sees the same data.
struct Lcg {
    // Fixed seeds (7 for the rig, 11 for the vertex frames) start the sequence. Next steps it and
    // takes bits 16 to 30, so the result is one of 32,768 values from 0 to 1, with both ends
    // included.
    uint32_t state;
    float Next() {
        state = state * 214013u + 2531011u;
        return float((state >> 16) & 0x7FFF) / 32767.0f;
    }
};

void FillBones(QV_Actor& actor, Lcg& rng) {
    actor.m_vecBones.resize(BONES);
    for (SBone& bone : actor.m_vecBones) {
        QvMatrix12 x, z;
        x.SetRotationX(rng.Next() * 6.28f);
        z.SetRotationZ(rng.Next() * 6.28f);
        x.Multiply(bone.m_matCurrent, z);
        // Row 3 is the translation, the m[9] to m[11] that the flat anchor adds. It is set after
        // the rotations have been combined, so the product cannot overwrite it.
        bone.m_matCurrent.Row(3).Set(rng.Next() * 100, rng.Next() * 100, rng.Next() * 100);
    }
}

// A hundred skins share the bones of one actor, and outputs[a] is the buffer of skins[a]. The
// skins are linked to the address of the actor member, so a Rig must stay where it was built. The
// actor is declared first and is therefore destroyed after the skins.
struct Rig {
    QV_Actor actor;
    std::vector<std::unique_ptr<QV_SkelSkin>> skins;
    std::vector<std::vector<SSkinVertex>> outputs;

    Rig() {
        Lcg rng{7};
        FillBones(actor, rng);
        for (int a = 0; a < ACTORS; ++a) {
            auto skin = std::make_unique<QV_SkelSkin>();
            skin->m_vecVertices.resize(VERTICES);
            for (SSkelVertex& v : skin->m_vecVertices) {
                // The influences below carry (0, 1, 0) instead. Skinning without normals must
                // leave this stored normal in the output, which Matches compares exactly.
                v.m_vNormal.Set(0, 0, 1);
                for (int i = 0; i < INFLUENCES; ++i) {
                    SBoneInfluence influence;
                    // Next can return exactly 1, hence BONES - 1: 1.0 gives bone 21, the last of
                    // the 22, and 0.5 gives 10. The two influences of a vertex may name the same
                    // bone.
                    influence.m_byBone = uint8_t(int(rng.Next() * (BONES - 1)));
                    // The weights of a vertex add up to 1, so its position is the mean of its two
                    // transformed points and the bones' translations are not scaled.
                    influence.m_fWeight = 1.0f / INFLUENCES;
                    influence.m_vPosition.Set(rng.Next() * 10, rng.Next() * 10, rng.Next() * 10);
                    influence.m_vNormal.Set(0, 1, 0);
                    v.m_vecInfluences.push_back(influence);
                }
            }
            if (!skin->LinkActor(&actor)) std::abort();
            outputs.emplace_back();
            // Fills the buffer once here, outside any timed loop; the benchmarks then have
            // ComputeFrame write into the same vector again and again.
            skin->GetVertices(outputs.back());
            skins.push_back(std::move(skin));
        }
    }
};

// Built on the first call and kept for the whole process, so the three skinning benchmarks pay for
// the setup once, outside their loops. They also overwrite the same output buffers.
Rig& SharedRig() {
    static Rig rig;
    return rig;
}

void SetRates(benchmark::State& state, double perIteration, const char* name) {
    // The library multiplies the value by the iterations and divides by the seconds; the division
    // by 1000 turns that into a rate per millisecond. For example, 600,000 influences become 600,
    // and at 2 ms an iteration 600 / 0.002 gives 300,000 per ms.
    state.counters[name] = benchmark::Counter(perIteration / 1000.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SkelSkinning(benchmark::State& state) {
    Rig& rig = SharedRig();
    const bool normals = state.range(0) != 0;
    float alpha = 0;
    for (auto _ : state) {
        for (int a = 0; a < ACTORS; ++a) {
            rig.skins[size_t(a)]->ComputeFrame(0, rig.outputs[size_t(a)], alpha, normals);
            // Handing out the pointer makes the buffer visible to the compiler's optimiser as
            // used; the ClobberMemory after the loop then forces the writes to it to count.
            // Without the pair the skinning could be dropped as unread work.
            benchmark::DoNotOptimize(rig.outputs[size_t(a)].data());
        }
        benchmark::ClobberMemory();
    }
    SetRates(state, double(ACTORS) * VERTICES * INFLUENCES, "influences_per_ms");
}
// Argument 0 skins positions only, the case the flat anchor matches; argument 1 asks for normals
// too.
BENCHMARK(BM_SkelSkinning)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same products over flat arrays of indices, weights and positions,
// written as the skin writes them without normals: the position and the
// vertex's stored normal into vertices of the same 32 bytes. Both sides of
// the pair then move the same bytes, so that a run whose memory traffic is
// slowed by the machine's other work slows both alike.
struct FlatAnchor {
    struct Flat {
        uint8_t bone;
        float weight, x, y, z;
    };
    std::vector<Flat> flat;
    std::vector<QvVector3> normals;   // one a vertex
    std::vector<SSkinVertex> out;

    // Copies in the order skin, vertex, influence, which is the order Run walks and Matches
    // compares. No influence count is stored, so each vertex must have exactly INFLUENCES of them
    // or every later vertex would read its neighbour's records.
    explicit FlatAnchor(const Rig& rig) : out(size_t(ACTORS) * VERTICES) {
        for (const auto& skin : rig.skins) {
            for (const SSkelVertex& v : skin->m_vecVertices) {
                normals.push_back(v.m_vNormal);
                for (const SBoneInfluence& i : v.m_vecInfluences) {
                    flat.push_back({i.m_byBone, i.m_fWeight, i.m_vPosition.x, i.m_vPosition.y, i.m_vPosition.z});
                }
            }
        }
    }
    void Run(const Rig& rig) {
        const Flat* f = flat.data();
        SSkinVertex* o = out.data();
        for (size_t v = 0; v < size_t(ACTORS) * VERTICES; ++v, ++o) {
            float px = 0, py = 0, pz = 0;
            for (int k = 0; k < INFLUENCES; ++k, ++f) {
                // The matrices are read from the rig itself, not copied, so both sides of the pair
                // use the same bones.
                const float* m = rig.actor.m_vecBones[f->bone].m_matCurrent.m;
                // A row vector times a 4 by 3 matrix: m[0], m[3] and m[6] feed x, and m[9] is its
                // translation. With weight 0.5, point (1, 2, 3), no rotation and a translation of
                // 10 in x, this influence adds 0.5 * (1 + 10) = 5.5.
                px += f->weight * (f->x * m[0] + f->y * m[3] + f->z * m[6] + m[9]);
                py += f->weight * (f->x * m[1] + f->y * m[4] + f->z * m[7] + m[10]);
                pz += f->weight * (f->x * m[2] + f->y * m[5] + f->z * m[8] + m[11]);
            }
            o->m_vPosition.Set(px, py, pz);
            o->m_vNormal = normals[v];
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Whether the skins' last output is what the anchor wrote (the two do the
    // same work); products may be fused differently, hence the tolerance.
    bool Matches(const Rig& rig) const {
        const SSkinVertex* o = out.data();
        for (const auto& vertices : rig.outputs) {
            for (const SSkinVertex& v : vertices) {
                const QvVector3 d = v.m_vPosition - o->m_vPosition;
                // The tolerance grows with the size of the position, since rounding errors do. At
                // (50, 30, 20) the scale is 101 and the summed difference may reach 0.0101; the
                // leading 1 keeps the limit above zero near the origin.
                const float scale = 1.0f + std::fabs(o->m_vPosition.x) + std::fabs(o->m_vPosition.y) +
                                    std::fabs(o->m_vPosition.z);
                if (std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z) > 1e-4f * scale) return false;
                // Normals are copied on both sides without arithmetic, so they are compared
                // exactly. Outputs last written with normals on are not meant to pass here.
                if (!(v.m_vNormal == o->m_vNormal)) return false;
                ++o;
            }
        }
        return true;
    }
};

void BM_SkelSkinningFlatAnchor(benchmark::State& state) {
    Rig& rig = SharedRig();
    FlatAnchor anchor(rig);
    for (auto _ : state) anchor.Run(rig);
    SetRates(state, double(ACTORS) * VERTICES * INFLUENCES, "influences_per_ms");
}
BENCHMARK(BM_SkelSkinningFlatAnchor)->Unit(benchmark::kMillisecond);

// Skinning without normals and the flat anchor side by side in one run
// (goal: at most 1.15x the anchor).
void BM_SkelSkinningAgainstFlat(benchmark::State& state) {
    Rig& rig = SharedRig();
    FlatAnchor anchor(rig);
    float alpha = 0;
    qv_bench::RunPaired(
        state, 1, "x_flat", qv_bench::PairRatio::COST,
        [&] {
            for (int a = 0; a < ACTORS; ++a) {
                // Normals stay off because the anchor only copies them; turning them on would
                // compare different amounts of work.
                rig.skins[size_t(a)]->ComputeFrame(0, rig.outputs[size_t(a)], alpha, false);
                benchmark::DoNotOptimize(rig.outputs[size_t(a)].data());
            }
            benchmark::ClobberMemory();
        },
        [&] { anchor.Run(rig); });
    // Runs after the timing, on whatever each side wrote last. The bones never change between
    // passes, so it does not matter which pass that was. A mismatch fails the benchmark, as the
    // ratio would then compare unlike work.
    if (!anchor.Matches(rig)) state.SkipWithError("the skins and the anchor wrote different vertices");
}
BENCHMARK(BM_SkelSkinningAgainstFlat)->Unit(benchmark::kMillisecond);

void BM_VaUnpack(benchmark::State& state) {
    // Sets both per-frame flags together. The frames below hold normals and texture coordinates in
    // either case, so the two arguments differ only in the flags.
    const bool packed = state.range(0) != 0;
    QV_VaSkin skin;
    skin.m_bFrameNormals = packed;
    skin.m_bFrameTexCoords = packed;
    skin.m_vecBaseVertices.resize(VERTICES);
    Lcg rng{11};
    for (int f = 0; f < 30; ++f) {
        SVaFrame frame;
        for (int v = 0; v < VERTICES; ++v) {
            // x and y span -10,000 to 10,000 and z spans 0 to 20,000, all within the range of
            // int16_t.
            frame.m_vecPositions.push_back({int16_t(rng.Next() * 20000 - 10000), int16_t(rng.Next() * 20000 - 10000),
                                            int16_t(rng.Next() * 20000)});
            frame.m_vecNormals.push_back(SVaNormal::Pack(QvVector3(rng.Next(), rng.Next(), rng.Next())));
            frame.m_vecTexCoords.push_back({uint8_t(rng.Next() * 255), uint8_t(rng.Next() * 255)});
        }
        skin.m_vecFrames.push_back(frame);
    }
    std::vector<SSkinVertex> vertices;
    skin.GetVertices(vertices);
    float alpha = 0;
    int frame = 0;
    for (auto _ : state) {
        skin.ComputeFrame(float(frame), vertices, alpha, true);
        // Steps through whole frame numbers and wraps from 29 to 0, so the index stays within the
        // 30 frames and successive iterations unpack different data.
        frame = (frame + 1) % 30;
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
    SetRates(state, double(VERTICES), "vertices_per_ms");
}
BENCHMARK(BM_VaUnpack)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

// ---- 100 sample actors a frame on llvmpipe -----------------------------------
// Each frame advances 100 instances of the sample actor walking (pose, bones,
// CPU skinning), then draws them through the Direct3D 8-style device; the
// frame times give the 50th, 90th and 99th percentiles. The yardstick draws
// as many triangles (as small quads, two triangles each) with a minimal
// program calling OpenGL directly; it issues one draw per quad where the
// actors issue one per subset, so it bounds the cost of the triangles from
// above rather than matching the batching.

namespace {

constexpr int VIEW_WIDTH = 160;
constexpr int VIEW_HEIGHT = 120;

// Sorts the caller's samples in place, so their time order is lost. With no samples the counters
// are left unset.
void SetPercentiles(benchmark::State& state, std::vector<double>& ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    // Picks a sample without interpolating: of 10 samples, 0.50 takes index 5 and 0.99 takes index
    // 9, the slowest. The min keeps a q of 1.0 from reading past the end.
    auto at = [&ms](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p90_ms"] = at(0.90);
    state.counters["p99_ms"] = at(0.99);
}

// The constructor returns early on failure and leaves ok false, so callers must test ok before
// Frame. The instance pointers are not owned here: they go back through the engine, which the
// destructor does before the device goes.
struct ActorScene {
    qv_graph::QvWin32Window window;
    std::unique_ptr<qv_graph_dx8::QvgDeviceD3D8> device;
    std::unique_ptr<QV_ObjectData> actor;
    std::unique_ptr<QvEngineActor> engine;
    std::vector<QV_ActorInstance*> instances;
    int triangles = 0;
    bool ok = false;

    ActorScene() {
        // A static initialiser, so the systems start once per process even though a scene is built
        // each time a benchmark function is called.
        static const bool systems = [] {
            qvEventSystemStartup();
            qvObjectSystemInit();
            return true;
        }();
        (void)systems;
        std::ifstream file(QV_DATA_DIR "/actor/hero.qva", std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        actor.reset(qvReadObjectDataFromMemory(bytes.data(), bytes.size()));
        // A failed load and an object of another type both end as null here, since a dynamic_cast
        // of null is null.
        auto* typed = dynamic_cast<QV_Actor*>(actor.get());
        if (typed == nullptr) return;
        typed->m_byOrigin = QV_ObjectData::ORIGIN_UNPOOLED;
        window.m_rcClient = {0, 0, VIEW_WIDTH, VIEW_HEIGHT};
        device = std::make_unique<qv_graph_dx8::QvgDeviceD3D8>();
        device->SetRenderWindow(&window);
        if (!device->CreateDevice()) return;
        if (qv_graph::QvgTexture* textures = device->GetTextureManager()) {
            textures->Init(device.get(), nullptr);
            textures->AddSearchPath(QV_DATA_DIR "/actor");
        }
        engine = std::make_unique<QvEngineActor>();
        if (!engine->Init(nullptr)) return;
        for (int i = 0; i < ACTORS; ++i) {
            auto* instance = dynamic_cast<QV_ActorInstance*>(engine->CreateInstanceFromData(0, typed));
            if (instance == nullptr || !instance->Create(device.get(), nullptr)) return;
            // A grid of 10 columns and 10 rows, 60 units apart: x runs from -270 to 270 and z from
            // 0 back to -540. Actor 37 stands in column 7, row 3, at x 150 and z -180.
            instance->SetPosition(float(i % 10) * 60.0f - 270.0f, 0.0f, float(i / 10) * -60.0f);
            // The last argument runs from 1.00 to 1.99, a different value for each actor.
            instance->PlayPose("walk", true, 1.0f + 0.01f * float(i));
            instances.push_back(instance);
        }
        // The instances share one actor's data, so the first is counted and multiplied by ACTORS.
        // The list cannot be empty here, as any failure above has already returned.
        for (QV_SkinInstance* skin : instances[0]->GetSkins()) {
            for (const SSkinSubset& subset : skin->GetSkin()->m_vecSubsets) {
                triangles += int(subset.m_vecIndices.size() / 3) * ACTORS;
            }
        }
        SetCamera();
        ok = true;
    }
    void SetCamera() {
        QvMatrix16 view;
        view.SetIdentity();
        // Looks at z -270, the middle of the grid's depth. The farthest actors stand about 1,023
        // units from the eye, inside the projection's 3,000.
        view.SetLookAtRH(QvVector3(0, 300, 400), QvVector3(0, 50, -270), QvVector3(0, 1, 0));
        QvMatrix16 projection;
        projection.SetIdentity();
        // The casts matter: 160 / 120 in integers would give 1 instead of 1.33.
        projection.SetPerspective(0.8f, float(VIEW_WIDTH) / float(VIEW_HEIGHT), 10.0f, 3000.0f);
        device->SetTransform(qv_graph::QVGTS_VIEW, &view);
        device->SetTransform(qv_graph::QVGTS_PROJECTION, &projection);
        qv_graph::QvgLight sun;
        sun.iType = qv_graph::QVGLIGHT_DIRECTIONAL;
        sun.fDiffuseR = sun.fDiffuseG = sun.fDiffuseB = 1.0f;
        sun.vDirection = QvVector3(-0.4f, -1.0f, -0.3f);
        device->SetLight(0, &sun);
        device->EnableLighting(true);
    }
    void Frame() {
        // A fixed step, so the animation advances equally per frame however long the frame took to
        // compute.
        engine->Update(33);
        if (!device->BeginScene()) return;
        device->Clear(false, true, true, 0xFF203040, 1.0f, 0);
        for (QV_ActorInstance* instance : instances) instance->Render(device.get(), 2);
        for (QV_ActorInstance* instance : instances) instance->Render(device.get(), 1);
        (void)device->EndScene();
        // GL may return from draw calls before the pixels exist, and reading them back waits for
        // that. The rasterising therefore falls within the caller's timing, as does the copy of
        // 19,200 pixels.
        std::vector<uint32_t> pixel;
        (void)device->m_pd3dDevice->ReadBackBuffer(pixel);   // the frame is finished
    }
    // Also runs for a half-built scene, hence the null tests. Instances are released first, while
    // the engine and the device they were created with still exist; then the engine, the textures
    // and the device follow. The actor data and the window are members, freed after this body.
    ~ActorScene() {
        if (engine) {
            for (QV_ActorInstance* instance : instances) engine->ReleaseInstance(instance);
            engine->Shutdown();
        }
        engine.reset();
        if (device) {
            if (qv_graph::QvgTexture* textures = device->GetTextureManager()) textures->Shutdown();
            device->DestroyDevice();
        }
    }
};

void BM_HundredActorsFrame(benchmark::State& state) {
    ActorScene scene;
    if (!scene.ok) {
        state.SkipWithError("no GL context or no sample actor");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        // Each frame is timed separately because the percentiles need single samples, while the
        // library reports only a time averaged over the iterations.
        const auto start = std::chrono::steady_clock::now();
        scene.Frame();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["triangles"] = scene.triangles;
    SetPercentiles(state, ms);
}
BENCHMARK(BM_HundredActorsFrame)->Unit(benchmark::kMillisecond)->MinTime(qv_bench::MinTime(2.0));

void BM_HundredActorsDirectGl(benchmark::State& state) {
    int triangles = 0;
    {
        // Built only to learn the triangle count. The inner block destroys the scene and its
        // device before the direct GL program is created.
        ActorScene scene;
        if (!scene.ok) {
            state.SkipWithError("no GL context or no sample actor");
            return;
        }
        triangles = scene.triangles;
    }
    std::unique_ptr<QvD3DDirectGlBench> direct = QvD3DDirectGlBench::Create(VIEW_WIDTH, VIEW_HEIGHT);
    if (!direct) {
        state.SkipWithError("no GL context");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The count is a multiple of ACTORS, so it is even and halving it into quads loses no
        // triangle.
        benchmark::DoNotOptimize(direct->DrawQuads(triangles / 2, 3.0f, false));
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["triangles"] = triangles;
    SetPercentiles(state, ms);
}
BENCHMARK(BM_HundredActorsDirectGl)->Unit(benchmark::kMillisecond)->MinTime(qv_bench::MinTime(2.0));

}  // namespace
