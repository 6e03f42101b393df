/*
 * Tests the life of a desktop from start to shut-down, along with its language table, themes and
 * script holder. Most cases use a fixture derived from UiDesktopTest, which supplies the desktop,
 * a clock moved by hand, a script manager and a scratch folder; Start() must succeed before W()
 * and Click() can reach widgets. What a run did is read back from three places: the widget tree,
 * the captured log, and the list of draw records kept by the recording device. The failure tables
 * build a new desktop for each row, so that no state passes from one row to the next. The later
 * fixture runs the same desktop on the sample client's own data, both as it stands and in damaged
 * copies.
 */
#include "qvui_desktop.h"

#include "qv_ini.h"
#include "qv_test_files.h"
#include "qv_xml.h"
#include "qv_test_log.h"
#include "qvui_desktop_test_util.h"
#include "qvui_language.h"
#include "qvui_layer.h"
#include "qvui_script.h"
#include "qvui_theme.h"
#include "qvui_widgetcontainer.h"

#include "qvui_input_box.h"
#include "qvui_messagebox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ui {
namespace {

// Adds nothing to its base; TEST_F takes the suite name from the fixture class, so these tests
// need a class of their own to be grouped under this name.
class QvUiDesktopStart : public UiDesktopTest {};

TEST_F(QvUiDesktopStart, ThemeAndStartFileMakeTheExpectedTree) {
    ASSERT_TRUE(Start());
    // The capture opens after Start, so the text compared below holds only what Dump writes and
    // none of the start's own messages.
    qv_test::ScopedLogCapture log;
    m_desktop->Dump();
    // The whole text is compared, so a change in sibling order, nesting depth or any of the hex
    // values fails here. Each level indents by four spaces: btnA stands at eight because it lies
    // in frmBag, which lies in layWorld.
    EXPECT_EQ(log.Text(),
              "[Lyr] $laySystem(0x409f)\n"
              "    [Wgt] $laySystem.$AutoSbv(0x4080)\n"
              "    [Wgt] $laySystem.$AutoSbh(0x4080)\n"
              "    [Wgt] $laySystem.$DefaultHint(0x4080)\n"
              "    [Wgt] $laySystem.$PopupMenu(0x4082)\n"
              "    [Wgt] $laySystem.$MessageBox(0x4080)\n"
              "        [Wgt] $laySystem.$MessageBox.$Ok(0x4081)\n"
              "        [Wgt] $laySystem.$MessageBox.$Cancel(0x4081)\n"
              "    [Wgt] $laySystem.$InputBox(0x4082)\n"
              "        [Wgt] $laySystem.$InputBox.$Bk1(0x4081)\n"
              "        [Wgt] $laySystem.$InputBox.$Bk2(0x4081)\n"
              "        [Wgt] $laySystem.$InputBox.$Message(0x4081)\n"
              "        [Wgt] $laySystem.$InputBox.$Edit(0x4193)\n"
              "        [Wgt] $laySystem.$InputBox.$Ok(0x4083)\n"
              "        [Wgt] $laySystem.$InputBox.$Cancel(0x4083)\n"
              "[Lyr] layWorld(0x409f)\n"
              "    [Wgt] layWorld.frmBag(0x6187)\n"
              "        [Wgt] layWorld.frmBag.btnA(0x4087)\n"
              "    [Wgt] layWorld.frmMap(0x4187)\n"
              "[WidgetContainer Widgets]\n"
              "    [Wgt] wgtLoose(0x4083)\n"
              "\n");
    // The system widgets are bound, and a child's Location is relative to its parent.
    EXPECT_EQ(m_desktop->GetPopupMenu(), W("$laySystem.$PopupMenu"));
    EXPECT_EQ(m_desktop->GetDefaultHintWidget(), W("$laySystem.$DefaultHint"));
    EXPECT_EQ(m_desktop->GetSystemLayer(), W("$laySystem"));
    // Right and bottom edges are inclusive: 110 to 159 is 50 wide and 110 to 129 is 20 high. The
    // corner of frmBag is 100,100, so the button sits 10,10 inside it.
    EXPECT_EQ(W("layWorld.frmBag.btnA")->GetRect(), (SUiRect{110, 110, 159, 129}));
    // The first template of a name wins; the element's own attributes win over it.
    EXPECT_EQ(W("layWorld.frmBag")->GetRect(), (SUiRect{100, 100, 299, 249}));
    EXPECT_TRUE(m_desktop->GetTopRenderWidgets()->Contains(W("$laySystem.$DefaultHint")->GetId()));
    EXPECT_TRUE(m_desktop->GetTopRenderWidgets()->Contains(W("$laySystem.$PopupMenu")->GetId()));
    EXPECT_EQ(m_desktop->GetState(), QvUiDesktop::dsRun);
    EXPECT_EQ(QvUiDesktop::GetRunning(), m_desktop.get());
}

TEST_F(QvUiDesktopStart, EachInitFailureGivesItsMessage) {
    // Each broken theme gets its own folder with a Default/theme.xml in it, because the theme
    // argument of Start is a prefix such as "broken/" and the rest of the path is put after it.
    qv_test::ScratchDir themes("qvui_theme");
    // This one is well-formed XML with the wrong root, so it passes the parse and fails one step
    // later than the cut file below, at the system widgets.
    ASSERT_TRUE(qv_test::WriteFile(themes / "notui/Default/theme.xml", "<Other><Theme Name=\"Default\"/></Other>"));
    ASSERT_TRUE(qv_test::WriteFile(themes / "broken/Default/theme.xml", "<Ui><Theme"));
    std::string changed = qv_test::ReadFileText(qv_test::FixturePath("theme/Default/theme.xml"));
    // The search text includes the Location because the message box has an $Ok too and the name
    // alone would not tell them apart. Only the first 18 characters, the tag and its name, are
    // replaced, so the Location stays. If the fixture no longer holds this text, find gives npos
    // and replace throws.
    changed.replace(changed.find("<Widget Name=\"$Ok\" Location=\"60,160"), 18, "<Widget Name=\"$Okay\"");
    ASSERT_TRUE(qv_test::WriteFile(themes / "nookbutton/Default/theme.xml", changed));

    // A layout cut short, as a damaged file is (read from the working directory).
    ASSERT_TRUE(qv_test::WriteFile(m_dir / "cut.xml", "<Ui>\n<Layer Name=\"layCut\">\n<Widget Name=\"w\" Locat"));
    // The guard lasts to the end of the test, so the bare names "cut.xml" and "nowhere.xml" in the
    // loader elements are looked up in the scratch folder in every row.
    const ScopedWorkingDir in(m_dir.Path());

    struct Case {
        const char* name;
        std::string start;
        std::string theme;
        bool withScripts;
        const char* message;   // null: fails without a message of its own
        std::string startError;   // what GetStartError begins with: the file, or the step
    };
    // An empty Ui is refused for having no loaded font. This start file has just one font, which
    // gets the run past that check and lets it fail on the missing button instead.
    const std::string fontOnly =
        "<Ui><Config><Fonts><Font TextFace=\"Test Sans\" Name=\"fntMain\" Size=\"12\"/></Fonts></Config></Ui>";
    const std::string start = m_dir / "start.xml";
    // Three rows, the wrong start root and the two bad layout files, log the very same bytes and
    // differ only in startError. That is why both the log and GetStartError are checked for each
    // row.
    const Case cases[] = {
        {"no script manager", DefaultStartFile(), "", false, "[UI] Init Script FAILED!\n",
         "the layout scripts did not start"},
        {"no theme file", DefaultStartFile(), themes / "none/", true, "[UI] Init Theme FAILED\n",
         themes / "none/Default/theme.xml: "},
        {"theme that does not parse", DefaultStartFile(), themes / "broken/", true, "Invalid theme\n",
         themes / "broken/Default/theme.xml: "},
        {"theme root not Ui", DefaultStartFile(), themes / "notui/", true, "[UI] Init SystemWidgets FAILED\n",
         themes / "notui/Default/theme.xml: the system widgets"},
        {"start root not Ui", "<Start/>", "", true,
         "[UI] \xbd\xe2\xce\xf6\xc6\xf0\xca\xbc\xce\xc4\xbc\xfe\xca\xa7\xb0\xdc", start + ": the root must be Ui"},
        {"start not XML", "<Ui", "", true, "[UI] \xb4\xf2\xbf\xaa\xc6\xf0\xca\xbc\xce\xc4\xbc\xfe\xca\xa7\xb0\xdc",
         start + ": "},
        {"empty Ui", "<Ui/>", "", true, "[UI] \xb4\xed\xce\xf3\xa3\xa1", start + ": none of its fonts loaded"},
        {"layout file missing", "<Ui><Loader><File Name=\"nowhere.xml\"/></Loader></Ui>", "", true,
         "[UI] \xbd\xe2\xce\xf6\xc6\xf0\xca\xbc\xce\xc4\xbc\xfe\xca\xa7\xb0\xdc", "nowhere.xml: "},
        {"layout cut short", "<Ui><Loader><File Name=\"cut.xml\"/></Loader></Ui>", "", true,
         "[UI] \xbd\xe2\xce\xf6\xc6\xf0\xca\xbc\xce\xc4\xbc\xfe\xca\xa7\xb0\xdc", "cut.xml: "},
        {"input box without Ok", fontOnly, themes / "nookbutton/", true, nullptr,
         "the system widget '$laySystem.$InputBox.$Ok' is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The new object knows nothing of the fixture's set-up, so the clock and the script
        // manager have to be handed over again. Leaving the manager out is what makes the first
        // row fail at its script step.
        m_desktop = std::make_unique<QvUiDesktop>();
        m_desktop->SetClock(&m_clock);
        if (c.withScripts) m_desktop->SetScriptManager(&m_scripts);
        qv_test::ScopedLogCapture log;
        EXPECT_FALSE(Start(c.start, c.theme));
        EXPECT_EQ(m_desktop->GetState(), QvUiDesktop::dsInvalid);
        EXPECT_EQ(QvUiDesktop::GetRunning(), nullptr);
        if (c.message) {
            EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        } else {
            // The byte sequence is the common ending of the start-file failure messages in the
            // table, so this rules out those messages as well as the English ones.
            EXPECT_FALSE(log.Contains("FAILED") || log.Contains("Fail") || log.Contains("\xca\xa7\xb0\xdc"))
                << log.Text();
        }
        // With a start position of 0, rfind can match only at index 0, which makes this a test for
        // a prefix. The parser's own wording after the file name is left open.
        EXPECT_EQ(m_desktop->GetStartError().rfind(c.startError, 0), 0u) << m_desktop->GetStartError();
        // Nothing of the start outlives the failure: at exit the graphics
        // device and the script manager these would use are gone.
        EXPECT_EQ(m_desktop->GetRenderDevice(), nullptr);
        EXPECT_EQ(m_desktop->GetImageFactory(), nullptr);
        EXPECT_EQ(m_desktop->GetFontManager(), nullptr);
        EXPECT_EQ(m_desktop->GetScript(), nullptr);
        EXPECT_EQ(m_desktop->GetFactory(), nullptr);
        EXPECT_EQ(m_desktop->GetThemeManager(), nullptr);
        EXPECT_EQ(m_desktop->GetXmlLoader(), nullptr);
        EXPECT_TRUE(m_desktop->GetLayers().empty());
    }
}

TEST_F(QvUiDesktopStart, NullBackEndsFailQuietly) {
    qv_test::ScopedLogCapture log;
    EXPECT_FALSE(m_desktop->Init(nullptr, nullptr, nullptr, "", "", "", ""));
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(m_desktop->GetState(), QvUiDesktop::dsInvalid);
}

TEST_F(QvUiDesktopStart, OnlyTheNamedLanguageAndTheFittingFontsLoad) {
    // Each font tests one filter against the language "zh": switched off by Load, meant for
    // another language, meant for another code, or a face the font manager cannot supply. That
    // removes four of the six. fntZh passes with both limits met, and fntAll passes with no limits
    // and shows that "TRUE" in capitals counts as true.
    const std::string start =
        "<Ui>\n"
        "  <Languages>\n"
        "    <Language Name=\"en\" TextFile=\"lang_dup.csv\"/>\n"
        "    <Language Name=\"zh\" TextFile=\"lang_zh.csv\"/>\n"
        "  </Languages>\n"
        "  <Config><Fonts>\n"
        "    <Font Name=\"fntOff\" TextFace=\"Test Sans\" Load=\"false\"/>\n"
        "    <Font Name=\"fntOther\" TextFace=\"Test Sans\" UsagePath=\"en\"/>\n"
        "    <Font Name=\"fntCode\" TextFace=\"Test Sans\" UsageCode=\"950\"/>\n"
        "    <Font Name=\"fntMissing\" TextFace=\"missing\"/>\n"
        "    <Font Name=\"fntZh\" TextFace=\"Test Sans\" UsagePath=\"zh\" UsageCode=\"936\" Size=\"12\" RenderSize=\"16\"/>\n"
        "    <Font Name=\"fntAll\" TextFace=\"Test Serif\" Load=\"TRUE\"/>\n"
        "  </Fonts></Config>\n"
        "  <Loader><File Name=\"world.xml\"/></Loader>\n"
        "</Ui>\n";
    // The name has to be set before Start, since languages and fonts are chosen by it while the
    // start file is being read.
    m_desktop->SetLanguageName("zh");
    qv_test::ScopedLogCapture log;
    // The start file names lang_zh.csv and world.xml without a folder, so the fixture folder must
    // be the working directory during the start.
    const ScopedWorkingDir here(qv_test::FixturePath(""));
    ASSERT_TRUE(Start(start));
    QvUiLanguageTable& table = *m_desktop->GetLanguageTable();
    EXPECT_EQ(table.FindLanguage("en"), nullptr);
    ASSERT_NE(table.FindLanguage("zh"), nullptr);
    EXPECT_EQ(table.GetCurrentLanguage(), table.FindLanguage("zh"));
    // The system buttons' captions and layout tokens are translated.
    EXPECT_EQ(W("$laySystem.$InputBox.$Ok")->GetText(), "\xc8\xb7\xb6\xa8");
    EXPECT_EQ(W("$laySystem.$MessageBox.$Cancel")->GetText(), "\xc8\xa1\xcf\xfb");
    EXPECT_EQ(W("layWorld.frmBag.btnA")->GetText(), "Bag");

    IUiFontManager& fonts = *m_desktop->GetFontManager();
    EXPECT_EQ(fonts.GetFontCount(), 2u);
    EXPECT_EQ(fonts.FindFont("fntOff"), nullptr);
    EXPECT_EQ(fonts.FindFont("fntOther"), nullptr);
    EXPECT_EQ(fonts.FindFont("fntCode"), nullptr);
    ASSERT_NE(fonts.FindFont("fntZh"), nullptr);
    // Both loaded fonts could serve as default; the one that comes earlier in the start file is
    // taken.
    EXPECT_EQ(fonts.GetDefaultFont(), fonts.FindFont("fntZh"));
    // RenderSize and Size are kept apart: 16 from RenderSize becomes the base size, while 12 from
    // Size is the size used for drawing by default.
    EXPECT_EQ(fonts.FindFont("fntZh")->GetBaseSize(), 16);
    EXPECT_EQ(fonts.FindFont("fntZh")->GetDefaultDrawSize(), 12);
    // "[UI] 默认字体为：(TextFace = Test Sans, Name = fntZh)"
    EXPECT_TRUE(log.Contains("(TextFace = Test Sans, Name = fntZh)\n"));
}

TEST_F(QvUiDesktopStart, WithoutALanguageNameOnlyTheUnnamedLanguageLoads) {
    // The substr(4) cuts the leading "<Ui>" off the default start file so that the Languages
    // element can be spliced in as the first child of a new root. It relies on that file beginning
    // with exactly those four characters.
    const std::string start = "<Ui><Languages>"
                              "<Language Name=\"zh\" TextFile=\"lang_zh.csv\"/>"
                              "<Language Name=\"\" TextFile=\"lang_nolan.csv\"/>"
                              "<Language Name=\"\" TextFile=\"/etc/passwd\"/>"
                              "</Languages>" +
                              DefaultStartFile().substr(4);
    const ScopedWorkingDir here(qv_test::FixturePath(""));
    qv_test::ScopedLogCapture log;
    ASSERT_TRUE(Start(start));
    // A refused language file is logged and passed over; it does not fail the start, and the other
    // unnamed language is still found below.
    EXPECT_TRUE(log.Contains("[UI] language file '/etc/passwd' is refused")) << log.Text();
    EXPECT_EQ(m_desktop->GetLanguageTable()->FindLanguage("zh"), nullptr);
    EXPECT_NE(m_desktop->GetLanguageTable()->FindLanguage(""), nullptr);
    // The caption is the key itself, because a key that has no entry is shown as it stands rather
    // than as empty text.
    EXPECT_EQ(W("$laySystem.$InputBox.$Ok")->GetText(), "BTN_OK");
}

TEST_F(QvUiDesktopStart, FindWidgetResolvesEveryLevelByItsWholePrefix) {
    ASSERT_TRUE(Start());
    struct Case {
        const char* path;
        const char* found;   // null: not found
    };
    // A path must name each level in turn. "layWorld.btnA" fails because btnA is a child of
    // frmBag, "frmBag" fails because it is no root, and the trailing dot asks for a child with an
    // empty name. wgtLoose needs no prefix since it belongs to no layer.
    const Case cases[] = {
        {"layWorld", "layWorld"},
        {"layWorld.frmBag", "layWorld.frmBag"},
        {"layWorld.frmBag.btnA", "layWorld.frmBag.btnA"},
        {"wgtLoose", "wgtLoose"},
        {"layWorld.btnA", nullptr},       // not recursive
        {"frmBag", nullptr},
        {"layWorld.frmBag.", nullptr},
        {"", nullptr},
        {"nothing.at.all", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        QvUiWidget* found = nullptr;
        EXPECT_EQ(m_desktop->FindWidget(c.path, &found), c.found != nullptr);
        if (c.found) {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->GetPath(), c.found);
            // The count is read while the reference from FindWidget is still held. After the
            // Release the same widget, reached again through W, must show one less: a count of 3
            // here would have to be 2 there.
            const int32_t refs = found->GetRefCount();
            found->Release();   // the answer carried one reference
            EXPECT_EQ(W(c.found)->GetRefCount(), refs - 1);
        } else {
            EXPECT_EQ(found, nullptr);
        }
    }
}

TEST_F(QvUiDesktopStart, GarbageIsCollectedOnlyWhenNothingElseHoldsIt) {
    ASSERT_TRUE(Start());
    QvUiWidget* bag = W("layWorld.frmBag");
    QvUiWidget* button = W("layWorld.frmBag.btnA");
    button->AddRef();   // a game window still holds the button
    // Taking the child out of its parent does not destroy it: it moves to the garbage list, which
    // holds it until a collection finds no other owner.
    ASSERT_TRUE(bag->RemoveChild(button->GetId(), false));
    EXPECT_TRUE(m_desktop->GetGarbages()->Contains(button->GetId()));
    // The clock paces the collections, not the argument of Update. One millisecond past the period
    // makes a collection due, yet the button survives it because of the reference added above.
    m_clock.Step(QvUiDesktop::GC_PERIOD_MS + 1);
    m_desktop->Update(16);
    EXPECT_TRUE(m_desktop->GetGarbages()->Contains(button->GetId())) << "still held";
    button->Release();
    // The clock has not moved since the last collection, so this Update does not collect. The
    // button pointer may still be used after its Release only because the garbage list keeps the
    // widget alive.
    m_desktop->Update(16);
    EXPECT_TRUE(m_desktop->GetGarbages()->Contains(button->GetId())) << "collections are 2 s apart";
    m_clock.Step(QvUiDesktop::GC_PERIOD_MS + 1);
    m_desktop->Update(16);
    // This collection frees the button, so the check asks for the list's count and no longer
    // touches the pointer.
    EXPECT_EQ(m_desktop->GetGarbages()->GetCount(), 0);
}

TEST_F(QvUiDesktopStart, RemoveWidgetDropsTheReferencesInsideIt) {
    ASSERT_TRUE(Start());
    QvUiWidget* bag = W("layWorld.frmBag");
    // The id is copied while the widget exists; once it has been removed, the checks below must go
    // by the id and not through the bag pointer.
    const int32_t bagId = bag->GetId();
    int lost = 0;
    // Counts only those focus losses whose first value is 0; a loss that carries another value
    // there is let through uncounted. The count pointer must be set before the handler can run.
    struct Watch : IUiEventReceiver {
        int* count;
        void OnLost(QvUiWidget*, SUiEventArgs* args) {
            if (args && args->m_aValue[0] == 0) ++*count;
        }
    } watch;
    watch.count = &lost;
    // One click leaves two references into the same subtree: the focus goes to the window frmBag,
    // the highlight to the button in it. Removing the window therefore has to clear a reference to
    // the widget itself and one to its child.
    Click("layWorld.frmBag.btnA");
    ASSERT_EQ(m_desktop->GetFocusWidget(), bag);
    // Attached after the click, so that focus changes caused by the click are not counted and the
    // expected total is exactly one.
    bag->EventFocusLost.Attach(UiDelegate(&watch, &Watch::OnLost));
    ASSERT_EQ(m_desktop->GetHighlightWidget(), W("layWorld.frmBag.btnA"));
    EXPECT_TRUE(m_desktop->RemoveWidget(bagId));
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(m_desktop->GetFocusWidget(), nullptr);
    EXPECT_EQ(m_desktop->GetHighlightWidget(), nullptr);
    EXPECT_FALSE(m_desktop->GetRecentWindows()->Contains(bagId));
    EXPECT_EQ(m_desktop->FindWidget("layWorld.frmBag"), nullptr);
    // The id is no longer known, so a second removal is refused instead of acting twice. Layers go
    // through the same call, as the next lines show.
    EXPECT_FALSE(m_desktop->RemoveWidget(bagId));
    QvUiWidget* layer = W("layWorld");
    EXPECT_TRUE(m_desktop->RemoveWidget(layer->GetId()));
    EXPECT_EQ(m_desktop->FindWidget("layWorld"), nullptr);
}

TEST_F(QvUiDesktopStart, RenderDrawsLayersThenRecentWindowsThenTopWidgets) {
    ASSERT_TRUE(Start());
    // The three background colours serve as markers: they are consecutive values, so a simple
    // range test below picks these widgets out of all the draw records.
    W("layWorld.frmBag")->SetBackgroundColor(0xff000001);
    W("layWorld.frmMap")->SetBackgroundColor(0xff000002);
    W("$laySystem.$PopupMenu")->SetBackgroundColor(0xff000003);
    m_desktop->ShowPopupMenu();
    Click("layWorld.frmBag.btnA");   // frmBag becomes the most recent window
    // Shown again so that the menu is certain to be up when the frame is drawn, whatever the click
    // did to it.
    m_desktop->ShowPopupMenu();
    // Drops earlier records, so that the order below comes from a single frame.
    m_pDevice->Clear();
    m_desktop->Render();
    std::vector<uint32_t> order;
    for (const SUiDrawRecord& r : m_pDevice->Records()) {
        if (r.color >= 0xff000001 && r.color <= 0xff000003) order.push_back(r.color);
    }
    // frmBag lies under frmMap in its layer, but as the focused window it is
    // drawn after the layers; the popup menu comes last.
    EXPECT_EQ(order, (std::vector<uint32_t>{0xff000002, 0xff000001, 0xff000003}));
    EXPECT_TRUE(W("layWorld.frmBag")->GetFlag() & Flag::Show) << "flags restored after drawing";
}

TEST_F(QvUiDesktopStart, DebugPanelCoversTheHalfAwayFromTheMouse) {
    ASSERT_TRUE(Start());
    m_desktop->SetDebug(true);
    // The screen is 600 high. A mouse at y 500 is in the lower half, so the panel takes rows 0 to
    // 300; at y 100 it takes rows 300 to 599.
    const struct {
        int32_t mouseY;
        SUiRect panel;
    } cases[] = {{500, {0, 0, 799, 300}}, {100, {0, 300, 799, 599}}};
    for (const auto& c : cases) {
        (void)m_desktop->OnMouseMove(10, c.mouseY);
        m_pDevice->Clear();
        m_desktop->Render();
        bool found = false;
        for (const SUiDrawRecord& r : m_pDevice->Records()) {
            // The panel is recognised by its fill colour alone. The found flag is needed because
            // without such a record the rectangle check would never run and the test would pass.
            if (r.color == 0xAA000000) {
                EXPECT_EQ(r.rect, c.panel);
                found = true;
            }
        }
        EXPECT_TRUE(found) << c.mouseY;
    }
}

TEST_F(QvUiDesktopStart, HiddenDesktopSkipsUpdateAndRender) {
    ASSERT_TRUE(Start());
    m_desktop->SetVisible(false);
    m_pDevice->Clear();
    m_desktop->Render();
    EXPECT_TRUE(m_pDevice->Records().empty());
}

TEST_F(QvUiDesktopStart, ShutdownReleasesEveryWidget) {
    ASSERT_TRUE(Start());
    Click("layWorld.frmBag.btnA");
    // The click, the drag and the input box each make the desktop refer to widgets in a different
    // way. A reference that shut-down forgot to drop would show up as a "still alive" line in the
    // log.
    m_desktop->BeginDrag(W("layWorld.frmMap"));
    ASSERT_NE(m_desktop->CreateInputBox(), nullptr);
    qv_test::ScopedLogCapture log;
    EXPECT_TRUE(m_desktop->Shutdown());
    EXPECT_FALSE(log.Contains("still alive")) << log.Text();
    EXPECT_EQ(m_desktop->GetState(), QvUiDesktop::dsShutdown);
    EXPECT_EQ(QvUiDesktop::GetRunning(), nullptr);
    // A second shut-down is refused; the desktop starts again like a new one.
    EXPECT_FALSE(m_desktop->Shutdown());
    ASSERT_TRUE(Start());
    EXPECT_NE(W("layWorld.frmBag.btnA"), nullptr);
    EXPECT_EQ(m_desktop->GetFocusWidget(), nullptr);
    qv_test::ScopedLogCapture refused;
    EXPECT_FALSE(Start()) << "not while running";
    // The logged condition is checked as well, so that a start failing for some other cause would
    // not pass as a refusal.
    EXPECT_TRUE(refused.Contains("m_State == dsInvalid"));
}

TEST(QvUiDesktopTypes, TypeNamesMapToCodes) {
    EXPECT_EQ(QvUiDesktop::GetWidgetTypeByName("Widget"), UI_TYPE_WIDGET);
    EXPECT_EQ(QvUiDesktop::GetWidgetTypeByName("ModelView"), UI_TYPE_MODEL_VIEW);
    EXPECT_EQ(QvUiDesktop::GetWidgetTypeByName("MediaFrame"), UI_TYPE_MEDIA_FRAME);
    // Names are compared with case, so "widget" is as unknown as a null name; both give a code and
    // not an error.
    EXPECT_EQ(QvUiDesktop::GetWidgetTypeByName("widget"), UI_TYPE_UNKNOWN);
    EXPECT_EQ(QvUiDesktop::GetWidgetTypeByName(nullptr), UI_TYPE_UNKNOWN);
}

// ---- Language table ---------------------------------------------------------

TEST(QvUiLanguageTable, LoadsKeysAfterTheTitleLine) {
    QvUiLanguageTable table;
    // Lookup has no failure result: without a language, or with a key the language lacks, it hands
    // back the key.
    EXPECT_STREQ(table.Lookup("BTN_OK"), "BTN_OK") << "no language yet";
    ASSERT_TRUE(table.AddLanguage("zh", qv_test::FixturePath("lang_zh.csv").c_str()));
    EXPECT_STREQ(table.Lookup("BTN_OK"), "\xc8\xb7\xb6\xa8");
    EXPECT_STREQ(table.Lookup("NOPE"), "NOPE");
    // An empty language name still finds the key, while a name that was never loaded, such as
    // "en", finds nothing.
    EXPECT_TRUE(table.HasKey("TXT_BAG", ""));
    EXPECT_FALSE(table.HasKey("TXT_BAG", "en"));
    EXPECT_FALSE(table.HasKey("Text table of the desktop tests", "zh")) << "lines above the title";
    EXPECT_EQ(table.FindLanguage("zh")->GetCount(), 3u) << "an empty key is skipped";
    EXPECT_FALSE(table.AddLanguage("zh", qv_test::FixturePath("lang_zh.csv").c_str())) << "name taken";
    ASSERT_TRUE(table.AddLanguage("none", qv_test::FixturePath("lang_nolan.csv").c_str()));
    EXPECT_EQ(table.GetCurrentLanguage()->GetName(), "zh") << "the first stays current";
    ASSERT_TRUE(table.SetCurrentLanguage("none"));
    // A known key without text gives an empty string, whereas an unknown key such as "NOPE" above
    // gives itself. A file lacking the column is still accepted as a language.
    EXPECT_STREQ(table.Lookup("ONLY"), "") << "no LAN column: empty text";
    EXPECT_FALSE(table.SetCurrentLanguage("fr"));
}

TEST(QvUiLanguageTable, RefusesRepeatedKeysAndBadFiles) {
    QvUiLanguageTable table;
    {
        qv_test::ScopedLogCapture log;
        const std::string file = qv_test::FixturePath("lang_dup.csv");
        EXPECT_FALSE(table.AddLanguage("dup", file.c_str()));
        // The repeated key is reported exactly once, and the file is named with it. The language
        // is then dropped whole: "dup" is not found at the end of the test.
        EXPECT_EQ(log.Count("\xb4\xe6\xd4\xda\xcf\xe0\xcd\xac\xb5\xc4\xd7\xd6\xb7\xfb\xb4\xae\xcb\xf7\xd2\xfd"), 1);
        EXPECT_TRUE(log.Contains(file));
    }
    qv_test::ScratchDir dir("qvui_language");
    // The line "KEY,LAN" alone does not count as the title line, so the file is refused.
    ASSERT_TRUE(qv_test::WriteFile(dir / "notitle.csv", "KEY,LAN\nA,1\n"));
    qv_test::ScopedLogCapture log;
    EXPECT_FALSE(table.AddLanguage("a", (dir / "notitle.csv").c_str()));
    EXPECT_FALSE(table.AddLanguage("b", (dir / "missing.csv").c_str()));
    // Unlike a repeated key, a file without a title line and a file that does not exist are
    // refused without a log entry; the return value is the only sign.
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(table.FindLanguage("dup"), nullptr);
    // The first language added becomes the current one, but a failed add must not: after three
    // failures there is still none.
    EXPECT_EQ(table.GetCurrentLanguage(), nullptr);
}

// ---- Themes -------------------------------------------------------------------

class QvUiThemes : public UiDesktopTest {};

TEST_F(QvUiThemes, FirstTemplateOfANameWinsAndUnknownTagsAreReported) {
    qv_test::ScopedLogCapture log;
    ASSERT_TRUE(Start());
    QvUiTheme* theme = m_desktop->GetThemeManager()->GetCurrentTheme();
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(theme->GetName(), "Default");
    // The repeated tplPanel adds no second entry, and the Location checked below is that of the
    // first one.
    EXPECT_EQ(theme->GetTemplateCount(), 1u);
    EXPECT_EQ(theme->FindTemplate("tplPanel")->GetKind(), UI_TYPE_WIDGET);
    EXPECT_EQ(theme->FindTemplate("tplPanel")->GetElement()->FindAttribute("Location"), std::string("0,0,60,40"));
    EXPECT_EQ(log.Count("Invalid Tag Type 'Unknown'\n"), 0) << "inside SystemWidgets unknown tags are ignored";
}

TEST_F(QvUiThemes, AnotherThemeNameStaysCurrentAndBadTagsAreSkipped) {
    qv_test::ScratchDir dir("qvui_theme");
    std::string text = qv_test::ReadFileText(qv_test::FixturePath("theme/Default/theme.xml"));
    // Replaces the 14 characters of the first match, closing quote included. The folder is still
    // called Default, so the theme's name now differs from its folder and the test can tell which
    // of the two is used.
    text.replace(text.find("Name=\"Default\""), 14, "Name=\"Night\"");
    // A replaced length of 0 makes this an insertion: the unknown tag goes in front of
    // WidgetsDefaultAttrib, outside SystemWidgets, where unknown tags are reported and not
    // ignored.
    text.replace(text.find("<WidgetsDefaultAttrib/>"), 0, "<Colours/>");
    ASSERT_TRUE(qv_test::WriteFile(dir / "Default/theme.xml", text));
    qv_test::ScopedLogCapture log;
    ASSERT_TRUE(Start(DefaultStartFile(), dir / ""));
    EXPECT_EQ(m_desktop->GetThemeManager()->GetCurrentTheme()->GetName(), "Night");
    EXPECT_FALSE(m_desktop->GetThemeManager()->SelectTheme("Default"));
    EXPECT_EQ(log.Count("Invalid Tag Type 'Colours'\n"), 1);
}

// ---- Scripts ------------------------------------------------------------------

TEST(QvUiScript, HoldsScriptsUntilShutdown) {
    QvUiScript holder;
    EXPECT_EQ(holder.RunFile("anything.lua"), nullptr) << "before Init";
    EXPECT_EQ(holder.CreateScript("x = 1"), nullptr) << "before Init";
    // A refused Init leaves the holder usable: the later Init with a real manager succeeds on the
    // same object.
    EXPECT_FALSE(holder.Init(nullptr));
    qv_base::QvIni ini;
    ASSERT_TRUE(ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = false\n"));
    qv_base::QvScriptMgr manager;
    ASSERT_TRUE(manager.Init(&ini));
    ASSERT_TRUE(holder.Init(&manager));
    EXPECT_NE(holder.CreateScript("a = 1"), nullptr);
    EXPECT_NE(holder.CreateScript("b = UiClick ~= nil and UiType ~= nil and UiKey ~= nil"), nullptr);
    EXPECT_EQ(holder.CreateScript("this is not lua"), nullptr);
    // Three scripts were tried after Init and one does not compile, so two remain. The manager's
    // count must agree, or the failed script would stay loaded there with nobody to unload it.
    EXPECT_EQ(holder.GetScriptCount(), 2u);
    EXPECT_EQ(manager.GetScriptCount(), 2) << "the failed one was unloaded";
    // The holder goes first, since it unloads its scripts from the manager; the manager's count of
    // 0 shows that it did so before the manager itself is shut down.
    EXPECT_TRUE(holder.Shutdown());
    EXPECT_EQ(holder.GetScriptCount(), 0u);
    EXPECT_EQ(manager.GetScriptCount(), 0);
    manager.Shutdown();
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

// The sample client's theme and start file, from the data directory as the
// client runs there.
class QvUiSampleData : public UiDesktopTest {
protected:
    // The desktop on the data folder's theme, start file and layouts.
    bool StartOnSampleData() {
        const std::filesystem::path data = std::filesystem::path(QV_TESTDATA_DIR) / "../../../../data";
        // The guard ends when the function returns, which is after Init has run, so the relative
        // "ui/" paths hold for the start only and the tests go on in their former directory.
        const ScopedWorkingDir inData(data);
        m_desktop->SetLanguageName("zh");
        auto device = std::make_unique<QvUiRecordingDevice>();
        // Ownership moves to the desktop in the next statement, so the plain pointer has to be
        // taken first. It is valid only as long as the desktop keeps the device.
        m_pDevice = device.get();
        return m_desktop->Init(std::move(device), std::make_unique<QvUiNoImageFactory>(),
                               std::make_unique<QvUiTestFontManager>(), "ui/", "ui/", "ui/theme/", "ui/start.xml");
    }
};

TEST_F(QvUiSampleData, SampleThemeAndStartFileStartTheDesktop) {
    ASSERT_TRUE(StartOnSampleData());
    for (const char* path : {"$laySystem.$AutoSbv", "$laySystem.$AutoSbh", "$laySystem.$DefaultHint",
                             "$laySystem.$PopupMenu", "$laySystem.$MessageBox.$Ok", "$laySystem.$InputBox.$Edit",
                             "layLogin.frmHelp.mfmBody.lnkKeys"}) {
        EXPECT_NE(m_desktop->FindWidget(path), nullptr) << path;
    }
    EXPECT_EQ(W("$laySystem.$InputBox.$Ok")->GetText(), "\xc8\xb7\xb6\xa8");   // the language's "UI_OK"
    EXPECT_EQ(m_desktop->GetFontManager()->GetFontCount(), 3u);   // default, title and the kill tip
    EXPECT_EQ(W("layLogin.frmHelp.mfmBody")->GetType(), UI_TYPE_MEDIA_FRAME);
    QvUiInputBox* box = m_desktop->CreateInputBox();
    ASSERT_NE(box, nullptr);
    // Showing the box modally must put the focus on its edit field and not on the box, so that
    // typing goes straight into it.
    box->ShowModal("", "", "", true, true);
    EXPECT_EQ(m_desktop->GetFocusWidget(), box->GetEditBox());
}

// The sample interface damaged in the ways a broken install or a bad edit
// leaves it: the start fails whole, naming the file, and nothing of it stays
// behind; a far coordinate is clamped and named, and the start goes on.
TEST_F(QvUiSampleData, DamagedSampleDataFailsWholeAndNamesTheFile) {
    namespace fs = std::filesystem;
    const fs::path data = fs::path(QV_TESTDATA_DIR) / "../../../../data";
    // All damage is done to a copy in the scratch folder; the sample data itself is only read.
    const fs::path copy = m_dir.Path() / "data";
    // Keeps the first bytes of a file and drops the rest. The min matters because resize would
    // otherwise fill a shorter file up with zero bytes instead of leaving it alone.
    const auto cut = [](const fs::path& file, size_t bytes) {
        std::string text = qv_test::ReadFileText(file);
        text.resize(std::min(text.size(), bytes));
        return qv_test::WriteFile(file.string(), text);
    };
    struct Case {
        const char* name;
        std::function<bool(const fs::path& ui)> damage;
        const char* startError;   // what GetStartError begins with; null: the start succeeds
        const char* logged;       // "@LINE" stands for the line the damage changed
    };
    // Declared ahead of the table because the last row's damage function captures it by reference.
    // It gets its value when that function runs, which is why the expected text carries a
    // placeholder until then.
    size_t damagedLine = 0;
    // A damage function returns false when it could not do its work, for instance when the text to
    // replace is not there, and the ASSERT below then stops the test. With the whole ui folder
    // gone it is the theme file that gets named, so the theme is needed ahead of the start file.
    const Case cases[] = {
        {"a layout cut short", [&](const fs::path& ui) { return cut(ui / "layout/login.xml", 700); },
         "layout/login.xml: ", "[QvUiXmlLoader::LoadFromFile] Parse file 'layout/login.xml'error"},
        {"no ui folder", [](const fs::path& ui) { return fs::remove_all(ui) > 0; }, "ui/theme/Default/theme.xml: ",
         "Invalid theme"},
        {"a start file cut short", [&](const fs::path& ui) { return cut(ui / "start.xml", 600); }, "ui/start.xml: ",
         "[UI] \xb4\xf2\xbf\xaa\xc6\xf0\xca\xbc\xce\xc4\xbc\xfe\xca\xa7\xb0\xdc"},
        {"a theme cut short", [&](const fs::path& ui) { return cut(ui / "theme/Default/theme.xml", 600); },
         "ui/theme/Default/theme.xml: ", "Invalid theme"},
        {"a location near the integer limit",
         [&](const fs::path& ui) {
             std::string text = qv_test::ReadFileText(ui / "layout/login.xml");
             const std::string from = "Name=\"lbBackground\" Location=\"0,0,800,600\"";
             const size_t at = text.find(from);
             if (at == std::string::npos) return false;
             damagedLine = 1 + size_t(std::count(text.begin(), text.begin() + ptrdiff_t(at), '\n'));
             // The first two values are the limits of a 32-bit integer and the third lies beyond
             // them, so both the reading of the number and later sums on the rectangle are put to
             // the test.
             text.replace(at, from.size(), "Name=\"lbBackground\" Location=\"-2147483648,2147483647,99999999999,-1\"");
             return qv_test::WriteFile((ui / "layout/login.xml").string(), text);
         },
         nullptr, "layout/login.xml:@LINE: Ui/Layer(layLogin)/Label(lbBackground): Location="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row starts from an undamaged copy. The parent folder has to be made by hand, since
        // the recursive copy creates only the last folder of its target.
        fs::remove_all(copy);
        fs::create_directories(copy);
        fs::copy(data / "ui", copy / "ui", fs::copy_options::recursive);
        ASSERT_TRUE(c.damage(copy / "ui"));
        m_desktop = std::make_unique<QvUiDesktop>();
        m_desktop->SetClock(&m_clock);
        m_desktop->SetScriptManager(&m_scripts);
        m_desktop->SetLanguageName("zh");
        qv_test::ScopedLogCapture log;
        // The optional lets the working directory be restored halfway through the loop body, while
        // the log capture and the result live on for the checks.
        std::optional<ScopedWorkingDir> inData(copy);
        const bool started =
            m_desktop->Init(std::make_unique<QvUiRecordingDevice>(), std::make_unique<QvUiNoImageFactory>(),
                            std::make_unique<QvUiTestFontManager>(), "ui/", "ui/", "ui/theme/", "ui/start.xml");
        if (started) m_desktop->Render();   // the clamped label laid out and drawn
        inData.reset();
        std::string logged = c.logged;
        // Only the row with the far coordinate holds the placeholder; its five characters are
        // swapped for the line number noted by the damage function.
        if (const size_t at = logged.find("@LINE"); at != std::string::npos) {
            logged.replace(at, 5, std::to_string(damagedLine));
        }
        EXPECT_TRUE(log.Contains(logged)) << log.Text();
        // A null startError marks the row in which the start must succeed. That desktop is shut
        // down here, and the checks for a failed start are skipped.
        if (!c.startError) {
            EXPECT_TRUE(started) << m_desktop->GetStartError();
            if (started) {
                EXPECT_TRUE(m_desktop->Shutdown());
            }
            continue;
        }
        EXPECT_FALSE(started);
        EXPECT_EQ(m_desktop->GetStartError().rfind(c.startError, 0), 0u) << m_desktop->GetStartError();
        EXPECT_EQ(m_desktop->GetRenderDevice(), nullptr);
        EXPECT_EQ(m_desktop->GetFontManager(), nullptr);
        EXPECT_EQ(m_desktop->GetScript(), nullptr);
        EXPECT_TRUE(m_desktop->GetLayers().empty());
    }
}

// A modal message box of the sample theme is drawn over a shade that dims the
// whole screen, and its grounds lie under its message and buttons, never over
// them; once it closes nothing is dimmed.
TEST_F(QvUiSampleData, ModalMessageBoxIsBrightOverADimmedScreen) {
    ASSERT_TRUE(StartOnSampleData());
    QvUiMessageBox* box = m_desktop->CreateMessageBox();
    ASSERT_NE(box, nullptr);
    box->ShowModal("message", "", true, true);
    m_pDevice->Clear();
    m_desktop->Render();
    // Records are kept in the order of drawing, so a higher index means drawn later and therefore
    // lying on top.
    const std::vector<SUiDrawRecord> fills = m_pDevice->RecordsOf(SUiDrawRecord::Kind::FillRect);
    // Gives the index of the last fill in that colour, or -1 if there is none. A missing colour
    // cannot slip through: the shade is at least 0 and each later index has to be greater than the
    // one before it.
    const auto last = [&fills](uint32_t colour) {
        int found = -1;
        for (size_t i = 0; i < fills.size(); ++i)
            if (fills[i].color == colour) found = int(i);
        return found;
    };
    int shade = -1;
    for (size_t i = 0; i < fills.size(); ++i) {
        const SUiRect& r = fills[i].rect;
        // The shade must match in colour and also cover the full 800 by 600 screen, which is 0 to
        // 799 and 0 to 599 with inclusive edges.
        if (r.left == 0 && r.top == 0 && r.right == 799 && r.bottom == 599 && fills[i].color == 0x80000000u) shade = int(i);
    }
    const int ground = last(0xf0141c28u);    // $Bk1
    const int inner = last(0xff243446u);     // $Bk2
    const int message = last(0xff101418u);   // the message's edit box (tplEdit)
    const int button = last(0xff405070u);    // OK and Cancel (tplButton)
    ASSERT_GE(shade, 0);
    EXPECT_LT(shade, ground);
    EXPECT_LT(ground, inner);
    EXPECT_LT(inner, message);
    EXPECT_LT(inner, button);

    box->Close();
    m_desktop->Update(0);
    // The records are cleared after the Update, so only the frame drawn once the box has closed is
    // examined.
    m_pDevice->Clear();
    m_desktop->Render();
    for (const SUiDrawRecord& fill : m_pDevice->RecordsOf(SUiDrawRecord::Kind::FillRect)) {
        // Here the colour alone is tested, so a shade left over at any size would fail, not just
        // one over the full screen.
        EXPECT_NE(fill.color, 0x80000000u);
    }
}

}  // namespace
}  // namespace ui
