// The skill window on a desktop running the sample world and skill layouts
// (pictures recorded by name): its widgets and start state, the trumps page
// from a worn trump's lists, the life-skill rows, the cooldown shades of the
// tick with the mended divisions, the hints (locked, unlearned talent), the
// clicks, drags and requests, the targeting cursors and the input events.
#include "gs_skill_clt_ui.h"

#include "game_cursor.h"
#include "game_formula.h"
#include "gs_item_class.h"
#include "gs_item_equipment.h"
#include "gs_item_system.h"
#include "gs_release_expr.h"
#include "gs_skill_clt_test_util.h"
#include "gs_skill_operator_clt.h"
#include "llvmpipe_device.h"
#include "qvg_device_d3d8.h"
#include "object_action.h"
#include "object_ai.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_ini.h"
#include "qv_script_mgr.h"
#include "qv_test_files.h"
#include "qv_test_log.h"
#include "qv_unicode.h"
#include "qvui_button.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_desktop_test_util.h"
#include "qvui_image_qvimpl.h"
#include "qvui_renderdevice_qvimpl.h"
#include "qvui_progress_bar.h"
#include "qvui_recording_device.h"
#include "qvui_recording_image.h"
#include "qvui_richtext.h"
#include "qvui_richtext_dump.h"
#include "ui_picture_gen_skill.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

using namespace skill_clt_test;

namespace {

// Skills of the trump: seven skills (the last two past the buttons), six
// final skills, twelve talents.
constexpr int32_t SKILL_BASE = 500;
constexpr int32_t FINAL_BASE = 520;
constexpr int32_t TALENT_BASE = 540;
constexpr int32_t LOCKED = SKILL_BASE + 1;    // ActiveLevel above the trump's
constexpr int32_t PASSIVE = SKILL_BASE + 2;
constexpr int32_t GROUND = 560;               // aimed at the ground, range 100
constexpr int32_t LIFE_BASE = 570;            // three life skills
constexpr int32_t TRUMP = 4001;
constexpr int32_t SUB = 4002;
constexpr int32_t TRUMP_LEVEL = 5;

const std::map<std::string, std::string>& WindowTexts() {
    static const std::map<std::string, std::string> texts = {
        {"font_title", "fntTitle"}, {"font_s_17", "17"}, {"font_s_18", "18"}, {"msg_level", "Level"},
        {"MSG_TRUMP_NEED_LEV", "Needs %s at level %d"}, {"MSG_LEVEL_SHOW", "L%d %.0f%%"},
        {"MSG_LIFESKILL_DEL", "Forget it? %s %d"}, {"msg_energy", "Energy"}, {"MSG_RELEASE", "Instant"},
    };
    return texts;
}
const char* WindowText(const char* key) {
    const auto it = WindowTexts().find(key);
    return it != WindowTexts().end() ? it->second.c_str() : key;
}

// Every picture loads, recorded by its name.
class CNamedImages final : public ui::IUiImageFactory {
public:
    ui::IUiImage* CreateImage() override { return nullptr; }
    ui::IUiImage* LoadImage(const char* name) override {
        auto* image = new ui::QvUiRecordingImage(name);
        image->AddRef();
        return image;
    }
};

// A desktop running the sample world layout and the skill window's layout
// (or a copy of it with lines left out), from a scratch interface folder.
class CSkillWindowDesktop {
public:
    bool Start(const std::vector<std::string>& dropLines = {}) {
        if (!qv_base::qvSetDefaultCodePage("GBK")) return false;
        qv_base::QvIni ini;
        if (!ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = false\n") || !m_scripts.Init(&ini)) return false;
        std::filesystem::create_directories(m_dir / "layout");
        std::filesystem::copy_file(QV_DATA_DIR "/ui/layout/world.xml", m_dir / "layout/world.xml");
        std::ifstream in(QV_DATA_DIR "/ui/layout/skill.xml", std::ios::binary);
        std::ofstream out(m_dir / "layout/skill.xml", std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            bool drop = false;
            for (const std::string& name : dropLines) drop = drop || line.find("Name=\"" + name + "\"") != std::string::npos;
            if (!drop) out << line << "\n";
        }
        out.close();
        m_desktop = std::make_unique<ui::QvUiDesktop>();
        m_desktop->SetScriptManager(&m_scripts);
        m_desktop->SetClock(&m_clock);
        const std::string start = m_dir / "start.xml";
        const char* const text =
            "<Ui>\n"
            "  <Config><Fonts><Font TextFace=\"Test Sans\" Name=\"fntDefault\" Size=\"12\" RenderSize=\"16\"/>"
            "<Font TextFace=\"Test Sans\" Name=\"fntTitle\" Size=\"16\" RenderSize=\"20\"/></Fonts></Config>\n"
            "  <Loader><File Name=\"layout/world.xml\"/><File Name=\"layout/skill.xml\"/></Loader>\n"
            "</Ui>\n";
        if (!qv_test::WriteFile(start, text)) return false;
        const std::string ui = m_dir.Path().string() + "/";
        return m_desktop->Init(std::make_unique<ui::QvUiRecordingDevice>(), std::make_unique<CNamedImages>(),
                               std::make_unique<ui::QvUiTestFontManager>(), ui.c_str(), "",
                               QV_DATA_DIR "/ui/theme/", start.c_str());
    }
    // The same layouts again on another render device and picture factory.
    bool Restart(std::unique_ptr<ui::IUiRenderDevice> device, std::unique_ptr<ui::IUiImageFactory> images) {
        if (!m_desktop || !m_desktop->Shutdown()) return false;
        const std::string ui = m_dir.Path().string() + "/";
        const std::string start = m_dir / "start.xml";
        return m_desktop->Init(std::move(device), std::move(images), std::make_unique<ui::QvUiTestFontManager>(),
                               ui.c_str(), "", QV_DATA_DIR "/ui/theme/", start.c_str());
    }
    void Stop() {
        if (m_desktop && m_desktop->GetState() == ui::QvUiDesktop::dsRun) (void)m_desktop->Shutdown();
    }
    ~CSkillWindowDesktop() {
        if (m_desktop && m_desktop->GetState() == ui::QvUiDesktop::dsRun) (void)m_desktop->Shutdown();
        m_desktop.reset();
        m_scripts.Shutdown();
    }
    ui::QvUiDesktop& Get() { return *m_desktop; }

private:
    qv_base::QvSteppedClock m_clock{100000, 0};
    qv_base::QvScriptMgr m_scripts;
    qv_test::ScratchDir m_dir{"skill_window_desktop"};
    std::unique_ptr<ui::QvUiDesktop> m_desktop;
};

std::string ImageName(ui::QvUiWidget* button) {
    auto* plain = dynamic_cast<ui::QvUiButton*>(button);
    ui::IUiImage* image = plain != nullptr ? plain->GetNormalImage() : nullptr;
    return image != nullptr ? image->GetName() : std::string();
}

struct SkillWindowTest : SkillCltTest {
    void SetUp() override {
        ASSERT_TRUE(desktop.Start(DroppedLines()));
        SetItemSystem(&items);
        SetMessageTextLookup(&WindowText);
        GetSkillSystem()->SetClock(&skillClock);
        SkillCltTest::SetUp();
        window = system.GetUiSkill();
        ASSERT_NE(window, nullptr);
        MakeRows();
        user->GetAttr().Level = 30;
    }
    void TearDown() override {
        SkillCltTest::TearDown();
        GetSkillSystem()->SetClock(nullptr);
        SetMessageTextLookup(nullptr);
        SetItemSystem(nullptr);
    }
    virtual std::vector<std::string> DroppedLines() const { return {}; }

