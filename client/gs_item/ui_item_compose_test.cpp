// The compose window on the sample interface (a recording device): the
// recipe list and its colours, the materials with their counts and shading,
// the count buttons, make and make-all series driven by the server's begin
// and end events, a bag change that keeps the choice, cancel and Escape, and
// the window drawn on llvmpipe against a reviewed reference.
#include "ui_item_compose.h"

#include "client_world_layer.h"
#include "game_expression.h"
#include "game_formula.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_harness.h"
#include "gs_llvmpipe_desktop.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_craft_tables.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "gs_item_table.h"
#include "gs_skill_class.h"
#include "gs_skill_container.h"
#include "gs_skill_instance.h"
#include "gs_skill_system.h"
#include "llvmpipe_device.h"
#include "pixel_reference.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_event_remote.h"
#include "qv_mem_packet.h"
#include "qvg_device_d3d8.h"
#include "qvui_desktop.h"
#include "qvui_desktop_test_util.h"
#include "qvui_listbox.h"
#include "qvui_widget.h"
#include "res_language.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace ui_item_compose_test {

constexpr int32_t TAILOR = 500;   // the compose skill, player level 5
constexpr int32_t OTHER_SKILL = 501;
constexpr int32_t HERB = 2501, SILK = 2502, ORE = 2503;
constexpr int32_t PILL = 2001, ROBE = 1201, RING = 1301, SASH = 1401, CAP = 1501, LOST = 9999;

const std::map<std::string, std::string>& Texts() {
    static const std::map<std::string, std::string> texts = {
        {"MSG_COMPOSING_", "Recipes"},
        {"MSG_LIFESKILL_ERROR3", "Not enough materials"},
    };
    return texts;
}
const char* Lookup(const char* key) {
    const auto it = Texts().find(key);
    return it != Texts().end() ? it->second.c_str() : nullptr;
}

class CHost : public CItemClientStandaloneHost {
public:
    CGameUser* GetUser() override { return user; }
    uint32_t NowTick() override { return now; }
    uint32_t GetServerTime() override { return 1700000000; }
    void SystemChat(const std::string& text, int32_t) override { chats.push_back(text); }
    bool CheckPkTarget(const SReleaseParam*, CGameCreature*) override { return true; }
    void ShowCastingBar(int32_t ms) override { bar.push_back("show " + std::to_string(ms)); }
    void SetCastingProgress(float fraction) override { progress = fraction; }
    void FinishCastingBar() override { bar.push_back("finish"); }
    void CancelCastingBar() override { bar.push_back("fail"); }
    CGameUser* user = nullptr;
    uint32_t now = 100000;
    float progress = -1.0f;
    std::vector<std::string> chats, bar;
};

// Records each request's name and recipe id.
class CSender : public qv_base::QvEventRemoteSender {
public:
    CSender() : QvEventRemoteSender(GetServerClientEventSet()) {}
    qv_base::QvMemPacket* GetPacket(qv_base::QvArgWord, const qv_base::QvEventDef*) override {
        packet.BeginWrite();
        return &packet;
    }
    bool Send(qv_base::QvArgWord, const qv_base::QvEventDef* event, qv_base::QvMemPacket* p) override {
        std::string line = event->GetName();
        if (p->GetContentBytes() >= 4) {
            const uint8_t* b = reinterpret_cast<const uint8_t*>(p->GetBuffer()) + 2;
            line += " " + std::to_string(int(b[0] | b[1] << 8));
        }
        sent.push_back(line);
        return true;
    }
    qv_base::QvMemPacket packet{4096, 256};
    std::vector<std::string> sent;
};

class CEscapeSet final : public IUiWorldLayer {
public:
    void RegisterFrame(const char*) override {}
    void AddEscWidget(ui::QvUiWidget* widget) override { widgets.push_back(widget); }
    void RemoveEscWidget(ui::QvUiWidget* widget) override {
        widgets.erase(std::remove(widgets.begin(), widgets.end(), widget), widgets.end());
    }
    std::vector<ui::QvUiWidget*> widgets;
};

