/*
 * Keeps the local player's pet records and pet creatures in step with what the server sends, and
 * turns the player's clicks and menu choices into requests. Init builds the three views, then
 * connects the command handlers and broadcast listeners, and last publishes the instance through
 * s_pInstalled and SetPetSystem. Command handlers read a packet, find the local user's pet data or
 * pet creature, store the new values and then refresh the pet bar or a view. The requests run the
 * other way, as remote events, a skill use or an item use, and leave the local records as they
 * are. Shutdown closes open boxes and removes the console command, and the destructor undoes the
 * rest.
 */
#include "gs_pet_clt.h"

#include "client_globals.h"
#include "client_hooks.h"
#include "game_client.h"
#include "game_cursor.h"
#include "game_stage_game.h"
#include "game_user.h"
#include "game_world.h"
#include "game_scene.h"
#include "gs_chat_parse.h"
#include "gs_chat_system.h"
#include "gs_item_class.h"
#include "gs_item_clt.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_operator_clt.h"
#include "gs_npc.h"
#include "gs_skill_clt.h"
#include "gs_skill_container.h"
#include "gs_skill_operator_clt.h"
#include "npc_wire.h"
#include "qv_base.h"
#include "qv_command.h"
#include "qv_decl_client_events.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qvui_desktop.h"
#include "qvui_editbox.h"
#include "qvui_input_box.h"
#include "res_language.h"
#include "res_loader.h"
#include "ui_item.h"
#include "res_npc.h"
#include "ui_pet_bar.h"
#include "ui_pet_view.h"

#include <cstdio>
#include <cstdlib>

namespace {

// SetUserLookup can replace this source of the local user; passing null there puts GetUser back.
// The variable is shared by the whole file, so a replacement holds for every instance.
CGameSystemPetClt::UserLookup s_pUser = &GetUser;
// Set near the end of a successful Init and read by the console command and GetPetSystemClt. The
// destructor clears it only if it still points to the object going away, so a newer instance stays
// installed.
CGameSystemPetClt* s_pInstalled = nullptr;

// The cursor kinds the pet system reads and sets.
constexpr int32_t CURSOR_NORMAL = 1;
constexpr int32_t CURSOR_TALK = 4;
constexpr int32_t CURSOR_CANNOT_MOVE = 6;
// The popup entries' order.
constexpr int32_t POPUP_ORDER = 100;
// System chat lines of this system: channel 7, flags 0x12.
constexpr int32_t CHAT_CHANNEL = 7;
constexpr int32_t CHAT_FLAGS = 0x12;
// Attribute change told after the combat pet's values changed.
constexpr int8_t ATTRIB_CHANGE_PET = 4;

// Callers take a null result as "no local player" and give up quietly.
CGameUser* User() { return s_pUser != nullptr ? s_pUser() : nullptr; }

qv_base::QvLog* Log() { return qv_base::GetLogger(); }

// Logs the reason and gives 1, which the handlers return for a packet they cannot read. A readable
// packet that has nothing to act on, such as one for a pet that is not there, gives 0 instead.
int Refuse(const char* what) {
    if (qv_base::QvLog* log = Log()) log->Error("pet system: %s\n", what);
    return 1;
}

// A key without a text is shown as the key itself, which also keeps a null pointer out of the
// std::string constructor.
std::string Text(const char* key) {
    const char* text = GetMessageText(key);
    return text != nullptr ? text : key;
}

void PostKey(const char* key) { SystemChat(Text(key), CHAT_FLAGS, CHAT_CHANNEL, nullptr, nullptr); }

CGameCursor* Cursor() {
    CGameClient* client = GetGameClient();
    return client != nullptr ? client->GetCursorObject() : nullptr;
}

IClientUi* ClientUi() {
    CGameClient* client = GetGameClient();
    return client != nullptr ? client->GetUi() : nullptr;
}

// Looks the system up through s_pInstalled at the time of the call instead of keeping a pointer,
// so with no instance installed it still answers "no player". Asking for the data may create an
// empty set for a user who has none yet.
bool PetsCommand(qv_base::QvCommandParams*, qv_base::SmartPtr<qv_base::QvLog> output) {
    SUserPetData* data = s_pInstalled != nullptr ? s_pInstalled->LocalPetData() : nullptr;
    const std::string text = data != nullptr ? CGameSystemPetClt::DescribePets(*data) : "no player\n";
    if (output.Get()) output->Info("%s", text.c_str());
    return true;
}

void AppendRecord(std::string& text, const char* kind, const SPetRecord& r) {
    char line[256];
    // snprintf stops at the size of the buffer, so an overlong name shortens the line rather than
    // writing past it.
    std::snprintf(line, sizeof line, "%s %d \"%s\" npc %d level %d, enjoy %d, close %d%s\n", kind, r.m_nSlotId,
                  r.m_attr.Name.c_str(), r.m_nNpcId, int(r.m_attr.Level), r.m_nEnjoyRate, int(r.m_wCloseRate),
                  r.m_byState == 1 ? ", carried" : "");
    text += line;
}

// The creature of that id in the user's world, else in its scene.
CGameCreature* FindNear(CGameUser* user, int32_t id) {
    // Id 0 stands for "no creature" and is answered without a search.
    if (user == nullptr || id == 0) return nullptr;
    CGameCreature* creature = user->GetWorld() != nullptr ? user->GetWorld()->FindCreature(id) : nullptr;
    if (creature == nullptr && user->GetScene() != nullptr) creature = user->GetScene()->FindCreature(id);
    return creature;
}

// The pet creature of that id when it is a user pet of the local player.
CGameNpc* OwnPet(int32_t id) {
    CGameUser* user = User();
    auto* pet = dynamic_cast<CGameNpc*>(FindNear(user, id));
    // Without a local user FindNear has already given null, so pet is null and the && chain ends
    // before user is dereferenced. The master check keeps other players' pets out.
    return pet != nullptr && pet->IsUserPet() && pet->GetMasterId() == user->GetId() ? pet : nullptr;
}

// The menu entry handlers receive a mode with the call, and anything other than a click must not
// trigger their action.
bool Chosen(IUiPopmenu::EMode mode) { return mode == IUiPopmenu::PM_CLICK; }

// The client's own events (message 1016) in the one outgoing buffer, sent
// through the client whatever connection it has now.
class CClientEventSender final : public qv_base::QvEventRemoteSender {
public:
    qv_base::QvMemPacket* GetPacket(qv_base::QvArgWord, const qv_base::QvEventDef*) override {
        qv_base::QvMemPacket* packet = GetMemPacket();
        if (packet == nullptr) return nullptr;
        // The message id has to be written first, ahead of whatever the event code adds. A null
        // result stands for no buffer or a failed write of the id.
        packet->BeginWrite();
        return packet->WriteValue(MSG_C2S_EVENT) ? packet : nullptr;
    }
    bool Send(qv_base::QvArgWord target, const qv_base::QvEventDef*, qv_base::QvMemPacket* packet) override {
        CGameClient* client = GetGameClient();
        // Target 0 is the one destination accepted here, which is why OnMouse passes 0 when it
        // sends through m_ClientSide.
        return target == 0 && client != nullptr && packet != nullptr && client->Send(packet);
    }
};
// Init hands out the address of this object, so it has to outlive the systems that use it. It
// holds no state of its own and can serve more than one.
CClientEventSender s_ClientEvents;

}  // namespace

