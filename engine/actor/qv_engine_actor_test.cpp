/*
 * Checks the actor engine against files held in memory and a probe data class that counts how
 * often it is cached, released and deleted. The fixture installs the file system, starts an engine
 * and gives it two actor directories; its tests then load, release and update, and compare
 * reference counts, file opens and log lines. Tests without the fixture cover the instance tree,
 * the file extensions and the start and end of an engine. The probe's counters are static, so they
 * are zeroed before the tests that read them.
 */
#include "qv_engine_actor.h"

#include "qv_actor_instance.h"
#include "qv_file.h"
#include "qv_memory_archive.h"
#include "qv_test_log.h"
#include "qvg_device_null.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qv_base {

// A data object whose instances are actor instances and that counts what the
// pool asks of it.
class PoolProbe : public QV_ObjectData {
    QV_OBJECT_DECLARE(PoolProbe)
public:
    // qvMakeInstanceOf asks the data first, so a probe yields an actor instance whatever kind it
    // was loaded as.
    QV_ObjectInst* CreateInstance() override { return new QV_ActorInstance(); }
    void CacheResources() override { ++s_cached; }
    void ReleaseResources() override { ++s_released; }
    ~PoolProbe() override { ++s_deleted; }
    // Static, so the counts can still be read after the pool has deleted the objects.
    static inline int s_cached = 0;
    static inline int s_released = 0;
    static inline int s_deleted = 0;
};
QV_EVENT_MAP_NONE(PoolProbe)
QV_OBJECT_IMPLEMENT(PoolProbe, QV_ObjectData, 0);

}  // namespace qv_base

namespace {

using namespace qv_base;

// Files in memory, adopted as the engine's file system; counts the opens.
class ProbeFiles final : public QvFile {
public:
    // Takes the place of the current file system for its own lifetime and puts the previous one
    // back at the end, so these objects must end in the reverse order of their making.
    ProbeFiles() : m_pPrevious(qvGetEngineFileSystem()) { qvSetEngineFileSystem(this); }
    ~ProbeFiles() override { qvSetEngineFileSystem(m_pPrevious); }
    void Add(const std::string& path) {
        const int deleted = PoolProbe::s_deleted;
        {
            // The inner block ends this object before the counter is put back; otherwise its
            // destructor would run afterwards and count one deletion too many.
            PoolProbe probe;
            files[path] = qvWriteObjectDataToMemory(probe);
        }
        PoolProbe::s_deleted = deleted;   // the writer's own object does not count
    }
    QvArchive* OpenForRead(const char* name, uint32_t) override {
        const auto it = files.find(name ? name : "");
        if (it == files.end()) return nullptr;
        // Only successful opens are counted, so a directory searched in vain leaves no entry.
        ++opens[it->first];
        return new QvMemoryArchive(it->second.data(), int32_t(it->second.size()));
    }
    QvArchive* OpenWrite(int32_t, const char*, uint32_t) override { return nullptr; }
    bool MakeDir(const char*, bool) override { return false; }

    std::map<std::string, std::vector<uint8_t>> files;
    std::map<std::string, int> opens;

private:
    QvFile* m_pPrevious;
};

struct EngineFixture : ::testing::Test {
    void SetUp() override {
        PoolProbe::s_cached = PoolProbe::s_released = PoolProbe::s_deleted = 0;
        ASSERT_TRUE(engine.Init(nullptr));
        // Added first, so it wins over the scene directory when both hold the same file.
        engine.AddSearchPath("model\\actor\\", QvEngineActor::KIND_ACTOR);
        engine.AddSearchPath("scene\\actor\\", QvEngineActor::KIND_ACTOR);
    }
    // Members are destroyed in reverse order: the engine goes first, while its file system and the
    // log capture are still in place.
    qv_test::ScopedLogCapture log{qv_test::ScopedLogCapture::Where::Root};
    ProbeFiles files;
    QvEngineActor engine;
};

TEST_F(EngineFixture, SameKeyTwiceIsOneObjectReadOnce) {
    files.Add("model\\actor\\hero.qva");
    QV_ObjectData* first = engine.Load("hero.qva", QvEngineActor::KIND_ACTOR);
    ASSERT_NE(first, nullptr);
    // LoadData appends the extension, so "hero" becomes the key "hero.qva" and meets the object
    // loaded above.
    QV_ObjectData* second = engine.LoadData("hero", QvEngineActor::KIND_ACTOR);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->m_iRefCount, 2);
    EXPECT_EQ(files.opens["model\\actor\\hero.qva"], 1);
    EXPECT_EQ(first->m_byOrigin, QV_ObjectData::ORIGIN_POOL);
    EXPECT_EQ(first->m_strFullPath, "model\\actor\\hero.qva");
    EXPECT_EQ(first->m_strPoolKey, "hero.qva");
    EXPECT_EQ(PoolProbe::s_cached, 1);
    // The line is written when a file is read, not on a pool hit, so the second load adds none.
    EXPECT_EQ(log.Count("pool: load hero.qva ok, ref = 1\n"), 1);

