#pragma once
// CGameSystemPetClt: the client side of the game system "pet". It keeps the
// pet data of every user in the world (made on "cre enter world", freed on
// "cre leave world"), the local player's records and pet creatures in step
// with the server's commands 201 to 212, adds the pet entries to the popup
// menu of the player's own pets, fills the parameters of new pet items, turns
// the mouse over pets into requests, and owns the three pet windows (storage,
// small pet, combat pet). Main thread only.
#include "gs_npc_pet.h"
#include "net_remote_event.h"

#include "client_popmenu.h"
#include "qvui_event.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CGameUser;
class CItemInstance;
class CUiPetView;
namespace ui {
class QvUiInputBox;
}
class CUiSmallPetView;
class CUiCombatPetView;
namespace qv_base {
class QvMemPacket;
struct QvEventListener;
}  // namespace qv_base

class CGameSystemPetClt : public CGameSystemPet, public ui::IUiEventReceiver {
    QV_OBJECT_DECLARE(CGameSystemPetClt)

public:
    enum : uint16_t {
        CMD_UPDATE_PET = 201,
        CMD_UPDATE_PET_ONE = 202,
        CMD_PET_DIE = 203,
        CMD_UPDATE_OPSHOW = 204,
        CMD_UPDATE_PUPPET = 205,
        CMD_UPDATE_OPPUPPETSHOW = 206,
        CMD_UPDATE_HPMP = 207,
        CMD_UPDATE_EXP = 208,
        CMD_UPDATE_ENJOY = 209,
        CMD_UPDATE_SKILL_AUTO = 210,
        CMD_UPDATE_DPS_ARM = 211,
        CMD_UPDATE_CLOSE = 212,
    };
    // A pet name is shorter than this many bytes.
    static constexpr size_t PET_NAME_LIMIT = 11;
    // The storage window closes beyond this distance from its keeper.
    static constexpr float KEEPER_RANGE = 200.0f;
    // The skill that recalls the combat pet.
    static constexpr int32_t RECALL_SKILL = 21;
    // Item types of the pet items.
    static constexpr int32_t ITEM_TYPE_PET = 50;
    static constexpr int32_t ITEM_TYPE_PUPPET = 51;
    static constexpr int32_t ITEM_TYPE_FOOD = 70;
    // The local player, or null; the default is the world stage's.
    using UserLookup = CGameUser* (*)();

    CGameSystemPetClt();
    ~CGameSystemPetClt() override;