// Ties the two server events to their handlers. The local events take another route, through the
// broadcast listeners added in Init.
QV_EVENT_MAP_BEGIN(CGameSystemPetClt)
QV_EVENT_HANDLER(g_evQV_S2C_NpcBeTamed, &CGameSystemPetClt::OnNpcBeTamed)
QV_EVENT_HANDLER(g_evQV_S2C_PetView, &CGameSystemPetClt::OnPetView)
QV_EVENT_MAP_END()
QV_OBJECT_IMPLEMENT(CGameSystemPetClt, CGameSystemPet, 0);

// Sets the remote sender of the system itself. m_ClientSide gets a different one, s_ClientEvents,
// in Init.
CGameSystemPetClt::CGameSystemPetClt() : m_Sender(this) { SetRemoteSender(&m_Sender); }

// The order matters: Shutdown still uses m_pSmallPetView, and the listeners are removed before the
// views are destroyed, so no broadcast event can arrive while the object is half taken down.
CGameSystemPetClt::~CGameSystemPetClt() {
    Shutdown();
    ReleaseListeners();
    m_pSmallPetView.reset();
    m_pPetView.reset();
    m_pCombatPetView.reset();
    if (s_pInstalled == this) s_pInstalled = nullptr;
    if (GetPetSystem() == this) SetPetSystem(nullptr);
}

void CGameSystemPetClt::SetUserLookup(UserLookup lookup) { s_pUser = lookup != nullptr ? lookup : &GetUser; }

// Fails as soon as a view or a command registration fails. At that point the listeners, the
// published pointers and the console command have not been set up by this call, so a failed
// instance is not installed by it.
bool CGameSystemPetClt::Init(qv_base::QvIni*) {
    using C = CGameSystemPetClt;
    SetDataIndex(GetIndex());
    m_ClientSide.SetRemoteSender(&s_ClientEvents);
    IClientUi* clientUi = ClientUi();
    ui::QvUiDesktop* desktop = clientUi != nullptr ? clientUi->GetDesktop() : nullptr;
    m_pPetView = std::make_unique<CUiPetView>(*this, desktop);
    m_pSmallPetView = std::make_unique<CUiSmallPetView>(*this, desktop);
    m_pCombatPetView = std::make_unique<CUiCombatPetView>(*this, desktop);
    if (!m_pPetView->Init() || !m_pSmallPetView->Init() || !m_pCombatPetView->Init()) return false;
    if (!RegisterCmd(CMD_UPDATE_PET, this, &C::OnUpdatePet, "s2c_update_pet", "") ||
        !RegisterCmd(CMD_UPDATE_PET_ONE, this, &C::OnUpdatePetOne, "s2c_update_pet_one", "") ||
        !RegisterCmd(CMD_PET_DIE, this, &C::OnPetDie, "s2c_pet_die", "") ||
        !RegisterCmd(CMD_UPDATE_OPSHOW, this, &C::OnUpdateOpShow, "s2c_update_opshow", "") ||
        !RegisterCmd(CMD_UPDATE_PUPPET, this, &C::OnUpdatePuppet, "s2c_update_puppet", "") ||
        !RegisterCmd(CMD_UPDATE_HPMP, this, &C::OnUpdateHpMp, "s2c_update_pet_hpmp", "") ||
        !RegisterCmd(CMD_UPDATE_EXP, this, &C::OnUpdateExp, "s2c_update_pet_exp", "") ||
        !RegisterCmd(CMD_UPDATE_ENJOY, this, &C::OnUpdateEnjoyRate, "s2c_update_pet_enjoyrate", "") ||
        !RegisterCmd(CMD_UPDATE_CLOSE, this, &C::OnUpdateCloseRate, "s2c_update_pet_closerate", "") ||
        !RegisterCmd(CMD_UPDATE_DPS_ARM, this, &C::OnUpdateDpsArm, "s2c_update_pet_dps_arm", "") ||
        !RegisterCmd(CMD_UPDATE_OPPUPPETSHOW, this, &C::OnUpdateOpPuppetShow, "s2c_update_oppuppetshow", "") ||
        !RegisterCmd(CMD_UPDATE_SKILL_AUTO, this, &C::OnUpdateSkillAuto, "s2c_update_pet_skill_auto", ""))
        return false;
    // The list is tested for being empty so that a second Init does not add the listeners twice,
    // which would run each handler twice per event. ReleaseListeners empties it and so makes
    // adding possible again.
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast(); broadcast && m_vecListeners.empty()) {
        for (qv_base::QvEventListener* listener :
             {broadcast->AddListener(&g_evcre_enter_world, this, &C::OnCreEnterWorld),
              broadcast->AddListener(&g_evcre_leave_world, this, &C::OnCreLeaveWorld),
              broadcast->AddListener(&g_evMouse, this, &C::OnMouse),
              broadcast->AddListener(&g_evMouseMoveOnCre, this, &C::OnMouseMoveOnCre),
              broadcast->AddListener(&g_evMouseMoveLeaveCre, this, &C::OnMouseMoveLeaveCre),
              broadcast->AddListener(&g_evPopmenuAddItem, this, &C::OnPopmenuAddItem),
              broadcast->AddListener(&g_evitem_created, this, &C::OnItemCreated),
              broadcast->AddListener(&g_evcre_leave_scene, this, &C::OnCreLeaveScene)}) {
            // Leaving out null results means ReleaseListeners has none to pass to RemoveListener.
            if (listener != nullptr) m_vecListeners.push_back(listener);
        }
    }
    // Published after the steps that can fail, so whoever finds the system through these pointers
    // gets one with its views and commands in place.
    s_pInstalled = this;
    SetPetSystem(this);
    // m_bCommand records that "pets" was really added: it prevents a second registration and tells
    // Shutdown whether there is one to remove. Without a published base the command is left out
    // and Init still succeeds.
    if (qv_base::QvBase* base = qv_base::QvBase::GetPublished(); base && base->GetCommandMgr() && !m_bCommand) {
        base->GetCommandMgr()->AddCommand("pets", &PetsCommand, "pets", 0);
        m_bCommand = true;
    }
    return true;
}

