/*
 * Runs QvgTextureDev on a null device and checks the bytes that reach the texture levels, so
 * packing, block copies and refills can be judged without hardware. The fixture joins manager,
 * device, clock and log capture; its helpers go from a handle to the record and on to a copy of
 * the level's bytes. The dynamic texture tests fill a texture, drop its device object with
 * OnDeviceLost and compare the level after the next UseTexture. The format choice test makes a
 * manager for each row and the factory test makes its own device, so neither leans on the
 * fixture's manager.
 */
#include "qvg_texture_dev.h"

#include "qv_d3d8_texture_decoder.h"
#include "qv_test_files.h"
#include "qv_test_log.h"
#include "qvg_device_null.h"
#include "qvm_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace qv_graph_dx8 {
namespace {

using namespace qv_graph;

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// A DDS file of DXT blocks with `levels` levels.
Bytes DdsFile(uint32_t fourCC, uint32_t width, uint32_t height, uint32_t levels, const Bytes& blocks) {
    // The magic fills bytes 0 to 3 and the 124-byte header the rest of the 128. The offsets below
    // count from the start of the file, and height comes before width.
    Bytes b(128, 0);
    std::memcpy(b.data(), "DDS ", 4);
    Put32(b, 4, 124);
    Put32(b, 8, 0x1007 | (levels > 1 ? 0x20000 : 0));
    Put32(b, 12, height);
    Put32(b, 16, width);
    Put32(b, 28, levels);
    Put32(b, 76, 32);
    Put32(b, 80, 0x4);
    Put32(b, 84, fourCC);
    Put32(b, 108, 0x1000);
    b.insert(b.end(), blocks.begin(), blocks.end());
    return b;
}

// The same seed gives the same bytes, so a test can build the expected blocks again instead of
// keeping them.
Bytes Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (uint8_t& v : b) v = uint8_t(rng());
    return b;
}

class TextureDevTest : public testing::Test {
protected:
    // The budget message is logged once per process, so it is rearmed here; otherwise an earlier
    // test could have used it up. The 32-bit formats chosen last are what the tests get unless
    // they choose again.
    void SetUp() override {
        QvgTextureImp::RearmBudgetMessage();
        textures.SetClockSeconds(&now);
        ASSERT_TRUE(textures.Init(&device, nullptr));
        textures.ChooseTextureFormats(32);
    }
    QvgTextureItem* Item(int32_t handle) { return textures.GetItem(textures.FindSlot(handle)); }
    // The cast is not checked: it holds only while the manager under test works on a
    // QvgTextureLayerMemory.
    QvgTextureLayerMemory& Layer() { return *static_cast<QvgTextureLayerMemory*>(textures.GetLayer()); }
    // Copies the bytes, so a level taken before a device loss can still be compared afterwards.
    // The handle must be held, since the record is read without a test; a level without bytes
    // gives an empty result.
    Bytes Level(int32_t handle, uint32_t level) {
        uint32_t size = 0;
        const uint8_t* bytes = QvgTextureLayerMemory::GetLevelBytes(Item(handle)->pTexture, level, &size);
        return bytes ? Bytes(bytes, bytes + size) : Bytes();
    }

    // Members are destroyed in reverse order, so the manager goes before the device it was given
    // and before the log capture.
    qv_test::ScopedLogCapture log;
    qv_test::ScratchDir dir{"qvg_texture_dev"};
    QvgDeviceNull device;
    QvgTextureDev textures;
    // The manager gets the address of this clock, so time stands at 50 seconds unless a test
    // changes it.
    uint32_t now = 50;
};

TEST_F(TextureDevTest, FormatChoiceByBackBufferDepth) {
    struct Case {
        int32_t bits;
        std::vector<int32_t> unsupported;
        int32_t alpha, opaque, oneBit, chosen;
        bool ok;
    };
    // The numbers in braces are the format entries switched off for that row. With 4 to 9 off at
    // 16 bits, the opaque and one-bit choices both fall back to the alpha entry 3. With 0 and 3
    // off no alpha entry is left at either depth and the choice fails.
    const Case cases[] = {
        {32, {}, 0, 1, 0, 32, true},
        {16, {}, 3, 5, 4, 16, true},
        {24, {}, 0, 1, 0, 32, true},
        {32, {0}, 3, 5, 4, 16, true},   // no 32-bit alpha: the 16-bit formats
        {16, {4, 5, 6, 7, 8, 9}, 3, 3, 3, 16, true},
        {32, {0, 3}, 0, 0, 0, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " without " << testing::PrintToString(c.unsupported));
        // A new manager for each row keeps the entries switched off in one row from leaking into
        // the next.
        QvgTextureDev dev;
        for (int32_t entry : c.unsupported) dev.SetFormatSupported(entry, false);
        EXPECT_EQ(dev.ChooseFormats(c.bits), c.ok);
        EXPECT_EQ(dev.GetAlphaChoice(), c.alpha);
        EXPECT_EQ(dev.GetOpaqueChoice(), c.opaque);
        EXPECT_EQ(dev.GetOneBitChoice(), c.oneBit);
        if (c.ok) {
            EXPECT_EQ(dev.GetChosenBits(), c.chosen);
        }
    }
    EXPECT_TRUE(log.Contains("Unsupport any alpha texture format."));
}