    // Two releases make it idle; a third load revives it without the file.
    engine.Release(first);
    engine.Release(first);
    EXPECT_EQ(first->m_iRefCount, 0);
    EXPECT_EQ(engine.GetIdleCount(), 1u);
    EXPECT_EQ(engine.Load("hero.qva", QvEngineActor::KIND_ACTOR), first);
    EXPECT_EQ(first->m_iRefCount, 1);
    EXPECT_EQ(engine.GetIdleCount(), 0u);
    EXPECT_EQ(files.opens["model\\actor\\hero.qva"], 1);
    // A surplus release at count 0 must not queue the object twice.
    engine.Release(first);
    engine.Release(first);
    EXPECT_EQ(engine.GetIdleCount(), 1u);
    EXPECT_EQ(first->m_iRefCount, 0);
}

TEST_F(EngineFixture, SearchPathsInOrderAndMisses) {
    files.Add("scene\\actor\\tree.qva");
    files.Add("model\\actor\\fresh.qva");
    files.Add("model\\actor\\both.qva");
    files.Add("scene\\actor\\both.qva");
    // The model directory has no such file, so the search goes on to the second one.
    QV_ObjectData* tree = engine.Load("tree.qva", QvEngineActor::KIND_ACTOR);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->m_strFullPath, "scene\\actor\\tree.qva");
    QV_ObjectData* both = engine.Load("both.qva", QvEngineActor::KIND_ACTOR);
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->m_strFullPath, "model\\actor\\both.qva");
    // Looked up with count, since indexing the map would create the entry it is meant to find
    // absent.
    EXPECT_EQ(files.opens.count("scene\\actor\\both.qva"), 0u);

    struct Miss {
        const char* key;
        int32_t kind;
    };
    // The four fail for different reasons: no such file, no directory listed for kind 1, a key
    // that climbs out of the directories, and a kind out of range. fresh.qva must not be loaded
    // earlier, or the pool would answer for it with any kind.
    for (const Miss miss : {Miss{"none.qva", 0}, Miss{"fresh.qva", 1}, Miss{"../tree.qva", 0}, Miss{"fresh.qva", 7}}) {
        SCOPED_TRACE(miss.key);
        log.Clear();
        EXPECT_EQ(engine.Load(miss.key, miss.kind), nullptr);
        EXPECT_TRUE(log.Contains(std::string("QvEngineActor::Load: Load Failed, Can't find file [") + miss.key + "].\n"));
    }
    // A file that is not a data object is refused like a missing one.
    files.files["model\\actor\\junk.qva"] = {1, 2, 3};
    EXPECT_EQ(engine.Load("junk.qva", 0), nullptr);
    // Only tree.qva and both.qva are pooled; the misses and the junk file leave no entry.
    EXPECT_EQ(engine.GetPoolSize(), 2u);
    // The pool is keyed by name alone: a pooled key answers for any kind.
    EXPECT_EQ(engine.Load("tree.qva", QvEngineActor::KIND_EFFECT), tree);
}

TEST(QvEngineActorStatic, Extensions) {
    const char* expected[] = {".qva", ".qvs", ".qvm", ".qvf", "", ""};
    // 4 is KIND_COUNT, the first value past the table, and -1 lies below it; both give the empty
    // text.
    const int32_t kinds[] = {0, 1, 2, 3, 4, -1};
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(QvEngineActor::GetExtension(kinds[i]), expected[i]) << kinds[i];
}

