/*
 * Builds a desktop that tests can drive without a real screen, fonts or images. SetUp makes the
 * desktop and gives it the scripts and the clock, but it runs only after a test calls Start, which
 * hands it a device, an image factory and fonts. W, Centre and Click then work on widgets by path,
 * and TearDown undoes it all in reverse.
 */
#include "qvui_desktop_test_util.h"

#include "qv_ini.h"
#include "qv_object.h"
#include "qv_unicode.h"

#include <cstring>

namespace ui {

QvUiTestFont::QvUiTestFont(const char* name, const char* face, int32_t baseSize, const char* file) {
    m_strDriver = "test";
    m_strFontName = name ? name : "";
    m_strFaceName = face ? face : "";
    m_strFileName = file ? file : "";
    m_iBaseSize = baseSize;
}

int32_t QvUiTestFont::GetTextWidth(const char* text, int32_t count, int32_t) {
    const int32_t length = text ? int32_t(std::strlen(text)) : 0;
    // A negative or too large count means the whole text: "hello" gives 40 for -1 or 9 and 16 for
    // 2. Null text counts as empty and gives 0.
    return 8 * (count < 0 || count > length ? length : count);
}

std::unique_ptr<IUiFont> QvUiTestFontManager::CreateFont(const char* fontName, const char* faceName,
                                                         int32_t baseSize, const char* fileName) {
    if (faceName && std::string_view(faceName) == "missing") return nullptr;
    return std::make_unique<QvUiTestFont>(fontName, faceName, baseSize, fileName);
}

ScopedWorkingDir::ScopedWorkingDir(const std::filesystem::path& dir) : m_before(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
}

ScopedWorkingDir::~ScopedWorkingDir() { std::filesystem::current_path(m_before); }

void UiDesktopTest::SetUpTestSuite() {
    // Several suites may share one process, so a later one can find the object system already
    // started.
    if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
    // The engine's code page, as the program sets it at start-up.
    ASSERT_TRUE(qv_base::qvSetDefaultCodePage("GBK"));
}

void UiDesktopTest::SetUp() {
    qv_base::QvIni ini;
    ASSERT_TRUE(ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = false\n"));
    ASSERT_TRUE(m_scripts.Init(&ini));
    m_desktop = std::make_unique<QvUiDesktop>();
    m_desktop->SetScriptManager(&m_scripts);
    m_desktop->SetClock(&m_clock);
}

void UiDesktopTest::TearDown() {
    // A test may have shut the desktop down itself, and after a failed SetUp there may be no
    // desktop at all.
    if (m_desktop && m_desktop->GetState() == QvUiDesktop::dsRun) {
        EXPECT_TRUE(m_desktop->Shutdown());
    }
    // The desktop was given the address of the script manager, so it goes first.
    m_desktop.reset();
    m_scripts.Shutdown();
}

std::string UiDesktopTest::DefaultStartFile() {
    return "<Ui>\n"
           "  <Config><Fonts><Font TextFace=\"Test Sans\" Name=\"fntMain\" Size=\"12\" RenderSize=\"16\"/></Fonts></Config>\n"
           "  <Loader><File Name=\"world.xml\"/></Loader>\n"
           "</Ui>\n";
}

bool UiDesktopTest::Start(const std::string& startText, const std::string& themeDir) {
    const std::string startPath = m_dir / "start.xml";
    EXPECT_TRUE(qv_test::WriteFile(startPath, startText));
    auto device = std::make_unique<QvUiRecordingDevice>();
    auto fonts = std::make_unique<QvUiTestFontManager>();
    m_pDevice = device.get();
    m_pFonts = fonts.get();
    const std::string theme = themeDir.empty() ? qv_test::FixturePath("theme/") : themeDir;
    const std::string path = qv_test::FixturePath("");
    // The move empties the member, so a second Start in the same test loads no images unless the
    // factory is set again.
    std::unique_ptr<IUiImageFactory> images = std::move(m_pStartImages);
    if (!images) images = std::make_unique<QvUiNoImageFactory>();
    return m_desktop->Init(std::move(device), std::move(images), std::move(fonts),
                           path.c_str(), "", theme.c_str(), startPath.c_str());
}

QvUiWidget* UiDesktopTest::W(const char* path) {
    QvUiWidget* widget = m_desktop->FindWidget(path);
    EXPECT_NE(widget, nullptr) << path;
    return widget;
}

SUiPoint UiDesktopTest::Centre(const char* path) {
    QvUiWidget* widget = W(path);
    if (!widget) return {};
    const SUiRect r = widget->GetRect();
    return {r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2};
}

void UiDesktopTest::Click(const char* path, int32_t button) {
    // The button calls carry no position, so the move has to come first to say where the press
    // lands.
    const SUiPoint p = Centre(path);
    (void)m_desktop->OnMouseMove(p.x, p.y);
    (void)m_desktop->OnMouseDown(button);
    (void)m_desktop->OnMouseUp(button);
}

}  // namespace ui
