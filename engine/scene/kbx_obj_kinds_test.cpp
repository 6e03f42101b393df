/*
 * Checks how the scene object kinds and the light library write themselves, read themselves back
 * and work out their bounds. The fixture brings up the object system and a scene manager for each
 * test, and its store and reload helpers pass objects through memory archives. Sizes and offsets
 * are written out as numbers, so they pin the serial layout: a changed field width fails here.
 * Some tests alter or shorten the stored bytes by hand and expect loading to refuse them.
 */
#include "kbx_obj_kinds.h"

#include "kbx_block_obj_mgr.h"
#include "kbxb_scene.h"
#include "kbxb_test_scene.h"
#include "qv_memory_archive.h"
#include "qv_object.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

class KbxObjKindsTest : public testing::Test {
protected:
    void SetUp() override {
        // TearDown leaves the object system running, so a later test in the same process finds it
        // started and must not start it again.
        if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
        ASSERT_TRUE(mgr.Init(nullptr));
    }
    void TearDown() override { mgr.Shutdown(); }

    // The object with its class reference; answers the bytes after the 4-byte reference.
    std::vector<uint8_t> Store(KbxObject& object) {
        qv_base::QvMemoryArchive out;
        EXPECT_TRUE(out.BeginWrite(64));
        EXPECT_TRUE(out.WriteObject(&object, true));
        return std::vector<uint8_t>(out.GetStart() + 4, out.GetStart() + out.GetSize());
    }
    template <class T>
    std::unique_ptr<T> Reload(KbxObject& object) {
        qv_base::QvMemoryArchive out;
        EXPECT_TRUE(out.BeginWrite(64));
        EXPECT_TRUE(out.WriteObject(&object, true));
        qv_base::QvMemoryArchive in(out.GetStart(), out.GetSize());
        // The class reference comes first in the stream and has to be consumed before ReadObject
        // can get at the uid and kind data. A null type ends in an empty pointer, which the
        // callers catch with ASSERT_NE.
        const qv_base::QvClassType* type = qv_base::QvClassType::ReadFromArchive(&in);
        EXPECT_EQ(type, &T::s_classType);
        qv_base::QvObject* read = type != nullptr ? in.ReadObject(type) : nullptr;
        return std::unique_ptr<T>(static_cast<T*>(read));
    }

    // Declared before the manager, so it is built first and destroyed last and spans the manager's
    // whole life.
    qv_test::ScopedLogCapture capture;
    KbxSceneMgr mgr;
};

TEST_F(KbxObjKindsTest, SerialFormsHaveTheirSizesAndClassIds) {
    KbxObjDummy dummy;
    KbxObjAgent agent;
    KbxObjPos pos;
    KbxObjMatrix matrix;
    KbxObjModel model;
    KbxObjLight light;
    KbxObjAudio audio;
    audio.m_strSoundFile = "wind.wav";
    struct Case {
        KbxObject* object;
        uint16_t classId;
        size_t bytes;
        int32_t kind;
    };
    // Each size begins with the 4-byte uid; a position adds 12 and a matrix 64. The model's 78 are
    // 4 + 64 + 10, the 10 being model id, flags and an empty colour count. The sound's 8 are the
    // characters of wind.wav, stored after a 4-byte length and without a terminator, and the last
    // 2 are repeat and volume.
    const Case cases[] = {
        {&dummy, 401, 4, KBX_KIND_DUMMY},       {&pos, 403, 4 + 12, KBX_KIND_PLAIN},
        {&matrix, 404, 4 + 64, KBX_KIND_PLAIN}, {&model, 406, 78, KBX_KIND_ACTOR},
        {&agent, 407, 4, KBX_KIND_PLAIN},       {&light, 409, 4 + 12 + 92, KBX_KIND_LIGHT},
        {&audio, 411, 4 + 12 + 4 + 8 + 2, KBX_KIND_AUDIO},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.object->GetClassType()->GetClassTypeID(), c.classId);
        EXPECT_EQ(Store(*c.object).size(), c.bytes) << c.classId;
        EXPECT_EQ(c.object->m_iKind, c.kind) << c.classId;
    }
    // Abstract kinds cannot be made from a file.
    EXPECT_EQ(KbxObjBoard::s_classType.CreateObject(), nullptr);
    // This kind has no pure virtual left to implement, as its base KbxObjMatrix is created
    // directly above; it is the class type that refuses to make one.
    EXPECT_EQ(KbxObjActor::s_classType.CreateObject(), nullptr);
}