struct ComposeWindowTest : gs_harness::GsHarnessTest {
    virtual void OnDesktopStarted() {}
    void SetUp() override {
        GsHarnessTest::SetUp();
        ASSERT_TRUE(StartDesktop(QV_DATA_DIR));
        OnDesktopStarted();
        if (HasFatalFailure() || IsSkipped()) return;
        (void)GetGameExpression();   // the compose check asks the creature's skills
        SetItemTextLookup(&Lookup);
        SetMessageTextLookup(&Lookup);
        SetItemSystem(&lender);
        SetUiWorldLayer(&escape);
        for (int32_t id : {HERB, SILK, ORE}) AddClass(id, true);
        for (int32_t id : {PILL, ROBE, RING, SASH, CAP}) AddClass(id, false);
        // Tailoring recipes by needed level: 5 (at the player's level), 4,
        // 3, 1; one of another skill, one above the player's level, one whose
        // needed count is 0 and one whose product is missing (listed last).
        AddRecipe(1, TAILOR, 5, PILL, {HERB, SILK}, {2, 1});
        AddRecipe(2, TAILOR, 4, ROBE, {SILK}, {5});
        AddRecipe(3, TAILOR, 3, RING, {ORE}, {1});
        AddRecipe(4, TAILOR, 1, SASH, {}, {});
        AddRecipe(5, OTHER_SKILL, 1, CAP, {HERB}, {1});
        AddRecipe(6, TAILOR, 6, CAP, {HERB}, {1});
        AddRecipe(7, TAILOR, 2, CAP, {HERB}, {0});
        AddRecipe(8, TAILOR, 5, LOST, {HERB}, {1});
        GetSkillSystem()->ClearClasses();
        GetSkillSystem()->CreateTables();
        auto skill = std::make_unique<CSkillClass>();
        skill->ID = TAILOR;
        skill->Name = "Tailoring";
        ASSERT_NE(GetSkillSystem()->AddSkillClass(std::move(skill)), nullptr);
        ASSERT_TRUE(Start("item = CGsItemClt"));
        system = GetItemClt(&world);
        ASSERT_NE(system, nullptr);
        host.user = user;
        system->SetHost(&host);
        system->SetRemoteSender(&sender);
        window = system->GetUiCompose();
        ASSERT_NE(window, nullptr) << logText;
        user->GetItems()->InitDefaultBags();
        ASSERT_TRUE(user->GetSkills()->AddSkillById(TAILOR, false));
        user->GetSkills()->GetSkill(TAILOR)->m_cLevel = 5;
    }
    void TearDown() override {
        if (system != nullptr) system->SetHost(nullptr);
        system = nullptr;
        GsHarnessTest::TearDown();
        SetUiWorldLayer(nullptr);
        SetItemSystem(nullptr);
        SetItemTextLookup(nullptr);
        SetMessageTextLookup(nullptr);
        GetSkillSystem()->ClearClasses();
    }
    CItemClass* AddClass(int32_t id, bool countable) {
        auto row = std::make_unique<CItemClass>();
        row->ID = id;
        row->m_Type = countable ? 20 : 3;
        row->m_bCountable = countable;
        row->m_InitCount = countable ? 1 : 0;
        row->m_MaxCount = countable ? 20 : 0;
        row->m_Party = 5;
        row->m_bCanDelete = true;
        row->Name = "Item" + std::to_string(id);
        row->Icon = "icon/head_" + std::to_string(1 + id % 3) + ".tga";
        return classes[id] = lender.AddItemClass(std::move(row));
    }
    void AddRecipe(int32_t id, int32_t skill, int32_t level, int32_t product, std::vector<int32_t> materials,
                   std::vector<int32_t> counts) {
        auto row = std::make_unique<SItemCompose>();
        row->ID = id;
        row->NeedSkill = skill;
        row->NeedSkillLev = level;
        row->Product = product;
        row->Materials = std::move(materials);
        row->MaterialNums = std::move(counts);
        (void)lender.AddComposeRow(std::move(row));
    }
    CItemInstance* Put(int32_t classId, int32_t bag, int32_t row, int32_t column, int32_t count = 1) {
        std::unique_ptr<CItemInstance> item = lender.CreateItem(classId);
        if (!item) return nullptr;
        item->m_Count = uint8_t(count);
        item->m_RuntimeId = ++nextId;
        CItemInstance* raw = item.get();
        return user->GetItems()->AddItemAt(item, bag, row, column, 0) ? raw : nullptr;
    }
    // The server's list of the skill's recipes, as message 1014 brings it.
    void OpenWindow() {
        const std::vector<uint8_t> bytes = {8, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0};
        qv_base::QvMemPacket packet(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
        ASSERT_TRUE(packet.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0));
        system->Event_ComposeList(TAILOR, &packet);
        ASSERT_TRUE(window->IsVisible());
    }
    void Click(ui::QvUiWidget* button) {
        ui::SUiEventArgs args(ui::UI_EVENT_CLICK, 1);
        button->EventLClick.Fire(button, &args);
    }
    std::string Overlay(int32_t material) { return window->GetMaterialButton(material)->GetOverlayText(0).text; }
    int32_t Count() { return system->GetCompose().nCount; }
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        for (int32_t i = 0; i < window->GetList()->getLineCount(); ++i) lines.push_back(window->GetList()->GetCellText(i, 0));
        return lines;
    }

    CGsItem lender;
    std::map<int32_t, CItemClass*> classes;
    CHost host;
    CSender sender;
    CEscapeSet escape;
    CGsItemClt* system = nullptr;
    CUiItemCompose* window = nullptr;
    uint32_t nextId = 5000;
};

