/*
 * Runs the stream manager over plain memory and checks offsets, ids, statistics and the exact
 * device calls it makes. Most tests build a ring with MakeRing, lock ranges in it, then compare
 * the returned ids and the recorded call texts with numbers worked out by hand. Refusals arrive as
 * thrown text, which Thrown turns into a string for comparison. The last test swaps the memory
 * buffers for the recording null device, to see what the real vertex and index managers pass on.
 */
#include "qvg_stream.h"

#include "qv_test_log.h"
#include "qvg_device_null.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qv_graph {
namespace {

using qv_graph_dx8::QvRenderStreamD3d;

// A stream manager over memory buffers that records each device call.
class MemoryStreams final : public QvRenderStreamD3d {
public:
    explicit MemoryStreams(bool index = false) : m_bIndex(index) {}
    // The buffers must be released here: once the base destructor runs, virtual calls no longer
    // reach the overrides of this class, and the members they use are gone.
    ~MemoryStreams() override { ReleaseHWStreams(); }

    struct Buffer {
        std::vector<uint8_t> bytes;
        bool dynamic = false;
        bool locked = false;
    };
    // One text per device call in order, such as "lock 96 80 3" for offset, size and flags; the
    // tests compare these texts literally, so the format is part of the checks.
    std::vector<std::string> calls;
    // Keeps each buffer until the manager object dies, even after its release, so the raw pointers
    // handed out stay valid. Held by unique_ptr because the vector may move its elements as it
    // grows.
    std::vector<std::unique_ptr<Buffer>> buffers;
    // Creations minus releases; buffers.size() can't serve for this, as released buffers stay in
    // the list.
    int liveBuffers = 0;
    bool failCreate = false;

protected:
    bool DeviceCreateBuffer(uint32_t size, bool dynamic, void** buffer) override {
        // Recorded before the failure check, so a refused creation shows up in the calls too.
        calls.push_back("create " + std::to_string(size) + (dynamic ? " dynamic" : " static"));
        if (failCreate) return false;
        auto b = std::make_unique<Buffer>();
        b->bytes.resize(size);
        b->dynamic = dynamic;
        *buffer = b.get();
        buffers.push_back(std::move(b));
        ++liveBuffers;
        return true;
    }
    bool DeviceLockBuffer(void* buffer, uint32_t offset, uint32_t size, uint32_t flags, void** data) override {
        auto* b = static_cast<Buffer*>(buffer);
        calls.push_back("lock " + std::to_string(offset) + " " + std::to_string(size) + " " + std::to_string(flags));
        // Added in 64 bits, because a 32-bit sum could wrap round to a small number and pass the
        // check. The call is already recorded by then, so a refused range can still be seen.
        if (uint64_t(offset) + size > b->bytes.size()) return false;
        b->locked = true;
        *data = b->bytes.data() + offset;
        return true;
    }
    bool DeviceUnlockBuffer(void* buffer) override {
        static_cast<Buffer*>(buffer)->locked = false;
        calls.push_back("unlock");
        return true;
    }
    bool DeviceReleaseBuffer(void* buffer) override {
        calls.push_back("release " + std::to_string(static_cast<Buffer*>(buffer)->bytes.size()));
        --liveBuffers;
        return true;
    }
    bool IsIndexManager() const override { return m_bIndex; }

private:
    bool m_bIndex;
};

// Builds a ring with one buffer per size and forgets the creation calls, so calls[0] in a test is
// the first lock. It uses EXPECT because gtest's ASSERT macros can't be used in a function that
// returns a value.
std::unique_ptr<MemoryStreams> MakeRing(std::vector<uint32_t> sizes, bool index = false) {
    auto streams = std::make_unique<MemoryStreams>(index);
    EXPECT_TRUE(streams->Init(uint32_t(sizes.size()), sizes.data()));
    EXPECT_TRUE(streams->CreateHWStreams());
    streams->calls.clear();
    return streams;
}

// Returns the text the body threw, or an empty string when it threw none. Only const char* is
// caught; an exception of another type passes through and fails the test.
std::string Thrown(const std::function<void()>& body) {
    try {
        body();
    } catch (const char* text) {
        return text;
    }
    return "";
}

TEST(QvRenderStream, DynamicLocksPadToTheirStride) {
    struct Case {
        uint32_t secondStride;
        uint32_t secondOffset;
        uint32_t handedOut;
    };
    // The first lock ends at 80. Stride 20 divides 80, so the second starts there and 160 bytes
    // are handed out; stride 24 moves it up to 96, giving 96 + 80 = 176. Stride 3 is expected to
    // stay at 80 although 80 is no multiple of 3.
    for (const Case& c : {Case{20, 80, 160}, Case{24, 96, 176}, Case{2, 80, 160}, Case{3, 80, 160}}) {
        SCOPED_TRACE(c.secondStride);
        auto ring = MakeRing({512000, 512000, 512000, 512000});
        uint32_t first = 0, second = 0;
        ASSERT_NE(ring->Lock(&first, 80, 20, nullptr, nullptr), nullptr);
        EXPECT_TRUE(ring->Unlock(first));
        ASSERT_NE(ring->Lock(&second, 80, c.secondStride, nullptr, nullptr), nullptr);
        EXPECT_EQ(ring->GetEntry(first)->dwOffset, 0u);
        EXPECT_EQ(ring->GetEntry(second)->dwOffset, c.secondOffset);
        EXPECT_EQ(ring->GetHandedOut(), c.handedOut);
        // calls[1] is the unlock of the first range, so the two locks are at 0 and 2.
        EXPECT_EQ(ring->calls[0], "lock 0 80 3") << "no-overwrite bump";
        EXPECT_EQ(ring->calls[2], "lock " + std::to_string(c.secondOffset) + " 80 3");
        // Unlocking doesn't end an entry: the first id was unlocked and still counts as live.
        EXPECT_EQ(ring->GetLiveEntries(), 2u);
    }
    // 16-bit indices with stride 2 pack back to back.
    auto indices = MakeRing({307200, 307200, 307200, 307200}, true);
    // The first range is still locked when the second is taken; six bytes at stride 2 end at 6,
    // where the next begins.
    uint32_t a = 0, b = 0;
    ASSERT_NE(indices->Lock(&a, 6, 2, nullptr, nullptr), nullptr);
    ASSERT_NE(indices->Lock(&b, 6, 2, nullptr, nullptr), nullptr);
    EXPECT_EQ(indices->GetEntry(b)->dwOffset, 6u);
}

// Each buffer of 100 has 40 bytes left after a lock of 60, so the third lock fits nowhere and the
// ring must go round to buffer 0.
TEST(QvRenderStream, FullRingReclaimsWithDiscardAndStalesOldIds) {
    auto ring = MakeRing({100, 100});
    uint32_t ids[4] = {};
    ASSERT_NE(ring->Lock(&ids[0], 60, 4, nullptr, nullptr), nullptr);   // buffer 0
    ASSERT_NE(ring->Lock(&ids[1], 60, 4, nullptr, nullptr), nullptr);   // no room in 0: buffer 1
    EXPECT_EQ(ring->GetCurrentBuffer(), 1u);
    EXPECT_EQ(ring->GetReclaims(), 0u);
    ring->calls.clear();
    ASSERT_NE(ring->Lock(&ids[2], 60, 4, nullptr, nullptr), nullptr);   // full: reclaim buffer 0
    EXPECT_EQ(ring->GetReclaims(), 1u);
    EXPECT_EQ(ring->calls.back(), "lock 0 60 2") << "discard at offset 0";
    EXPECT_EQ(ring->GetEntry(ids[0]), nullptr) << "the reclaimed buffer's ids are stale";
    EXPECT_NE(ring->GetEntry(ids[1]), nullptr);
    // A stale id has to be refused, since its bytes now belong to ids[2].
    EXPECT_EQ(Thrown([&] { ring->Unlock(ids[0]); }), "QvRenderStreamD3d::Unlock error");
    EXPECT_EQ(ring->GetLiveEntries(), 2u);
    // Reclaiming buffer 0 takes its 60 bytes off the total before the new 60 are added: 60 + 60 =
    // 120, not 180.
    EXPECT_EQ(ring->GetHandedOut(), 120u);
    // The recycled record keeps its slot under a new generation.
    EXPECT_EQ(ids[2] & 0xFFFF, ids[0] & 0xFFFF);
    EXPECT_NE(ids[2], ids[0]);
    ring->ResetFrameStats();
    EXPECT_EQ(ring->GetReclaims(), 0u);
}

TEST(QvRenderStream, OversizedRequestGrowsOneBufferOnce) {
    // Has to exist before the lock below, whose growth message it counts.
    qv_test::ScopedLogCapture log;
    auto ring = MakeRing({100, 100});
    uint32_t id = 0;
    ASSERT_NE(ring->Lock(&id, 300, 4, nullptr, nullptr), nullptr);
    EXPECT_EQ(log.Count("Vertex buffer not enough, resize buffer 1 to 308"), 1) << log.Text();
    // Buffer 1 grows to 8 bytes more than the request while buffer 0 keeps its 100, so the
    // capacity is 100 + 308 = 408.
    EXPECT_EQ(ring->GetBuffer(1).dwTotalSize, 308u);
    EXPECT_EQ(ring->GetRingBytes(), 200u) << "statistics keep the size given at start";
    EXPECT_EQ(ring->GetCapacity(), 408u);
    // A second request of that size fits the grown buffer without another growth.
    ring->calls.clear();
    ASSERT_NE(ring->Lock(&id, 300, 4, nullptr, nullptr), nullptr);
    EXPECT_EQ(log.Count("resize buffer"), 1);
    // Only 8 bytes are left behind the first range, so the same buffer is discarded and filled
    // from 0; a lock as first call shows that nothing was released or created for it.
    EXPECT_EQ(ring->calls.front(), "lock 0 300 2");
}

// A null pointer doesn't mean failure here: the id is what tells a caller that the request was
// accepted.
TEST(QvRenderStream, ZeroBytesGiveNullAndAValidEntry) {
    auto ring = MakeRing({100});
    uint32_t id = 0;
    EXPECT_EQ(ring->Lock(&id, 0, 4, nullptr, nullptr), nullptr);
    ASSERT_NE(ring->GetEntry(id), nullptr);
    EXPECT_TRUE(ring->calls.empty()) << "no device lock for 0 bytes";
}

TEST(QvRenderStream, StaticStreamsAppendAndRelease) {
    auto ring = MakeRing({100});
    QvHWStream* stream = ring->CreateStream(64, true);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ring->calls.back(), "create 64 static");
    EXPECT_EQ(ring->GetStaticCount(), 1u);
    EXPECT_EQ(ring->GetStaticBytes(), 64u);
    uint32_t a = 0, b = 0;
    ASSERT_NE(ring->Lock(&a, 10, 1, nullptr, stream), nullptr);
    // The answer is false although the device buffer was unlocked, so a caller mustn't read it as
    // an error.
    EXPECT_FALSE(ring->Unlock(a)) << "static entries answer false";
    EXPECT_EQ(ring->calls.back(), "unlock");
    ASSERT_NE(ring->Lock(&b, 24, 12, nullptr, stream), nullptr);
    // The first range ends at 10 and stride 12 moves the next to 12. Its size is 24 plus the 2
    // padding bytes, 26, which brings the fill to 36; the 30 bytes asked for next would end at 66,
    // past 64.
    EXPECT_EQ(ring->GetEntry(b)->dwOffset, 12u);
    EXPECT_EQ(ring->GetEntry(b)->dwSize, 26u) << "the consumed bytes, padding included";
    EXPECT_EQ(Thrown([&] { ring->Lock(&b, 30, 1, nullptr, stream); }), "QvRenderStreamD3d::Lock.Static.BufferNotEnough");
    ring->ReleaseStream(stream);
    EXPECT_EQ(ring->GetEntry(a), nullptr);
    EXPECT_EQ(ring->GetStaticCount(), 0u);
    EXPECT_EQ(ring->calls.back(), "release 64");
    EXPECT_EQ(Thrown([&] { ring->ReleaseStream(stream); }), "QvRenderStreamD3d::ReleaseStream")
        << "a second release is refused, not a double free";
    EXPECT_NE(Thrown([&] { ring->CreateStream(64, false); }).find("bStatic==TRUE"), std::string::npos);
}

