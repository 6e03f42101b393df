#pragma once
// CHud: the head-up display of one presentation creature: a stack of
// interface widgets over its head (stall slogan, speech, war flag, name with
// level and murder mark, guild line, blood bar). Its widgets, their sizes,
// colours and fonts come from the display template (data/ui/layout/hud.xml);
// the kinds CHudNpc, CHudPet and CHudUser add their widgets and show rules.
// The creature kinds make the display that fits them, tick it every frame,
// hide it when the creature leaves and exit and delete it at shut-down; the
// presentation root shows it, writes its anchor and renders it.
//
// The displays reach the interface through one SHudEnv the client installs
// (SetHudEnv). Without one a display is headless: it keeps its creature and
// its shown flag but makes no widget and draws nothing. Main thread only.
#include "hud_rules.h"
#include "qvui_rect.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CGameCreature;
class CGameSystemTask;
class CPresent;
class IPresentActor;
struct SNpc;
class CPresentCreature;
namespace qv_base {
class QvCamera;
}
namespace qv_graph {
class QvgDevice;
}
namespace ui {
class IUiImage;
class QvUiWidget;
}  // namespace ui

// The widgets of a display, as the template names them ("Role").
enum EHudWidget : int32_t {
    HUD_BLOOD,
    HUD_GUILD,
    HUD_NAME,
    HUD_LEVEL,
    HUD_MURDER,
    HUD_WAR_ICON,
    HUD_SPEAK,
    HUD_SLOGAN,
    HUD_MASTER,
    HUD_WIDGET_COUNT
};

// One widget of the template: its toolkit type, size and looks.
struct SHudWidgetStyle {
    int32_t nType = 4;
    int32_t nWidth = 0, nHeight = 0;
    uint32_t dwTextColor = 0xFFFFFFFF;
    uint32_t dwBackColor = 0;
    int32_t nTextSize = 0;   // 0: the toolkit's
    std::string strFont;     // empty: the toolkit's
    std::string strImage;    // the bar's or the slogan's picture
};

// The display template. The defaults are the shipped layout; Load replaces
// what the file gives and refuses a file it cannot read.
struct SHudTemplate {
    std::array<SHudWidgetStyle, HUD_WIDGET_COUNT> aWidget;
    SHudTemplate();
    // The XML text "<HudTemplate><Widget Role=... Size="w,h" .../></HudTemplate>";
    // false (with the reason) for a malformed text, an unknown role or a bad value.
    bool Load(const char* text, std::string* error);
    bool LoadFromFile(const char* path, std::string* error);
};

// What the displays need of the interface: the client installs one over its
// desktop, the tests over a headless widget factory.
class IHudUi {
public:
    virtual ~IHudUi() = default;
    // Whether widgets can be made at all (a client without an interface
    // runs its displays headless).
    virtual bool HasDesktop() const { return true; }
    // A widget of the toolkit type with one reference for the display, on the
    // desktop and hidden; null when it cannot be made.
    virtual ui::QvUiWidget* CreateWidget(int32_t type) = 0;
    // Off the desktop and released.
    virtual void ReleaseWidget(ui::QvUiWidget* widget) = 0;
    // The width in pixels of the text in the font (empty: the default) at the size.
    virtual int32_t GetTextWidth(const std::string& font, int32_t size, const char* text) = 0;
    // The screen's rectangle the widgets are drawn in; false when it is not
    // known (then no line is taken for off screen by its place alone).
    virtual bool GetViewport(ui::SUiRect* out) const {
        (void)out;
        return false;
    }
    // The scene form's drawing (the toolkit's 3D calls): a filled quad, a
    // picture and a text placed from `origin` along `right` and `down`.
    virtual void DrawRect3D(const float origin[3], const float right[3], const float down[3], float width,
                            float height, uint32_t colour) = 0;
    virtual void DrawImage3D(ui::IUiImage* image, const float origin[3], const float right[3], const float down[3],
                             float width, float height, float alpha) = 0;
    virtual void DrawText3D(const std::string& font, const char* text, const float origin[3], const float right[3],
                            const float down[3], uint32_t colour, int32_t size) = 0;
    // A picture through the toolkit's image factory, or null; as the
    // factory answers it, with one reference, which the display releases.
    virtual ui::IUiImage* LoadImage(const char* name) = 0;
};

