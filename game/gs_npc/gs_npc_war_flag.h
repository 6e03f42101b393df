#pragma once
// The two flags of a city war. The attacker flag (class 1011, creature type
// 7) is planted by a guild that attacks a territory; it is an NPC. The
// control flag (class 1012, creature type 8) stands in the territory and is
// captured. Both are kinds of CGameNpc whose state changes only through the
// server's packets, which carry it after the NPC's part. A player's war
// territory and side are the user's war flag and war camp. Main thread only.
#include "gs_npc.h"

#include <string>

class CGameWarAttackerFlagNpc : public CGameNpc {
    QV_OBJECT_DECLARE(CGameWarAttackerFlagNpc)

public:
    static constexpr int32_t CREATURE_TYPE = 7;
    static constexpr int32_t ATTACKABLE = 0x1;
    static constexpr int32_t NO_INTERACTION = 0x10000000;

    bool IsNpc() const override { return true; }
    bool IsUserPet() const override { return false; }
    int32_t GetCreatureType() const override { return CREATURE_TYPE; }
    // 0x1 for a user the flag is hostile to (relation 1).
    int32_t GetInteractiveFlags(int32_t userId) const override;
    // 0 for what is not in the scene (or no player nor NPC); an NPC answers
    // through its boss, else 1 when its row's "Home" is the flag's territory,
    // else 3; a pet answers through its master. A player of the flag's guild:
    // 2; a player of the territory on side 2, or on side 1 with a PK mode: 1;
    // any other player: 2.
    int32_t GetRelation(int32_t creatureId) const override;

    uint64_t GetGuildId() const { return m_nGuildId; }
    const std::string& GetGuildName() const { return m_strGuildName; }
    int32_t GetTerritoryId() const { return m_nTerritoryId; }
    void SetGuild(uint64_t id, std::string name) {
        m_nGuildId = id;
        m_strGuildName = std::move(name);
    }
    void SetTerritoryId(int32_t id) { m_nTerritoryId = id; }

protected:
    // The NPC's part, then the 64-bit guild id, the guild name and the 32-bit
    // territory id; taken only with the whole form.
    bool SerializeFormPart(qv_base::QvMemPacket* packet, EForm form, int32_t flags) override;
    void ApplyFormPart(EForm form, int32_t flags) override;

private:
    int32_t RelationOf(const CGameCreature* other, int32_t depth) const;

    uint64_t m_nGuildId = 0;
    std::string m_strGuildName;
    int32_t m_nTerritoryId = 0;
};

class CGameWarControlFlagNpc : public CGameNpc {
    QV_OBJECT_DECLARE(CGameWarControlFlagNpc)

public:
    static constexpr int32_t CREATURE_TYPE = 8;
    static constexpr int32_t CAPTURABLE = 0x1000;
    static constexpr int32_t NO_INTERACTION = 0x10000000;

    bool IsNpc() const override { return false; }
    bool IsUserPet() const override { return false; }
    int32_t GetCreatureType() const override { return CREATURE_TYPE; }
    // 0x1000 (capture the flag) for a user of the attacking side (relation 1).
    int32_t GetInteractiveFlags(int32_t userId) const override;
    // 0 for what is not in the scene (or no player nor NPC); an NPC answers
    // through its boss, else 2 when its row's "Home" is the flag's, else 3; a
    // pet answers through its master. A player without guild: 3; a player of
    // the flag's territory: 2 on side 2, 1 on side 1; any other player: 3.
    int32_t GetRelation(int32_t creatureId) const override;

    // What the server means by it is its own; the client only carries it.
    int32_t GetState() const { return m_nState; }
    void SetState(int32_t state) { m_nState = state; }

protected:
    // The NPC's part, then the 32-bit state; taken only with the whole form.
    bool SerializeFormPart(qv_base::QvMemPacket* packet, EForm form, int32_t flags) override;
    void ApplyFormPart(EForm form, int32_t flags) override;

private:
    int32_t RelationOf(const CGameCreature* other, int32_t depth) const;

    int32_t m_nState = 1;
};