// The server opens the window: the recipes the player's level allows, by
// level then id, each coloured by its distance below that level; the other
// skill's, the one above the level and the one needing 0 of a material are
// left out, and the listing ends at the recipe whose product is missing.
TEST_F(ComposeWindowTest, TheListHoldsTheAllowedRecipesColouredByLevel) {
    OpenWindow();
    EXPECT_EQ(system->GetCompose().recipes, (std::vector<int32_t>{4, 3, 2, 1, 8}));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Item1401", "Item1301", "Item1201", "Item2001"}));
    const uint32_t colours[] = {CUiItemCompose::COLOR_FAR_BELOW, 0xFF119911, 0xFF999922, 0xFFF0F011};
    for (int32_t line = 0; line < 4; ++line) {
        SCOPED_TRACE(line);
        EXPECT_EQ(window->GetList()->GetLine(line)->textColor, colours[line]);
    }
    EXPECT_EQ(window->GetTitle()->GetText(), "Tailoring");
    EXPECT_EQ(window->GetFrame()->GetRect().left, 150);
    EXPECT_EQ(window->GetFrame()->GetRect().top, 200);
    EXPECT_EQ(window->GetList()->GetSelection(), (std::vector<int32_t>{0}));
    EXPECT_EQ(window->GetList()->GetColumn(0)->title, "Recipes");
    EXPECT_EQ(window->GetList()->GetColumn(0)->width, 210);
    EXPECT_EQ(std::find(escape.widgets.begin(), escape.widgets.end(), window->GetFrame()) != escape.widgets.end(),
              true);
}