TEST_F(EngineFixture, TwentyFirstIdleObjectDeletesTheOldest) {
    std::vector<QV_ObjectData*> loaded;
    for (int i = 0; i < 21; ++i) {
        const std::string key = "a" + std::to_string(i) + ".qva";
        files.Add("model\\actor\\" + key);
        loaded.push_back(engine.Load(key.c_str(), 0));
        ASSERT_NE(loaded.back(), nullptr);
    }
    // The order of release sets the age, so a0 becomes the oldest. a20 keeps its reference and
    // stays out of the queue.
    for (int i = 0; i < 20; ++i) engine.Release(loaded[size_t(i)]);
    EXPECT_EQ(engine.GetIdleCount(), 20u);
    EXPECT_EQ(PoolProbe::s_deleted, 0);
    log.Clear();
    // The queue is full at 20, so a0 is deleted before a20 is added: the queue stays at 20 and the
    // pool falls from 21 to 20.
    engine.Release(loaded[20]);
    EXPECT_EQ(engine.GetIdleCount(), 20u);
    EXPECT_EQ(PoolProbe::s_deleted, 1);
    EXPECT_EQ(PoolProbe::s_released, 1);
    EXPECT_EQ(log.Count("delete obj [a0.qva] ref = 0\n"), 1);
    EXPECT_EQ(engine.GetPoolSize(), 20u);
    // The deleted one must be read again; the others revive from the queue.
    EXPECT_NE(engine.Load("a0.qva", 0), nullptr);
    // Opened once for the first load and once more after the eviction.
    EXPECT_EQ(files.opens["model\\actor\\a0.qva"], 2);
    EXPECT_EQ(engine.Load("a1.qva", 0), loaded[1]);
    EXPECT_EQ(files.opens["model\\actor\\a1.qva"], 1);
}

// These objects live on the stack, so the test also depends on Release neither queueing nor
// deleting them.
TEST_F(EngineFixture, ReleaseByOrigin) {
    PoolProbe embedded;
    embedded.m_byOrigin = QV_ObjectData::ORIGIN_EMBEDDED;
    PoolProbe unpooled;
    unpooled.m_byOrigin = QV_ObjectData::ORIGIN_UNPOOLED;
    // Keeps the mark it was constructed with, which Release has no case for, so it ends in the
    // logged default branch.
    PoolProbe memory;   // mark 1
    // Claims to come from the pool, but its key has no entry there; Release logs it and leaves the
    // count at 1.
    PoolProbe stranger;
    stranger.m_byOrigin = QV_ObjectData::ORIGIN_POOL;
    stranger.m_strFullPath = "x\\stranger.qva";
    stranger.m_strPoolKey = "stranger.qva";
    stranger.m_iRefCount = 1;
    log.Clear();
    engine.Release(nullptr);
    engine.Release(&embedded);
    engine.Release(&unpooled);
    // Null, embedded and unpooled data are passed over without a log line.
    EXPECT_EQ(log.Text(), "");
    engine.Release(&memory);
    EXPECT_TRUE(log.Contains("unload object type error [1]\n"));
    engine.Release(&stranger);
    EXPECT_TRUE(log.Contains("unload object x\\stranger.qva failed"));
    EXPECT_EQ(stranger.m_iRefCount, 1);
    EXPECT_EQ(engine.GetIdleCount(), 0u);
}

TEST_F(EngineFixture, InstancesHoldTheirReference) {
    files.Add("model\\actor\\hero.qva");
    QV_ObjectInst* first = engine.CreateInstance(QvEngineActor::KIND_ACTOR, "hero");
    QV_ObjectInst* second = engine.CreateInstance(QvEngineActor::KIND_ACTOR, "hero");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Kept in a local because the instance it is read from is deleted further down.
    QV_ObjectData* data = first->m_pData;
    EXPECT_EQ(second->m_pData, data);
    EXPECT_EQ(data->m_iRefCount, 2);
    EXPECT_EQ(data->m_listInstances, (std::vector<QV_ObjectInst*>{first, second}));
    // From data already held: no reference taken.
    QV_ObjectInst* borrowed = engine.CreateInstanceFromData(0, data);
    EXPECT_EQ(data->m_iRefCount, 2);
    // Undone by hand: ReleaseInstance would also count down a reference that this instance never
    // took.
    data->RemoveInstance(borrowed);
    delete borrowed;
    engine.ReleaseInstance(first);
    EXPECT_EQ(data->m_iRefCount, 1);
    EXPECT_EQ(data->m_listInstances, (std::vector<QV_ObjectInst*>{second}));
    engine.ReleaseInstance(second);
    // The data goes idle only with the second release; the first left the count at 1.
    EXPECT_EQ(engine.GetIdleCount(), 1u);
    EXPECT_EQ(engine.CreateInstance(QvEngineActor::KIND_ACTOR, "missing"), nullptr);
}

