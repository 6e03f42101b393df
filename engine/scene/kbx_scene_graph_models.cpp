// The queries that reach into library models: walkable model parts under a
// point, the walkable geometry of models for the gathered ground, and the
// pick of the presentation's registered objects.
#include "kbx_block_graph.h"
#include "kbx_model.h"
#include "kbx_obj_kinds.h"
#include "kbx_object_library.h"
#include "kbx_scene_graph.h"
#include "qv_actor_instance.h"
#include "qv_skin.h"
#include "qv_skin_instance.h"
#include "qvm_collision.h"
#include "qvm_matrix.h"

#include <algorithm>
#include <cmath>

using qv_base::QvMatrix16;
using qv_base::QvVector3;

namespace {

// The loaded library model an object of a map cell is, or null (dummies
// stand for objects their own block files).
const KbxObjModel* LoadedModel(const KbxObject* object) {
    // The kind and the model flag are cheap rejections before the dynamic_cast. A non-null result
    // has an actor, so callers dereference GetActor() without testing it again.
    if (object == nullptr || object->m_iKind != KBX_KIND_ACTOR || object->m_bIsModel == 0) return nullptr;
    const auto* model = dynamic_cast<const KbxObjModel*>(object);
    return model != nullptr && model->GetActor() != nullptr ? model : nullptr;
}

int32_t Clamp(int32_t value, int32_t lo, int32_t hi) { return std::max(lo, std::min(value, hi)); }

}  // namespace

// Moves the segment into the actor's own space instead of moving every vertex to the world. An
// affine transform keeps ratios along a line, so the t found there (0 at from, 1 at to) also holds
// in world space, even for a scaled actor. On a miss, t and normal are left untouched.
bool KbxActorSkinHit(const qv_base::QV_ActorInstance& actor, const qv_base::QV_SkinInstance& skin,
                     const QvVector3& from, const QvVector3& to, float* t, QvVector3* normal, bool twoSided) {
    if (skin.GetSkin() == nullptr) return false;
    const QvMatrix16 world(actor.GetWorldMatrix());
    QvMatrix16 inverse = world;
    // A flattened actor has no inverse and counts as not hit.
    if (!inverse.InvertChecked()) return false;
    QvVector3 a, b;
    qv_base::qvmTransformPoint(a, from, inverse);
    qv_base::qvmTransformPoint(b, to, inverse);
    // Deliberately not normalised: its length makes the hit value a fraction of the segment, which
    // the 0 to 1 range test below relies on.
    const QvVector3 d = b - a;
    const std::vector<qv_base::SSkinVertex>& vertices = skin.GetVertices();
    bool found = false;
    float best = 0.0f;
    QvVector3 bestNormal;
    // The nearest hit on the segment: a triangle behind or beyond it does not
    // hide one inside it.
    for (const qv_base::SSkinSubset& subset : skin.GetSkin()->m_vecSubsets) {
        const std::vector<uint16_t>& idx = subset.m_vecIndices;
        for (size_t i = 0; i + 2 < idx.size(); i += 3) {
            if (idx[i] >= vertices.size() || idx[i + 1] >= vertices.size() || idx[i + 2] >= vertices.size()) continue;
            const QvVector3& p0 = vertices[idx[i]].m_vPosition;
            const QvVector3* p1 = &vertices[idx[i + 1]].m_vPosition;
            const QvVector3* p2 = &vertices[idx[i + 2]].m_vPosition;
            float hit = 0.0f;
            bool met = qv_base::qvmIntersectRayTriangle(a, d, p0, *p1, *p2, &hit);
            if (!met && twoSided) {   // the back face: the same triangle wound the other way
                // Swaps the pointers, not the vertices, so the normal taken from them below faces
                // the side that was hit.
                std::swap(p1, p2);
                met = qv_base::qvmIntersectRayTriangle(a, d, p0, *p1, *p2, &hit);
            }
            if (!met || hit < 0.0f || hit > 1.0f) continue;
            if (found && hit >= best) continue;
            found = true;
            best = hit;
            bestNormal = (*p1 - p0).Cross(*p2 - p0);
        }
    }
    if (!found) return false;
    *t = best;
    // The cross product's length depends on the triangle's size, and no step here makes it a unit
    // vector.
    if (normal != nullptr) qv_base::qvmTransformNormal(*normal, bestNormal, actor.GetWorldMatrix());
    return true;
}

bool KbxModelWalkHit(const KbxObjModel& model, const QvVector3& from, const QvVector3& to, float* t,
                     QvVector3* normal) {
    const qv_base::QV_ActorInstance* actor = model.GetActor();
    return actor != nullptr && model.m_pPartWalk != nullptr &&
           KbxActorSkinHit(*actor, *model.m_pPartWalk, from, to, t, normal);
}

