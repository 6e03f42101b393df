/*
 * Runs two control panels for the player's pet: CUiPet, the bar with the commands and skills of
 * the combat pet, and CUiCtrlPet, the two buttons that recall or release a pet. Clicks and
 * PetShortcut events end in the same command methods, which check the situation locally and send
 * ids to the server. SetPet fills the skill slots from the pet's record, its NPC row and its skill
 * container, and Tick draws the cooldowns from that container. User, pet and target are looked up
 * anew on each use. In both classes Init binds widgets and listeners, and Shutdown undoes it, from
 * the destructor too.
 */
#include "ui_pet.h"

#include "game_client.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_chat_system.h"
#include "gs_npc.h"
#include "gs_npc_pet.h"
#include "gs_skill_class.h"
#include "gs_skill_clt.h"
#include "gs_skill_container.h"
#include "gs_skill_instance.h"
#include "gs_skill_operator_clt.h"
#include "gs_skill_system.h"
#include "qv_clock.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_ini.h"
#include "qvui_check_button.h"
#include "qvui_desktop.h"
#include "qvui_image.h"
#include "qvui_model.h"
#include "qvui_widget.h"
#include "res_loader.h"
#include "res_npc.h"
#include "ui_key_setting.h"
#include "ui_layer_world.h"
#include "ui_log_impl.h"
#include "ui_main.h"
#include "ui_shortcut.h"
#include "ui_text.h"

#include <cstring>
#include <string>

QV_EVENT_MAP_NONE(CUiPet)
QV_OBJECT_IMPLEMENT(CUiPet, IUiGameWidget, 0);
QV_EVENT_MAP_NONE(CUiCtrlPet)
QV_OBJECT_IMPLEMENT(CUiCtrlPet, IUiGameWidget, 0);

namespace {

constexpr const char* PET_BAR_SECTION = "interface.advanced.actionbar";
constexpr uint32_t PET_KEY_ALIGN = ui::UiAlign(0, 0);   // left, top

qv_base::QvEventBroadcast* PetBroadcast() { return qv_base::qvGetEngineBroadcast(); }

// A null or empty section matches as well and so places the frames anew. "Graph" counts because
// PlaceAboveShortcutBars reads the screen width from it.
bool IsPlacementSection(const char* section) {
    const char* name = section ? section : "";
    return !*name || std::strcmp(name, PET_BAR_SECTION) == 0 || std::strcmp(name, "Graph") == 0;
}

void SendToServer(const qv_base::QvEventDef& event, int32_t a) {
    if (CGameClient* client = GetGameClient()) (void)client->SendRemoteEvent(0, &event, a);
}
void SendToServer(const qv_base::QvEventDef& event, int32_t a, int32_t b) {
    if (CGameClient* client = GetGameClient()) (void)client->SendRemoteEvent(0, &event, a, b);
}

// The skill's class row; none without a skill system to look it up in.
const CSkillClass* SkillRow(CSkillInstance& skill) {
    return skill.m_pClass || GetSkillSystem() ? skill.GetSkillClass() : nullptr;
}

CUiShortcut* WorldBars() {
    UiLayerWorld* world = GetWorldLayer();
    return world ? &world->GetShortcut() : nullptr;
}

}  // namespace

// Puts the frame's lower edge one pixel above a line of the shortcut bars and keeps its left,
// right and height. With that line at 700 and a height of 40, the frame gets top 660 and bottom
// 699. A null frame or null bars changes nothing.
void PlaceAboveShortcutBars(ui::QvUiWidget* frame, const CUiShortcut* bars) {
    if (!frame || !bars) return;
    int32_t leftDown = 0;
    int32_t rightDown = 0;
    int32_t width = 1024;
    if (CGameClient* client = GetGameClient()) {
        if (!client->GetRoleConfig().GetInt(PET_BAR_SECTION, "ShowLeftDownActionBar", &leftDown)) leftDown = 0;
        if (!client->GetRoleConfig().GetInt(PET_BAR_SECTION, "ShowRightDownActionBar", &rightDown)) rightDown = 0;
        if (!client->GetUserConfig().GetInt("Graph", "W", &width)) width = 1024;
    }
    const int32_t line = (leftDown != 0 || rightDown != 0) && width < 1024 ? 15 : 16;
    const int32_t bottom = bars->GetShortcutLineTopPos(line);
    const ui::SUiRect rect = frame->GetRect();
    const int32_t height = rect.Height();
    frame->SetRect({rect.left, bottom - height, rect.right, bottom - 1}, true, false, false);
}

