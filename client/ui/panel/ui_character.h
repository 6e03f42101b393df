#pragma once
// CUiCharacter: the three portrait frames of the world layer (the player's
// "frmMainChar", the combat pet's "frmPet" and the target's "frmTarget") with
// their head icons, names, levels, bars and buff rows, the player's point and
// combo rows, and the client's current target: every way of choosing a target
// ends in "TargetCreature", which this object stores, shows and answers
// (GetUiTargetId). The same object opens the portraits' popup menus, adds and
// runs the "Follow" entry, and shows the death panel with its countdown,
// revive request, no-death prompts and penalty message
// (ui_character_death.cpp). A member of the world layer, ticked by it every
// frame; widgets and images are bound by Init and let go by Release. Main
// thread only.
#include "client_popmenu.h"
#include "game_object.h"
#include "qvui_event.h"
#include "ui_widget_refs.h"

#include <array>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace ui {
class IUiImage;
class QvUiWidget;
}  // namespace ui
class CEffectInstance;
class CGameCreature;
class CGameUser;
struct SNpc;

// One portrait frame; slots a frame does not have stay null.
struct SCharacterFrame {
    static constexpr int BUFF_COUNT = 13;
    int32_t nKind = 0;
    ui::QvUiWidget* pForm = nullptr;
    ui::QvUiWidget* pHp = nullptr;
    ui::QvUiWidget* pMp = nullptr;
    ui::QvUiWidget* pEnergy = nullptr;       // "prgFoMeng"
    ui::QvUiWidget* pExp = nullptr;
    ui::QvUiWidget* pLevel = nullptr;
    ui::QvUiWidget* pName = nullptr;
    ui::QvUiWidget* pHead = nullptr;
    ui::QvUiWidget* pBackground = nullptr;
    ui::QvUiWidget* pBackgroundElite = nullptr;
    std::array<ui::QvUiWidget*, BUFF_COUNT> apBuffIcons{};
    std::array<ui::QvUiWidget*, BUFF_COUNT> apBuffTimes{};
};

class CUiCharacter final : public ui::IUiEventReceiver, public CGameObject {
    QV_OBJECT_DECLARE(CUiCharacter)
public:
    enum : int32_t { FRAME_NONE = 0, FRAME_USER = 1, FRAME_PET = 2, FRAME_TARGET = 3, FRAME_COUNT = 4 };
    static constexpr int BUFF_COUNT = SCharacterFrame::BUFF_COUNT;
    static constexpr int32_t TIMER_BUFF = 101;
    static constexpr int32_t BUFF_TIMER_MS = 1000;
    static constexpr int SAVE_POINTS = 5;
    static constexpr int COMBO_POINTS = 9;
    // Nearest enemy: a press more than this after the last starts the cycle
    // again; only enemies nearer than the range are chosen.
    static constexpr uint32_t NEAREST_RESET_MS = 5000;
    static constexpr float NEAREST_RANGE = 2000.0f;
    static constexpr float FOLLOW_RANGE = 300.0f;
    // The death panel counts the five minutes after a death.
    static constexpr int32_t REVIVE_WINDOW_S = 300;
    static constexpr int32_t NO_DEATH_ITEM_TYPE = 90;
    static constexpr int32_t SUPER_NO_DEATH_ITEM_TYPE = 109;
    // System messages: flags and channel.
    static constexpr int32_t SYSTEM_FLAGS = 0x12;
    static constexpr int32_t SYSTEM_CHANNEL = 7;
    static constexpr uint32_t BUFF_TEXT_COLOR = 0xFFFFFF00;
    static constexpr int32_t BUFF_TEXT_SIZE = 19;
    struct SImageRect {
        int32_t left, top, right, bottom;
    };
    // Colour rectangles of "ky_help4", the layered NPC bar's layers.
    static constexpr int BLOOD_COLORS = 5;
    static constexpr std::array<SImageRect, BLOOD_COLORS> BLOOD_RECTS{
        {{0, 203, 116, 211}, {0, 216, 116, 224}, {0, 190, 116, 198}, {0, 177, 116, 185}, {0, 164, 116, 172}}};
    static constexpr SImageRect ELITE_RECT{0, 139, 215, 226};
    // The dots of "ky_001-4": small and large, unreached and reached.
    static constexpr SImageRect DOT_SMALL_OFF{199, 60, 206, 67};
    static constexpr SImageRect DOT_LARGE_OFF{198, 80, 209, 91};
    static constexpr SImageRect DOT_SMALL_ON{199, 14, 206, 21};
    static constexpr SImageRect DOT_LARGE_ON{198, 34, 209, 45};

