/*
 * Checks image loading, alpha, live counting and timed sequences on the null graphics device. The
 * Images fixture gives that device a texture manager that knows files by name and logs what was
 * created and released; the Sequence fixture uses recording images as frames. Reference counts run
 * through it all: an object made by new or by class name starts at zero and needs AddRef first,
 * while the factory's NewImage, LoadImage and CreateImageSequence hand over one reference, which
 * the test gives back with Release.
 */
#include "qvui_image.h"

#include "qv_object.h"
#include "qvg_device_null.h"
#include "qvui_draw_test_util.h"
#include "qvui_image_qvimpl.h"
#include "qvui_recording_image.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ui_test {
namespace {

using namespace ui;

struct Images : ::testing::Test {
    void SetUp() override {
        auto owned = std::make_unique<NamedTextures>();
        // Kept as a plain pointer because the device takes over the manager on the next line.
        textures = owned.get();
        device.SetTextureManager(std::move(owned));
        // The factory gets the address of the vector, so a test can fill paths after SetUp and
        // LoadImage still searches the new entries.
        factory.SetSearchPaths(&paths);
    }
    qv_graph::QvgDeviceNull device;
    NamedTextures* textures = nullptr;
    std::vector<std::string> paths;
    // Declared after device, so it is destroyed first: it holds a reference to the device.
    QvUiImageFactoryImpl_Qv factory{device};
};

TEST(UiImageAlpha, ZeroAndOneAreOpaqueAndValuesBetweenTruncate) {
    struct Case {
        double alpha;
        double stored;
        uint32_t byte;
    };
    // The stored alpha is clamped to 0..1 and the byte is alpha * 255 cut off: 0.5 gives 127.5, so
    // 127; 0.999 gives 254.745, so 254. A stored 0 is the exception and gives 255.
    const Case cases[] = {{0.0, 0.0, 255}, {-2.0, 0.0, 255}, {0.5, 0.5, 127}, {7.0, 1.0, 255},
                          {1.0, 1.0, 255}, {0.25, 0.25, 63}, {0.999, 0.999, 254}};
    qv_graph::QvgDeviceNull device;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpha);
        auto* image = new QvUiImageImpl_Qv(&device);
        image->AddRef();
        // The top byte 0x10 matches none of the expected alpha bytes, so a SetAlpha that left it
        // alone would show.
        image->SetColor(0x10203040);
        image->SetAlpha(c.alpha);
        EXPECT_EQ(image->GetAlpha(), c.stored);
        EXPECT_EQ(image->GetColor() >> 24, c.byte);
        EXPECT_EQ(image->GetColor() & 0xffffffu, 0x203040u);   // the colour itself stays
        image->Release();
    }
}

TEST_F(Images, LoadTakesTheWholeTextureAndReplacesTheOldOne) {
    textures->AddFile("ui/a.tga", 64, 32);
    textures->AddFile("ui/b.tga", 16, 16);
    IUiImage* image = factory.NewImage();
    ASSERT_NE(image, nullptr);
    auto* engine = static_cast<QvUiImageImpl_Qv*>(image);
    ASSERT_TRUE(image->Load("ui/a.tga"));
    EXPECT_EQ(image->GetName(), "ui/a.tga");
    // The rectangle includes its last column and row, so 64 x 32 ends at 63, 31.
    EXPECT_EQ(image->GetSourceRect(), (SUiRect{0, 0, 63, 31}));
    const int32_t first = engine->GetTexture();
    EXPECT_NE(first, 0);

    ASSERT_TRUE(image->Load("ui/b.tga"));
    EXPECT_EQ(image->GetSourceRect(), (SUiRect{0, 0, 15, 15}));
    EXPECT_EQ(textures->released, (std::vector<int32_t>{first}));

    // A failed load leaves no texture and the old name; an empty name clears too.
    EXPECT_FALSE(image->Load("ui/none.tga"));
    EXPECT_EQ(engine->GetTexture(), 0);
    EXPECT_EQ(image->GetName(), "ui/b.tga");
    EXPECT_EQ(textures->LiveCount(), 0u);
    ASSERT_TRUE(image->Load("ui/a.tga"));
    EXPECT_FALSE(image->Load(""));
    EXPECT_EQ(textures->LiveCount(), 0u);

    // From memory: the source rectangle and name stay; no bytes is refused.
    image->SetSourceRect({1, 2, 3, 4});
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(image->LoadFromMemory(bytes, sizeof bytes));
    EXPECT_NE(engine->GetTexture(), 0);
    EXPECT_EQ(image->GetSourceRect(), (SUiRect{1, 2, 3, 4}));
    EXPECT_FALSE(image->LoadFromMemory(nullptr, 8));
    EXPECT_FALSE(image->LoadFromMemory(bytes, 0));

    image->Release();   // the texture goes with the image
    EXPECT_EQ(textures->LiveCount(), 0u);
    EXPECT_EQ(factory.GetLiveCount(), 0u);
}