    CSkillClass* Skill(int32_t id, int32_t activeLevel = 0) {
        CSkillClass* row = AddRow(id, 2, 1, 0);
        row->Icon = "ic_" + std::to_string(id);
        row->ActiveLevel = activeLevel;
        row->UseMp = ReleaseCompile("10");
        return row;
    }
    void MakeRows() {
        for (int32_t i = 0; i < 7; ++i) Skill(SKILL_BASE + i, i == 1 ? TRUMP_LEVEL + 1 : 0);
        GetSkillSystem()->FindSkillClass(PASSIVE)->IsPassive = true;
        for (int32_t i = 0; i < 6; ++i) Skill(FINAL_BASE + i);
        for (int32_t i = 0; i < 12; ++i) {
            CSkillClass* row = Skill(TALENT_BASE + i, i == 5 ? TRUMP_LEVEL + 2 : 0);
            row->IsTalent = true;
            row->IsPassive = true;
            row->SkillMaxLevel = 5;
        }
        Skill(GROUND)->m_ReleaseParam.TargetType = 2;
        for (int32_t i = 0; i < 3; ++i) {
            CSkillClass* row = AddRow(LIFE_BASE + i, 3 + i, 0, 0);
            row->Name = "Craft" + std::to_string(i);
            row->Icon = "ic_life" + std::to_string(i);
        }
        auto trump = std::make_unique<CItemClass>();
        trump->ID = TRUMP;
        trump->m_Type = 1;
        trump->Name = "Azure Blade";
        trump->Icon = "ic_trump";
        trump->Desc = "A blade of the tests";
        for (int32_t i = 0; i < 7; ++i) trump->arrTrumpSkills.push_back(SKILL_BASE + i);
        for (int32_t i = 0; i < 6; ++i) trump->arrTrumpFinalSkills.push_back(FINAL_BASE + i);
        for (int32_t i = 0; i < 12; ++i) trump->arrTrumpTalents.push_back(TALENT_BASE + i);
        trump->arrTrumpSkills.push_back(GROUND);
        items.AddItemClass(std::move(trump));
        auto sub = std::make_unique<CItemClass>();
        sub->ID = SUB;
        sub->m_Type = 2;
        sub->Name = "Spirit Bell";
        items.AddItemClass(std::move(sub));
    }
    // Wears the trump in slot 0 (level 5; talent 0 at level 3) without its effects.
    CItemInstance* WearTrump() {
        std::unique_ptr<CItemInstance> item = items.CreateItem(TRUMP);
        EXPECT_NE(item, nullptr);
        item->m_Level = TRUMP_LEVEL;
        item->m_RuntimeId = 77;
        item->m_TalentIds = {uint16_t(TALENT_BASE)};
        item->m_TalentLevels = {3};
        CItemInstance* raw = item.get();
        user->GetEquipments()->PutInSlot(0, std::move(item), false, false, false);
        return raw;
    }
    void Learn(std::initializer_list<int32_t> ids) {
        for (int32_t id : ids) ASSERT_TRUE(user->GetSkills()->AddSkillById(id, false)) << id;
    }
    ui::SUiEventArgs* NoArgs() { return nullptr; }
    std::string HintDump(ui::QvUiWidget* widget) {
        const ui::QvUiRichText* hint = widget->GetHintRichText();
        return hint != nullptr ? ui::DumpRichText(*hint) : std::string();
    }
    SACAttack* QueuedAttack() const {
        const auto& queue = user->GetAi()->GetQueue();
        return queue.empty() ? nullptr : dynamic_cast<SACAttack*>(queue.back());
    }

