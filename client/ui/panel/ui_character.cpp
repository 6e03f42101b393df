/*
 * Keeps three frames on the screen up to date, those of the player, the pet and the selected
 * target, with their bars, heads, levels and buff icons, and also shows the player's save and
 * combo points. Init binds the layout's widgets and subscribes to events; the handlers then find
 * out which frames a creature concerns and repaint them through shared refresh helpers. Target
 * changes asked for here are sent as events and come back through Event_TargetCreature, which sets
 * m_nTargetId, the id that decides what belongs to the target frame. Points are polled in Tick,
 * and buff times run on a timer. Release detaches the handlers before it drops the widgets.
 */
#include "ui_character.h"

#include "client_globals.h"
#include "game_client.h"
#include "game_formula.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_npc.h"
#include "gs_skill_class.h"
#include "gs_skill_container.h"
#include "gs_skill_instance.h"
#include "gs_skill_operator_clt.h"
#include "gs_skill_release.h"
#include "gs_skill_tip.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_sys.h"
#include "qvui_desktop.h"
#include "qvui_form.h"
#include "qvui_hold.h"
#include "qvui_image.h"
#include "qvui_progress_bar.h"
#include "qvui_richtext.h"
#include "qvui_widget.h"
#include "qvui_widgetfactory.h"
#include "res_exp.h"
#include "res_language.h"
#include "res_loader.h"
#include "res_model.h"
#include "res_npc.h"
#include "ui_layer_world.h"
#include "ui_log_impl.h"
#include "ui_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

QV_EVENT_MAP_NONE(CUiCharacter)
QV_OBJECT_IMPLEMENT(CUiCharacter, CGameObject, 0);

namespace {

// The player's buff icons and their time labels, children of the buff row.
const char* const BUFF_ICONS[CUiCharacter::BUFF_COUNT] = {"3456", "3162", "2953", "2685", "2478", "2256", "1865",
                                                          "1661", "1453", "1247", "1040", "836",  "834"};
// Entry i is the time label of icon i in BUFF_ICONS. Init and _RefreshBuffTimes pair them by
// index, so both tables must keep the same order.
const char* const BUFF_TIMES[CUiCharacter::BUFF_COUNT] = {"6440", "6192", "5946", "5702", "5460", "5220", "4982",
                                                          "4765", "4531", "4316", "4102", "3874", "3845"};

// Widget paths of one frame. A null path means that the frame has no such widget: BindFrames skips
// it and the slot stays null.
struct SFramePaths {
    const char* form;
    const char* hp;
    const char* mp;
    const char* energy;
    const char* exp;
    const char* level;
    const char* name;
    const char* head;
    const char* background;
    const char* elite;
};

// Indexed by frame kind, with an empty entry below FRAME_USER. The player's experience bar lies in
// another form than the rest. The pet has no energy bar of its own, so _UserPetRefresh shows its
// energy in the mp bar.
const SFramePaths FRAME_PATHS[CUiCharacter::FRAME_COUNT] = {
    {},
    {"layWorld.frmMainChar", "layWorld.frmMainChar.pbCharHP", "layWorld.frmMainChar.pbCharMP",
     "layWorld.frmMainChar.prgFoMeng", "layWorld.frSystemButton.pbEXP", "layWorld.frmMainChar.lbCharLev",
     "layWorld.frmMainChar.lbName", "layWorld.frmMainChar.btCharHead", nullptr, nullptr},
    {"layWorld.frmPet", "layWorld.frmPet.pbPetHP", "layWorld.frmPet.pbPetMP", nullptr, nullptr,
     "layWorld.frmPet.lbPetLev", "layWorld.frmPet.lbName", "layWorld.frmPet.btPetHead", nullptr, nullptr},
    {"layWorld.frmTarget", "layWorld.frmTarget.pbHP", "layWorld.frmTarget.pbMP", "layWorld.frmTarget.prgFoMeng",
     nullptr, "layWorld.frmTarget.lbTargetLev", "layWorld.frmTarget.lbName", "layWorld.frmTarget.btHead",
     "layWorld.frmTarget.lbBackGround", "layWorld.frmTarget.lbBackGroundJY"},
};

// Null until the interface has a desktop, so callers have to check.
ui::QvUiDesktop* CharDesktop() { return GetUiMain() ? GetUiMain()->GetDesktop() : nullptr; }

ui::IUiImageFactory* CharImages() {
    ui::QvUiDesktop* desktop = CharDesktop();
    return desktop ? desktop->GetImageFactory() : nullptr;
}

qv_base::QvEventBroadcast* CharBroadcast() { return qv_base::qvGetEngineBroadcast(); }

ui::SUiRect CharRect(const CUiCharacter::SImageRect& r) { return {r.left, r.top, r.right, r.bottom}; }

// Creatures of party 1 or 2 show an energy bar with a fixed maximum of 100 in place of the mp bar.
bool CharIsParty12(const CGameCreature* creature) {
    const int8_t party = creature->GetAttr().Party;
    return party == 1 || party == 2;
}

// A bound as a whole percentage; values that are no number count as 0 and
// huge ones are held to a range an int holds.
int32_t CharPercent(double value) {
    // Only NaN differs from itself.
    if (!(value == value)) return 0;
    // The cast drops the fraction, so 0.759 gives 75. The clamp has to come first, because
    // converting a double that an int32_t cannot hold is undefined.
    return int32_t(std::clamp(value * 100.0, -1.0e9, 1.0e9));
}

// The pet slot of a user pet (1 to 3 the pets, 4 the small pet, 0 the non-combat pet).
int32_t CharPetSlot(const CGameCreature* creature) {
    // A creature that is not an NPC also gives 0.
    const auto* npc = dynamic_cast<const CGameNpc*>(creature);
    return npc ? npc->GetPetKind() : 0;
}

}  // namespace

// A frame's kind equals its index; Release keeps it when it resets the frames.
CUiCharacter::CUiCharacter() {
    for (int32_t kind = 0; kind < FRAME_COUNT; ++kind) m_aFrames[size_t(kind)].nKind = kind;
}

// The timer is stopped here and not in Release. Between the two a tick finds no icons and does
// nothing.
CUiCharacter::~CUiCharacter() {
    KillTimer(TIMER_BUFF);
    Release();
}

// Calls Show or Hide only on a real change, since the tick functions ask for the same state over
// and over. A null widget is ignored, which covers the slots a frame does not have.
void CUiCharacter::ShowWidget(ui::QvUiWidget* widget, bool show) {
    if (!widget) return;
    if (show) {
        if (!widget->IsVisible()) widget->Show();
    } else if (widget->IsVisible()) {
        widget->Hide();
    }
}

// Sets the text only if it differs. The text itself must not be null, as it is compared with a
// string.
void CUiCharacter::SetText(ui::QvUiWidget* widget, const char* text) {
    if (widget && widget->GetText() != text) widget->SetText(text);
}

// Id 0 means no creature. The handlers keep ids and look them up when needed, so a creature that
// has gone gives null and not a dangling pointer.
CGameCreature* CUiCharacter::FindCreature(int32_t id) const {
    CGameWorld* world = GetGameWorld();
    return world && id != 0 ? world->FindCreature(id) : nullptr;
}

CGameCreature* CUiCharacter::UserCombatPet(CGameUser* user) const {
    return user ? FindCreature(user->GetCombatPetId()) : nullptr;
}

// Target changes go through the broadcast, so other listeners hear of them too; this object's own
// listener then does the work.
void CUiCharacter::RaiseTargetCreature(int32_t id) {
    if (qv_base::QvEventBroadcast* broadcast = CharBroadcast()) broadcast->SendEvent(&g_evTargetCreature, id);
}

// ---- set-up ----

