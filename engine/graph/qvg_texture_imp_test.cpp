/*
 * Exercises the texture manager's bookkeeping on a device layer that lives in memory, so that
 * handles, sharing, budget and device loss can be checked without graphics hardware. A test
 * creates textures through the manager, which calls back into the device layer; the test then
 * compares the record, the manager's totals, the recorded calls and the captured log. Two levers
 * drive the less common paths: a flag that makes device creation fail, which sets off the budget
 * reclaim, and a clock variable that the manager reads by pointer, which makes textures look idle.
 * The scratch files hold filler bytes, not images, since the device layer never parses them.
 */
#include "qvg_texture_imp.h"

#include "qv_file.h"
#include "qv_ini.h"
#include "qv_test_files.h"
#include "qv_test_log.h"
#include "qvg_device_null.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qv_graph {
namespace {

// A device layer in memory: each device object is a block of texels of
// `bytesPerTexel`, one level; every device call is recorded.
class MemoryTextures final : public QvgTextureImp {
public:
    // Stands in for a device object. The record's pTexture points to it; Make allocates it and
    // DeleteTextureDev frees it.
    struct Texture {
        int32_t width = 0, height = 0, pitch = 0;
        std::vector<uint8_t> bits;
    };
    // One line of text per call, in call order. Tests clear it before a step and compare the whole
    // list, so an extra call fails as surely as a lacking one. A lock adds no line.
    std::vector<std::string> calls;
    // Makes each creation return false after it has been recorded, with pTexture left as it was.
    bool failCreate = false;
    bool managedFiles = true;    // file textures land in the managed pool
    int32_t decodedSize = 8;     // the size a "decoded" file reports
    // Goes up once source bytes are present and before Make runs, so a decode whose creation then
    // fails is counted too.
    int32_t filesDecoded = 0;

    // Shutdown has to run here, while this class's DeleteTextureDev still exists: once the base
    // destructor starts, the overrides are gone and the texel blocks could no longer be freed
    // through them.
    ~MemoryTextures() override { Shutdown(); }

    // The last argument of Make becomes bManaged, which decides what a device loss drops: bump
    // maps survive it, while dynamic textures, targets and depth surfaces do not.
    bool CreateDynamicTextureDev(QvgTextureItem* item) override { return Make(item, "dynamic", false); }
    bool CreateBumpMapDev(QvgTextureItem* item) override { return Make(item, "bump", true); }
    bool CreateTextureRenderTargetDev(QvgTextureItem* item) override { return Make(item, "target", false); }
    bool CreateTextureDepthStencilDev(QvgTextureItem* item) override { return Make(item, "depth", false); }
    bool UpdateTextureDynamicDev(QvgTextureItem* item, const uint32_t*) override {
        calls.push_back("updateDynamic " + std::to_string(item->iHandle));
        return true;
    }
    bool CreateTextureByMemDev(QvgTextureItem* item) override {
        if (!item->pSrcRGBData) return false;
        ++filesDecoded;
        // A record with a negative kind, such as a memory texture, arrives with its size already
        // set and keeps it; the others learn their size here, as if from the decoded file.
        if (item->iKind >= 0) {
            item->iWidth = item->iHeight = decodedSize;
            item->iMipMapCount = 1;
        }
        // The source size goes into the recorded text, so a test can tell which version of a file
        // was read. Negative kinds are managed whatever managedFiles says.
        return Make(item, "file " + std::to_string(item->iSrcSize), managedFiles || item->iKind < 0);
    }
    bool DeleteTextureDev(QvgTextureItem* item) override {
        calls.push_back("delete " + std::to_string(item->iHandle));
        delete static_cast<Texture*>(item->pTexture);
        // Cleared so that the record shows the object as gone; tests read a null pTexture as
        // "dropped".
        item->pTexture = nullptr;
        return true;
    }
    bool UseTextureDev(int32_t stage, QvgTextureItem* item) override {
        // A null item means that the stage is being emptied, and is recorded as handle 0.
        calls.push_back("use " + std::to_string(stage) + " " + std::to_string(item ? item->iHandle : 0));
        return true;
    }
    bool UpdateTextureDev(QvgTextureItem* item, const uint32_t*) override {
        calls.push_back("update " + std::to_string(item->iHandle));
        return true;
    }
    // Needs a live device object, as it reads the pitch and bits straight from it. The slot goes
    // into iIndex because UnlockTexture is given nothing but the lock and must find the record
    // from it.
    bool TextureLockDev(QvgTextureItem* item, QvgTextureLock* lock) override {
        auto* t = static_cast<Texture*>(item->pTexture);
        lock->iIndex = item->iSlot;
        lock->iWidth = t->width;
        lock->iHeight = t->height;
        lock->iPitch = t->pitch;
        lock->pBits = t->bits.data();
        return true;
    }
    void TextureUnlockDev(QvgTextureItem* item, QvgTextureLock*) override {
        calls.push_back("unlock " + std::to_string(item->iHandle));
    }