TEST_F(TextureDevTest, DxtFilesKeepTheirBlocksAndLevels) {
    struct Case {
        const char* name;
        uint32_t fourCC;
        QvD3DFormat format;
        uint32_t blockBytes;
    };
    // The codes spell the format name in memory order on a little-endian machine: 0x31545844 is
    // stored as D, X, T, 1. They also seed the block data, so the three files differ.
    const Case cases[] = {{"dxt1", 0x31545844u, QVD3DFMT_DXT1, 8},
                          {"dxt3", 0x33545844u, QVD3DFMT_DXT3, 16},
                          {"dxt5", 0x35545844u, QVD3DFMT_DXT5, 16}};
    for (const Case& c : cases) {
        // Blocks cover 4x4 texels: the 8x8 level takes 4, and the 4x4, 2x2 and 1x1 levels take one
        // each. That is 7 blocks, or 56 bytes for DXT1.
        const Bytes blocks = Random(c.blockBytes * (4 + 1 + 1 + 1), c.fourCC);
        ASSERT_TRUE(qv_test::WriteFile(dir.Path() / (std::string(c.name) + ".dds"), DdsFile(c.fourCC, 8, 8, 4, blocks)));
    }
    ASSERT_TRUE(textures.AddSearchPath(dir.Path().string().c_str()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t full = textures.CreateTexture(c.name, 2, true, 0, 0, true);
        ASSERT_NE(full, 0);
        QvgTextureItem* item = Item(full);
        // A handle alone proves no load: CreateTexture returns one even when the device object
        // could not be made.
        ASSERT_NE(item->pTexture, nullptr);
        EXPECT_EQ(QvgTextureLayerMemory::GetFormat(item->pTexture), c.format);
        EXPECT_EQ(item->iMipMapCount, 4) << "mip count 0 takes the file's whole chain";
        EXPECT_EQ(item->iWidth, 8);
        EXPECT_TRUE(item->bManaged);
        EXPECT_EQ(item->pSrcRGBData, nullptr) << "the file's bytes are not kept";
        const Bytes blocks = Random(c.blockBytes * 7, c.fourCC);
        // For DXT1 level 0 is bytes 0 to 31, level 1 is bytes 32 to 39 and level 3 is bytes 48 to
        // 55.
        EXPECT_EQ(Level(full, 0), Bytes(blocks.begin(), blocks.begin() + 4 * c.blockBytes));
        EXPECT_EQ(Level(full, 1), Bytes(blocks.begin() + 4 * c.blockBytes, blocks.begin() + 5 * c.blockBytes));
        EXPECT_EQ(Level(full, 3), Bytes(blocks.begin() + 6 * c.blockBytes, blocks.end()));
        EXPECT_EQ(textures.GetDeviceTextureBytes() % 4, 0u);
        // This gives up the sole reference, so the record goes away. Were it still live, the next
        // CreateTexture would share it and ignore the new mip count.
        ASSERT_EQ(textures.ReleaseTexture(full), 1);

        const int32_t one = textures.CreateTexture(c.name, 2, true, 1, 0, true);
        EXPECT_EQ(Item(one)->iMipMapCount, 1);
        ASSERT_EQ(textures.ReleaseTexture(one), 1);
    }
    EXPECT_EQ(Layer().GetLiveCount(), 0u);
    EXPECT_EQ(textures.GetDeviceTextureBytes(), 0u);
}

TEST_F(TextureDevTest, BrokenFileFailsAndIsRetriedAtTheNextUse) {
    // Seven bytes are too short for a DDS header, so the read succeeds and the decoding fails.
    ASSERT_TRUE(qv_test::WriteFile(dir.Path() / "bad.dds", Bytes{'D', 'D', 'S', ' ', 1, 2, 3}));
    ASSERT_TRUE(textures.AddSearchPath(dir.Path().string().c_str()));
    const int32_t h = textures.CreateTexture("bad", 2, true, 0, 0, true);
    ASSERT_NE(h, 0);
    EXPECT_EQ(Item(h)->pTexture, nullptr);
    EXPECT_TRUE(log.Contains("D3D8.CreateTextureByMem.D3DXCreateTextureFromFileInMemoryEx FAILED.\n"));
    ASSERT_TRUE(qv_test::WriteFile(dir.Path() / "bad.dds", DdsFile(0x31545844u, 4, 4, 1, Random(8, 3))));
    // The use does try to make the texture again, but from the seven bytes kept after the failure,
    // so the good file now on disk is not opened. UseTexture still answers true, which is why the
    // record is checked as well.
    EXPECT_TRUE(textures.UseTexture(0, h));
    EXPECT_EQ(Item(h)->pTexture, nullptr) << "a file read once is not read again while its bytes are kept";
}

// Pixels are R, G, B, A bytes; each 16-bit format packs them as its table says.
TEST_F(TextureDevTest, SixteenBitFormatsPackThePixels) {
    const uint8_t rgba[2][4] = {{0xFF, 0x80, 0x10, 0xFF}, {0x08, 0xF0, 0x88, 0x00}};
    struct Case {
        uint8_t formatType, alphaKind;
        QvD3DFormat format;
        uint16_t words[2];
    };
    // Channels are cut down by dropping low bits, without rounding. For the first pixel, A4R4G4B4
    // gives F, F, 8, 1. A1R5G5B5 gives 1, 31, 16, 2, which is 0xFE02. R5G6B5 gives 31, 32, 2,
    // which is 0xFC02.
    const Case cases[] = {
        {2, 0, QVD3DFMT_A4R4G4B4, {0xFF81, 0x00F8}},
        {3, 0, QVD3DFMT_A1R5G5B5, {0xFE02, 0x07D1}},
        {0, 1, QVD3DFMT_R5G6B5, {0xFC02, 0x0F91}},
    };
    textures.ChooseTextureFormats(16);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.formatType) * 10 + c.alphaKind);
        qv_base::QvmImage image;
        ASSERT_TRUE(image.Create(2, 1, true));
        std::memcpy(image.data, rgba, 8);
        // This record lives on the stack and has no handle or slot, so ReleaseTexture cannot reach
        // it and the test must delete its device object itself.
        QvgTextureItem item;
        item.iWidth = 2;
        item.iHeight = 1;
        item.iMipMapCount = 1;
        item.byFormatType = c.formatType;
        item.byAlphaKind = c.alphaKind;
        ASSERT_TRUE(textures.CreateTextureByImageDev(&item, image));
        EXPECT_EQ(QvgTextureLayerMemory::GetFormat(item.pTexture), c.format);
        uint32_t size = 0;
        const uint8_t* bytes = QvgTextureLayerMemory::GetLevelBytes(item.pTexture, 0, &size);
        ASSERT_EQ(size, 4u);
        uint16_t words[2];
        std::memcpy(words, bytes, 4);
        EXPECT_EQ(words[0], c.words[0]);
        EXPECT_EQ(words[1], c.words[1]);
        ASSERT_TRUE(textures.DeleteTextureDev(&item));
    }
}

