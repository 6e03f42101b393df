/*
 * Builds small static actors from fixed numbers and saves one file for each entry of the MODELS
 * table. An entry's build function fills a list of MeshBuilders, each owning one skin, and every
 * shape comes down to Triangle, which finds or makes the subset of its material and appends three
 * vertices. qvMakeModelData then adds the bones, the pose and the frame box, builds the actor,
 * moves the skins into it and saves it. The box has to be measured before the skins are released,
 * because a released builder holds nothing.
 */
#include "model_gen.h"

#include "qv_actor.h"
#include "qv_file.h"
#include "qv_material.h"
#include "qv_skin.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>

using namespace qv_base;

namespace {

constexpr float MODEL_PI = 3.14159265f;

struct Colour {
    const char* material;
    float r, g, b;
};

// One static skin under construction: vertices and one subset per material.
class MeshBuilder {
public:
    explicit MeshBuilder(const char* name) : m_skin(std::make_unique<QV_VaSkin>()) { m_skin->m_strName = name; }

    // A triangle with its face normal (front face counter-clockwise seen from outside).
    void Triangle(const Colour& colour, const QvVector3& a, const QvVector3& b, const QvVector3& c) {
        // The corner order decides which way the face looks: (0,0,0), (1,0,0), (0,1,0) gives the
        // normal (0,0,1), so the triangle faces up. Swapping two corners turns it over.
        QvVector3 n = (b - a).Cross(c - a);
        const float length = std::sqrt(n.Dot(n));
        // A triangle without area has a zero cross product. It keeps that zero normal instead of
        // dividing by zero.
        if (length > 0.0f) n = n * (1.0f / length);
        // The reference is good only until Subset adds another material, since the subsets live in
        // a vector that may move. It is therefore fetched again for each triangle.
        SSkinSubset& subset = Subset(colour);
        const QvVector3* corners[3] = {&a, &b, &c};
        const float uv[3][2] = {{0, 1}, {1, 1}, {0.5f, 0}};
        for (int32_t k = 0; k < 3; ++k) {
            SSkinVertex v;
            v.m_vPosition = *corners[k];
            v.m_vNormal = n;
            v.m_fU = uv[k][0];
            v.m_fV = uv[k][1];
            // The index is the vertex count before the push, so it names the vertex added next.
            // Triangles share no vertices, which keeps each face flat shaded. Indices have 16
            // bits, so one skin can address 65536 vertices at most.
            subset.m_vecIndices.push_back(uint16_t(m_skin->m_vecBaseVertices.size()));
            m_skin->m_vecBaseVertices.push_back(v);
        }
    }
    void Quad(const Colour& colour, const QvVector3& a, const QvVector3& b, const QvVector3& c, const QvVector3& d) {
        // The corners must go round the outline, counter-clockwise seen from outside. The cut runs
        // from a to c, so four corners that are not in one plane fold along that line.
        Triangle(colour, a, b, c);
        Triangle(colour, a, c, d);
    }
    // A prism (or a cone or frustum) of n sides around the z axis at (x, y)
    // from z0 (radius r0) to z1 (radius r1), closed at both ends, turned by phase.
    void Prism(const Colour& colour, float x, float y, int32_t sides, float z0, float r0, float z1, float r1,
               float phase = 0.0f) {
        const QvVector3 bottom(x, y, z0), top(x, y, z1);
        for (int32_t k = 0; k < sides; ++k) {
            // The angles are in radians. With 6 sides and no phase, side 0 spans 0 to 60 degrees
            // and side 5 ends at 360, which closes the ring.
            const float a0 = phase + 2.0f * MODEL_PI * float(k) / float(sides);
            const float a1 = phase + 2.0f * MODEL_PI * float(k + 1) / float(sides);
            const QvVector3 p0(x + r0 * std::cos(a0), y + r0 * std::sin(a0), z0);
            const QvVector3 p1(x + r0 * std::cos(a1), y + r0 * std::sin(a1), z0);
            const QvVector3 q0(x + r1 * std::cos(a0), y + r1 * std::sin(a0), z1);
            const QvVector3 q1(x + r1 * std::cos(a1), y + r1 * std::sin(a1), z1);
            // At r1 = 0 the points q0 and q1 both fall on top, so a quad and a cap would add
            // triangles without area. One side triangle is enough for a cone.
            if (r1 > 0.0f) {
                Quad(colour, p0, p1, q1, q0);
                Triangle(colour, top, q0, q1);
            } else {
                Triangle(colour, p0, p1, top);
            }
            // p1 comes before p0 here, the reverse of the top cap, so that the bottom faces down.
            Triangle(colour, bottom, p1, p0);
        }
    }
    void Box(const Colour& colour, const QvVector3& lo, const QvVector3& hi) {
        // Corners 0 to 3 go round the bottom counter-clockwise seen from above, and 4 to 7 lie
        // over them in the same order. The face lists below rely on this. lo must be below hi on
        // each axis, because one swapped axis turns the faces inward.
        const QvVector3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                                {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
        Quad(colour, c[4], c[5], c[6], c[7]);   // top
        Quad(colour, c[0], c[3], c[2], c[1]);   // bottom
        Quad(colour, c[0], c[1], c[5], c[4]);   // -y
        Quad(colour, c[1], c[2], c[6], c[5]);   // +x
        Quad(colour, c[2], c[3], c[7], c[6]);   // +y
        Quad(colour, c[3], c[0], c[4], c[7]);   // -x
    }
    // An upright blade: a quad seen from both sides (two faces back to back).
    void Blade(const Colour& colour, float x, float y, float angle, float width, float height) {
        // dx and dy are half the width along the blade's direction. The top edge keeps 0.3 of it:
        // a width of 24 at angle 0 runs from -12 to 12 at the ground and from -3.6 to 3.6 at the
        // top.
        const float dx = std::cos(angle) * width * 0.5f, dy = std::sin(angle) * width * 0.5f;
        const QvVector3 a(x - dx, y - dy, 0), b(x + dx, y + dy, 0), c(x + dx * 0.3f, y + dy * 0.3f, height),
            d(x - dx * 0.3f, y - dy * 0.3f, height);
        Quad(colour, a, b, c, d);
        // The same four corners in the opposite order give the opposite normal, so the blade also
        // shows from behind.
        Quad(colour, b, a, d, c);
    }
    // A help skin: a part a scene tests, drawn only with the engine's help switch.
    void MarkHelp() { m_skin->m_bHelp = true; }

    // Only widens the given bounds, so calls for several meshes add up to one common box. The
    // caller supplies the starting values.
    void Grow(QvVector3& lo, QvVector3& hi) const {
        for (const SSkinVertex& v : m_skin->m_vecBaseVertices) {
            for (int32_t a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], v.m_vPosition[a]);
                hi[a] = std::max(hi[a], v.m_vPosition[a]);
            }
        }
    }
    // The caller takes ownership and the builder is left without a skin. No other method may be
    // called on it afterwards, since they all use m_skin.
    QV_VaSkin* Release() { return m_skin.release(); }

private:
    // Materials are told apart by name alone. The first Colour with a name sets the values in this
    // skin, and a later one with the same name but other numbers would reuse them.
    SSkinSubset& Subset(const Colour& colour) {
        for (SSkinSubset& subset : m_skin->m_vecSubsets)
            if (subset.m_strMaterial == colour.material) return subset;
        SSkinSubset subset;
        subset.m_strMaterial = colour.material;
        m_skin->m_vecSubsets.push_back(subset);
        auto* material = new QV_MtlStandard();
        material->m_strName = colour.material;
        // Ambient and diffuse get the same colour. The material's other values stay as its
        // constructor left them.
        float* diffuse = material->m_baseValue.m_color.m_aDiffuse;
        float* ambient = material->m_baseValue.m_color.m_aAmbient;
        diffuse[0] = ambient[0] = colour.r;
        diffuse[1] = ambient[1] = colour.g;
        diffuse[2] = ambient[2] = colour.b;
        m_skin->m_pMaterialLib->AddMaterial(material);
        return m_skin->m_vecSubsets.back();
    }

