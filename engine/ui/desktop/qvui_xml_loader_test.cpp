// The layout loader: the element vocabulary, common attributes and value
// forms, same-name reuse, template merging, per-type attributes and parts,
// readable errors, and loads that nest through OnLoad.
#include "qv_test_files.h"
#include "qv_test_log.h"
#include "qv_xml.h"
#include "qvui_check_button.h"
#include "qvui_combobox.h"
#include "qvui_editbox.h"
#include "qvui_desktop_test_util.h"
#include "qvui_form.h"
#include "qvui_label.h"
#include "qvui_listbox.h"
#include "qvui_popupmenu.h"
#include "qvui_scrollbar.h"
#include "qvui_slider.h"
#include "qvui_tab_ctrl.h"
#include "qvui_widgetcontainer.h"
#include "qvui_widgetfactory.h"
#include "qvui_xml_loader.h"

#include <functional>
#include <sstream>

namespace ui {
namespace {

// The theme of these tests: templates of several kinds.
constexpr const char* THEME =
    "<Ui><Theme Name=\"Default\"><Templates>"
    "<Button Name=\"tplButton\" TextColor=\"#ff112233\" Text=\"from template\"><NormalImage File=\"n.png\"/></Button>"
    "<Label Name=\"tplLabel\" TextColor=\"#ff445566\"/>"
    "<Widget Name=\"tplChained\" Inherit=\"tplBase\" BackgroundColor=\"#ff000001\"/>"
    "<Widget Name=\"tplBase\" Sound=\"base.wav\"/>"
    "<Widget Name=\"tplAny\" Pick=\"false\"/>"
    "</Templates><SystemWidgets><Layer Name=\"$laySystem\">"
    "<ScrollBarV Name=\"$AutoSbv\" Show=\"false\"/><ScrollBarH Name=\"$AutoSbh\" Show=\"false\"/>"
    "<Widget Name=\"$DefaultHint\" Show=\"false\"/><Widget Name=\"$PopupMenu\" Show=\"false\"/>"
    "<Widget Name=\"$MessageBox\" Show=\"false\"><Widget Name=\"$Ok\"/><Widget Name=\"$Cancel\"/></Widget>"
    "<Widget Name=\"$InputBox\" Show=\"false\"><Widget Name=\"$Bk1\"/><Widget Name=\"$Bk2\"/>"
    "<Widget Name=\"$Message\"/><Widget Name=\"$Edit\"/><Widget Name=\"$Ok\"/><Widget Name=\"$Cancel\"/></Widget>"
    "</Layer></SystemWidgets></Theme></Ui>";

// One line a widget: indentation, type short name, path, rectangle, flags.
void DumpInto(QvUiWidget* widget, const std::string& indent, std::ostringstream& out) {
    // The rectangle is in screen coordinates and includes its right and bottom edges, so a widget
    // at left 10 with width 100 prints a right edge of 109.
    const SUiRect& r = widget->GetRect();
    // The flags print in hexadecimal so that single bits can be read. The stream goes back to
    // decimal at once, because the same stream is passed down the recursion and the next rectangle
    // must print in decimal.
    out << indent << "[" << UiTypeShortName(widget->GetType()) << "] " << widget->GetPath() << " " << r.left << ","
        << r.top << "," << r.right << "," << r.bottom << std::hex << " 0x" << widget->GetFlag() << std::dec << "\n";
    // The child list may be null for a widget without children, so this check has to come before
    // the loop dereferences it. Children follow their parent in list order, two spaces deeper at
    // each level, and the expected dumps depend on that order.
    if (!widget->GetChildren()) return;
    for (QvUiWidget* child : *widget->GetChildren()) DumpInto(child, indent + "  ", out);
}

// Fixture that starts a desktop on a theme written to disk and feeds layouts to that desktop's own
// loader. Load takes the layout as text, so failures name the place as "<text>", while tests about
// files write them into the fixture's temporary folder. Layers stay on the desktop between loads
// within a test, so a later layout can add to or reuse what an earlier one made.
class UiXmlLoaderTest : public UiDesktopTest {
protected:
    void SetUp() override {
        UiDesktopTest::SetUp();
        // The folder is named after the theme, while Start is given its parent with a trailing
        // slash. The theme file must exist before Start runs, since the templates and system
        // widgets the tests rely on come from it.
        const std::filesystem::path theme = m_dir.Path() / "theme" / "Default";
        std::filesystem::create_directories(theme);
        ASSERT_TRUE(qv_test::WriteFile((theme / "theme.xml").string(), THEME));
        ASSERT_TRUE(Start("<Ui><Config><Fonts><Font TextFace=\"Test Sans\" Name=\"fntMain\" Size=\"12\"/></Fonts>"
                          "</Config></Ui>",
                          (m_dir.Path() / "theme").string() + "/"));
        m_loader = m_desktop->GetXmlLoader();
        ASSERT_NE(m_loader, nullptr);
    }

    bool Load(const std::string& text, QvUiWidget* parent = nullptr, std::vector<int32_t>* ids = nullptr) {
        return m_loader->LoadFromString(text.c_str(), parent, ids);
    }

    // Gives an empty string when no widget has this path, so a missing widget shows up as a
    // readable mismatch in EXPECT_EQ instead of a null dereference.
    std::string Dump(const char* path) {
        std::ostringstream out;
        if (QvUiWidget* w = W(path)) DumpInto(w, "", out);
        return out.str();
    }