TEST_F(TextureDevTest, BumpMapTexelsInBothFormats) {
    // Both abilities must be on before the calls: without the first CreateBumpMap returns 0, and
    // without the second kind 2 is turned into kind 1.
    device.m_Ability.bTexOpBumpEnvMap = true;
    device.m_Ability.bTexOpBumpEnvMapLuminance = true;
    const int32_t plain = textures.CreateBumpMap(8, 8, 1);
    const int32_t luminance = textures.CreateBumpMap(8, 8, 2);
    ASSERT_NE(plain, 0);
    ASSERT_NE(luminance, 0);
    EXPECT_EQ(QvgTextureLayerMemory::GetFormat(Item(plain)->pTexture), QVG_D3DFMT_V8U8);
    EXPECT_EQ(QvgTextureLayerMemory::GetFormat(Item(luminance)->pTexture), QVG_D3DFMT_L6V5U5);
    const Bytes v8u8 = Level(plain, 0), l6v5u5 = Level(luminance, 0);
    ASSERT_EQ(v8u8.size(), 128u);
    // Row 0, x = 0..3: quarter turns of (cos, sin); row 7, x = 7 closes the diagonal.
    const int8_t uv[5][2] = {{64, 0}, {0, 64}, {-64, 0}, {0, -64}, {0, 0}};
    // Byte offsets with 8 texels of 2 bytes to a row: y * 16 + x * 2.
    const size_t at[5] = {0, 2, 4, 6, 7 * 16 + 14};
    // For x = 0 the pair is (1, 0), so U = 16, V = 0 and the top six bits hold 16 + 0 + 32 = 48,
    // giving 0xC010. For x = 2, U = -16 has the same five low bits as 16, but the top bits hold
    // 16, giving 0x4010.
    const uint16_t words[5] = {0xC010, 0xC200, 0x4010, 0x4200, 0};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(int8_t(v8u8[at[k]]), uv[k][0]) << k;
        EXPECT_EQ(int8_t(v8u8[at[k] + 1]), uv[k][1]) << k;
        uint16_t word;
        std::memcpy(&word, l6v5u5.data() + at[k], 2);
        EXPECT_EQ(word, words[k]) << k;
    }
    // (7, 7): a = (7/8 - 1/2) x 2 x 4 pi = 3 pi: (-64, 0) and U = -16, V = 0.
    EXPECT_EQ(int8_t(v8u8[at[4]]), -64);
    uint16_t last;
    std::memcpy(&last, l6v5u5.data() + at[4], 2);
    EXPECT_EQ(last, 0x4010);
}