// The group covers bytes 3 to 103. The first member ends at 13, and stride 4 moves the second to
// 16, counted from the start of the buffer and not of the group. It ends at 36, so 80 more bytes
// would reach 116 and are refused.
TEST(QvRenderStream, GroupMembersShareOneLock) {
    auto ring = MakeRing({1000});
    uint32_t id = 0;
    ASSERT_NE(ring->Lock(&id, 3, 1, nullptr, nullptr), nullptr);   // the base entry starts at 3
    QvStreamGroup* group = ring->LockGroup(100, nullptr);
    ASSERT_NE(group, nullptr);
    const size_t callsBefore = ring->calls.size();
    uint32_t m1 = 0, m2 = 0;
    auto* p1 = static_cast<uint8_t*>(ring->Lock(&m1, 10, 1, group, nullptr));
    auto* p2 = static_cast<uint8_t*>(ring->Lock(&m2, 20, 4, group, nullptr));
    ASSERT_TRUE(p1 && p2);
    EXPECT_EQ(ring->calls.size(), callsBefore) << "members need no device call";
    EXPECT_EQ(ring->GetEntry(m1)->dwOffset, 3u);
    EXPECT_EQ(ring->GetEntry(m2)->dwOffset, 16u) << "padded to its own stride";
    EXPECT_EQ(p2 - p1, 13);
    EXPECT_EQ(Thrown([&] { ring->Lock(&m2, 80, 4, group, nullptr); }),
              "QvRenderStreamD3d::Lock.Group.BufferNotEnough");
    EXPECT_TRUE(ring->Unlock(m1));
    ring->UnlockGroup(group);
    EXPECT_EQ(ring->calls.back(), "unlock");
}