    std::unique_ptr<QV_VaSkin> m_skin;
};

const Colour BARK{"bark", 0.45f, 0.30f, 0.18f};
const Colour BIRCH_BARK{"birch_bark", 0.90f, 0.88f, 0.82f};
const Colour NEEDLES{"needles", 0.13f, 0.38f, 0.16f};
const Colour LEAVES{"leaves", 0.42f, 0.62f, 0.22f};
const Colour GRASS{"grass", 0.35f, 0.60f, 0.20f};
const Colour PETALS{"petals", 0.92f, 0.80f, 0.20f};
const Colour STONE{"stone", 0.52f, 0.50f, 0.47f};
const Colour DARK_STONE{"dark_stone", 0.38f, 0.36f, 0.35f};
const Colour WOOD{"wood", 0.55f, 0.40f, 0.25f};
const Colour HELP{"help", 1.0f, 0.0f, 1.0f};

// A boulder of 8 corners pushed in and out by a fixed pattern.
void Rock(MeshBuilder& mesh, const Colour& colour, float size) {
    // The pattern is fixed, so two rocks of the same size have identical corners. The hit parts
    // below depend on that to match the visible stone.
    const float jitter[8] = {0.9f, 1.1f, 0.8f, 1.05f, 0.95f, 0.7f, 1.15f, 0.85f};
    QvVector3 c[8];
    for (int32_t k = 0; k < 8; ++k) {
        // The bits of k choose the corner: bit 0 the x side, bit 1 the y side, bit 2 top or
        // bottom.
        const float sx = (k & 1) ? 1.0f : -1.0f, sy = (k & 2) ? 1.0f : -1.0f, top = (k & 4) ? 1.0f : 0.0f;
        const float s = size * jitter[k];
        // The base lies a tenth of the size below the ground. For size 40, corner 0 has s = 36 and
        // lands at (-18, -16.2, -4), and corner 7 has s = 34 and lands at (17, 15.3, 19.8).
        c[k] = QvVector3(sx * s * 0.5f, sy * s * 0.45f, top * s * 0.7f - size * 0.1f);
    }
    const int32_t faces[6][4] = {{4, 5, 7, 6}, {0, 2, 3, 1}, {0, 1, 5, 4}, {1, 3, 7, 5}, {3, 2, 6, 7}, {2, 0, 4, 6}};
    for (const auto& f : faces) mesh.Quad(colour, c[f[0]], c[f[1]], c[f[2]], c[f[3]]);
}

