#pragma once
// CGameUserRules: what the user asks of the shared game systems, answered by
// the installed systems themselves: the resource rows, the war system's
// creature questions, the murder (bounty) system, the dungeon system's
// relation rule and its revive cells, team and guild membership, the NPC
// subsystem's talking questions and captures, the pet system's records, the
// pet's skills through its skill container and the AI's skill release.
// Without a system its questions get the base answers (no war, no relation,
// no revive cell, no team, no guild, no pet record). The owner of the systems
// installs one with SetUserRules. Main thread only.
#include "game_user.h"

class CGameUserRules final : public IUserRules {
public:
    bool GetDeadPunish(int32_t pkColor, int32_t cause, float rates[3]) override;
    bool GetForce(int16_t forceId, uint32_t* maxCredit, std::string* name) override;
    bool IsPrivileged(int32_t privLevel) override;
    bool IsNoncombatantPet(const CGameCreature* pet) override;
    bool IsInWarTimeArea(const CGameCreature* creature) override;
    int32_t QueryWarSystem(const CGameCreature* creature) override;
    // Whether the bounty system lists a contract on that user (false without one).
    bool IsMurderer(int64_t dbId) override;
    int32_t CheckDungeonEnemy(int32_t userId, int32_t otherId) override;
    bool GetDungeonReviveCell(const CGameUser* user, int32_t* cellX, int32_t* cellY) override;
    // The user's team (the team system's) holds the other, by its creature
    // or, for a user, by its database id, as a member in use.
    bool IsTeamMember(const CGameUser* user, const CGameCreature* other) override;
    // The user's guild (the guild system's record of the user's guild id)
    // lists a member of that name.
    bool IsGuildMember(const CGameUser* user, const std::string& name) override;
    // A capturing NPC lets the user go (its captor list; the last captor
    // gone, the NPC disappears).
    void DetachUser(CGameCreature* npc, CGameUser* user) override;
    // Money changes of a punishment are sent as the user's own sync says:
    // nothing to switch here.
    void SyncSwitch(int32_t on) override;
    // A creature with dialogue entries, or an NPC whose row has functions or
    // a default talk; any other NPC row refuses.
    bool CanBeTalkedTo(const CGameCreature* target) override;
    bool IsInTalkRange(const CGameCreature* npc, const CGameUser* user) override;
    // The NPC's AI is in its "Combat" state.
    bool IsFighting(const CGameCreature* npc) override;
    // The pet's AI goes to its "Follow" state.
    void PetFollow(CGameCreature* pet) override;
    std::optional<int32_t> SetPetRecordFighting(CGameUser* user, CGameCreature* pet, bool fighting) override;
    void UpdatePet(CGameUser* user, int32_t recordId, int32_t value) override;
    // The skill class's target kind in the pet's skill container.
    int32_t GetPetSkillTarget(CGameCreature* pet, int32_t skillId) override;
    // The pet's skill container's use check on the target with the range as tolerance.
    bool CanPetUseSkill(CGameCreature* pet, int32_t skillId, CGameCreature* target, int32_t range) override;
    // Through the AI's environment, on the pet itself.
    void ReleasePetSkill(CGameCreature* pet, int32_t skillId) override;
    // The pet keeps no pending skill of its own: the AI's combat choice
    // picks the skill; the request's target is kept as the pet's target.
    void SetPetPendingSkill(CGameCreature* pet, int32_t skillId, CGameCreature* target) override;
    int32_t FlipPetSkillAuto(CGameUser* user, CGameCreature* pet, int32_t skillId) override;
    // The world that holds the user's bags takes the item (its server): the
    // shared rules take none.
    bool ConsumeItemOfType(CGameUser* user, int32_t itemType) override;
    // Pets are made by the world that owns them (the server sends them to a
    // client): the shared rules make none.
    CGameCreature* CreateNoncombatPet(CGameUser* user, const SNoncombatPetSpec& spec) override;
    void ForgetNoncombatPet(CGameUser* user, CGameCreature* pet) override;
    // The guild system's guild of that id and its member entry of the user's
    // database id, marked online.
    bool FindGuildMember(CGameUser* user, int64_t guildId, SUserGuildInfo* out) override;

private:
    bool m_bLoggedNoDungeons = false;   // every relation query inside a dungeon asks: logged once
};
