/*
 * Exercises the block object manager through in-memory archives and a fake block. ObjectList
 * builds the bytes of an object list from plain records, Read feeds them to the manager, and the
 * tests then inspect the map, the next number, the captured log and the detach calls the fake
 * block recorded. The fixture starts the object system and scene manager and connects the block
 * before a test body runs, so loaded models can be bound.
 */
#include "kbx_block_obj_mgr.h"

#include "kbx_obj.h"
#include "kbx_object_library.h"
#include "kbxb_archive_io.h"
#include "kbxb_path_node.h"
#include "kbxb_scene.h"
#include "qv_memory_archive.h"
#include "qv_test_files.h"
#include "qv_test_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// A placed object whose serial form is its uid, kind, model flag, model id and position.
class CTestPlaced : public KbxObject {
    QV_OBJECT_DECLARE(CTestPlaced)

public:
    int Serialize(qv_base::QvArchive* archive) override {
        KbxArchiveIo io(archive);
        // The same chain reads and writes, so the field order is the record layout for both
        // directions. BindModel needs the kind, model flag, model id and position restored here.
        io(m_dwUid)(m_iKind)(m_bIsModel)(m_dwModelId)(m_fX)(m_fY);
        return io.Ok() ? 1 : 0;
    }
};
QV_OBJECT_IMPLEMENT(CTestPlaced, KbxObject, 0);
QV_EVENT_MAP_NONE(CTestPlaced);

class TestBlock final : public KbxBlockObjOwner {
public:
    KbxScene* GetObjScene() override { return &scene; }
    uint8_t GetObjBlockMapId() override { return 9; }
    KbxObjectLibrary* GetObjLibrary() override { return &library; }
    // Packs the point into the result so that a test can tell which position was asked for: (3, 4)
    // gives 0xFF000304.
    uint32_t GetShadowColor(float x, float y) override { return 0xFF000000u | uint32_t(x) << 8 | uint32_t(y); }
    void VisitMapCellLinks(const std::function<void(KbxObject*)>& visit) override {
        for (auto& cell : cells)
            for (KbxObject* object : cell) visit(object);
    }
    // Only records the call and leaves cells untouched. A purged object therefore still counts as
    // linked when RemoveUnused runs afterwards.
    void DetachObject(KbxObject* object) override { detached.push_back(object); }
    KbxObject* CreatePlaceholder() override { return new CTestPlaced(); }

    KbxScene scene;
    KbxObjectLibrary library;
    std::vector<std::vector<KbxObject*>> cells = std::vector<std::vector<KbxObject*>>(256);
    std::vector<KbxObject*> detached;
};

struct Placed {
    uint32_t uid;
    int32_t kind;
    uint8_t isModel;
    uint32_t modelId;
    float x, y;
};

// A count other than UINT32_MAX replaces the true number of objects in the header, which lets a
// test claim more objects than follow. The stored next number, 1234, matches none of the lists, so
// a manager that trusted it would fail the number checks.
qv_test::Bytes ObjectList(const std::vector<Placed>& objects, uint32_t count = UINT32_MAX) {
    qv_base::QvMemoryArchive out;
    EXPECT_TRUE(out.BeginWrite(64));
    KbxArchiveIo io(&out);
    uint8_t version = 1;
    uint32_t next = 1234;
    uint32_t n = count == UINT32_MAX ? uint32_t(objects.size()) : count;
    io(version)(next)(n);
    for (const Placed& p : objects) {
        CTestPlaced object;
        object.m_dwUid = p.uid;
        object.m_iKind = p.kind;
        object.m_bIsModel = p.isModel;
        object.m_dwModelId = p.modelId;
        object.m_fX = p.x;
        object.m_fY = p.y;
        EXPECT_TRUE(out.WriteObject(&object, true));
    }
    return qv_test::Bytes(out.GetStart(), out.GetStart() + out.GetSize());
}

class KbxBlockObjMgrTest : public testing::Test {
protected:
    void SetUp() override {
        // The object system may already be running from an earlier test, as TearDown shuts down
        // only the scene manager.
        if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
        ASSERT_TRUE(sceneMgr.Init(nullptr));
        ASSERT_TRUE(mgr.SetOwner(&block));
    }
    void TearDown() override { sceneMgr.Shutdown(); }
    bool Read(const qv_test::Bytes& bytes) {
        qv_base::QvMemoryArchive in(bytes.data(), int32_t(bytes.size()));
        return mgr.Serialize(&in);
    }

    qv_test::ScopedLogCapture capture;
    KbxSceneMgr sceneMgr;
    TestBlock block;
    // Declared after block so that it is destroyed first: the manager holds a bare pointer to its
    // owner.
    KbxBlockObjMgr mgr;
};