TEST_F(EngineFixture, UpdateScalesTimeAndSkipsInactive) {
    auto* active = new QV_ActorInstance();
    active->SetActive(true);
    active->Start();
    auto* child = new QV_ActorInstance();
    ASSERT_TRUE(child->LinkTo(active));
    child->Start();
    // The 40 are used up by scaled time: 16 in the first update leave 24, and the 30 of the second
    // end the delay.
    child->SetDelay(40);
    auto* idle = new QV_ActorInstance();
    idle->SetActive(false, true);   // not attached yet: forced into the tree
    idle->Start();
    EXPECT_EQ(active->GetParent(), engine.GetActiveRoot());
    EXPECT_EQ(idle->GetParent(), engine.GetInactiveRoot());

    engine.SetTimeScale(0.5f);
    engine.Update(33);
    // 33 at scale 0.5 is 16.5, cut to 16.
    EXPECT_EQ(active->GetElapsed(), 16u);
    EXPECT_EQ(child->GetDelay(), 24u);   // the delay is consumed, the clock runs on
    EXPECT_EQ(child->GetElapsed(), 16u);
    EXPECT_EQ(idle->GetElapsed(), 0u);
    // The child under the active instance counts too, as the update recurses into it.
    EXPECT_EQ(engine.GetStatistics()->m_iActiveInstances, 2);
    EXPECT_EQ(engine.GetStatistics()->m_iInactiveInstances, 1);

    engine.SetTimeScale(1.0f);
    engine.Update(30);   // ends the delay; the 6 ms left advance the instance
    EXPECT_EQ(child->GetDelay(), 0u);
    // The clock has run through the delay as well: 16 + 30 = 46.
    EXPECT_EQ(child->GetElapsed(), 46u);
    engine.Update(10);
    EXPECT_EQ(child->GetElapsed(), 56u);
    EXPECT_EQ(active->GetElapsed(), 56u);

    // Moving between the roots; a child stays under its parent.
    active->SetActive(false);
    EXPECT_EQ(active->GetParent(), engine.GetInactiveRoot());
    child->SetActive(false);
    EXPECT_EQ(child->GetParent(), active);
    engine.Update(10);
    // Nothing under the inactive root is updated, so the clock stands still.
    EXPECT_EQ(active->GetElapsed(), 56u);
    // The moved instance and the idle one hang directly under the inactive root; the child below
    // the moved one is not counted.
    EXPECT_EQ(engine.GetStatistics()->m_iInactiveInstances, 2);
    // The roots own what hangs under them; Shutdown frees it.
}

TEST(QvActorInstanceTree, LinksAtTheFrontAndRefusesCyclesAndRelinks) {
    // On the stack, while its children come from the heap: a parent deletes what is linked under
    // it, so c needs no delete here.
    QV_ActorInstance root;
    auto* a = new QV_ActorInstance();
    auto* b = new QV_ActorInstance();
    auto* c = new QV_ActorInstance();
    EXPECT_TRUE(a->LinkTo(&root));
    EXPECT_TRUE(b->LinkTo(&root));
    EXPECT_TRUE(c->LinkTo(&root));
    EXPECT_EQ(root.GetChildCount(), 3);
    EXPECT_EQ(root.GetFirstChild(), c);   // each link goes in front
    EXPECT_FALSE(b->LinkTo(a));           // already linked: refused
    // The order was c, b, a; afterwards c and a must point at each other.
    b->Unlink();                          // out of the middle
    EXPECT_EQ(c->GetNextSibling(), a);
    EXPECT_EQ(a->GetPrevSibling(), c);
    EXPECT_TRUE(b->LinkTo(a));
    EXPECT_EQ(a->GetFirstChild(), b);
    a->Unlink();
    // b hangs under a at this point, so the link would close a ring.
    EXPECT_FALSE(a->LinkTo(b));   // under its own child: refused, left unlinked
    EXPECT_FALSE(a->LinkTo(nullptr));
    EXPECT_EQ(a->GetParent(), nullptr);
    EXPECT_EQ(root.GetFirstChild(), c);
    EXPECT_TRUE(a->LinkTo(&root));
    // Linked again, a stood in front of c with b below it; only c is left under the root.
    delete a;   // takes b with it
    EXPECT_EQ(root.GetChildCount(), 1);
    EXPECT_EQ(root.GetFirstChild(), c);
}

TEST(QvEngineActorLife, SecondInitRefusedAndShutdownClears) {
    qv_test::ScopedLogCapture log;
    QvEngineActor first;
    ASSERT_TRUE(first.Init(nullptr));
    EXPECT_EQ(QvEngineActor::GetInstance(), &first);
    {
        QvEngineActor second;
        EXPECT_FALSE(second.Init(nullptr));
        EXPECT_TRUE(log.Contains("g_pEngineSystemActor==NULL"));
    }
    // The second engine's destructor has run by now. It was never the registered one, so it did
    // not shut the first one down.
    EXPECT_EQ(QvEngineActor::GetInstance(), &first);
    first.Shutdown();
    EXPECT_EQ(QvEngineActor::GetInstance(), nullptr);
    EXPECT_EQ(first.GetActiveRoot(), nullptr);
}