// Materials held twice show "n/need" unshaded and allow a count of 2; the
// count stops at what the bags allow and at 1; a missing material shades
// its button fully and disables both make buttons.
TEST_F(ComposeWindowTest, MaterialsShowTheirCountsAndBoundTheCount) {
    Put(HERB, 0, 0, 0, 4);
    Put(SILK, 0, 0, 1, 2);
    OpenWindow();
    window->GetList()->SelectLine(3);   // the pill: 2 herbs and 1 silk
    EXPECT_EQ(window->GetProductName()->GetText(), "Item2001");
    EXPECT_EQ(window->GetMaterialName(0)->GetText(), "Item2501");
    EXPECT_EQ(window->GetMaterialName(1)->GetText(), "Item2502");
    EXPECT_EQ(window->GetMaterialName(2)->GetText(), "");
    EXPECT_EQ(Overlay(0), "4/2");
    EXPECT_EQ(Overlay(1), "2/1");
    EXPECT_EQ(window->GetMaterialButton(0)->GetCoolDown(), 0.0);
    EXPECT_EQ(window->GetMaterialButton(1)->GetCoolDown(), 0.0);
    EXPECT_EQ(window->GetMaxMakeable(), 2);
    EXPECT_TRUE(window->GetMakeButton()->IsEnabled());
    EXPECT_TRUE(window->GetMakeAllButton()->IsEnabled());
    for (int i = 0; i < 3; ++i) Click(window->GetMoreButton());
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(window->GetCountLabel()->GetText(), "2");
    for (int i = 0; i < 3; ++i) Click(window->GetLessButton());
    EXPECT_EQ(Count(), 1);

    // The silk leaves the bags: the bag event refreshes the window.
    ASSERT_TRUE(user->GetItems()->RemoveItemAt(0, 0, 1, 0));
    EXPECT_EQ(Overlay(1), "0/1");
    EXPECT_EQ(window->GetMaterialButton(1)->GetCoolDown(), 1.0);
    EXPECT_EQ(window->GetMaterialButton(0)->GetCoolDown(), 0.0);
    EXPECT_FALSE(window->GetMakeButton()->IsEnabled());
    EXPECT_FALSE(window->GetMakeAllButton()->IsEnabled());
    // A make forced past the disabled button runs the shared check: its
    // reason goes to the chat and nothing is sent.
    Click(window->GetMakeButton());
    EXPECT_TRUE(sender.sent.empty());
    EXPECT_EQ(host.chats, (std::vector<std::string>{"Not enough materials"}));

    // A recipe without materials allows any count and no material shows.
    window->GetList()->SelectLine(0);
    EXPECT_EQ(window->GetMaxMakeable(), CUiItemCompose::MAX_MAKEABLE);
    EXPECT_EQ(Overlay(0), "");
    EXPECT_TRUE(window->GetMakeButton()->IsEnabled());
}

// Make all for 3: one request, then one more after each successful end; the
// casting bar runs 5000 ms; a make while one runs is ignored.
TEST_F(ComposeWindowTest, MakeAllRunsASeriesThroughTheServersEndEvents) {
    Put(HERB, 0, 0, 0, 6);
    Put(SILK, 0, 0, 1, 5);
    OpenWindow();
    window->GetList()->SelectLine(3);
    Click(window->GetMakeAllButton());
    EXPECT_EQ(Count(), 3);
    EXPECT_EQ(sender.sent, (std::vector<std::string>{"vuv_item_compose 1"}));
    for (int made = 1; made <= 3; ++made) {
        SCOPED_TRACE(made);
        system->Event_ComposeBegin(1);
        Click(window->GetMakeButton());   // composing: nothing
        Click(window->GetMakeAllButton());
        host.now += 2500;
        system->Tick(16);
        EXPECT_FLOAT_EQ(host.progress, 0.5f);
        // The server takes the materials, then ends.
        EXPECT_EQ(user->GetItems()->RemoveItemsByClass(HERB, 2, 0), 2);
        EXPECT_EQ(user->GetItems()->RemoveItemsByClass(SILK, 1, 0), 1);
        system->Event_ComposeEnd(1, 1);
        EXPECT_EQ(Count(), 3 - made);
        EXPECT_EQ(sender.sent.size(), size_t(made < 3 ? made + 1 : 3));
    }
    EXPECT_EQ(host.bar, (std::vector<std::string>{"show 5000", "finish", "show 5000", "finish", "show 5000",
                                                  "finish"}));
    // Stopped: the bar no longer moves.
    host.progress = -1.0f;
    system->Tick(16);
    EXPECT_EQ(host.progress, -1.0f);
}

