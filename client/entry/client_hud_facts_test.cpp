// What the head-up displays show of the game in the client: the facts the
// client answers from its game objects in a world, the displays built on a
// running desktop with those facts (name colours by hostility, PK value and
// an NPC's rebirth row, the guild line, the war flag, the slogan's stall
// request), and the floating numbers' text widgets on the desktop.
#include "client_hud_facts.h"

#include "dynamic_number_desktop.h"
#include "game_client.h"
#include "game_creature.h"
#include "game_scene.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_npc.h"
#include "gs_npc_war_flag.h"
#include "hud.h"
#include "hud_desktop_ui.h"
#include "present.h"
#include "present_creature.h"
#include "qv_decl_shared_events.h"
#include "qv_declarations.h"
#include "qv_event_remote.h"
#include "qv_event_test_util.h"
#include "qv_ini.h"
#include "qv_mem_packet.h"
#include "qv_script_mgr.h"
#include "qv_test_files.h"
#include "qv_unicode.h"
#include "qvui_desktop.h"
#include "qvui_desktop_test_util.h"
#include "qvui_editbox.h"
#include "qvui_recording_device.h"
#include "qvui_recording_image.h"
#include "qvui_widget.h"
#include "qvui_widgetcontainer.h"
#include "qvui_controls.h"
#include "qvui_widgets.h"
#include "res_loader.h"
#include "res_npc_rebirth.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Keeps the bytes of each event sent.
class CCaptureSender final : public qv_base::QvEventRemoteSender {
public:
    explicit CCaptureSender(qv_base::QvEventSet* set) : QvEventRemoteSender(set) {}
    qv_base::QvMemPacket* GetPacket(qv_base::QvArgWord, const qv_base::QvEventDef*) override {
        m_packet.BeginWrite();
        return &m_packet;
    }
    bool Send(qv_base::QvArgWord, const qv_base::QvEventDef* event, qv_base::QvMemPacket* packet) override {
        sent.push_back({event->GetName(),
                        std::vector<uint8_t>(packet->GetBuffer(), packet->GetBuffer() + packet->GetBytePos())});
        return true;
    }
    qv_base::QvMemPacket m_packet;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> sent;
};

// NPC 5 attacks on sight, NPC 6 does not.
const SNpcRebirth* TestRebirth(int32_t npcId) {
    static SNpcRebirth active, passive;
    active.npcId = 5;
    active.isActive = true;
    passive.npcId = 6;
    if (npcId == 5) return &active;
    if (npcId == 6) return &passive;
    return nullptr;
}

// Pictures that load under any name (the real factory's reference rules),
// counted while they live.
class CNamedImages final : public ui::IUiImageFactory {
public:
    ui::IUiImage* CreateImage() override {
        ++live;
        return new ui::QvUiRecordingImage("");
    }
    void UnregisterObject(ui::IUiObject& object) override {
        --live;
        IUiImageFactory::UnregisterObject(object);
    }
    int32_t live = 0;
};

// A presentation creature standing for a game creature, fully faded in.
class CTestCre final : public CPresentCreature {
public:
    explicit CTestCre(CGameCreature* cre) {
        m_pGameCre = cre;
        m_fAlpha = 1.0f;
    }
    ~CTestCre() override { m_pGameCre = nullptr; }
};

struct ClientHudFactsTest : qv_test::EventSystemTest {
    CGameWorld world;
    CPresent present;
    CGameUser* self = nullptr;
    CGameUser* other = nullptr;
    CGameNpc* monster = nullptr;

    void SetUp() override {
        ASSERT_TRUE(qvDeclareAll());
        // The widget and control classes, before the object system starts.
        ASSERT_GT(ui::UiLinkWidgets(), 0);
        ASSERT_GT(ui::UiLinkControls(), 0);
        EventSystemTest::SetUp();
        SetGameWorld(&world);
        self = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
        other = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
        monster = dynamic_cast<CGameNpc*>(world.CreateObject(1006, 0, 0, 0));
        ASSERT_NE(self, nullptr);
        ASSERT_NE(other, nullptr);
        ASSERT_NE(monster, nullptr);
        self->SetName("Hero");
        self->GetAttr().Level = 50;
        other->SetName("Wanderer");
        monster->SetName("Wolf");
        monster->SetNpcId(5);
        present.SetLocalUser(self);
        CClientHudFacts::SetRebirthLookup(&TestRebirth);
    }
    void TearDown() override {
        CClientHudFacts::SetRebirthLookup(&GetNpcRebirthRes);
        SetUserRules(nullptr);
        present.SetLocalUser(nullptr);
        SetGameWorld(nullptr);
        EventSystemTest::TearDown();
    }
};