void CGameSystemPetClt::ReleaseListeners() {
    if (qv_base::QvEventBroadcast* broadcast = qv_base::qvGetEngineBroadcast())
        for (qv_base::QvEventListener* listener : m_vecListeners) broadcast->RemoveListener(listener);
    // The pointers are dropped even when the broadcast no longer exists, as there is then nothing
    // left to remove them from.
    m_vecListeners.clear();
}

// Can run more than once, since the destructor calls it again: the box pointer and m_bCommand are
// reset on the first run, so later runs pass over those parts. Listeners and views stay until the
// destructor.
void CGameSystemPetClt::Shutdown() {
    // A rename box still open could reach the system after it went.
    if (ui::QvUiInputBox* box = m_pRenameBox) {
        // Cleared before Close, so that if closing raises EventClosed, OnRenameClosed finds no box
        // recorded and leaves the member alone.
        m_pRenameBox = nullptr;
        box->Close();
    }
    if (m_pSmallPetView) m_pSmallPetView->CloseRenameBox();
    if (!m_bCommand) return;
    m_bCommand = false;
    if (qv_base::QvBase* base = qv_base::QvBase::GetPublished(); base && base->GetCommandMgr())
        base->GetCommandMgr()->RemoveCommand("pets");
}

// Closes the pet storage view once the player has moved away from the NPC that opened it.
void CGameSystemPetClt::Tick(int32_t) {
    // Keeper id 0 means no NPC is recorded as having opened the view, so there is no distance to
    // watch and the view stays open.
    if (m_pPetView == nullptr || !m_pPetView->IsFrameVisible() || m_nKeeperId == 0) return;
    CGameUser* user = User();
    CGameCreature* keeper =
        user != nullptr && user->GetScene() != nullptr ? user->GetScene()->FindCreature(m_nKeeperId) : nullptr;
    // A keeper that was found implies a non-null user, so the distance can be taken directly. A
    // keeper missing from the scene counts as out of range and falls through to hiding the view.
    if (keeper != nullptr && user->GetDistanceTo(keeper->GetPos().x, keeper->GetPos().y) <= KEEPER_RANGE) return;
    // Forgetting the keeper keeps an old id from closing the view if it is later shown without
    // one.
    m_nKeeperId = 0;
    m_pPetView->Hide();
}

// ---------------------------------------------------------------- data

SUserPetData* CGameSystemPetClt::LocalPetData() {
    CGameUser* user = User();
    if (user == nullptr) return nullptr;
    SUserPetData* data = GetUserPetData(user);
    // Creates the data on demand, so a pet command that arrives before OnCreEnterWorld has run for
    // this user still has records to write to.
    return data != nullptr ? data : CreateUserPetData(user);
}

// Tries the user's own pointer first, then a search by id for the case where the id is known but
// the pointer is not set. The last line repeats the ownership check because the pointer, unlike
// OwnPet's answer, has not been tested yet.
CGameNpc* CGameSystemPetClt::LocalCombatPet() const {
    CGameUser* user = User();
    if (user == nullptr) return nullptr;
    auto* pet = dynamic_cast<CGameNpc*>(user->GetCombatPet());
    if (pet == nullptr && user->GetCombatPetId() != 0) pet = OwnPet(user->GetCombatPetId());
    return pet != nullptr && pet->IsUserPet() && pet->GetMasterId() == user->GetId() ? pet : nullptr;
}

// Works as LocalCombatPet does, with the noncombat pointer and id.
CGameNpc* CGameSystemPetClt::LocalSmallPet() const {
    CGameUser* user = User();
    if (user == nullptr) return nullptr;
    auto* pet = dynamic_cast<CGameNpc*>(user->GetNoncombatPet());
    if (pet == nullptr && user->GetNoncombatPetId() != 0) pet = OwnPet(user->GetNoncombatPetId());
    return pet != nullptr && pet->IsUserPet() && pet->GetMasterId() == user->GetId() ? pet : nullptr;
}

// The three refresh helpers do nothing while their view does not exist, so handlers can call them
// without checking.
void CGameSystemPetClt::RefreshStorage() {
    if (m_pPetView) m_pPetView->Refresh();
}
void CGameSystemPetClt::RefreshSmall() {
    if (m_pSmallPetView) m_pSmallPetView->Refresh();
}
void CGameSystemPetClt::RefreshCombat() {
    if (m_pCombatPetView) m_pCombatPetView->Refresh();
}

