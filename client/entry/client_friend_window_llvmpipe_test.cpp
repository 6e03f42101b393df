// The connection window's friend page drawn on llvmpipe with the real fonts
// and pictures of the sample interface: two friends online, one away, the
// second line selected. Judged at what the rules fix (the online rows' names
// reach white, the away row's stays at its grey, the selected line shows the
// selection picture behind it) and compared with the reviewed reference
// testdata/friend_page.ppm over the list, every second pixel each way, each
// channel within 3. The reference is never written by the test run; after a
// reviewed change of the layout, the pictures or the fonts it is made again with
//   QV_FRIEND_PAGE_REFERENCE=$PWD/client/entry/testdata/friend_page.ppm
//   qv_client_entry_tests --gtest_filter='FriendWindowLlvmpipe.*'
// on one line (an absolute path: the test runs in a scratch folder; it then
// writes the picture and is skipped).
#include "game_world.h"
#include "gs_friend_clt.h"
#include "llvmpipe_device.h"
#include "qv_declarations.h"
#include "qv_mem_packet.h"
#include "qvg_device_d3d8.h"
#include "qvui_backend_qv.h"
#include "qvui_desktop.h"
#include "qvui_engine.h"
#include "qvui_font.h"
#include "qvui_image.h"
#include "qvui_listbox.h"
#include "qvui_model_qvimpl.h"
#include "qvui_render_device.h"
#include "ui_main.h"
#include "ui_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using FC = CGameSystemFriendClt;

int FriendChannel(uint32_t rgb, int shift) { return int((rgb >> shift) & 0xFF); }
int FriendBrightest(uint32_t rgb) { return std::max({FriendChannel(rgb, 16), FriendChannel(rgb, 8), FriendChannel(rgb, 0)}); }

class FriendWindowLlvmpipe : public ClientUiLlvmpipeTest {
protected:
    void SetUp() override {
        ClientUiLlvmpipeTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_TRUE(qvDeclareAll());
        // The real fonts: the rows' glyphs carry their colours.
        ASSERT_TRUE(m_desktop->Shutdown());
        ui::SUiBackEnd backEnd;
        ASSERT_TRUE(ui::UiMakeBackEndQv(m_gl.Device(), backEnd));
        ASSERT_TRUE(m_desktop->Init(std::move(backEnd.device), std::move(backEnd.images), std::move(backEnd.fonts),
                                    "ui/", "ui/", "ui/theme/", "ui/start.xml"));
        if (m_desktop->GetFontManager() == nullptr || m_desktop->GetFontManager()->GetDefaultFont() == nullptr)
            GTEST_SKIP() << "the sample start file's font face is not installed";
        m_desktop->SetModelFactory(std::make_unique<ui::QvUiModelFactoryImpl_Qv>(m_gl.Device()));   // the world map's mark
        ASSERT_TRUE(StartRoot()) << m_pLog->Text("\n");
        m_root->ShowLayer(UiMain::LAYER_WORLD);
        m_world = std::make_unique<CGameWorld>();
        m_pFriends = static_cast<CGameSystemFriendClt*>(
            m_world->AddGameSystem("friend", std::make_unique<CGameSystemFriendClt>()));
        ASSERT_NE(m_pFriends, nullptr);
        ASSERT_TRUE(m_pFriends->BindWindow(*m_desktop, nullptr));
    }
    void TearDown() override {
        if (m_pFriends != nullptr) m_pFriends->Shutdown();
        m_world.reset();
        ClientUiLlvmpipeTest::TearDown();
    }
    uint32_t At(int x, int y) const { return m_pixels[size_t(y) * WIDTH + size_t(x)]; }
    // The brightest channel of the brightest pixel in a rectangle.
    int BrightestIn(const ui::SUiRect& r) const {
        int best = 0;
        for (int y = std::max(r.top, 0); y <= std::min(r.bottom, HEIGHT - 1); ++y)
            for (int x = std::max(r.left, 0); x <= std::min(r.right, WIDTH - 1); ++x) best = std::max(best, FriendBrightest(At(x, y)));
        return best;
    }

    std::unique_ptr<CGameWorld> m_world;
    CGameSystemFriendClt* m_pFriends = nullptr;
    std::vector<uint32_t> m_pixels;
};