TEST_F(ComposeWindowTest, AFailedEndStopsTheSeriesAndKeepsTheCount) {
    Put(HERB, 0, 0, 0, 6);
    Put(SILK, 0, 0, 1, 5);
    OpenWindow();
    window->GetList()->SelectLine(3);
    Click(window->GetMoreButton());
    Click(window->GetMoreButton());
    Click(window->GetMakeButton());
    ASSERT_EQ(sender.sent.size(), 1u);
    system->Event_ComposeBegin(1);
    system->Event_ComposeEnd(1, 0);
    EXPECT_EQ(Count(), 3);
    EXPECT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(host.bar.back(), "fail");
    EXPECT_EQ(window->GetCountLabel()->GetText(), "3");
}

// A bag change keeps the chosen recipe and count; Escape hides the window
// without stopping the series, cancel hides it and stops the running one.
TEST_F(ComposeWindowTest, TheChoiceSurvivesBagChangesAndCancelStopsTheCompose) {
    Put(HERB, 0, 0, 0, 6);
    Put(SILK, 0, 0, 1, 5);
    OpenWindow();
    window->GetList()->SelectLine(3);
    Click(window->GetMoreButton());
    ASSERT_EQ(Count(), 2);
    ASSERT_NE(Put(HERB, 0, 1, 0, 3), nullptr);
    // The container's word of the new stack.
    qv_base::qvGetEngineBroadcast()->SendEvent(&g_evbag_item_update, static_cast<void*>(user), int32_t(0), int32_t(1),
                                               int32_t(0), int32_t(3), int32_t(0));
    EXPECT_EQ(window->GetList()->GetSelection(), (std::vector<int32_t>{3}));
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(Overlay(0), "9/2");

    Click(window->GetMakeButton());
    system->Event_ComposeBegin(1);
    window->GetFrame()->Hide();   // what Escape does
    system->Event_ComposeEnd(1, 1);
    EXPECT_EQ(sender.sent, (std::vector<std::string>{"vuv_item_compose 1", "vuv_item_compose 1"}));
    system->Event_ComposeBegin(1);
    OpenWindow();
    Click(window->GetCancelButton());
    EXPECT_FALSE(window->IsVisible());
    EXPECT_EQ(sender.sent.back(), "vuv_item_stop_compose");
}

// The crafting windows stand in the class registry by name, under the game
// widget base, and the registry's factory makes one on the running desktop.
TEST_F(ComposeWindowTest, TheWindowsAreRegisteredByName) {
    for (const char* name : {"CUiItemCompose", "CUiItemSmithing", "CUiItemIdentify", "CUiItemEnchant", "CUiItemFuse", "CUiItemUpdate"}) {
        SCOPED_TRACE(name);
        qv_base::QvClassType* type = qv_base::QvClassType::Find(name);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->GetClassTypeID(), 0);
        EXPECT_EQ(type->GetBase(), &IUiGameWidget::s_classType);
    }
}

// A layout without one of the window's widgets leaves it unmade and says which.
TEST_F(ComposeWindowTest, AMissingWidgetLeavesTheWindowUnmade) {
    ui::QvUiWidget* more = Widget("layWorld.frMake.btMakeRight");
    ASSERT_NE(more, nullptr);
    more->Destroy();
    CUiItemCompose broken(*desktop, *system);
    EXPECT_FALSE(broken.Init());
    EXPECT_NE(logText.find("no widget [layWorld.frMake.btMakeRight]"), std::string::npos) << logText;
    EXPECT_EQ(broken.GetFrame(), nullptr);
}

