// The layout loader's decorations: images and their attributes, image
// sequences, hints, borders, flicker, anchors, animations, models and the
// layout's scripts (which come only from the UI's own folders).
#include "qv_script.h"
#include "qv_script_value.h"
#include "qv_test_files.h"
#include "qvui_button.h"
#include "qvui_combobox.h"
#include "qvui_desktop_test_util.h"
#include "qvui_editbox.h"
#include "qvui_listbox.h"
#include "qvui_model.h"
#include "qvui_model_view.h"
#include "qvui_popupmenu.h"
#include "qvui_recording_image.h"
#include "qvui_script.h"
#include "qvui_slider.h"
#include "qvui_tab_ctrl.h"
#include "qvui_widgetfactory.h"
#include "qvui_xml_loader.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace ui {
namespace {

// Every name loads except those holding "missing".
class LoadingImages final : public IUiImageFactory {
public:
    IUiImage* CreateImage() override { return new QvUiRecordingImage(); }
    // The name decides the outcome, so a layout can ask for a failing load without any file on
    // disk. A null name skips the search and is left to the base factory.
    IUiImage* LoadImage(const char* name) override {
        if (name && std::strstr(name, "missing")) return nullptr;
        return IUiImageFactory::LoadImage(name);
    }
};

class TestModel final : public IUiModel {
public:
    // The name must not be null, since strstr reads it at once. A name that loads is kept, and the
    // tests read it back through GetName.
    bool Load(const char* name) override {
        if (std::strstr(name, "missing")) return false;
        m_strName = name;
        return true;
    }
    void Update(int32_t) override {}
    // Only the last pose is kept; an empty string afterwards means that no pose was played.
    bool PlayPose(const char* pose) override {
        m_strPose = pose;
        return true;
    }
    std::string m_strPose;

private:
    // With a private destructor a test cannot put a model on the stack or delete it through this
    // type.
    ~TestModel() override = default;
};

class TestModels final : public IUiModelFactory {
public:
    IUiModel* CreateModel() override { return new TestModel(); }
};

// Starts a desktop whose images and models load or fail by name, then gives the tests its layout
// loader. The tests load a small layout from text and read the result back from the widgets.
class UiXmlDecorationsTest : public UiDesktopTest {
protected:
    void SetUp() override {
        UiDesktopTest::SetUp();
        // The image factory is set before Start, the model factory after it but before any layout
        // is loaded.
        m_pStartImages = std::make_unique<LoadingImages>();
        ASSERT_TRUE(Start());
        m_desktop->SetModelFactory(std::make_unique<TestModels>());
        m_loader = m_desktop->GetXmlLoader();
    }

    // Loads `body` inside a layer "lay" and answers whether it loaded.
    bool LoadInLayer(const std::string& body) {
        // The joined string lives until the call has returned, so the pointer from c_str() holds
        // for the whole load. Calls within one test share the layer name "lay", so the tests give
        // later widgets names of their own.
        return m_loader->LoadFromString(("<Ui><Layer Name=\"lay\">" + body + "</Layer></Ui>").c_str(), nullptr);
    }

    // Borrowed from the desktop, and null until SetUp has started it.
    QvUiXmlLoader* m_loader = nullptr;
};

TEST_F(UiXmlDecorationsTest, ImageElementsReadSourceTransparencyFillAndMirroring) {
    ASSERT_TRUE(LoadInLayer(
        "<Widget Name=\"a\">"
        "<BackgroundImage File=\"bk.png\" Source=\"1,2,10,20\" Transparency=\"0.5\" FillMode=\"REPEAT\" XFlip=\"true\"/>"
        "<CoverImage File=\"cover.png\" FillMode=\"repeat\" YFlip=\"true\" XFlip=\"yes\"/>"
        "<HighlightImage File=\"hl.png\"/><HighlightImage File=\"missing.png\"/>"
        "</Widget>"));
    QvUiWidget* w = W("lay.a");
    IUiImage* back = w->GetBackgroundImage();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetName(), "bk.png");
    // Source is left, top, width and height, while the rectangle holds inclusive edges: right is 1
    // + 10 - 1 = 10 and bottom is 2 + 20 - 1 = 21.
    EXPECT_EQ(back->GetSourceRect(), (SUiRect{1, 2, 10, 21}));
    EXPECT_DOUBLE_EQ(back->GetAlpha(), 0.5);
    // Half of 255 is 127.5, and the byte is cut down, not rounded up.
    EXPECT_EQ(UiImageAlphaByte(back->GetAlpha()), 127);
    EXPECT_EQ(back->GetFillMode(), IUiImage::FILL_REPEAT);
    EXPECT_TRUE(back->IsMirrorX());
    EXPECT_FALSE(back->IsMirrorY());
    // Without Transparency the image is drawn opaque; a word outside the
    // vocabulary leaves the fill mode and the mirroring.
    IUiImage* cover = w->GetCoverImage();
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(UiImageAlphaByte(cover->GetAlpha()), 255);
    // Case matters here: "REPEAT" was taken above, but "repeat" is not a known word. In the same
    // way "yes" does not switch mirroring on, as "true" does.
    EXPECT_EQ(cover->GetFillMode(), IUiImage::FILL_STRETCH);
    EXPECT_FALSE(cover->IsMirrorX());
    EXPECT_TRUE(cover->IsMirrorY());
    // A file that does not load clears that image.
    EXPECT_EQ(w->GetHighlightImage(), nullptr);
}

