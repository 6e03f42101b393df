#pragma once
// What a presentation creature reads of its game creature: place, scale,
// model row, death and battle, the items it wears as the presentation shows
// them, the buffers (skill effects) on it, the ride item, the user's looks
// and the NPC's particulars. One object per presentation creature, made by a
// factory from the game creature: the game's own reader by default, a scripted
// one in the headless harness. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

class CGameCreature;
struct SModel;

// An item worn in an equipment part, as the presentation needs it.
struct SPresentItemLook {
    uint32_t dwClassId = 0;
    bool bPath = false;                 // the weapon flies along paths
    std::string strModel1;              // first and second model for this wearer
    std::string strModel2;
    std::string strWeaponLink;          // bones when held, first and second model
    std::string strWeaponLink2;
    std::string strDrawInLink;          // bones when carried, first and second model
    std::string strDrawInLink2;
};

// A buffer (skill effect class) shown on a creature.
struct SPresentBuffer {
    // The game's effect class row this was read from (what "PresentEffect"
    // carries to its listeners); null when the row is not the game's.
    const void* pEffectClass = nullptr;
    uint32_t dwClassId = 0;
    uint16_t wType = 0;                 // 2001: the ride effect
    int32_t nSpecial = 0;               // 4: stun
    std::string strStartEff;
    std::string strStartEffLink;
    std::string strEff;
    std::string strEffLink;
};

class IPresentCreatureData {
public:
    static constexpr uint16_t RIDE_EFFECT_TYPE = 2001;
    static constexpr int32_t SPECIAL_STUN = 4;

    virtual ~IPresentCreatureData() = default;

    // The model row the creature shows; null without one.
    virtual const SModel* GetModel() const = 0;
    virtual void GetPos(float pos[3]) const = 0;
    virtual void GetDir(float dir[3]) const = 0;
    virtual float GetScale() const = 0;
    virtual bool IsDead() const = 0;
    virtual bool IsInBattle() const = 0;

    // False when the creature has no equipment container.
    virtual bool HasEquipments() const = 0;
    // False when the part (0..12) holds no item; the item is then null.
    // itemClass answers false when the item's class is unknown.
    virtual bool GetEquipItem(int32_t part, SPresentItemLook& out, bool& itemClass) const = 0;
    // The main weapon's type (7 blade, 8 dagger, 9 bow, 10 gun), 0 without one.
    virtual int32_t GetWeaponType() const = 0;

    // False when the creature has no skill container.
    virtual bool HasSkills() const = 0;
    virtual int32_t GetBufferCount() const = 0;
    // Null for an effect instance without its class.
    virtual const SPresentBuffer* GetBuffer(int32_t index) const = 0;

    // The creature uses a ride item.
    virtual bool IsRide() const = 0;
    virtual int32_t GetRideItemId() const = 0;
    virtual int32_t GetRideItemLevel() const = 0;
    // The mount's act name of the ride item; empty when it has none.
    virtual std::string GetRideModel() const = 0;

    // Users: school, sex, hair and head as stored (not yet checked).
    virtual void GetAppearance(int32_t& party, int32_t& sex, int32_t& hair, int32_t& head) const = 0;
    // A game master who is hidden (drawn at half alpha).
    virtual bool IsHiddenGm() const = 0;

    // NPCs.
    virtual int32_t GetCreatureType() const = 0;
    virtual bool IsNpc() const = 0;
    virtual bool IsUserPet() const = 0;
    // False without an NPC row.
    virtual bool GetNpcFlags(uint32_t& flags) const = 0;
    virtual bool IsOpened() const = 0;
    virtual bool IsFlagStuck() const = 0;
    virtual bool HasDropList() const = 0;
    // The drop list names the local player as an owner and still holds items.
    virtual bool CanLoot(const CGameCreature* localUser) const = 0;
};

// Whether a name from a model row, an item or the server may name an actor,
// skin or material file: not empty, relative, no drive and no ".." part (it
// stays inside the game directory).
bool IsSafeDataName(const std::string& name);

using PresentCreatureDataFactory = std::unique_ptr<IPresentCreatureData> (*)(CGameCreature* gameCre);
std::unique_ptr<IPresentCreatureData> CreatePresentCreatureData(CGameCreature* gameCre);
// Null restores the game's own reader.
void SetPresentCreatureDataFactory(PresentCreatureDataFactory factory);
// The game's own reader, whichever factory is installed: a look of a
// harness's own answers what the game shows from it (null for null).
std::unique_ptr<IPresentCreatureData> CreateGameCreatureData(CGameCreature* gameCre);