void CGameSystemPetClt::ShowOnBar(const SPetRecord* record, bool show) {
    IUiPetBar* bar = GetUiPetBar();
    if (bar == nullptr) return;
    // The record is set before the bar appears, so the bar does not come up with the previous pet.
    // Callers that hide the bar pass null, which takes the old record off it.
    bar->SetPet(record);
    show ? bar->Show() : bar->Hide();
}

// ---------------------------------------------------------------- commands

int CGameSystemPetClt::OnUpdatePet(qv_base::QvMemPacket* packet) {
    SUserPetData* data = LocalPetData();
    if (data == nullptr) return 0;
    // Slot id 0 marks an empty slot, as DescribePets relies on. The packet carries the whole list,
    // so a slot it does not name has to end up empty.
    for (SPetRecord& record : data->m_Pets) record.m_nSlotId = 0;
    // Pairs until the end; a slot id outside 1..3 is read aside and skipped,
    // so a bad pair never writes outside the three records.
    SPetRecord aside;
    // Kept in a variable instead of returning at once: after a broken pair the loop ends, but the
    // bar and the storage view are still brought in line with the records read so far.
    int result = 0;
    // The list has no count in front; the end of the packet ends it.
    while (npc_wire::BytesLeft(packet) > 0) {
        int32_t slot = 0;
        if (!npc_wire::Le(packet, slot)) {
            result = Refuse("the pet list is cut short before a slot id");
            break;
        }
        const bool inRange = slot >= 1 && slot <= MAX_PET_NUM;
        // Slot ids start at 1 and the array at 0, so id 3 goes to m_Pets[2]. Id 4 is read into
        // aside, because its bytes must still be consumed for the next pair to start at the right
        // place.
        SPetRecord& target = inRange ? data->m_Pets[slot - 1] : aside;
        if (!target.Serialize(packet)) {
            result = Refuse("a record of the pet list cannot be read");
            break;
        }
        if (!inRange) {
            if (qv_base::QvLog* log = Log()) log->Error("RC_UpdateData: slot id %d is not a pet slot, skipped\n", slot);
            continue;
        }
        target.m_nSlotId = slot;   // the pair's id names the slot
    }
    // The bar follows the carried pet: its record, shown while one is out.
    SPetRecord* carried = data->GetCurrPet();
    ShowOnBar(carried, carried != nullptr);
    RefreshStorage();
    return result;
}

int CGameSystemPetClt::OnUpdatePetOne(qv_base::QvMemPacket* packet) {
    SUserPetData* data = LocalPetData();
    uint8_t form = 0;
    int32_t slot = 0;
    // The form and the slot come first in the packet, since the record to read into and the way to
    // read it depend on them.
    if (!npc_wire::Le(packet, form) || !npc_wire::Le(packet, slot)) return Refuse("a pet record update is cut short");
    SPetRecord* record = data != nullptr ? data->FindPet(slot) : nullptr;
    // This command updates a slot that is already filled; a slot FindPet does not know is logged
    // and skipped, not created.
    if (record == nullptr) {
        if (qv_base::QvLog* log = Log()) log->Error("RC_UpdateDataOne error: %d\n", slot);
        return 0;
    }
    if (form > 2) return Refuse("a pet record update of an unknown form");
    if (!record->SerializeForm(packet, form)) return Refuse("a pet record update cannot be read");
    // Written after the read, so the record keeps the slot it was found under whatever the form
    // brought with it.
    record->m_nSlotId = slot;
    // The bar shows the carried pet's new values; whether it shows is the server's (204).
    if (IUiPetBar* bar = GetUiPetBar(); bar != nullptr && data->GetCurrPet() == record) bar->SetPet(record);
    // One record changed, not the whole list, so the player's selection in the view is kept.
    // OnUpdatePet uses the plain refresh.
    if (m_pPetView) m_pPetView->RefreshKeepingSelection();
    return 0;
}

int CGameSystemPetClt::OnPetDie(qv_base::QvMemPacket* packet) {
    int32_t slot = 0;
    if (!npc_wire::Le(packet, slot)) return Refuse("the pet's death is cut short");
    SUserPetData* data = LocalPetData();
    SPetRecord* carried = data != nullptr ? data->GetCurrPet() : nullptr;
    // Only the death of the carried pet affects the bar. A message about another slot, or one that
    // comes when nothing is carried, is ignored.
    if (carried == nullptr || carried->m_nSlotId != slot) return 0;
    ShowOnBar(nullptr, false);
    RefreshStorage();
    return 0;
}

int CGameSystemPetClt::OnUpdateOpShow(qv_base::QvMemPacket* packet) {
    uint8_t show = 0;
    if (!npc_wire::Le(packet, show)) return Refuse("the pet bar's state is cut short");
    SUserPetData* data = LocalPetData();
    if (data == nullptr) return 0;
    // 1 shows the carried pet and 0 hides the bar; other values change nothing. A 1 without a
    // carried pet leaves the bar as it was.
    if (show == 1) {
        if (SPetRecord* carried = data->GetCurrPet()) ShowOnBar(carried, true);
    } else if (show == 0) {
        ShowOnBar(nullptr, false);
    }
    return 0;
}

int CGameSystemPetClt::OnUpdateOpPuppetShow(qv_base::QvMemPacket* packet) {
    uint8_t show = 0;
    if (!npc_wire::Le(packet, show)) return Refuse("the puppet bar's state is cut short");
    SUserPetData* data = LocalPetData();
    if (data == nullptr) return 0;
    if (show == 1) {
        // The puppet uses the same bar as the carried pet, so showing it replaces the pet's record
        // there.
        if (SPetRecord* puppet = data->GetPuppet()) ShowOnBar(puppet, true);
    } else if (show == 0) {
        ShowOnBar(nullptr, false);
    }
    return 0;
}