bool CUiCharacter::BindFrames() {
    // Binds the three frames from FRAME_PATHS and then the points and the buff row. The first
    // widget that cannot be found ends it with false; what was found before stays in m_refs until
    // Release.
    for (int32_t kind = FRAME_USER; kind < FRAME_COUNT; ++kind) {
        const SFramePaths& p = FRAME_PATHS[kind];
        SCharacterFrame& f = m_aFrames[size_t(kind)];
        const std::pair<const char*, ui::QvUiWidget**> slots[] = {
            {p.form, &f.pForm},   {p.hp, &f.pHp},     {p.mp, &f.pMp},     {p.energy, &f.pEnergy},
            {p.exp, &f.pExp},     {p.level, &f.pLevel}, {p.name, &f.pName}, {p.head, &f.pHead},
            {p.background, &f.pBackground}, {p.elite, &f.pBackgroundElite}};
        for (const auto& [path, slot] : slots)
            if (path && !m_refs.Find(path, *slot)) return false;
    }
    if (!m_refs.Find("layWorld.frmMainChar.lbSavePoint", m_pSavePoint) ||
        !m_refs.Find("layWorld.frmMainChar.lbComboTitle", m_pComboTitle) ||
        !m_refs.Find("layWorld.frByFuTitle", m_pBuffRow))
        return false;
    // The layout counts points from 1, the arrays from 0: lbPoint1 goes into slot 0.
    char path[96];
    for (int i = 0; i < SAVE_POINTS; ++i) {
        std::snprintf(path, sizeof path, "layWorld.frmMainChar.lbSavePoint.lbPoint%d", i + 1);
        if (!m_refs.Find(path, m_apSavePoints[size_t(i)])) return false;
    }
    for (int i = 0; i < COMBO_POINTS; ++i) {
        std::snprintf(path, sizeof path, "layWorld.frmMainChar.lbComboTitle.lbPoint%d", i + 1);
        if (!m_refs.Find(path, m_apComboPoints[size_t(i)])) return false;
    }
    return true;
}

// Makes a row of buff icons for a frame whose layout has none, starting at left and moving by
// step. A negative step runs to the left: 96 with -19 gives 96, 77, 58 and so on. The icons are 15
// wide, which leaves gaps of 4. No time labels are made, so these frames show icons only.
bool CUiCharacter::MakeBuffIcons(SCharacterFrame& frame, int32_t left, int32_t step, int32_t top) {
    ui::QvUiDesktop* desktop = CharDesktop();
    ui::QvUiWidgetFactory* factory = desktop ? desktop->GetFactory() : nullptr;
    if (!factory || !frame.pForm) return false;
    for (int i = 0; i < BUFF_COUNT; ++i) {
        ui::QvUiWidget* icon = factory->CreateWidget(ui::UI_TYPE_BUTTON, "");
        if (!icon) return false;
        // Stored before AddChild, so an icon that cannot be added is still released.
        m_vecMadeIcons.push_back(icon);   // the factory's reference, released with the rest
        if (!frame.pForm->AddChild(icon)) return false;
        const int32_t x = left + step * i;
        icon->SetRect({x, top, x + 15, top + 15}, false, true, true);
        icon->ModifyFlag(ui::Flag::Hint, 0);
        icon->EventHint.Attach(ui::UiDelegate(this, &CUiCharacter::OnBuffHint));
        frame.apBuffIcons[size_t(i)] = icon;
    }
    return true;
}

// Loads the title, blood and dot pictures. It needs the target's health bar, so BindFrames must
// have run.
bool CUiCharacter::LoadImages() {
    ui::IUiImageFactory* images = CharImages();
    struct SLoad {
        ui::IUiImage** slot;
        const char* name;
        const char* check;
    };
    // The blood picture is loaded twice because the filling and the layer behind it use different
    // source rectangles at the same time.
    const SLoad loads[] = {{&m_pImg_GoldTitle, "ky_019-1", "m_pImg_GoldTitle"},
                           {&m_pImg_SilverTitle, "ky_019-2", "m_pImg_SilverTitle"},
                           {&m_pImg_NpcBlood, "ky_help4", "m_pImg_NpcBlood"},
                           {&m_pImg_NpcBloodBackGround, "ky_help4", "m_pImg_NpcBloodBackGround"}};
    for (const SLoad& load : loads) {
        *load.slot = images ? images->LoadImage(load.name) : nullptr;
        // Without an image factory the very first entry ends here, so the dot loop below can use
        // the factory unchecked.
        if (!*load.slot) {
            UiProcessError(load.check, __LINE__, "CUiCharacter::Init");
            return false;
        }
        // The bar gets its filling picture once. Later colour changes only move the source
        // rectangle of that picture.
        if (load.slot == &m_pImg_NpcBlood) {
            if (auto* bar = dynamic_cast<ui::QvUiProgressBar*>(m_aFrames[FRAME_TARGET].pHp))
                bar->SetProgressBarImage(m_pImg_NpcBlood);
        }
    }
    // The order matters: _HitPointTick computes the index as 2 for a lit dot plus 1 for a large
    // one.
    const SImageRect dots[4] = {DOT_SMALL_OFF, DOT_LARGE_OFF, DOT_SMALL_ON, DOT_LARGE_ON};
    for (size_t i = 0; i < m_apDots.size(); ++i) {
        m_apDots[i] = images->LoadImage("ky_001-4");
        // A dot picture that fails to load is tolerated, unlike the pictures above; the dots
        // concerned then have no background.
        if (m_apDots[i]) m_apDots[i]->SetSourceRect(CharRect(dots[i]));
    }
    return true;
}

// Adds the listeners once per object. Release does not reset m_bSubscribed, so a second Init does
// not add them again and the handlers may run while no widget is bound.
void CUiCharacter::Subscribe() {
    qv_base::QvEventBroadcast* b = CharBroadcast();
    if (!b || m_bSubscribed) return;
    using C = CUiCharacter;
    b->AddListener(&g_evTargetCreature, this, &C::Event_TargetCreature);
    b->AddListener(&g_evTargetSelf, this, &C::Event_TargetSelf);
    b->AddListener(&g_evTargetNearestEnemy, this, &C::Event_TargetNearestEnemy);
    b->AddListener(&g_evClearTarget, this, &C::Event_ClearTarget);
    b->AddListener(&g_evFollowTarget, this, &C::Event_FollowTarget);
    b->AddListener(&g_evPresentEffect, this, &C::Event_PresentEffect);
    b->AddListener(&g_evskill_effect_removed, this, &C::Event_SkillEffectRemoved);
    b->AddListener(&g_evcre_enter_scene, this, &C::Event_CreatureEnterScene);
    b->AddListener(&g_evcre_leave_scene, this, &C::Event_CreatureLeaveScene);
    b->AddListener(&g_evCre_Model_Changed, this, &C::Event_CreatureModelChange);
    b->AddListener(&g_evCre_LevelUp, this, &C::Event_CreatureLevelUp);
    b->AddListener(&g_evCre_ShowAttrib_Changed, this, &C::OnEvent_CreShowAttribChanged);
    b->AddListener(&g_evCre_RareShowAttrib_Changed, this, &C::Event_CreRareShowAttribChanged);
    b->AddListener(&g_evPresentBloodRefresh, this, &C::Event_PresentBloodRefresh);
    b->AddListener(&g_evPresentDie, this, &C::Event_PresentDie);
    b->AddListener(&g_evcre_be_attack, this, &C::OnEvent_CreBeAttack);
    b->AddListener(&g_evVUV_COMBAT_PET_RELEASED, this, &C::Event_CombatPetReleased);
    b->AddListener(&g_evVUV_COMBAT_PET_RECALLED, this, &C::Event_CombatPetRecalled);
    b->AddListener(&g_evcre_revive, this, &C::Event_CreatureRevive);
    b->AddListener(&g_evuser_dead_punish, this, &C::Event_DeadPunish);
    b->AddListener(&g_evPopmenuAddItem, this, &C::Event_PopmenuAddItem);
    m_bSubscribed = true;
}

