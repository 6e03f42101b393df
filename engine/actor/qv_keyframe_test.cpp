/*
 * Checks the byte layout of key tracks and the rules of their lookups. The helpers write a track
 * to a memory archive and read it back, so most layout tests compare raw bytes or sizes. The
 * lookup tests fill tracks by hand through Keys() and preset the output with odd values, which
 * shows whether a failed lookup left it alone.
 */
#include "qv_keyframe.h"

#include "qv_actor_test_util.h"
#include "qv_memory_archive.h"

#include <gtest/gtest.h>

using namespace qv_base;
using namespace qv_actor_test;

namespace {

// The track is taken by non-const reference because the same Serialize call also loads. The bytes
// are copied out before the archive goes out of scope.
template <class T>
Bytes WriteTrack(keyframe<T>& track) {
    QvMemoryArchive out;
    EXPECT_TRUE(out.BeginWrite(64));
    QvActorIo io(out);
    Serialize(io, track);
    EXPECT_TRUE(io.Ok());
    return Bytes(out.GetStart(), out.GetStart() + out.GetSize());
}

template <class T>
bool ReadTrack(const Bytes& bytes, keyframe<T>& track) {
    QvMemoryArchive in(bytes.data(), int32_t(bytes.size()));
    QvActorIo io(in);
    Serialize(io, track);
    // Checking the position as well catches a reader that stops early without an error, since
    // unread bytes would leave Tell short of the size.
    return io.Ok() && in.Tell() == int32_t(bytes.size());
}

template <class T>
size_t OneKeyBytes() {
    keyframe<T> track;
    track.Keys().push_back(T{});
    // The 13 bytes taken off are the track's own: two words of 4, the count of 4 and the end byte.
    return WriteTrack(track).size() - 13;
}

// These sizes must match the constants that qvKeyBytes passes to the count check. Only the ribbon
// key differs from its constant, 93 against 90, by the three letters of its blend name.
TEST(Keyframe, BytesPerKeyRecord) {
    EXPECT_EQ(OneKeyBytes<SMtlStandardKey>(), 198u);
    EXPECT_EQ(OneKeyBytes<SMtlBlendKey>(), 206u);
    EXPECT_EQ(OneKeyBytes<SProjectorKey>(), 132u);
    EXPECT_EQ(OneKeyBytes<SEmitterKey>(), 11u);
    EXPECT_EQ(OneKeyBytes<SDynRibbonKey>(), 7u);
    EXPECT_EQ(OneKeyBytes<SBlurKey>(), 7u);
    EXPECT_EQ(OneKeyBytes<SRibbonKey>(), 93u);   // blend name "Add"
}

TEST(Keyframe, EmptyTrackIsThirteenBytes) {
    keyframe<SBlurKey> track;
    track.m_iWordA = 0x11223344;
    track.m_iWordB = -2;
    const Bytes bytes = WriteTrack(track);
    // Integers are little-endian, so 0x11223344 starts with 0x44 and -2 is FE FF FF FF. Then come
    // a zero count and the end byte 1.
    EXPECT_EQ(bytes, (Bytes{0x44, 0x33, 0x22, 0x11, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 1}));
    keyframe<SBlurKey> back;
    ASSERT_TRUE(ReadTrack(bytes, back));
    EXPECT_EQ(back.m_iWordA, 0x11223344);
    EXPECT_EQ(back.m_iWordB, -2);
    EXPECT_EQ(back.GetFirstFrame(), 0u);
    EXPECT_EQ(back.GetLastFrame(), 0u);
}

TEST(Keyframe, ReadWriteKeepsBytesAndOrder) {
    keyframe<SRibbonKey> track;
    track.m_iWordA = 5;
    SRibbonKey a;
    a.m_dwFrame = 30;
    a.m_iEnd = 44;
    // Each value differs from the others and from the defaults, so two swapped fields would show
    // up.
    a.m_iFadeIn = 1;
    a.m_iHold = 2;
    a.m_iFadeOut = 3;
    a.m_iFadeStart = 4;
    a.m_strBlend = "Sub";
    a.m_aMiddle[1] = 0.25f;
    SRibbonKey b;
    b.m_dwFrame = 10;   // not ascending: kept as authored
    track.Keys() = {a, b};
    const Bytes bytes = WriteTrack(track);
    // The ribbon key's own order: end frame first, after the key's frame.
    EXPECT_EQ(ReadI32(bytes, 12), 30);
    EXPECT_EQ(ReadI32(bytes, 16), 44);
    EXPECT_EQ(ReadI32(bytes, 20), 1);
    EXPECT_EQ(ReadI32(bytes, 24), 2);
    keyframe<SRibbonKey> back;
    ASSERT_TRUE(ReadTrack(bytes, back));
    ASSERT_EQ(back.GetKeyCount(), 2);
    EXPECT_EQ(back.Keys()[0].m_strBlend, "Sub");
    EXPECT_EQ(back.Keys()[0].m_iFadeStart, 4);
    EXPECT_EQ(back.Keys()[0].m_aMiddle[1], 0.25f);
    EXPECT_EQ(back.Keys()[1].m_dwFrame, 10u);
    // Writing the loaded track again covers the fields that have no check of their own.
    EXPECT_EQ(WriteTrack(back), bytes);
}

TEST(Keyframe, InterpolatedLookup) {
    keyframe<SEmitterKey> track;
    SEmitterKey k0, k1, k2;
    k0.m_dwFrame = 10;
    k0.m_fRate = 0;
    k0.m_byOn = 0;
    k1.m_dwFrame = 20;
    k1.m_fRate = 100;
    k1.m_byOn = 1;
    k2.m_dwFrame = 40;
    k2.m_fRate = 50;
    k2.m_byOn = 0;
    track.Keys() = {k0, k1, k2};
    struct Case {
        uint32_t frame;
        bool found;
        float rate;
        uint8_t on;
    };
    // At 15, half way from 0 to 100 gives 50; at 30, half way from 100 to 50 gives 75. Frames 20
    // and 40 belong to the pair they end, so the flag still comes from that pair's first key.
    // Frames 5 and 41 lie outside and must leave -1 and 9 in place.
    const Case cases[] = {
        {5, false, -1, 9}, {10, true, 0, 0},  {15, true, 50, 0},  {20, true, 100, 0},
        {30, true, 75, 1}, {40, true, 50, 1}, {41, false, -1, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        SEmitterKey out;
        out.m_fRate = -1;
        out.m_byOn = 9;
        EXPECT_EQ(track.GetValue(c.frame, out), c.found);
        EXPECT_FLOAT_EQ(out.m_fRate, c.rate);
        EXPECT_EQ(out.m_byOn, c.on);
    }
}

TEST(Keyframe, TooFewKeysAnswerNothing) {
    keyframe<SMtlStandardKey> empty;
    SMtlStandardKey out;
    out.m_color.m_fOpacity = 0.3f;
    EXPECT_FALSE(empty.GetValue(0, out));
    keyframe<SMtlStandardKey> one;
    SMtlStandardKey key;
    key.m_dwFrame = 7;
    one.Keys().push_back(key);
    // A single key forms no pair, so even its own frame finds nothing.
    EXPECT_FALSE(one.GetValue(7, out));
    EXPECT_EQ(out.m_color.m_fOpacity, 0.3f);
    EXPECT_EQ(one.GetFirstFrame(), 7u);
    EXPECT_EQ(one.GetLastFrame(), 7u);
    keyframe<SBlurKey> flags;
    uint8_t flag = 5;
    EXPECT_FALSE(flags.GetStep(0, &SBlurKey::m_byEnabled, flag));
    EXPECT_EQ(flag, 5);
}

TEST(Keyframe, LayerWordsAreNotInterpolated) {
    keyframe<SMtlBlendKey> track;
    SMtlBlendKey a, b;
    a.m_dwFrame = 0;
    b.m_dwFrame = 10;
    a.m_aLayers[1].m_iLayer = 3;
    b.m_aLayers[1].m_iLayer = 8;
    a.m_aLayers[1].m_transform.m_aScale[0] = 1;
    b.m_aLayers[1].m_transform.m_aScale[0] = 3;
    a.m_fBlendWeight = 0;
    b.m_fBlendWeight = 1;
    track.Keys() = {a, b};
    SMtlBlendKey out;
    // 42 is neither key's layer word, so its survival proves that the word is neither copied nor
    // blended.
    out.m_aLayers[1].m_iLayer = 42;
    ASSERT_TRUE(track.GetValue(5, out));
    EXPECT_EQ(out.m_aLayers[1].m_iLayer, 42);
    EXPECT_FLOAT_EQ(out.m_aLayers[1].m_transform.m_aScale[0], 2.0f);
    EXPECT_FLOAT_EQ(out.m_fBlendWeight, 0.5f);
}

TEST(Keyframe, KeysOnOneFrameGiveTheLaterKey) {
    keyframe<SProjectorKey> track;
    SProjectorKey a, b;
    a.m_dwFrame = b.m_dwFrame = 4;
    a.m_aTexFactor[0] = 0.0f;
    b.m_aTexFactor[0] = 1.0f;
    track.Keys() = {a, b};
    SProjectorKey out;
    // The frame span is 0 here; GetValue then takes t = 1 instead of dividing by zero.
    ASSERT_TRUE(track.GetValue(4, out));
    EXPECT_EQ(out.m_aTexFactor[0], 1.0f);
}

TEST(Keyframe, StepAndExactLookups) {
    keyframe<SDynRibbonKey> emit;
    SDynRibbonKey on, off;
    on.m_dwFrame = 0;
    on.m_byEmit = 1;
    off.m_dwFrame = 10;
    off.m_byEmit = 0;
    emit.Keys() = {on, off};
    uint8_t flag = 9;
    ASSERT_TRUE(emit.GetStep(10, &SDynRibbonKey::m_byEmit, flag));
    EXPECT_EQ(flag, 1);   // the pair's first key
    EXPECT_FALSE(emit.GetStep(11, &SDynRibbonKey::m_byEmit, flag));

    keyframe<SEmitterKey> bursts;
    SEmitterKey k;
    k.m_dwFrame = 3;
    k.m_fRate = 12;
    bursts.Keys() = {k, k};
    // Two keys share frame 3 with different rates, so the result 12 shows that FindExact returns
    // the first of them.
    bursts.Keys()[1].m_fRate = 13;
    ASSERT_NE(bursts.FindExact(3), nullptr);
    EXPECT_EQ(bursts.FindExact(3)->m_fRate, 12);
    EXPECT_EQ(bursts.FindExact(4), nullptr);
}

TEST(Keyframe, RefusesLyingKeyCount) {
    keyframe<SMtlStandardKey> track;
    track.Keys().push_back(SMtlStandardKey{});
    Bytes bytes = WriteTrack(track);
    // Offset 8 holds the count, after the two track words. A million keys of 198 bytes cannot fit
    // in data that holds one, and the refusal comes before any key is stored, so the track stays
    // empty.
    PutI32(bytes, 8, 1000000);
    keyframe<SMtlStandardKey> back;
    EXPECT_FALSE(ReadTrack(bytes, back));
    EXPECT_EQ(back.GetKeyCount(), 0);
}

}  // namespace