TEST_F(FriendWindowLlvmpipe, TheFriendPageShowsOnlineAwayAndSelectedRows) {
    qv_base::QvMemPacket written(qv_base::QvMemPacket::MAX_BYTES, 0);
    written.BeginWrite();
    written.WriteValue(uint32_t(3));
    const struct {
        uint64_t id;
        const char* name;
        uint8_t online;
    } rows[] = {{1, "WWWW", 0}, {2, "MMMM", 1}, {3, "XXXX", 1}};
    for (const auto& row : rows) {
        SFriendUser user;
        user.id = row.id;
        user.name = row.name;
        user.relation = SFriendUser::RELATION_FRIEND;
        user.vavudi = row.online;
        user.Serialize(written);
    }
    qv_base::QvMemPacket packet;
    ASSERT_TRUE(packet.LoadData(written.GetBuffer(), written.GetBytePos(), nullptr, 0));
    m_pFriends->OnFriendUpdateAllUser(&packet);
    m_pFriends->OnToggleConnection(1);
    ui::QvUiListBox* list = m_pFriends->GetList(FC::W_LT_FRIENDS);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->getLineCount(), 3);
    ASSERT_EQ(list->GetCellText(0, 0), "XXXX");
    ASSERT_EQ(list->GetCellText(2, 0), "WWWW");
    list->SelectLine(1);
    m_desktop->Update(0);
    ASSERT_TRUE(DrawFrame(m_pixels));

    // The rules at their places: the online names reach white, the away
    // name stays at its grey (glyph edges only darker), and the selected
    // line's ground is the selection picture's, not the list's.
    const ui::SUiRect online = list->GetCell(0, 0)->pWidget->GetRect();
    const ui::SUiRect away = list->GetCell(2, 0)->pWidget->GetRect();
    EXPECT_GE(BrightestIn(online), 0xC8) << "the first online name is not drawn white";
    const int grey = BrightestIn(away);
    EXPECT_LE(grey, 0x8F + 3) << "the away name is drawn brighter than its grey";
    EXPECT_GE(grey, 0x60) << "the away name is not drawn";
    const ui::SUiRect selected = list->GetLineRect(1);
    const ui::SUiRect plain = list->GetLineRect(2);
    const uint32_t selectedGround = At(selected.right - 4, (selected.top + selected.bottom) / 2);
    const uint32_t plainGround = At(plain.right - 4, (plain.top + plain.bottom) / 2);
    EXPECT_FALSE(present_harness::PixelsClose(selectedGround, plainGround, 8))
        << std::hex << "selected " << selectedGround << ", plain " << plainGround;

    // The compared part: the list with its header and three lines.
    const ui::SUiRect whole = list->GetRect();
    const ui::SUiRect area{whole.left, whole.top, whole.right, plain.bottom + 4};
    constexpr int32_t STEP = 2;
    const int32_t cols = (area.right - area.left) / STEP, lines = (area.bottom - area.top) / STEP;
    std::vector<uint32_t> sampled;
    for (int32_t y = 0; y < lines; ++y)
        for (int32_t x = 0; x < cols; ++x) sampled.push_back(At(area.left + x * STEP, area.top + y * STEP));
    if (const char* out = std::getenv("QV_FRIEND_PAGE_REFERENCE")) {
        std::ofstream ppm(out, std::ios::binary);
        ppm << "P6\n" << cols << " " << lines << "\n255\n";
        for (uint32_t p : sampled) ppm << char(p >> 16) << char(p >> 8) << char(p);
        GTEST_SKIP() << "reference written to " << out;
    }
    std::ifstream in(QV_TESTDATA_DIR "/friend_page.ppm", std::ios::binary);
    ASSERT_TRUE(in) << "no reference picture";
    std::string magic;
    int32_t refCols = 0, refLines = 0, depth = 0;
    in >> magic >> refCols >> refLines >> depth;
    in.get();
    ASSERT_EQ(magic, "P6");
    ASSERT_EQ(refCols, cols);
    ASSERT_EQ(refLines, lines);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.size(), size_t(cols) * size_t(lines) * 3);
    int32_t differing = 0;
    for (size_t i = 0; i < sampled.size(); ++i) {
        const uint32_t expected = uint32_t(uint8_t(bytes[i * 3])) << 16 | uint32_t(uint8_t(bytes[i * 3 + 1])) << 8 |
                                  uint8_t(bytes[i * 3 + 2]);
        if (!present_harness::PixelsClose(sampled[i], expected, 3) && differing++ < 5)
            ADD_FAILURE() << "at " << area.left + int32_t(i % size_t(cols)) * STEP << ","
                          << area.top + int32_t(i / size_t(cols)) * STEP << ": " << std::hex << sampled[i]
                          << ", reference " << expected;
    }
    EXPECT_EQ(differing, 0);
}

}  // namespace