TEST_F(UiXmlDecorationsTest, ImageSequencesPlayTheirFramesForTheRenderTime) {
    ASSERT_TRUE(LoadInLayer("<Widget Name=\"seq\"><ImageSequence RenderTime=\"200\">"
                            "<Image File=\"f0.png\"/><Image File=\"missing.png\"/><Other File=\"x.png\"/>"
                            "<Image File=\"f1.png\"/><Image File=\"f2.png\"/></ImageSequence></Widget>"
                            "<Widget Name=\"plain\"><ImageSequence RenderTime=\"-5\"><Image File=\"a.png\"/>"
                            "</ImageSequence></Widget>"));
    auto* sequence = dynamic_cast<QvUiImageSequence*>(W("lay.seq")->GetImageSequence());
    ASSERT_NE(sequence, nullptr);
    // Five children give three frames: the missing file is skipped without failing the load, and
    // Other is not an Image. The later frames move up, so index 2 is f2.png.
    ASSERT_EQ(sequence->GetFrameCount(), 3);
    EXPECT_EQ(sequence->GetFrameImage(2)->GetName(), "f2.png");
    EXPECT_EQ(sequence->GetDefaultDuration(), 200);
    const char* shown[] = {"f0.png", "f1.png", "f2.png", "f0.png"};
    // The check comes before the update, so one full render time lies between two names. The
    // fourth name shows the sequence going back to its first frame.
    for (const char* name : shown) {
        EXPECT_EQ(sequence->GetCurrentImage()->GetName(), name);
        sequence->Update(200);
    }
    auto* plain = dynamic_cast<QvUiImageSequence*>(W("lay.plain")->GetImageSequence());
    ASSERT_NE(plain, nullptr);
    // A negative render time is not taken over; the default duration stands in for it.
    EXPECT_EQ(plain->GetDefaultDuration(), QvUiImageSequence::DEFAULT_DURATION);
}

TEST_F(UiXmlDecorationsTest, HintsNeedTheirFormLoadedFirst) {
    ASSERT_TRUE(LoadInLayer("<Form Name=\"frmTip\"/>"
                            "<Widget Name=\"a\"><Hint Text=\"just text\"/></Widget>"
                            "<Widget Name=\"b\"><Hint Form=\"lay.frmTip\" Text=\"with form\"/></Widget>"));
    EXPECT_TRUE(W("lay.a")->GetFlag() & Flag::Hint);
    EXPECT_EQ(W("lay.a")->GetHintText(), "just text");
    // Without a form, the desktop's default hint shows it.
    EXPECT_EQ(W("lay.a")->GetHintWidget(), m_desktop->GetDefaultHintWidget());
    // The form stands before widget b in the text, so its path can already be looked up when the
    // hint is read.
    EXPECT_EQ(W("lay.b")->GetHintWidget(), W("lay.frmTip"));

    EXPECT_FALSE(m_loader->LoadFromString("<Ui>\n<Layer Name=\"lay2\">\n"
                                          "  <Widget Name=\"c\">\n    <Hint Form=\"lay2.frmLater\"/>\n  </Widget>\n"
                                          "  <Form Name=\"frmLater\"/>\n  <Widget Name=\"after\"/>\n</Layer></Ui>",
                                          nullptr));
    EXPECT_EQ(m_loader->GetLastError(), "<text>:4: Ui/Layer(lay2)/Widget(c)/Hint: the hint form is not loaded (it must "
                                        "come before the widgets that name it)");
    // The flag was set before the lookup failed; the load stopped there.
    EXPECT_TRUE(W("lay2.c")->GetFlag() & Flag::Hint);
    // A failed load is not rolled back: widget c, made before the error, is still there, while the
    // widget after it was never created.
    EXPECT_EQ(m_desktop->FindWidget("lay2.after"), nullptr);
}