    // The layered NPC bar: which colour fills, which lies behind, and the
    // value shown out of 100.
    struct SBloodLayer {
        int32_t nFill = 0;          // colour rectangle of the fill
        int32_t nBackground = -1;   // colour rectangle behind it; -1 none
        int32_t nValue = 0;         // 0..100
    };

    CUiCharacter();
    ~CUiCharacter() override;
    CUiCharacter(const CUiCharacter&) = delete;
    CUiCharacter& operator=(const CUiCharacter&) = delete;

    // Binds the widgets, makes the pet's and target's buff icons, loads the
    // images, subscribes the events and arms the buff timer; false when an
    // image or a widget is missing.
    [[nodiscard]] bool Init();
    // Lets every widget and image go and empties the head-icon caches.
    void Release();
    void Tick(int32_t ms);
    void OnTimer(int32_t timerId) override;

    int32_t GetTargetId() const { return m_nTargetId; }
    int32_t GetPrevTargetId() const { return m_nPrevTargetId; }
    int32_t GetLastEnemyId() const { return m_nLastEnemyId; }
    int32_t GetLastFriendId() const { return m_nLastFriendId; }
    const SCharacterFrame& GetFrame(int32_t kind) const { return m_aFrames[size_t(kind)]; }
    bool IsAcceptSent() const { return m_bAcceptSent; }

    // The rules, public for the tests and the benchmark.
    // Sets a progress bar to value of maximum (a maximum of 0 counts as 1)
    // with text mode 0 ("v / m") or 1 (the percentage); false for another mode.
    static bool _SetProgressBar(int32_t value, int32_t maximum, ui::QvUiWidget* bar, bool showText, int32_t textMode);
    // The layer of an NPC bar at h of m with the row's bounds. Five non-zero
    // bounds make six layers; the bound after the fifth counts as 0 and the
    // colour never goes past the five rectangles.
    static SBloodLayer ComputeBloodLayer(int32_t hp, int32_t maxHp, const float (&bounds)[5]);
    // The target level label's text and colour for a target at level against
    // the player at userLevel.
    static uint32_t RankColor(int32_t level, int32_t userLevel, bool& unknown);
    // A buff time label's text for t ms left (empty below one second).
    static std::string BuffTimeText(int32_t remainMs);
    // The money text of a penalty.
    static std::string MoneyText(int32_t money);
    // The death panel's text with e seconds left of the revive window.
    static std::string DeathCountdownText(int32_t secondsLeft);
    // The penalty message from its language text, which must hold two
    // integer conversions and a text conversion in that order; another text
    // is logged and answered as it is.
    static std::string PenaltyText(const std::string& format, int32_t first, int32_t second, const std::string& money);

    // The PK-area type at a point of the current scene (0 when none); the
    // presentation installs its answer.
    void SetPkAreaQuery(std::function<int32_t(float x, float y)> query) { m_fnPkArea = std::move(query); }
    // The millisecond clock of the nearest-enemy cycle (default: the system's).
    void SetTickSource(uint32_t (*tick)()) { m_pfnTick = tick; }

    // Events.
    void Event_TargetCreature(int32_t id);
    void Event_TargetSelf(int32_t state);
    void Event_TargetNearestEnemy(int32_t state);
    void Event_ClearTarget(int32_t state);
    void Event_FollowTarget(int32_t state);
    void Event_PresentEffect(int32_t id, void* effect, int32_t kind);
    void Event_SkillEffectRemoved(void* creature, int32_t effect);
    void Event_CreatureEnterScene(void* creature, void* scene);
    void Event_CreatureLeaveScene(void* creature, void* scene);
    void Event_CreatureModelChange(void* creature);
    void Event_CreatureLevelUp(void* creature);
    void OnEvent_CreShowAttribChanged(void* creature, int8_t code);
    void Event_CreRareShowAttribChanged(void* creature, int32_t code);
    void Event_PresentBloodRefresh(int32_t id);
    void Event_PresentDie(int32_t id);
    void OnEvent_CreBeAttack(void* victim, void* attacker);
    void Event_CombatPetReleased(void* pet);
    void Event_CombatPetRecalled(void* pet);
    void Event_CreatureRevive(void* creature, void* by, int8_t kind);
    void Event_DeadPunish(void* creature, int32_t first, int32_t second, int32_t money, int8_t kind);
    void Event_PopmenuAddItem(void* target);

    // Portrait menus and following.
    void OnPopmenu(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd);
    bool FollowTarget(int32_t id);
    // The death panel's accept request (button or countdown).
    void AcceptRevive();

