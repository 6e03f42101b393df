// The main shortcut bar drawn on llvmpipe with the real fonts and pictures of
// the sample interface: the first page filled with the four actions and a
// stack of a countable item, the item's slot half covered by the public
// cooldown, the slots' key labels. Compared with the reviewed reference
// testdata/shortcut_main_bar.ppm over the main bar, every second pixel each
// way, each channel within 3. The reference is never written by the test run;
// after a reviewed change of the layout, the pictures or the fonts it is made
// again with
//   QV_SHORTCUT_BAR_REFERENCE=$PWD/client/ui/testdata/shortcut_main_bar.ppm
//   qv_client_ui_tests --gtest_filter='UiShortcutLlvmpipe.*'
// on one line (an absolute path: the test runs in a scratch folder; it then
// writes the picture and is skipped).
#include "game_user.h"
#include "game_world.h"
#include "gs_item_class.h"
#include "gs_item_container.h"
#include "gs_item_system.h"
#include "gs_item_instance.h"
#include "gs_skill_container.h"
#include "llvmpipe_device.h"
#include "pixel_reference.h"
#include "qvg_device_d3d8.h"
#include "qvui_backend_qv.h"
#include "qvui_desktop.h"
#include "qvui_engine.h"
#include "qvui_image.h"
#include "qvui_font.h"
#include "qvui_model_qvimpl.h"
#include "qvui_render_device.h"
#include "ui_key_setting.h"
#include "ui_layer_world.h"
#include "ui_shortcut.h"
#include "ui_test_util.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// The real fonts' library keeps its configuration for the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

constexpr uint16_t STACK_CLASS = 2001;   // the sample's first countable item, icon "ic_2001"
constexpr int STACK_SIZE = 3;
constexpr int ITEM_INDEX = 4;

class UiShortcutLlvmpipe : public ClientUiLlvmpipeTest {
protected:
    void SetUp() override {
        ClientUiLlvmpipeTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        // The real fonts: the key labels and the count are glyphs.
        ASSERT_TRUE(m_desktop->Shutdown());
        ui::SUiBackEnd backEnd;
        ASSERT_TRUE(ui::UiMakeBackEndQv(m_gl.Device(), backEnd));
        ASSERT_TRUE(m_desktop->Init(std::move(backEnd.device), std::move(backEnd.images), std::move(backEnd.fonts),
                                    "ui/", "ui/", "ui/theme/", "ui/start.xml"));
        if (m_desktop->GetFontManager() == nullptr || m_desktop->GetFontManager()->GetDefaultFont() == nullptr)
            GTEST_SKIP() << "the sample start file's font face is not installed";
        m_desktop->SetModelFactory(std::make_unique<ui::QvUiModelFactoryImpl_Qv>(m_gl.Device()));
        ASSERT_TRUE(StartRoot()) << m_pLog->Text("\n");
        m_root->ShowLayer(UiMain::LAYER_WORLD);
        ASSERT_NE(GetWorldLayer(), nullptr);
        m_pBar = &GetWorldLayer()->GetShortcut();
        m_pWorld = new CGameWorld();
        SetGameWorld(m_pWorld);
        m_pUser = m_pWorld->CreateUser();
        ASSERT_NE(m_pUser, nullptr);
        m_pBar->SetUserLookup([this]() { return m_pUser; });
        m_pBar->SetSender([](qv_base::QvMemPacket&) { return true; });
        m_pBar->SetSoundPlayer([](const char*) {});
    }
    void TearDown() override {
        if (m_pBar != nullptr) m_pBar->SetUserLookup(nullptr);
        ClientUiLlvmpipeTest::TearDown();
    }

    CUiShortcut* m_pBar = nullptr;
    CGameWorld* m_pWorld = nullptr;
    CGameUser* m_pUser = nullptr;
};

