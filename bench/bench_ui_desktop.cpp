// Desktop input routing over a busy screen: 2,000 widgets (20 windows of 10
// panels of 9 cells, plus the system widgets) in one layer, and 10,000 mouse
// moves sweeping across it, each hit-testing the tree and moving the
// highlight and the hint owner; the goal is under 5 ms per 10,000 moves.
#include "qv_ini.h"
#include "qv_script_mgr.h"
#include "qvui_desktop.h"
#include "qvui_font.h"
#include "qvui_image.h"
#include "qvui_recording_device.h"
#include "qvui_widget.h"
#include "qvui_widgetfactory.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace ui;

// These multiply to 20 windows, 200 panels and 1,800 cells, 2,020 widgets before the layer and the
// system widgets are counted.
constexpr int WINDOWS = 20;
constexpr int PANELS = 10;
constexpr int CELLS = 9;
constexpr int MOVES = 10000;

// Stands in for a real font so that text costs next to nothing: drawing is a no-op and no
// character is ever hit.
class NoFont final : public IUiFont {
public:
    void Shutdown() override {}
    void ClearCache() override {}
    void DrawText(const char*, const SUiTextRect&, uint32_t, bool, uint32_t, bool, const SUiTextRect*,
                  int32_t) override {}
    void Flush() override {}
    // Measures 8 units per byte whatever the font size, so "a cell" is 48 wide. The text must not
    // be null, since strlen reads it.
    int32_t GetTextWidth(const char* text, int32_t, int32_t) override { return 8 * int32_t(std::strlen(text)); }
    bool FindCharAtOffset(int32_t, SUiTextHit&, const char*, int32_t, int32_t) override { return false; }
    bool HitTest(SUiTextPoint, SUiTextHit&, const char*, const SUiTextRect&, int32_t, int32_t) override {
        return false;
    }
};

class NoFonts final : public IUiFontManager {
public:
    std::unique_ptr<IUiFont> CreateFont(const char*, const char*, int32_t, const char*) override {
        return std::make_unique<NoFont>();
    }
};

class NoImages final : public IUiImageFactory {
public:
    IUiImage* LoadImage(const char*) override { return nullptr; }
};