// The group takes 40 of 100 bytes, so a lock of 80 can only be served by reclaiming the one
// buffer. Both later uses of the group must fail, or they would write to or unlock the range that
// replaced it.
TEST(QvRenderStream, GroupWhoseBaseWasReclaimedIsRefused) {
    auto ring = MakeRing({100});
    QvStreamGroup* group = ring->LockGroup(40, nullptr);
    ASSERT_NE(group, nullptr);
    uint32_t id = 0;
    ASSERT_NE(ring->Lock(&id, 80, 4, nullptr, nullptr), nullptr);   // reclaims the group's buffer
    EXPECT_EQ(Thrown([&] { ring->Lock(&id, 8, 4, group, nullptr); }), "QvRenderStreamD3d::Lock.Group");
    EXPECT_EQ(Thrown([&] { ring->UnlockGroup(group); }), "QvRenderStreamD3d::UnlockGroup");
    EXPECT_NE(ring->GetEntry(id), nullptr) << "the new range is untouched";
    EXPECT_EQ(ring->GetLiveEntries(), 1u);
}

TEST(QvRenderStream, DeviceResetDropsRingEntries) {
    auto ring = MakeRing({100, 100});
    uint32_t id = 0;
    ASSERT_NE(ring->Lock(&id, 40, 4, nullptr, nullptr), nullptr);
    ASSERT_TRUE(ring->Unlock(id));
    ASSERT_TRUE(ring->ReleaseHWStreams());
    EXPECT_EQ(ring->liveBuffers, 0);
    EXPECT_EQ(ring->GetEntry(id), nullptr) << "an entry of a released buffer is never drawn again";
    ASSERT_TRUE(ring->CreateHWStreams());
    // Two and not four: the first pair was counted down by the release, and creation made a new
    // pair.
    EXPECT_EQ(ring->liveBuffers, 2);
    ASSERT_NE(ring->Lock(&id, 40, 4, nullptr, nullptr), nullptr);
    EXPECT_EQ(ring->GetEntry(id)->dwOffset, 0u);
    // Creating twice without a release between is refused, as the ring still holds its buffers.
    EXPECT_EQ(Thrown([&] { ring->CreateHWStreams(); }).find("m_pFixedStream==NULL") != std::string::npos, true);
}

}  // namespace
}  // namespace qv_graph