// Runs once; later calls return true until Release. The widgets come first, because everything
// after them attaches to or draws on them. m_bInit is set at the very end, so Tick does nothing
// after a failed or unfinished set-up, and Release cleans up what a failed one left behind.
bool CUiCharacter::Init() {
    if (m_bInit) return true;
    if (!BindFrames()) return false;
    // All three frames have a name label, so the pointer needs no check after BindFrames.
    for (int32_t kind = FRAME_USER; kind < FRAME_COUNT; ++kind) {
        ui::QvUiWidget* name = m_aFrames[size_t(kind)].pName;
        name->ModifyFlag(ui::Flag::MouseEvent | ui::Flag::MouseMove | ui::Flag::Hint, 0);
        name->EventHint.Attach(ui::UiDelegate(this, &CUiCharacter::OnNameHint));
    }
    m_pBuffRow->Show();
    m_pBuffRow->ModifyFlag(0, ui::Flag::Pick);
    if (!m_refs.Find("layWorld.frmMessage", m_pDeathForm) ||
        !m_refs.Find("layWorld.frmMessage.btRewardOk", m_pRewardOk) ||
        !m_refs.Find("layWorld.frmMessage.lbReward4", m_pRewardText))
        return false;
    if (auto* form = dynamic_cast<ui::QvUiForm*>(m_pDeathForm)) form->SetEscapeHide(false);
    m_pDeathForm->ModifyFlag(0, ui::Flag::KeyboardEvent);
    m_pDeathForm->Hide();
    m_pRewardOk->EventLClick.Attach(ui::UiDelegate(this, &CUiCharacter::OnRewardOkClick));

    SCharacterFrame& user = m_aFrames[FRAME_USER];
    char path[64];
    // The player's icons and time labels come from the layout, whereas the pet's and the target's
    // icons are made by MakeBuffIcons.
    for (int i = 0; i < BUFF_COUNT; ++i) {
        std::snprintf(path, sizeof path, "layWorld.frByFuTitle.%s", BUFF_ICONS[i]);
        if (!m_refs.Find(path, user.apBuffIcons[size_t(i)])) return false;
        std::snprintf(path, sizeof path, "layWorld.frByFuTitle.%s", BUFF_TIMES[i]);
        if (!m_refs.Find(path, user.apBuffTimes[size_t(i)])) return false;
        ui::QvUiWidget* icon = user.apBuffIcons[size_t(i)];
        icon->ModifyFlag(ui::Flag::Hint, 0);
        icon->EventHint.Attach(ui::UiDelegate(this, &CUiCharacter::OnBuffHint));
        // Only the player's icons take a right click, which asks for the effect to be removed; the
        // icons of the other frames just give a hint.
        icon->EventRClick.Attach(ui::UiDelegate(this, &CUiCharacter::OnBuffRClick));
        icon->SetTextFont(UiText("font_title"));
        icon->SetTextSize(BUFF_TEXT_SIZE);
        icon->SetTextColor(BUFF_TEXT_COLOR);
        user.apBuffTimes[size_t(i)]->ModifyFlag(0, ui::Flag::Pick | ui::Flag::Hint);
    }
    // The player may not exist yet. A null creature simply hides all icons of the frame.
    _RefreshBuffs(FRAME_USER, ::GetUser());
    if (!MakeBuffIcons(m_aFrames[FRAME_PET], 49, 19, 41)) return false;
    _RefreshBuffs(FRAME_PET, nullptr);
    if (!MakeBuffIcons(m_aFrames[FRAME_TARGET], 96, -19, 68)) return false;
    _RefreshBuffs(FRAME_TARGET, nullptr);

    // The pet frame stays hidden until a combat pet enters the scene or is released.
    m_aFrames[FRAME_PET].pForm->Hide();
    m_aFrames[FRAME_USER].pHead->EventLClick.Attach(ui::UiDelegate(this, &CUiCharacter::OnUserHeadLClick));
    m_aFrames[FRAME_USER].pHead->EventRClick.Attach(ui::UiDelegate(this, &CUiCharacter::OnUserHeadRClick));
    m_aFrames[FRAME_PET].pHead->EventLClick.Attach(ui::UiDelegate(this, &CUiCharacter::OnPetHeadLClick));
    m_aFrames[FRAME_PET].pHead->EventRClick.Attach(ui::UiDelegate(this, &CUiCharacter::OnPetHeadRClick));
    m_aFrames[FRAME_TARGET].pHead->EventRClick.Attach(ui::UiDelegate(this, &CUiCharacter::OnTargetHeadRClick));

    if (!LoadImages()) return false;
    Subscribe();
    SetTimer(TIMER_BUFF, BUFF_TIMER_MS);
    m_bInit = true;
    return true;
}

void CUiCharacter::Detach() {
    // The layout's widgets outlive the frames (the desktop holds them): no
    // handler of a released object stays attached, and the icons made here
    // leave their forms.
    const ui::SUiDelegate self = ui::UiDelegate(this, &CUiCharacter::OnNameHint);   // any handler of this object
    auto off = [&self](ui::QvUiWidget* widget) {
        if (!widget) return;
        widget->EventHint.Detach(self);
        widget->EventLClick.Detach(self);
        widget->EventRClick.Detach(self);
    };
    // Reads the pointers kept in the frames, so Release has to call Detach before it empties them.
    for (SCharacterFrame& frame : m_aFrames) {
        off(frame.pName);
        off(frame.pHead);
        for (ui::QvUiWidget* icon : frame.apBuffIcons) off(icon);
    }
    off(m_pRewardOk);
    for (ui::QvUiWidget* icon : m_vecMadeIcons) {
        off(icon);
        // The list does not record which form an icon was added to, so both are asked to remove
        // it.
        for (int32_t kind : {FRAME_PET, FRAME_TARGET}) {
            ui::QvUiWidget* form = m_aFrames[size_t(kind)].pForm;
            if (form) (void)form->RemoveChild(icon->GetId(), false);
        }
    }
}

// Detaches, gives back the widget references, then the icons made here and the images. Pointers
// are nulled on the way, so the call from the destructor finds little left to do after an explicit
// Release.
void CUiCharacter::Release() {
    Detach();
    // The found widgets first: the references are released through the
    // frames' slots, which the reset below empties.
    m_refs.ReleaseAll();
    for (SCharacterFrame& frame : m_aFrames) {
        // The kind survives the reset, since only the constructor assigns it.
        const int32_t kind = frame.nKind;
        frame = SCharacterFrame{};
        frame.nKind = kind;
    }
    // This gives back the reference taken in MakeBuffIcons, after Detach has removed the icon from
    // its form.
    for (ui::QvUiWidget* icon : m_vecMadeIcons) icon->Release();
    m_vecMadeIcons.clear();
    m_pSavePoint = m_pComboTitle = m_pBuffRow = nullptr;
    m_apSavePoints.fill(nullptr);
    m_apComboPoints.fill(nullptr);
    m_pDeathForm = m_pRewardOk = m_pRewardText = nullptr;
    for (ui::IUiImage** image : {&m_pImg_GoldTitle, &m_pImg_SilverTitle, &m_pImg_NpcBlood, &m_pImg_NpcBloodBackGround}) {
        if (*image) (*image)->Release();
        *image = nullptr;
    }
    for (ui::IUiImage*& dot : m_apDots) {
        if (dot) dot->Release();
        dot = nullptr;
    }
    // The caches own the head pictures. The frames only borrow them, and null entries stand for
    // loads that failed.
    for (auto* cache : {&m_mapHeadIcons, &m_mapTargetHeadIcons}) {
        for (auto& [id, image] : *cache)
            if (image) image->Release();
        cache->clear();
    }
    m_bInit = false;
}