TEST_F(UiShortcutLlvmpipe, TheFilledMainPageLooksAsItsReference) {
    CGsItem* items = GetItemSystem();
    ASSERT_NE(items, nullptr);
    if (items->FindItemClass(STACK_CLASS) == nullptr) {
        auto row = std::make_unique<CItemClass>();
        row->ID = STACK_CLASS;
        row->Name = "Herb";
        row->Icon = "ic_2001";
        row->m_bCountable = true;
        items->AddItemClass(std::move(row));
    }
    CItemContainer* bags = m_pUser->GetItems();
    ASSERT_NE(bags, nullptr);
    bags->InitDefaultBags();
    auto stackItem = std::make_unique<CItemInstance>(STACK_CLASS);
    stackItem->m_RuntimeId = 9001;
    stackItem->m_Count = STACK_SIZE;
    int32_t bag = 0, row = 0, column = 0;
    ASSERT_TRUE(bags->AddItem(stackItem, &bag, &row, &column));
    ASSERT_TRUE(m_pBar->LoadBlock(std::vector<uint8_t>{0, 0}));
    for (int32_t action = 1; action <= 4; ++action) ASSERT_EQ(m_pBar->AddMiscShortcut(action, 1, action - 1), 1);
    ASSERT_EQ(m_pBar->AddItemShortcut(STACK_CLASS, 1, ITEM_INDEX), 1);
    CSkillContainer* skills = m_pUser->GetSkills();
    ASSERT_NE(skills, nullptr);
    // Half of a two-second public cooldown left: the item's slot is half covered.
    skills->SetPublicCD(2000);
    m_pBar->SetClock([skills]() { return skills->GetPublicCDEnd() - 1000u; });
    // The first and fifth main slots' default keys.
    CUiKeySetting& keys = GetUiKeySetting();
    keys._ClearKeySettingLines();
    keys.ParseKeySettingText("#T\nOne 1 MainShortcut(0)\nFive 5 MainShortcut(4)\nTen 0 MainShortcut(9)\n",
                             key_setting_config_default);
    m_pBar->Event_KeySettingChange();
    m_pBar->SetPage(1);
    m_pBar->Tick(16);

    const SShortcutSlot& stack = m_pBar->MainSlot(0, ITEM_INDEX);
    EXPECT_DOUBLE_EQ(stack.dCoolDown, 0.5);
    EXPECT_DOUBLE_EQ(m_pBar->MainSlot(0, 0).dCoolDown, 0.0) << "actions never cool down";
    ui::QvUiWidget* first = W("layWorld.frSystemButton.btMainShortcut0");
    ui::QvUiWidget* stackButton = W(("layWorld.frSystemButton.btMainShortcut" + std::to_string(ITEM_INDEX)).c_str());
    ui::QvUiWidget* last = W("layWorld.frSystemButton.btMainShortcut9");
    ASSERT_TRUE(first && stackButton && last);
    EXPECT_EQ(first->GetOverlayText(1).text, "1") << "the default key of the first main slot";
    EXPECT_EQ(stackButton->GetOverlayText(1).text, "5");
    EXPECT_EQ(stackButton->GetOverlayText(0).text, std::to_string(STACK_SIZE)) << "the stack's count";
    EXPECT_EQ(last->GetOverlayText(1).text, "") << "an empty slot shows no key";

    std::vector<uint32_t> pixels;
    ASSERT_TRUE(DrawFrame(pixels));
    const ui::SUiRect a = first->GetRect(), b = last->GetRect();
    const present_harness::SPixelRect bar{std::min(a.left, b.left) - 2, std::min(a.top, b.top) - 2,
                                          std::max(a.right, b.right) + 2, std::max(a.bottom, b.bottom) + 2};
    // The cooldown's sweep covers one side of the item's icon: the two
    // halves differ in brightness by more than the icon's own asymmetry.
    const ui::SUiRect s = stackButton->GetRect();
    const auto brightness = [&](int x0, int x1) {
        int sum = 0;
        for (int y = s.top + 4; y < s.bottom - 4; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint32_t p = pixels[size_t(y) * WIDTH + size_t(x)];
                sum += int((p >> 16) & 0xff) + int((p >> 8) & 0xff) + int(p & 0xff);
            }
        return sum;
    };
    const int middle = (s.left + s.right) / 2;
    const int left = brightness(s.left + 3, middle - 1), right = brightness(middle + 2, s.right - 2);
    EXPECT_GT(std::max(left, right), std::min(left, right) * 3 / 2) << left << " against " << right;

    const present_harness::SPixelSamples samples = present_harness::SampleRects(pixels, WIDTH, {bar}, 2);
    std::string report;
    const auto result = present_harness::CheckReference(samples, QV_TESTDATA_DIR "/shortcut_main_bar.ppm",
                                                        "QV_SHORTCUT_BAR_REFERENCE", 3, report);
    if (result == present_harness::EReference::Written) GTEST_SKIP() << report;
    EXPECT_EQ(result, present_harness::EReference::Match) << report;
}

}  // namespace