    static Texture* Of(const QvgTextureItem* item) { return static_cast<Texture*>(item->pTexture); }

private:
    // Records the call before the failure check, so failed attempts show in the list as well. On
    // success the record owns a new zero-filled block: an 8 x 8 texture gets a pitch of 8 * 4 + 8
    // = 40 bytes and 320 bytes in all.
    bool Make(QvgTextureItem* item, const std::string& what, bool managed) {
        calls.push_back("create " + what);
        if (failCreate) return false;
        auto* t = new Texture;
        t->width = item->iWidth;
        t->height = item->iHeight;
        t->pitch = item->iWidth * 4 + 8;   // rows further apart than the texels need
        // At least one row is allocated, so bits is not empty even for a record of height 0.
        t->bits.assign(size_t(t->pitch) * size_t(std::max(item->iHeight, 1)), 0);
        item->pTexture = t;
        item->bManaged = managed;
        return true;
    }
};

// Lets a test choose the available video memory, from which OnDeviceReset works out the budget.
class TestDevice final : public QvgDeviceNull {
public:
    uint32_t available = 64u << 20;
    uint32_t GetAvailableTextureMem() override { return available; }
};

// A manager on a recording device, texture files in a scratch directory and
// a clock the test steps.
class TextureManagerTest : public testing::Test {
protected:
    // Leaves the manager with two search directories, one given with a trailing slash and one
    // without, and four files of 100 bytes. The budget message is rearmed first because its
    // once-only state belongs to the process and would carry over from an earlier test.
    void SetUp() override {
        QvgTextureImp::RearmBudgetMessage();
        textures.SetClockSeconds(&now);
        ASSERT_TRUE(textures.Init(&device, nullptr));
        std::filesystem::create_directories(dir.Path() / "sub");
        for (const char* name : {"stone.bmp", "grass.dds", "sky.tga", "sub/tree.jpg"})
            ASSERT_TRUE(qv_test::WriteFile(dir.Path() / name, std::string(100, 'x')));
        ASSERT_TRUE(textures.AddSearchPath((dir.Path().string() + "/").c_str()));
        ASSERT_TRUE(textures.AddSearchPath((dir.Path() / "sub").string().c_str()));
    }
    // Goes from handle to slot to record. A handle that is no longer held gives slot 0, which
    // holds null.
    QvgTextureItem* Item(int32_t handle) { return textures.GetItem(textures.FindSlot(handle)); }

