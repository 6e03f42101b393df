/*
 * Checks the three kinds of skin at the data level, without a device: unpacking a skin's stored
 * frames, blending vertices from an actor's bones, and answering for a grid of points. A skeletal
 * skin must be linked to its actor before it can compute a frame, and it then reads the actor's
 * current bone matrices. The pose functions write into a vertex list that the caller has sized,
 * usually by GetVertices. Reading and writing are checked by a round trip whose second write must
 * equal the first byte for byte, and damaged data is made by editing written bytes.
 */
#include "qv_skin.h"

#include "qv_actor.h"
#include "qv_actor_test_util.h"
#include "qv_material.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace qv_base;
using namespace qv_actor_test;

namespace {

// A packed normal holds three signed fields: x in the low 11 bits, y in the next 11 and z in the
// top 10. x and y count in thousandths and z in five-hundredths, so z has half the precision.
TEST(SVaNormal, UnpacksSignedFields) {
    struct Case {
        uint32_t packed;
        QvVector3 expected;
    };
    // The cases take the fields to their limits. 0x3FF is 1023 and gives 1.023, while 0x400 sets
    // the sign bit and gives -1.024. For z, 0x1FF is 511 and gives 1.022. A missing sign extension
    // or a field leaking into its neighbour would change at least one of them.
    const Case cases[] = {
        {0u, {0, 0, 0}},
        {0x7FFu, {-0.001f, 0, 0}},                 // eleven ones are -1
        {0x3FFu, {1.023f, 0, 0}},
        {0x400u, {-1.024f, 0, 0}},
        {0x3FFu << 11, {0, 1.023f, 0}},
        {0x1FFu << 22, {0, 0, 511 / 500.0f}},
        {0x200u << 22, {0, 0, -512 / 500.0f}},
        {0xFFFFFFFFu, {-0.001f, -0.001f, -0.002f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packed);
        const QvVector3 v = SVaNormal{c.packed}.Unpack();
        EXPECT_FLOAT_EQ(v.x, c.expected.x);
        EXPECT_FLOAT_EQ(v.y, c.expected.y);
        EXPECT_FLOAT_EQ(v.z, c.expected.z);
    }
    const QvVector3 n(0.6f, -0.8f, 0.5f);
    const QvVector3 back = SVaNormal::Pack(n).Unpack();
    // The tolerance is one step of the field, 0.001 for x and y and 0.002 for z, so packing may
    // round or cut off.
    EXPECT_NEAR(back.x, n.x, 0.001f);
    EXPECT_NEAR(back.y, n.y, 0.001f);
    EXPECT_NEAR(back.z, n.z, 0.002f);
}

TEST(SVaTexCoord, BytesToCoordinates) {
    // A first byte of 255 gives u = 1, but a second byte of 0 gives v = 1 and 255 gives v = 0, so
    // v runs against its byte.
    EXPECT_EQ((SVaTexCoord{255, 0}.U()), 1.0f);
    EXPECT_EQ((SVaTexCoord{255, 0}.V()), 1.0f);
    EXPECT_EQ((SVaTexCoord{0, 255}.U()), 0.0f);
    EXPECT_EQ((SVaTexCoord{0, 255}.V()), 0.0f);
    // Positions are stored in hundredths: 150 becomes 1.5 and -25 becomes -0.25.
    EXPECT_EQ((SVaPosition{150, -25, 0}.Unpack()), QvVector3(1.5f, -0.25f, 0.0f));
}

// Makes three vertices and two frames whose values differ from the base data, so a test can tell
// where a result came from. Base normals point along z and frame normals along x; base coordinates
// are (0.25 * i, 0.5) and frame coordinates (1, 1).
void FillVaSkin(QV_VaSkin& skin) {
    skin.m_strName = "body";
    for (int i = 0; i < 3; ++i) {
        SSkinVertex v;
        v.m_vNormal.Set(0, 0, 1);
        v.m_fU = 0.25f * float(i);
        v.m_fV = 0.5f;
        skin.m_vecBaseVertices.push_back(v);
    }
    for (int f = 0; f < 2; ++f) {
        SVaFrame frame;
        for (int i = 0; i < 3; ++i) {
            // Vertex i of frame f unpacks to (i, 0.5 * f, 0), and the frame's alpha is 0.5 for
            // frame 0 and 0.75 for frame 1.
            frame.m_vecPositions.push_back({int16_t(100 * i), int16_t(f * 50), 0});
            frame.m_vecNormals.push_back(SVaNormal::Pack(QvVector3(1, 0, 0)));
            frame.m_vecTexCoords.push_back({255, 0});
        }
        frame.m_fAlpha = 0.5f + 0.25f * float(f);
        skin.m_vecFrames.push_back(frame);
    }
}

TEST(QV_VaSkin, UnpacksAFrame) {
    QV_VaSkin skin;
    FillVaSkin(skin);
    std::vector<SSkinVertex> vertices;
    // GetVertices gives the list its size and the base values. ComputeFrame then overwrites the
    // parts that the frame supplies.
    ASSERT_TRUE(skin.GetVertices(vertices));
    ASSERT_EQ(vertices.size(), 3u);
    float alpha = 0;
    // Frame 1.9 is cut to frame 1 and not blended towards another: alpha is 0.75, and vertex 2
    // comes from the stored (200, 50, 0).
    ASSERT_TRUE(skin.ComputeFrame(1.9f, vertices, alpha, false));
    EXPECT_EQ(alpha, 0.75f);
    EXPECT_EQ(vertices[2].m_vPosition, QvVector3(2.0f, 0.5f, 0.0f));
    EXPECT_EQ(vertices[2].m_vNormal, QvVector3(0, 0, 1));   // the base normal
    EXPECT_EQ(vertices[2].m_fU, 0.5f);

    // The two flags choose whether normals and coordinates come from the frame or stay those of
    // the base vertices.
    skin.m_bFrameNormals = true;
    skin.m_bFrameTexCoords = true;
    ASSERT_TRUE(skin.ComputeFrame(0, vertices, alpha, false));
    EXPECT_EQ(vertices[1].m_vNormal, QvVector3(1, 0, 0));
    EXPECT_EQ(vertices[1].m_fU, 1.0f);
    EXPECT_EQ(vertices[1].m_fV, 1.0f);

    // A refused frame must leave the caller's alpha as it was. With two frames the whole part has
    // to be 0 or 1, so 2, -1 and 1e9 are all turned down.
    alpha = 0.1f;
    for (float frame : {2.0f, -1.0f, 1e9f}) EXPECT_FALSE(skin.ComputeFrame(frame, vertices, alpha, false));
    EXPECT_EQ(alpha, 0.1f);
    // A short output list takes only what fits.
    std::vector<SSkinVertex> two(2);
    // Two of the three vertices are filled and the call still succeeds, so the caller's list
    // limits the writing.
    EXPECT_TRUE(skin.ComputeFrame(1, two, alpha, false));
    QV_VaSkin noFrames;
    EXPECT_FALSE(noFrames.ComputeFrame(0, vertices, alpha, false));
}

TEST(QV_VaSkin, StoresOneMinusVAndReadsItBack) {
    QV_VaSkin skin;
    FillVaSkin(skin);
    // 0.25 is stored as 0.75. Both are exact in binary, so the comparisons can ask for equality.
    skin.m_vecBaseVertices[0].m_fV = 0.25f;
    skin.m_vecVertexColors = {0xFF102030u, 1, 2};
    skin.m_bBillboard = true;
    skin.m_vecFramePivots = {QvVector3(1, 2, 3), QvVector3(4, 5, 6)};
    const Bytes bytes = Write(skin);
    // Writing must turn v round in the output alone. If it changed the skin in memory, a second
    // save would store the opposite value.
    EXPECT_EQ(skin.m_vecBaseVertices[0].m_fV, 0.25f);   // memory unchanged
    std::unique_ptr<QV_VaSkin> back = Read<QV_VaSkin>(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->m_vecBaseVertices[0].m_fV, 0.25f);
    EXPECT_EQ(back->m_vecVertexColors, skin.m_vecVertexColors);
    EXPECT_EQ(Write(*back), bytes);
    // The first base vertex's v lies 28 bytes into the vertex list, as 1 - v.
    const Bytes header = Header("QV_VaSkin");
    std::unique_ptr<QV_VaSkin> probe = Read<QV_VaSkin>(bytes);
    size_t at = 0;
    // The scan moves byte by byte because nothing promises alignment in the file. A match needs v
    // = 0.75, u = 0 just before it, and the vertex count 3 another 28 bytes back: 12 of position,
    // 12 of normal and 4 of u lie between the count and v.
    for (size_t i = header.size(); i + 4 <= bytes.size(); ++i) {
        if (ReadF32(bytes, i) == 0.75f && ReadF32(bytes, i - 4) == 0.0f && ReadI32(bytes, i - 32) == 3) {
            at = i;
            break;
        }
    }
    EXPECT_NE(at, 0u);
    std::vector<SSkinVertex> vertices;
    back->GetVertices(vertices);
    float alpha = 0;
    // GetPivot answers for the frame computed last, so this call has to come first. Frame 1
    // selects the second pivot.
    ASSERT_TRUE(back->ComputeFrame(1, vertices, alpha, false));
    QvVector3 pivot;
    ASSERT_TRUE(back->GetPivot(pivot));
    EXPECT_EQ(pivot, QvVector3(4, 5, 6));
}

TEST(QV_VaSkin, MissingVertexColourBlockLoadsWithoutColours) {
    QV_VaSkin skin;
    FillVaSkin(skin);
    Bytes bytes = Write(skin);
    // Continuation byte (0), colour count (0), end (1): set the continuation.
    ASSERT_EQ(bytes[bytes.size() - 6], 0);
    // The last six bytes are the continuation byte, a four-byte count and the end byte. Setting
    // the first to 1 and cutting the other five leaves data that announces a colour block and then
    // stops.
    bytes[bytes.size() - 6] = 1;
    bytes.resize(bytes.size() - 5);
    std::unique_ptr<QV_VaSkin> back = Read<QV_VaSkin>(bytes);
    // The skin must survive this: running out of data at the colour block costs the colours, not
    // the whole skin.
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->HasVertexColors());
}

TEST(QV_VaSkin, AddVertexMergesNearlyEqualVertices) {
    QV_VaSkin skin;
    SSkinVertex v;
    v.m_vPosition.Set(1, 2, 3);
    // AddVertex returns the index of the vertex it stored or found. Moving x by 0.005 is within
    // the tolerance and gives 0 again, while u changed by 0.5 makes a new vertex.
    EXPECT_EQ(skin.AddVertex(v, false, 0), 0);
    v.m_vPosition.x += 0.005f;
    EXPECT_EQ(skin.AddVertex(v, false, 0), 0);
    v.m_fU = 0.5f;
    EXPECT_EQ(skin.AddVertex(v, false, 0), 1);
    EXPECT_EQ(skin.AddVertex(v, true, 0xFF00FF00u), 2);   // colours must match too
    EXPECT_EQ(skin.AddVertex(v, true, 0xFF00FF00u), 2);
}

// Holds an actor with three posed bones and a skeletal skin to link to it. The skin keeps a
// pointer to the actor, and as members are destroyed in reverse order, the skin goes first.
struct SkinRig {
    QV_Actor actor;
    QV_SkelSkin skin;
    SkinRig() {
        actor.m_vecBones.resize(3);
        actor.m_vecBones[0].m_strName = "root";
        actor.m_vecBones[1].m_strName = "a";
        actor.m_vecBones[2].m_strName = "b";
        // Bone a: translate by (10, 0, 0); bone b: rotate 90 degrees about z and lift by 5.
        actor.m_vecBones[1].m_matCurrent.SetIdentity();
        // Row 3 is the translation, added after the point's x, y and z have been multiplied by
        // rows 0 to 2.
        actor.m_vecBones[1].m_matCurrent.Row(3).Set(10, 0, 0);
        QvMatrix12& m = actor.m_vecBones[2].m_matCurrent;
        m.Zero();
        // Each row is where an axis ends up, so x turns into y and y into -x. The point (1, 0, 0)
        // lands at (0, 1, 5), a value that the weight test uses.
        m.Row(0).Set(0, 1, 0);
        m.Row(1).Set(-1, 0, 0);
        m.Row(2).Set(0, 0, 1);
        m.Row(3).Set(0, 0, 5);
    }
    // The reference points into the skin's vertex vector, and another Add may move the vector's
    // storage. Use it at once, as ReadWriteKeepsInfluences does.
    SSkelVertex& Add(std::initializer_list<SBoneInfluence> influences) {
        SSkelVertex v;
        v.m_vNormal.Set(0, 0, 1);
        v.m_vecInfluences = influences;
        skin.m_vecVertices.push_back(v);
        return skin.m_vecVertices.back();
    }
};

// Position and normal are given in the bone's own space. The default normal is (1, 0, 0), unlike
// the (0, 0, 1) stored on the vertex, so a test can see which of the two was used.
SBoneInfluence Influence(uint8_t bone, float weight, QvVector3 position, QvVector3 normal = {1, 0, 0}) {
    SBoneInfluence i;
    i.m_byBone = bone;
    i.m_fWeight = weight;
    i.m_vPosition = position;
    i.m_vNormal = normal;
    return i;
}

TEST(QV_SkelSkin, SkinningWeights) {
    SkinRig rig;
    rig.Add({Influence(1, 0.5f, {1, 2, 3})});                                  // one: weight not applied
    rig.Add({Influence(1, 0.5f, {1, 0, 0}), Influence(2, 0.25f, {1, 0, 0})});   // two: summed as stored
    rig.Add({});
    ASSERT_TRUE(rig.skin.LinkActor(&rig.actor));
    std::vector<SSkinVertex> vertices;
    ASSERT_TRUE(rig.skin.GetVertices(vertices));
    float alpha = 0;
    ASSERT_TRUE(rig.skin.ComputeFrame(0, vertices, alpha, true));
    EXPECT_EQ(alpha, 1.0f);
    // (1, 2, 3) moved by 10 along x. Had the weight 0.5 been applied, the result would be (5.5, 1,
    // 1.5).
    EXPECT_EQ(vertices[0].m_vPosition, QvVector3(11, 2, 3));
    EXPECT_EQ(vertices[0].m_vNormal, QvVector3(1, 0, 0));
    // 0.5 * (11, 0, 0) + 0.25 * (0, 1, 5)
    EXPECT_EQ(vertices[1].m_vPosition, QvVector3(5.5f, 0.25f, 1.25f));
    // Blended normals are not brought to unit length: 0.5 * (1, 0, 0) + 0.25 * (0, 1, 0) is stored
    // as it comes. Bone b's translation plays no part in it.
    EXPECT_EQ(vertices[1].m_vNormal, QvVector3(0.5f, 0.25f, 0.0f));
    // A vertex without influences is an empty sum and lands at the origin.
    EXPECT_EQ(vertices[2].m_vPosition, QvVector3(0, 0, 0));
    ASSERT_TRUE(rig.skin.ComputeFrame(0, vertices, alpha, false));
    EXPECT_EQ(vertices[1].m_vNormal, QvVector3(0, 0, 1));   // the stored normal
}

TEST(QV_SkelSkin, LinkDropsMissingBonesAndRefusesASecondActor) {
    SkinRig rig;
    rig.skin.m_strPoolKey = "hero.qvs";
    // The rig has bones 0 to 2, so 7 and 9 are missing. The one good influence sits between them,
    // which checks that removing entries while walking the list skips nothing.
    rig.Add({Influence(7, 0.5f, {1, 0, 0}), Influence(1, 0.5f, {0, 0, 0}), Influence(9, 1, {0, 0, 0})});
    std::vector<SSkinVertex> vertices(1);
    float alpha = 0;
    EXPECT_FALSE(rig.skin.ComputeFrame(0, vertices, alpha, false));   // not linked yet
    qv_test::ScopedLogCapture capture;
    ASSERT_TRUE(rig.skin.LinkActor(&rig.actor));
    EXPECT_TRUE(capture.Contains("QV_SkelSkin::LinkActor: skin = hero.qvs,can't find bone [7]\n"));
    EXPECT_TRUE(capture.Contains("can't find bone [9]\n"));
    // Linking edits the skin's own vertices: the missing influences are gone for good. The
    // survivor is now alone, and a single influence is used without its weight.
    ASSERT_EQ(rig.skin.m_vecVertices[0].m_vecInfluences.size(), 1u);
    EXPECT_EQ(rig.skin.m_vecVertices[0].m_vecInfluences[0].m_byBone, 1);
    // Linking the same actor again is accepted. A different actor is refused and the first link
    // stays as it was.
    EXPECT_TRUE(rig.skin.LinkActor(&rig.actor));
    QV_Actor other;
    // Clears the messages about missing bones, so the next check sees just what the refusal logs.
    capture.Clear();
    EXPECT_FALSE(rig.skin.LinkActor(&other));
    EXPECT_TRUE(capture.Contains("multi link actor error"));
    EXPECT_EQ(rig.skin.m_pLinkedActor, &rig.actor);
}

// The skinning is run over influences laid out flat in runs of vertices with
// the same count; every run length and count must give what summing each
// vertex's own influences gives (bit for bit: the same products in the same
// order), with and without normals, also after the actor lost bones and
// after the vertices changed and were laid out again.
TEST(QV_SkelSkin, FlatLayoutMatchesPerVertexSums) {
    SkinRig rig;
    // Works out one vertex the plain way, from its own influence list and the actor's current
    // bones, as the standard that the flat layout has to meet.
    auto reference = [&](const SSkelVertex& v, bool normals) {
        SSkinVertex out;
        float p[3] = {0, 0, 0}, n[3] = {0, 0, 0};
        for (const SBoneInfluence& i : v.m_vecInfluences) {
            // An influence whose bone is gone adds nothing, and the remaining weights are not
            // scaled up to make good for it.
            if (i.m_byBone >= rig.actor.m_vecBones.size()) continue;
            const float* m = rig.actor.m_vecBones[i.m_byBone].m_matCurrent.m;
            // The weight is dropped by the number of stored influences, not by how many still have
            // a bone. A vertex with two influences that lost one bone keeps using its weight for
            // the other.
            const float w = v.m_vecInfluences.size() == 1 ? 1.0f : i.m_fWeight;
            const QvVector3& a = i.m_vPosition;
            const QvVector3& b = i.m_vNormal;
            // Elements 9 to 11 are the translation row. Positions take it in, and the normals
            // below leave it out because they are directions.
            p[0] += w * (a.x * m[0] + a.y * m[3] + a.z * m[6] + m[9]);
            p[1] += w * (a.x * m[1] + a.y * m[4] + a.z * m[7] + m[10]);
            p[2] += w * (a.x * m[2] + a.y * m[5] + a.z * m[8] + m[11]);
            n[0] += w * (b.x * m[0] + b.y * m[3] + b.z * m[6]);
            n[1] += w * (b.x * m[1] + b.y * m[4] + b.z * m[7]);
            n[2] += w * (b.x * m[2] + b.y * m[5] + b.z * m[8]);
        }
        out.m_vPosition.Set(p[0], p[1], p[2]);
        if (normals) out.m_vNormal.Set(n[0], n[1], n[2]);
        else out.m_vNormal = v.m_vNormal;
        return out;
    };
    // Runs of 1, 3 and 2 vertices of 0 to 6 influences, some counts repeated apart.
    const int counts[] = {2, 2, 2, 1, 0, 0, 3, 4, 4, 5, 6, 1, 1, 2};
    // The fixed seed and the wrapping 32-bit arithmetic give the same sequence in each run. The
    // result uses 15 bits and lies from 0 to 1, both ends included.
    uint32_t seed = 11;
    auto next = [&seed] {
        seed = seed * 214013u + 2531011u;
        return float((seed >> 16) & 0x7FFF) / 32767.0f;
    };
    for (const int count : counts) {
        SSkelVertex v;
        v.m_vNormal.Set(next(), next(), 1);
        // Bones are taken in turn, so vertices with three or more influences use bone 2 and those
        // with two do not. C++ leaves the order of function arguments open, so the values may
        // differ between compilers; the reference reads what was stored and does not depend on
        // them.
        for (int i = 0; i < count; ++i)
            v.m_vecInfluences.push_back(Influence(uint8_t(i % 3), next(), {next() * 9, next() * 9, next() * 9}, {next(), next(), next()}));
        rig.skin.m_vecVertices.push_back(v);
    }
    ASSERT_TRUE(rig.skin.LinkActor(&rig.actor));
    auto check = [&](const char* stage) {
        SCOPED_TRACE(stage);
        for (const bool normals : {false, true}) {
            std::vector<SSkinVertex> vertices;
            ASSERT_TRUE(rig.skin.GetVertices(vertices));
            float alpha = 0;
            ASSERT_TRUE(rig.skin.ComputeFrame(0, vertices, alpha, normals));
            ASSERT_EQ(vertices.size(), rig.skin.m_vecVertices.size());
            for (size_t k = 0; k < vertices.size(); ++k) {
                const SSkinVertex expected = reference(rig.skin.m_vecVertices[k], normals);
                EXPECT_EQ(vertices[k].m_vPosition, expected.m_vPosition) << "vertex " << k;
                EXPECT_EQ(vertices[k].m_vNormal, expected.m_vNormal) << "vertex " << k;
            }
        }
    };
    check("linked");
    // The skin is not linked again, so it still holds influences for bone 2 and ComputeFrame
    // itself has to pass over them.
    rig.actor.m_vecBones.resize(2);   // bone 2 is gone: its influences no longer count
    check("fewer bones");
    // Vertex 1 goes from two influences to one, so its weight stops counting. The vertex added
    // next is a copy of vertex 9, which has five influences, and makes 15 in all.
    rig.skin.m_vecVertices[1].m_vecInfluences.pop_back();
    rig.skin.m_vecVertices.push_back(rig.skin.m_vecVertices[9]);
    check("more vertices");   // a changed vertex count lays the influences out again
    rig.skin.m_vecVertices[3].m_vecInfluences.clear();
    // Clearing the influences of a vertex leaves the vertex count at 15, so the skin cannot notice
    // the change from the count. Code that edits influences in place has to ask for the new layout
    // itself.
    rig.skin.FlattenInfluences();
    check("flattened again");
    // A shorter output buffer gets only its own vertices.
    std::vector<SSkinVertex> three(3);
    float alpha = 0;
    ASSERT_TRUE(rig.skin.ComputeFrame(0, three, alpha, true));
    EXPECT_EQ(three[2].m_vPosition, reference(rig.skin.m_vecVertices[2], true).m_vPosition);
}

// The box a skin gives for a set of bones holds every vertex the skinning
// places with them, in any pose (bones turned, scaled and moved); it is the
// same from the instance's copy of the bones as the skinning from that copy.
// Influences whose blend can leave the bones' boxes give no box.
TEST(QV_SkelSkin, BoundHoldsTheSkinnedVerticesInAnyPose) {
    SkinRig rig;
    uint32_t seed = 5;
    auto next = [&seed] {
        seed = seed * 214013u + 2531011u;
        return float((seed >> 16) & 0x7FFF) / 32767.0f;
    };
    for (int k = 0; k < 40; ++k) {
        // One to three influences whose weights sum to one.
        const int count = 1 + k % 3;
        // Adding 0.1 keeps every weight positive and the sum well away from zero before the
        // division below.
        float weights[3] = {next() + 0.1f, next() + 0.1f, next() + 0.1f};
        float sum = 0;
        for (int i = 0; i < count; ++i) sum += weights[i];
        SSkelVertex v;
        for (int i = 0; i < count; ++i)
            v.m_vecInfluences.push_back(
                Influence(uint8_t((k + i) % 3), weights[i] / sum, {next() * 8 - 4, next() * 8 - 4, next() * 8}));
        // After the division the weights sum to one up to rounding, and BoundSkinned still has to
        // accept them. With such weights a vertex lies between the places its bones give it, so a
        // box round those places holds it.
        rig.skin.m_vecVertices.push_back(v);
    }
    ASSERT_TRUE(rig.skin.LinkActor(&rig.actor));
    std::vector<SSkinVertex> vertices;
    ASSERT_TRUE(rig.skin.GetVertices(vertices));
    for (int pose = 0; pose < 20; ++pose) {
        SCOPED_TRACE(pose);
        std::vector<std::pair<std::string, QvMatrix12>> bones(3);
        for (auto& [name, m] : bones) {
            QvMatrix16 turn;
            turn.SetIdentity();
            // 6.3 is just over a full turn in radians, so any angle can come up. The scale runs
            // from 0.5 to 1.5 on each axis separately.
            turn.RotateGlobalZ(next() * 6.3f);
            turn.RotateGlobalX(next() * 6.3f);
            turn.Scale(0.5f + next(), 0.5f + next(), 0.5f + next());
            m.SetFromMatrix16(turn);
            // The translation is set last, straight into row 3, with x and y between -100 and 100
            // and z between 0 and 50.
            m.Row(3).Set(next() * 200 - 100, next() * 200 - 100, next() * 50);
        }
        QvVector3 lo, hi;
        ASSERT_TRUE(rig.skin.BoundSkinned(bones, lo, hi));
        // ComputeFrameFrom takes its bones from the list passed in, matched by position, and does
        // not look at the actor's current matrices.
        ASSERT_TRUE(rig.skin.ComputeFrameFrom(bones, vertices, false));
        for (size_t k = 0; k < vertices.size(); ++k) {
            const QvVector3& p = vertices[k].m_vPosition;
            for (int axis = 0; axis < 3; ++axis) {
                // There is no tolerance here, so the box has to leave room for the rounding of the
                // skinning as well.
                EXPECT_GE(p[axis], lo[axis]) << "vertex " << k << " axis " << axis;
                EXPECT_LE(p[axis], hi[axis]) << "vertex " << k << " axis " << axis;
            }
        }
        // The same pose set as the actor's current bones skins alike.
        for (size_t b = 0; b < bones.size(); ++b) rig.actor.m_vecBones[b].m_matCurrent = bones[b].second;
        std::vector<SSkinVertex> fromActor = vertices;
        float alpha = 0;
        ASSERT_TRUE(rig.skin.ComputeFrame(0, fromActor, alpha, false));
        for (size_t k = 0; k < vertices.size(); ++k) EXPECT_EQ(fromActor[k].m_vPosition, vertices[k].m_vPosition);
    }
    std::vector<std::pair<std::string, QvMatrix12>> bones(2);
    for (auto& bone : bones) bone.second.SetIdentity();
    QvVector3 lo, hi;
    // Some vertices use bone 2, which a list of two lacks, so no box can be promised.
    EXPECT_FALSE(rig.skin.BoundSkinned(bones, lo, hi)) << "a bone past the list";
    bones.resize(3);
    bones[2].second.SetIdentity();
    // Two blends that can leave the box. With both bones putting the point at x = 10, weights of
    // 0.25 and 0.25 give 5. With the bones at 0 and 10, weights of 1.5 and -0.5 give -5.
    const struct {
        const char* what;
        float first, second;
    } refused[] = {{"weights summing to a half", 0.25f, 0.25f}, {"a negative weight", 1.5f, -0.5f}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        SkinRig odd;
        odd.Add({Influence(1, c.first, {1, 0, 0}), Influence(2, c.second, {0, 1, 0})});
        ASSERT_TRUE(odd.skin.LinkActor(&odd.actor));
        EXPECT_FALSE(odd.skin.BoundSkinned(bones, lo, hi));
    }
}

TEST(QV_SkelSkin, ReadWriteKeepsInfluences) {
    SkinRig rig;
    rig.skin.m_strName = "mesh";
    // The skin is not linked to an actor at any point here: saving and loading need just the
    // stored data.
    rig.Add({Influence(1, 0.5f, {1, 2, 3}), Influence(2, 0.5f, {4, 5, 6})}).m_fV = 0.75f;
    SSkinSubset subset;
    subset.m_strMaterial = "m";
    subset.m_vecIndices = {0, 0, 0};
    rig.skin.m_vecSubsets.push_back(subset);
    const Bytes bytes = Write(rig.skin);
    std::unique_ptr<QV_SkelSkin> back = Read<QV_SkelSkin>(bytes);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->m_vecVertices.size(), 1u);
    EXPECT_EQ(back->m_vecVertices[0].m_fV, 0.75f);
    EXPECT_EQ(back->m_vecVertices[0].m_vecInfluences[1].m_vPosition, QvVector3(4, 5, 6));
    EXPECT_EQ(back->m_pMaterialLib->m_byOrigin, QV_ObjectData::ORIGIN_EMBEDDED);
    // Three indices make one triangle, even though they all name the same vertex.
    EXPECT_EQ(back->GetSubsetTriangles(), 1);
    EXPECT_EQ(Write(*back), bytes);
}