TEST_F(KbxObjKindsTest, KindsReadBackTheirFields) {
    KbxObjModel model;
    model.m_dwUid = 0x05000007;
    model.m_aMatrix[0][0] = 2.0f;
    model.m_aMatrix[3][0] = 100.0f;
    model.m_aMatrix[3][2] = -4.0f;
    model.m_dwModelId = 42;
    model.m_wModelFlags = KbxObjModel::FLAG_PLANT;
    model.m_vecVertexColors = {0xFF0000FF, 0xFF00FF00};
    auto m = Reload<KbxObjModel>(model);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->m_dwUid, 0x05000007u);
    EXPECT_EQ(m->m_dwModelId, 42u);
    EXPECT_EQ(m->m_wModelFlags, 4);
    EXPECT_EQ(m->m_vecVertexColors, model.m_vecVertexColors);
    EXPECT_EQ(m->m_aMatrix[0][0], 2.0f);
    EXPECT_EQ(m->m_fX, 100.0f);   // the transform follows the matrix
    EXPECT_EQ(m->m_fZ, -4.0f);
    EXPECT_TRUE(m->m_bIsModel);

    KbxObjLight light;
    light.SetPosition(1, 2, 3);
    light.SetAttenuation(1, 0, 0.5f);
    light.m_light.m_iType = 1;
    auto l = Reload<KbxObjLight>(light);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->m_fY, 2.0f);
    EXPECT_EQ(l->m_light.m_iType, 1);
    EXPECT_EQ(l->m_light.m_aAttenuation[2], 0.5f);

    KbxObjAudio audio;
    audio.m_strSoundFile = "birds.wav";
    audio.m_byRepeat = 4;
    audio.m_byVolume = 50;
    auto a = Reload<KbxObjAudio>(audio);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_strSoundFile, "birds.wav");
    EXPECT_EQ(a->m_byRepeat, 4);
    EXPECT_EQ(a->m_byVolume, 50);
}

TEST_F(KbxObjKindsTest, DamagedModelDataIsRefused) {
    KbxObjModel model;
    model.m_vecVertexColors = {1, 2};
    qv_base::QvMemoryArchive out;
    ASSERT_TRUE(out.BeginWrite(64));
    ASSERT_EQ(model.Serialize(&out), 1);
    std::vector<uint8_t> bytes(out.GetStart(), out.GetStart() + out.GetSize());
    // The colour count claims more than is left; then a cut inside the matrix.
    bytes[4 + 64 + 6] = 0xFF;
    // Offset 74 is 4 of uid, 64 of matrix and 6 of model id and flags, so the altered byte lies in
    // the 4-byte colour count, while only two colours, 8 bytes, follow it.
    KbxObjModel target;
    qv_base::QvMemoryArchive lying(bytes.data(), int32_t(bytes.size()));
    EXPECT_EQ(target.Serialize(&lying), 0);
    EXPECT_TRUE(target.m_vecVertexColors.empty());
    // 30 bytes hold the uid and just 26 of the matrix's 64.
    qv_base::QvMemoryArchive cut(bytes.data(), 30);
    EXPECT_EQ(target.Serialize(&cut), 0);
}

TEST_F(KbxObjKindsTest, NextNumberFollowsTheHighestUid) {
    KbxBlockObjMgr objects;
    // The highest uid is neither first nor last, so a number taken from the count (4) or from the
    // last object (6) would differ from the expected 17 + 1 = 18.
    for (uint32_t uid : {3u, 17u, 5u}) {
        auto* object = new KbxObjPos();
        object->m_dwUid = uid;
        ASSERT_TRUE(objects.Add(object));
    }
    qv_base::QvMemoryArchive out;
    ASSERT_TRUE(out.BeginWrite(64));
    ASSERT_TRUE(objects.Serialize(&out));
    qv_base::QvMemoryArchive in(out.GetStart(), out.GetSize());
    KbxBlockObjMgr copy;
    ASSERT_TRUE(copy.Serialize(&in));
    EXPECT_EQ(copy.GetNextNumber(), 18u);
    EXPECT_EQ(copy.GetCount(), 3u);
    ASSERT_NE(copy.Find(17), nullptr);
    EXPECT_TRUE(copy.Find(17)->IsKindOf(&KbxObjPos::s_classType));
}