    CSkillWindowDesktop desktop;
    CGsItem items;
    qv_base::QvSteppedClock skillClock{100000, 0};
    CUiSkill* window = nullptr;
};

TEST_F(SkillWindowTest, InitBindsEveryWidgetAndStartsHiddenOnTheTrumpsPage) {
    ASSERT_NE(window->GetFrame(), nullptr);
    EXPECT_NE(window->GetTrumpsPage(), nullptr);
    EXPECT_NE(window->GetOtherPage(), nullptr);
    for (int32_t i = 0; i < CUiSkill::WEAPON_BUTTONS; ++i) ASSERT_NE(window->GetWeaponButton(i), nullptr) << i;
    for (int32_t i = 0; i < CUiSkill::SKILL_BUTTONS; ++i) ASSERT_NE(window->GetSkillButton(i), nullptr) << i;
    for (int32_t i = 0; i < CUiSkill::FINAL_BUTTONS; ++i) ASSERT_NE(window->GetFinalButton(i), nullptr) << i;
    for (int32_t i = 0; i < CUiSkill::TALENT_BUTTONS; ++i) ASSERT_NE(window->GetTalentButton(i), nullptr) << i;
    EXPECT_NE(window->GetDescription(), nullptr);
    EXPECT_NE(window->GetPointsLabel(), nullptr);
    for (int32_t i = 0; i < CUiSkill::LIFE_ROWS; ++i) {
        EXPECT_NE(window->GetLifeIcon(i), nullptr);
        EXPECT_NE(window->GetLifeName(i), nullptr);
        EXPECT_NE(window->GetLifeBar(i), nullptr);
        EXPECT_NE(window->GetForgetButton(i), nullptr);
    }
    EXPECT_FALSE(window->IsVisible());
    EXPECT_TRUE(window->GetWeaponButton(0)->IsChecked());
    EXPECT_FALSE(window->GetWeaponButton(1)->IsChecked());
    EXPECT_TRUE(window->GetTrumpsPage()->TestFlag(ui::Flag::Show, false));
    EXPECT_FALSE(window->GetOtherPage()->TestFlag(ui::Flag::Show, false));
    // The page buttons switch the pages; another widget changes nothing.
    window->OnPageClick(window->GetForgetButton(0), NoArgs());
    EXPECT_TRUE(window->GetTrumpsPage()->TestFlag(ui::Flag::Show, false));
    ui::QvUiWidget* other = nullptr;
    ASSERT_TRUE(desktop.Get().FindWidget("layWorld.frmSkill.btnOtherSkills", &other));
    window->OnPageClick(other, NoArgs());
    EXPECT_FALSE(window->GetTrumpsPage()->TestFlag(ui::Flag::Show, false));
    EXPECT_TRUE(window->GetOtherPage()->TestFlag(ui::Flag::Show, false));
    other->Release();
}

struct SkillWindowMissingTest : SkillWindowTest {
    std::vector<std::string> DroppedLines() const override { return {"btnSkill3", "edtDesc", "prgOtherSkill2"}; }
};

TEST_F(SkillWindowMissingTest, MissingWidgetIsLoggedByPathAndTheWindowWorksWithout) {
    for (const char* path : {"layWorld.frmSkill.frmTrumps.labSkills.btnSkill3", "layWorld.frmSkill.frmTrumps.edtDesc",
                             "layWorld.frmSkill.frmOtherSkills.prgOtherSkill2"})
        EXPECT_NE(logText.find(path), std::string::npos) << path;
    EXPECT_EQ(window->GetSkillButton(2), nullptr);
    EXPECT_EQ(window->GetDescription(), nullptr);
    WearTrump();
    Learn({SKILL_BASE, LIFE_BASE, LIFE_BASE + 1});
    window->Show();
    window->Tick();
    EXPECT_TRUE(window->IsVisible());
    EXPECT_EQ(CUiSkill::RowOf(window->GetSkillButton(3))->ID, SKILL_BASE + 3);
    EXPECT_EQ(window->GetLifeName(1)->GetText(), "Craft1");
}

TEST_F(SkillWindowTest, TrumpPageShowsTheFirstButtonsWorthOfEachList) {
    CItemInstance* trump = WearTrump();
    trump->m_TalentIds.push_back(uint16_t(TALENT_BASE + 1));
    trump->m_TalentLevels.push_back(0);
    window->Show();
    ASSERT_TRUE(window->IsVisible());
    struct Case {
        ui::QvUiWidget* button;
        int32_t row;          // 0: empty
        uint32_t flags;       // of 0x1600
        const char* overlay;  // talents only
    };
    const Case cases[] = {
        {window->GetSkillButton(0), SKILL_BASE, CUiSkill::FLAG_HINT_DRAG, nullptr},
        {window->GetSkillButton(1), LOCKED, CUiSkill::FLAG_HINT, nullptr},     // locked: hint only
        {window->GetSkillButton(2), PASSIVE, CUiSkill::FLAG_HINT, nullptr},    // passive: hint only
        {window->GetSkillButton(4), SKILL_BASE + 4, CUiSkill::FLAG_HINT_DRAG, nullptr},
        {window->GetFinalButton(4), FINAL_BASE + 4, CUiSkill::FLAG_HINT, nullptr},   // passive? no: final skills are active
        {window->GetTalentButton(0), TALENT_BASE, CUiSkill::FLAG_HINT, "3"},
        {window->GetTalentButton(1), TALENT_BASE + 1, CUiSkill::FLAG_HINT, ""},   // level 0: no number
        {window->GetTalentButton(9), TALENT_BASE + 9, CUiSkill::FLAG_HINT, ""},
    };
    GetSkillSystem()->FindSkillClass(FINAL_BASE + 4)->IsPassive = true;
    window->Refresh();
    for (const Case& c : cases) {
        ASSERT_NE(c.button, nullptr);
        SCOPED_TRACE(c.button->GetPath());
        ASSERT_NE(CUiSkill::RowOf(c.button), nullptr);
        EXPECT_EQ(CUiSkill::RowOf(c.button)->ID, c.row);
        EXPECT_EQ(c.button->GetFlag() & CUiSkill::FLAG_HINT_DRAG, c.flags);
        EXPECT_EQ(ImageName(c.button), "ic_" + std::to_string(c.row));
        EXPECT_EQ(c.button->GetBackgroundImage() != nullptr ? c.button->GetBackgroundImage()->GetName() : "", "ky_007");
        if (c.overlay != nullptr) {
            EXPECT_EQ(c.button->GetOverlayText(0).text, c.overlay);
        }
    }
    EXPECT_EQ(window->GetTalentButton(0)->GetOverlayText(0).color, CUiSkill::TALENT_LEVEL_COLOR);
    // The sixth and seventh skill, the sixth final skill and talents 11, 12 find no button.
    for (int32_t i = 0; i < CUiSkill::SKILL_BUTTONS; ++i)
        EXPECT_LT(CUiSkill::RowOf(window->GetSkillButton(i))->ID, SKILL_BASE + 5);
    EXPECT_EQ(window->GetDescription()->GetText(), "A blade of the tests");
    EXPECT_EQ(window->GetPointsLabel()->GetText(), std::to_string(trump->GetFreeTalentPoints()));
    EXPECT_EQ(window->GetPointsLabel()->GetTextColor(), CUiSkill::POINTS_COLOR);
    EXPECT_EQ(ImageName(window->GetWeaponButton(0)), "ic_trump");
    EXPECT_NE(window->GetWeaponButton(0)->GetFlag() & CUiSkill::FLAG_HINT, 0u);
    EXPECT_EQ(window->GetWeaponButton(1)->GetFlag() & CUiSkill::FLAG_HINT, 0u);
}

TEST_F(SkillWindowTest, EmptyWeaponSlotEmptiesTheListsButKeepsThePoints) {
    CItemInstance* trump = WearTrump();
    window->Show();
    const std::string points = window->GetPointsLabel()->GetText();
    ASSERT_EQ(points, std::to_string(trump->GetFreeTalentPoints()));
    window->OnWeaponClick(window->GetWeaponButton(1), NoArgs());
    EXPECT_FALSE(window->GetWeaponButton(0)->IsChecked());
    EXPECT_TRUE(window->GetWeaponButton(1)->IsChecked());
    for (int32_t i = 0; i < CUiSkill::SKILL_BUTTONS; ++i) {
        EXPECT_EQ(CUiSkill::RowOf(window->GetSkillButton(i)), nullptr);
        EXPECT_EQ(window->GetSkillButton(i)->GetFlag() & CUiSkill::FLAG_HINT_DRAG, 0u);
        EXPECT_EQ(ImageName(window->GetSkillButton(i)), "");
    }
    EXPECT_EQ(CUiSkill::RowOf(window->GetTalentButton(0)), nullptr);
    EXPECT_EQ(window->GetTalentButton(0)->GetOverlayText(0).text, "");
    EXPECT_EQ(window->GetDescription()->GetText(), "");
    EXPECT_EQ(window->GetPointsLabel()->GetText(), points);
    window->OnWeaponClick(window->GetWeaponButton(0), NoArgs());
    EXPECT_EQ(CUiSkill::RowOf(window->GetSkillButton(0))->ID, SKILL_BASE);
}

TEST_F(SkillWindowTest, LifeSkillRowsShowTheFirstTwoWithProficiency) {
    Learn({LIFE_BASE, LIFE_BASE + 1, LIFE_BASE + 2, SKILL_BASE});
    CSkillInstance* first = user->GetSkills()->GetSkill(LIFE_BASE);
    first->m_cLevel = 2;
    first->m_wExp = 250;
    user->GetSkills()->GetSkill(LIFE_BASE + 1)->m_cLevel = 7;
    user->GetSkills()->GetSkill(LIFE_BASE + 1)->m_wExp = 2000;   // over its maximum of 1700
    window->Refresh();
    EXPECT_EQ(window->GetLifeName(0)->GetText(), "Craft0");
    EXPECT_DOUBLE_EQ(window->GetLifeBar(0)->GetValue(), 0.5);
    EXPECT_EQ(window->GetLifeBar(0)->GetText(), "L2 50%");
    EXPECT_EQ(ImageName(window->GetLifeIcon(0)), "ic_life0");
    EXPECT_EQ(window->GetLifeIcon(0)->GetFlag() & CUiSkill::FLAG_LIFE_ICON, CUiSkill::FLAG_LIFE_ICON);
    EXPECT_TRUE(window->GetForgetButton(0)->IsEnabled());
    EXPECT_EQ(window->GetLifeName(1)->GetText(), "Craft1");
    EXPECT_DOUBLE_EQ(window->GetLifeBar(1)->GetValue(), 1.0);
    // Forgetting the first: the rows move up, the second row empties.
    ASSERT_TRUE(user->GetSkills()->RemoveUnsavedSkill(LIFE_BASE));
    ASSERT_TRUE(user->GetSkills()->RemoveUnsavedSkill(LIFE_BASE + 2));
    window->Refresh();
    EXPECT_EQ(window->GetLifeName(0)->GetText(), "Craft1");
    EXPECT_EQ(window->GetLifeName(1)->GetText(), "");
    EXPECT_EQ(window->GetLifeBar(1)->GetValue(), 0.0);
    EXPECT_FALSE(window->GetForgetButton(1)->IsEnabled());
    EXPECT_EQ(window->GetLifeIcon(1)->GetFlag() & CUiSkill::FLAG_LIFE_ICON, 0u);
    struct Case {
        int32_t level, max;
    };
    for (const Case& c : {Case{0, 300}, Case{1, 300}, Case{2, 500}, Case{3, 750}, Case{4, 1200}, Case{5, 1500}, Case{9, 1900}})
        EXPECT_EQ(CUiSkill::MaxProficiency(c.level), c.max) << c.level;
}

TEST_F(SkillWindowTest, ForgetAsksAndSendsTheRowsSkill) {
    Learn({LIFE_BASE + 1});
    window->Refresh();
    window->OnForgetClick(window->GetForgetButton(1), NoArgs());   // an empty row
    EXPECT_TRUE(host.questions.empty());
    window->OnForgetClick(window->GetForgetButton(0), NoArgs());
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0], "Forget it? %s %d");   // shown as it is, never formatted
    EXPECT_TRUE(sender.sent.empty());
    host.ok();
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.sent[0], "vuv_skill_remove");
    // The server's side of the set reads the id back.
    struct CRemoveReader : qv_base::QvObject {
        void OnRemove(int16_t id) { ids.push_back(id); }
        std::vector<int16_t> ids;
    } reader;
    broadcast.AddListener(&g_evvuv_skill_remove, &reader, &CRemoveReader::OnRemove);
    qv_base::QvEventSet* set = sender.GetEventSet();
    const uint8_t side = set->GetSide();
    set->SetSide(1);
    qv_base::QvMemPacket in = Reading(sender.packets[0]);
    EXPECT_TRUE(sender.ReceiveEvent(&in, nullptr));
    set->SetSide(side);
    EXPECT_EQ(reader.ids, (std::vector<int16_t>{int16_t(LIFE_BASE + 1)}));
    // An answer after the window went sends nothing.
    {
        CUiSkill gone(&system);
        ASSERT_TRUE(gone.Init());
        gone.Refresh();
        gone.OnForgetClick(gone.GetForgetButton(0), NoArgs());
    }
    ASSERT_EQ(host.questions.size(), 2u);
    host.ok();
    EXPECT_EQ(sender.sent.size(), 1u);
}