    qv_test::ScopedLogCapture log;
    qv_test::ScratchDir dir{"qvg_texture"};
    // Declared before the manager and so destroyed after it: the manager keeps a pointer to this
    // device and still shuts down in its own destructor.
    TestDevice device;
    MemoryTextures textures;
    uint32_t now = 1000;
};

// Lookup goes by title alone: letter case, directories and extension are ignored, so
// "x/y\\stone.tga" finds stone.bmp. Each further creation adds a reference and returns the same
// handle.
TEST_F(TextureManagerTest, NamesOfOneFileShareOneTexture) {
    const int32_t a = textures.CreateTexture("stone", 1, false, 1, 0, true);
    ASSERT_NE(a, 0);
    for (const char* other : {"STONE", "x/y\\stone.tga", "Stone.BMP"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(textures.CreateTexture(other, 7, true, 5, 3, false), a);
    }
    QvgTextureItem* item = Item(a);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->iRefCount, 4);
    EXPECT_EQ(item->iMipMapCount, 1) << "a shared creation's arguments are ignored";
    EXPECT_EQ(item->byAlphaKind, 1);
    EXPECT_TRUE(item->bQualityManage);
    EXPECT_EQ(item->pTexture, nullptr) << "loadNow of a shared call is ignored too";
    EXPECT_NE(textures.CreateTexture("grass", 1, false, 1, 0, true), a);
    EXPECT_EQ(textures.CreateTexture("nothing", 1, false, 1, 0, true), 0);
    EXPECT_TRUE(log.Contains("CreateTexture: Cannot found 'nothing' at '"));
    EXPECT_STREQ(textures.GetTextureFileName(a), textures.FindTextureFile("stone"));
    EXPECT_NE(std::string(textures.GetTextureFileName(a)).find("stone.bmp"), std::string::npos);
    // One release for each of the four creations. The record still counted afterwards is grass;
    // the failed "nothing" left none.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(textures.ReleaseTexture(a), 1);
    EXPECT_EQ(textures.GetUsedCount(), 1u);
}

// The second texture reuses the released record under a higher handle, so a check by slot alone
// would let the old handle through to it.
TEST_F(TextureManagerTest, ReleasedHandleIsRefusedAndNeverReachesTheNewTexture) {
    const int32_t old = textures.CreateDynamicTexture(4, 4, true);
    ASSERT_EQ(textures.ReleaseTexture(old), 1);
    const int32_t fresh = textures.CreateDynamicTexture(8, 8, true);   // takes the same record
    EXPECT_GT(fresh, old);
    EXPECT_EQ(textures.FindSlot(old), 0);
    log.Clear();
    struct Use {
        const char* what;
        bool ok;
    };
    // The calls run while this array is filled, in the order written, and all of them finish
    // before the first expectation. The 64 pixels would fit the new 8 x 8 texture, so a call that
    // did reach it would stay within bounds.
    const Use uses[] = {
        {"release", textures.ReleaseTexture(old) != 0},
        {"size", textures.GetTextureSize(old) != 0},
        {"use", textures.UseTexture(0, old)},
        {"update", textures.UpdateDynamicTexture(old, std::vector<uint32_t>(64).data())},
        {"lock", [&] {
             QvgTextureLock lock;
             return textures.LockTexture(old, &lock);
         }()},
    };
    for (const Use& use : uses) EXPECT_FALSE(use.ok) << use.what;
    EXPECT_TRUE(log.Contains("ReleaseTexture: texture handle " + std::to_string(old) + " is not held"));
    // A refused handle yields a blank info record instead of null, so the width can be read
    // directly.
    EXPECT_EQ(textures.GetTextureInfo(old)->iWidth, 0);
    EXPECT_EQ(textures.GetTextureFileName(old), nullptr);
    // The new texture is whole.
    ASSERT_NE(Item(fresh), nullptr);
    EXPECT_EQ(Item(fresh)->iRefCount, 1);
    EXPECT_NE(Item(fresh)->pTexture, nullptr);
    EXPECT_EQ(textures.GetDeviceTextureCount(), 1u);
    // 8 * 8 texels at four bytes make 256; the 64 bytes of the old 4 x 4 texture were taken off at
    // its release.
    EXPECT_EQ(textures.GetDeviceTextureBytes(), 8u * 8 * 4);
}

// With loadNow false the creation finds the file but neither reads nor decodes it, so the record
// has no size and adds nothing to the byte totals until UseTexture.
TEST_F(TextureManagerTest, FileTexturesAreMadeAtFirstUse) {
    const int32_t h = textures.CreateTexture("sky", 1, false, 1, 0, true);
    EXPECT_EQ(Item(h)->pTexture, nullptr);
    EXPECT_EQ(textures.GetDeviceTextureCount(), 0u);
    EXPECT_EQ(textures.GetDeviceTextureBytes(), 0u);
    EXPECT_EQ(textures.GetUsedBytes(), 0u) << "the size is unknown until decoded";

    textures.calls.clear();
    EXPECT_TRUE(textures.UseTexture(2, h));
    EXPECT_EQ(textures.calls, (std::vector<std::string>{"create file 100", "use 2 " + std::to_string(h)}));
    EXPECT_EQ(textures.GetDeviceTextureCount(), 1u);
    EXPECT_EQ(textures.GetDeviceTextureBytes(), 8u * 8 * 4);
    EXPECT_EQ(Item(h)->tLastUse, 1000u);
    EXPECT_EQ(Item(h)->pSrcRGBData, nullptr) << "a managed file texture keeps no copy of its file";

    textures.calls.clear();
    // Handle 0 is a valid request to empty the stage and reaches the device; an unknown handle is
    // refused before it gets there.
    EXPECT_TRUE(textures.UseTexture(1, 0));
    EXPECT_FALSE(textures.UseTexture(1, 9999));
    EXPECT_EQ(textures.calls, (std::vector<std::string>{"use 1 0"})) << "an unknown handle leaves the stage alone";
    // On a stage marked unusable the call fails, and the device is told to bind nothing there in
    // place of the texture.
    device.m_aStageUsable[5] = 0;
    EXPECT_FALSE(textures.UseTexture(5, h));
    EXPECT_TRUE(log.Contains("UseTexture: Texture ID overbound.\n"));
    EXPECT_EQ(textures.calls.back(), "use 5 0");
}

// Shows that a reclaimed managed texture comes back from disk, not from a kept copy.
TEST_F(TextureManagerTest, DroppedFileTextureIsReadAgainAtItsNextUse) {
    const int32_t h = textures.CreateTexture("stone", 1, true, 1, 0, true);
    ASSERT_NE(Item(h)->pTexture, nullptr);
    // One byte of budget puts the 256-byte texture over the limit, and 700 idle seconds exceed the
    // 600 of the first reclaim pass. Creation must fail as well, since the reclaim runs after a
    // failed creation.
    textures.SetVideoMemoryBudget(1);
    now += 700;
    textures.failCreate = true;
    // The record is kept and its handle returned even though no device object could be made;
    // handles count up by one, hence h + 1.
    EXPECT_EQ(textures.CreateDynamicTexture(4, 4, true), h + 1);   // fails: the reclaim drops the idle file texture
    EXPECT_EQ(Item(h)->pTexture, nullptr);
    textures.failCreate = false;
    // The new length of 60 bytes is what tells a fresh read from the earlier 100 bytes in the
    // recorded call.
    ASSERT_TRUE(qv_test::WriteFile(dir.Path() / "stone.bmp", std::string(60, 'y')));
    textures.calls.clear();
    EXPECT_TRUE(textures.UseTexture(0, h));
    EXPECT_EQ(textures.calls.front(), "create file 60");
    EXPECT_EQ(textures.filesDecoded, 2);
}

// An unmanaged object is lost with the device, so its file bytes stay in memory for the rebuild.
// The dump counts the 100 bytes under one texture.
TEST_F(TextureManagerTest, UnmanagedFileTextureKeepsItsBytesOnceAndTheDumpCountsThem) {
    textures.managedFiles = false;
    const int32_t h = textures.CreateTexture("grass", 1, true, 1, 0, true);
    ASSERT_NE(Item(h)->pTexture, nullptr);
    EXPECT_NE(Item(h)->pSrcRGBData, nullptr);
    EXPECT_EQ(textures.GetSourceBytes(), 100u);
    textures.Dump(false);
    EXPECT_TRUE(log.Contains("Source: Kept 100byte(1tex)\n")) << log.Text();
    textures.OnDeviceLost();
    EXPECT_EQ(Item(h)->pTexture, nullptr);
    EXPECT_TRUE(textures.UseTexture(0, h));
    EXPECT_EQ(textures.filesDecoded, 2) << "rebuilt from the kept bytes";
}

TEST_F(TextureManagerTest, BudgetFollowsTheAvailableMemory) {
    struct Case {
        uint32_t available, budget;
    };
    // The budget is the available memory less 4 MB, raised to the 30 MB floor, but never above
    // what is available. So 64 gives 60, 32 gives 28 and is raised to 30, and 20 is raised to 30
    // and then cut back to 20.
    const Case cases[] = {{64u << 20, 60u << 20}, {32u << 20, 30u << 20}, {20u << 20, 20u << 20},
                          {3u << 20, 3u << 20},   {34u << 20, 30u << 20}, {35u << 20, 31u << 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available);
        // Each case needs a manager whose budget is still 0; one that is already set is just
        // clamped, as the last check shows.
        MemoryTextures fresh;
        ASSERT_TRUE(fresh.Init(&device, nullptr));
        device.available = c.available;
        fresh.OnDeviceReset();
        EXPECT_EQ(fresh.GetVideoMemoryBudget(), c.budget);
    }
    device.available = 64u << 20;
    textures.SetVideoMemoryBudget(100u << 20);
    textures.OnDeviceReset();
    // The clamp goes to the full 64 MB; the 4 MB reserve is not taken off a budget that was set by
    // hand.
    EXPECT_EQ(textures.GetVideoMemoryBudget(), 64u << 20) << "a set budget is clamped at reset";
}

// The reclaim passes use idle limits of 600, 300 and 10 seconds and stop once the total fits the
// budget. The four textures take 1024 bytes, so each 256 bytes less in the budget costs the next
// longest idle one.
TEST_F(TextureManagerTest, ReclaimDropsTheLongestIdleFirst) {
    // Four 8 x 8 textures (256 bytes each) last used 700, 400, 20 and 5 seconds ago.
    int32_t handles[4];
    const uint32_t ages[4] = {700, 400, 20, 5};
    for (int i = 0; i < 4; ++i) {
        now = 10000 - ages[i];
        handles[i] = textures.CreateDynamicTexture(8, 8, true);
        textures.TouchItem(Item(handles[i]));
    }
    now = 10000;
    auto alive = [&] {
        std::string s;
        for (int32_t h : handles) s += Item(h)->pTexture ? '1' : '0';
        return s;
    };
    struct Case {
        uint32_t budget;
        const char* kept;
        bool message;
    };
    // At 512 the first pass drops the one idle for 700 seconds and the second the one idle for
    // 400. At 0 the last texture survives because 5 seconds is below the final limit of 10, so the
    // total stays over budget and the message appears.
    const Case cases[] = {{1024, "1111", false}, {768, "0111", false}, {512, "0011", false},
                          {256, "0001", false},  {0, "0001", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.budget);
        // Touching remakes the objects dropped by the previous case but also stamps the current
        // time, so the ages have to be written back afterwards. This must come before failCreate
        // is set, or nothing could be remade.
        for (int32_t h : handles) textures.TouchItem(Item(h));   // remade, then aged back
        for (int i = 0; i < 4; ++i) Item(handles[i])->tLastUse = 10000 - ages[i];
        textures.SetVideoMemoryBudget(c.budget);
        textures.failCreate = true;
        log.Clear();
        const int32_t failed = textures.CreateRenderTarget(2, 2, false);
        textures.failCreate = false;
        EXPECT_TRUE(log.Contains("CreateTexture error: RenderTarget (2,2) Mipmap:1.\n"));
        EXPECT_EQ(alive(), c.kept);
        EXPECT_EQ(log.Contains("Texture video memory not enough"), c.message);
        // The failed render target still has a live record and handle, so it is released to keep
        // the cases independent.
        EXPECT_EQ(textures.ReleaseTexture(failed), 1);
    }
    // The message comes once per process.
    log.Clear();
    textures.failCreate = true;
    (void)textures.CreateRenderTarget(2, 2, false);
    EXPECT_FALSE(log.Contains("Texture video memory not enough"));
}

// The file texture is managed and keeps its object; the render target and the dynamic texture lose
// theirs but stay live records, so their handles remain valid and a later use remakes the object.
TEST_F(TextureManagerTest, DeviceLossDropsUnmanagedObjectsOnly) {
    const int32_t file = textures.CreateTexture("stone", 1, true, 1, 0, true);
    const int32_t target = textures.CreateRenderTarget(16, 16, false);
    const int32_t dynamic = textures.CreateDynamicTexture(4, 4, true);
    const int32_t bumpless = textures.CreateBumpMap(4, 4, 1);
    EXPECT_EQ(bumpless, 0) << "no bump mapping on this device";
    EXPECT_EQ(textures.GetUsedCount(), 3u) << "a refused bump map leaves no record behind";
    textures.OnDeviceLost();
    EXPECT_NE(Item(file)->pTexture, nullptr);
    EXPECT_EQ(Item(target)->pTexture, nullptr);
    EXPECT_EQ(Item(dynamic)->pTexture, nullptr);
    EXPECT_EQ(textures.GetDeviceTextureCount(), 1u);
    EXPECT_EQ(textures.GetDeviceTextureBytes(), 8u * 8 * 4);
    EXPECT_TRUE(textures.UseTexture(0, target));
    EXPECT_NE(Item(target)->pTexture, nullptr) << "back at its next use";
}

// Checks the texels written through the lock for both formats, two bytes per texel, and that each
// row starts at the pitch and not right after the last texel. The device flags choose the format:
// kind 2 needs the luminance flag as well.
TEST_F(TextureManagerTest, BumpMapFillFollowsTheTable) {
    device.m_Ability.bTexOpBumpEnvMap = true;
    const int32_t plain = textures.CreateBumpMap(8, 8, 2);   // no luminance: falls back to kind 1
    ASSERT_NE(plain, 0);
    EXPECT_TRUE(log.Contains("BumpMapLuminance, "));
    EXPECT_EQ(Item(plain)->byFormatType, 4);
    const auto* t = MemoryTextures::Of(Item(plain));
    // Row 0: a = (x / 8 - 1) x 4 pi, so cos and sin step through quarter turns.
    const int8_t expected[4][2] = {{64, 0}, {0, 64}, {-64, 0}, {0, -64}};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(int8_t(t->bits[2 * x]), expected[x][0]) << x;
        EXPECT_EQ(int8_t(t->bits[2 * x + 1]), expected[x][1]) << x;
    }
    // Row 1 sits one pitch further on (not 16 bytes): its first texel is x = 1's value of row 0.
    EXPECT_EQ(int8_t(t->bits[size_t(t->pitch) + 0]), 0);
    EXPECT_EQ(int8_t(t->bits[size_t(t->pitch) + 1]), 64);