// Returns the world distance from origin to the hit, or -1 for none. Flag 0x80 takes precedence
// over 0x100: with both set, a model lacking a hit part is missed even if it has a walkable one.
float KbxPickModelPart(const KbxObject* object, const QvVector3& origin, const QvVector3& far, uint32_t flags) {
    const KbxObjModel* model = LoadedModel(object);
    if (model == nullptr) return -1.0f;
    const qv_base::QV_SkinInstance* part = (flags & 0x80u) != 0    ? model->m_pPartHit
                                           : (flags & 0x100u) != 0 ? model->m_pPartWalk
                                                                   : nullptr;
    float t = 0.0f;
    if (part == nullptr || !KbxActorSkinHit(*model->GetActor(), *part, origin, far, &t, nullptr)) return -1.0f;
    // t is a fraction of the segment: 0.16 of a 1000 unit segment gives a distance of 160.
    const QvVector3 d = (far - origin) * t;
    return std::sqrt(d.Dot(d));
}

// Returns 1 when the segment is clear and 0 when it is blocked; distance is written only when
// blocked.
float KbxRayTrackModel(KbxObject* object, const QvVector3& start, const QvVector3& end, uint32_t flags,
                       float* distance) {
    const KbxObjModel* model = LoadedModel(object);
    if (model == nullptr) return 1.0f;
    // Plants answer to flag 0x40 alone and other models to 0x2 alone.
    const uint32_t group = (model->m_wModelFlags & KbxObjModel::FLAG_PLANT) != 0 ? 0x40u : 0x2u;
    if ((flags & group) == 0) return 1.0f;
    if ((flags & 0x8000u) != 0 && (model->m_pEntry == nullptr || model->m_pEntry->m_bRayTest == 0)) return 1.0f;
    // Besides saving the triangle tests, this means skin geometry reaching outside the box blocks
    // only segments that also enter the box.
    if (!model->SegmentEntersBox(start, end)) return 1.0f;
    // The nearest triangle of any skin strictly inside the segment blocks it.
    const QvVector3 d = end - start;
    const float length = std::sqrt(d.Dot(d));
    bool blocked = false;
    float nearest = 0.0f;
    for (const qv_base::QV_SkinInstance* skin : model->GetActor()->GetSkins()) {
        float t = 0.0f;
        if (skin == nullptr || !KbxActorSkinHit(*model->GetActor(), *skin, start, end, &t, nullptr)) continue;
        const float at = t * length;
        // From z 300 down to z 100 the length is 200; a floor at z 140 gives t 0.8 and a distance
        // of 160, which blocks. A hit exactly on either end does not, and a segment of zero length
        // is clear.
        if (!(at > 0.0f && at < length) || (blocked && at >= nearest)) continue;
        blocked = true;
        nearest = at;
    }
    if (!blocked) return 1.0f;
    if (distance != nullptr) *distance = nearest;
    return 0.0f;
}

// Looks up to 100 units straight down from position, in the one map cell containing it. The first
// model in the cell's list that is hit answers; heights of different models are not compared.
bool KbxBlockGraph::GetModelWalkHeight(const QvVector3& position, float* height, QvVector3* normal) const {
    const float fx = (position.x - GetOriginX()) / float(KBX_MAP_CELL_SIZE);
    const float fy = (position.y - GetOriginY()) / float(KBX_MAP_CELL_SIZE);
    if (!std::isfinite(fx) || !std::isfinite(fy) || !std::isfinite(position.z)) return false;
    const int32_t last = KBX_MAP_CELLS_PER_BLOCK - 1;
    // The float is limited before the cast because converting an out-of-range float to an integer
    // is undefined. Points outside the block then use the nearest border cell.
    const int32_t mx = Clamp(int32_t(std::clamp(fx, -1.0f, float(last + 1))), 0, last);
    const int32_t my = Clamp(int32_t(std::clamp(fy, -1.0f, float(last + 1))), 0, last);
    const QvVector3 below(position.x, position.y, position.z - 100.0f);
    for (const KbxObject* object : m_aMapCells[my * KBX_MAP_CELLS_PER_BLOCK + mx].m_vecObjects) {
        const KbxObjModel* model = LoadedModel(object);
        float t = 0.0f;
        // From z 200 a floor at z 140 is hit at t 0.6, and 200 - 100 * 0.6 gives back 140.
        if (model == nullptr || !KbxModelWalkHit(*model, position, below, &t, normal)) continue;
        *height = position.z - 100.0f * t;
        return true;
    }
    return false;
}

