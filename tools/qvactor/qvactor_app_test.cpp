/*
 * Runs the tool inside the test process on generated sample files and checks exit status, output
 * and errors. The fixture writes the sample data anew for each test, so a test may add, cut or
 * move files without disturbing another. Play is compared with a stored text and the renderer with
 * stored images, the latter by calling RenderActor directly. The two drawing tests skip themselves
 * when the error shows that OpenGL or a window is not to be had. The usage tests at the end work
 * without the sample data.
 */
#include "qvactor_app.h"

#include "actor_gen.h"
#include "qv_actor.h"
#include "qv_effect.h"
#include "qv_object_data.h"
#include "qv_test_files.h"
#include "qvactor_impl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace qv_base;

namespace {

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// Calls qvActorMain with string streams, so the console conversion done in the program's main
// plays no part in the compared text.
ToolRun Call(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int status = qvActorMain(args, out, err);
    return {status, out.str(), err.str()};
}

class QvActorTool : public testing::Test {
protected:
    void SetUp() override {
        std::vector<std::string> written;
        std::ostringstream err;
        // A fatal failure in SetUp keeps the test body from running, so no test works on
        // half-written data.
        ASSERT_TRUE(qvMakeActorData(m_dir.Path().string(), written, err)) << err.str();
    }
    qv_test::ScratchDir m_dir{"qvactor"};
};

TEST_F(QvActorTool, DumpShowsTheActor) {
    const ToolRun run = Call({"dump", m_dir / "actor/hero.qva"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The texts are taken from different parts of the dump, so a part that is lost is named in the
    // failure message.
    for (const char* text : {"class: QV_Actor", "version: 100", "bones: 22", "[13] r_hand  parent r_forearm",
                             "walk  frames 40-69", "event \"sound\" \"step 0.8\" at 47", "class: QV_SkelSkin",
                             "subset: material face", "class: QV_EffectRibbon", "related file: hero_emote.qva"}) {
        EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    }
    const ToolRun effect = Call({"dump", m_dir / "effect/sparks.qvf"});
    ASSERT_EQ(effect.status, 0);
    EXPECT_NE(effect.out.find("force field: QV_FFBomb \"burst\" kind 2"), std::string::npos) << effect.out;
    EXPECT_NE(effect.out.find("keys: 3  frames 90-114"), std::string::npos) << effect.out;
}

TEST_F(QvActorTool, CheckPassesTheSampleData) {
    const ToolRun run = Call({"check", m_dir.Path().string()});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // The count is exact: adding a checked file to the sample data means changing it here.
    EXPECT_NE(run.out.find("checked 10 files, 0 problems"), std::string::npos) << run.out;
}

// The actor folder alone: the aura material's mask (halo.bmp) lies with the
// effects, in the folder beside it, and is found there; a name in neither
// folder is still missing.
TEST_F(QvActorTool, CheckOfTheActorFolderFindsTexturesInTheEffectFolderBesideIt) {
    const std::string actorDir = (m_dir.Path() / "actor").string();
    // Makes sure the mask really lies in the effect folder; otherwise the check below would prove
    // nothing about the lookup there.
    ASSERT_TRUE(std::filesystem::exists(m_dir.Path() / "effect/halo.bmp"));
    const ToolRun run = Call({"check", actorDir});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("not found"), std::string::npos) << run.out;

    // The sample root is neither of the two folders searched, so the moved file must now count as
    // missing.
    std::filesystem::rename(m_dir.Path() / "effect/halo.bmp", m_dir.Path() / "halo.bmp");
    const ToolRun missing = Call({"check", actorDir});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("texture [halo.bmp] not found"), std::string::npos) << missing.out;
    EXPECT_NE(missing.out.find("looked up below " + actorDir + " and " + (m_dir.Path() / "effect").string() + " only"),
              std::string::npos)
        << missing.out;
}

TEST_F(QvActorTool, CheckReportsEachProblem) {
    // A truncated file, an actor with a bone loop, and content that loads
    // but points at things that are not there.
    qv_test::Bytes hero = qv_test::ReadFileBytes(m_dir.Path() / "actor/hero.qva");
    // Half of the bytes are gone, so the content ends before the reader is done.
    hero.resize(hero.size() / 2);
    ASSERT_TRUE(qv_test::WriteFile(m_dir.Path() / "actor/cut.qva", hero));
    QV_Actor looped;
    looped.m_vecBones.resize(2);
    looped.m_vecBones[0].m_strName = "root";
    looped.m_vecBones[1].m_strName = "a";
    // The bone names itself as parent, the shortest loop there is. The reader refuses the file and
    // gives "is its own ancestor" as the reason.
    looped.m_vecBones[1].m_strParent = "a";
    ASSERT_TRUE(qvSaveObjectData((m_dir / "actor/loop.qva").c_str(), looped));
    QV_Actor odd;
    // Two frames but no frame boxes, which is a problem of its own, and a pose over frames 1-5
    // that runs past the end.
    odd.m_iFrameCount = 2;
    SPose pose;
    pose.m_strName = "jump";
    pose.m_iFirstFrame = 1;
    pose.m_iLastFrame = 5;
    odd.m_mapPoses["jump"] = pose;
    // One name that no file has and one that climbs out of the folder; each has its own message.
    odd.m_vecRelatedFiles = {"nothing.qva", "../up.qva"};
    auto* ribbon = new QV_EffectRibbon();
    ribbon->m_strName = "r";
    // This actor has no bones at all, so any name given here is missing.
    ribbon->m_param.m_strBoneA = "tail";
    ribbon->m_param.m_strTexture1 = "missing.bmp";
    odd.m_vecEffects.push_back(ribbon);
    ASSERT_TRUE(qvSaveObjectData((m_dir / "actor/odd.qva").c_str(), odd));

    const ToolRun run = Call({"check", m_dir.Path().string()});
    EXPECT_EQ(run.status, 1);
    // For the whole sample folder a single place is named, unlike the actor folder above, where
    // the effect folder beside it was searched too.
    const std::string lookedUp = "referenced files were looked up below " + m_dir.Path().string() + " only";
    for (const char* text : {"actor/cut.qva: the file cannot be read", "actor/loop.qva: the file cannot be read",
                             "is its own ancestor", "actor/odd.qva: pose [jump] frames 1-5 lie outside the 2 frames",
                             "related file [nothing.qva] not found", "related file [../up.qva] leaves the game folder",
                             "effect [r]: bone [tail] is not in the actor", "texture [missing.bmp] not found",
                             "0 frame boxes for 2 frames", lookedUp.c_str()}) {
        EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    }
}

// The walk played headless: frames, events, sounds, boxes and every bone
// matrix per step, against the reviewed text.
TEST_F(QvActorTool, PlayPrintsTheReviewedWalk) {
    // Six steps of 100 ms. Both numbers shape the stored text, so they can only be changed
    // together with it.
    const ToolRun run = Call({"play", m_dir / "actor/hero.qva", "walk", "6", "100"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::ifstream fixture(QV_TESTDATA_DIR "/hero_walk_play.txt");
    ASSERT_TRUE(fixture.good());
    const std::string want((std::istreambuf_iterator<char>(fixture)), std::istreambuf_iterator<char>());
    EXPECT_EQ(run.out, want);
}

// 24-bit bottom-up BMP as written by the viewer, as 0x00RRGGBB top row first.
bool ReadBmp(const std::string& path, int& width, int& height, std::vector<uint32_t>& pixels) {
    const qv_test::Bytes bytes = qv_test::ReadFileBytes(path);
    // A BMP starts with a 14-byte file header and a 40-byte info header; with fewer than 54 bytes
    // the reads below would run past the end.
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return false;
    // Puts four bytes together from the lowest up, independent of the machine's byte order: 40 00
    // 00 00 in hex gives 64.
    auto get32 = [&bytes](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    // Width is at offset 18 and height at 22. A top-down file has a negative height and is refused
    // below.
    width = int(get32(18));
    height = int(get32(22));
    // Rows are padded to a multiple of 4 bytes: width 64 needs 192 and no padding, width 5 needs
    // 15 and takes 16. A negative width wraps here, but is refused before the row size is used.
    const size_t row = (size_t(width) * 3 + 3) & ~size_t(3);
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096 || bytes.size() < 54 + row * size_t(height)) {
        return false;
    }
    pixels.assign(size_t(width) * size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        // The file begins with the bottom row, so at height 48 the top row y = 0 is read from row
        // 47.
        const uint8_t* in = bytes.data() + 54 + row * size_t(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            // Bytes are stored blue, green, red, which puts red in bits 16 to 23.
            pixels[size_t(y) * size_t(width) + size_t(x)] =
                uint32_t(in[x * 3]) | uint32_t(in[x * 3 + 1]) << 8 | uint32_t(in[x * 3 + 2]) << 16;
        }
    }
    return true;
}

// The walk at three frames on llvmpipe, lit by a point and a directional
// light, against reviewed images: at most 2% of the pixels may differ by more
// than 24 in a channel (rasteriser rounding along the edges).
TEST_F(QvActorTool, ViewDrawsTheWalkLikeTheReferenceImages) {
    qvactor::ViewSetup setup;
    setup.path = (m_dir / "actor/hero.qva");
    setup.pose = "walk";
    setup.width = 64;
    setup.height = 48;
    setup.frames = 20;
    // Frame 20 is also the last one, which is why the third kept image must equal `last`.
    setup.keepFrames = {1, 10, 20};
    std::vector<uint32_t> last;
    std::vector<std::vector<uint32_t>> kept;
    std::string error;
    if (!qvactor::RenderActor(setup, last, error, &kept)) {
        // Only an error that mentions OpenGL skips the test; any other one is a real failure.
        if (error.find("OpenGL") != std::string::npos) GTEST_SKIP() << error;
        FAIL() << error;
    }
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[2], last);
    for (size_t k = 0; k < kept.size(); ++k) {
        const std::vector<uint32_t>& pixels = kept[k];
        SCOPED_TRACE(setup.keepFrames[k]);
        int width = 0, height = 0;
        std::vector<uint32_t> want;
        const std::string reference =
            std::string(QV_TESTDATA_DIR) + "/hero_walk_" + std::to_string(setup.keepFrames[k]) + ".bmp";
        ASSERT_TRUE(ReadBmp(reference, width, height, want)) << reference;
        ASSERT_EQ(width, 64);
        ASSERT_EQ(height, 48);
        ASSERT_EQ(pixels.size(), want.size());
        int differing = 0;
        for (size_t i = 0; i < pixels.size(); ++i) {
            for (int shift : {0, 8, 16}) {
                // The channels are compared as int, since the difference of unsigned values would
                // wrap below zero.
                const int a = int(pixels[i] >> shift & 0xFF);
                const int b = int(want[i] >> shift & 0xFF);
                if (a - b > 24 || b - a > 24) {
                    // Leaving the channel loop here counts a pixel once, even if all three
                    // channels are off.
                    ++differing;
                    break;
                }
            }
        }
        // 64 x 48 is 3072 pixels, and the integer division by 50 lets up to 61 of them differ.
        EXPECT_LE(differing, int(pixels.size()) / 50);
    }
}

// The window run with the dummy video driver: the frames asked for, then
// the end by frame count.
TEST_F(QvActorTool, ViewInAWindowRunsTheFramesAskedFor) {
    const ToolRun run = Call({"view", m_dir / "actor/hero.qva", "walk", "--window", "--frames", "3", "--size", "64x48"});
    if (run.status != 0 && (run.err.find("no window") != std::string::npos ||
                            run.err.find("OpenGL") != std::string::npos)) {
        // No display or no OpenGL on the machine is not the tool's failure. Other errors go on to
        // the assertion below.
        GTEST_SKIP() << run.err;
    }
    ASSERT_EQ(run.status, 0) << run.err;
    // The reason in brackets shows that the frame count ended the run and not a closed window.
    EXPECT_NE(run.out.find("shown 3 frames (ended by frames)"), std::string::npos) << run.out;
}

TEST(QvActorToolUsage, DumpRefusesWhatIsNoRegularFileInOneLine) {
    qv_test::ScratchDir dir{"qvactor"};
    // Sparse: its size is over the limit without a byte on the disk.
    const std::string huge = dir / "huge.qva";
    ASSERT_TRUE(qv_test::WriteFile(huge, std::string_view("x")));
    // One byte over the limit is the smallest size that LoadFile must refuse.
    std::filesystem::resize_file(huge, qvactor::FILE_SIZE_LIMIT + 1);
    // The directory and the device both exist, so they get past the first test of LoadFile and
    // must be stopped by the second. Reading /dev/zero would never end.
    const struct {
        std::string path;
        const char* error;
    } cases[] = {
        {dir.Path().string(), "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {huge, "the file is larger than 268435456 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const ToolRun run = Call({"dump", c.path});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.out.empty()) << run.out;
        // The whole error text is compared, so no message of the parser may follow the one line.
        EXPECT_EQ(run.err, c.path + ": " + c.error + "\n");
    }
}

TEST(QvActorToolUsage, RefusesBadCommandsAndFiles) {
    EXPECT_EQ(Call({}).status, 1);
    EXPECT_EQ(Call({"dump"}).status, 1);
    EXPECT_EQ(Call({"explode", "x"}).status, 1);
    const ToolRun missing = Call({"dump", "/nonexistent/actor.qva"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot open"), std::string::npos);
    EXPECT_EQ(Call({"check", "/nonexistent/dir"}).status, 1);
    EXPECT_EQ(Call({"play", "/nonexistent/actor.qva", "walk"}).status, 1);
    // The counts are refused before a file is opened, so x.qva need not exist. The same holds for
    // the bad view options below.
    EXPECT_EQ(Call({"play", "x.qva", "walk", "0"}).status, 1);
    EXPECT_EQ(Call({"play", "x.qva", "walk", "5", "fast"}).status, 1);
    EXPECT_EQ(Call({"view", "x.qva", "--size", "10by10"}).status, 1);
    EXPECT_EQ(Call({"view", "x.qva", "--frames"}).status, 1);
    EXPECT_EQ(Call({"view", "/nonexistent/actor.qva"}).status, 1);
    // Both switches are known and get past the front door; it is their combination that is
    // refused.
    EXPECT_EQ(Call({"view", "x.qva", "--window", "--shot", "x.bmp"}).status, 1);
}

}  // namespace