// ---------------------------------------------------------------- CUiPet

CUiPet::~CUiPet() { Shutdown(); }

CGameUser* CUiPet::User() const { return m_fnUser ? m_fnUser() : GetUser(); }

// The id is resolved on each call and no pointer is kept, so a pet that has left the world gives
// null here. Id 0 means that there is no combat pet and is not looked up.
CGameCreature* CUiPet::CombatPet() const {
    CGameUser* user = User();
    CGameWorld* world = GetGameWorld();
    if (!user || !world || user->GetCombatPetId() == 0) return nullptr;
    return world->FindCreature(user->GetCombatPetId());
}

CGameCreature* CUiPet::Target() const {
    const int32_t id = m_fnTarget ? m_fnTarget() : GetUiTargetId();
    CGameWorld* world = GetGameWorld();
    return world && id != 0 ? world->FindCreature(id) : nullptr;
}

bool CUiPet::Init() {
    bool found = m_refs.Find("layWorld.frmPetCtrl", m_pFrame) && m_refs.Find("layWorld.frmPetCtrl.attack", m_pBtAttack) &&
                 m_refs.Find("layWorld.frmPetCtrl.return", m_pBtReturn) &&
                 m_refs.Find("layWorld.frmPetCtrl.defence", m_pCkDefence) &&
                 m_refs.Find("layWorld.frmPetCtrl.passive", m_pCkPassive);
    // Widget names count from 1 and slots from 0, so slot 0 is btnSkill1. Once one widget is
    // missing, found stays false and no further one is looked for.
    for (int i = 0; i < MAX_PET_SKILL_NUM; ++i)
        found = found && m_refs.Find(("layWorld.frmPetCtrl.btnSkill" + std::to_string(i + 1)).c_str(),
                                     m_aSlots[size_t(i)].pButton);
    // Some widgets may be bound already when another is missing; Shutdown gives them back, so a
    // failed Init leaves nothing held.
    if (!found) {
        Shutdown();
        return false;
    }
    m_pBtAttack->EventLClick.Attach(ui::UiDelegate(this, &CUiPet::OnAttack));
    m_pBtReturn->EventLClick.Attach(ui::UiDelegate(this, &CUiPet::OnReturn));
    m_pCkDefence->EventLClick.Attach(ui::UiDelegate(this, &CUiPet::OnState));
    m_pCkPassive->EventLClick.Attach(ui::UiDelegate(this, &CUiPet::OnState));
    for (SSlot& slot : m_aSlots) {
        slot.pButton->EventLClick.Attach(ui::UiDelegate(this, &CUiPet::OnSkillClick));
        slot.pButton->EventRClick.Attach(ui::UiDelegate(this, &CUiPet::OnSkillRClick));
        slot.pButton->EventHint.Attach(ui::UiDelegate(this, &CUiPet::OnSkillHint));
    }
    if (qv_base::QvEventBroadcast* broadcast = PetBroadcast()) {
        m_listListeners = {broadcast->AddListener(&g_evPetShortcut, this, &CUiPet::Event_PetShortcut),
                           broadcast->AddListener(&g_evKeySettingChange, this, &CUiPet::Event_KeySettingChange),
                           broadcast->AddListener(&g_evConfigChange, this, &CUiPet::Event_ConfigChange)};
    }
    for (int i = 0; i < MAX_PET_SKILL_NUM; ++i) SetSkill(i, nullptr);
    Hide();
    // Registered last, so that whoever reaches the bar through GetUiPetBar finds bound widgets and
    // empty slots.
    SetUiPetBar(this);
    return true;
}

