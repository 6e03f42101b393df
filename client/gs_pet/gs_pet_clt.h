#pragma once
// CGameSystemPetClt: the client side of the game system "pet", so far the
// pet data the server sends and what the player can look at: the pet list
// ("s2c_update_pet") and the puppet ("s2c_update_puppet") into the local
// player's pet data, the combat pet's enjoy and close rates
// ("s2c_update_pet_enjoyrate", "s2c_update_pet_closerate"), and the console
// command "pets" that lists the records. Main thread only.
#include "gs_npc_pet.h"

#include <cstdint>
#include <string>

class CGameUser;
namespace qv_base {
class QvMemPacket;
struct QvEventListener;
}  // namespace qv_base

class CGameSystemPetClt : public CGameSystemPet {
    QV_OBJECT_DECLARE(CGameSystemPetClt)

public:
    enum : uint16_t {
        CMD_UPDATE_PET = 201,
        CMD_UPDATE_PUPPET = 205,
        CMD_UPDATE_ENJOY = 209,
        CMD_UPDATE_CLOSE = 212,
    };
    // The local player, or null; the default is the world stage's.
    using UserLookup = CGameUser* (*)();

    CGameSystemPetClt();
    ~CGameSystemPetClt() override;

    // Registers the commands, keeps the pet data in the system's own slot,
    // adds "pets" to the console.
    bool Init(qv_base::QvIni* ini) override;
    void Shutdown() override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return 0; }

    // Each answers 0, or 1 for a message that cannot be read (logged).
    int OnUpdatePet(qv_base::QvMemPacket* packet);
    int OnUpdatePuppet(qv_base::QvMemPacket* packet);
    int OnUpdateEnjoyRate(qv_base::QvMemPacket* packet);
    int OnUpdateCloseRate(qv_base::QvMemPacket* packet);
    // "QV_S2C_NpcBeTamed": the local player's tamed NPC becomes its combat pet.
    void OnNpcBeTamed(int32_t npcId, int32_t userId);
    // "QV_S2C_PetView": the keeper NPC whose storage the player looks at.
    void OnPetView(int32_t npcId) { m_nKeeperId = npcId; }
    int32_t GetKeeperId() const { return m_nKeeperId; }

    // The local player's pet data (made on first use), or null without one.
    SUserPetData* LocalPetData();
    // One line per record held: slot, name, level, enjoy and close rates,
    // carried; then the puppet's; "no pets" without any.
    static std::string DescribePets(SUserPetData& data);

    static void SetUserLookup(UserLookup lookup);

private:
    bool m_bCommand = false;
    int32_t m_nKeeperId = 0;
};

// The installed client pet system (the one Init ran last), or null.
CGameSystemPetClt* GetPetSystemClt();