    device.m_Ability.bTexOpBumpEnvMapLuminance = true;
    const int32_t luminance = textures.CreateBumpMap(8, 8, 2);
    EXPECT_EQ(Item(luminance)->byFormatType, 5);
    const auto* l = MemoryTextures::Of(Item(luminance));
    const uint16_t texels[4] = {0xC010, 0xC200, 0x4010, 0x4200};
    for (int x = 0; x < 4; ++x) {
        uint16_t texel;
        // Copied out because the block is a byte array; the comparison wants the two bytes as one
        // 16-bit value.
        std::memcpy(&texel, l->bits.data() + 2 * x, 2);
        EXPECT_EQ(texel, texels[x]) << x;
    }
}

// Compares the whole log text, so the order of records, the line ends and the absence of other
// messages are checked too.
TEST_F(TextureManagerTest, DumpTextToLogAndFile) {
    textures.Dump(false);
    EXPECT_EQ(log.Text(), "Memory: Used 0byte(0tex), Unuse 0byte(0tex)\n"
                          "Video : Device 0byte, Used 0byte(0tex), Free 0byte\n");
    // Until now the budget is 0, which is why the first dump shows no device memory. The reset
    // sets it to 60 MB, or 62914560 bytes.
    textures.OnDeviceReset();
    const int32_t file = textures.CreateTexture("sky", 1, true, 1, 0, true);
    (void)textures.CreateRenderTarget(4, 2, true);
    ASSERT_NE(file, 0);
    log.Clear();
    textures.Dump(false);
    const std::string sky = textures.FindTextureFile("sky");
    // 8 x 8 and 4 x 2 texels at four bytes make 256 + 32 = 288 bytes; taking them from the budget
    // leaves 62914272 free.
    EXPECT_EQ(log.Text(), "Memory: Used 288byte(2tex), Unuse 0byte(0tex)\n"
                          "Video : Device 62914560byte, Used 288byte(2tex), Free 62914272byte\n"
                          "  '" + sky + "' (8x8 Mip:1 Q:Enable Size:256)\n"
                          "  'RenderTarget' (4x2 Mip:1 Q:Disable Size:32)\n");

    const std::filesystem::path old = std::filesystem::current_path();
    // The dump goes to a fixed file name in the current directory, so the test steps into the
    // scratch directory and back out for the sake of later tests.
    std::filesystem::current_path(dir.Path());
    textures.Dump(true);
    std::filesystem::current_path(old);
    EXPECT_EQ(qv_test::ReadFileText(dir.Path() / "DumpTexture.csv"),
              "\"Path\",\"File\",\"Width\",\"Height\",\"Size\",\"MinMap\",\"QualityManage\"\n"
              "\"" + sky + "\",\"8\",\"8\",\"256\",\"1\",\"Enable\"\n"
              "\"RenderTarget\",\"4\",\"2\",\"32\",\"1\",\"Disable\"\n");
}