// ---- per frame ----

void CUiCharacter::Tick(int32_t) {
    // Nothing is polled before Init has finished or while there is no player.
    if (!m_bInit || !::GetUser()) return;
    if (!_SavePointTick() || !_HitPointTick()) {
        UiProcessError("nRetCode", __LINE__, "CUiCharacter::Tick");
        return;
    }
    DeathPanelTick();
}

// The base class sees every timer, this object's own included.
void CUiCharacter::OnTimer(int32_t timerId) {
    if (timerId == TIMER_BUFF) _RefreshBuffTimes();
    CGameObject::OnTimer(timerId);
}

// Shows as many points as the player has: with 3, the first three are visible. Values above
// SAVE_POINTS show them all, and at 0 or below the whole row is hidden. ShowWidget keeps this
// cheap enough for every tick.
bool CUiCharacter::_SavePointTick() {
    CGameUser* user = ::GetUser();
    if (!UI_CHECK(user, "CUiCharacter::_SavePointTick")) return false;
    const int32_t points = user->GetAttr().Points;
    ShowWidget(m_pSavePoint, points > 0);
    for (int i = 0; i < SAVE_POINTS; ++i) ShowWidget(m_apSavePoints[size_t(i)], points >= i + 1);
    return true;
}

// Sets the picture of each combo dot; every third one is large. With a combo of 4, dot 3 takes
// picture 3 (lit, large), dot 4 picture 2 (lit, small), dot 5 picture 0 and dot 6 picture 1. The
// title row itself is shown for party 2 only.
bool CUiCharacter::_HitPointTick() {
    CGameUser* user = ::GetUser();
    if (!UI_CHECK(user, "CUiCharacter::_HitPointTick")) return false;
    ShowWidget(m_pComboTitle, user->GetAttr().Party == 2);
    const int32_t combo = user->GetAttr().Combo;
    for (int i = 1; i <= COMBO_POINTS; ++i) {
        const bool large = i % 3 == 0;
        ui::IUiImage* image = m_apDots[size_t((i <= combo ? 2 : 0) + (large ? 1 : 0))];
        ui::QvUiWidget* dot = m_apComboPoints[size_t(i - 1)];
        // The background is touched only when the picture changes, as this runs each tick.
        if (dot && dot->GetBackgroundImage() != image) dot->SetBackgroundImage(image);
    }
    return true;
}

// ---- bars ----

bool CUiCharacter::_SetProgressBar(int32_t value, int32_t maximum, ui::QvUiWidget* bar, bool showText,
                                   int32_t textMode) {
    if (!UI_CHECK(bar, "_SetProgressBar")) return false;
    // No maximum: an empty bar of one, never a division by zero.
    const int64_t top = maximum > 0 ? maximum : 1;
    // The shown value stays within the bar: 250 of 200 reads "200 / 200", a negative value reads
    // 0, and with no maximum the text is "0 / 1".
    const int64_t shown = maximum > 0 ? std::clamp<int64_t>(value, 0, top) : 0;
    const double ratio = double(shown) / double(top);
    // A widget that is not a progress bar can still receive the text below.
    if (auto* progress = dynamic_cast<ui::QvUiProgressBar*>(bar)) progress->SetValue(ratio);
    if (!showText) return true;
    char text[64];
    int written = -1;
    // Mode 0 writes value and maximum, mode 1 a percentage with four decimals, such as "33.3333%"
    // for 1 of 3. Any other mode fails, but the bar itself has been set by then.
    if (textMode == 0) {
        written = std::snprintf(text, sizeof text, "%lld / %lld", static_cast<long long>(shown),
                                static_cast<long long>(top));
    } else if (textMode == 1) {
        written = std::snprintf(text, sizeof text, "%03.4f%%", 100.0 * ratio);
    } else {
        UiProcessError("false", __LINE__, "_SetProgressBar");
        return false;
    }
    // snprintf returns the length it needed, so a result of at least the buffer size means the
    // text was cut.
    if (written < 0 || size_t(written) >= sizeof text) {
        UiProcessError("nRetCode != -1", __LINE__, "_SetProgressBar");
        return false;
    }
    SetText(bar, text);
    return true;
}

// Splits health into layers with their own colours and finds the one the creature is in. With
// bounds 0.75, 0.5, 0.25, 0, 0 there are four layers. At 625 of 1000 the ratio 0.625 lies between
// 0.75 and 0.5, so j is 1, the filling is colour 2 and the background is colour 1. The bar shows
// how full that layer is: (62 - 50) * 100 / 25 = 48.
CUiCharacter::SBloodLayer CUiCharacter::ComputeBloodLayer(int32_t hp, int32_t maxHp, const float (&bounds)[5]) {
    SBloodLayer layer;
    layer.nFill = -1;   // no layer found: the bar keeps its colours
    if (maxHp <= 0) return layer;   // no health to divide by: an empty bar
    const double r = double(hp) / double(maxHp);
    // Becomes the number of layers, one more than the non-zero bounds at the start of the row. A
    // row that starts with 0 gives a single layer over the whole range, and five bounds give six
    // layers.
    int n = 1;
    while (n <= 5 && bounds[n - 1] != 0.0f) ++n;
    // The bound of layer j; the one after the last non-zero bound counts as 0
    // (also after five non-zero bounds, where the row holds no sixth).
    auto bound = [&](int j) -> double { return j < n - 1 ? double(bounds[j]) : 0.0; };
    // Finds the first bound strictly below the ratio, so health exactly on a bound belongs to the
    // layer under it. At 0 health not even the final bound of 0 is below, and no layer is found.
    int j = 0;
    while (j < n && !(bound(j) < r)) ++j;
    if (j == n) return layer;
    // Six layers with five colours: the top layer takes the last colour.
    layer.nFill = std::min(n - 1 - j, BLOOD_COLORS - 1);
    // The colour behind the filling is that of the next layer down, which shows where this layer
    // is used up. The lowest layer has none, given as -1.
    layer.nBackground = n - j >= 2 ? std::min(n - j - 2, BLOOD_COLORS - 1) : -1;
    const int64_t upper = j == 0 ? 100 : CharPercent(bound(j - 1));
    const int64_t lower = j + 1 < n ? CharPercent(bound(j)) : 0;
    int64_t p = CharPercent(r);
    // Stretches the part between the two bounds to 0..100. Bounds that fall on the same whole
    // percent would divide by zero, so the plain percentage is kept for them.
    if (upper != lower) p = (p - lower) * 100 / (upper - lower);
    // Health above the maximum ends at 100.
    layer.nValue = int32_t(std::clamp<int64_t>(p, 0, 100));
    return layer;
}