// What the game systems tell the displays (each may be null: then the
// display shows nothing of it).
struct SHudGameInfo {
    // The name a creature is shown with.
    std::string (*pDisplayName)(CGameCreature* cre) = nullptr;
    int32_t (*pPkValue)(CGameCreature* cre) = nullptr;
    // Whether the local user's relation test names this user hostile.
    bool (*pIsHostile)(CGameCreature* user, CGameCreature* cre) = nullptr;
    bool (*pIsMurdering)(CGameCreature* cre) = nullptr;
    // Guild name, the member's title and official rank; false: no guild.
    bool (*pGuild)(CGameCreature* cre, std::string* name, std::string* title, int32_t* rank) = nullptr;
    // The guild client's name filter (banned words masked) over a text
    // another player wrote; null: the text as it is.
    void (*pGuildFilter)(const std::string& text, std::string* out) = nullptr;
    // The war side (1 attacker, 2 defender) and the war's id; false: in no war.
    bool (*pWar)(CGameCreature* cre, int32_t* side, int64_t* warId) = nullptr;
    // A city-war attacker flag's text (creature type 7).
    std::string (*pFlagText)(CGameCreature* cre) = nullptr;
    // Whether an NPC attacks on sight (its rebirth row's "IsActive"): a
    // hostile one shows its name in red.
    bool (*pIsActiveNpc)(CGameCreature* cre) = nullptr;
    // The task marks over NPCs: the world's task system and an NPC's row
    // (its task lists); without either no mark is shown.
    CGameSystemTask* (*pTaskSystem)() = nullptr;
    const SNpc* (*pNpcRow)(CGameCreature* npc) = nullptr;
};

struct SHudEnv {
    IHudUi* pUi = nullptr;
    SHudTemplate layout;
    CPresent* pPresent = nullptr;                       // the local user; null: g_Present
    uint32_t (*pNow)() = nullptr;                       // null: the engine's clock
    const char* (*pMessageText)(const char* key) = nullptr;   // null: the key itself
    int32_t nPkYellow = 1;                              // "game" of "game_special.ini"
    int32_t nPkRed = 5;
    SHudGameInfo game;
};
// A bar's value for cur of max (max 0 counts as 1, cur clamped); false for a null bar.
bool HudSetProgress(ui::QvUiWidget* bar, int32_t cur, int32_t max);
// The message text of a guild official rank (2 manager, 3 senator, 4 leader), "" for another.
const char* GetGuildOfficialText(int32_t rank, const char* (*messageText)(const char* key));

// Borrowed until replaced; null makes new displays headless.
void SetHudEnv(const SHudEnv* env);
const SHudEnv* GetHudEnv();

// Name colours.
constexpr uint32_t HUD_NAME_HOSTILE = 0xFF7E00F0;
constexpr uint32_t HUD_NAME_WHITE = 0xFFE0E0E0;
constexpr uint32_t HUD_NAME_PK_YELLOW = 0xFFFCFF00;
constexpr uint32_t HUD_NAME_PK_RED = 0xFFC30000;
constexpr uint32_t HUD_NAME_FRIEND = 0xFF1AF11A;
constexpr uint32_t HUD_NAME_NPC = 0xFFFFFF00;

class CHud {
public:
    enum class EKind : int32_t { Npc, Pet, User };
    static constexpr uint32_t SPEAK_KEEP_MS = 3000;
    static constexpr int32_t REFRESH_NAME_MS = 1000;
    static constexpr int32_t SCENE_TEXT_SIZE = 8;   // pixels of the scene form's texts

    explicit CHud(EKind kind) : m_eKind(kind) {}
    virtual ~CHud();
    CHud(const CHud&) = delete;
    CHud& operator=(const CHud&) = delete;

    // False without a creature or a game creature, or when a widget cannot be
    // made (then none is left behind).
    virtual bool Init(CPresentCreature* creature, int32_t flags);
    virtual bool Exit(int32_t flags);
    // Runs the name refresh once a second.
    virtual bool Tick(int32_t ms);
    // Camera and device may be null for the screen form (the current device
    // projects); the scene form is not drawn without a device.
    virtual bool Render(qv_base::QvCamera* camera, qv_graph::QvgDevice* device, int32_t pass);
    bool Render2D(qv_graph::QvgDevice* device);
    bool Render3D(qv_graph::QvgDevice* device);
    bool Show();
    virtual bool Hide();
    virtual bool _CheckShowFlag();