TEST_F(KbxObjKindsTest, BoundsAndMapCells) {
    KbxTestScene test(2, 1, 1, 0, false);
    KbxObjPos pos;
    pos.m_pScene = &test.scene;
    int32_t x0, y0, x1, y1;
    pos.SetPosition(-0.5f, 330.0f, 0.0f);
    ASSERT_TRUE(pos.GetCellRect(&x0, &y0, &x1, &y1));
    // Origin column 1 shifts x by one block: (5119.5 / 320) truncates to 15.
    EXPECT_EQ(x0, 15);
    EXPECT_EQ(x1, 15);
    EXPECT_EQ(y0, 1);
    // Without a scene no origin is added and x stays negative: -0.5 / 320 is about -0.002, which
    // rounding down would turn into cell -1.
    KbxObjPos plain;
    plain.SetPosition(-0.5f, 0.0f, 0.0f);
    ASSERT_TRUE(plain.GetCellRect(&x0, &y0, &x1, &y1));
    EXPECT_EQ(x0, 0);   // toward zero, not -1

    KbxObjMatrix box;
    box.m_aHalfExtents[0] = 0.0f;   // a flat box keeps min = max on that axis
    box.m_aMatrix[1][1] = 2.0f;     // y scaled by two
    // The untouched half extent on y is 1, doubled by the matrix, so y runs from 100 - 2 to 100 +
    // 2.
    box.SetPosition(100, 100, 0);
    float min[3], max[3];
    box.GetBoundBox(min, max);
    EXPECT_EQ(min[0], 100.0f);
    EXPECT_EQ(max[0], 100.0f);
    EXPECT_EQ(min[1], 98.0f);
    EXPECT_EQ(max[1], 102.0f);
    // With the wider x extent the box spans 290 to 330 and crosses the cell border at 320; y spans
    // 628 to 632, short of 640, and stays in cell 1.
    box.SetPosition(310, 630, 0);
    box.m_aHalfExtents[0] = 20.0f;
    ASSERT_TRUE(box.GetCellRect(&x0, &y0, &x1, &y1));
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(x1, 1);
    EXPECT_EQ(y0, 1);
    EXPECT_EQ(y1, 1);
}

TEST_F(KbxObjKindsTest, LightDefaultsAndTheLightLibrary) {
    KbxObjLight light;
    EXPECT_EQ(light.m_light.m_iType, 0);
    EXPECT_EQ(light.m_light.m_aDiffuse[2], 1.0f);
    EXPECT_EQ(light.m_light.m_fRange, 200.0f);
    EXPECT_EQ(light.m_light.m_aAttenuation[0], 0.0f);
    EXPECT_EQ(light.m_light.m_aAttenuation[1], 0.005f);

    KbxLightLibrary library;
    KbxLightDef* first = library.AddDefinition();
    KbxLightDef* second = library.AddDefinition();
    ASSERT_NE(second, nullptr);
    // The literal is split because a hex escape takes in every hex digit after it, so a digit
    // written directly behind it would become part of the escape.
    EXPECT_EQ(first->m_strName, "\xB5\xC6\xB9\xE2" "1");
    EXPECT_EQ(second->m_strName, "\xB5\xC6\xB9\xE2" "2");
    EXPECT_EQ(second->m_dwId, 2u);
    EXPECT_FLOAT_EQ(first->m_light.m_aDiffuse[0], 80.0f / 255.0f);
    library.RemoveDefinition(1);
    // Names reuse the first free number, ids do not: the new definition is called 1 again but
    // takes id 3, which is why the reloaded copy goes on with 4 below.
    EXPECT_EQ(library.AddDefinition()->m_strName, "\xB5\xC6\xB9\xE2" "1");

    qv_base::QvMemoryArchive out;
    ASSERT_TRUE(out.BeginWrite(64));
    ASSERT_TRUE(library.Serialize(&out));
    KbxLightLibrary copy;
    qv_base::QvMemoryArchive in(out.GetStart(), out.GetSize());
    ASSERT_TRUE(copy.Serialize(&in));
    ASSERT_EQ(copy.GetDefinitions().size(), 2u);
    EXPECT_EQ(copy.AddDefinition()->m_dwId, 4u);
    // A count beyond what is left is refused.
    std::vector<uint8_t> bytes(out.GetStart(), out.GetStart() + out.GetSize());
    // Byte 0 is the version, so this one belongs to the definition count.
    bytes[1] = 0xFF;
    KbxLightLibrary bad;
    qv_base::QvMemoryArchive lying(bytes.data(), int32_t(bytes.size()));
    EXPECT_FALSE(bad.Serialize(&lying));
}

}  // namespace