// Also runs after a half-finished Init and again from the destructor, so each pointer is tested.
// Handlers are detached while the widget pointers still stand; the pointers are cleared at the
// end.
void CUiPet::Shutdown() {
    // Another bar may have registered itself since; its entry is left in place.
    if (GetUiPetBar() == this) SetUiPetBar(nullptr);
    if (qv_base::QvEventBroadcast* broadcast = PetBroadcast())
        for (qv_base::QvEventListener* listener : m_listListeners)
            if (listener) broadcast->RemoveListener(listener);
    m_listListeners.clear();
    if (m_pBtAttack) m_pBtAttack->EventLClick.Detach(ui::UiDelegate(this, &CUiPet::OnAttack));
    if (m_pBtReturn) m_pBtReturn->EventLClick.Detach(ui::UiDelegate(this, &CUiPet::OnReturn));
    for (ui::QvUiWidget* check : {m_pCkDefence, m_pCkPassive})
        if (check) check->EventLClick.Detach(ui::UiDelegate(this, &CUiPet::OnState));
    for (SSlot& slot : m_aSlots) {
        if (slot.pButton) {
            slot.pButton->EventLClick.Detach(ui::UiDelegate(this, &CUiPet::OnSkillClick));
            slot.pButton->EventRClick.Detach(ui::UiDelegate(this, &CUiPet::OnSkillRClick));
            slot.pButton->EventHint.Detach(ui::UiDelegate(this, &CUiPet::OnSkillHint));
        }
    }
    // The references go back through the slots, so before the slots are emptied.
    m_refs.ReleaseAll();
    for (SSlot& slot : m_aSlots) slot = SSlot{};
    m_pFrame = m_pBtAttack = m_pBtReturn = m_pCkDefence = m_pCkPassive = nullptr;
}

bool CUiPet::IsShown() const { return m_pFrame && m_pFrame->IsVisible(); }

void CUiPet::Show() {
    UpdateKeyTexts();
    if (m_pFrame) m_pFrame->Show();
}

void CUiPet::Hide() {
    if (m_pFrame) m_pFrame->Hide();
}

// Without the null test, a null button would match the first unbound slot, whose pButton is null
// as well.
int CUiPet::SlotOf(const ui::QvUiWidget* button) const {
    for (int i = 0; i < MAX_PET_SKILL_NUM; ++i)
        if (button && m_aSlots[size_t(i)].pButton == button) return i;
    return -1;
}

// State 1 is defence and 0 is passive, and the two marks are set together so that they exclude
// each other. Another value leaves both as they are. This changes the display only; OnState does
// the sending.
void CUiPet::SetStateButtons(int32_t state) {
    if (state != 0 && state != 1) return;
    if (auto* defence = dynamic_cast<ui::QvUiCheckButton*>(m_pCkDefence)) defence->SetChecked(state == 1);
    if (auto* passive = dynamic_cast<ui::QvUiCheckButton*>(m_pCkPassive)) passive->SetChecked(state == 0);
}

// Fills a slot, or empties it when skill is null. The slot only borrows the skill: SetPet passes
// skill.get(), and ownership stays with the pet's container. Filling does not touch bAuto, so
// SetPet empties the slots first and then sets the flag through SetSkillAuto.
void CUiPet::SetSkill(int index, CSkillInstance* skill) {
    if (index < 0 || index >= MAX_PET_SKILL_NUM) return;
    SSlot& slot = m_aSlots[size_t(index)];
    if (!slot.pButton) return;
    if (skill) {
        slot.pButton->Show();
        const CSkillClass* row = SkillRow(*skill);
        ui::QvUiDesktop* desktop = GetUiMain() ? GetUiMain()->GetDesktop() : nullptr;
        if (ui::IUiImageFactory* images = desktop ? desktop->GetImageFactory() : nullptr; images && row) {
            if (ui::IUiImage* icon = images->LoadImage(row->Icon.c_str())) {
                slot.pButton->SetBackgroundImage(icon);
                icon->Release();
            }
        }
        slot.pButton->ModifyFlag(FLAG_HINT, 0);
        slot.pSkill = skill;
        // Commands 1 and 2 are attack and return, so slot 0 shows the key bound to PetShortcut(3).
        SetKeyText(slot.pButton, ("PetShortcut(" + std::to_string(index + 3) + ")").c_str(), true);
    } else {
        slot.pButton->Hide();
        slot.pButton->SetOverlayText2("", PET_KEY_ALIGN, 0, 0xffffffff, 0);
        slot.pButton->SetBackgroundImage(nullptr);
        slot.pButton->ModifyFlag(0, FLAG_HINT);
        slot.pButton->SetCoolDown(0.0);
        slot.pSkill = nullptr;
        slot.bAuto = false;
    }
}

// Finds its slot by skill id, so SetSkill must have filled it before; an id in no slot changes
// nothing. It sets the flag and the mark and sends nothing to the server.
void CUiPet::SetSkillAuto(int32_t skillId, bool on) {
    for (SSlot& slot : m_aSlots) {
        if (!slot.pSkill || slot.pSkill->m_wId != skillId) continue;
        slot.bAuto = on;
        // The layout's cover model shows the mark; a button without one shows nothing more.
        if (ui::IUiModel* model = slot.pButton ? slot.pButton->GetCoverModel() : nullptr)
            (void)model->PlayPose(on ? "wait" : "idle");
    }
}

