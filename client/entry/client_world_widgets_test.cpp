// The world stage's widgets in the sample layout: every widget the world
// layer, its minimap panel, the minimap host and the presentation look up by
// path is in data/ui/layout/world.xml with the kind the code uses it as, and
// bringing those windows up on the sample interface logs no missing widget,
// so a lookup added without its widget is caught here rather than in a
// player's log.
#include "client_minimap_host.h"

#include "present.h"
#include "present_camera.h"
#include "qv_base.h"
#include "qv_declarations.h"
#include "qv_ini.h"
#include "qvm_camera.h"
#include "qvui_widgetcontainer.h"
#include "ui_layer_world.h"
#include "ui_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

struct SWorldWidget {
    const char* path;
    int32_t type;
};

// The paths the world stage names, with the kind each is used as.
const SWorldWidget WORLD_WIDGETS[] = {
    {"layWorld", ui::UI_TYPE_LAYER},
    // The world layer's system buttons and network status.
    {"layWorld.frSystemButton.cbAttribute", ui::UI_TYPE_BUTTON},
    {"layWorld.frSystemButton.cbMagicWeapon", ui::UI_TYPE_BUTTON},
    {"layWorld.frSystemButton.cbItem", ui::UI_TYPE_BUTTON},
    {"layWorld.frSystemButton.cbTask", ui::UI_TYPE_BUTTON},
    {"layWorld.frSystemButton.cbSystem", ui::UI_TYPE_BUTTON},
    {"layWorld.frSystemButton.cbFriends", ui::UI_TYPE_BUTTON},
    {"layWorld.frSystemButton.cbGuild", ui::UI_TYPE_BUTTON},
    {"layWorld.frSystemButton.lbNetStatus", ui::UI_TYPE_LABEL},
    // The minimap frame: the layer's sun, moon and guide button, the panel's
    // zoom buttons and picture area, the host's review button.
    {"layWorld.frmMiniMap", ui::UI_TYPE_FORM},
    {"layWorld.frmMiniMap.btLevUpGuide", ui::UI_TYPE_BUTTON},
    {"layWorld.frmMiniMap.lbSun", ui::UI_TYPE_LABEL},
    {"layWorld.frmMiniMap.lbNight", ui::UI_TYPE_LABEL},
    {"layWorld.frmMiniMap.btZoomOut", ui::UI_TYPE_BUTTON},
    {"layWorld.frmMiniMap.btZoomIn", ui::UI_TYPE_BUTTON},
    {"layWorld.frmMiniMap.lbMapBg", ui::UI_TYPE_LABEL},
    {"layWorld.frmMiniMap.btReview", ui::UI_TYPE_BUTTON},
    // The strip below it: the panel's switches, the host's position label.
    {"layWorld.frmMap", ui::UI_TYPE_FORM},
    {"layWorld.frmMap.cbMiniMap", ui::UI_TYPE_CHECK_BUTTON},
    {"layWorld.frmMap.btWorldMap", ui::UI_TYPE_BUTTON},
    {"layWorld.frmMap.lbUserPos", ui::UI_TYPE_LABEL},
    // The system-message pane, which the presentation lets the mouse through.
    {"layWorld.lbSysInfoMove", ui::UI_TYPE_LABEL},
    {"layWorld.lbExtendSysInfo", ui::UI_TYPE_LABEL},
    {"layWorld.edbGameInfo", ui::UI_TYPE_EDIT_BOX},
    // The hints.
    {"wgtHint", ui::UI_TYPE_FORM},
    {"wgtHint.edtText", ui::UI_TYPE_EDIT_BOX},
    {"wgtMinimapHint", ui::UI_TYPE_FORM},
    {"wgtMinimapHint.edtText", ui::UI_TYPE_EDIT_BOX},
};

class WorldWidgetsTest : public ClientUiTest {
protected:
    void SetUp() override {
        ClientUiTest::SetUp();
        ASSERT_TRUE(qvDeclareAll());
    }
    void TearDown() override {
        m_host.reset();
        if (m_bPresent) m_present.Shutdown();
        ClientUiTest::TearDown();
    }
    // The presentation's start-up as the client's: widgets found by UiFindWidget.
    [[nodiscard]] bool StartPresent() {
        qv_base::QvBase* base = qv_base::QvBase::GetPublished();
        if (base == nullptr) return false;
        SPresentInitEnv env;
        env.pBroadcast = &base->GetBroadcast();
        env.pUserSettings = &m_settings;
        env.strCommonDir = std::string(QV_DATA_DIR) + "/local/common/";
        env.pStartTimer = [](uint32_t, int32_t, qv_base::QvObject*, int32_t value) { return 100 + value; };
        env.pStopTimer = [](int32_t) {};
        env.pEngineCamera = &m_engineCamera;
        env.pCamera = &m_camera;
        env.pFindWidget = &UiFindWidget;
        m_bPresent = m_present.Init(env);
        return m_bPresent;
    }
    std::string MissingWidgets() const {
        std::string missing;
        for (const std::string& line : m_pLog->Messages())
            if (line.find("Can't find widget") != std::string::npos) missing += line;
        return missing;
    }

    qv_base::QvIni m_settings;
    qv_base::QvCameraGame m_engineCamera;
    CCamera m_camera;
    CPresent m_present;
    bool m_bPresent = false;
    std::unique_ptr<CClientMinimapHost> m_host;
};