// The largest number stands in the middle of the list, so taking the last or the first one read
// would not pass. 0x11 is 17, which makes the next number 18 and the next uid 0x09000012.
TEST_F(KbxBlockObjMgrTest, NextNumberFollowsTheLargestNumberRead) {
    ASSERT_TRUE(Read(ObjectList({{0x09000003, 1, 0, 0, 0, 0}, {0x09000011, 1, 0, 0, 0, 0}, {0x09000005, 1, 0, 0, 0, 0}})));
    EXPECT_EQ(mgr.GetCount(), 3u);
    EXPECT_EQ(mgr.GetNextNumber(), 18u);
    EXPECT_EQ(mgr.NewUid(), 0x09000012u);
    EXPECT_EQ(mgr.Find(0x09000011)->m_pScene, &block.scene);
    // A second load replaces the first one's objects, and an empty list brings the number back to
    // 1.
    ASSERT_TRUE(Read(ObjectList({})));
    EXPECT_EQ(mgr.GetCount(), 0u);
    EXPECT_EQ(mgr.GetNextNumber(), 1u);
    // The number is the low 24 bits whatever the block id.
    ASSERT_TRUE(Read(ObjectList({{0x02000010, 1, 0, 0, 0, 0}})));
    EXPECT_EQ(mgr.GetNextNumber(), 17u);
}

TEST_F(KbxBlockObjMgrTest, BindsModelsToTheLibraryAndTakesShade) {
    KbxObjectEntry* shaded = block.library.AddEntry(0, "pine", "pine.qva");
    shaded->m_bTakeShade = 1;
    KbxObjectEntry* plain = block.library.AddEntry(0, "rock", "rock.qva");
    // Four cases: a model whose entry takes shade, one whose entry does not, one with an unknown
    // id, and an object of kind 4 with that same unknown id. Only the third may log a warning, as
    // BindModel skips the last before any lookup.
    ASSERT_TRUE(Read(ObjectList({{0x09000001, 5, 1, shaded->m_dwId, 3, 4},
                                 {0x09000002, 5, 1, plain->m_dwId, 3, 4},
                                 {0x09000003, 5, 1, 77, 0, 0},
                                 {0x09000004, 4, 1, 77, 0, 0}})));
    const KbxObject* a = mgr.Find(0x09000001);
    EXPECT_EQ(a->m_pEntry, shaded);
    EXPECT_EQ(a->m_bOcclusionTest, 1);
    EXPECT_EQ(a->m_dwShade, 0xFF000304u);
    // The entry was found but does not take shade, so the value stays as it was before binding.
    EXPECT_EQ(mgr.Find(0x09000002)->m_dwShade, 0xFFFFFFFFu);
    const KbxObject* missing = mgr.Find(0x09000003);
    EXPECT_EQ(missing->m_pEntry, nullptr);
    EXPECT_EQ(missing->m_bPendingDelete, 1);
    EXPECT_TRUE(capture.Contains("ID\xCE\xAA[77]"));
    EXPECT_EQ(capture.Count("ID\xCE\xAA["), 1);   // kind 4 is no model
    EXPECT_EQ(mgr.Find(0x09000004)->m_bOcclusionTest, 0);
}

TEST_F(KbxBlockObjMgrTest, RefusesDuplicatesAndForeignClasses) {
    ASSERT_TRUE(Read(ObjectList({{0x09000001, 1, 0, 0, 1, 1}, {0x09000001, 1, 0, 0, 2, 2}})));
    EXPECT_EQ(mgr.GetCount(), 1u);
    // The first object read under a uid wins; the one at x = 2 is destroyed.
    EXPECT_EQ(mgr.Find(0x09000001)->m_fX, 1.0f);
    EXPECT_TRUE(capture.Contains("UID(0x09000001)"));

    auto* extra = new CTestPlaced();
    extra->m_dwUid = 0x09000001;
    EXPECT_FALSE(mgr.Add(extra));
    // A refused Add leaves ownership with the caller, so the test has to free the object itself.
    delete extra;
    EXPECT_FALSE(mgr.Add(nullptr));
    auto* fresh = new CTestPlaced();
    // The load above stored number 1 as its largest, so this uid is 0x09000002. The refused
    // objects used up no number.
    fresh->m_dwUid = mgr.NewUid();
    EXPECT_TRUE(mgr.Add(fresh));
    EXPECT_EQ(mgr.Find(0x09000002), fresh);

    // A class that is no scene object is never made from block data.
    qv_base::QvMemoryArchive out;
    ASSERT_TRUE(out.BeginWrite(64));
    KbxArchiveIo io(&out);
    uint8_t version = 1;
    uint32_t next = 1, count = 2;
    io(version)(next)(count);
    QvPathNode node;
    ASSERT_TRUE(out.WriteObject(&node, true));
    CTestPlaced ok;
    ASSERT_TRUE(out.WriteObject(&ok, true));
    capture.Clear();
    qv_base::QvMemoryArchive in(out.GetStart(), out.GetSize());
    // An object of an unsuitable class is logged but does not make the load itself fail.
    EXPECT_TRUE(mgr.Serialize(&in));
    EXPECT_EQ(mgr.GetCount(), 0u);
    EXPECT_TRUE(capture.Contains("LoadFromSerialize\xA3\xBA"));

    capture.Clear();
    // One object follows a count of 1000, far short of the 7000 bytes that count needs at the
    // least.
    EXPECT_FALSE(Read(ObjectList({{1, 1, 0, 0, 0, 0}}, 1000)));
    EXPECT_TRUE(capture.Contains("do not fit"));
    // Holds the version byte but only two of the number's four bytes, so Serialize stops before
    // LoadFromSerialize.
    EXPECT_FALSE(Read({1, 0, 0}));
}