// Mode and skill flags are stored before the pet is looked up, so they are kept even when the pet
// is not in the world yet. A null record empties the slots but leaves the state buttons as they
// are.
void CUiPet::SetPet(const SPetRecord* record) {
    if (!record) {
        m_bHasRecord = false;
        for (int i = 0; i < MAX_PET_SKILL_NUM; ++i) SetSkill(i, nullptr);
        return;
    }
    m_bHasRecord = true;
    m_byMode = record->m_byMode;
    for (int i = 0; i < MAX_PET_SKILL_NUM; ++i)
        m_aRecordSkills[size_t(i)] = {record->m_aSkills[i].m_nSkillId, record->m_aSkills[i].m_byFlag};
    SetStateButtons(record->m_byMode);
    CGameCreature* pet = CombatPet();
    if (!pet) return;   // the slots keep what they had
    // Emptied first because the new pet may fill fewer slots than the last one. A missing NPC row
    // or container then leaves the bar without skills.
    for (int i = 0; i < MAX_PET_SKILL_NUM; ++i) SetSkill(i, nullptr);
    const SNpc* row = GetNpcRes(pet->GetNpcId());
    CSkillContainer* skills = pet->GetSkills();
    if (!row || !skills) return;
    int next = 0;
    // A slot goes to a skill that the container holds and the NPC row lists as a pet skill. If the
    // container holds 10, 11 and 12 and the row lists 10 and 12, slots 0 and 1 get those two, with
    // no gap for 11. The order is the container's, and skills beyond the last slot get no button.
    for (const auto& [id, skill] : skills->GetSkills()) {
        if (next >= MAX_PET_SKILL_NUM) break;
        bool listed = false;
        for (const SNpcSkill& entry : row->petSkills) listed = listed || entry.skillId == id;
        if (!listed || !skill) continue;
        SetSkill(next, skill.get());
        // A skill the record does not mention counts as not automatic.
        uint8_t flag = 0;
        for (const auto& [recordId, recordFlag] : m_aRecordSkills)
            if (recordId == id) flag = recordFlag;
        SetSkillAuto(id, flag != 0);
        ++next;
    }
}

void CUiPet::SetKeyText(ui::QvUiWidget* button, const char* command, bool show) {
    if (!button) return;
    // With show false, or for a command without a key, an empty text is written, which removes an
    // older one from the button.
    const SKeySettingLineItem* key = show ? GetUiKeySetting().GetCommandKey(command) : nullptr;
    button->SetOverlayText2(key ? key->strKey.c_str() : "", PET_KEY_ALIGN, 0, 0xffffffff, 0);
}

void CUiPet::UpdateKeyTexts() {
    SetKeyText(m_pBtAttack, "PetShortcut(1)", true);
    SetKeyText(m_pBtReturn, "PetShortcut(2)", true);
    for (int i = 0; i < MAX_PET_SKILL_NUM; ++i)
        SetKeyText(m_aSlots[size_t(i)].pButton, ("PetShortcut(" + std::to_string(i + 3) + ")").c_str(),
                   m_aSlots[size_t(i)].pSkill != nullptr);
}

// Applies the rules between players before anything is sent. The check is skipped for targets with
// no player behind them, for the player's own creatures and for the duel partner.
void CUiPet::Attack() {
    CGameCreature* target = Target();
    if (!target) return;
    // A creature with a master is judged by that master, so another player's pet falls under the
    // rules for its owner.
    CGameCreature* judged = target->GetMaster() ? target->GetMaster() : target;
    CGameUser* user = User();
    if (user && judged->IsUser() && judged != user && user->GetDuelTarget() != judged) {
        int32_t areaKind = 0;
        if (CGsSkillClt* skills = GetSkillClt()) areaKind = skills->GetPkAreaKind(user->GetId());
        const bool safe = judged->GetAttr().Pk < GetGameSpecialSettings().nPkYellow && areaKind == 1 &&
                          !user->IsInEctype() && !user->IsInWarTimeArea();
        // safe needs all of its conditions together, while IsInEctype or a non-zero GetGuildTerr
        // refuses the attack by itself, whatever the target's Pk value is.
        if (safe || user->IsInEctype() || user->GetGuildTerr() != 0) {
            SystemChat(UiText("MSG_PK_AREA_INVALID"), SYSTEM_FLAGS, SYSTEM_CHANNEL, nullptr, nullptr);
            return;
        }
    }
    // The master is only judged: the command names the target itself.
    SendToServer(g_evQV_PetCommand, 0, target->GetId());
}