TEST_F(UiXmlDecorationsTest, BordersAndBorderImages) {
    ASSERT_TRUE(LoadInLayer("<Widget Name=\"neg\"><Border size=\"-3\" color=\"#ff102030\"/></Widget>"
                            "<Widget Name=\"old\"><Border Size=\"2\" Color=\"#80000000\"/></Widget>"
                            "<Widget Name=\"half\"><Border size=\"4\"/></Widget>"
                            "<Widget Name=\"img\"><BorderImage File=\"frame.png\" left=\"3\" right=\"4\" top=\"5\" "
                            "renderOut=\"false\" Transparency=\"0.25\"/></Widget>"
                            "<Widget Name=\"gone\"><BorderImage File=\"missing.png\" bottom=\"7\"/></Widget>"));
    // A negative size becomes 0, but the colour of the same element is still applied.
    EXPECT_EQ(W("lay.neg")->GetBorderSize(), 0);
    EXPECT_EQ(W("lay.neg")->GetBorderColor(), 0xff102030u);
    // The attribute names are accepted in both spellings, "size" and "Size", "color" and "Color".
    EXPECT_EQ(W("lay.old")->GetBorderSize(), 2);
    EXPECT_EQ(W("lay.old")->GetBorderColor(), 0x80000000u);
    // An absent colour keeps the widget's.
    EXPECT_EQ(W("lay.half")->GetBorderSize(), 4);
    EXPECT_EQ(W("lay.half")->GetBorderColor(), 0u);

    QvUiWidget* img = W("lay.img");
    ASSERT_NE(img->GetBorderImage(), nullptr);
    EXPECT_DOUBLE_EQ(img->GetBorderImage()->GetAlpha(), 0.25);
    const SUiBorderWidths& widths = img->GetBorderImageWidths();
    // The vector lists left, right, top, bottom, in that order. The layout gives no bottom, so
    // that width is 0.
    EXPECT_EQ(std::vector<int>({widths.left, widths.right, widths.top, widths.bottom}), (std::vector<int>{3, 4, 5, 0}));
    EXPECT_FALSE(img->IsBorderRenderOut());
    // A border image that does not load clears it; the widths still apply.
    EXPECT_EQ(W("lay.gone")->GetBorderImage(), nullptr);
    EXPECT_EQ(W("lay.gone")->GetBorderImageWidths().bottom, 7);
    // Without a renderOut attribute the border is rendered outside, which is why the widget above
    // has to say "false" to turn it off.
    EXPECT_TRUE(W("lay.gone")->IsBorderRenderOut());
}

TEST_F(UiXmlDecorationsTest, FlickerTakesTheLastImageAndIsOnUnlessFalse) {
    ASSERT_TRUE(LoadInLayer("<Widget Name=\"on\"><Flicker Cycle=\"1.5\" Timer=\"300\">"
                            "<Image File=\"one.png\"/><Image File=\"two.png\"/></Flicker></Widget>"
                            "<Widget Name=\"off\"><Flicker Show=\"False\"/><Flicker Show=\"false\"/></Widget>"
                            "<Widget Name=\"bare\"><Flicker Show=\"no\"/></Widget>"));
    QvUiWidget* on = W("lay.on");
    EXPECT_TRUE(on->IsFlicker());
    ASSERT_NE(on->GetFlickerImage(), nullptr);
    // Both images load and the later one replaces the earlier; a flicker holds one image, not a
    // sequence.
    EXPECT_EQ(on->GetFlickerImage()->GetName(), "two.png");
    // Cycle becomes the period as a fraction, and Timer sets the elapsed time the flicker starts
    // with.
    EXPECT_DOUBLE_EQ(on->GetFlickerPeriod(), 1.5);
    EXPECT_EQ(on->GetFlickerElapsed(), 300);
    // "False" with a capital does not turn flicker off. The second element with "false" does, so
    // the last element decides.
    EXPECT_FALSE(W("lay.off")->IsFlicker());
    // Any value but exactly "false" is on, even without an image.
    EXPECT_TRUE(W("lay.bare")->IsFlicker());
    EXPECT_EQ(W("lay.bare")->GetFlickerImage(), nullptr);
    EXPECT_DOUBLE_EQ(W("lay.bare")->GetFlickerPeriod(), 0.0);
}