TEST_F(WorldWidgetsTest, EveryWidgetTheWorldStageNamesIsInTheSampleLayoutAsItsKind) {
    ASSERT_TRUE(StartRoot());
    for (const SWorldWidget& w : WORLD_WIDGETS) {
        SCOPED_TRACE(w.path);
        ui::QvUiWidget* widget = nullptr;
        ASSERT_TRUE(UiFindWidget(w.path, &widget));
        EXPECT_EQ(widget->GetType(), w.type);
        widget->Release();
    }
}

TEST_F(WorldWidgetsTest, TheWorldStageComesUpOnTheSampleLayoutWithoutAMissingWidget) {
    ASSERT_TRUE(StartRoot()) << MissingWidgets();
    m_root->ShowLayer(UiMain::LAYER_WORLD);
    ASSERT_NE(GetWorldLayer(), nullptr);
    m_host = std::make_unique<CClientMinimapHost>(m_present);
    m_host->Attach();
    ASSERT_TRUE(StartPresent()) << m_pLog->Text("\n");
    EXPECT_EQ(MissingWidgets(), "");
}

// The system-message pane lets the mouse through to the world until it shows:
// the sample layout's pane takes no click of its own.
TEST_F(WorldWidgetsTest, TheSystemMessagePaneTakesNoMouseWhileItIsClear) {
    ASSERT_TRUE(StartRoot());
    m_root->ShowLayer(UiMain::LAYER_WORLD);
    for (const char* path : {"layWorld.lbSysInfoMove", "layWorld.lbExtendSysInfo", "layWorld.edbGameInfo"}) {
        SCOPED_TRACE(path);
        ui::QvUiWidget* widget = W(path);
        ASSERT_NE(widget, nullptr);
        const ui::SUiRect r = widget->GetRect();
        (void)m_desktop->OnMouseMove((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        EXPECT_FALSE(m_desktop->OnMouseDown(ui::QvUiDesktop::BUTTON_LEFT));
        (void)m_desktop->OnMouseUp(ui::QvUiDesktop::BUTTON_LEFT);
    }
}

bool Overlaps(const ui::SUiRect& a, const ui::SUiRect& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// Each window of the world layer that `covered` holds against `areas`: one
// failure per window and area it covers, by name and place. `skip` names the
// ones that cover them by design. The count of windows looked at.
int ExpectNoWindowCovers(ui::QvUiWidget& layer, const std::vector<ui::SUiRect>& areas, const char* what,
                         const std::vector<std::string>& skip) {
    int windows = 0;
    for (ui::QvUiWidget* window : *layer.GetChildren()) {
        const std::string name = window->GetName();
        if (window->GetType() != ui::UI_TYPE_FORM || std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
        ++windows;
        const ui::SUiRect r = window->GetRect();
        for (const ui::SUiRect& area : areas)
            EXPECT_FALSE(Overlaps(r, area)) << name << " (" << r.left << ", " << r.top << ") - (" << r.right << ", "
                                            << r.bottom << ") covers " << what << " at " << area.left << ", "
                                            << area.top;
    }
    return windows;
}

// The windows of the world layer open where they leave every button of the
// bottom row (the shortcut bar, its page buttons and the system buttons)
// free to see and click. The exceptions cover the row by design: the world
// map takes the whole screen until it is closed, and the chat's input strip
// stands over the shortcut row only while a line is typed.
TEST_F(WorldWidgetsTest, NoWorldWindowCoversAButtonOfTheBottomRow) {
    ASSERT_TRUE(StartRoot());
    m_root->ShowLayer(UiMain::LAYER_WORLD);
    ui::QvUiWidget* layer = W("layWorld");
    ui::QvUiWidget* bar = W("layWorld.frSystemButton");
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(bar, nullptr);
    std::vector<ui::SUiRect> buttons;
    // The shown ones: the panel's title bar and close button are hidden parts.
    for (ui::QvUiWidget* child : *bar->GetChildren())
        if (child->GetType() == ui::UI_TYPE_BUTTON && child->IsVisible()) buttons.push_back(child->GetRect());
    ASSERT_EQ(buttons.size(), 19u) << "ten shortcuts, two page buttons and seven system buttons";
    const int windows = ExpectNoWindowCovers(*layer, buttons, "the button", {"frSystemButton", "frmWorldMap", "frChat"});
    EXPECT_GT(windows, 50) << "the world layer's windows were all looked at";
}

// Nor do they cover the target's frame at the top: the creature a player
// talks to, trades with or fights stays in view, its name, life and
// portrait's menu within reach, whichever window its talk or a key opened
// (a shop, the auction, the mail, the settings). Only the world map covers
// it. The video page, outside the layers (the login opens it too), opens
// over the world from the system menu and is held to the same.
TEST_F(WorldWidgetsTest, NoWorldWindowCoversTheTargetFrame) {
    ASSERT_TRUE(StartRoot());
    m_root->ShowLayer(UiMain::LAYER_WORLD);
    ui::QvUiWidget* layer = W("layWorld");
    ui::QvUiWidget* target = W("layWorld.frmTarget");
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(target, nullptr);
    const ui::SUiRect frame = target->GetRect();
    ASSERT_FALSE(frame.IsEmpty());
    const int windows = ExpectNoWindowCovers(*layer, {frame}, "the target frame", {"frmTarget", "frmWorldMap"});
    EXPECT_GT(windows, 50) << "the world layer's windows were all looked at";
    ui::QvUiWidget* video = W("frmVedio");
    ASSERT_NE(video, nullptr);
    EXPECT_FALSE(Overlaps(video->GetRect(), frame)) << "the video page covers the target frame";
}

}  // namespace
