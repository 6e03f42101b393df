/*
 * Exercises the material classes and their library from outside: which textures a material reports
 * and in which order, when it asks for generated texture coordinates, how the library looks up,
 * takes and gives back materials by name, and how it is written and read again. Materials are made
 * on the heap and pass to the library through AddMaterial, so a test deletes just those that were
 * refused or removed. The last cases damage a written library to see it rejected as a whole and
 * record the cache calls the library makes for its materials.
 */
#include "qv_material.h"

#include "qv_actor_test_util.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace qv_base;
using namespace qv_actor_test;

namespace {

QV_MtlStandard* MakeNamedStandard(const char* name) {
    auto* m = new QV_MtlStandard();
    m->m_strName = name;
    return m;
}

// Flattens the references to names so that order and content can be compared in one step. A wrong
// kind is reported without stopping, so the name comparison still runs.
std::vector<std::string> Names(std::vector<QvResourceRef>& list) {
    std::vector<std::string> out;
    for (auto& r : list) {
        EXPECT_EQ(r.m_iKind, QvResourceRef::KIND_TEXTURE);
        out.push_back(r.m_strName);
    }
    return out;
}

TEST(QV_MtlStandard, ResourcesInOrderAndOnlyNamed) {
    QV_MtlStandard m;
    std::vector<QvResourceRef> none;
    m.GetResources(none);
    EXPECT_TRUE(none.empty());
    // The names are assigned out of order to show that the list follows a fixed order of roles,
    // not the order of assignment. Both layer colour textures stay empty and must leave no blank
    // entry.
    m.m_strLayer2MaskTexture = "f.bmp";
    m.m_strBaseTexture = "a.bmp";
    m.m_strLayer1MaskTexture = "d.bmp";
    m.m_strSpecularTexture = "b.bmp";
    std::vector<QvResourceRef> list;
    m.GetResources(list);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a.bmp", "b.bmp", "d.bmp", "f.bmp"}));

    QV_MtlBlend blend;
    blend.m_strSecondTexture = "c.bmp";
    blend.m_strBaseTexture = "a.bmp";
    std::vector<QvResourceRef> blendList;
    blend.GetResources(blendList);
    EXPECT_EQ(Names(blendList), (std::vector<std::string>{"a.bmp", "c.bmp"}));
}

TEST(QV_MtlStandard, TexCoordModeNeedsLayerTexture) {
    struct Case {
        const char* texture;
        uint8_t mode;
        int expected;
    };
    // A mode counts once a layer 1 texture is named, hence 0 for the empty name with mode 2. Modes
    // 1 to 3 come back unchanged, while 4 and 6 give 0.
    const Case cases[] = {{"", 2, 0}, {"l.bmp", 0, 0}, {"l.bmp", 1, 1}, {"l.bmp", 3, 3}, {"l.bmp", 4, 0}, {"l.bmp", 6, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        QV_MtlStandard m;
        m.m_strLayer1Texture = c.texture;
        m.m_byLayer1CoordMode = c.mode;
        EXPECT_EQ(m.GetTexCoordMode(), c.expected);
    }
}

TEST(QV_MaterialLib, FindAddRemoveByWholeName) {
    QV_MaterialLib lib;
    EXPECT_TRUE(lib.AddMaterial(MakeNamedStandard("Skin01")));
    EXPECT_TRUE(lib.AddMaterial(MakeNamedStandard("Cloth")));
    // A second material of a present name is refused and stays with the caller, so it is deleted
    // here.
    QV_MtlStandard* twin = MakeNamedStandard("Cloth");
    EXPECT_FALSE(lib.AddMaterial(twin));
    delete twin;
    EXPECT_NE(lib.FindMaterial("Skin01"), nullptr);
    // A prefix and a different letter case must both miss.
    EXPECT_EQ(lib.FindMaterial("Skin0"), nullptr);
    EXPECT_EQ(lib.FindMaterial("skin01"), nullptr);
    // With two entries the valid indices are 0 and 1, so -1 and 2 are the nearest values outside
    // on either side.
    EXPECT_EQ(lib.GetMaterial(-1), nullptr);
    EXPECT_EQ(lib.GetMaterial(2), nullptr);
    // Ownership comes back with the pointer; a second removal of the same name finds nothing.
    QV_Material* removed = lib.RemoveMaterial("Skin01");
    ASSERT_NE(removed, nullptr);
    delete removed;
    EXPECT_EQ(lib.RemoveMaterial("Skin01"), nullptr);
    EXPECT_EQ(lib.GetMaterialCount(), 1);
}

// Members get values other than their defaults, since a member skipped by both reading and writing
// would otherwise go unnoticed.
TEST(QV_MaterialLib, ReadWriteKeepsEveryMember) {
    QV_MaterialLib lib;
    QV_MtlStandard* s = MakeNamedStandard("Body");
    s->m_strBaseTexture = "body.bmp";
    s->m_byBlendMode = 2;
    s->m_strBlendModeName = "Opaque";   // disagrees with the number: kept as is
    s->m_byFlag18 = 7;
    s->m_iLayer2Combine = 5;
    s->m_baseValue.m_color.m_aDiffuse[2] = 0.5f;
    SMtlStandardKey key;
    key.m_dwFrame = 12;
    s->m_track.Keys().push_back(key);
    s->m_track.m_iWordB = 99;
    lib.AddMaterial(s);
    auto* b = new QV_MtlBlend();
    b->m_strName = "Glow";
    b->m_render.m_iBlendMode = 3;
    b->m_render.m_strBlendName = "Add";
    b->m_iSecondCoordMode = 2;
    b->m_fValue5 = 0.75f;
    lib.AddMaterial(b);

    const Bytes bytes = Write(lib);
    std::unique_ptr<QV_MaterialLib> back = Read<QV_MaterialLib>(bytes);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->GetMaterialCount(), 2);
    auto* s2 = dynamic_cast<QV_MtlStandard*>(back->GetMaterial(0));
    ASSERT_NE(s2, nullptr);
    EXPECT_EQ(s2->m_byOrigin, QV_ObjectData::ORIGIN_EMBEDDED);
    EXPECT_EQ(s2->m_strBlendModeName, "Opaque");
    EXPECT_EQ(s2->m_byFlag18, 7);
    EXPECT_EQ(s2->m_track.GetKeyCount(), 1);
    EXPECT_EQ(s2->m_track.m_iWordB, 99);
    EXPECT_EQ(s2->m_baseValue.m_color.m_aDiffuse[2], 0.5f);
    auto* b2 = dynamic_cast<QV_MtlBlend*>(back->FindMaterial("Glow"));
    ASSERT_NE(b2, nullptr);
    EXPECT_EQ(b2->m_iSecondCoordMode, 2);
    // Writing the loaded library again must give identical bytes, which also covers members that
    // are not compared one by one above.
    EXPECT_EQ(Write(*back), bytes);

    QV_MaterialLib empty;
    const Bytes emptyBytes = Write(empty);
    EXPECT_EQ(ReadI32(emptyBytes, Header("QV_MaterialLib").size() + 5), 0);
    std::unique_ptr<QV_MaterialLib> emptyBack = Read<QV_MaterialLib>(emptyBytes);
    ASSERT_TRUE(emptyBack);
    EXPECT_EQ(emptyBack->GetMaterialCount(), 0);
}

TEST(QV_MaterialLib, EntryThatFailsRefusesTheLibrary) {
    QV_MaterialLib lib;
    lib.AddMaterial(MakeNamedStandard("One"));
    lib.AddMaterial(MakeNamedStandard("Two"));
    Bytes bytes = Write(lib);
    // Make the second entry name a class that does not exist.
    const Bytes std = Header("QV_MtlStandard");
    // The first search finds the first entry's class header; starting again one byte later finds
    // the second.
    auto second = std::search(bytes.begin() + 20, bytes.end(), std.begin(), std.end());
    second = std::search(second + 1, bytes.end(), std.begin(), std.end());
    ASSERT_NE(second, bytes.end());
    const std::string abstractName = "QV_Material___";
    // The replacement has 14 characters, as many as QV_MtlStandard, so the bytes after the name
    // keep their positions and the class name is all that changes.
    std::copy(abstractName.begin(), abstractName.end(), second + 3);
    qv_test::ScopedLogCapture capture;
    // The first entry is intact, yet no partly filled library may come back.
    EXPECT_EQ(Read<QV_MaterialLib>(bytes), nullptr);
    EXPECT_TRUE(capture.Contains("material library"));
}

TEST(QV_Material, CachesAndReleasesItsTextures) {
    RecordingCache cache;
    QV_MaterialLib lib;
    QV_MtlStandard* s = MakeNamedStandard("A");
    s->m_strBaseTexture = "a.bmp";
    lib.AddMaterial(s);
    lib.AddMaterial(MakeNamedStandard("Plain"));
    auto* b = new QV_MtlBlend();
    b->m_strName = "B";
    b->m_strMaskTexture = "m.bmp";
    lib.AddMaterial(b);
    lib.CacheResources();
    lib.ReleaseResources();
    // The material without textures causes no call, and textures are released in the order they
    // were cached, not in reverse.
    EXPECT_EQ(cache.m_calls, (std::vector<std::string>{"+tex a.bmp", "+tex m.bmp", "-tex a.bmp", "-tex m.bmp"}));
}

}  // namespace