// Repaints the health bar that belongs to the creature: the player's, the pet's or the target's,
// tested in this order, the first match ending the call. Creatures in none of these roles are
// ignored, so callers may pass any creature.
void CUiCharacter::_CreatureBloodRefresh(CGameCreature* creature) {
    CGameUser* user = ::GetUser();
    if (!UI_CHECK(user, "CUiCharacter::_CreatureBloodRefresh")) return;
    if (!creature) {
        UiProcessError("pGameCre", __LINE__, "CUiCharacter::_CreatureBloodRefresh");
        return;
    }
    const int32_t h = creature->GetAttr().Hp;
    const int32_t m = creature->GetAttr().MaxHp.Get();
    if (creature == user) {
        (void)_SetProgressBar(h, m, m_aFrames[FRAME_USER].pHp, true, 0);
        return;
    }
    // The test against 0 keeps creatures without a master from matching.
    if (creature->GetMasterId() == user->GetId() && creature->GetMasterId() != 0) {
        (void)_SetProgressBar(h, m, m_aFrames[FRAME_PET].pHp, true, 0);
        return;
    }
    if (creature->GetId() != m_nTargetId) return;
    ui::QvUiWidget* bar = m_aFrames[FRAME_TARGET].pHp;
    if (!bar) return;
    auto* progress = dynamic_cast<ui::QvUiProgressBar*>(bar);
    // A target that is not an NPC has one layer in the first colour, with nothing behind it and no
    // text.
    if (!creature->IsNpc()) {
        if (m_pImg_NpcBlood) m_pImg_NpcBlood->SetSourceRect(CharRect(BLOOD_RECTS[0]));
        bar->SetBackgroundImage(nullptr);
        (void)_SetProgressBar(h, m, bar, false, 0);
        return;
    }
    const SNpc* row = GetNpcRes(creature->GetNpcId());
    if (!row) {
        UiProcessError("pcNpcInfo", __LINE__, "CUiCharacter::_CreatureBloodRefresh");
        return;
    }
    // NPCs take their layer bounds from their table row.
    const SBloodLayer layer = ComputeBloodLayer(h, m, row->bloodColorBound);
    // Without a layer the colours stay as they are, and only the value below changes.
    if (layer.nFill >= 0) {
        if (m_pImg_NpcBlood) m_pImg_NpcBlood->SetSourceRect(CharRect(BLOOD_RECTS[size_t(layer.nFill)]));
        if (layer.nBackground >= 0 && m_pImg_NpcBloodBackGround) {
            m_pImg_NpcBloodBackGround->SetSourceRect(CharRect(BLOOD_RECTS[size_t(layer.nBackground)]));
            bar->SetBackgroundImage(m_pImg_NpcBloodBackGround);
        } else {
            bar->SetBackgroundImage(nullptr);
        }
    }
    if (progress) progress->SetValue(double(layer.nValue) / 100.0);
}

// ---- frames ----

ui::IUiImage* CUiCharacter::FindIcon(CGameCreature* creature, bool mirrored) {
    // Separate caches are needed because the mirroring is set on the image itself: one shared
    // image could not face both ways. The caller gets a borrowed pointer that the cache keeps
    // until Release.
    auto& cache = mirrored ? m_mapTargetHeadIcons : m_mapHeadIcons;
    const int32_t modelId = creature->GetModelId();
    if (auto it = cache.find(modelId); it != cache.end()) return it->second;
    const SModel* model = GetModelRes(modelId);
    if (!model) {
        // An unknown model is not cached, so it is looked up and reported again next time.
        UiProcessError("pModel", __LINE__, mirrored ? "CUiCharacter::_FindTargetHeadIcon" : "CUiCharacter::_FindHeadIcon");
        return nullptr;
    }
    ui::IUiImageFactory* images = CharImages();
    ui::IUiImage* image = images && !model->headIcon.empty() ? images->LoadImage(model->headIcon.c_str()) : nullptr;
    if (image && mirrored) image->SetMirror(true, false);
    cache.emplace(modelId, image);   // a failed load is kept as null too
    return image;
}

ui::IUiImage* CUiCharacter::_FindHeadIcon(CGameCreature* creature) { return FindIcon(creature, false); }
ui::IUiImage* CUiCharacter::_FindTargetHeadIcon(CGameCreature* creature) { return FindIcon(creature, true); }

// Repaints the player's head, energy or mp, level and experience. Health is left to
// _CreatureBloodRefresh, which callers run besides this.
void CUiCharacter::_UserRefresh(CGameCreature* user) {
    if (!UI_CHECK(user, "CUiCharacter::_UserRefresh")) return;
    SCharacterFrame& f = m_aFrames[FRAME_USER];
    if (!f.pForm) return;
    f.pHead->SetBackgroundImage(_FindHeadIcon(user));
    const SCreatureAttr& attr = user->GetAttr();
    if (CharIsParty12(user)) {
        (void)_SetProgressBar(attr.Energy, 100, f.pEnergy, true, 0);
    } else {
        (void)_SetProgressBar(attr.Mp, attr.MaxMp.Get(), f.pMp, true, 0);
    }
    SetText(f.pLevel, UiNumber(std::max<int32_t>(attr.Level, 0)).c_str());
    // A level without a table row gives a maximum of 0, which the bar shows as empty. Exp is
    // unsigned and is capped at INT32_MAX before the cast so that it cannot turn negative.
    const SExpInfo* exp = GetExpRes(attr.Level);
    (void)_SetProgressBar(int32_t(std::min<uint32_t>(attr.Exp, INT32_MAX)), exp ? exp->exp : 0, f.pExp, true, 1);
}

// Repaints the pet's head, level and energy; health and buffs are refreshed separately by the
// callers.
void CUiCharacter::_UserPetRefresh(CGameCreature* pet) {
    if (!pet) {
        UiProcessError("pPet", __LINE__, "CUiCharacter::_UserPetRefresh");
        return;
    }
    SCharacterFrame& f = m_aFrames[FRAME_PET];
    if (!f.pForm) return;
    f.pHead->SetBackgroundImage(_FindHeadIcon(pet));
    SetText(f.pLevel, UiNumber(std::max<int32_t>(pet->GetAttr().Level, 0)).c_str());
    (void)_SetProgressBar(pet->GetAttr().Energy, pet->GetAttr().MaxEnergy.Get(), f.pMp, true, 0);
}

// Colours a level by its distance from the player's. For a player of level 30, 40 and up is red
// and marked unknown, 35 to 39 red, 32 to 34 a slightly darker red, and 30 and 31 yellow. Lower
// levels go by GetLevelDiffRate: above 0.8 yellow, above 0.5 green, otherwise grey. The checks run
// from high to low, so their order matters.
uint32_t CUiCharacter::RankColor(int32_t level, int32_t userLevel, bool& unknown) {
    // Held in 64 bits so that adding 10 to the player's level cannot overflow; negative levels
    // count as 0.
    const int64_t l = std::max<int32_t>(level, 0);
    const int64_t p = userLevel;
    unknown = false;
    if (l >= p + 10) {
        unknown = true;
        return 0xFFFF0000;
    }
    if (l >= p + 5) return 0xFFFF0000;
    if (l >= p + 2) return 0xFFEF0000;
    if (l >= p) return 0xFFFFFF00;
    const float r = GetLevelDiffRate(userLevel, int32_t(l));
    if (r > 0.8f) return 0xFFFFFF00;
    if (r > 0.5f) return 0xFF00FF00;
    return 0xFFBFBFBF;
}

// The creature must not be null; _TargetRefresh checks it before calling.
void CUiCharacter::_SetTargetRank(CGameCreature* creature) {
    CGameUser* user = ::GetUser();
    if (!user) {
        UiProcessError("pGameUser", __LINE__, "CUiCharacter::_SetTargetRank");
        return;
    }
    ui::QvUiWidget* label = m_aFrames[FRAME_TARGET].pLevel;
    if (!label) return;
    bool unknown = false;
    const int32_t level = creature->GetAttr().Level;
    const uint32_t colour = RankColor(level, user->GetAttr().Level, unknown);
    // The string made by UiNumber lives until the end of this statement, so its pointer is valid
    // during the call. An unknown level shows question marks in place of the number.
    SetText(label, unknown ? "??" : UiNumber(std::max<int32_t>(level, 0)).c_str());
    label->SetTextColor(colour);
}