TEST_F(TextureDevTest, ReadableRenderTargetLocksItsContents) {
    const int32_t hidden = textures.CreateRenderTarget(4, 4, false);
    QvgTextureLock lock;
    // Drops anything logged by the creation, so the empty text below speaks for the lock alone.
    log.Clear();
    EXPECT_FALSE(textures.LockTexture(hidden, &lock));
    EXPECT_EQ(log.Text(), "") << "refused without a message";

    const int32_t target = textures.CreateRenderTarget(4, 4, true);
    EXPECT_FALSE(Item(target)->bManaged);
    // What was "rendered" into the target comes back through the lock.
    uint8_t* bits = nullptr;
    int32_t pitch = 0;
    // Writes through the layer, past the manager, as drawing on the device would.
    ASSERT_TRUE(Layer().LockLevel(Item(target)->pTexture, 0, 0, &bits, &pitch, nullptr, nullptr));
    bits[0] = 0x5A;
    ASSERT_TRUE(Layer().UnlockLevel(Item(target)->pTexture, 0));
    ASSERT_TRUE(textures.LockTexture(target, &lock));
    EXPECT_EQ(lock.iWidth, 4);
    EXPECT_EQ(lock.iPitch, 16);
    EXPECT_EQ(static_cast<uint8_t*>(lock.pBits)[0], 0x5A);
    // Byte 0 is left alone on purpose: the checks after the unlock show that the new byte arrived
    // and the rendered one was not lost.
    static_cast<uint8_t*>(lock.pBits)[5] = 0xA5;
    textures.UnlockTexture(&lock);
    EXPECT_EQ(Level(target, 0)[5], 0xA5) << "what was written reaches the target";
    EXPECT_EQ(Level(target, 0)[0], 0x5A);
}

TEST_F(TextureDevTest, DynamicTextureSurvivesDeviceLossFromItsPixels) {
    device.m_Ability.bDynamicTexture = true;
    const int32_t h = textures.CreateDynamicTexture(2, 2, true);
    // The first pixel is R 1, G 2, B 3, A 4; stored as B, G, R, A, it puts 3 at byte 0 and 1 at
    // byte 2.
    const std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_TRUE(textures.UpdateDynamicTexture(h, reinterpret_cast<const uint32_t*>(pixels.data())));
    const Bytes before = Level(h, 0);
    EXPECT_EQ(before[0], 3) << "A8R8G8B8 keeps B, G, R, A in memory";
    EXPECT_EQ(before[2], 1);
    textures.OnDeviceLost();
    EXPECT_EQ(Item(h)->pTexture, nullptr);
    // Nothing refills the texture between the loss and this call, so the level can only come back
    // from the copy the record keeps.
    EXPECT_TRUE(textures.UseTexture(0, h));
    EXPECT_EQ(Level(h, 0), before);
    EXPECT_EQ(Layer().GetBound(0), Item(h)->pTexture);
    // A refill of another size than the first is refused before anything changes.
    Item(h)->iSrcSize = 4;
    EXPECT_FALSE(textures.UpdateDynamicTexture(h, reinterpret_cast<const uint32_t*>(pixels.data())));
    EXPECT_TRUE(log.Contains("D3D8.UpdateTextureDynamic.Size error\n"));
    Item(h)->iSrcSize = 16;
}