    // Borrowed from the desktop, which owns it, so it must not be deleted here and is good only
    // while that desktop lives.
    QvUiXmlLoader* m_loader = nullptr;
};

TEST_F(UiXmlLoaderTest, BuildsTheWidgetTreeWithPathsAndScreenRectangles) {
    std::vector<int32_t> ids;
    ASSERT_TRUE(Load("<Ui><Layer Name=\"layTest\">"
                     "<Widget Name=\"wgtA\" Location=\"10,20,100,50\">"
                     "<Widget Name=\"wgtB\" Location=\"5,5,10,10\"/>"
                     "<Widgets><Button Name=\"btn\" Location=\"0,0,20,10\"/></Widgets>"
                     "<Unknown/>some text</Widget>"
                     "<Label Name=\"lbl\"/>"
                     "</Layer><Widget Name=\"top\"/></Ui>",
                     nullptr, &ids));
    // Location is left, top, width, height relative to the parent. wgtB at 5,5 inside wgtA at
    // 10,20 starts at 15,25, and its size of 10 by 10 ends at 24,34. The Widgets element only
    // groups: the button's path and offset come straight from wgtA. The unknown tag and the loose
    // text leave no widget and do not fail the load.
    EXPECT_EQ(Dump("layTest.wgtA"),
              "[Wgt] layTest.wgtA 10,20,109,69 0x4081\n"
              "  [Wgt] layTest.wgtA.wgtB 15,25,24,34 0x4081\n"
              "  [Btn] layTest.wgtA.btn 10,20,29,29 0x4187\n");
    // A newly created layer goes to the back of the desktop's layer list.
    EXPECT_EQ(m_desktop->GetLayers().back(), W("layTest"));
    // Only widgets directly under the root are reported.
    ASSERT_EQ(ids.size(), 1u);
    // The layer and the widgets inside it are left out of the list; only "top", which stands
    // beside the layer under the root, is in it.
    EXPECT_EQ(ids[0], W("top")->GetId());
    EXPECT_EQ(W("layTest.lbl")->GetType(), UI_TYPE_LABEL);

    // A second file with the same layer name adds to that layer; two widgets
    // of one name directly under a layer both exist.
    const size_t layers = m_desktop->GetLayers().size();
    ASSERT_TRUE(Load("<Ui><Layer Name=\"layTest\"><Widget Name=\"wgtA\"/></Layer></Ui>"));
    EXPECT_EQ(m_desktop->GetLayers().size(), layers);
    int named = 0;
    // Children are counted by path because a lookup by name gives one widget and could not tell
    // whether a second of the same name exists.
    for (QvUiWidget* child : *W("layTest")->GetChildren()) named += child->GetPath() == "layTest.wgtA" ? 1 : 0;
    EXPECT_EQ(named, 2);
}

TEST_F(UiXmlLoaderTest, CommonAttributesAndValueForms) {
    // One row of the table: the attribute text pasted into a Widget element, and the check run on
    // the widget that results. Every row must load successfully, so malformed values here are
    // expected to be tolerated, not refused.
    struct Case {
        const char* attributes;
        std::function<void(QvUiWidget*)> check;
    };
    // Worked values: a plain widget has flags 0x4081, and the four event attributes add 0x116,
    // giving 0x4197. Pick="false" clears 0x4000 while the two drag attributes set the four bits of
    // 0x3c00. Empty Location fields are skipped, so "1,,2,,,30,40" reads as 1,2,30,40 and ends at
    // 30,41. Two or five numbers instead of four leave the rectangle at its default.
    const Case cases[] = {
        {"Show=\"false\"", [](QvUiWidget* w) { EXPECT_FALSE(w->GetFlag() & Flag::Show); }},
        {"Show=\"True\"", [](QvUiWidget* w) { EXPECT_TRUE(w->GetFlag() & Flag::Show); }},
        {"Active=\"true\" MouseEvent=\"true\" MouseMove=\"true\" KeyboardEvent=\"true\"",
         [](QvUiWidget* w) { EXPECT_EQ(w->GetFlag(), 0x4197u); }},
        {"Pick=\"false\" DragOut=\"true\" DragIn=\"true\"",
         [](QvUiWidget* w) { EXPECT_EQ(w->GetFlag() & 0x7c00u, 0x3c00u); }},
        {"Location=\"1,,2,,,30,40\"", [](QvUiWidget* w) { EXPECT_EQ(w->GetRect(), (SUiRect{1, 2, 30, 41})); }},
        {"Location=\"5,5\"", [](QvUiWidget* w) { EXPECT_EQ(w->GetRect(), SUiRect{}); }},
        {"Location=\"1,2,3,4,5\"", [](QvUiWidget* w) { EXPECT_EQ(w->GetRect(), SUiRect{}); }},
        {"BackgroundColor=\"#80ff0000\" TextColor=\"#zz\"",
         [](QvUiWidget* w) {
             // The digits after # are taken as one hexadecimal number, the first two being the
             // high byte. Text that is not hexadecimal, such as "#zz", gives 0.
             EXPECT_EQ(w->GetBackgroundColor(), 0x80ff0000u);
             EXPECT_EQ(w->GetTextColor(), 0u);
         }},
        {"TextSize=\" 14px\" TextFont=\"fntMain\"",
         [](QvUiWidget* w) {
             // Number parsing skips leading blanks and stops at the first character that is not a
             // digit, so " 14px" is 14. The next row shows that a negative size ends up as 0.
             EXPECT_EQ(w->GetTextSize(), 14);
             EXPECT_EQ(w->GetTextFont(), "fntMain");
         }},
        {"TextSize=\"-3\"", [](QvUiWidget* w) { EXPECT_EQ(w->GetTextSize(), 0); }},
        {"AlignCol=\"RIGHT\"", [](QvUiWidget* w) { EXPECT_EQ(w->GetAlign(), UiAlign(2, 1)); }},
        {"AlignCol=\"right\" AlignLine=\"BOTTOM\"", [](QvUiWidget* w) { EXPECT_EQ(w->GetAlign() >> 16, 2u); }},
        {"Enable=\"false\" Text=\"hello\" Sound=\"click.wav\"",
         [](QvUiWidget* w) {
             EXPECT_FALSE(w->IsEnabled());
             EXPECT_EQ(w->GetText(), "hello");
             EXPECT_EQ(w->GetSound(), "click.wav");
         }},
        {"Size=\"40,50\" Transparency=\"0.5\" FadeInTime=\"0.25\" FadeOutTime=\"2\" ClipText=\"false\"",
         [](QvUiWidget* w) {
             EXPECT_EQ(w->GetSizeWidth(), 40);
             EXPECT_EQ(w->GetSizeHeight(), 50);
             EXPECT_FLOAT_EQ(w->GetTransparency(), 0.5f);
             // Transparency sets the current alpha along with the stored value, so the widget
             // takes the new opacity without a fade having to run first.
             EXPECT_FLOAT_EQ(w->GetAlpha(), 0.5f);
             EXPECT_FLOAT_EQ(w->GetFadeInTime(), 0.25f);
             EXPECT_FLOAT_EQ(w->GetFadeOutTime(), 2.0f);
             EXPECT_FALSE(w->GetClipText());
         }},
        {"Size=\"40\"", [](QvUiWidget* w) { EXPECT_EQ(w->GetSizeWidth(), 0); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        // Each row needs its own name: all rows load into the same layer, widgets of one name
        // directly under a layer are both kept, and the lookup could then return the widget of an
        // earlier row.
        const std::string name = "w" + std::to_string(n++);
        ASSERT_TRUE(Load("<Ui><Layer Name=\"layAttr\"><Widget Name=\"" + name + "\" " + c.attributes + "/></Layer></Ui>"));
        c.check(W(("layAttr." + name).c_str()));
    }
}

TEST_F(UiXmlLoaderTest, SameNameUnderAParentIsReusedOrRefused) {
    ASSERT_TRUE(Load("<Ui><Layer Name=\"lay\"><Widget Name=\"par\">"
                     "<Widget Name=\"kid\" Text=\"one\" MouseEvent=\"true\"><Widget Name=\"inner\"/></Widget>"
                     "<Widget Name=\"kid\" Text=\"two\"/>"
                     "</Widget></Layer></Ui>"));
    QvUiWidget* parent = W("lay.par");
    // Both "kid" elements end up as one widget, since under a parent that is a widget the name is
    // matched against its existing children. Directly under a layer the same layout would give
    // two.
    ASSERT_EQ(parent->GetChildren()->GetCount(), 1u);
    // Reused: Reset, then the second element's attributes only.
    EXPECT_EQ(W("lay.par.kid")->GetText(), "two");
    // The first element set MouseEvent and the second does not mention it. Were the widget not
    // reset on reuse, the flag would survive from the first element.
    EXPECT_FALSE(W("lay.par.kid")->GetFlag() & Flag::MouseEvent);

    // A tag of another class does not take over the widget by its name.
    EXPECT_FALSE(Load("<Ui><Layer Name=\"lay\"><Widget Name=\"par2\"><Widget Name=\"k\"/><Button Name=\"k\"/>"
                      "</Widget></Layer></Ui>"));
    // The whole load fails, and the message names the element that could not take the name, not
    // the widget that already holds it.
    EXPECT_NE(m_loader->GetLastError().find("Button(k)"), std::string::npos) << m_loader->GetLastError();

    // The setting belongs to the desktop, so it governs every later load on it. With it off, a
    // second child of the same name is an error where it was a reuse before.
    m_desktop->SetEnableSameName(false);
    EXPECT_FALSE(Load("<Ui><Layer Name=\"lay\"><Widget Name=\"par3\"><Widget Name=\"k\"/><Widget Name=\"k\" Text=\"x\"/>"
                      "<Widget Name=\"after\"/></Widget></Layer></Ui>"));
    EXPECT_EQ(m_loader->GetLastError(),
              "<text>:1: Ui/Layer(lay)/Widget(par3)/Widget(k): a child of this name exists and same-name reuse is off");
    // The load stopped there; what came before stays.
    EXPECT_NE(m_desktop->FindWidget("lay.par3.k"), nullptr);
    // "after" comes later in the same parent than the refused element, so its absence shows that
    // the failure ended the walk and was not merely logged and skipped.
    EXPECT_EQ(m_desktop->FindWidget("lay.par3.after"), nullptr);
}

TEST_F(UiXmlLoaderTest, TemplatesMergeWhenTheyFitAndDoNotChain) {
    ASSERT_TRUE(Load("<Ui><Layer Name=\"lay\">"
                     "<CheckButton Name=\"chk\" Inherit=\"tplButton\" Text=\"own\"/>"
                     "<Button Name=\"btnLabelTpl\" Inherit=\"tplLabel\"/>"
                     "<Label Name=\"lblMissing\" Inherit=\"tplNowhere\" Text=\"still here\"/>"
                     "<Widget Name=\"chained\" Inherit=\"tplChained\"/>"
                     "<Form Name=\"frmAny\" Inherit=\"tplAny\"/>"
                     "</Layer></Ui>"));
    // A Button template serves check buttons; the element's own Text wins.
    EXPECT_EQ(W("lay.chk")->GetTextColor(), 0xff112233u);
    // Merging only fills in attributes the element lacks. The text colour therefore comes from the
    // template, while the template's "from template" loses to the element's own "own".
    EXPECT_EQ(W("lay.chk")->GetText(), "own");
    // A Label template does not fit a button.
    EXPECT_NE(W("lay.btnLabelTpl")->GetTextColor(), 0xff445566u);
    // An unknown template name is not an error: the load succeeds and the element is processed
    // with its own attributes alone.
    EXPECT_EQ(W("lay.lblMissing")->GetText(), "still here");
    // The chained template's own attributes apply, not those of the one it names.
    EXPECT_EQ(W("lay.chained")->GetBackgroundColor(), 0xff000001u);
    // tplChained names tplBase, which carries Sound="base.wav". An empty sound here proves that
    // the Inherit of a template is not followed, so a template must state everything it wants to
    // pass on.
    EXPECT_EQ(W("lay.chained")->GetSound(), "");
    EXPECT_FALSE(W("lay.frmAny")->GetFlag() & Flag::Pick);
}

// Needs no desktop, because MergeNode is static and works on two parsed documents alone.
TEST(UiXmlLoaderMerge, ChildrenMergeIntoTheLastSameTagChildElseAreCopiedWhole) {
    qv_base::QvXmlDoc element;
    qv_base::QvXmlDoc source;
    ASSERT_TRUE(element.LoadFromString("<Button TextColor=\"#1\"><BackgroundImage File=\"own.png\"/>"
                                       "<BackgroundImage File=\"last.png\"/></Button>",
                                       nullptr));
    ASSERT_TRUE(source.LoadFromString("<Button TextColor=\"#2\" Text=\"t\"><BackgroundImage File=\"t.png\" Source=\"0,0,4,4\"/>"
                                      "<NormalImage File=\"n.png\"><Extra A=\"1\"/></NormalImage>"
                                      "<NormalImage File=\"n2.png\" B=\"2\"/></Button>",
                                      nullptr));
    // Trace: TextColor is kept as "#1" and Text is added. The template's BackgroundImage gives
    // only Source to last.png, which already has a File. The element has no NormalImage, so n.png
    // is copied with its Extra child. The second NormalImage then finds that copy, adds B="2" and
    // loses its File.
    QvUiXmlLoader::MergeNode(element.GetRoot(), source.GetRoot(), true);
    const qv_base::QvXmlNode* root = element.GetRoot();
    EXPECT_STREQ(root->GetAttribute("TextColor"), "#1");
    EXPECT_STREQ(root->GetAttribute("Text"), "t");
    std::vector<std::string> seen;
    for (const qv_base::QvXmlNode* c = root->GetFirstChild(); c; c = c->GetNextSibling()) {
        // Building the line by concatenation relies on GetAttribute giving an empty string, not
        // null, for an absent attribute. That is why missing values appear as nothing between two
        // colons.
        std::string line = std::string(c->GetName()) + ":" + c->GetAttribute("File") + ":" + c->GetAttribute("Source") +
                           ":" + c->GetAttribute("B") + ":" + (c->FindElement("Extra") ? "extra" : "");
        seen.push_back(line);
    }
    // The image merges into the last BackgroundImage; the first NormalImage is
    // copied, and the second template NormalImage merges into that copy.
    EXPECT_EQ(seen, (std::vector<std::string>{"BackgroundImage:own.png:::", "BackgroundImage:last.png:0,0,4,4::",
                                              "NormalImage:n.png::2:extra"}));
    // The template's document is untouched.
    EXPECT_EQ(source.GetRoot()->GetFirstChild()->GetNextSibling()->GetNextSibling()->FindAttribute("File"),
              std::string("n2.png"));
}

TEST_F(UiXmlLoaderTest, BadRootsAndUnreadableFilesAreRefusedWithTheirPlace) {
    EXPECT_FALSE(Load("<Window><Widget Name=\"w\"/></Window>"));
    EXPECT_EQ(m_loader->GetLastError(), "<text>:1: Window: the root must be Ui or SystemWidgets");
    EXPECT_FALSE(Load("<Ui>\n<Layer Name=\"x\">"));
    // The reader's own message says where the text broke.
    EXPECT_NE(m_loader->GetLastError().find("does not parse"), std::string::npos) << m_loader->GetLastError();
    // The layer is left open on the second line, so the message must contain that line number to
    // be of use in finding the break.
    EXPECT_NE(m_loader->GetLastError().find('2'), std::string::npos) << m_loader->GetLastError();
    EXPECT_FALSE(m_loader->LoadFromFile("missing.xml", nullptr));
    EXPECT_FALSE(m_loader->LoadFromFile("../outside.xml", nullptr));
    ASSERT_TRUE(qv_test::WriteFile(m_dir / "bad.xml",
                                   "<Ui>\n<Layer Name=\"l\">\n  <Form Name=\"f\">\n    <TabCtrl Name=\"t\">\n"
                                   "      <TabItem>\n        <Form Name=\"p\"/>\n"
                                   "</TabItem></TabCtrl></Form></Layer></Ui>"));
    // LoadFromFile tries the name as written first, which resolves against the working directory.
    // Switching it here lets the bare name "bad.xml" be found and appear unchanged in the message.
    const ScopedWorkingDir in(m_dir.Path());
    EXPECT_FALSE(m_loader->LoadFromFile("bad.xml", nullptr));
    // The number is the line on which the TabItem element opens, not the one where it closes.
    // Elements without a Name, like TabItem, appear in the path as the bare tag.
    EXPECT_EQ(m_loader->GetLastError(),
              "bad.xml:5: Ui/Layer(l)/Form(f)/TabCtrl(t)/TabItem: a TabItem needs both a CheckButton and a Form");
    // Nothing already created is removed.
    EXPECT_NE(m_desktop->FindWidget("l.f.t.p"), nullptr);
}

// A layout's coordinates are kept within a few screens (here 4 x 1024: the
// viewport is 800 x 600, a side counts at least 1024), so that no sum over a
// widget's rectangle overflows; each clamp is logged with file and widget.
TEST_F(UiXmlLoaderTest, FarCoordinatesAreClampedAndNamed) {
    struct Case {
        const char* attributes;
        std::function<void(QvUiLabel*)> check;
        const char* warning;   // "" for none
    };
    // In the first row the values clamp to -4096,4096,4096,0, so right is -4096+4096-1 = -1 and
    // bottom is 4096+0-1 = 4095. The second row lies exactly on the limits, which are allowed, and
    // so must log no warning even though its right edge comes to 8191.
    const Case cases[] = {
        {"Location=\"-2147483648,2147483647,99999999999,-1\"",
         [](QvUiLabel* w) { EXPECT_EQ(w->GetRect(), (SUiRect{-4096, 4096, -1, 4095})); },
         "Location=\"-2147483648,2147483647,99999999999,-1\" is out of range (coordinates within +-4096): "
         "clamped to -4096,4096,4096,0"},
        {"Location=\"4096,-4096,4096,4096\"",
         [](QvUiLabel* w) { EXPECT_EQ(w->GetRect(), (SUiRect{4096, -4096, 8191, -1})); }, ""},
        {"Location=\"10,20,30,40\" Size=\"99999999999999999999999,-5\"",
         [](QvUiLabel* w) {
             // Location is valid and stays untouched while Size is clamped, which shows that the
             // two are read separately. Size has a lower bound of 0, so -5 becomes 0, and a number
             // too long for any integer type still ends at the upper limit.
             EXPECT_EQ(w->GetRect(), (SUiRect{10, 20, 39, 59}));
             EXPECT_EQ(w->GetSizeWidth(), 4096);
             EXPECT_EQ(w->GetSizeHeight(), 0);
         },
         "Size=\"99999999999999999999999,-5\" is out of range"},
        {"Location=\"0,0,100,20\" ColSpacing=\"2147483647\" LineSpacing=\"-2147483648\"",
         [](QvUiLabel* w) {
             // Spacings are clamped like positions, so a negative value is allowed down to -4096
             // and not raised to 0 as a size would be.
             EXPECT_EQ(w->GetColSpacing(), 4096);
             EXPECT_EQ(w->GetLineSpacing(), -4096);
         },
         "ColSpacing=\"2147483647\" is out of range"},
    };
    const ScopedWorkingDir in(m_dir.Path());
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        const std::string name = "lbFar" + std::to_string(n++);
        // The label sits on the third line of the file, and the expected warning begins with
        // "far.xml:3". Changing the line breaks here means changing that number too.
        ASSERT_TRUE(qv_test::WriteFile(m_dir / "far.xml", "<Ui>\n<Layer Name=\"layFar\">\n  <Label Name=\"" + name +
                                                              "\" Text=\"far away\" " + c.attributes +
                                                              "/>\n</Layer></Ui>"));
        // The capture has to be open before the load, since the clamp warnings are logged while
        // attributes are read.
        qv_test::ScopedLogCapture capture;
        ASSERT_TRUE(m_loader->LoadFromFile("far.xml", nullptr));
        // A dynamic_cast of null gives null, so the check below covers both a widget that was not
        // found and one of the wrong class.
        auto* label = dynamic_cast<QvUiLabel*>(W(("layFar." + name).c_str()));
        ASSERT_NE(label, nullptr);
        c.check(label);
        // Laid out and drawn without an overflow (the sanitizer's check).
        label->UpdateLayout();
        m_desktop->Render();
        const std::string text = capture.Text();
        if (*c.warning) {
            EXPECT_NE(text.find("far.xml:3: Ui/Layer(layFar)/Label(" + name + "): " + c.warning), std::string::npos)
                << text;
        } else {
            EXPECT_EQ(text.find("out of range"), std::string::npos) << text;
        }
    }
}

TEST_F(UiXmlLoaderTest, TypeAttributesAndParts) {
    ASSERT_TRUE(Load("<Ui><Layer Name=\"lay\">"
                     "<Form Name=\"frm\" Movable=\"false\" EscapeHide=\"true\" Location=\"100,100,200,150\">"
                     "<TitleBarButton Text=\"Bag\" Location=\"0,0,180,18\"/><CloseButton Show=\"false\"/></Form>"
                     "<Label Name=\"lbl\" ColSpacing=\"5\" LineSpacing=\"1\" Location=\"0,0,50,20\"/>"
                     "<CheckButton Name=\"chk\" CheckStyle=\"true\"/>"
                     "<ListBox Name=\"lst\"><ColumnButton Text=\"Name\"/><ColumnButton Text=\"Lv\" Width=\"40\" "
                     "TextColor=\"#ff00ff00\"/></ListBox>"
                     "<TabCtrl Name=\"tab\">"
                     "<TabItem><CheckButton Name=\"b1\"/><Form Name=\"p1\"/></TabItem>"
                     "<TabItem><CheckButton Name=\"b2\"/><Form Name=\"p2\"/></TabItem></TabCtrl>"
                     "</Layer></Ui>"));
    auto* form = dynamic_cast<QvUiForm*>(W("lay.frm"));
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->IsMovable());
    // Two children are the title bar and the close button that the form makes for itself. A third
    // would mean that a part element had created a widget instead of styling the existing one.
    EXPECT_TRUE(form->IsEscapeHide());
    // The part elements style the existing parts: still two children.
    EXPECT_EQ(form->GetChildren()->GetCount(), 2u);
    EXPECT_EQ(form->GetTitleBar()->GetText(), "Bag");
    // The part's Location is relative to the form at 100,100, so 180 by 18 ends at 279,117.
    EXPECT_EQ(form->GetTitleBar()->GetRect(), (SUiRect{100, 100, 279, 117}));
    EXPECT_FALSE(form->GetCloseButton()->GetFlag() & Flag::Show);

    auto* label = dynamic_cast<QvUiLabel*>(W("lay.lbl"));
    ASSERT_NE(label, nullptr);
    // The label's rectangle is 0,0,49,19. The spacings are taken off both sides, 5 from left and
    // right and 1 from top and bottom, leaving 5,1,44,18.
    EXPECT_EQ(label->GetContentRect(), (SUiRect{5, 1, 44, 18}));
    EXPECT_TRUE(dynamic_cast<QvUiCheckButton*>(W("lay.chk"))->GetCheckStyle());

    auto* list = dynamic_cast<QvUiListBox*>(W("lay.lst"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetColumnCount(), 2);
    // The first column gives no TextColor and gets opaque white, so the second column's green has
    // not leaked to its neighbour.
    EXPECT_EQ(list->GetColumnWidget(0)->GetTextColor(), 0xffffffffu);
    EXPECT_EQ(list->GetColumnWidget(0)->GetText(), "Name");
    EXPECT_EQ(list->GetColumnWidget(1)->GetTextColor(), 0xff00ff00u);

    auto* tabs = dynamic_cast<QvUiTabCtrl*>(W("lay.tab"));
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->GetTabCount(), 2u);
    // Without a SelectTab the first tab is selected, and only the page of the selected tab is
    // shown.
    EXPECT_EQ(tabs->GetSelected(), 0);
    EXPECT_TRUE(W("lay.tab.p1")->GetFlag() & Flag::Show);
    EXPECT_FALSE(W("lay.tab.p2")->GetFlag() & Flag::Show);
    // A reused tab control reads SelectTab before its items.
    ASSERT_TRUE(Load("<Ui><Layer Name=\"lay\"><Widget Name=\"holder\"/></Layer></Ui>"));
    QvUiWidget* holder = W("lay.holder");
    ASSERT_TRUE(Load("<Ui><TabCtrl Name=\"t\"><TabItem><CheckButton Name=\"a\"/><Form Name=\"pa\"/></TabItem>"
                     "<TabItem><CheckButton Name=\"b\"/><Form Name=\"pb\"/></TabItem></TabCtrl></Ui>",
                     holder));
    // With a widget as the parent, a root-level element is matched by name too, so this reuses
    // "t". Its two tabs outlive the reset, which is why index 1 is valid although this layout
    // lists no items.
    ASSERT_TRUE(Load("<Ui><TabCtrl Name=\"t\" SelectTab=\"1\"/></Ui>", holder));
    EXPECT_EQ(dynamic_cast<QvUiTabCtrl*>(W("lay.holder.t"))->GetSelected(), 1);
}

TEST_F(UiXmlLoaderTest, EditBoxAttributes) {
    ASSERT_TRUE(Load("<Ui><Layer Name=\"lay\">"
                     "<EditBox Name=\"a\" Location=\"0,0,200,100\" EnableInput=\"false\" MultiLine=\"true\" "
                     "WordWrap=\"true\" AutoScrollV=\"true\" Password=\"true\" TabEvent=\"false\" PasswordChar=\"#x\" "
                     "AutoSizeV=\"true\" MaxChar=\"12\" NumberOnly=\"true\" ColSpacing=\"5\" LeftScrollBar=\"true\" "
                     "Text=\"hello\"/>"
                     "<EditBox Name=\"b\" MultiLine=\"true\" WordWrap=\"true\" AutoSizeH=\"true\" LineSpacing=\"7\" "
                     "PasswordChar=\"\"/>"
                     "<EditBox Name=\"c\" WordWrap=\"true\" MultiLine=\"false\" RichText=\"&lt;UiRichText&gt;&lt;Line&gt;&lt;Items&gt;"
                     "&lt;Item type=&quot;TEXT&quot; text=&quot;rich&quot;/&gt;&lt;/Items&gt;&lt;/Line&gt;&lt;/UiRichText&gt;\"/>"
                     "</Layer></Ui>"));
    auto* a = dynamic_cast<QvUiEditBox*>(W("lay.a"));
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->IsEnableInput());
    // Turning input off also takes the keyboard flag away, so the two must be expected to change
    // together.
    EXPECT_FALSE(a->GetFlag() & Flag::KeyboardEvent);
    EXPECT_TRUE(a->IsMultiLine());
    EXPECT_TRUE(a->IsWordWrap());
    EXPECT_TRUE(a->IsAutoScrollV());
    // AutoScrollV does more than set a switch: it brings the edit box's own scroll bar on show.
    EXPECT_TRUE(a->GetScrollBar()->GetFlag() & Flag::Show);
    EXPECT_TRUE(a->IsPassword());
    EXPECT_FALSE(a->IsTabEvent());
    // Only the first character of PasswordChar counts, so "#x" gives '#'. An empty value, as in
    // box "b", leaves the default '*'.
    EXPECT_EQ(a->GetPasswordChar(), '#');
    EXPECT_TRUE(a->IsAutoSizeV());
    EXPECT_FALSE(a->IsAutoSizeH());
    EXPECT_EQ(a->GetMaxChar(), 12);
    EXPECT_TRUE(a->IsNumberOnly());
    EXPECT_EQ(a->GetColSpacing(), 5);
    // This box sets only ColSpacing, so LineSpacing stays at its default of 2. Box "b" has it the
    // other way round, which shows that neither attribute touches the other.
    EXPECT_EQ(a->GetLineSpacing(), 2);
    EXPECT_TRUE(a->IsLeftScrollBar());
    EXPECT_EQ(a->GetText(), "hello");
    // The scroll bar stands at the left; the text area starts right of it.
    EXPECT_EQ(a->GetScrollBar()->GetRect().left, 0);
    EXPECT_GT(a->GetTextRect().left, 15);