void CUiCharacter::_SetTargetName(CGameCreature* creature) {
    if (!::GetUser()) {
        UiProcessError("pUser", __LINE__, "CUiCharacter::_SetTargetName");
        return;
    }
    SetText(m_aFrames[FRAME_TARGET].pName, GetCreatureDisplayName(creature).c_str());
}

// Hides both backgrounds first and then shows one of them: the elite one for NPC titles 1 (gold)
// and 2 (silver), the plain one for everybody else. An NPC without a table row is left with
// neither.
void CUiCharacter::_SetTargetHead(CGameCreature* creature) {
    SCharacterFrame& f = m_aFrames[FRAME_TARGET];
    if (!f.pHead) return;
    ShowWidget(f.pBackground, false);
    ShowWidget(f.pBackgroundElite, false);
    f.pHead->SetBackgroundImage(_FindTargetHeadIcon(creature));
    if (creature->IsNpc()) {
        const SNpc* row = GetNpcRes(creature->GetNpcId());
        if (!row) {
            UiProcessError("pcNpcInfo", __LINE__, "CUiCharacter::_SetTargetHead");
            return;
        }
        if (row->title == 1 || row->title == 2) {
            ui::IUiImage* elite = row->title == 1 ? m_pImg_GoldTitle : m_pImg_SilverTitle;
            if (elite) elite->SetSourceRect(CharRect(ELITE_RECT));
            if (f.pBackgroundElite) f.pBackgroundElite->SetBackgroundImage(elite);
            ShowWidget(f.pBackgroundElite, true);
            return;
        }
    }
    ShowWidget(f.pBackground, true);
}

// Repaints rank, name, head and the energy or mp bar of the target. Health and buffs are not
// included; Event_TargetCreature refreshes them after this.
void CUiCharacter::_TargetRefresh(CGameCreature* creature) {
    if (!creature) return;
    _SetTargetRank(creature);
    _SetTargetName(creature);
    _SetTargetHead(creature);
    SCharacterFrame& f = m_aFrames[FRAME_TARGET];
    const SCreatureAttr& attr = creature->GetAttr();
    if (CharIsParty12(creature)) {
        (void)_SetProgressBar(attr.Energy, 100, f.pEnergy, false, 0);
    } else if (creature->IsUserPet()) {
        (void)_SetProgressBar(attr.Energy, attr.MaxEnergy.Get(), f.pEnergy, false, 0);
    } else {
        (void)_SetProgressBar(attr.Mp, attr.MaxMp.Get(), f.pMp, false, 0);
    }
}

// Makes a creature the target, or clears the target on null while remembering the old one as
// previous. Without a player nothing changes.
void CUiCharacter::_SetTarget(CGameCreature* creature) {
    CGameUser* user = ::GetUser();
    if (!user) return;
    SCharacterFrame& f = m_aFrames[FRAME_TARGET];
    if (!creature) {
        ShowWidget(f.pForm, false);
        m_nPrevTargetId = m_nTargetId;
        m_nTargetId = 0;
        return;
    }
    if (f.pForm) f.pForm->ShowAndFocus();
    const bool energy = CharIsParty12(creature);
    ShowWidget(f.pEnergy, energy);
    ShowWidget(f.pMp, !energy);
    // With no current target the previous id is kept and not overwritten by 0.
    if (m_nTargetId != 0) m_nPrevTargetId = m_nTargetId;
    m_nTargetId = creature->GetId();
    // Relation 1 marks an enemy and 2 a friend. The last of each is kept apart from the target, so
    // it outlasts a change of target.
    const int32_t relation = user->GetRelation(creature->GetId());
    if (relation == 1) m_nLastEnemyId = creature->GetId();
    if (relation == 2) m_nLastFriendId = creature->GetId();
    _TargetRefresh(creature);
}

// ---- buffs ----

void CUiCharacter::_RefreshBuffs(int32_t kind, CGameCreature* creature) {
    // Fills the icons of one frame with the creature's visible effects in the container's order; a
    // null creature leaves them all hidden.
    if (kind < FRAME_USER || kind >= FRAME_COUNT) return;
    SCharacterFrame& f = m_aFrames[size_t(kind)];
    for (ui::QvUiWidget* icon : f.apBuffIcons) ShowWidget(icon, false);
    CSkillContainer* skills = creature ? creature->GetSkills() : nullptr;
    if (skills) {
        size_t filled = 0;
        // Only shown effects use up a slot, so hidden ones leave no gap. Effects beyond the last
        // icon are dropped.
        for (const std::unique_ptr<CEffectInstance>& effect : skills->GetEffects()) {
            if (filled >= f.apBuffIcons.size()) break;
            const CEffectClass* row = effect ? effect->GetClass() : nullptr;
            if (!row || row->m_bHide) continue;
            ui::QvUiWidget* icon = f.apBuffIcons[filled];
            if (!icon) break;
            (void)icon->LoadBackgroundImage(row->Icon.c_str(), nullptr);
            // The icon carries the effect's id and the frame kind. OnBuffHint, OnBuffRClick and
            // _RefreshBuffTimes find the effect again through them, so no pointer to an effect is
            // kept.
            icon->SetParam1(effect->GetId());
            icon->SetParam2(kind);
            icon->Show();
            ++filled;
        }
    }
    // Updates the labels at once, without waiting for the next timer.
    _RefreshBuffTimes();
}

// Shows the largest fitting unit: 26 hours give 1 day, 3725000 ms give 1 hour, 90500 ms give
// "01:30" and 45000 ms give 45 seconds. Smaller units are dropped, not rounded, and anything under
// a second gives an empty text.
std::string CUiCharacter::BuffTimeText(int32_t remainMs) {
    if (remainMs < 1000) return {};
    const int32_t t = remainMs;
    const int32_t hours = t / 3600000;
    // The seconds left over after the whole hours; minutes and seconds are both taken from this.
    const int32_t s = (t / 1000) % 3600;
    const int32_t minutes = s / 60;
    const int32_t seconds = s % 60;
    if (hours >= 24) return UiFormatInts(UiText("MSG_DAY"), t / 86400000);
    if (hours > 0) return UiFormatInts(UiText("MSG_HOUR"), hours);
    if (minutes > 0) return UiFormatInts("%02d:%02d", minutes, seconds);
    return UiFormatInts(UiText("MSG_SECONDS"), seconds);
}

// Updates the player's frame only. It runs on the timer and after each _RefreshBuffs, and reads
// the time left from the live effect every time.
void CUiCharacter::_RefreshBuffTimes() {
    CGameUser* user = ::GetUser();
    CSkillContainer* skills = user ? user->GetSkills() : nullptr;
    SCharacterFrame& f = m_aFrames[FRAME_USER];
    for (size_t i = 0; i < f.apBuffIcons.size(); ++i) {
        ui::QvUiWidget* icon = f.apBuffIcons[i];
        ui::QvUiWidget* time = f.apBuffTimes[i];
        if (!icon || !time) continue;
        if (!icon->IsVisible()) {
            SetText(time, "");
            continue;
        }
        // The effect may have ended since the icon was set. The lookup then gives null and both
        // texts are cleared.
        const CEffectInstance* effect = skills ? skills->FindEffect(int32_t(icon->GetParam1())) : nullptr;
        const CEffectClass* row = effect ? effect->GetClass() : nullptr;
        if (!effect || effect->m_nRemainTime < 1000 || (row && row->m_bNotShowInfo)) {
            SetText(time, "");
        } else {
            std::string text = BuffTimeText(effect->m_nRemainTime);
            if (text.size() > 255) text.resize(255);
            if (!text.empty()) SetText(time, text.c_str());
        }
        const int32_t value = effect ? effect->m_nRemainTrigger : 0;
        // The number on the icon is shown for 1 to 99 remaining triggers; other values clear it.
        SetText(icon, effect && value >= 1 && value <= 99 ? UiNumber(value).c_str() : "");
    }
}