    bool SetSpeakContent(const char* text);
    bool RefreshBlood();
    bool RefreshName();
    bool _SetLevel();
    bool _SetStallSlogan();
    bool _CheckSpeakTimeout();
    // The slogan's click: the other user's stall is asked for.
    void OnClick_StallSlogan();
    // The display's timer: user value 1 refreshes the name.
    virtual void OnProcTimerTick(int32_t timerId, int32_t userValue, int32_t elapsedMs);

    bool IsVisible() const { return m_bShow; }
    EKind GetKind() const { return m_eKind; }
    CPresentCreature* GetCreature() const { return m_pPresentCre; }
    void SetPos(const float pos[3]) { m_vPos[0] = pos[0], m_vPos[1] = pos[1], m_vPos[2] = pos[2]; }
    const float* GetPos() const { return m_vPos; }
    ui::QvUiWidget* GetWidget(EHudWidget which) const { return m_apWidget[which]; }
    // The lines' widgets, the bottom line first (made on request: the
    // display keeps its lines as roles).
    std::vector<std::vector<ui::QvUiWidget*>> GetLines() const;
    uint32_t GetSpeakTime() const { return m_dwSpeakTime; }
    // How another user's stall is asked for (the stall client installs its
    // ViewOtherStall, which sends "vuv_view_other_stall").
    static void SetViewOtherStall(void (*view)(uint32_t creatureId)) { s_pViewOtherStall = view; }

protected:
    CGameCreature* GameCre() const;
    CGameCreature* LocalUser() const;
    const SHudEnv* Env() const { return m_pEnv; }
    uint32_t Now() const;
    const char* Text(const char* key) const;
    // Makes the widget of the role with its template looks; false (logged) when it cannot.
    bool MakeWidget(EHudWidget which, const char* condition, const char* op);
    // Gives the widget of the role a new text, only when it differs from the
    // one it holds (the widget is not touched, nothing is allocated otherwise).
    void SetWidgetText(EHudWidget which, std::string_view text);
    const std::string& GetWidgetText(EHudWidget which) const { return m_astrText[which]; }
    // The width of the role's text at the scene form's size, measured when
    // the text changed.
    int32_t SceneTextWidth(EHudWidget which);
    // Moves the level and the murder mark beside the name box.
    void PlaceNameMarks();
    // Shows or hides the role's widget as its shown and parked bits say.
    void ApplyVisible(EHudWidget which);
    void ReleaseWidgets();
    // Whether the role is to be shown (the display's rules); the widget is
    // visible when it is and its line is not parked off screen. The widget
    // is touched only when that changes what the display last set (its
    // widgets are shown and hidden by the display alone).
    void SetShown(EHudWidget which, bool shown);
    bool IsShown(EHudWidget which) const { return which < HUD_WIDGET_COUNT && (m_uShown >> which & 1u) != 0; }
    // Puts a line of the roles' widgets under the others (it is drawn first).
    // A line of more than MAX_LINE_WIDGETS roles, or one past MAX_LINES, is
    // refused with a logged error and the stack is left as it was.
    [[nodiscard]] bool PushLineFront(std::initializer_list<EHudWidget> roles);

    // A line of the stack: its roles, the first placing the line.
    static constexpr size_t MAX_LINE_WIDGETS = 3;
    static constexpr size_t MAX_LINES = 8;
    struct SLineRoles {
        uint8_t nCount = 0;
        std::array<EHudWidget, MAX_LINE_WIDGETS> aRole{};
    };
    // Parks the line's widgets off screen (hidden, left where they are, while
    // their roles stay shown) or brings them back.
    void SetLineParked(const SLineRoles& line, bool parked);