    // Widget handlers.
    void OnNameHint(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnBuffHint(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnBuffRClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnUserHeadLClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnUserHeadRClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnPetHeadLClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnPetHeadRClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnTargetHeadRClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnRewardOkClick(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnNoDeathOk(ui::QvUiWidget* sender, ui::SUiEventArgs* args);
    void OnNoDeathCancel(ui::QvUiWidget* sender, ui::SUiEventArgs* args);

    void _UserRefresh(CGameCreature* user);
    void _UserPetRefresh(CGameCreature* pet);
    void _TargetRefresh(CGameCreature* creature);
    void _SetTarget(CGameCreature* creature);
    void _CreatureBloodRefresh(CGameCreature* creature);
    void _RefreshBuffs(int32_t kind, CGameCreature* creature);
    void _RefreshBuffTimes();

private:
    bool BindFrames();
    void Detach();
    bool MakeBuffIcons(SCharacterFrame& frame, int32_t left, int32_t step, int32_t top);
    bool LoadImages();
    void Subscribe();
    void _SetTargetName(CGameCreature* creature);
    void _SetTargetRank(CGameCreature* creature);
    void _SetTargetHead(CGameCreature* creature);
    ui::IUiImage* _FindHeadIcon(CGameCreature* creature);
    ui::IUiImage* _FindTargetHeadIcon(CGameCreature* creature);
    ui::IUiImage* FindIcon(CGameCreature* creature, bool mirrored);
    bool _SavePointTick();
    bool _HitPointTick();
    void DeathPanelTick();
    void NoDeathPrompt(int32_t itemType, const char* textKey, int32_t kind);
    void SendShadowDieResponse(ui::QvUiWidget* sender, bool answer);
    void RaiseTargetCreature(int32_t id);
    void OpenMenu(SPopmenuObject& object);
    CGameCreature* FindCreature(int32_t id) const;
    CGameCreature* UserCombatPet(CGameUser* user) const;
    static void ShowWidget(ui::QvUiWidget* widget, bool show);
    static void SetText(ui::QvUiWidget* widget, const char* text);

    CUiWidgetRefs m_refs;
    std::array<SCharacterFrame, FRAME_COUNT> m_aFrames{};
    std::unordered_map<int32_t, ui::IUiImage*> m_mapHeadIcons;         // one reference each; null: failed load
    std::unordered_map<int32_t, ui::IUiImage*> m_mapTargetHeadIcons;   // mirrored copies
    int32_t m_nLastEnemyId = 0;
    int32_t m_nLastFriendId = 0;
    int32_t m_nPrevTargetId = 0;
    int32_t m_nTargetId = 0;
    ui::QvUiWidget* m_pSavePoint = nullptr;
    std::array<ui::QvUiWidget*, SAVE_POINTS> m_apSavePoints{};
    ui::QvUiWidget* m_pComboTitle = nullptr;
    std::array<ui::QvUiWidget*, COMBO_POINTS> m_apComboPoints{};
    ui::QvUiWidget* m_pBuffRow = nullptr;
    ui::IUiImage* m_pImg_GoldTitle = nullptr;
    ui::IUiImage* m_pImg_SilverTitle = nullptr;
    ui::IUiImage* m_pImg_NpcBlood = nullptr;
    ui::IUiImage* m_pImg_NpcBloodBackGround = nullptr;
    // Dots: small unreached, large unreached, small reached, large reached.
    std::array<ui::IUiImage*, 4> m_apDots{};
    std::vector<ui::QvUiWidget*> m_vecMadeIcons;   // the pet's and target's icons, one reference each
    // The death panel.
    ui::QvUiWidget* m_pDeathForm = nullptr;
    ui::QvUiWidget* m_pRewardOk = nullptr;
    ui::QvUiWidget* m_pRewardText = nullptr;
    bool m_bAcceptSent = false;
    bool m_bNoDeathDone = false;
    bool m_bSuperNoDeathDone = false;
    // The panel's text is built when the seconds it shows change.
    int32_t m_nShownSeconds = -1;
    bool m_bShownRevivable = false;
    // Nearest enemy: the ids chosen in the current cycle and the last press.
    std::vector<int32_t> m_vecRecentEnemies;
    uint32_t m_dwLastNearestPress = 0;
    bool m_bNearestPressed = false;
    std::function<int32_t(float, float)> m_fnPkArea;
    uint32_t (*m_pfnTick)() = nullptr;
    bool m_bSubscribed = false;
    bool m_bInit = false;
};