    auto* b = dynamic_cast<QvUiEditBox*>(W("lay.b"));
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->IsAutoSizeH());
    EXPECT_FALSE(b->IsAutoSizeV());
    EXPECT_EQ(b->GetColSpacing(), 2);
    EXPECT_EQ(b->GetLineSpacing(), 7);
    EXPECT_EQ(b->GetPasswordChar(), '*');
    // MultiLine is read before WordWrap, so "false" there cannot undo the
    // element's own WordWrap.
    auto* c = dynamic_cast<QvUiEditBox*>(W("lay.c"));
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->IsMultiLine());
    EXPECT_TRUE(c->IsWordWrap());
    // RichText holds a whole markup document in an attribute, so its angle brackets and quotes
    // must be escaped in the layout. GetText then gives the plain text without the markup.
    EXPECT_EQ(c->GetText(), "rich");
}

TEST_F(UiXmlLoaderTest, PartsOfComboBoxesMenusScrollBarsAndSliders) {
    ASSERT_TRUE(Load(
        "<Ui><Layer Name=\"lay\">"
        "<ComboBox Name=\"cmb\" Location=\"0,0,120,20\">"
        "<Editor NumberOnly=\"true\" MaxChar=\"3\" TextColor=\"#ff010203\"/>"
        "<DropdownButton Text=\"v\"><NormalImage File=\"missing.png\"/></DropdownButton>"
        "<DropdownList DrawHeader=\"false\" HoverSelect=\"true\"><ColumnButton Text=\"Item\"/></DropdownList>"
        "</ComboBox>"
        "<PopupMenu Name=\"pop\"><MenuList DrawHeader=\"false\" TextColor=\"#ff00ff00\">"
        "<ColumnButton Text=\"Menu\" Width=\"80\"/></MenuList></PopupMenu>"
        "<ScrollBarV Name=\"sbv\" Location=\"0,0,15,100\"><TopButton Text=\"up\"/><BottomButton Text=\"down\"/>"
        "<LeftButton Text=\"not mine\"/><HandleImage File=\"missing.png\"/></ScrollBarV>"
        "<ScrollBarH Name=\"sbh\" Location=\"0,0,100,15\"><LeftButton Text=\"left\"/><RightButton Text=\"right\"/>"
        "<TopButton Text=\"not mine\"/></ScrollBarH>"
        "<SliderV Name=\"sld\" Location=\"0,0,100,10\"><SliderBar Text=\"grip\" BackgroundColor=\"#ff112233\"/></SliderV>"
        "</Layer></Ui>"));
    auto* combo = dynamic_cast<QvUiComboBox*>(W("lay.cmb"));
    ASSERT_NE(combo, nullptr);
    auto* editor = dynamic_cast<QvUiEditBox*>(combo->GetEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->IsNumberOnly());
    EXPECT_EQ(editor->GetMaxChar(), 3);
    EXPECT_EQ(editor->GetTextColor(), 0xff010203u);
    EXPECT_EQ(combo->GetDropButton()->GetText(), "v");
    // An image that cannot be loaded leaves the button without one and does not fail the load. The
    // scroll bar's HandleImage below behaves the same way.
    EXPECT_EQ(combo->GetDropButton()->GetNormalImage(), nullptr);
    EXPECT_FALSE(combo->GetDropList()->GetDrawHeader());
    EXPECT_TRUE(combo->GetDropList()->GetHoverSelect());
    EXPECT_EQ(combo->GetDropList()->GetColumnCount(), 1);
    // The styled list still drops down as tall as its lines, each clickable.
    ASSERT_TRUE(combo->AddItem("one", 1));
    ASSERT_TRUE(combo->AddItem("two", 2));
    ASSERT_TRUE(combo->AddItem("three", 3));
    // The list has to be dropped down before its lines are measured, as the checks below are about
    // its size while open. Every line must have a positive height and end within the list's
    // inclusive bottom edge.
    combo->ShowDropList();
    QvUiListBox* dropped = combo->GetDropList();
    EXPECT_TRUE(dropped->IsVisible());
    EXPECT_TRUE(dropped->TestFlag(Flag::MouseEvent, true));
    for (int32_t line = 0; line < 3; ++line) {
        const SUiRect r = dropped->GetLineRect(line);
        EXPECT_GT(r.bottom, r.top) << "line " << line << " is on show";
        EXPECT_LE(r.bottom, dropped->GetRect().bottom) << "line " << line << " lies inside the list";
    }
    combo->HideDropList();

    auto* menu = dynamic_cast<QvUiPopupMenu*>(W("lay.pop"));
    ASSERT_NE(menu, nullptr);
    QvUiListBox* list = menu->GetList();
    EXPECT_FALSE(list->GetDrawHeader());
    EXPECT_EQ(list->GetTextColor(), 0xff00ff00u);
    ASSERT_EQ(list->GetColumnCount(), 1);
    // The menu's column is centred both ways even though the layout gives no alignment.
    EXPECT_EQ(list->GetColumnWidget(0)->GetAlign(), UiAlign(1, 1));

    auto* sbv = dynamic_cast<QvUiScrollBar*>(W("lay.sbv"));
    ASSERT_NE(sbv, nullptr);
    // A vertical bar maps TopButton to decrease and BottomButton to increase, a horizontal one
    // LeftButton and RightButton. Each bar is also given a button of the other direction, whose
    // "not mine" text must not appear on either part.
    EXPECT_EQ(sbv->GetDecreaseButton()->GetText(), "up");
    EXPECT_EQ(sbv->GetIncreaseButton()->GetText(), "down");
    EXPECT_EQ(sbv->GetHandle()->GetBackgroundImage(), nullptr);
    auto* sbh = dynamic_cast<QvUiScrollBar*>(W("lay.sbh"));
    ASSERT_NE(sbh, nullptr);
    EXPECT_EQ(sbh->GetDecreaseButton()->GetText(), "left");
    EXPECT_EQ(sbh->GetIncreaseButton()->GetText(), "right");
    auto* slider = dynamic_cast<QvUiSliderV*>(W("lay.sld"));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->GetHandle()->GetText(), "grip");
    EXPECT_EQ(slider->GetHandle()->GetBackgroundColor(), 0xff112233u);
    // Parts are styled, never added.
    EXPECT_EQ(menu->GetChildren()->GetCount(), 1u);
}