    EKind m_eKind;
    float m_vPos[3] = {0, 0, 0};
    int32_t m_bShow = 0;
    CPresentCreature* m_pPresentCre = nullptr;
    std::array<ui::QvUiWidget*, HUD_WIDGET_COUNT> m_apWidget{};
    uint32_t m_uShown = 0;                // a bit a role: the role is shown by the rules
    uint32_t m_uParked = 0;               // a bit a role: its line lies off screen
    uint32_t m_uVisible = 0;              // a bit a role: the widget was last set visible
    uint32_t m_nLineCount = 0;
    std::array<SLineRoles, MAX_LINES> m_aLineRoles{};   // the stack, the bottom line first
    ui::IUiImage* m_pImg_Slogan = nullptr;
    ui::IUiImage* m_pImg_Blood = nullptr;
    uint32_t m_dwSpeakKeepTime = SPEAK_KEEP_MS;
    uint32_t m_dwSpeakTime = 0;
    int32_t m_nRefreshNameWait = 0;
    bool m_bRefreshNameTimer = false;
    const SHudEnv* m_pEnv = nullptr;   // the one current at Init
    std::vector<SHudLine2D> m_vecPlace;   // reused every frame
    // What the display put in each widget, and its width in the scene form
    // (-1: not measured since it changed).
    std::array<std::string, HUD_WIDGET_COUNT> m_astrText;
    std::array<int32_t, HUD_WIDGET_COUNT> m_anSceneWidth{};
    std::string m_strSloganShown;         // the creature's slogan the label was made from
    // The creature's and the local user's levels the level label was made for.
    bool m_bLevelSet = false;
    std::array<int32_t, 2> m_anLevelShown{};
    // The name box the level and the murder mark were last placed beside.
    bool m_bMarksPlaced = false;
    ui::SUiRect m_rcMarksPlacedAt;
    // This display's own guild line (last: no frame reads it). Written whole,
    // terminated, before each use; left unset at construction, as a display
    // is made at every enter and most never show a guild line.
    char m_szGuildLine[2048];
    static void (*s_pViewOtherStall)(uint32_t creatureId);
};

// Marks over an NPC that has a task for the local user: one to hand in
// ("eff_task_finish") before one to take ("eff_task_get"); refreshed at Init
// and every second, drawn in the scene at the head, facing as the model does.
enum ENpc3DHud : int32_t { npc_3dhud_none = 0, npc_3dhud_can_accept_task = 1, npc_3dhud_can_finish_task = 2 };

class CHudNpc final : public CHud {
public:
    static constexpr int32_t REFRESH_3DHUD_MS = 1000;
    // How the marks are drawn: both of the instance's passes.
    static constexpr uint32_t MARK_RENDER_FLAGS = 1;
    struct SNpc3DHud {
        std::unique_ptr<IPresentActor> pGraph;
    };

    CHudNpc();
    ~CHudNpc() override;
    bool Init(CPresentCreature* creature, int32_t flags) override;
    bool Exit(int32_t flags) override;
    bool Tick(int32_t ms) override;
    bool Render(qv_base::QvCamera* camera, qv_graph::QvgDevice* device, int32_t pass) override;
    bool _CheckShowFlag() override;
    bool _Refresh3DHud();
    void OnProcTimerTick(int32_t timerId, int32_t userValue, int32_t elapsedMs) override;

    int32_t GetCur3DHud() const { return m_nCur3DHud; }
    IPresentActor* Get3DHud(int32_t slot) const { return m_aNpc3DHud[size_t(slot)].pGraph.get(); }

private:
    // A mark's effect made, built and playing; false (logged) when it cannot.
    bool Make3DHud(int32_t slot, const char* effect, const char* condition);
    void Release3DHud(int32_t keep);

    std::array<SNpc3DHud, 3> m_aNpc3DHud;
    int32_t m_nCur3DHud = npc_3dhud_none;
    bool m_bRefresh3DHudTimer = false;
    int32_t m_nRefresh3DHudWait = 0;
    std::string m_strFlagShown;   // the flag's text the guild label was made from
    bool m_bFlagBuilt = false;
};

class CHudPet final : public CHud {
public:
    CHudPet() : CHud(EKind::Pet) {}
    bool Init(CPresentCreature* creature, int32_t flags) override;
    bool _CheckShowFlag() override;
};

class CHudUser final : public CHud {
public:
    CHudUser() : CHud(EKind::User) {}
    bool _CheckShowFlag() override;

private:
    std::string m_strWarFlag;   // the picture last asked for the flag label
    bool m_bWarFlagLoaded = false;   // and whether the label holds it
    // The guild facts of the last line built, and the hook's answers (their
    // room is kept, so asking again every frame allocates nothing).
    bool m_bGuildBuilt = false;
    std::string m_strGuildShown, m_strTitleShown;
    int32_t m_nRankShown = 0;
    std::string m_strGuildAsk, m_strTitleAsk;
    std::string m_strGuildFiltered, m_strTitleFiltered;
    // The war flag's inputs of the last picture chosen (side, user side, leader).
    bool m_bWarChosen = false;
    std::array<int32_t, 3> m_anWarKey{};
    std::string m_strWarFile;
};