TEST(QvEngineActorLife, DestructorFreesIdleAndReferencedData) {
    PoolProbe::s_deleted = 0;
    qv_test::ScopedLogCapture log;
    ProbeFiles files;
    files.Add("m\\kept.qvs");
    files.Add("m\\idle.qvs");
    {
        QvEngineActor engine;
        ASSERT_TRUE(engine.Init(nullptr));
        engine.AddSearchPath("m\\", QvEngineActor::KIND_SKIN);
        // This reference is deliberately not given back, so the object is still held when the
        // engine ends.
        ASSERT_NE(engine.LoadData("kept", 1), nullptr);
        engine.Release(engine.LoadData("idle", 1));
        // An instance left in the tree gives its reference back at Shutdown.
        files.Add("m\\tree.qvs");
        // The cast holds although the kind is a skin, because the probe makes actor instances for
        // any kind.
        auto* tree = static_cast<QV_ActorInstance*>(engine.CreateInstance(1, "tree"));
        ASSERT_NE(tree, nullptr);
        // Puts the instance under the active root, where Shutdown finds and releases it.
        tree->SetActive(true);
        engine.Shutdown();
        EXPECT_EQ(PoolProbe::s_deleted, 1);   // the idle one
        // The two are kept, still at count 1, and tree, whose count fell to 0 when its instance
        // was released after the idle queue had been emptied.
        EXPECT_TRUE(log.Contains("char pool size = 2:\n"));
    }
    // The destructor frees tree from the idle queue and kept from the leftover pool, on top of the
    // one freed by Shutdown.
    EXPECT_EQ(PoolProbe::s_deleted, 3);
    EXPECT_TRUE(log.Contains("object pool leak:"));
    EXPECT_TRUE(log.Contains("\tname = m\\kept.qvs, ref = 1\n"));
}

TEST_F(EngineFixture, StatisticsTimesAreMeasuredOnlyWhileTimed) {
    for (int i = 0; i < 50; ++i) {
        auto* instance = new QV_ActorInstance();
        instance->SetActive(true);
        instance->Start();
    }
    EXPECT_FALSE(engine.IsStatisticsTimed()) << "off until the lines are shown";
    EXPECT_EQ(engine.GetTimedStatistics(), nullptr);
    engine.Update(10);
    // Exactly 0, because the clock is not read at all while the timing is off.
    EXPECT_EQ(engine.GetStatistics()->m_dUpdateTime, 0.0);
    EXPECT_EQ(engine.GetStatistics()->m_iActiveInstances, 50) << "the counts do not depend on the timing";

    engine.SetStatisticsTimed(true);
    EXPECT_EQ(engine.GetTimedStatistics(), engine.GetStatistics());
    // A coarse clock may not move across one short update: some update of
    // many must show a time.
    for (int i = 0; i < 100000 && engine.GetStatistics()->m_dUpdateTime == 0.0; ++i) engine.Update(10);
    EXPECT_GT(engine.GetStatistics()->m_dUpdateTime, 0.0);
    EXPECT_EQ(engine.GetStatistics()->m_iActiveInstances, 50);
    engine.SetStatisticsTimed(false);
    engine.Update(10);
    EXPECT_EQ(engine.GetStatistics()->m_dUpdateTime, 0.0) << "each Update starts the statistics afresh";
}

TEST_F(EngineFixture, StatTextLinesInOrder) {
    qv_graph::QvgDeviceNull device;
    files.Add("model\\actor\\hero.qva");
    ASSERT_NE(engine.Load("hero.qva", 0), nullptr);
    (new QV_ActorInstance())->SetActive(false, true);
    engine.Update(10);
    // Set after the Update, which would have zeroed it.
    engine.GetStatistics()->m_iSkinTriangles = 12;
    engine.DrawStatistics(&device);
    std::vector<std::string> lines;
    for (const auto& call : device.CallsNamed("AddStatText")) lines.push_back(call.args);
    // One heading and 19 values; the indexes below rely on that order.
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[0], "Actor:\n");
    EXPECT_EQ(lines[1], "1 objs\n");
    EXPECT_EQ(lines[2], "0 active actor inst\n");
    EXPECT_EQ(lines[3], "1 unactive actor inst\n");
    EXPECT_EQ(lines[4], "0.00 render ms\n");
    EXPECT_EQ(lines[15], "12 skin tri\n");
    EXPECT_EQ(lines[19], "0 ribbon tri\n");
}

}  // namespace