// Appends to buffers that may already hold geometry: both counts are running totals, read as the
// starting offsets and advanced per model. Either buffer may be null, and then its data is only
// counted. False means a model did not fit; the counts then still cover just the earlier, complete
// models.
bool KbxGatherModelGeometry(KbxBlockGraph& block, int32_t x0, int32_t y0, int32_t x1, int32_t y1, float* vertices,
                            int32_t* vertexCount, int32_t vertexCapacity, uint16_t* indices, int32_t* indexCount,
                            int32_t indexCapacity, float lift) {
    const int32_t last = KBX_MAP_CELLS_PER_BLOCK - 1;
    // A range wholly outside the block becomes empty, which adds nothing and returns true.
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, last), y1 = std::min(y1, last);
    int32_t& v = *vertexCount;
    int32_t& i = *indexCount;
    for (int32_t my = y0; my <= y1; ++my) {
        for (int32_t mx = x0; mx <= x1; ++mx) {
            for (KbxObject* object : block.GetMapCell(mx, my).m_vecObjects) {
                const KbxObjModel* model = LoadedModel(object);
                // A model filed in several cells is added once. The mark is tested last, so
                // objects without a walkable part are not marked.
                if (model == nullptr || model->m_pPartWalk == nullptr || !object->MarkVisited()) continue;
                const qv_base::QV_SkinInstance& part = *model->m_pPartWalk;
                const qv_base::QV_Skin* skin = part.GetSkin();
                if (skin == nullptr) continue;
                const std::vector<qv_base::SSkinVertex>& source = part.GetVertices();
                // The cap avoids overflow in the conversion, yet stays one above the 65536 limit
                // so that an oversized skin is still refused below.
                const auto count = int32_t(std::min<size_t>(source.size(), 65537));
                // Whole triangles inside the vertex list only.
                int32_t triangles = 0;
                for (const qv_base::SSkinSubset& subset : skin->m_vecSubsets)
                    for (size_t k = 0; k + 2 < subset.m_vecIndices.size(); k += 3)
                        if (std::max({subset.m_vecIndices[k], subset.m_vecIndices[k + 1],
                                      subset.m_vecIndices[k + 2]}) < source.size())
                            ++triangles;
                // Checked before anything is written, so no model is stored in part. With 64
                // vertices present and 4 to add, a capacity of 67 fails and the count stays 64.
                // The 65536 limit keeps each index within 16 bits.
                if (v + count > vertexCapacity || v + count > 65536 || i + 3 * triangles > indexCapacity) return false;
                const QvMatrix16 world(model->GetActor()->GetWorldMatrix());
                if (vertices != nullptr) {
                    // Vertices no triangle uses are copied too, which keeps the skin's own
                    // numbering valid after adding a single offset.
                    for (int32_t k = 0; k < count; ++k) {
                        QvVector3 p;
                        qv_base::qvmTransformPoint(p, source[size_t(k)].m_vPosition, world);
                        float* out = vertices + size_t(v + k) * 3;
                        out[0] = p.x, out[1] = p.y, out[2] = p.z + lift;
                    }
                }
                for (const qv_base::SSkinSubset& subset : skin->m_vecSubsets) {
                    const std::vector<uint16_t>& idx = subset.m_vecIndices;
                    for (size_t k = 0; k + 2 < idx.size(); k += 3) {
                        // Must match the condition of the counting loop above, or the index count
                        // would differ from the one checked against the capacity.
                        if (std::max({idx[k], idx[k + 1], idx[k + 2]}) >= source.size()) continue;
                        if (indices != nullptr)
                            for (size_t c = 0; c < 3; ++c) indices[i + int32_t(c)] = uint16_t(v + idx[k + c]);
                        i += 3;
                    }
                }
                // Advanced only after the indices, which use the old value as their base: index 2
                // of a model starting at 64 becomes 66.
                v += count;
            }
        }
    }
    return true;
}

// height is both input and output: it gives the z to search down from and receives the surface
// found. It keeps its input value when the search fails.
bool KbxSceneGraph::GetModelWalkHeight(float x, float y, float* height, QvVector3* normal) {
    KbxBlockGraph* block = GraphAt(x, y);
    if (block == nullptr) return false;
    // A start below 1 means no height was given. The search then begins at 2040 and, reaching 100
    // units down, finds only surfaces from 1940 up.
    const float start = *height < 1.0f ? 2040.0f : *height;
    float found = 0.0f;
    if (!block->GetModelWalkHeight(QvVector3(x, y, start), &found, normal)) return false;
    *height = found;
    return true;
}

// Returns the first registered object whose box is met, in the map's order and not by distance. 0
// means none, so it cannot serve as an object's id.
int32_t KbxSceneGraph::PickDynamicObject(const QvVector3& origin, const QvVector3& direction) const {
    // The reach is 10000 units only for a direction of unit length, as it scales with the vector.
    const QvVector3 far = origin + direction * 10000.0f;
    for (const auto& [id, object] : m_mapDynamic) {
        if (object != nullptr && object->SegmentEntersBox(origin, far)) return id;
    }
    return 0;
}