// A rectangle refills its texels on the level and in the kept copy (a device
// loss brings it back); a rectangle that does not fit, or a texture never
// filled whole, is refused with nothing changed.
TEST_F(TextureDevTest, DynamicRectangleReachesTheLevelAndTheKeptCopy) {
    device.m_Ability.bDynamicTexture = true;
    const int32_t h = textures.CreateDynamicTexture(4, 3, true);
    std::vector<uint32_t> whole(12), other(12);
    // Within each texel of both sets the four bytes differ, so a swapped channel shows. The sets
    // share no value, so a texel taken from the wrong one shows too.
    for (uint32_t i = 0; i < 12; ++i) whole[i] = 0x04030201u * (i + 1), other[i] = 0xA0B0C0D0u + i;
    EXPECT_FALSE(textures.UpdateDynamicTextureRect(h, 0, 0, 1, 1, other.data(), 4)) << "never filled whole";
    ASSERT_TRUE(textures.UpdateDynamicTexture(h, whole.data()));
    const Bytes before = Level(h, 0);

    struct Refused {
        const char* name;
        int32_t handle, x, y, w, h, pitch;
    };
    // In the wrapping row 1 + INT32_MAX would turn negative in 32 bits and pass; its pitch is as
    // large as its width, so the pitch test cannot be what refuses it. The unknown handle works
    // because h is the sole handle made so far.
    const Refused refused[] = {
        {"past the right edge", h, 3, 0, 2, 1, 4},   {"past the bottom", h, 0, 2, 1, 2, 4},
        {"left of the texture", h, -1, 0, 2, 1, 4},  {"empty", h, 1, 1, 0, 1, 4},
        {"rows shorter than it", h, 0, 0, 3, 1, 2},  {"corner wrapping past int", h, 1, 1, INT32_MAX, 1, INT32_MAX},
        {"an unknown handle", h + 7, 0, 0, 1, 1, 4},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(textures.UpdateDynamicTextureRect(r.handle, r.x, r.y, r.w, r.h, other.data(), r.pitch));
        EXPECT_EQ(Level(h, 0), before);
    }

    // Texels (1,1)-(2,2) from `other`, whose rows are four texels apart.
    ASSERT_TRUE(textures.UpdateDynamicTextureRect(h, 1, 1, 2, 2, &other[5], 4));
    std::vector<uint32_t> want = whole;
    for (int y = 1; y <= 2; ++y)
        for (int x = 1; x <= 2; ++x) want[size_t(y * 4 + x)] = other[size_t(y * 4 + x)];
    // The expected level is made by a whole refill of a second texture, so this test need not know
    // how texels are packed.
    const int32_t reference = textures.CreateDynamicTexture(4, 3, true);
    ASSERT_TRUE(textures.UpdateDynamicTexture(reference, want.data()));
    const Bytes wantLevel = Level(reference, 0);
    EXPECT_EQ(Level(h, 0), wantLevel);
    EXPECT_NE(Level(h, 0), before);
    textures.OnDeviceLost();
    EXPECT_TRUE(textures.UseTexture(0, h));
    EXPECT_EQ(Level(h, 0), wantLevel) << "the kept copy took the rectangle too";
}

TEST_F(TextureDevTest, OutOfVideoMemoryIsLoggedAndRetried) {
    Layer().SetRefuse(true);
    // A handle comes back although the layer refused the texture; the record stays live and
    // UseTexture tries again.
    const int32_t h = textures.CreateDynamicTexture(4, 4, true);
    EXPECT_TRUE(log.Contains("D3D8.CreateTexture FAILED.\n"));
    EXPECT_TRUE(log.Contains("CreateTexture error: Dynamic (4,4) Mipmap:1.\n"));
    Layer().SetRefuse(false);
    EXPECT_TRUE(textures.UseTexture(0, h));
    EXPECT_NE(Item(h)->pTexture, nullptr);
}

TEST(QvgTextureDevFactory, DeviceGetsItsManagerThroughTheHook) {
    // The factory is shared by the whole process, so the old one is put back at the end. The inner
    // block destroys the device before that happens.
    const QvgTextureFactory old = qvgGetTextureFactory();
    QvgTextureDev::Install();
    {
        QvgDeviceNull device;
        ASSERT_NE(dynamic_cast<QvgTextureDev*>(device.GetTextureManager()), nullptr);
        EXPECT_TRUE(device.Init(nullptr));
        const int32_t h = device.CreateDynamicTexture(2, 2, true);
        EXPECT_NE(h, 0);
        EXPECT_TRUE(device.ReleaseTexture(h));
        device.Shutdown();
    }
    qvgSetTextureFactory(old);
}

}  // namespace
}  // namespace qv_graph_dx8