TEST_F(UiXmlLoaderTest, DebugFlagLogsEveryProcessedNode) {
    qv_test::ScopedLogCapture capture;
    m_desktop->SetDebug(true);
    ASSERT_TRUE(Load("<Ui><Layer Name=\"layDbg\"><PopupMenu Name=\"pop\"><MenuList Name=\"lst\"/></PopupMenu>"
                     "</Layer></Ui>"));
    // Switched off before the checks so that nothing after the load adds debug lines. MenuList is
    // looked for as well because it styles a part and does not create a widget, yet must still be
    // logged.
    m_desktop->SetDebug(false);
    const std::string text = capture.Text();
    for (const char* line : {"[Xml Loader] Process Node(TagName=Layer, Name=layDbg)",
                             "[Xml Loader] Process Node(TagName=PopupMenu, Name=pop)",
                             "[Xml Loader] Process Node(TagName=MenuList, Name=lst)"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
}

// A widget whose OnLoad loads another layout while the outer load is running.
class QvUiLoadingWidget final : public QvUiWidget {
    QV_OBJECT_DECLARE(QvUiLoadingWidget)
public:
    static inline QvUiXmlLoader* s_pLoader = nullptr;
    static inline int s_nNested = 0;
    void OnLoad() override {
        QvUiWidget::OnLoad();
        // The inner layout consists of plain widgets, which are also of this class, so each of
        // them comes back here. Without the limit of two the loads would nest without end. A null
        // loader makes the class behave like an ordinary widget.
        if (!s_pLoader || s_nNested >= 2) return;
        ++s_nNested;
        // Long enough that reusing the outer document would overwrite it.
        std::string text = "<Ui><Layer Name=\"layInner\">";
        for (int i = 0; i < 50; ++i) text += "<Widget Name=\"in" + std::to_string(i) + "\" Text=\"xxxxxxxxxxxxxxxx\"/>";
        text += "</Layer></Ui>";
        EXPECT_TRUE(s_pLoader->LoadFromString(text.c_str(), nullptr));
    }

protected:
    // Protected, so code outside the class cannot delete an instance directly or place one on the
    // stack.
    ~QvUiLoadingWidget() override = default;
};
QV_OBJECT_IMPLEMENT(QvUiLoadingWidget, QvUiWidget, 0);
QV_EVENT_MAP_NONE(QvUiLoadingWidget);

TEST_F(UiXmlLoaderTest, AnOnLoadThatLoadsAnotherLayoutLeavesTheOuterLoadIntact) {
    // From here on each plain Widget element creates the loading class. Labels and layers have
    // types of their own and are not affected.
    m_desktop->GetFactory()->SetTypeClass(UI_TYPE_WIDGET, &QvUiLoadingWidget::s_classType);
    QvUiLoadingWidget::s_pLoader = m_loader;
    QvUiLoadingWidget::s_nNested = 0;
    // The result is stored and not asserted at once, because a failing ASSERT_TRUE leaves the test
    // immediately and would skip the two lines that undo the static pointer and the type class.
    const bool ok = Load("<Ui><Layer Name=\"layOuter\"><Widget Name=\"first\" Text=\"a\"><Widget Name=\"sub\"/></Widget>"
                         "<Label Name=\"after\" Text=\"b\"/><Widget Name=\"last\" Location=\"1,2,3,4\"/></Layer></Ui>");
    QvUiLoadingWidget::s_pLoader = nullptr;
    // Null puts the factory back to its own class for the type.
    m_desktop->GetFactory()->SetTypeClass(UI_TYPE_WIDGET, nullptr);
    ASSERT_TRUE(ok);
    EXPECT_EQ(QvUiLoadingWidget::s_nNested, 2);
    EXPECT_EQ(W("layOuter.first")->GetText(), "a");
    EXPECT_NE(m_desktop->FindWidget("layOuter.first.sub"), nullptr);
    EXPECT_EQ(W("layOuter.after")->GetText(), "b");
    // "last" is read after the nested loads have finished, so its correct rectangle, 1+3-1 = 3 and
    // 2+4-1 = 5, shows that the outer nodes were not overwritten.
    EXPECT_EQ(W("layOuter.last")->GetRect(), (SUiRect{1, 2, 3, 5}));
    // in49 is the last of the fifty inner widgets, so finding it shows that the inner layout was
    // walked to its end.
    EXPECT_NE(m_desktop->FindWidget("layInner.in49"), nullptr);
    // The outer document is still in use when the first nested load begins, so the pool must have
    // grown to at least two.
    EXPECT_GE(m_loader->GetDocumentPoolSize(), 2u);
}

}  // namespace
}  // namespace ui
