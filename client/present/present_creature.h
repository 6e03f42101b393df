#pragma once
// CPresentCreature: the presentation of one game creature in the current
// scene: its id, its link to the game creature, whether it is active (an
// inactive one fades out and is deleted by the presentation's tick once it
// has vanished), its death state and the named effects shown on it. The
// user and NPC kinds build on this class; the presentation creates every
// creature through one factory function (SetPresentCreatureFactory).
#include "present_actor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CGameCreature;
class CPresent;
class CPresentScene;

// One effect shown on a creature.
struct SPresentEffect {
    std::string strName;
    int32_t nId = 0;
    bool bLoop = false;
    std::string strBone;
    std::unique_ptr<IPresentActor> pGraph;
};

class CPresentCreature : public QV_PoseNotify {
public:
    // Alpha lost per millisecond while fading out (a second from 1 to 0).
    static constexpr float FADE_PER_MS = 1.0f / 1000.0f;

    CPresentCreature() = default;
    ~CPresentCreature() override;
    CPresentCreature(const CPresentCreature&) = delete;
    CPresentCreature& operator=(const CPresentCreature&) = delete;

    // Links the creature to its game creature; false when either is missing.
    virtual bool Init(CPresent* present, CPresentScene* scene, CGameCreature* gameCre, int32_t flags);
    virtual void Shutdown(int32_t flags);
    virtual bool Tick(int32_t ms);
    // Reads the game creature's data again; false when it cannot be shown.
    virtual bool OnDataChange();
    virtual bool Die();
    virtual bool Revive();

    // Inactive: the creature fades out and forgets its game creature.
    void SetActive(bool active);
    bool IsActive() const { return m_bActive; }
    bool IsVanished() const { return !m_bActive && m_fAlpha <= 0.0f; }
    bool IsDead() const { return m_bDead; }
    float GetAlpha() const { return m_fAlpha; }
    CGameCreature* GetGameCreature() const { return m_pGameCre; }

    // replace: remove the effects of that name first. The new effect's id, 0
    // when the actor cannot be made.
    int32_t AddEffect(const char* name, bool loop, const char* bone, uint32_t flags, bool replace);
    // All effects of that name when id is 0.
    bool RemoveEffect(const char* name, int32_t id);
    SPresentEffect* GetEffect(const char* name, int32_t id);
    size_t CountEffects(const char* name) const;

    uint32_t m_dwCreatureId = 0;

protected:
    CPresent* m_pPresent = nullptr;
    CPresentScene* m_pScene = nullptr;
    CGameCreature* m_pGameCre = nullptr;
    bool m_bActive = false;
    bool m_bDead = false;
    float m_fAlpha = 1.0f;
    int32_t m_nEffectId = 0;
    std::vector<SPresentEffect> m_vecEffect;
};

// Makes the presentation creature of a game creature (user or NPC kind).
using PresentCreatureFactory = std::unique_ptr<CPresentCreature> (*)(CGameCreature* gameCre);
std::unique_ptr<CPresentCreature> CreatePresentCreature(CGameCreature* gameCre);
// Null restores the built-in factory.
void SetPresentCreatureFactory(PresentCreatureFactory factory);