TEST_F(UiXmlDecorationsTest, AnchorsResolveTheirRelativeWidgetAndSkipBadOnes) {
    ASSERT_TRUE(LoadInLayer(
        "<Widget Name=\"side\" Location=\"500,0,50,50\"/>"
        "<Form Name=\"frm\" Location=\"100,100,200,200\">"
        "<Widget Name=\"sib\" Location=\"10,10,20,20\"/>"
        "<Widget Name=\"kid\" Location=\"0,0,10,10\"><Anchors>"
        "<Anchor point=\"TOP\" offset=\"0,5\"/>"
        "<Anchor point=\"MIDDLE\"/>"
        "<Anchor point=\"LEFT\" relativePoint=\"RIGHT\" relativeTo=\"sib\" offset=\"2,0\"/>"
        "<Anchor point=\"LEFT\" relativeTo=\"nobody\"/>"
        "<Anchor point=\"BOTTOM\" relativePoint=\"SIDE\"/>"
        "<Anchor point=\"RIGHT\" offset=\"3\"/>"
        "<Anchor point=\"CENTERH\" relativeTo=\"lay.frm.sib\"/>"
        "<NotAnAnchor point=\"TOP\"/>"
        "</Anchors></Widget></Form>"
        "<Widget Name=\"top\" Location=\"0,0,10,10\"><Anchors>"
        "<Anchor point=\"LEFT\" relativeTo=\"side\"/><Anchor point=\"TOP\"/></Anchors></Widget>"));
    std::vector<std::string> seen;
    for (const SAnchor& a : W("lay.frm.kid")->GetAnchors()) {
        // Written as "point>relativePoint relativeTo x,y", so one comparison covers the fields and
        // the order of the anchors.
        seen.push_back(std::to_string(a.point) + ">" + std::to_string(a.relativePoint) + " " + a.relativeTo + " " +
                       std::to_string(a.offsetX) + "," + std::to_string(a.offsetY));
    }
    // Three of the eight elements survive. TOP without a relative point or widget takes its own
    // point and the parent form; "sib" is completed to its full path, while a path already full
    // stays as it is. Dropped are the unknown point MIDDLE, the widget "nobody", the unknown
    // relative point SIDE, the offset "3" with one number, and the element that is no Anchor.
    EXPECT_EQ(seen, (std::vector<std::string>{"2>2 lay.frm 0,5", "0>1 lay.frm.sib 2,0", "5>5 lay.frm.sib 0,0"}));
    // Directly under a layer: a relative name is completed with the layer's
    // path; none anchors to the viewport.
    const std::vector<SAnchor>& top = W("lay.top")->GetAnchors();
    // The size is asserted first because the next lines index the vector.
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].relativeTo, "lay.side");
    EXPECT_EQ(top[1].relativeTo, "");
    // The first anchor placed the widget against the form's top.
    EXPECT_EQ(W("lay.frm.kid")->GetRect().top, 105);
}