int CGameSystemPetClt::OnUpdatePuppet(qv_base::QvMemPacket* packet) {
    SUserPetData* data = LocalPetData();
    if (data == nullptr) return 0;
    // The record is stored before the creature part is read, so a packet that fails further on has
    // already replaced the puppet's data.
    if (!data->ReadPuppet(packet)) return Refuse("the puppet cannot be read");
    // The puppet creature's id follows (0: none here), then its data.
    int32_t creatureId = 0;
    if (!npc_wire::Le(packet, creatureId)) return Refuse("the puppet's creature id is missing");
    if (creatureId != 0) {
        CGameCreature* creature = FindNear(User(), creatureId);
        if (creature == nullptr) {
            // Not in view: the creature's data, the command's last field, is
            // dropped; the puppet record read before still counts.
            if (qv_base::QvLog* log = Log()) log->Warn("pet system: the puppet's creature %d is not here\n", creatureId);
            if (IUiPetBar* bar = GetUiPetBar()) bar->SetPet(data->GetPuppet());
            return 0;
        }
        creature->SerializeFull(packet, 255);
        // Success of the creature read is taken from the packet's error state, which has to be
        // checked before the bar is updated.
        if (packet->IsError()) return Refuse("the puppet's creature data cannot be read");
    }
    SPetRecord* puppet = data->GetPuppet();
    // Sets the record without showing the bar; OnUpdateOpPuppetShow decides on visibility.
    if (IUiPetBar* bar = GetUiPetBar()) bar->SetPet(puppet);
    return 0;
}

int CGameSystemPetClt::OnUpdateHpMp(qv_base::QvMemPacket* packet) {
    using npc_wire::Le;
    int32_t hp = 0, mp = 0;
    SAttrValue maxHp, maxMp;
    Le(packet, hp);
    Le(packet, mp);
    Le(packet, maxHp.m_nBase);
    Le(packet, maxHp.m_nAdd);
    // One check covers the four required reads above. It must stand before the optional fields,
    // where running out of data is allowed and no longer an error for this handler.
    if (packet->IsError()) return Refuse("the pet's hp and mp are cut short");
    // The rates and the mp maximum may be missing from an older server:
    // the rates then read 100.
    if (!Le(packet, maxHp.m_sRate)) maxHp.m_sRate = 100;
    Le(packet, maxMp.m_nBase);
    Le(packet, maxMp.m_nAdd);
    if (!Le(packet, maxMp.m_sRate)) maxMp.m_sRate = 100;
    // The whole packet is read into locals before the pet is looked up, so a packet cut short
    // among the required values leaves the creature unchanged.
    CGameNpc* pet = LocalCombatPet();
    if (pet == nullptr) return 0;
    SCreatureAttr& attr = pet->GetAttr();
    attr.Hp = hp;
    attr.Energy = mp;
    attr.MaxHp = maxHp;
    attr.MaxEnergy = maxMp;
    pet->NotifyShowAttribChanged(ATTRIB_CHANGE_PET);
    RefreshCombat();
    return 0;
}

int CGameSystemPetClt::OnUpdateExp(qv_base::QvMemPacket* packet) {
    uint8_t which = 0;
    if (!npc_wire::Le(packet, which)) return Refuse("the pet's experience is cut short");
    // 1 is the combat pet, with level and experience; 0 is the small pet, with experience alone.
    // For another value the experience is read and then dropped.
    if (which == 1) {
        int32_t level = 0, exp = 0;
        if (!npc_wire::Le(packet, level) || !npc_wire::Le(packet, exp)) return Refuse("the pet's level is cut short");
        CGameNpc* pet = LocalCombatPet();
        if (pet == nullptr) return 0;
        // Keeps the low 16 bits of the level sent: 12 stays 12, while 65537 would become 1.
        pet->GetAttr().Level = int16_t(level & 0xFFFF);
        pet->GetAttr().Exp = uint32_t(exp);
        pet->NotifyShowAttribChanged(ATTRIB_CHANGE_PET);
        RefreshCombat();
        return 0;
    }
    int32_t exp = 0;
    if (!npc_wire::Le(packet, exp)) return Refuse("the small pet's experience is cut short");
    if (which == 0)
        if (CGameNpc* pet = LocalSmallPet()) pet->GetAttr().Exp = uint32_t(exp);
    return 0;
}

int CGameSystemPetClt::OnUpdateEnjoyRate(qv_base::QvMemPacket* packet) {
    uint8_t which = 0, rate = 0;
    if (!npc_wire::Le(packet, which) || !npc_wire::Le(packet, rate)) return Refuse("the enjoy rate is cut short");
    // The packet itself was readable, so a rate above the maximum is logged and ignored with 0
    // rather than refused with 1.
    if (rate > PET_ENJOY_MAX) {
        if (qv_base::QvLog* log = Log()) log->Error("CGameSystemPetClt::RC_UpdatePetEnjoyRate error %d\n", int(rate));
        return 0;
    }
    // 1 selects the combat pet and every other value the small one; the refresh below makes the
    // same choice.
    CGameNpc* pet = which == 1 ? LocalCombatPet() : LocalSmallPet();
    if (pet == nullptr) return 0;
    // AddEnjoy takes a change, not a total, so the difference is passed: from 4 to a new rate of 7
    // it is 3, and from 4 to 1 it is -3.
    pet->AddEnjoy(int32_t(rate) - pet->GetEnjoy());
    which == 1 ? RefreshCombat() : RefreshSmall();
    return 0;
}