TEST_F(ClientHudFactsTest, HooksAnswerFromTheGameObjects) {
    const SHudGameInfo game = CClientHudFacts::GetGameInfo();
    ASSERT_TRUE(game.pDisplayName && game.pPkValue && game.pIsHostile && game.pIsMurdering && game.pGuild &&
                game.pWar && game.pFlagText && game.pIsActiveNpc);
    EXPECT_EQ(game.pDisplayName(other), "Wanderer");
    EXPECT_EQ(game.pDisplayName(monster), "Wolf");
    other->GetAttr().Pk = 7;
    EXPECT_EQ(game.pPkValue(other), 7);

    // Hostility is the local user's hostile-name set.
    EXPECT_FALSE(game.pIsHostile(self, other));
    self->AddEnemyName("Wanderer");
    EXPECT_TRUE(game.pIsHostile(self, other));
    EXPECT_FALSE(game.pIsHostile(monster, other));   // only a user keeps hostile names

    // Guild membership, read into the caller's strings.
    std::string name = "old", title = "old";
    int32_t rank = -1;
    EXPECT_FALSE(game.pGuild(other, &name, &title, &rank));
    EXPECT_FALSE(game.pGuild(monster, &name, &title, &rank));
    other->SetGuildMember("Swords", "Elder", 4, true);
    ASSERT_TRUE(game.pGuild(other, &name, &title, &rank));
    EXPECT_EQ(name, "Swords");
    EXPECT_EQ(title, "Elder");
    EXPECT_EQ(rank, 4);

    // The war: its flag word names it, the camp is the side.
    int32_t side = 0;
    int64_t war = 0;
    EXPECT_FALSE(game.pWar(other, &side, &war));
    other->SetWar(9, 2);
    ASSERT_TRUE(game.pWar(other, &side, &war));
    EXPECT_EQ(side, 2);
    EXPECT_EQ(war, 9);
    EXPECT_FALSE(game.pWar(monster, &side, &war));

    // The murder mark is the user's bounty mark, which the murder client sets.
    EXPECT_FALSE(game.pIsMurdering(other));
    other->SetMurderFlag(true);
    EXPECT_TRUE(game.pIsMurdering(other));
    EXPECT_FALSE(game.pIsMurdering(self));
    EXPECT_FALSE(game.pIsMurdering(monster));

    // An NPC attacks on sight by its rebirth row; users and unknown rows never.
    EXPECT_TRUE(game.pIsActiveNpc(monster));
    monster->SetNpcId(6);
    EXPECT_FALSE(game.pIsActiveNpc(monster));
    monster->SetNpcId(77);
    EXPECT_FALSE(game.pIsActiveNpc(monster));
    EXPECT_FALSE(game.pIsActiveNpc(other));
    EXPECT_EQ(game.pFlagText(monster), "");
    // A city-war attacker flag shows the guild that planted it.
    auto* flag = dynamic_cast<CGameWarAttackerFlagNpc*>(world.CreateObject(1011, 0, 0, 0));
    ASSERT_NE(flag, nullptr);
    flag->SetGuild(5, "Swords");
    EXPECT_EQ(game.pFlagText(flag), "Swords");

    // Without guild and task systems in the world: texts as they are, no marks.
    ASSERT_TRUE(game.pGuildFilter && game.pTaskSystem && game.pNpcRow);
    std::string shown;
    game.pGuildFilter("bad name", &shown);
    EXPECT_EQ(shown, "bad name");
    EXPECT_EQ(game.pTaskSystem(), nullptr);
}

TEST_F(ClientHudFactsTest, SloganClickAsksForAnOpenStallOnly) {
    CCaptureSender sender(GetServerClientEventSet());
    CClientHudFacts facts(present, &sender);
    facts.Install();
    other->SetStallState(true);
    other->SetStallSlogan("Cheap swords");
    // Through the displays' hook, as a click on the slogan reaches it.
    CTestCre cre(other);
    SHudEnv env;   // headless: the click needs no widget
    SetHudEnv(&env);
    CHudUser hud;
    ASSERT_TRUE(hud.Init(&cre, 0));
    hud.OnClick_StallSlogan();
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.sent[0].first, "vuv_view_other_stall");
    const std::vector<uint8_t>& bytes = sender.sent[0].second;
    ASSERT_GE(bytes.size(), 4u);
    const int32_t id = other->GetId();
    EXPECT_EQ(0, std::memcmp(bytes.data() + bytes.size() - 4, &id, 4));   // the creature's id, last
    SetHudEnv(nullptr);

    // The own stall, a closed stall, a creature gone from the world: nothing leaves.
    self->SetStallState(true);
    EXPECT_FALSE(facts.ViewOtherStall(uint32_t(self->GetId())));
    other->SetStallState(false);
    EXPECT_FALSE(facts.ViewOtherStall(uint32_t(other->GetId())));
    EXPECT_FALSE(facts.ViewOtherStall(99999));
    EXPECT_EQ(sender.sent.size(), 1u);
    // Uninstalled, a click asks nothing.
    facts.Uninstall();
    other->SetStallState(true);
    hud.OnClick_StallSlogan();
    EXPECT_EQ(sender.sent.size(), 1u);
}