TEST_F(UiXmlDecorationsTest, AnimatesReadTheirEndsByKind) {
    ASSERT_TRUE(LoadInLayer(
        "<Widget Name=\"a\"><Animates>"
        "<Animate attrib=\"SCALE\" aniFrom=\"3\" aniTo=\"4,4\"/>"
        "<Animate attrib=\"POSITION\" aniFrom=\"3\" aniTo=\"10,-20\" beginTime=\"100\" durTime=\"500\" repeat=\"true\"/>"
        "<Animate attrib=\"COLOR\" aniFrom=\"#ff000000\" aniTo=\"#00ffffff\" run=\"false\" mirror=\"true\"/>"
        "<Animate attrib=\"ALPHA\" aniFrom=\"1\" aniTo=\"0.25\" beginTime=\"-100\" durTime=\"-1\"/>"
        "<Animate attrib=\"SCALE\" aniFrom=\"1,2\" aniTo=\"3,4\"/>"
        "<Animate attrib=\"SPIN\" aniFrom=\"1\" aniTo=\"2\"/>"
        "<Animate aniFrom=\"1\"/>"
        "</Animates></Widget>"));
    QvUiWidget* w = W("lay.a");
    // Seven elements give four animations. The first SCALE is dropped because "3" is not a pair,
    // SPIN is no known kind, and the last element has no attrib.
    ASSERT_EQ(w->GetAnimateCount(), 4u);
    std::vector<SUiAnimate> added;
    // The test does not know the keys, so it probes upwards from 0 and stops at four finds or at
    // the limit. The checks below rely on keys that rise in the order of the elements.
    for (int32_t key = 0; added.size() < 4 && key < 100000; ++key) {
        if (SUiAnimate* a = w->FindAnimate(key)) added.push_back(*a);
    }
    ASSERT_EQ(added.size(), 4u);
    EXPECT_EQ(added[0].kind, SUiAnimate::POSITION);
    // POSITION is more lenient than SCALE: its start "3" is not a pair either, yet the animation
    // is kept and starts from 0,0.
    EXPECT_EQ(std::vector<double>({added[0].fromX, added[0].fromY, added[0].toX, added[0].toY}),
              (std::vector<double>{0, 0, 10, -20}));
    EXPECT_EQ(added[0].delay, 100u);
    EXPECT_EQ(added[0].duration, 500u);
    EXPECT_TRUE(added[0].repeat);
    // Without a run attribute an animation starts running; the COLOR one below asks for "false"
    // and stays still.
    EXPECT_TRUE(added[0].running);
    EXPECT_EQ(added[1].kind, SUiAnimate::COLOR);
    EXPECT_EQ(added[1].fromColor, 0xff000000u);
    EXPECT_EQ(added[1].toColor, 0x00ffffffu);
    EXPECT_FALSE(added[1].running);
    EXPECT_TRUE(added[1].mirror);
    EXPECT_EQ(added[2].kind, SUiAnimate::ALPHA);
    EXPECT_DOUBLE_EQ(added[2].toX, 0.25);
    // The negative begin time and duration both end as 0. The fields compare as unsigned, so a
    // negative number taken over as it is would turn into a huge one.
    EXPECT_EQ(added[2].delay, 0u);
    EXPECT_EQ(added[2].duration, 0u);
    EXPECT_EQ(added[3].kind, SUiAnimate::SCALE);
    EXPECT_EQ(std::vector<double>({added[3].fromX, added[3].fromY, added[3].toX, added[3].toY}),
              (std::vector<double>{1, 2, 3, 4}));
}

TEST_F(UiXmlDecorationsTest, ModelsTakeOnlyWholeTriplesAndTheirPose) {
    ASSERT_TRUE(LoadInLayer(
        "<Widget Name=\"a\"><CoverModel File=\"hero\" Scale=\"2,2\" Offset=\"1,2,3\" Rotate=\"0,1.5,0,0\" "
        "Transparency=\"4\" PoseSpeed=\"0.5\" Pose=\"stand\"/></Widget>"
        "<Widget Name=\"b\"><CoverModel File=\"hero\"/><CoverModel File=\"missing\"/></Widget>"
        "<ModelView Name=\"view\"><Model File=\"pet\" Transparency=\"0.3\" Scale=\"1, 2 ,3\"/></ModelView>"));
    auto* model = dynamic_cast<TestModel*>(W("lay.a")->GetCoverModel());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetName(), "hero");
    // "2,2" has two numbers instead of three, so the whole scale is ignored and stays at 1.
    EXPECT_EQ(model->GetScale().x, 1.0f);
    EXPECT_EQ(model->GetScale().z, 1.0f);
    EXPECT_EQ(model->GetOffset().y, 2.0f);
    EXPECT_EQ(model->GetOffset().z, 3.0f);
    // Four numbers are refused just like two: the 1.5 in second place does not reach the rotation.
    EXPECT_EQ(model->GetRotation().y, 0.0f);
    // Transparency 4 is limited to 1.
    EXPECT_DOUBLE_EQ(model->GetAlpha(), 1.0);
    EXPECT_DOUBLE_EQ(model->GetPoseSpeed(), 0.5);
    EXPECT_EQ(model->m_strPose, "stand");
    // A model that does not load clears the cover model.
    EXPECT_EQ(W("lay.b")->GetCoverModel(), nullptr);

    auto* view = dynamic_cast<QvUiModelView*>(W("lay.view"));
    ASSERT_NE(view, nullptr);
    auto* pet = dynamic_cast<TestModel*>(view->GetModel());
    ASSERT_NE(pet, nullptr);
    EXPECT_DOUBLE_EQ(pet->GetAlpha(), 0.3);
    // Spaces around the commas do not spoil a triple.
    EXPECT_EQ(pet->GetScale().y, 2.0f);
    // Without PoseSpeed and Pose the speed is 1 and no pose is played.
    EXPECT_DOUBLE_EQ(pet->GetPoseSpeed(), 1.0);
    EXPECT_EQ(pet->m_strPose, "");
}