// A 24-bit BMP of w x h, rows padded to 4 bytes.
std::vector<uint8_t> Bmp24(int32_t w, int32_t h) {
    // Rounds the three bytes per pixel up to a multiple of 4: a width of 3 gives 9 bytes, padded
    // to 12. With two rows and 54 bytes of headers the file is 78 bytes long.
    const int32_t row = (w * 3 + 3) & ~3;
    const int32_t size = 54 + row * h;
    std::vector<uint8_t> b(size_t(size), 0);
    // memcpy because some fields, such as the one at offset 2, are not aligned for a 32-bit store.
    // Bytes go out in the host's order, which matches the format on a little-endian machine.
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, uint32_t(size));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    b[26] = 1;
    b[28] = 24;
    put32(34, uint32_t(row * h));
    return b;
}

TEST_F(TextureManagerTest, MemoryAndDynamicTextures) {
    std::vector<uint8_t> bmp = Bmp24(3, 2);
    const int32_t h = textures.CreateMemoryTexture(bmp.data(), int32_t(bmp.size()), 1, 1, 0);
    ASSERT_NE(h, 0);
    // The width comes from the BMP header, not from the decodedSize of 8 that file textures
    // report.
    EXPECT_EQ(Item(h)->iWidth, 3);
    EXPECT_EQ(Item(h)->iSrcSize, int32_t(bmp.size()));
    EXPECT_NE(Item(h)->pTexture, nullptr);
    // One byte less than the header promises is enough for a refusal, which returns 0.
    EXPECT_EQ(textures.CreateMemoryTexture(bmp.data(), int32_t(bmp.size()) - 1, 1, 1, 0), 0);
    EXPECT_TRUE(log.Contains("MemoryTexture Format error.\n"));
    EXPECT_FALSE(textures.UpdateDynamicTexture(h, std::vector<uint32_t>(6).data())) << "not a dynamic texture";

    const int32_t d = textures.CreateDynamicTexture(2, 2, false);
    textures.calls.clear();
    EXPECT_TRUE(textures.UpdateDynamicTexture(d, std::vector<uint32_t>(4).data()));
    // The texture was created with loadNow false, so the update has to make the device object
    // before it can fill it.
    EXPECT_EQ(textures.calls, (std::vector<std::string>{"create dynamic", "updateDynamic " + std::to_string(d)}));
    QvgTextureLock lock;
    ASSERT_TRUE(textures.LockTexture(d, &lock));
    EXPECT_EQ(lock.iIndex, textures.FindSlot(d));
    textures.UnlockTexture(&lock);
    EXPECT_EQ(textures.calls.back(), "unlock " + std::to_string(d));
    lock.iIndex = 0;
    textures.UnlockTexture(&lock);
    EXPECT_EQ(textures.calls.back(), "unlock " + std::to_string(d)) << "slot 0 is ignored";
    // The engine assertion surfaces as a thrown const char*, which is the type the test has to
    // catch.
    EXPECT_THROW(textures.CreateDepthStencil(true), const char*);
}