int CGameSystemPetClt::OnUpdateSkillAuto(qv_base::QvMemPacket* packet) {
    int32_t skillId = 0;
    uint8_t flag = 0;
    if (!npc_wire::Le(packet, skillId) || !npc_wire::Le(packet, flag)) return Refuse("the skill's auto flag is cut short");
    // The flag belongs to the carried pet's record, but it is taken over only while the combat
    // pet's creature can be found too.
    if (LocalCombatPet() == nullptr) return 0;
    SUserPetData* data = LocalPetData();
    SPetRecord* carried = data != nullptr ? data->GetCurrPet() : nullptr;
    SPetSkill* skill = carried != nullptr ? carried->FindSkill(skillId) : nullptr;
    if (skill == nullptr) return 0;
    skill->m_byFlag = flag;
    // The record keeps the byte as sent, while the bar is told on or off, with any nonzero value
    // as on.
    if (IUiPetBar* bar = GetUiPetBar()) bar->SetSkillAuto(skillId, flag != 0);
    return 0;
}

int CGameSystemPetClt::OnUpdateDpsArm(qv_base::QvMemPacket* packet) {
    SAttrValue dps, damage, armour;
    npc_wire::Triple(packet, dps);
    npc_wire::Triple(packet, damage);
    if (!npc_wire::Triple(packet, armour)) return Refuse("the pet's damage and armour are cut short");
    CGameNpc* pet = LocalCombatPet();
    if (pet == nullptr) return 0;
    SCreatureAttr& attr = pet->GetAttr();
    attr.Dps = dps;
    // Only the first entry of the damage and armour arrays comes with this command; the others
    // keep their values.
    attr.Dmg[0] = damage;
    attr.Armor[0] = armour;
    RefreshCombat();
    return 0;
}

int CGameSystemPetClt::OnUpdateCloseRate(qv_base::QvMemPacket* packet) {
    int16_t rate = 0;
    if (!npc_wire::Le(packet, rate)) return Refuse("the close rate is cut short");
    // The rate is signed on the wire, so the lower bound needs its own test, unlike the unsigned
    // enjoy rate.
    if (rate < 0 || rate > PET_CLOSE_MAX) {
        if (qv_base::QvLog* log = Log()) log->Error("CGameSystemPetClt::RC_UpdatePetCloseRate error %d\n", int(rate));
        return 0;
    }
    CGameNpc* pet = LocalCombatPet();
    if (pet == nullptr) return 0;
    // As with AddEnjoy, the difference is passed: a close value of 10 and a new rate of 8 give -2.
    pet->AddClose(int32_t(rate) - pet->GetClose());
    RefreshCombat();
    return 0;
}

// ---------------------------------------------------------------- server events

void CGameSystemPetClt::OnNpcBeTamed(int32_t npcId, int32_t userId) {
    CGameUser* user = User();
    // The event names the user who tamed the NPC; one that names somebody else changes nothing
    // here.
    if (user == nullptr || user->GetId() != userId) return;
    auto* npc = dynamic_cast<CGameNpc*>(FindNear(user, npcId));
    if (npc == nullptr) return;
    npc->SetMaster(user, 0);
    if (IUiPetBar* bar = GetUiPetBar()) {
        bar->Show();
        bar->SetPetMode(1);
    }
    // Together with the master set above, this id lets LocalCombatPet find the creature even if
    // the user's own pet pointer is not set.
    user->SetCombatPetId(npcId);
}

void CGameSystemPetClt::OnPetView(int32_t npcId) {
    // Recorded before the view is shown, so Tick can measure the distance to this NPC from the
    // start.
    m_nKeeperId = npcId;
    if (m_pPetView) m_pPetView->Show();
}

// ---------------------------------------------------------------- local events

void CGameSystemPetClt::OnCreEnterWorld(CGameCreature* creature) {
    // Data a user already has stays (CreateUserPetData answers it).
    if (auto* user = dynamic_cast<CGameUser*>(creature)) (void)CreateUserPetData(user);
}

void CGameSystemPetClt::OnCreLeaveWorld(CGameCreature* creature) {
    // Applies to each user creature that leaves, not just the local player, as OnCreEnterWorld
    // creates data for each one that enters.
    if (auto* user = dynamic_cast<CGameUser*>(creature)) ReleaseUserPetData(user);
}

void CGameSystemPetClt::OnCreLeaveScene(CGameCreature* creature, void*) {
    auto* user = dynamic_cast<CGameUser*>(creature);
    if (user == nullptr) return;
    // Detaches the pets so that they do not keep a master who has left the scene. Both pointers
    // are copied into the list first, so the loop still reaches the second pet if SetMaster
    // changes the user's pointers.
    for (CGameCreature* pet : {user->GetCombatPet(), user->GetNoncombatPet()})
        if (pet != nullptr) pet->SetMaster(nullptr, 0);
}

void CGameSystemPetClt::OnMouseMoveOnCre(CGameCreature* creature) {
    CGameUser* user = User();
    CGameCursor* cursor = Cursor();
    if (user == nullptr || cursor == nullptr || creature == nullptr || creature == user) return;
    const int32_t type = cursor->GetCurrentType();
    // Only these two cursors may be replaced; a cursor set for some other purpose stays while it
    // passes over a pet.
    if (type != CURSOR_NORMAL && type != CURSOR_CANNOT_MOVE) return;
    if ((creature->GetInteractiveFlags(user->GetId()) & NPC_INTERACT_PET) != 0) cursor->SetCursor(CURSOR_TALK, nullptr);
}

void CGameSystemPetClt::OnMouseMoveLeaveCre(CGameCreature*) {
    CGameCursor* cursor = Cursor();
    // Takes back the talk cursor alone. It returns to the normal one even if the talk cursor had
    // replaced the cannot-move cursor.
    if (cursor != nullptr && cursor->GetCurrentType() == CURSOR_TALK) cursor->SetCursor(CURSOR_NORMAL, nullptr);
}