namespace qv_graph {
namespace {

// The device's managers against the recording device: what reaches the
// device's buffer slots.
TEST(QvRenderStream, DeviceManagersUseTheBufferSlots) {
    // Declared before both managers so that it is destroyed after them; they are built on this
    // device.
    QvgDeviceNull device;
    {
        qv_graph_dx8::D3DVertexStreamManager vertices(device);
        const uint32_t sizes[4] = {512000, 512000, 512000, 512000};
        ASSERT_TRUE(vertices.Init(4, sizes));
        ASSERT_TRUE(vertices.CreateHWStreams());
        EXPECT_EQ(device.CallsNamed("CreateVertexBuffer").size(), 4u);
        // 520 is Direct3D's dynamic usage flag, 512, plus its write-only flag, 8.
        EXPECT_EQ(device.CallsNamed("CreateVertexBuffer")[0].args, "512000 520") << "write-only, dynamic";
        device.ClearCalls();
        // The same strides as the 20 and 24 case above, so the second lock must reach the device
        // at offset 96.
        uint32_t a = 0, b = 0;
        (void)vertices.Lock(&a, 80, 20, nullptr, nullptr);
        (void)vertices.Lock(&b, 80, 24, nullptr, nullptr);
        const auto locks = device.CallsNamed("LockVertexBuffer");
        ASSERT_EQ(locks.size(), 2u);
        EXPECT_EQ(locks[0].args, "0 80 3");
        EXPECT_EQ(locks[1].args, "96 80 3");
        EXPECT_TRUE(vertices.Unlock(b));
        EXPECT_EQ(device.CallsNamed("UnLockVertexBuffer").size(), 1u);
    }
    qv_graph_dx8::D3DIndexStreamManager indices(device);
    const uint32_t sizes[4] = {307200, 307200, 307200, 307200};
    ASSERT_TRUE(indices.Init(4, sizes));
    ASSERT_TRUE(indices.CreateHWStreams());
    EXPECT_EQ(device.CallsNamed("CreateIndexBuffer").size(), 4u);
}

}  // namespace
}  // namespace qv_graph