// build is a plain function pointer, so the lambdas in the table cannot capture anything. They get
// an empty list and add the skins themselves.
struct Model {
    const char* file;
    void (*build)(std::vector<MeshBuilder>& skins);
    // A platform the character stages hang their character on: the height of
    // its standing point above the model's origin, where the bone "Box01"
    // goes. Negative: not a platform.
    float standing = -1.0f;
};

// The bone of a platform the stages attach the character to.
constexpr const char* PLATFORM_BONE = "Box01";

// The files are written in table order. The build functions address skins by index, because a
// reference to s[0] could dangle once emplace_back grows the vector.
const Model MODELS[] = {
    {"scene/actor/tree_pine.qva",
     [](std::vector<MeshBuilder>& s) {
         s.emplace_back("pine");
         s[0].Prism(BARK, 0, 0, 6, 0, 9, 90, 6);
         s[0].Prism(NEEDLES, 0, 0, 8, 60, 70, 170, 0);
         // The tiers overlap in height (60 to 170, 130 to 230, 190 to 280), so no gap shows
         // between them. The phase turns the middle one against its neighbours.
         s[0].Prism(NEEDLES, 0, 0, 8, 130, 55, 230, 0, 0.4f);
         s[0].Prism(NEEDLES, 0, 0, 8, 190, 38, 280, 0);
         // The hit part (what stops the camera and the hit tests): trunk and crown.
         s.emplace_back("hss_h");
         s[1].Prism(HELP, 0, 0, 8, 0, 70, 280, 0);
         s[1].MarkHelp();
     }},
    {"scene/actor/tree_birch.qva",
     [](std::vector<MeshBuilder>& s) {
         s.emplace_back("birch");
         s[0].Prism(BIRCH_BARK, 0, 0, 6, 0, 6, 170, 4);
         s[0].Prism(LEAVES, 0, 0, 7, 110, 35, 170, 60);
         s[0].Prism(LEAVES, 0, 0, 7, 170, 60, 250, 0, 0.3f);
         s.emplace_back("hss_h");
         s[1].Prism(HELP, 0, 0, 7, 0, 60, 250, 0);
         s[1].MarkHelp();
     }},
    {"scene/actor/grass.qva",
     [](std::vector<MeshBuilder>& s) {
         s.emplace_back("grass");
         // The blades stand at 0, 60 and 120 degrees. Each runs through the centre to both sides,
         // so half a turn is enough for an even star.
         for (int32_t k = 0; k < 3; ++k) s[0].Blade(GRASS, 0, 0, MODEL_PI * float(k) / 3.0f, 24, 26);
     }},
    {"scene/actor/flowers.qva",
     [](std::vector<MeshBuilder>& s) {
         s.emplace_back("flowers");
         for (int32_t k = 0; k < 3; ++k) s[0].Blade(GRASS, 0, 0, MODEL_PI * float(k) / 3.0f, 16, 20);
         const float at[3][2] = {{-5, 3}, {4, 5}, {1, -5}};
         for (const auto& p : at) s[0].Box(PETALS, QvVector3(p[0] - 2, p[1] - 2, 18), QvVector3(p[0] + 2, p[1] + 2, 22));
     }},
    {"scene/actor/rock.qva",
     [](std::vector<MeshBuilder>& s) {
         s.emplace_back("rock");
         Rock(s[0], STONE, 40);
         s.emplace_back("hss_h");
         // The same size as the visible rock gives the same eight corners.
         Rock(s[1], HELP, 40);
         s[1].MarkHelp();
     }},
    {"scene/actor/boulder.qva",
     [](std::vector<MeshBuilder>& s) {
         s.emplace_back("boulder");
         Rock(s[0], DARK_STONE, 110);
         s.emplace_back("hss_h");
         Rock(s[1], HELP, 110);
         s[1].MarkHelp();
     }},
    {"scene/actor/town_gate.qva",
     [](std::vector<MeshBuilder>& s) {
         // Two pillars 200 apart along x under a lintel whose top one can walk on.
         s.emplace_back("gate");
         s[0].Box(STONE, QvVector3(-130, -20, 0), QvVector3(-90, 20, 260));
         s[0].Box(STONE, QvVector3(90, -20, 0), QvVector3(130, 20, 260));
         s[0].Box(WOOD, QvVector3(-150, -30, 260), QvVector3(150, 30, 300));
         s.emplace_back("hss_w");
         // A single face looking up at the lintel's top, z = 300. It has no underside, so a
         // one-sided ray from below passes through.
         s[1].Quad(HELP, QvVector3(-150, -30, 300), QvVector3(150, -30, 300), QvVector3(150, 30, 300),
                   QvVector3(-150, 30, 300));
         s[1].MarkHelp();
         s.emplace_back("hss_hc");
         // One box round the whole gate, the passage between the pillars included.
         s[2].Box(HELP, QvVector3(-150, -30, 0), QvVector3(150, 30, 300));
         s[2].MarkHelp();
     }},
    {"scene/actor/well.qva",
     [](std::vector<MeshBuilder>& s) {
         s.emplace_back("well");
         s[0].Prism(STONE, 0, 0, 8, 0, 60, 70, 60);
         s[0].Box(WOOD, QvVector3(-55, -6, 70), QvVector3(-45, 6, 170));
         s[0].Box(WOOD, QvVector3(45, -6, 70), QvVector3(55, 6, 170));
         // The eighth of a turn puts the four corners on the diagonals, so the eaves run along x
         // and y. A corner radius of 80 then reaches 80 * cos(45) = 56.6 along each axis, just
         // past the posts' outer faces at 55.
         s[0].Prism(WOOD, 0, 0, 4, 170, 80, 210, 0, MODEL_PI / 4.0f);
         s.emplace_back("hss_h");
         s[1].Prism(HELP, 0, 0, 8, 0, 62, 210, 62);
         s[1].MarkHelp();
     }},
    {"scene/actor/role_platform.qva",
     [](std::vector<MeshBuilder>& s) {
         // The round stone dais of the character stages: a wide step, then a
         // paved top whose centre is the standing point at 30.
         s.emplace_back("role_platform");
         s[0].Prism(DARK_STONE, 0, 0, 12, 0, 130, 14, 125);
         // PI / 12 is 15 degrees, half of one of the 12 sides, so the corners sit over the middles
         // of the step's sides. The top at 30 must stay equal to the standing value given after
         // this function, or the character would float or sink.
         s[0].Prism(STONE, 0, 0, 12, 14, 100, 30, 95, PI / 12.0f);
     },
     30.0f},
};

}  // namespace