void CGameSystemPetClt::OnMouse(int32_t kind, int32_t targetKind, void* object) {
    if (CGameCursor* cursor = Cursor()) {
        const int32_t type = cursor->GetCurrentType();
        // While one of the three aoe cursors is up, the pet system takes no part in mouse events,
        // neither for feeding nor for interacting.
        if (type == game_cursor_aoe || type == game_cursor_aoe_item || type == game_cursor_cannotaoe) return;
    }
    CGameUser* user = User();
    if (user == nullptr) return;
    if (kind == PRESENT_MOUSE_LDOWN) {
        DropDraggedFood(user, object);
        return;
    }
    if (kind != PRESENT_MOUSE_RUP || targetKind != 1 || object == nullptr) return;
    // The event hands over a bare pointer, so this cast depends on targetKind having been tested
    // for 1 just before.
    auto* creature = static_cast<CGameCreature*>(object);
    if (creature == user || (creature->GetInteractiveFlags(user->GetId()) & NPC_INTERACT_PET) == 0) return;
    (void)m_ClientSide.SendRemoteEvent(0, &g_evQV_C2S_Interactive, creature->GetId());
}

// Pet food dragged out of the bag window and let go over a creature is used
// on it (the server's feed check decides the rest).
void CGameSystemPetClt::DropDraggedFood(CGameUser* user, void* object) {
    // The drag is the running desktop's, where the bag window lives.
    ui::QvUiDesktop* desktop = ui::QvUiDesktop::GetRunning();
    ui::QvUiWidget* dragged = desktop != nullptr ? desktop->GetDragWidget() : nullptr;
    CGsItemClt* items = dragged != nullptr ? GetItemClt(GetWorld()) : nullptr;
    CUiItem* window = items != nullptr ? items->GetUiItem() : nullptr;
    CItemContainer* bags = user->GetItems();
    // One check is enough for the chain above: each lookup is tried only if the one before it
    // succeeded, so a window implies both items and a dragged widget.
    if (window == nullptr || bags == nullptr || items->GetOperator() == nullptr) return;
    const CUiItem::SCellPos cell = window->FindSlotWidget(dragged);
    // The position found for the widget must be a real bag cell before GetItem may use it; a drag
    // that did not start in a bag slot has to end here.
    if (!bags->IsValidSlot(cell.bag, cell.row, cell.column)) return;
    CItemInstance* item = bags->GetItem(cell.bag, cell.row, cell.column);
    const CItemClass* cls = item != nullptr ? item->GetItemClass() : nullptr;
    if (cls == nullptr || cls->m_Type != ITEM_TYPE_FOOD || cls->m_UseType != 2 || object == nullptr) return;
    items->GetOperator()->UseItemOnTarget(item, 1, static_cast<CGameCreature*>(object), 0.0f, 0.0f);
}

void CGameSystemPetClt::OnPopmenuAddItem(void* pointer) {
    auto* target = static_cast<SPopmenuObject*>(pointer);
    IUiPopmenu* menu = GetUiPopmenu();
    CGameUser* user = User();
    if (menu == nullptr || target == nullptr || user == nullptr) return;
    auto* pet = dynamic_cast<CGameNpc*>(FindNear(user, target->nId));
    // Entries are offered for the player's own pets alone, and the puppet, though owned, gets
    // none.
    if (pet == nullptr || !pet->IsUserPet() || pet->GetMasterId() != user->GetId() ||
        pet->GetPetKind() == PET_SLOT_PUPPET)
        return;
    using C = CGameSystemPetClt;
    // The two pet ids decide the entries: the small pet can be viewed, while the combat pet can
    // also be renamed, recalled and freed. An owned pet that matches neither id adds nothing.
    if (pet->GetId() == user->GetNoncombatPetId()) {
        menu->AddItem<C, &C::ViewSmallPet>(this, target, "PetViewSmall", "builtin", POPUP_ORDER, 0, 0, "", "");
    } else if (pet->GetId() == user->GetCombatPetId()) {
        menu->AddItem<C, &C::RenamePet>(this, target, "PetRename", "builtin", POPUP_ORDER, 0, 0, "", "");
        menu->AddItem<C, &C::RecallPet>(this, target, "PetRecall", "builtin", POPUP_ORDER, 0, 0, "", "");
        menu->AddItem<C, &C::FreePet>(this, target, "PetFree", "builtin", POPUP_ORDER, 0, 0, "", "");
        menu->AddItem<C, &C::ViewCombatPet>(this, target, "PetViewCombat", "builtin", POPUP_ORDER, 0, 0, "", "");
    }
}

// Fills the parameters of a new pet or puppet item from its class. Items of other types are left
// untouched and give false, as does a puppet whose NPC row is not found.
bool CGameSystemPetClt::FillPetItemParams(CItemInstance* item) {
    const CItemClass* cls = item != nullptr ? item->GetItemClass() : nullptr;
    if (cls == nullptr) return false;
    // atoi gives 0 for an empty or non-numeric text, so such a class does not fail at this point.
    const int32_t value = std::atoi(cls->InitValue.c_str());
    if (cls->m_Type == ITEM_TYPE_PET) {
        // Resets the full set of parameters to 0, so the ones not assigned below hold no
        // leftovers.
        item->m_Param.assign(ITEM_MAX_PARAMS, 0);
        item->m_Param[0] = 5;
        // Packs two numbers into one parameter, the class value in the upper 16 bits and 306 in
        // the lower: a value of 2 gives 131072 + 306 = 131378. The shift is done unsigned to avoid
        // signed overflow with large values.
        item->m_Param[1] = int32_t(uint32_t(value) << 16) + 306;
        item->m_Param[3] = 10;
        item->m_Param[ITEM_MAX_PARAMS - 1] = 600;
        return true;
    }
    if (cls->m_Type != ITEM_TYPE_PUPPET) return false;
    // Only the low 16 bits count as the NPC id, so 65539 would look up NPC 3.
    const int32_t npcId = int32_t(uint16_t(value));
    const SNpc* row = GetNpcRes(npcId);
    if (row == nullptr) {
        if (qv_base::QvLog* log = Log())
            log->Error("CGameSystemPetSvr::OnEvent_PetItemCreated item %d created error\n", int(item->m_ClassId));
        return false;
    }
    // Replaces the whole list, so a puppet item ends up with exactly four parameters, unlike the
    // pet item above.
    item->m_Param = {1, npcId, row->hp, row->mp};
    return true;
}