// The tick's cooldown values, by the rule and its mends: a length of 0 shades nothing.
TEST_F(SkillWindowTest, CooldownShadesFollowTheRuleAndNeverDivideByZero) {
    WearTrump();
    Learn({SKILL_BASE, LOCKED, SKILL_BASE + 3});
    CSkillContainer* skills = user->GetSkills();
    GetSkillSystem()->FindSkillClass(SKILL_BASE)->m_ReleaseParam.CDTime = ReleaseCompile("4000");
    window->Show();
    struct Case {
        const char* name;
        uint32_t skillEnd;      // ms after now of both skills' ends (SKILL_BASE + 3 has no cooldown length)
        int32_t publicLength;   // -1: none running
        uint32_t later;         // ms the window's clock is ahead of the public cooldown's start
        double cooling;         // SKILL_BASE (cooldown 4000)
        double serverSet;       // SKILL_BASE + 3
    };
    const Case cases[] = {
        {"ready", 0, -1, 0, 0.0, 0.0},
        {"half of its cooldown; an end without a length", 2000, -1, 0, 0.5, 0.0},
        {"public half", 0, 2000, 1000, 0.5, 0.5},
        {"public of no length", 0, 0, 0, 0.0, 0.0},
        {"public over", 0, 2000, 3000, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.now = skillClock.TickMs();
        for (int32_t id : {SKILL_BASE, SKILL_BASE + 3})
            skills->GetSkill(id)->m_dwCDEnd = c.skillEnd != 0 ? host.now + c.skillEnd : 0;
        skills->SetPublicCD(c.publicLength > 0 ? c.publicLength : 0);
        if (c.publicLength < 0) skills->SetPublicCD(-int32_t(skillClock.TickMs()));   // an end of 0: none
        host.now += c.later;
        window->Tick();
        EXPECT_DOUBLE_EQ(window->GetSkillButton(0)->GetCoolDown(), c.cooling);
        EXPECT_DOUBLE_EQ(window->GetSkillButton(3)->GetCoolDown(), c.serverSet);
        EXPECT_DOUBLE_EQ(window->GetSkillButton(1)->GetCoolDown(), 1.0);   // locked: fully shaded
        EXPECT_DOUBLE_EQ(window->GetSkillButton(2)->GetCoolDown(), 0.0);   // not learned
        EXPECT_DOUBLE_EQ(window->GetTalentButton(5)->GetCoolDown(), 1.0);  // talent above the trump
        EXPECT_DOUBLE_EQ(window->GetTalentButton(0)->GetCoolDown(), 0.0);
    }
    // Hidden, the shades are left as they are.
    window->Hide();
    desktop.Get().Update(1000);
    window->GetSkillButton(0)->SetCoolDown(0.25);
    window->Tick();
    EXPECT_DOUBLE_EQ(window->GetSkillButton(0)->GetCoolDown(), 0.25);
}

TEST_F(SkillWindowTest, SkillWithoutItsTrumpIsShadedAndLoggedOnce) {
    WearTrump();
    Learn({SKILL_BASE});
    window->Show();
    // The trump comes off while its buttons still show.
    std::unique_ptr<CItemInstance> off = user->GetEquipments()->RemoveFromSlot(0, false, false, false);
    logText.clear();
    for (int i = 0; i < 3; ++i) window->Tick();
    EXPECT_DOUBLE_EQ(window->GetSkillButton(0)->GetCoolDown(), 1.0);
    const size_t first = logText.find("\"pWeapon\"");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(logText.find("\"pWeapon\"", first + 1), std::string::npos);
    items.DeleteItem(off);
}

TEST_F(SkillWindowTest, HintsOfLockedUnlearnedAndMissingSkills) {
    WearTrump();
    Learn({SKILL_BASE, LOCKED});
    window->Show();
    window->OnSkillHint(window->GetSkillButton(1), NoArgs());
    EXPECT_EQ(HintDump(window->GetSkillButton(1)),
              "L1: text \"Skill501\" font \"fntTitle\" size 17 color ff77aa00\n"
              "L2: text \"Needs Azure Blade at level 6\" font - size - color ffe01111\n");
    window->OnSkillHint(window->GetSkillButton(0), NoArgs());
    EXPECT_EQ(HintDump(window->GetSkillButton(0)).rfind("L1: text \"Skill500\" font \"fntTitle\" size 18", 0), 0u);
    // A skill the user lacks shows no hint.
    window->OnSkillHint(window->GetSkillButton(3), NoArgs());
    EXPECT_EQ(HintDump(window->GetSkillButton(3)), "");
    // An unlearned talent: its level-0 tooltip, the user's skills as before.
    const size_t held = user->GetSkills()->GetSkills().size();
    window->OnTalentHint(window->GetTalentButton(2), NoArgs());
    EXPECT_EQ(HintDump(window->GetTalentButton(2)),
              "L1: text \"Skill542\" font \"fntTitle\" size 18 color ff77aa00\n"
              "L2: text \"Level 0/5\" font - size - color ffe0e0e0\n");
    EXPECT_EQ(user->GetSkills()->GetSkills().size(), held);
    EXPECT_EQ(user->GetSkills()->GetSkill(TALENT_BASE + 2), nullptr);
    // A talent above the trump's level: the locked hint.
    window->OnTalentHint(window->GetTalentButton(5), NoArgs());
    EXPECT_NE(HintDump(window->GetTalentButton(5)).find("Needs Azure Blade at level 7"), std::string::npos);
}

TEST_F(SkillWindowTest, ClicksDragsAndTalentRequests) {
    WearTrump();
    Learn({SKILL_BASE, SKILL_BASE + 3, LIFE_BASE});
    window->Show();
    host.selected = wolf->GetId();
    window->OnSkillClick(window->GetSkillButton(0), NoArgs());
    ASSERT_NE(QueuedAttack(), nullptr);
    EXPECT_EQ(QueuedAttack()->m_wId, SKILL_BASE);
    user->GetAi()->Clear();
    window->OnSkillClick(window->GetSkillButton(2), NoArgs());   // not learned: nothing
    EXPECT_EQ(QueuedAttack(), nullptr);
    window->OnSkillDragBegin(window->GetSkillButton(3), NoArgs());
    window->OnSkillDragBegin(window->GetSkillButton(4), NoArgs());   // not learned
    window->OnTalentDragBegin(window->GetTalentButton(1), NoArgs());
    window->OnLifeSkillDragBegin(window->GetLifeIcon(0), NoArgs());
    window->OnLifeSkillDragBegin(window->GetLifeIcon(1), NoArgs());   // empty row
    EXPECT_EQ(host.drags, (std::vector<int32_t>{SKILL_BASE + 3, TALENT_BASE + 1, LIFE_BASE}));
    // Talents: the trump's slot and the talent; a locked one sends nothing.
    window->OnTalentClick(window->GetTalentButton(1), NoArgs());
    window->OnTalentClick(window->GetTalentButton(5), NoArgs());
    EXPECT_EQ(host.talentSends, (std::vector<std::pair<int32_t, int32_t>>{{0, TALENT_BASE + 1}}));
}

TEST_F(SkillWindowTest, ToggleMagicWeaponFlipsOnPressAndButtonOnly) {
    struct Case {
        int32_t trigger;
        bool visibleAfter;
    };
    const Case cases[] = {{2, false}, {1, true}, {2, true}, {4, false}, {4, true}, {1, false}};
    for (const Case& c : cases) {
        broadcast.SendEvent(&g_evToggleMagicWeapon, c.trigger);
        desktop.Get().Update(1000);   // a fade-out ends
        EXPECT_EQ(window->IsVisible(), c.visibleAfter) << c.trigger;
    }
}

// The ground cursor's look, and clicks and releases with each targeting cursor.
TEST_F(SkillWindowTest, TargetingCursorsAndMouseButtons) {
    Learn({GROUND});
    CSkillOperator_Clt* op = system.GetOperator();
    const float ux = user->GetPos().x, uy = user->GetPos().y;
    host.hasGround = true;
    struct LookCase {
        float dx;
        int32_t cursor;
    };
    op->m_nGroundSkillId = GROUND;
    host.cursorType = game_cursor_aoe;
    for (const LookCase& c : {LookCase{100.0f, game_cursor_cannotaoe}, LookCase{99.0f, game_cursor_aoe},
                              LookCase{150.0f, game_cursor_cannotaoe}}) {
        host.ground[0] = ux + c.dx;
        host.ground[1] = uy;
        host.ground[2] = 500.0f;   // the height does not count
        window->Tick();
        EXPECT_EQ(host.cursorType, c.cursor) << c.dx;
    }
    // The type is set only when it changes.
    const size_t sets = host.cursors.size();
    window->Tick();
    EXPECT_EQ(host.cursors.size(), sets);

    // Out of range: a left click on the ground does nothing and the skill stays pending.
    float point[3] = {ux + 150.0f, uy, 0.0f};
    window->Event_Mouse(1, 2, point);
    EXPECT_EQ(op->m_nGroundSkillId, GROUND);
    EXPECT_EQ(QueuedAttack(), nullptr);
    // A right release drops it.
    window->Event_Mouse(4, 2, point);
    EXPECT_EQ(op->m_nGroundSkillId, 0);
    // In range, a left click on a creature uses the skill at its position.
    op->m_nGroundSkillId = GROUND;
    host.cursorType = game_cursor_aoe;
    window->Event_Mouse(1, 1, wolf);
    EXPECT_EQ(op->m_nGroundSkillId, 0);
    ASSERT_NE(QueuedAttack(), nullptr);
    EXPECT_EQ(QueuedAttack()->m_nTargetMode, SACAttack::TARGET_POINT);
    EXPECT_FLOAT_EQ(QueuedAttack()->m_fTargetX, wolf->GetPos().x);
    // With the normal cursor the mouse is not the window's.
    user->GetAi()->Clear();
    op->m_nGroundSkillId = GROUND;
    host.cursorType = game_cursor_normal;
    window->Event_Mouse(4, 2, point);
    EXPECT_EQ(op->m_nGroundSkillId, GROUND);
}

TEST_F(SkillWindowTest, CursorOverCreaturesAndShortcuts) {
    window->Event_MouseMoveOnCre(wolf);
    EXPECT_EQ(host.cursorType, game_cursor_attack);
    window->Event_MouseMoveLeaveCre(wolf);
    EXPECT_EQ(host.cursorType, game_cursor_normal);
    window->Event_MouseMoveOnCre(user);
    EXPECT_EQ(host.cursorType, game_cursor_normal);
    host.cursorType = game_cursor_aoe;
    window->Event_MouseMoveOnCre(wolf);   // only over the normal and the cannot-move cursors
    EXPECT_EQ(host.cursorType, game_cursor_aoe);

    // Shortcuts: a record of the world layer's form (slot, type, id, class, source).
    Learn({SKILL_BASE});
    struct SRecord {
        uint16_t slot = 0, type = 1;
        uint32_t id = 0, classId = 0;
        uint16_t source = 4;
    };
    ui::QvUiWidget* slotButton = window->GetSkillButton(4);
    SRecord unknown{0, 1, 999};
    slotButton->SetHintText("old");
    window->Event_OnShortcut(5, 1, &unknown, slotButton);
    EXPECT_EQ(slotButton->GetHintText(), "");
    SRecord known{0, 1, SKILL_BASE};
    window->Event_OnShortcut(5, 1, &known, slotButton);
    EXPECT_EQ(HintDump(slotButton).rfind("L1: text \"Skill500\"", 0), 0u);
    host.selected = wolf->GetId();
    window->Event_OnShortcut(4, 1, &known, slotButton);   // key up: nothing
    EXPECT_EQ(QueuedAttack(), nullptr);
    host.cursorType = game_cursor_cannotaoe;
    window->Event_OnShortcut(6, 1, &known, slotButton);
    EXPECT_EQ(host.cursorType, game_cursor_normal);
    ASSERT_NE(QueuedAttack(), nullptr);
    EXPECT_EQ(QueuedAttack()->m_wId, SKILL_BASE);
}

TEST_F(SkillWindowTest, SkillUseLowersItemUseOnceAndItsEndClearsThePrePose) {
    Learn({SKILL_BASE});
    const int32_t rest = user->GetItemUsableCounter();
    broadcast.SendEvent(&g_evskill_use_begin, static_cast<CGameCreature*>(user), int32_t(SKILL_BASE),
                        static_cast<void*>(nullptr));
    broadcast.SendEvent(&g_evskill_use_begin, static_cast<CGameCreature*>(user), int32_t(SKILL_BASE),
                        static_cast<void*>(nullptr));
    EXPECT_EQ(user->GetItemUsableCounter(), rest - 1);
    (void)user->GetObjectAction()->Set(ACT_PrePose, 0);
    broadcast.SendEvent(&g_evskill_use_end, static_cast<CGameCreature*>(user), int32_t(SKILL_BASE), int32_t(1),
                        static_cast<void*>(nullptr));
    EXPECT_EQ(user->GetItemUsableCounter(), rest);
    EXPECT_EQ(user->GetObjectAction()->GetActionType(), ACT_Clear);
    // An end without a begin, or another creature's, leaves the counter.
    broadcast.SendEvent(&g_evskill_use_end, static_cast<CGameCreature*>(user), int32_t(SKILL_BASE), int32_t(1),
                        static_cast<void*>(nullptr));
    broadcast.SendEvent(&g_evskill_use_end, wolf, int32_t(SKILL_BASE), int32_t(1), static_cast<void*>(nullptr));
    EXPECT_EQ(user->GetItemUsableCounter(), rest);
}

// The trumps page drawn by the real UI render device on llvmpipe, read back
// and compared with the reviewed reference testdata/skill_window.ppm (the
// window's rectangle, every second pixel each way; every channel may differ
// by 3): the buttons' ground cut from ky_007, a locked skill fully shaded, a
// skill half through its cooldown half shaded, the plate of a talent's level
// number (the test fonts draw no glyphs) and none for a talent of level 0.
// The test checks those rules at points too and never writes the reference.
// After a reviewed change of the layout or of ky_007 it is made again with
//   QV_SKILL_WINDOW_REFERENCE=$PWD/client/gs_skill/testdata/skill_window.ppm
//   qv_client_gs_skill_tests --gtest_filter='SkillWindowLlvmpipe.*'
// on one line (the test then writes the picture and is skipped).
struct SkillWindowLlvmpipe : SkillWindowTest {
    static constexpr int32_t WIDTH = 800, HEIGHT = 600;
    void SetUp() override {
        SkillWindowTest::SetUp();
        if (HasFatalFailure()) return;
        present_harness::SLlvmpipeOptions options;
        options.nWidth = WIDTH;
        options.nHeight = HEIGHT;
        options.texturePaths = {QV_DATA_DIR "/ui/"};
        std::string error;
        const auto started = m_gl.Start(*qv_base::qvGetEngineBroadcast(), options, error);
        if (started == present_harness::CLlvmpipeDevice::EStart::NoContext) GTEST_SKIP() << error;
        ASSERT_EQ(started, present_harness::CLlvmpipeDevice::EStart::Started) << error;
        auto render = std::make_unique<ui::QvUiRenderDeviceImpl_Qv>();
        ASSERT_TRUE(render->Init(&m_gl.Device()));
        ASSERT_TRUE(desktop.Restart(std::move(render), std::make_unique<ui::QvUiImageFactoryImpl_Qv>(m_gl.Device())));
        // A window bound to the widgets of the drawn desktop.
        painted = std::make_unique<CUiSkill>(&system);
        ASSERT_TRUE(painted->Init());
    }
    void TearDown() override {
        // The windows, then the desktop let the device's textures go before it
        // stops, and it stops while the engine's events it raises still exist.
        painted.reset();
        system.Shutdown();
        desktop.Stop();
        m_gl.Stop();
        SkillWindowTest::TearDown();
    }
    present_harness::CLlvmpipeDevice m_gl;
    std::unique_ptr<CUiSkill> painted;
};

// The colour of rgb under the cooldown shade (0xbb1a1a1a over it).
uint32_t Shaded(uint32_t rgb) {
    const auto mix = [](uint32_t ground, int shift) {
        return uint32_t((0x1a * 0xbb + int((ground >> shift) & 0xff) * (0xff - 0xbb)) / 0xff) << shift;
    };
    return mix(rgb, 16) | mix(rgb, 8) | mix(rgb, 0);
}

TEST_F(SkillWindowLlvmpipe, TrumpsPageShadesAndNumbersAsTheReferenceShows) {
    CItemInstance* trump = WearTrump();
    trump->m_TalentIds.push_back(uint16_t(TALENT_BASE + 1));
    trump->m_TalentLevels.push_back(0);
    Learn({SKILL_BASE, LOCKED, SKILL_BASE + 3});
    GetSkillSystem()->FindSkillClass(SKILL_BASE + 3)->m_ReleaseParam.CDTime = ReleaseCompile("4000");
    user->GetSkills()->GetSkill(SKILL_BASE + 3)->m_dwCDEnd = host.now + 2000;
    painted->Show();
    painted->Tick();
    ASSERT_TRUE(painted->IsVisible());
    ASSERT_DOUBLE_EQ(painted->GetSkillButton(3)->GetCoolDown(), 0.5);
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(m_gl.DrawFrame(0xff000000, [this](qv_graph_dx8::QvgDeviceD3D8&) {
        desktop.Get().Render();
        return true;
    }, pixels));
    const auto at = [&](int32_t x, int32_t y) { return pixels[size_t(y) * WIDTH + size_t(x)] & 0xffffff; };
    const auto centre = [&](ui::QvUiWidget* w) {
        const ui::SUiRect& r = w->GetRect();
        return at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    };
    // The ready skill shows the ground, the locked one the ground fully shaded.
    EXPECT_TRUE(present_harness::PixelsClose(centre(painted->GetSkillButton(0)), UI_SKILL_BUTTON_GROUND, 3))
        << std::hex << centre(painted->GetSkillButton(0));
    EXPECT_TRUE(present_harness::PixelsClose(centre(painted->GetSkillButton(1)), Shaded(UI_SKILL_BUTTON_GROUND), 3))
        << std::hex << centre(painted->GetSkillButton(1));
    // Half through its cooldown: two of the four quarters shaded.
    const ui::SUiRect half = painted->GetSkillButton(3)->GetRect();
    const int32_t qx[2] = {half.left + (half.right - half.left) / 4, half.right - (half.right - half.left) / 4};
    const int32_t qy[2] = {half.top + (half.bottom - half.top) / 4, half.bottom - (half.bottom - half.top) / 4};
    int shaded = 0, plain = 0;
    for (int32_t x : qx) {
        for (int32_t y : qy) {
            shaded += present_harness::PixelsClose(at(x, y), Shaded(UI_SKILL_BUTTON_GROUND), 3) ? 1 : 0;
            plain += present_harness::PixelsClose(at(x, y), UI_SKILL_BUTTON_GROUND, 3) ? 1 : 0;
        }
    }
    EXPECT_EQ(shaded, 2);
    EXPECT_EQ(plain, 2);
    // A talent of level 3 has its number's light plate at the bottom right; level 0 none.
    const ui::SUiRect numbered = painted->GetTalentButton(0)->GetRect();
    const ui::SUiRect plainTalent = painted->GetTalentButton(1)->GetRect();
    EXPECT_GT(at(numbered.right - 3, numbered.bottom - 3) >> 16, 0xa0u) << std::hex << at(numbered.right - 3, numbered.bottom - 3);
    EXPECT_TRUE(present_harness::PixelsClose(at(plainTalent.right - 3, plainTalent.bottom - 3), UI_SKILL_BUTTON_GROUND, 3))
        << std::hex << at(plainTalent.right - 3, plainTalent.bottom - 3);

    const ui::SUiRect area = painted->GetFrame()->GetRect();
    constexpr int32_t STEP = 2;
    const int32_t cols = (area.right - area.left) / STEP, rows = (area.bottom - area.top) / STEP;
    ASSERT_GT(cols, 0);
    ASSERT_GT(rows, 0);
    std::vector<uint32_t> sampled;
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < cols; ++x) sampled.push_back(at(area.left + x * STEP, area.top + y * STEP));
    if (const char* out = std::getenv("QV_SKILL_WINDOW_REFERENCE")) {
        std::ofstream ppm(out, std::ios::binary);
        ppm << "P6\n" << cols << " " << rows << "\n255\n";
        for (uint32_t p : sampled) ppm << char(p >> 16) << char(p >> 8) << char(p);
        GTEST_SKIP() << "reference written to " << out;
    }
    std::ifstream in(QV_GS_SKILL_TESTDATA "/skill_window.ppm", std::ios::binary);
    ASSERT_TRUE(in) << "no reference picture";
    std::string magic;
    int32_t refCols = 0, refRows = 0, depth = 0;
    in >> magic >> refCols >> refRows >> depth;
    in.get();
    ASSERT_EQ(magic, "P6");
    ASSERT_EQ(refCols, cols);
    ASSERT_EQ(refRows, rows);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.size(), size_t(cols) * size_t(rows) * 3);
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