void CUiPet::Return() { SendToServer(g_evQV_PetCommand, 1, 0); }

// The index is a slot number counted from 0. One out of range is reported as an error, while an
// empty slot or an absent pet returns quietly. Without a target the command still goes out, with
// id 0 in its place.
void CUiPet::UseSkill(int index) {
    if (index < 0 || index >= MAX_PET_SKILL_NUM) {
        UiProcessError("idx>=0 && idx<MAX_PET_SKILL_NUM", __LINE__, "CUiPet::UseSkill");
        return;
    }
    CSkillInstance* skill = m_aSlots[size_t(index)].pSkill;
    if (!CombatPet() || !skill) return;
    CGameCreature* target = Target();
    SendToServer(g_evQV_PetUseSKill, int32_t(skill->m_wId), target ? target->GetId() : 0);
}

void CUiPet::OnAttack(ui::QvUiWidget*, ui::SUiEventArgs*) { Attack(); }
void CUiPet::OnReturn(ui::QvUiWidget*, ui::SUiEventArgs*) { Return(); }

// Both check buttons share this handler. SetStateButtons overrides whatever the click did to the
// marks, so clicking the checked button leaves it checked. The display does not wait for an answer
// from the server.
void CUiPet::OnState(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const int32_t state = sender == m_pCkDefence ? 1 : 0;
    SetStateButtons(state);
    SendToServer(g_evQV_PetState, state);
}

void CUiPet::OnSkillClick(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const int index = SlotOf(sender);
    if (index >= 0) UseSkill(index);
}

void CUiPet::OnSkillRClick(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const int index = SlotOf(sender);
    if (index < 0) return;
    const SSlot& slot = m_aSlots[size_t(index)];
    if (!slot.pSkill) return;
    const int32_t id = slot.pSkill->m_wId;
    // The new value is worked out from the slot before anything changes. Only the skill id is
    // sent, not the new value; the mark changes at once, and the next SetPet sets it from the
    // record.
    const bool on = !slot.bAuto;
    SendToServer(g_evVUV_PetSkillAutoChanged, id);
    SetSkillAuto(id, on);
}

void CUiPet::OnSkillHint(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    const int index = SlotOf(sender);
    CGameCreature* pet = CombatPet();
    if (index < 0 || !pet || !dynamic_cast<CGameNpc*>(pet) || !m_aSlots[size_t(index)].pSkill) return;
    // The skill's name until the skill tooltip builder lands.
    if (const CSkillClass* row = SkillRow(*m_aSlots[size_t(index)].pSkill)) sender->SetHintText(row->Name.c_str());
}

void CUiPet::Event_PetShortcut(int32_t state, int32_t number) {
    // State 2 is ignored. Numbers 3 to 7 become slots 0 to 4 through number - 3, and UseSkill
    // checks that slot range again.
    if (state == 2 || number < 1 || number > 7) return;
    if (number == 1) Attack();
    else if (number == 2) Return();
    else UseSkill(number - 3);
}

void CUiPet::Event_KeySettingChange() { UpdateKeyTexts(); }

void CUiPet::Event_ConfigChange(const char* section) {
    if (IsPlacementSection(section)) PlaceAboveShortcutBars(m_pFrame, WorldBars());
}

void CUiPet::Tick(int32_t) {
    CGameCreature* pet = CombatPet();
    if (!pet || !pet->IsUserPet() || !pet->GetSkills()) return;
    CSkillContainer* skills = pet->GetSkills();
    CGsSkill* system = GetSkillSystem();
    // Cooldown ends are compared with this value, so the skill system's own clock comes first and
    // the platform clock stands in when there is no system. It is read once, so that the slots are
    // judged at the same moment.
    const uint32_t now = system ? system->NowMs() : qv_base::qvPlatformClock().TickMs();
    for (SSlot& slot : m_aSlots) {
        if (!slot.pSkill || !slot.pButton) continue;
        CSkillInstance* own = skills->GetSkill(slot.pSkill->m_wId);
        if (!own) {
            slot.pButton->ModifyFlag(0, FLAG_HINT);
            slot.pButton->SetCoolDown(1.0);
            continue;
        }
        // The signed difference survives the wrap of the 32-bit counter: with an end of 16 and now
        // standing 16 before the wrap, it is 32, so the skill still cools although now is the
        // larger number. An end of 0 means no cooldown.
        const bool cooling = own->m_dwCDEnd != 0 && int32_t(own->m_dwCDEnd - now) >= 0;
        slot.pButton->SetCoolDown(CUiShortcut::CooldownValue(own->m_dwCDEnd, cooling ? skills->UseSkill_CDTime(own) : 0,
                                                             skills->GetPublicCDEnd(), skills->GetPublicCD(), now));
        slot.pButton->ModifyFlag(FLAG_HINT, 0);
    }
}