// Init with an ini takes its search directories from the values of this section. Only sub is
// listed, so tree is found and stone, one level up, is not.
TEST_F(TextureManagerTest, SearchPathsFromTheIni) {
    MemoryTextures fresh;
    qv_base::QvIni ini;
    ASSERT_TRUE(ini.AddSection("graph.texture.path"));
    ASSERT_TRUE(ini.AddString("graph.texture.path", "a", (dir.Path() / "sub").string().c_str()));
    ASSERT_TRUE(fresh.Init(&device, &ini));
    EXPECT_NE(fresh.FindTextureFile("tree"), nullptr);
    EXPECT_EQ(fresh.FindTextureFile("stone"), nullptr);
}

}  // namespace
}  // namespace qv_graph

namespace qv_graph {
namespace {

TEST_F(TextureManagerTest, TextureRefReleasesWhatItHeld) {
    // The device takes ownership two lines below; this raw pointer stays for inspection and must
    // not be used once the device lets go of the manager.
    auto* manager = new MemoryTextures;
    manager->SetClockSeconds(&now);
    device.SetTextureManager(std::unique_ptr<QvgTexture>(manager));
    ASSERT_TRUE(manager->AddSearchPath(dir.Path().string().c_str()));
    QvgTextureRef ref;
    const int32_t stone = ref.Load(&device, "stone", 1, false, 1, 0, true);
    ASSERT_NE(stone, 0);
    // Load releases stone before it creates sky, so the count stays at one.
    const int32_t sky = ref.Load(&device, "sky", 1, false, 1, 0, true);
    EXPECT_EQ(sky, ref.Get());
    EXPECT_NE(sky, 0);
    EXPECT_EQ(manager->FindSlot(stone), 0) << "the stone texture was released";
    EXPECT_EQ(manager->GetUsedCount(), 1u);
    // The release comes first even when the new name is not found: the holder ends up with 0 and
    // sky is gone as well.
    EXPECT_EQ(ref.Load(&device, "missing", 1, false, 1, 0, true), 0);
    EXPECT_EQ(manager->GetUsedCount(), 0u);
    EXPECT_EQ(ref.Set(7), 7);
    // The manager must go before the fixture is torn down: it reads the clock through a pointer,
    // and now is destroyed earlier than the device.
    device.SetTextureManager(nullptr);
}

}  // namespace
}  // namespace qv_graph