// Adds script files on disk to the decorations fixture: one inside a folder the desktop accepts as
// a UI folder, and one just outside it.
class UiXmlScriptsTest : public UiXmlDecorationsTest {
protected:
    void SetUp() override {
        UiXmlDecorationsTest::SetUp();
        // A UI folder of the test's own; the desktop's other folder is the
        // fixture folder, which holds no scripts.
        std::filesystem::create_directories(m_dir.Path() / "ui");
        // The slash at the end is needed, since file names are appended to this string directly.
        m_uiDir = (m_dir.Path() / "ui").string() + "/";
        ASSERT_TRUE(m_desktop->AddFilePath(m_uiDir.c_str()));
        // The script counts its own runs in a global, so a test can tell one run from two in the
        // same script state.
        ASSERT_TRUE(qv_test::WriteFile(m_uiDir + "panel.lua", "panelLoaded = (panelLoaded or 0) + 1\n"));
        ASSERT_TRUE(qv_test::WriteFile(m_dir / "outside.lua", "outsideRan = 1\n"));
    }

    // A global that was never set reads as 0, so an expected 0 means "not run yet" as well as a
    // stored zero.
    static double Global(qv_base::QvLuaScript& script, const char* name) {
        return script.GetGlobalValue(name).GetNumber();
    }

    std::string m_uiDir;
};

TEST_F(UiXmlScriptsTest, AScriptElementGivesTheWidgetsAfterItItsContext) {
    ASSERT_TRUE(LoadInLayer("<Widget Name=\"before\"/><Script file=\"panel.lua\"/>"
                            "<Widget Name=\"one\"><Widget Name=\"inner\"/></Widget><Widget Name=\"two\"/>"
                            "<Script file=\"\"/><Widget Name=\"three\"/>"));
    QvUiScriptContext* context = W("lay.one")->GetScriptContext();
    ASSERT_NE(context, nullptr);
    // A count of 1 shows that the file ran once, although three widgets share its context.
    EXPECT_EQ(Global(context->GetScript(), "panelLoaded"), 1.0);
    // The context is not applied backwards: a widget standing before the Script element has none.
    EXPECT_EQ(W("lay.before")->GetScriptContext(), nullptr);
    EXPECT_EQ(W("lay.one.inner")->GetScriptContext(), context);
    EXPECT_EQ(W("lay.two")->GetScriptContext(), context);
    // An empty file changes nothing.
    EXPECT_EQ(W("lay.three")->GetScriptContext(), context);
    // The next Ui root starts without one.
    ASSERT_TRUE(LoadInLayer("<Widget Name=\"next\"/>"));
    EXPECT_EQ(W("lay.next")->GetScriptContext(), nullptr);
}

TEST_F(UiXmlScriptsTest, LayoutScriptsComeOnlyFromTheUiFolders) {
    // With the working directory here, "outside.lua" does exist relative to it. A loader that just
    // opened the given path would find it, so the refusal really comes from the folder rule.
    const ScopedWorkingDir in(m_dir.Path());
    const size_t scripts = m_desktop->GetScript()->GetScriptCount();
    int n = 0;
    // These try a bare name, a step up, a step up through the UI folder, an absolute path and a
    // file that does not exist.
    for (const char* name : {"outside.lua", "../outside.lua", "ui/../outside.lua", "/etc/hostname", "nowhere.lua"}) {
        SCOPED_TRACE(name);
        const std::string widget = "w" + std::to_string(n++);
        // The load itself succeeds: a refused script costs the widgets their context but does not
        // stop the layout.
        ASSERT_TRUE(LoadInLayer(std::string("<Script file=\"panel.lua\"/><Script file=\"") + name +
                                "\"/><Widget Name=\"" + widget + "\"/>"));
        // A refused script leaves no context, not the one before it.
        EXPECT_EQ(W(("lay." + widget).c_str())->GetScriptContext(), nullptr);
    }
    // Only the UI folder's script ran (once a load).
    EXPECT_EQ(m_desktop->GetScript()->GetScriptCount(), scripts + 5);
}