// ---------------------------------------------------------------- CUiCtrlPet

CUiCtrlPet::~CUiCtrlPet() { Shutdown(); }

CGameUser* CUiCtrlPet::User() const { return m_fnUser ? m_fnUser() : GetUser(); }

bool CUiCtrlPet::Init() {
    if (!m_refs.Find("layWorld.frmPetCall", m_pFrame) || !m_refs.Find("layWorld.frmPetCall.recall", m_pBtRecall) ||
        !m_refs.Find("layWorld.frmPetCall.release", m_pBtRelease)) {
        Shutdown();
        return false;
    }
    m_pBtRecall->EventLClick.Attach(ui::UiDelegate(this, &CUiCtrlPet::OnClick));
    m_pBtRelease->EventLClick.Attach(ui::UiDelegate(this, &CUiCtrlPet::OnClick));
    if (qv_base::QvEventBroadcast* broadcast = PetBroadcast()) {
        m_listListeners = {broadcast->AddListener(&g_evSetUser, this, &CUiCtrlPet::Event_SetUser),
                           broadcast->AddListener(&g_evConfigChange, this, &CUiCtrlPet::Event_ConfigChange)};
    }
    return true;
}

void CUiCtrlPet::Shutdown() {
    if (qv_base::QvEventBroadcast* broadcast = PetBroadcast())
        for (qv_base::QvEventListener* listener : m_listListeners)
            if (listener) broadcast->RemoveListener(listener);
    m_listListeners.clear();
    for (ui::QvUiWidget* button : {m_pBtRecall, m_pBtRelease})
        if (button) button->EventLClick.Detach(ui::UiDelegate(this, &CUiCtrlPet::OnClick));
    m_refs.ReleaseAll();
    m_pFrame = m_pBtRecall = m_pBtRelease = nullptr;
}

bool CUiCtrlPet::IsShown() const { return m_pFrame && m_pFrame->IsVisible(); }

void CUiCtrlPet::Show() {
    if (m_pFrame) m_pFrame->Show();
}

void CUiCtrlPet::Hide() {
    if (m_pFrame) m_pFrame->Hide();
}

void CUiCtrlPet::OnClick(ui::QvUiWidget* sender, ui::SUiEventArgs*) {
    CGameUser* user = User();
    CSkillContainer* skills = user ? user->GetSkills() : nullptr;
    if (!skills) return;
    // A skill in use blocks both buttons. This test comes before the ownership test, so the
    // message appears even when the player does not have the skill of the clicked button.
    if (skills->GetSkillInUse() != 0) {
        SystemChat(UiText("msg_pet_rl_rc_busy"), CUiPet::SYSTEM_FLAGS, CUiPet::SYSTEM_CHANNEL, nullptr, nullptr);
        return;
    }
    // Two buttons are attached to this handler, so a sender that is not recall is taken as
    // release.
    const int32_t skillId = sender == m_pBtRecall ? SKILL_RECALL : SKILL_RELEASE;
    if (!skills->GetSkill(skillId)) return;
    // A set m_fnSkill takes the request in place of the skill operator, after the checks above
    // have passed.
    if (m_fnSkill) {
        m_fnSkill(skillId);
        return;
    }
    CGsSkillClt* client = GetSkillClt();
    if (CSkillOperator_Clt* op = client ? client->GetOperator() : nullptr) (void)op->UseSkill(skillId, 0, 0, 0, 0, true);
}

// The event carries a void pointer, so the sender must have converted it from a CGameUser pointer.
// A null user hides both buttons, as does a Party other than PET_SCHOOL.
void CUiCtrlPet::Event_SetUser(void* user) {
    const auto* player = static_cast<CGameUser*>(user);
    const bool school = player && player->GetAttr().Party == PET_SCHOOL;
    for (ui::QvUiWidget* button : {m_pBtRecall, m_pBtRelease})
        if (button) school ? button->Show() : button->Hide();
}

void CUiCtrlPet::Event_ConfigChange(const char* section) {
    if (IsPlacementSection(section)) PlaceAboveShortcutBars(m_pFrame, WorldBars());
}