// ---- events ----

void CUiCharacter::Event_TargetCreature(int32_t id) {
    if (id == 0) {
        UiProcessError("dwCreatureId", __LINE__, "CUiCharacter::Event_TargetCreature");
        return;
    }
    CGameCreature* creature = FindCreature(id);
    // A creature that is gone or cannot be selected leaves the present target as it is.
    if (!creature || !creature->IsSelectable()) return;
    // Has to come first: _CreatureBloodRefresh paints the target bar only for the creature whose
    // id is in m_nTargetId, and that is set here.
    _SetTarget(creature);
    _CreatureBloodRefresh(creature);
    _RefreshBuffs(FRAME_TARGET, creature);
}

void CUiCharacter::Event_TargetSelf(int32_t state) {
    // State 2 is the release of a bound key, so one key stroke acts once.
    if (state == 2) return;
    CGameUser* user = ::GetUser();
    if (!UI_CHECK(user, "CUiCharacter::Event_TargetSelf")) return;
    RaiseTargetCreature(user->GetId());
}

// Steps through the enemies in range, nearest first, and skips those picked by recent presses.
// With enemies at distances 3, 5 and 8, three presses pick them in turn; the fourth finds no new
// one and starts again at 3. The list is also forgotten when too much time passes between two
// presses.
void CUiCharacter::Event_TargetNearestEnemy(int32_t state) {
    if (state == 2) return;
    CGameUser* user = ::GetUser();
    if (!UI_CHECK(user, "CUiCharacter::Event_TargetNearestEnemy")) return;
    // m_pfnTick can replace the system clock.
    const uint32_t now = m_pfnTick ? m_pfnTick() : qvSysTickMs();
    // The difference of two ticks stays right across the tick's wrap.
    if (!m_bNearestPressed || uint32_t(now - m_dwLastNearestPress) > NEAREST_RESET_MS) m_vecRecentEnemies.clear();
    // Renewed on every press, so the pause is measured from the last press and not from the start
    // of the round.
    m_dwLastNearestPress = now;
    m_bNearestPressed = true;
    CGameWorld* world = GetGameWorld();
    if (!world) return;
    const float ux = user->GetPos().x;
    const float uy = user->GetPos().y;
    // A candidate must be alive, selectable and an enemy (relation 1), and neither the player nor
    // a creature the player is master of.
    auto passes = [&](const CGameCreature& c) {
        return &c != user && c.GetMasterId() != user->GetId() && !c.IsDead() && c.IsSelectable() &&
               user->GetRelation(c.GetId()) == 1;
    };
    auto recent = [&](int32_t id) {
        return std::find(m_vecRecentEnemies.begin(), m_vecRecentEnemies.end(), id) != m_vecRecentEnemies.end();
    };
    // The search starts with the range as the best distance, and the comparison is strict, so an
    // enemy exactly at the range is not taken.
    float best = NEAREST_RANGE;
    int32_t chosen = 0;
    world->ForEachCreature([&](const CGameCreature& c) {
        if (!passes(c) || recent(c.GetId())) return;
        const float d = c.GetDistanceTo(ux, uy);
        if (d < best) {
            best = d;
            chosen = c.GetId();
        }
    });
    // Every enemy in range has been picked lately, or there is none: take the nearest of the
    // recent ones and begin a new round.
    if (chosen == 0) {
        best = NEAREST_RANGE;
        for (int32_t id : m_vecRecentEnemies) {
            const CGameCreature* c = world->FindCreature(id);
            // Recent ids may belong to creatures that have since left, died or stopped being
            // enemies.
            if (!c || !passes(*c)) continue;
            const float d = c->GetDistanceTo(ux, uy);
            if (d < best) {
                best = d;
                chosen = id;
            }
        }
        m_vecRecentEnemies.clear();
        // Nothing in range, so the present target stays.
        if (chosen == 0) return;
    }
    // After a restart the list holds just this enemy, so the next press moves on to another one.
    m_vecRecentEnemies.push_back(chosen);
    RaiseTargetCreature(chosen);
}

// Forgets the previous target too, so Event_CreatureEnterScene will not select it again. That is
// the difference from a target that leaves the scene.
void CUiCharacter::Event_ClearTarget(int32_t state) {
    if (state == 2) return;
    ShowWidget(m_aFrames[FRAME_TARGET].pForm, false);
    m_nPrevTargetId = 0;
    m_nTargetId = 0;
}

void CUiCharacter::Event_FollowTarget(int32_t state) {
    if (state == 2) return;
    (void)FollowTarget(m_nTargetId);
}

void CUiCharacter::Event_PresentEffect(int32_t id, void*, int32_t) {
    CGameCreature* creature = FindCreature(id);
    if (!creature) return;
    // A new effect needs the same repaint as a removed one, since the icons are always rebuilt
    // from the full list.
    Event_SkillEffectRemoved(creature, 0);
}

void CUiCharacter::Event_SkillEffectRemoved(void* creature, int32_t) {
    auto* c = static_cast<CGameCreature*>(creature);
    if (!c) return;
    CGameUser* user = ::GetUser();
    // The tests are independent, because one creature can be in two frames at once, such as a
    // player who has selected himself or his pet.
    if (c == user) _RefreshBuffs(FRAME_USER, c);
    if (c->GetId() == m_nTargetId && m_nTargetId != 0) _RefreshBuffs(FRAME_TARGET, c);
    if (user && user->GetCombatPet() == c) _RefreshBuffs(FRAME_PET, c);
}

void CUiCharacter::Event_CreatureEnterScene(void* creature, void*) {
    auto* c = static_cast<CGameCreature*>(creature);
    if (!c) {
        UiProcessError("pGameCre", __LINE__, "CUiCharacter::Event_CreatureEnterScene");
        return;
    }
    CGameUser* user = ::GetUser();
    // The player's frame is filled when the player enters the scene; energy or mp is shown
    // depending on the party.
    if (c == user) {
        SCharacterFrame& f = m_aFrames[FRAME_USER];
        ShowWidget(f.pForm, true);
        SetText(f.pName, GetCreatureDisplayName(c).c_str());
        ShowWidget(f.pEnergy, CharIsParty12(c));
        ShowWidget(f.pMp, !CharIsParty12(c));
        _UserRefresh(c);
        _CreatureBloodRefresh(c);
        _RefreshBuffs(FRAME_USER, c);
    }
    // The target that left the scene has come back and nothing else was selected meanwhile, so it
    // is selected again.
    if (m_nTargetId == 0 && m_nPrevTargetId != 0 && c->GetId() == m_nPrevTargetId) {
        if (qv_base::QvEventBroadcast* broadcast = CharBroadcast())
            (void)broadcast->PostEvent(&g_evTargetCreature, 0, c->GetId());
    }
    // Among the creatures the player is master of, only the current combat pet gets the pet frame.
    if (user && c != user && c->GetMasterId() == user->GetId() && c->GetId() == user->GetCombatPetId()) {
        ShowWidget(m_aFrames[FRAME_PET].pForm, true);
        _UserPetRefresh(c);
        _CreatureBloodRefresh(c);
        _RefreshBuffs(FRAME_PET, c);
    }
}