    // Makes the three windows (on the client's desktop, when it has one),
    // registers the twelve commands, subscribes the local events and adds
    // "pets" to the console. False when a window or a command cannot be set up.
    bool Init(qv_base::QvIni* ini) override;
    // Closes the storage window when its keeper is gone or out of range.
    void Tick(int32_t ms) override;
    void Shutdown() override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return 0; }

    // The commands; each answers 0, or 1 for a message that cannot be read (logged).
    int OnUpdatePet(qv_base::QvMemPacket* packet);
    int OnUpdatePetOne(qv_base::QvMemPacket* packet);
    int OnPetDie(qv_base::QvMemPacket* packet);
    int OnUpdateOpShow(qv_base::QvMemPacket* packet);
    int OnUpdatePuppet(qv_base::QvMemPacket* packet);
    int OnUpdateOpPuppetShow(qv_base::QvMemPacket* packet);
    int OnUpdateHpMp(qv_base::QvMemPacket* packet);
    int OnUpdateExp(qv_base::QvMemPacket* packet);
    int OnUpdateEnjoyRate(qv_base::QvMemPacket* packet);
    int OnUpdateSkillAuto(qv_base::QvMemPacket* packet);
    int OnUpdateDpsArm(qv_base::QvMemPacket* packet);
    int OnUpdateCloseRate(qv_base::QvMemPacket* packet);

    // "QV_S2C_NpcBeTamed": the local player's tamed NPC becomes its combat pet.
    void OnNpcBeTamed(int32_t npcId, int32_t userId);
    // "QV_S2C_PetView": the keeper NPC whose storage the player looks at.
    void OnPetView(int32_t npcId);
    int32_t GetKeeperId() const { return m_nKeeperId; }

    // Local events.
    void OnCreEnterWorld(CGameCreature* creature);
    void OnCreLeaveWorld(CGameCreature* creature);
    void OnCreLeaveScene(CGameCreature* creature, void* scene);
    // "Mouse": a right release on a pet-interactive creature (not the player)
    // asks the server ("QV_C2S_Interactive"); a left press with pet food
    // dragged out of the bag window uses it on the creature under the
    // pointer; nothing while the cursor marks ground.
    void OnMouse(int32_t kind, int32_t targetKind, void* object);
    void DropDraggedFood(CGameUser* user, void* object);
    void OnMouseMoveOnCre(CGameCreature* creature);
    void OnMouseMoveLeaveCre(CGameCreature* creature);
    void OnPopmenuAddItem(void* target);
    void OnItemCreated(void* item);

    // Popup entries' handlers (mode 1 only).
    void ViewSmallPet(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd);
    void RenamePet(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd);
    void RecallPet(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd);
    void FreePet(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd);
    void ViewCombatPet(SPopmenuObject* target, IUiPopmenu::EMode mode, const std::string& cmd);

    // Not empty, shorter than PET_NAME_LIMIT bytes and left as it is by the
    // banned-word chain.
    static bool IsValidPetName(const std::string& name);
    // The rename check of the combat pet: a valid name is sent as
    // "QV_C2S_RenamePet" (true); another posts "msg_pet_rename_error".
    bool CheckRename(const std::string& name);
    // The pet item parameters of a new item of type 50 or 51; false for
    // another type or a puppet item without its NPC row (logged).
    static bool FillPetItemParams(CItemInstance* item);

    // The local player's pet data (made on first use), or null without one.
    SUserPetData* LocalPetData();
    // The local player's combat pet or small pet when it is a user pet whose
    // master is the local player, else null.
    CGameNpc* LocalCombatPet() const;
    CGameNpc* LocalSmallPet() const;
    // One line per record held: slot, name, level, enjoy and close rates,
    // carried; then the puppet's; "no pets" without any.
    static std::string DescribePets(SUserPetData& data);

    ui::QvUiInputBox* GetRenameBox() const { return m_pRenameBox; }
    CUiPetView* GetPetView() const { return m_pPetView.get(); }
    CUiSmallPetView* GetSmallPetView() const { return m_pSmallPetView.get(); }
    CUiCombatPetView* GetCombatPetView() const { return m_pCombatPetView.get(); }
    // Sends a client event through this system's sender (message 1017).
    template <class... A>
    bool Send(const qv_base::QvEventDef* event, const A&... args) {
        return SendRemoteEvent(0, event, args...);
    }

    static void SetUserLookup(UserLookup lookup);

    // The small pet's and the combat pet's windows read their pet again
    // (new data from the server).
    void RefreshSmall();
    void RefreshCombat();

private:
    // The rename box's OK.
    void OnRenameOk(ui::QvUiWidget* widget, ui::SUiEventArgs* args);
    void OnRenameClosed(ui::QvUiWidget* widget, ui::SUiEventArgs* args);
    void ReleaseListeners();
    void RefreshStorage();
    // The record or none to the pet bar, shown or hidden.
    void ShowOnBar(const SPetRecord* record, bool show);

    CNetSysEventClient m_Sender;
    // The client's own sender (message 1016) for "QV_C2S_Interactive".
    qv_base::QvObject m_ClientSide;
    std::unique_ptr<CUiPetView> m_pPetView;
    std::unique_ptr<CUiSmallPetView> m_pSmallPetView;
    std::unique_ptr<CUiCombatPetView> m_pCombatPetView;
    std::vector<qv_base::QvEventListener*> m_vecListeners;
    ui::QvUiInputBox* m_pRenameBox = nullptr;   // shown; closed with the system
    bool m_bCommand = false;
    int32_t m_nKeeperId = 0;
};

// The installed client pet system (the one Init ran last), or null.
CGameSystemPetClt* GetPetSystemClt();