TEST(QV_SkinSpec, GridSkinAnswers) {
    QV_SkinSpec spec;
    spec.m_iPointsPerSection = 2;
    spec.m_iSubSteps = 1;
    // Eight points are two to the power of three, so each of GetPoint's three arguments can be 0
    // or 1. x holds the point's place in the list, which lets a test read the index that was used.
    for (int i = 0; i < 8; ++i) spec.m_vecPoints.push_back(QvVector3(float(i), 0, 0));
    std::vector<SSkinVertex> out(1);
    float alpha = 0;
    // A grid skin has no vertex list to give: the call fails and leaves the caller's one entry in
    // place. ComputeFrame fails too, while linking succeeds even with a null actor because no
    // bones are needed.
    EXPECT_FALSE(spec.GetVertices(out));
    EXPECT_EQ(out.size(), 1u);
    EXPECT_FALSE(spec.ComputeFrame(0, out, alpha, false));
    EXPECT_TRUE(spec.LinkActor(nullptr));
    EXPECT_EQ(spec.GetVertexCount(), 2);
    ASSERT_NE(spec.GetPoint(1, 1, 1), nullptr);
    // With all three arguments at their highest the answer is the last of the eight points.
    EXPECT_EQ(spec.GetPoint(1, 1, 1)->x, 7.0f);
    // Each of these two calls has one argument past its range, and both must give null. Checking
    // the combined index alone would not do, since such an argument can still lead to a place
    // inside the list.
    EXPECT_EQ(spec.GetPoint(2, 0, 0), nullptr);
    EXPECT_EQ(spec.GetPoint(0, 2, 0), nullptr);
    std::unique_ptr<QV_SkinSpec> back = Read<QV_SkinSpec>(Write(spec));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->m_vecPoints.size(), 8u);
}

TEST(QV_Skin, UnreadableMaterialLibraryRefusesTheSkin) {
    QV_VaSkin skin;
    FillVaSkin(skin);
    Bytes bytes = Write(skin);
    const Bytes lib = Header("QV_MaterialLib");
    // Finds the embedded library by its class header and spoils one byte of it, leaving the skin's
    // own data whole.
    auto at = std::search(bytes.begin(), bytes.end(), lib.begin(), lib.end());
    ASSERT_NE(at, bytes.end());
    *(at + 3) = 'X';
    qv_test::ScopedLogCapture capture;
    // The result is null, not a skin without materials: a failure in the embedded library fails
    // the whole read.
    EXPECT_EQ(Read<QV_VaSkin>(bytes), nullptr);
}

}  // namespace