TEST_F(UiXmlScriptsTest, EventScriptsRunAtTheirEventsAndRefuseDuplicatesAndBadText) {
    ASSERT_TRUE(LoadInLayer("<Widget Name=\"w\" Show=\"false\"><Scripts>"
                            "<OnLoad>loaded = 1</OnLoad><OnShow>shown = (shown or 0) + 1</OnShow><OnHide/>"
                            "<OnSomething>x = 1</OnSomething></Scripts></Widget>"));
    // The widget starts hidden, so the show script has not run when the counting begins.
    QvUiWidget* w = W("lay.w");
    auto* onLoad = dynamic_cast<QvUiEventScript*>(w->GetEventScript(QvUiWidget::SCRIPT_ON_LOAD));
    auto* onShow = dynamic_cast<QvUiEventScript*>(w->GetEventScript(QvUiWidget::SCRIPT_ON_SHOW));
    ASSERT_NE(onLoad, nullptr);
    ASSERT_NE(onShow, nullptr);
    // An empty OnHide element makes no script, and the unknown OnSomething is passed over without
    // failing the load.
    EXPECT_EQ(w->GetEventScript(QvUiWidget::SCRIPT_ON_HIDE), nullptr);
    // The load script ran while the layout loaded; the show script waits.
    EXPECT_EQ(Global(onLoad->GetScript(), "loaded"), 1.0);
    EXPECT_EQ(Global(onShow->GetScript(), "shown"), 0.0);
    w->Show();
    w->Hide();
    w->Show();
    // Two shows count to 2 and the hide between them adds nothing. The sum also proves that the
    // script's globals survive from one event to the next.
    EXPECT_EQ(Global(onShow->GetScript(), "shown"), 2.0);

    // A second OnShow for one widget is an error, not a replacement, and it ends the load before
    // the next widget is made.
    EXPECT_FALSE(LoadInLayer("<Widget Name=\"dup\"><Scripts><OnShow>a = 1</OnShow><OnShow>a = 2</OnShow></Scripts>"
                             "</Widget><Widget Name=\"after\"/>"));
    EXPECT_NE(m_loader->GetLastError().find("Scripts/OnShow: the widget already has a script"), std::string::npos)
        << m_loader->GetLastError();
    EXPECT_EQ(m_desktop->FindWidget("lay.after"), nullptr);
    // The click never happens here: the text is compiled while the layout loads, so bad Lua is
    // reported then and not at the event.
    EXPECT_FALSE(LoadInLayer("<Widget Name=\"bad\"><Scripts><OnLClick>this is not lua</OnLClick></Scripts></Widget>"));
    EXPECT_NE(m_loader->GetLastError().find("OnLClick: the event script does not load"), std::string::npos)
        << m_loader->GetLastError();
}

// The sample panels of the data folder: every decoration in a layout of the
// size of a real window, on the sample theme.
class UiSamplePanels : public UiDesktopTest {};