// The directories are made first because ofstream does not create them. The stream is a temporary
// that closes at the end of its statement, so the whole file can be read back as soon as this
// returns.
void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class Screen {
public:
    Screen() {
        // The object system outlives a Screen, and the benchmark library may run the function
        // several times, making a new Screen each time, so it is started just once.
        if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
        m_dir = std::filesystem::temp_directory_path() / "bench_ui_desktop";
        const std::string system =
            "<Layer Name=\"$laySystem\">"
            "<Widget Name=\"$AutoSbv\" Show=\"false\"/><Widget Name=\"$AutoSbh\" Show=\"false\"/>"
            "<Widget Name=\"$DefaultHint\" Show=\"false\" Location=\"0,0,120,20\" MouseEvent=\"false\"/>"
            "<Widget Name=\"$PopupMenu\" Show=\"false\"/>"
            "<Widget Name=\"$MessageBox\" Show=\"false\"><Widget Name=\"$Ok\"/><Widget Name=\"$Cancel\"/></Widget>"
            "<Widget Name=\"$InputBox\" Show=\"false\"><Widget Name=\"$Ok\"/><Widget Name=\"$Cancel\"/></Widget>"
            "</Layer>";
        WriteText(m_dir / "theme/Default/theme.xml",
                  "<Ui><Theme Name=\"Default\"><SystemWidgets>" + system + "</SystemWidgets></Theme></Ui>");
        WriteText(m_dir / "start.xml", "<Ui><Config><Fonts><Font Name=\"f\" TextFace=\"f\"/></Fonts></Config></Ui>");
        qv_base::QvIni ini;
        (void)ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = false\n");
        (void)m_scripts.Init(&ini);
        m_desktop.SetScriptManager(&m_scripts);
        // Both paths are kept in named strings because Init takes raw pointers, which have to stay
        // valid for the whole call.
        const std::string theme = (m_dir / "theme").string() + "/";
        const std::string start = (m_dir / "start.xml").string();
        m_bReady = m_desktop.Init(std::make_unique<QvUiRecordingDevice>(SUiRect{0, 0, 1279, 719}),
                                  std::make_unique<NoImages>(), std::make_unique<NoFonts>(), "", "",
                                  theme.c_str(), start.c_str());
        // Leaves m_bReady false and the widget count at 0; the destructor then skips the desktop's
        // Shutdown.
        if (!m_bReady) return;
        QvUiWidgetFactory& factory = *m_desktop.GetFactory();
        QvUiWidget* layer = factory.CreateWidget(UI_TYPE_LAYER, "layWorld");
        (void)m_desktop.AddLayer(layer, false);
        constexpr uint32_t MOUSE = Flag::MouseEvent | Flag::MouseMove;
        for (int w = 0; w < WINDOWS; ++w) {
            QvUiWidget* window = factory.CreateWidget(UI_TYPE_WIDGET, ("frm" + std::to_string(w)).c_str());
            (void)layer->AddChild(window);
            window->ModifyFlag(MOUSE | Flag::Active, 0);
            // Windows overlap: five columns 230 apart, 250 wide.
            const int x0 = (w % 5) * 230, y0 = (w / 5) * 160;
            // Both corners are inclusive. Window 7 is in column 2, row 1, so it covers 460,160 to
            // 709,359; rows are 160 apart and 200 tall, so they overlap by 40.
            window->SetRect({x0, y0, x0 + 249, y0 + 199}, true, false, false);
            for (int p = 0; p < PANELS; ++p) {
                QvUiWidget* panel = factory.CreateWidget(UI_TYPE_WIDGET, ("pnl" + std::to_string(p)).c_str());
                (void)window->AddChild(panel);
                panel->ModifyFlag(MOUSE, 0);
                // Two columns of five, offset from the window's corner in screen coordinates.
                // Panel 9 starts at x0 + 125, y0 + 157 and ends at x0 + 242, y0 + 192, still
                // inside the window.
                const int px = x0 + 5 + (p % 2) * 120, py = y0 + 5 + (p / 2) * 38;
                panel->SetRect({px, py, px + 117, py + 35}, true, false, false);
                for (int c = 0; c < CELLS; ++c) {
                    QvUiWidget* cell = factory.CreateWidget(UI_TYPE_WIDGET, ("c" + std::to_string(c)).c_str());
                    (void)panel->AddChild(cell);
                    // Cells 1, 3, 5 and 7 get the Hint flag although all nine get a hint text, so
                    // moving between neighbours changes whether a hint is due.
                    cell->ModifyFlag(MOUSE | (c % 2 ? Flag::Hint : 0), 0);
                    cell->SetHintText("a cell");
                    // Five cells in the first row and four in the second: cell 8 starts at px +
                    // 71, py + 18.
                    const int cx = px + 2 + (c % 5) * 23, cy = py + 2 + (c / 5) * 16;
                    cell->SetRect({cx, cy, cx + 21, cy + 14}, true, false, false);
                    // Gives up the creator's reference after the last call through this pointer;
                    // panels, windows and the layer are likewise released once their children are
                    // in place.
                    cell->Release();
                }
                panel->Release();
            }
            window->Release();
        }
        layer->Release();
        m_nWidgets = factory.GetLiveCount();
    }
    // The desktop goes down before the script manager it was given, and the scratch files are
    // removed last. The error_code overload keeps a failed removal from throwing out of the
    // destructor.
    ~Screen() {
        if (m_bReady) (void)m_desktop.Shutdown();
        m_scripts.Shutdown();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    std::filesystem::path m_dir;
    // Declared before m_desktop so that it is destroyed after it, as the desktop was handed a
    // pointer to it.
    qv_base::QvScriptMgr m_scripts;
    QvUiDesktop m_desktop;
    bool m_bReady = false;
    size_t m_nWidgets = 0;
};

void BM_Route10000MouseMovesOver2000Widgets(benchmark::State& state) {
    Screen screen;
    if (!screen.m_bReady) {
        state.SkipWithError("the desktop did not start");
        return;
    }
    QvUiDesktop& desktop = screen.m_desktop;
    int64_t consumed = 0;
    // One iteration is all 10,000 moves, so the reported time compares directly with the 5 ms
    // goal. Building the screen stays outside it.
    for (auto _ : state) {
        // A sweep across the screen in lines 7 pixels apart, 3 pixels a step,
        // so the highlight changes often and the hint owner follows.
        for (int i = 0; i < MOVES; ++i) {
            // Move 426 is at 1278,0 and move 427 wraps to 1,7, so each line starts at a slightly
            // different x. The last move, 9,999, is at 557,161.
            const int32_t x = (i * 3) % 1280;
            const int32_t y = ((i * 3) / 1280 * 7) % 720;
            consumed += desktop.OnMouseMove(x, y) ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(consumed);
    state.counters["widgets"] = double(screen.m_nWidgets);
    state.counters["moves"] = MOVES;
}
BENCHMARK(BM_Route10000MouseMovesOver2000Widgets)->Unit(benchmark::kMillisecond);

}  // namespace