// The displays and the numbers' texts on a running desktop with the client's
// theme, whose fonts are 8 pixels a byte.
struct ClientHudDesktopTest : ClientHudFactsTest {
    qv_base::QvScriptMgr scripts;
    qv_test::ScratchDir dir{"client_hud"};
    std::unique_ptr<ui::QvUiDesktop> desktop;
    CNamedImages* images = nullptr;   // the desktop's
    CHudDesktopUi hudUi;
    SHudEnv env;

    void SetUp() override {
        ClientHudFactsTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(qv_base::qvSetDefaultCodePage("GBK"));
        qv_base::QvIni ini;
        ASSERT_TRUE(ini.LoadFromString("[script]\nlanguage = \"lua\"\nlog = false\n"));
        ASSERT_TRUE(scripts.Init(&ini));
        desktop = std::make_unique<ui::QvUiDesktop>();
        desktop->SetScriptManager(&scripts);
        const std::string start = dir / "start.xml";
        ASSERT_TRUE(qv_test::WriteFile(
            start, "<Ui><Config><Fonts><Font TextFace=\"Test Sans\" Name=\"fntMain\" Size=\"12\"/></Fonts></Config></Ui>"));
        const std::string path = dir / "";
        auto namedImages = std::make_unique<CNamedImages>();
        images = namedImages.get();
        ASSERT_TRUE(desktop->Init(std::make_unique<ui::QvUiRecordingDevice>(), std::move(namedImages),
                                  std::make_unique<ui::QvUiTestFontManager>(), path.c_str(), "", QV_DATA_DIR "/ui/theme/",
                                  start.c_str()));
        env.pUi = &hudUi;
        env.pPresent = &present;
        env.nPkYellow = 1;
        env.nPkRed = 5;
        env.game = CClientHudFacts::GetGameInfo();
        SetHudEnv(&env);
        g_dwDisplayFlags = DISPLAY_ALWAYS | 0x1 | 0x8 | 0x10 | 0x20 | 0x40 | 0x200 | 0x400 | 0x800;
    }
    void TearDown() override {
        SetHudEnv(nullptr);
        g_dwDisplayFlags = DISPLAY_ALWAYS;
        if (desktop && desktop->GetState() == ui::QvUiDesktop::dsRun) {
            EXPECT_TRUE(desktop->Shutdown());
        }
        desktop.reset();
        scripts.Shutdown();
        ClientHudFactsTest::TearDown();
    }
    static bool Shown(const CHud& hud, EHudWidget w) { return hud.GetWidget(w) && hud.GetWidget(w)->IsVisible(); }
};

TEST_F(ClientHudDesktopTest, NameColoursFollowTheGameFacts) {
    CTestCre userCre(other), npcCre(monster);
    const int32_t imagesBefore = images->live;
    CHudUser userHud;
    CHudNpc npcHud;
    ASSERT_TRUE(userHud.Init(&userCre, 0)) << logText;
    ASSERT_TRUE(npcHud.Init(&npcCre, 0)) << logText;
    EXPECT_EQ(userHud.GetWidget(HUD_NAME)->GetText(), "Wanderer");
    // The name box hugs the name as the desktop's font measures it (8 x 8 + 4).
    const ui::SUiRect box = userHud.GetWidget(HUD_NAME)->GetRect();
    EXPECT_EQ(box.right - box.left, 68);

    struct Case {
        const char* name;
        int32_t pk;
        bool enemy;
        uint32_t colour;
    };
    const Case users[] = {
        {"white", 0, false, HUD_NAME_WHITE},
        {"yellow at PkYellow", 1, false, HUD_NAME_PK_YELLOW},
        {"red at PkRed", 5, false, HUD_NAME_PK_RED},
        {"hostile name wins over PK", 5, true, HUD_NAME_HOSTILE},
    };
    for (const Case& c : users) {
        SCOPED_TRACE(testing::Message() << c.name);
        other->GetAttr().Pk = c.pk;
        if (c.enemy) self->AddEnemyName("Wanderer");
        ASSERT_TRUE(userHud.RefreshName());
        EXPECT_EQ(userHud.GetWidget(HUD_NAME)->GetTextColor(), c.colour);
    }
    // A hostile NPC (attack flag 1, in the user's scene) is red only when its
    // rebirth row makes it attack on sight.
    CGameScene scene;
    scene.SetWorld(&world);
    self->EnterScene(&scene, 100, 100, 0);
    monster->EnterScene(&scene, 200, 100, 0);
    monster->SetAttackFlag(1);
    ASSERT_EQ(self->GetRelation(monster->GetId()), 1);
    ASSERT_TRUE(npcHud.RefreshName());
    EXPECT_EQ(npcHud.GetWidget(HUD_NAME)->GetTextColor(), HUD_NAME_PK_RED);
    monster->SetNpcId(6);
    ASSERT_TRUE(npcHud.RefreshName());
    EXPECT_EQ(npcHud.GetWidget(HUD_NAME)->GetTextColor(), HUD_NAME_NPC);
    monster->LeaveScene();
    self->LeaveScene();
    EXPECT_TRUE(userHud.Exit(0));
    EXPECT_TRUE(npcHud.Exit(0));
    // The displays gave back every picture they loaded (slogan border, bar).
    EXPECT_EQ(images->live, imagesBefore);
}