void CGameSystemPetClt::OnItemCreated(void* item) { (void)FillPetItemParams(static_cast<CItemInstance*>(item)); }

// ---------------------------------------------------------------- requests

bool CGameSystemPetClt::IsValidPetName(const std::string& name) {
    // size() counts bytes, so the longest name accepted has PET_NAME_LIMIT - 1 of them, and fewer
    // characters if some take several bytes.
    if (name.empty() || name.size() >= PET_NAME_LIMIT) return false;
    std::string parsed;
    // The filter writes its result to parsed, and a name passes only if it comes out unchanged. A
    // name the filter altered is refused, not sent in its altered form.
    g_BannedWordChain.Process(name, parsed);
    // An empty chain (no table loaded) passes every text as it is.
    return g_BannedWordChain.GetCount() == 0 || parsed == name;
}

bool CGameSystemPetClt::CheckRename(const std::string& name) {
    if (!IsValidPetName(name)) {
        PostKey("msg_pet_rename_error");
        return false;
    }
    // Sends the request without touching the local record, which keeps the old name here. False
    // can therefore mean a refused name or a failed send.
    return Send(&g_evQV_C2S_RenamePet, name.c_str());
}

void CGameSystemPetClt::ViewSmallPet(SPopmenuObject*, IUiPopmenu::EMode mode, const std::string&) {
    if (Chosen(mode) && m_pSmallPetView) m_pSmallPetView->Show();
}

void CGameSystemPetClt::ViewCombatPet(SPopmenuObject*, IUiPopmenu::EMode mode, const std::string&) {
    if (Chosen(mode) && m_pCombatPetView) m_pCombatPetView->Show();
}

void CGameSystemPetClt::RenamePet(SPopmenuObject*, IUiPopmenu::EMode mode, const std::string&) {
    if (!Chosen(mode)) return;
    IClientUi* clientUi = ClientUi();
    ui::QvUiDesktop* desktop = clientUi != nullptr ? clientUi->GetDesktop() : nullptr;
    ui::QvUiInputBox* box = desktop != nullptr ? desktop->CreateInputBox() : nullptr;
    if (box == nullptr) return;   // the desktop logs why
    // Limits typing to the longest length IsValidPetName could accept. CheckRename tests the name
    // again on OK, so the rule holds even if the edit box was not found.
    if (auto* edit = dynamic_cast<ui::QvUiEditBox*>(box->GetEditBox())) edit->SetMaxChar(int32_t(PET_NAME_LIMIT - 1));
    box->EventOk.Attach(ui::UiDelegate(this, &CGameSystemPetClt::OnRenameOk));
    box->EventClosed.Attach(ui::UiDelegate(this, &CGameSystemPetClt::OnRenameClosed));
    // Remembered so that Shutdown can close a box that is still open; its delegates call back into
    // this object.
    m_pRenameBox = box;
    box->Show(Text("msg_pet_rename_cmd").c_str(), "", "", true, true);
}

void CGameSystemPetClt::OnRenameOk(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    const auto* box = args != nullptr ? args->GetPointer<ui::QvUiInputBox>(0) : nullptr;
    // The text comes from the box that raised the event, not from m_pRenameBox, so the right name
    // is read even if another box has been opened since.
    if (box != nullptr) (void)CheckRename(box->GetText());
}

void CGameSystemPetClt::OnRenameClosed(ui::QvUiWidget*, ui::SUiEventArgs* args) {
    // Compared first because a second RenamePet may have stored a newer box; closing the older one
    // must not make Shutdown lose track of the newer.
    if (args != nullptr && args->GetPointer<ui::QvUiInputBox>(0) == m_pRenameBox) m_pRenameBox = nullptr;
}

void CGameSystemPetClt::RecallPet(SPopmenuObject*, IUiPopmenu::EMode mode, const std::string&) {
    if (!Chosen(mode)) return;
    CGameUser* user = User();
    CSkillContainer* skills = user != nullptr ? user->GetSkills() : nullptr;
    if (skills == nullptr) return;
    // A skill release already in progress blocks the recall, and the player is told so instead of
    // a second use being started.
    if (skills->GetRunningRelease() != nullptr) {
        PostKey("msg_pet_rl_rc_busy");
        return;
    }
    // Recall is an ordinary skill use, not a pet event, so a player without that skill gets no
    // request and no message.
    if (skills->GetSkill(RECALL_SKILL) == nullptr) return;
    CGsSkillClt* skillClt = GetSkillClt();
    if (skillClt != nullptr && skillClt->GetOperator() != nullptr)
        (void)skillClt->GetOperator()->UseSkill(RECALL_SKILL, 0, 0, 0, 0, false);
}

// Only asks the question. The event is sent from the first callback; the second is empty, so that
// answer leaves the pet as it is.
void CGameSystemPetClt::FreePet(SPopmenuObject*, IUiPopmenu::EMode mode, const std::string&) {
    if (!Chosen(mode)) return;
    IClientUi* clientUi = ClientUi();
    if (clientUi == nullptr) return;
    (void)clientUi->ShowQuestionBox(
        EBoxOthers::Close, Text("msg_pet_free_ask"), [this] { (void)Send(&g_evQV_C2S_FreeCurrentPet); }, [] {});
}

std::string CGameSystemPetClt::DescribePets(SUserPetData& data) {
    std::string text;
    // Slots with id 0 are empty and skipped, and the puppet, kept apart from the slots, comes
    // last. With neither, the text is "no pets" rather than empty.
    for (const SPetRecord& record : data.m_Pets)
        if (record.m_nSlotId != 0) AppendRecord(text, "pet", record);
    if (const SPetRecord* puppet = data.GetPuppet()) AppendRecord(text, "puppet", *puppet);
    return text.empty() ? "no pets\n" : text;
}

// Null until an Init has succeeded, and again once the installed instance is destroyed, so callers
// have to check it.
CGameSystemPetClt* GetPetSystemClt() { return s_pInstalled; }