// Stops at the first failure. Files saved before it stay on disk and their names stay in written.
bool qvMakeModelData(const std::string& dataDir, std::vector<std::string>& written, std::ostream& err) {
    QvFile* fs = qvGetEngineFileSystem();
    const std::string dir = dataDir + "/scene/actor";
    // A failed MakeDir is accepted when the path exists, so a rerun into the same place can go on.
    // Only this directory is made, so each file in MODELS has to lie directly in it.
    if (fs == nullptr || (!fs->MakeDir(dir.c_str(), true) && !fs->FileExists(dir.c_str()))) {
        err << "qvactorgen: cannot make " << dir << "\n";
        return false;
    }
    for (const Model& model : MODELS) {
        std::vector<MeshBuilder> meshes;
        model.build(meshes);
        QV_Actor actor;
        SBone root;
        root.m_strName = "root";
        root.m_strParent = "NULL";
        actor.m_vecBones.push_back(root);
        // Zero counts as a platform too; only a negative height means none.
        if (model.standing >= 0.0f) {
            // Upright, on the platform's axis at its standing height, in the one frame.
            SBone stand;
            stand.m_strName = PLATFORM_BONE;
            stand.m_strParent = root.m_strName;
            stand.m_byHasFrames = 1;
            QvMatrix12 at;
            at.SetIdentity();
            // Row 3 holds the position. The other rows stay identity, which keeps whatever hangs
            // on the bone upright.
            at.Row(3) = QvVector3(0, 0, model.standing);
            stand.m_vecFrames.push_back(at);
            actor.m_vecBones.push_back(stand);
        }
        // One frame goes with the single frame box below and the single matrix of the platform
        // bone.
        actor.m_iFrameCount = 1;
        SPose scene;
        scene.m_strName = "scene";
        actor.m_mapPoses["scene"] = scene;
        // The frame box holds every skin, the parts too.
        QvVector3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
        for (const MeshBuilder& mesh : meshes) mesh.Grow(lo, hi);
        SFrameBox box;
        // The size is half the extent on each axis. The town gate spans -150 to 150, -30 to 30 and
        // 0 to 300, which gives the size (150, 30, 150) and the centre (0, 0, 150).
        box.m_vSize = (hi - lo) * 0.5f;
        box.m_vCentre = (hi + lo) * 0.5f;
        actor.m_vecFrameBoxes.push_back(box);
        // The skins still belong to meshes here, so returning on failure frees them with the
        // vector.
        if (!actor.Build()) {
            err << "qvactorgen: cannot build " << model.file << "\n";
            return false;
        }
        for (MeshBuilder& mesh : meshes) {
            QV_VaSkin* skin = mesh.Release();
            // The model's one file has to carry its skins, as no separate skin file is written.
            // The mark is therefore set before the actor is saved.
            skin->m_byOrigin = QV_ObjectData::ORIGIN_EMBEDDED;
            actor.m_vecSkins.push_back(skin);
        }
        if (!qvSaveObjectData((dataDir + "/" + model.file).c_str(), actor)) {
            err << "qvactorgen: cannot write " << model.file << "\n";
            return false;
        }
        // Added only after a successful save, as the path relative to dataDir.
        written.emplace_back(model.file);
    }
    return true;
}