TEST_F(Images, LoadImageSearchesThePathsInOrder) {
    paths = {"first/", "second/", "third/"};
    textures->AddFile("second/icon.tga", 8, 8);
    textures->AddFile("third/icon.tga", 8, 8);
    IUiImage* image = factory.LoadImage("icon.tga");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetName(), "second/icon.tga");
    EXPECT_EQ(image->GetRefCount(), 1);
    EXPECT_EQ(factory.GetLiveCount(), 1u);
    // The bare name is tried before the paths, and the search stops at the first hit:
    // third/icon.tga exists but is not asked for.
    EXPECT_EQ(textures->created, (std::vector<std::string>{"icon.tga", "first/icon.tga", "second/icon.tga"}));
    image->Release();
    EXPECT_EQ(factory.GetLiveCount(), 0u);
}

TEST_F(Images, LoadImageOfNothingAnswersNullAndKeepsNoImage) {
    paths = {"first/"};
    for (const char* name : {"", "missing.tga"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(factory.LoadImage(name), nullptr);
        EXPECT_EQ(factory.GetLiveCount(), 0u);
    }
    EXPECT_EQ(factory.LoadImage(nullptr), nullptr);
    // The empty name asks the device for nothing.
    EXPECT_EQ(textures->created, (std::vector<std::string>{"missing.tga", "first/missing.tga"}));
}

TEST_F(Images, TheRegisterGuardsTheCounting) {
    IUiImage* image = factory.NewImage();
    // NewImage has already registered the image, so this is the second time; the assertion arrives
    // as a thrown const char*.
    EXPECT_THROW(factory.GetRegister().Register(image), const char*);
    factory.GetRegister().Register(nullptr);   // ignored
    EXPECT_EQ(factory.GetLiveCount(), 1u);
    image->Release();
    EXPECT_EQ(factory.GetLiveCount(), 0u);
    // Made outside the factory, so it was never registered. The AddRef and Release below take its
    // count from zero to one and back, which destroys it.
    auto* loose = new QvUiRecordingImage;
    EXPECT_THROW(factory.GetRegister().Unregister(loose), const char*);
    loose->AddRef();
    loose->Release();
}

TEST_F(Images, AnImageMayOutliveItsFactory) {
    IUiImage* image = nullptr;
    {
        // The inner scope ends the factory while the image still holds its reference; the device
        // belongs to the fixture and outlives both.
        QvUiImageFactoryImpl_Qv early(device);
        image = early.NewImage();
        ASSERT_NE(image, nullptr);
    }
    image->Release();   // no longer reports to the factory that is gone
}

TEST(UiImageClasses, CreatedByNameOnlyWhereConcrete) {
    qv_base::qvObjectSystemInit();
    EXPECT_EQ(qv_base::QvClassType::CreateObjectByName("IUiImage"), nullptr);
    qv_base::QvObject* made = qv_base::QvClassType::CreateObjectByName("QvUiImageImpl_Qv");
    ASSERT_NE(made, nullptr);
    auto* image = dynamic_cast<QvUiImageImpl_Qv*>(made);
    ASSERT_NE(image, nullptr);
    image->AddRef();
    EXPECT_FALSE(image->Load("any.tga"));   // no device: nothing loads
    image->Release();
    qv_base::QvObject* sequence = qv_base::QvClassType::CreateObjectByName("QvUiImageSequence");
    ASSERT_NE(dynamic_cast<QvUiImageSequence*>(sequence), nullptr);
    static_cast<IUiObject*>(static_cast<QvUiImageSequence*>(sequence))->AddRef();
    static_cast<QvUiImageSequence*>(sequence)->Release();
    qv_base::qvObjectSystemShutdown();
}

// ---- Sequences ---------------------------------------------------------------

struct Sequence : ::testing::Test {
    void SetUp() override {
        sequence = static_cast<QvUiImageSequence*>(factory.CreateImageSequence());
        for (auto*& frame : frames) {
            frame = new QvUiRecordingImage;
            frame->AddRef();
        }
    }
    void TearDown() override {
        // A test that releases the sequence itself must set the pointer to null, or it would be
        // released again here.
        if (sequence) sequence->Release();
        for (auto* frame : frames) frame->Release();
    }
    qv_graph::QvgDeviceNull device;
    QvUiImageFactoryImpl_Qv factory{device};
    QvUiImageSequence* sequence = nullptr;
    QvUiRecordingImage* frames[3] = {};
};

TEST_F(Sequence, UpdateCarriesTheRemainderAcrossFrames) {
    ASSERT_TRUE(sequence->AddFrame(frames[0], 100));
    ASSERT_TRUE(sequence->AddFrame(frames[1], 50));
    // 120 uses up the 100 of frame 0 and leaves 20 in frame 1; the later 40 makes 60, which uses
    // up the 50 and wraps to frame 0 with 10 left.
    sequence->Update(120);
    EXPECT_EQ(sequence->GetCurrentFrame(), 1);
    EXPECT_EQ(sequence->GetElapsed(), 20);
    EXPECT_EQ(sequence->GetCurrentImage(), frames[1]);
    sequence->Update(40);
    EXPECT_EQ(sequence->GetCurrentFrame(), 0);
    EXPECT_EQ(sequence->GetElapsed(), 10);

    // Paused, or no time: nothing moves. Stop rewinds.
    sequence->Pause();
    sequence->Update(500);
    EXPECT_EQ(sequence->GetElapsed(), 10);
    sequence->Play();
    sequence->Update(0);
    sequence->Update(-30);
    EXPECT_EQ(sequence->GetElapsed(), 10);
    sequence->Stop();
    EXPECT_FALSE(sequence->IsPlaying());
    EXPECT_EQ(sequence->GetCurrentFrame(), 0);
    EXPECT_EQ(sequence->GetElapsed(), 0);
}

TEST_F(Sequence, LongStepsLandWhereSteppingByTheMillisecondLands) {
    ASSERT_TRUE(sequence->AddFrame(frames[0], 100));
    ASSERT_TRUE(sequence->AddFrame(frames[1], 50));
    ASSERT_TRUE(sequence->AddFrame(frames[2], 7));
    auto* stepped = static_cast<QvUiImageSequence*>(factory.CreateImageSequence());
    ASSERT_TRUE(stepped->CopyFrom(*sequence));
    // One cycle is 157 ms, and the position carries over between steps: 1 and 99 reach 100, 157
    // comes back to 100, 158 reaches 101 (frame 1 at 1), 1000 makes 1101, which is 7 cycles and 2,
    // and 31415 is 200 cycles and 15, ending at 17 in frame 0.
    for (int32_t step : {1, 99, 157, 158, 1000, 31415}) {
        SCOPED_TRACE(step);
        sequence->Update(step);
        for (int32_t i = 0; i < step; ++i) stepped->Update(1);
        EXPECT_EQ(sequence->GetCurrentFrame(), stepped->GetCurrentFrame());
        EXPECT_EQ(sequence->GetElapsed(), stepped->GetElapsed());
    }
    // Together with the 17 ms already elapsed this exceeds an int32_t, and it spans over 13
    // million cycles.
    sequence->Update(INT32_MAX);   // ends at once
    stepped->Release();
}

TEST_F(Sequence, FrameDurationsAreAlwaysPositive) {
    sequence->SetDefaultDuration(200);
    sequence->SetDefaultDuration(0);   // kept: 200
    sequence->SetDefaultDuration(-5);
    EXPECT_EQ(sequence->GetDefaultDuration(), 200);
    // A duration of 0 takes the default, still 200 after the two refused values.
    EXPECT_TRUE(sequence->AddFrame(frames[0], 0));
    EXPECT_FALSE(sequence->AddFrame(frames[1], -1));   // would never end an Update
    EXPECT_FALSE(sequence->AddFrame(nullptr, 10));
    EXPECT_EQ(sequence->GetFrameCount(), 1);
    EXPECT_EQ(sequence->GetFrameDuration(0), 200);
    EXPECT_EQ(sequence->GetFrameDuration(1), 0);
    EXPECT_EQ(sequence->GetFrameDuration(-1), 0);
    EXPECT_EQ(sequence->GetFrameImage(1), nullptr);
    EXPECT_EQ(sequence->GetTotalDuration(), 200);
    sequence->Update(1000);   // ends
    EXPECT_EQ(sequence->GetCurrentFrame(), 0);
}

TEST_F(Sequence, TheSequenceStandsForItselfAndRefusesPictureOperations) {
    // Without frames there is no frame image to answer; with frames, GetCurrentImage answers the
    // current frame's image instead.
    EXPECT_EQ(sequence->GetCurrentImage(), sequence);
    EXPECT_EQ(sequence->GetCurrentFrameImage(), nullptr);
    EXPECT_FALSE(sequence->Load("a.tga"));
    EXPECT_FALSE(sequence->LoadFromMemory("abcd", 4));
}

TEST_F(Sequence, FramesHoldOneReferenceEachUntilReleased) {
    ASSERT_TRUE(sequence->AddFrame(frames[0], 10));
    ASSERT_TRUE(sequence->AddFrame(frames[0], 10));
    ASSERT_TRUE(sequence->AddFrame(frames[1], 10));
    // One reference from SetUp and one for each of the two entries; the copy below adds two more,
    // making 5.
    EXPECT_EQ(frames[0]->GetRefCount(), 3);
    auto* copy = static_cast<QvUiImageSequence*>(factory.CreateImageSequence());
    sequence->Update(15);
    ASSERT_TRUE(copy->CopyFrom(*sequence));
    EXPECT_EQ(frames[0]->GetRefCount(), 5);
    EXPECT_EQ(copy->GetCurrentFrame(), 1);
    EXPECT_EQ(copy->GetElapsed(), 5);
    copy->Release();
    EXPECT_EQ(frames[0]->GetRefCount(), 3);

    sequence->Release();   // the last reference: each frame image is released once
    sequence = nullptr;
    EXPECT_EQ(frames[0]->GetRefCount(), 1);
    EXPECT_EQ(frames[1]->GetRefCount(), 1);
    // The frames do not count here: they were made by new, not by the factory.
    EXPECT_EQ(factory.GetLiveCount(), 0u);
}

}  // namespace
}  // namespace ui_test