// Uses the plain desktop fixture and calls Init itself, because it needs the sample data's folders
// and theme instead of the test's own.
TEST_F(UiSamplePanels, LoadWithEveryDecoration) {
    const std::filesystem::path data = std::filesystem::path(QV_TESTDATA_DIR) / "../../../../data";
    // The "ui/" paths given to Init are relative, so the working directory has to be changed
    // before it and stay so while the layout loads.
    const ScopedWorkingDir inData(data);
    auto device = std::make_unique<QvUiRecordingDevice>();
    // The raw pointer has to be taken now, since the device is moved into the desktop below.
    m_pDevice = device.get();
    m_desktop->SetModelFactory(std::make_unique<TestModels>());
    ASSERT_TRUE(m_desktop->Init(std::move(device), std::make_unique<LoadingImages>(),
                                std::make_unique<QvUiTestFontManager>(), "ui/", "ui/", "ui/theme/", "ui/start.xml"));
    // Counted after Init, so widgets that already exist by then do not add to the number checked
    // below.
    const size_t before = m_desktop->GetFactory()->GetLiveCount();
    ASSERT_TRUE(m_desktop->LoadLayout("layout/sample_panels.xml", nullptr)) << m_desktop->GetXmlLoader()->GetLastError();
    EXPECT_GE(m_desktop->GetFactory()->GetLiveCount() - before, 120u);

    // Forty bag slots, each with its three images cut from one picture, a
    // border and the shared hint; every tenth flickers.
    for (int i = 0; i < 40; ++i) {
        char path[64];
        // The slot number has two digits, so the names run from btnSlot00 to btnSlot39.
        std::snprintf(path, sizeof path, "laySample.frmBag.btnSlot%02d", i);
        SCOPED_TRACE(path);
        auto* slot = dynamic_cast<QvUiButton*>(W(path));
        ASSERT_NE(slot, nullptr);
        ASSERT_NE(slot->GetNormalImage(), nullptr);
        // The picture has cells 16 wide that repeat every four slots: slot 5 starts at 16, slot 39
        // at 48.
        EXPECT_EQ(slot->GetNormalImage()->GetSourceRect().left, (i % 4) * 16);
        EXPECT_DOUBLE_EQ(slot->GetPushedImage()->GetAlpha(), 0.75);
        EXPECT_EQ(slot->GetBorderSize(), 1);
        EXPECT_EQ(slot->GetHintWidget(), W("laySample.lblTip"));
        // True for slots 0, 10, 20 and 30.
        EXPECT_EQ(slot->IsFlicker(), i % 10 == 0);
    }
    EXPECT_EQ(W("laySample.lblTip")->GetBorderImageWidths().left, 4);

    // Anchors were completed to full paths and laid the label out against
    // the last slot.
    const std::vector<SAnchor>& anchors = W("laySample.frmBag.lblMoney")->GetAnchors();
    ASSERT_EQ(anchors.size(), 2u);
    EXPECT_EQ(anchors[0].relativeTo, "laySample.frmBag");
    EXPECT_EQ(anchors[1].relativeTo, "laySample.frmBag.btnSlot39");
    // Comparing the two right edges checks the finished layout and not just the stored anchor.
    EXPECT_EQ(W("laySample.frmBag.lblMoney")->GetRect().right, W("laySample.frmBag.btnSlot39")->GetRect().right);
    auto* coins = dynamic_cast<QvUiImageSequence*>(W("laySample.frmBag.wgtCoin")->GetImageSequence());
    ASSERT_NE(coins, nullptr);
    EXPECT_EQ(coins->GetFrameCount(), 4);
    EXPECT_EQ(coins->GetDefaultDuration(), 120);
    EXPECT_EQ(W("laySample.frmBag")->GetAnimateCount(), 2u);
    EXPECT_EQ(W("laySample.frmRole.wgtBadge")->GetAnimateCount(), 1u);

    // The layout's script is the context of everything after it; the load
    // script ran once, the show script waits for the bag to show.
    QvUiScriptContext* context = W("laySample.frmBag")->GetScriptContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(W("laySample.frmOptions.cmbServer")->GetScriptContext(), context);
    // The tip has no context although it is in the same layer, as a Script element reaches only
    // what follows it.
    EXPECT_EQ(W("laySample.lblTip")->GetScriptContext(), nullptr);
    EXPECT_EQ(context->GetScript().GetGlobalValue("SamplePanels").GetType(), qv_base::QvScriptValue::TYPE_TABLE);
    auto* onLoad = dynamic_cast<QvUiEventScript*>(W("laySample.frmBag")->GetEventScript(QvUiWidget::SCRIPT_ON_LOAD));
    ASSERT_NE(onLoad, nullptr);
    // A value of 1 while nothing has shown the bag yet means that the load script ran during the
    // load.
    EXPECT_EQ(onLoad->GetScript().GetGlobalValue("SampleBagLoaded").GetNumber(), 1.0);

    // Models, tabs and the parts of composite widgets.
    auto* view = dynamic_cast<QvUiModelView*>(W("laySample.frmRole.mvwRole"));
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->GetModel(), nullptr);
    // The cast relies on the TestModels factory set before Init, which makes nothing but TestModel
    // objects.
    EXPECT_EQ(dynamic_cast<TestModel*>(view->GetModel())->m_strPose, "stand");
    EXPECT_NE(W("laySample.frmRole.wgtBadge")->GetCoverModel(), nullptr);
    EXPECT_EQ(dynamic_cast<QvUiTabCtrl*>(W("laySample.frmRole.tabPages"))->GetTabCount(), 3u);
    auto* combo = dynamic_cast<QvUiComboBox*>(W("laySample.frmOptions.cmbServer"));
    ASSERT_NE(combo, nullptr);
    // The editor is a part the combo box holds, so its limit is read through the combo box and not
    // by a path.
    EXPECT_EQ(dynamic_cast<QvUiEditBox*>(combo->GetEditor())->GetMaxChar(), 20);
    // The popup menu likewise keeps its entries in an inner list, whose header is switched off.
    EXPECT_FALSE(dynamic_cast<QvUiPopupMenu*>(W("laySample.frmOptions.popActions"))->GetList()->GetDrawHeader());
    EXPECT_NE(dynamic_cast<QvUiSliderV*>(W("laySample.frmOptions.sldVolume"))->GetRailwayImage(), nullptr);
}

}  // namespace
}  // namespace ui