// A target that leaves is remembered as previous, so it can be selected again when it returns. For
// other creatures the last enemy and last friend ids are cleared if they match.
void CUiCharacter::Event_CreatureLeaveScene(void* creature, void*) {
    auto* c = static_cast<CGameCreature*>(creature);
    if (!c) return;
    CGameUser* user = ::GetUser();
    if (c->GetId() == m_nTargetId && m_nTargetId != 0 && user) {
        ShowWidget(m_aFrames[FRAME_TARGET].pForm, false);
        m_nPrevTargetId = m_nTargetId;
        m_nTargetId = 0;
    } else {
        if (m_nLastEnemyId == c->GetId()) m_nLastEnemyId = 0;
        if (m_nLastFriendId == c->GetId()) m_nLastFriendId = 0;
    }
    if (user && c->IsUserPet() && c->GetMasterId() == user->GetId()) {
        const int32_t slot = CharPetSlot(c);
        // Slots 1 to 3 are the pets shown in the frame. When the small pet (4) or the non-combat
        // pet (0) leaves, the frame stays.
        if (slot != 0 && slot != 4) ShowWidget(m_aFrames[FRAME_PET].pForm, false);
    }
}

void CUiCharacter::Event_CreatureModelChange(void* creature) {
    auto* c = static_cast<CGameCreature*>(creature);
    CGameUser* user = ::GetUser();
    if (!c) return;
    if (c == user) {
        _UserRefresh(c);
    } else if (c->GetId() == m_nTargetId && m_nTargetId != 0) {
        _TargetRefresh(c);
    }
    if (user) _CreatureBloodRefresh(user);
}

// Also does the work for plain attribute changes. The three tests are separate, as the player or
// the pet may be the target at the same time and then needs both frames repainted.
void CUiCharacter::Event_CreatureLevelUp(void* creature) {
    auto* c = static_cast<CGameCreature*>(creature);
    if (!c) {
        UiProcessError("pGameCre", __LINE__, "CUiCharacter::Event_CreatureLevelUp");
        return;
    }
    CGameUser* user = ::GetUser();
    if (c == user) _UserRefresh(c);
    if (c->GetId() == m_nTargetId && m_nTargetId != 0) _TargetRefresh(c);
    if (user && user->GetCombatPetId() != 0 && c->GetId() == user->GetCombatPetId()) _UserPetRefresh(c);
}

// The level-up handler repaints everything but health, which follows here. It also reports a null
// creature, so this function only has to skip it.
void CUiCharacter::OnEvent_CreShowAttribChanged(void* creature, int8_t) {
    Event_CreatureLevelUp(creature);
    if (creature) _CreatureBloodRefresh(static_cast<CGameCreature*>(creature));
}

void CUiCharacter::Event_CreRareShowAttribChanged(void* creature, int32_t) { OnEvent_CreShowAttribChanged(creature, 0); }

void CUiCharacter::Event_PresentBloodRefresh(int32_t id) {
    CGameCreature* creature = FindCreature(id);
    if (!creature) {
        UiProcessError("pGameCre", __LINE__, "CUiCharacter::Event_PresentBloodRefresh");
        return;
    }
    _CreatureBloodRefresh(creature);
}

void CUiCharacter::Event_PresentDie(int32_t id) {
    // A creature that is already gone is passed over without a report, unlike in
    // Event_PresentBloodRefresh.
    if (CGameCreature* creature = FindCreature(id)) _CreatureBloodRefresh(creature);
}

// Selects the attacker when the player is hit with no target chosen; an existing target is never
// replaced.
void CUiCharacter::OnEvent_CreBeAttack(void* victim, void* attacker) {
    if (!attacker) {
        UiProcessError("pEnemy", __LINE__, "CUiCharacter::OnEvent_CreBeAttack");
        return;
    }
    CGameUser* user = ::GetUser();
    if (user && victim == user && m_nTargetId == 0)
        RaiseTargetCreature(static_cast<CGameCreature*>(attacker)->GetId());
}

// Takes the same steps as Event_CreatureEnterScene, for a pet that is already in the scene when it
// becomes the combat pet. The small pet in slot 4 has no frame.
void CUiCharacter::Event_CombatPetReleased(void* pet) {
    auto* c = static_cast<CGameCreature*>(pet);
    CGameUser* user = ::GetUser();
    if (!c || !user || !c->IsUserPet() || CharPetSlot(c) == 4 || c->GetId() != user->GetCombatPetId()) return;
    ShowWidget(m_aFrames[FRAME_PET].pForm, true);
    _UserPetRefresh(c);
    _CreatureBloodRefresh(c);
    _RefreshBuffs(FRAME_PET, c);
}

void CUiCharacter::Event_CombatPetRecalled(void*) { ShowWidget(m_aFrames[FRAME_PET].pForm, false); }

// ---- widgets ----

void CUiCharacter::OnNameHint(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    if (sender) sender->SetHintText(sender->GetText().c_str());
}

void CUiCharacter::OnBuffHint(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    if (!sender) return;
    CGameUser* user = ::GetUser();
    CGameCreature* creature = nullptr;
    // Param2 says which frame the icon belongs to and so whose effects to search. The pet and the
    // target are looked up at this moment, as they may have changed since the icon was set.
    switch (sender->GetParam2()) {
    case FRAME_USER: creature = user; break;
    case FRAME_PET: creature = UserCombatPet(user); break;
    case FRAME_TARGET: creature = GetWorldLayer() ? FindCreature(m_nTargetId) : nullptr; break;
    default: break;
    }
    CSkillContainer* skills = creature ? creature->GetSkills() : nullptr;
    CEffectInstance* effect = skills ? skills->FindEffect(int32_t(sender->GetParam1())) : nullptr;
    // The effect has ended or its owner is gone, so the old hint is left alone.
    if (!effect) return;
    ui::QvUiRichText tip;
    BuildEffectTip(tip, creature, effect);
    sender->SetHintRichText(&tip);
}

// Asks the server to remove one of the player's own effects. The icon stays until the effect is
// really gone and Event_SkillEffectRemoved repaints the row.
void CUiCharacter::OnBuffRClick(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    if (!sender || sender->GetParam2() != FRAME_USER) return;
    if (CGameClient* client = GetGameClient())
        (void)client->SendRemoteEvent(0, &g_evvuv_skill_effect_remove, uint16_t(sender->GetParam1()));
}

void CUiCharacter::OnUserHeadLClick(ui::QvUiWidget*, ui::SUiEventArgs*) {
    // A beneficial skill waiting for a creature to be picked (its cursor is
    // up) is used on the player; otherwise the player becomes the target.
    CClientGlobals* globals = GetClientGlobals();
    auto* skills = dynamic_cast<CSkillOperator_Clt*>(GetSkillOperator());
    CGameUser* user = ::GetUser();
    // Both conditions are needed: a skill must be waiting and its cursor must still be up,
    // otherwise the click is an ordinary selection.
    if (globals && skills && user && skills->m_nPickTargetSkillId != 0 &&
        globals->m_Cursor.GetCurrentType() == game_cursor_skilloncre) {
        (void)skills->UseSkill(skills->m_nPickTargetSkillId, 1, user->GetId(), 0, 0, true);
        // Cleared together with the cursor, so the next click on the head selects the player and
        // does not use the skill again.
        skills->m_nPickTargetSkillId = 0;
        (void)globals->m_Cursor.SetCursor(1, nullptr);
        return;
    }
    // Event_TargetSelf ignores only state 2, so 4 passes as a press.
    if (qv_base::QvEventBroadcast* broadcast = CharBroadcast()) broadcast->SendEvent(&g_evTargetSelf, int32_t(4));
}

// Without a combat pet the click does nothing; sending id 0 would only be reported as an error by
// Event_TargetCreature.
void CUiCharacter::OnPetHeadLClick(ui::QvUiWidget*, ui::SUiEventArgs*) {
    CGameUser* user = ::GetUser();
    if (user && user->GetCombatPetId() != 0) RaiseTargetCreature(user->GetCombatPetId());
}