TEST_F(KbxBlockObjMgrTest, WritesWhatItReads) {
    ASSERT_TRUE(Read(ObjectList({{0x09000007, 2, 0, 0, 5, 6}, {0x09000002, 3, 0, 0, 7, 8}})));
    qv_base::QvMemoryArchive out;
    ASSERT_TRUE(out.BeginWrite(64));
    ASSERT_TRUE(mgr.Serialize(&out));
    // Has no owner, which loading allows: these objects are not models, and their scene pointer is
    // simply null.
    KbxBlockObjMgr copy;
    qv_base::QvMemoryArchive in(out.GetStart(), out.GetSize());
    ASSERT_TRUE(copy.Serialize(&in));
    EXPECT_EQ(copy.GetCount(), 2u);
    EXPECT_EQ(copy.GetNextNumber(), 8u);
    EXPECT_EQ(copy.Find(0x09000002)->m_iKind, 3);
}

TEST_F(KbxBlockObjMgrTest, WritesObjectsInUidOrderWhateverTheReadOrder) {
    // A block read and saved again must come out byte-identical, so the
    // objects go out in uid order, not in the map's order.
    const std::vector<Placed> sorted = {{0x09000002, 3, 0, 0, 7, 8}, {0x09000005, 1, 0, 0, 1, 2},
                                        {0x09000011, 2, 0, 0, 5, 6}};
    const qv_test::Bytes expected = ObjectList(sorted);
    for (const std::vector<Placed>& order :
         {sorted, std::vector<Placed>{sorted[2], sorted[0], sorted[1]},
          std::vector<Placed>{sorted[1], sorted[2], sorted[0]}}) {
        ASSERT_TRUE(Read(ObjectList(order)));
        qv_base::QvMemoryArchive out;
        ASSERT_TRUE(out.BeginWrite(64));
        ASSERT_TRUE(mgr.Serialize(&out));
        const qv_test::Bytes written(out.GetStart(), out.GetStart() + out.GetSize());
        // The header's next number is the reader's own (largest number + 1).
        ASSERT_EQ(written.size(), expected.size());
        // Skips the version byte and the four-byte next number. ObjectList wrote 1234 there, while
        // the manager writes 18; from the count onwards the bytes must agree.
        EXPECT_TRUE(std::equal(written.begin() + 5, written.end(), expected.begin() + 5));
    }
}

TEST_F(KbxBlockObjMgrTest, PurgesMarkedOnceAndRemovesUnlinked) {
    // The library is empty, so model id 50 is not found and the first object is marked for
    // deletion.
    ASSERT_TRUE(Read(ObjectList({{0x09000001, 5, 1, 50, 0, 0}, {0x09000002, 1, 0, 0, 0, 0}, {0x09000003, 1, 0, 0, 0, 0}})));
    KbxObject* marked = mgr.Find(0x09000001);
    KbxObject* linked = mgr.Find(0x09000002);
    // The marked object is linked from three cells, the first and last among them, yet must be
    // detached once.
    block.cells[0] = {marked, linked};
    block.cells[17] = {marked};
    block.cells[255] = {marked};
    mgr.PurgeMarked();
    EXPECT_EQ(block.detached, std::vector<KbxObject*>{marked});
    EXPECT_EQ(mgr.Find(0x09000001), marked);   // kept until the block goes

    capture.Clear();
    mgr.RemoveUnused();
    // Only the third object has no link, so it alone is destroyed.
    EXPECT_EQ(mgr.GetCount(), 2u);
    EXPECT_EQ(mgr.Find(0x09000003), nullptr);
    EXPECT_TRUE(capture.Contains("[0x9000003]"));

    // A uid in use keeps its real object; only an unused one receives a placeholder.
    mgr.AddPlaceholder(0x09000002);
    EXPECT_EQ(mgr.Find(0x09000002), linked);
    mgr.AddPlaceholder(0x09000040);
    ASSERT_NE(mgr.Find(0x09000040), nullptr);
    EXPECT_EQ(mgr.Find(0x09000040)->m_dwUid, 0x09000040u);
    mgr.Clear();
    EXPECT_EQ(mgr.GetCount(), 0u);
    EXPECT_EQ(mgr.GetNextNumber(), 1u);
}

}  // namespace
