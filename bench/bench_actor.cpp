// CPU skinning in bone influences per millisecond (goal: 100 actors of 3,000
// vertices with 2 influences each, 600,000 influences, within 2 ms on one
// core), against a flat-array anchor doing the same products; and the
// unpacking of vertex-animated frames in vertices per millisecond.
#include "qv_actor.h"
#include "qv_skin.h"

#include <benchmark/benchmark.h>

#include <cmath>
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
        bone.m_matCurrent.Row(3).Set(rng.Next() * 100, rng.Next() * 100, rng.Next() * 100);
    }
}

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
                v.m_vNormal.Set(0, 0, 1);
                for (int i = 0; i < INFLUENCES; ++i) {
                    SBoneInfluence influence;
                    influence.m_byBone = uint8_t(int(rng.Next() * (BONES - 1)));
                    influence.m_fWeight = 1.0f / INFLUENCES;
                    influence.m_vPosition.Set(rng.Next() * 10, rng.Next() * 10, rng.Next() * 10);
                    influence.m_vNormal.Set(0, 1, 0);
                    v.m_vecInfluences.push_back(influence);
                }
            }
            if (!skin->LinkActor(&actor)) std::abort();
            outputs.emplace_back();
            skin->GetVertices(outputs.back());
            skins.push_back(std::move(skin));
        }
    }
};

Rig& SharedRig() {
    static Rig rig;
    return rig;
}

void SetRates(benchmark::State& state, double perIteration, const char* name) {
    state.counters[name] = benchmark::Counter(perIteration / 1000.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SkelSkinning(benchmark::State& state) {
    Rig& rig = SharedRig();
    const bool normals = state.range(0) != 0;
    float alpha = 0;
    for (auto _ : state) {
        for (int a = 0; a < ACTORS; ++a) {
            rig.skins[size_t(a)]->ComputeFrame(0, rig.outputs[size_t(a)], alpha, normals);
            benchmark::DoNotOptimize(rig.outputs[size_t(a)].data());
        }
        benchmark::ClobberMemory();
    }
    SetRates(state, double(ACTORS) * VERTICES * INFLUENCES, "influences_per_ms");
}
BENCHMARK(BM_SkelSkinning)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same products over flat arrays of indices, weights and positions.
void BM_SkelSkinningFlatAnchor(benchmark::State& state) {
    Rig& rig = SharedRig();
    struct Flat {
        uint8_t bone;
        float weight, x, y, z;
    };
    std::vector<Flat> flat;
    for (const auto& skin : rig.skins) {
        for (const SSkelVertex& v : skin->m_vecVertices) {
            for (const SBoneInfluence& i : v.m_vecInfluences) {
                flat.push_back({i.m_byBone, i.m_fWeight, i.m_vPosition.x, i.m_vPosition.y, i.m_vPosition.z});
            }
        }
    }
    std::vector<float> out(size_t(ACTORS) * VERTICES * 3);
    for (auto _ : state) {
        const Flat* f = flat.data();
        float* o = out.data();
        for (size_t v = 0; v < size_t(ACTORS) * VERTICES; ++v, o += 3) {
            float px = 0, py = 0, pz = 0;
            for (int k = 0; k < INFLUENCES; ++k, ++f) {
                const float* m = rig.actor.m_vecBones[f->bone].m_matCurrent.m;
                px += f->weight * (f->x * m[0] + f->y * m[3] + f->z * m[6] + m[9]);
                py += f->weight * (f->x * m[1] + f->y * m[4] + f->z * m[7] + m[10]);
                pz += f->weight * (f->x * m[2] + f->y * m[5] + f->z * m[8] + m[11]);
            }
            o[0] = px;
            o[1] = py;
            o[2] = pz;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetRates(state, double(ACTORS) * VERTICES * INFLUENCES, "influences_per_ms");
}
BENCHMARK(BM_SkelSkinningFlatAnchor)->Unit(benchmark::kMillisecond);

void BM_VaUnpack(benchmark::State& state) {
    const bool packed = state.range(0) != 0;
    QV_VaSkin skin;
    skin.m_bFrameNormals = packed;
    skin.m_bFrameTexCoords = packed;
    skin.m_vecBaseVertices.resize(VERTICES);
    Lcg rng{11};
    for (int f = 0; f < 30; ++f) {
        SVaFrame frame;
        for (int v = 0; v < VERTICES; ++v) {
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
        frame = (frame + 1) % 30;
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
    SetRates(state, double(VERTICES), "vertices_per_ms");
}
BENCHMARK(BM_VaUnpack)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