// The window drawn by the real UI render device on llvmpipe with the fixture
// recipes, read back and compared with the reviewed reference
// testdata/compose_window.ppm (the whole frame, every second pixel each way;
// every channel may differ by 3). The fixture: the pill chosen with 4 herbs
// and no silk, so the silk's button is fully shaded and both make buttons are
// disabled; the test fonts draw no glyphs, so texts show as their boxes. The
// rules are also checked at points; the test never writes the reference.
// After a reviewed change of the layout or the drawing it is made again with
//   QV_COMPOSE_WINDOW_REFERENCE=$PWD/client/gs_item/testdata/compose_window.ppm
//   qv_client_gs_item_tests --gtest_filter='ComposeWindowLlvmpipe.*'
// on one line (an absolute path; the test then writes it and is skipped).
struct ComposeWindowLlvmpipe : gs_harness::LlvmpipeDesktopTest<ComposeWindowTest> {
    std::vector<std::string> TexturePaths() const override { return {"ui/"}; }
    void TearDown() override {
        if (system != nullptr) system->SetHost(nullptr);
        system = nullptr;
        LlvmpipeDesktopTest::TearDown();
    }
};

TEST_F(ComposeWindowLlvmpipe, TheFixtureRecipeDrawsAsTheReferenceShows) {
    classes[HERB]->Icon = classes[SILK]->Icon = "icon/head_1.tga";
    classes[PILL]->Icon = "icon/head_2.tga";
    Put(HERB, 0, 0, 0, 4);
    OpenWindow();
    window->GetList()->SelectLine(3);
    ASSERT_EQ(window->GetMaterialButton(1)->GetCoolDown(), 1.0);
    ASSERT_FALSE(window->GetMakeButton()->IsEnabled());
    (void)desktop->OnMouseMove(0, 0);   // no highlight, no hint
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(m_gl.DrawFrame(0xff000000, [this](qv_graph_dx8::QvgDeviceD3D8&) {
        desktop->Render();
        return true;
    }, pixels));
    const auto at = [&](const ui::QvUiWidget* w, int32_t dx, int32_t dy) {
        const ui::SUiRect r = w->GetRect();
        return pixels[size_t(r.top + dy) * WIDTH + size_t(r.left + dx)] & 0xffffff;
    };
    const auto luma = [](uint32_t p) { return int((p >> 16) & 0xff) + int((p >> 8) & 0xff) + int(p & 0xff); };
    // The herbs' icon drawn plain, the silk's under the full shade: darker at
    // every bright point of the herb's icon drawn the same way.
    int32_t compared = 0, darker = 0;
    const ui::QvUiWidget* herb = window->GetMaterialButton(0);
    const ui::QvUiWidget* silk = window->GetMaterialButton(1);
    for (int32_t dy = 4; dy < 32; dy += 3) {
        for (int32_t dx = 4; dx < 32; dx += 3) {
            if (luma(at(herb, dx, dy)) < 120) continue;
            ++compared;
            if (luma(at(silk, dx, dy)) < luma(at(herb, dx, dy)) - 30) ++darker;
        }
    }
    EXPECT_GT(compared, 10);
    EXPECT_GT(darker, compared * 9 / 10) << "the missing silk's shaded button";

    const ui::SUiRect r = window->GetFrame()->GetRect();
    EXPECT_EQ(r.left, 150);
    EXPECT_EQ(r.top, 200);
    const present_harness::SPixelSamples samples =
        present_harness::SampleRects(pixels, WIDTH, {{r.left, r.top, r.right, r.bottom}}, 2);
    std::string report;
    const auto result = present_harness::CheckReference(samples, QV_CLIENT_GS_ITEM_TESTDATA "/compose_window.ppm",
                                                        "QV_COMPOSE_WINDOW_REFERENCE", 3, report);
    if (result == present_harness::EReference::Written) GTEST_SKIP() << report;
    EXPECT_EQ(result, present_harness::EReference::Match) << report;
}

}  // namespace ui_item_compose_test