TEST_F(ClientHudDesktopTest, GuildLineAndWarFlagFromTheUsers) {
    CTestCre cre(other);
    CHudUser hud;
    ASSERT_TRUE(hud.Init(&cre, 0)) << logText;
    // No guild, no war: neither line shows.
    ASSERT_TRUE(hud._CheckShowFlag());
    EXPECT_FALSE(Shown(hud, HUD_GUILD));
    EXPECT_FALSE(Shown(hud, HUD_WAR_ICON));

    other->SetGuildMember("Swords", "Elder", 4, true);
    ASSERT_TRUE(hud._CheckShowFlag());
    EXPECT_TRUE(Shown(hud, HUD_GUILD));
    EXPECT_EQ(hud.GetWidget(HUD_GUILD)->GetText(), "< Swords[GUILD_OFFICIAL_LEADER] - Elder >");
    // A new title reaches the line on the next frame.
    other->SetGuildMember("Swords", "", 1, false);
    ASSERT_TRUE(hud._CheckShowFlag());
    EXPECT_EQ(hud.GetWidget(HUD_GUILD)->GetText(), "< Swords >");

    // A leader defending in the local user's war against the local attacker: the red leader's flag.
    other->SetGuildMember("Swords", "", 4, true);
    other->SetWar(3, 2);
    self->SetWar(3, 1);
    ASSERT_TRUE(hud._CheckShowFlag());
    ASSERT_TRUE(Shown(hud, HUD_WAR_ICON));
    auto* flag = dynamic_cast<ui::QvUiRecordingImage*>(hud.GetWidget(HUD_WAR_ICON)->GetBackgroundImage());
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->GetName(), "ui\\textures\\ic_def_flag_redc.tga");
    // Another war: no flag.
    self->SetWar(4, 1);
    ASSERT_TRUE(hud._CheckShowFlag());
    EXPECT_FALSE(Shown(hud, HUD_WAR_ICON));
    EXPECT_TRUE(hud.Exit(0));
}

TEST_F(ClientHudDesktopTest, FloatingTextsLiveOnTheDesktop) {
    CFloatTextDesktopWidgets texts;
    const int32_t before = desktop->GetWidgets()->GetCount();
    ui::QvUiWidget* widget = texts.Create("Wanderer <b>healed</b>", 0xFF20E010);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(desktop->GetWidgets()->GetCount(), before + 1);
    EXPECT_TRUE(widget->IsVisible());
    EXPECT_FALSE(widget->TestFlag(ui::Flag::MouseEvent, false));   // never takes a click
    // One line of one item, the text as given (no markup read), in the colour at size 17.
    auto* box = dynamic_cast<ui::QvUiEditBox*>(widget);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->GetLine(0), nullptr);
    ASSERT_EQ(box->GetLine(0)->items.size(), 1u);
    EXPECT_EQ(box->GetLine(0)->items[0].text, "Wanderer <b>healed</b>");
    EXPECT_EQ(box->GetLine(0)->items[0].color, 0xFF20E010u);
    EXPECT_EQ(box->GetLine(0)->items[0].fontsize, CFloatTextDesktopWidgets::TEXT_SIZE);
    EXPECT_EQ(box->GetLine(1), nullptr);
    int32_t width = 0, height = 0;
    texts.GetSize(widget, &width, &height);
    EXPECT_EQ(width, 401);
    EXPECT_EQ(height, 21);
    texts.MoveTo(widget, 200, 150);
    EXPECT_EQ(widget->GetRect().left, 200);
    EXPECT_EQ(widget->GetRect().top, 150);
    texts.SetTransparency(widget, 0.5f);
    EXPECT_FLOAT_EQ(widget->GetAlpha(), 0.5f);
    texts.Release(widget);
    EXPECT_EQ(desktop->GetWidgets()->GetCount(), before);
    // Without a running desktop nothing is made.
    ASSERT_TRUE(desktop->Shutdown());
    EXPECT_EQ(texts.Create("1", 0xFFFFFFFF), nullptr);
}

}  // namespace