namespace qv_graph {
namespace {

// The file disappears after it was indexed, so creation succeeds and the failure shows at the
// first use. It costs neither the record nor the handle.
TEST_F(TextureManagerTest, VanishedFileIsLoggedAndRetriedAtTheNextUse) {
    const int32_t h = textures.CreateTexture("sky", 1, false, 1, 0, true);
    ASSERT_NE(h, 0);
    const std::string path = textures.FindTextureFile("sky");
    std::filesystem::rename(dir.Path() / "sky.tga", dir.Path() / "sky.moved");
    EXPECT_TRUE(textures.UseTexture(0, h)) << "a texture without its device object still binds nothing";
    EXPECT_TRUE(log.Contains("Not found texture '" + path + "', dir='")) << log.Text();
    EXPECT_EQ(Item(h)->pTexture, nullptr);
    EXPECT_EQ(textures.GetUsedCount(), 1u) << "the record stays live";
    std::filesystem::rename(dir.Path() / "sky.moved", dir.Path() / "sky.tga");
    // No rescan is needed: the record still has no device object, so this use tries the same path
    // again and finds the file back in place.
    EXPECT_TRUE(textures.UseTexture(0, h));
    EXPECT_NE(Item(h)->pTexture, nullptr);
}

}  // namespace
}  // namespace qv_graph
