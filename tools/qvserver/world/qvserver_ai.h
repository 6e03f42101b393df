#pragma once
// The scripted server's NPC AI: the world's AI manager ("AIManger") drives the
// scenario's creatures of rebirth rows with an AI type once the scenario
// switches it on (npc_ai(true)). The AI sees the users and its creatures on a
// walk grid of its own around the users' start; its walks become the
// server's walks, its blows the server's attacks (with the damage lists the
// sync traffic carries), and the blows the creatures take become its
// messages. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CGameCreature;
class CGameNpc;
class CGameWorld;

namespace qv_base {
class QvLuaScript;
}  // namespace qv_base

class CQvNpcAi {
public:
    // What the AI asks of the server's world.
    struct SHost {
        std::function<bool(int32_t id, float x, float y)> walk;
        std::function<bool(int32_t id)> isWalking;
        std::function<bool(int32_t id, int32_t targetId, int32_t skillId)> attack;
    };
    // The world's AI manager with the sections "preload file" and "ai" of the
    // data folder's client_game.ini (built-in ones without it) and the AI
    // script of its script/ai folder; null with the reason when it cannot start.
    static std::unique_ptr<CQvNpcAi> Create(CGameWorld& world, const std::string& dataDir, SHost host,
                                            std::string& error);
    ~CQvNpcAi();
    CQvNpcAi(const CQvNpcAi&) = delete;
    CQvNpcAi& operator=(const CQvNpcAi&) = delete;

    // npc_ai(on): the scenario's switch for the creatures it makes from now on.
    void Register(qv_base::QvLuaScript* scenario);
    void SetEnabled(bool on) { m_bEnabled = on; }
    // A creature the scenario made: with the AI on and a rebirth row that
    // names an AI type, it joins the AI's grid and gets its AI.
    void Adopt(CGameNpc* npc);
    // A user where its walk has it now (dead users are no targets).
    void PlaceUser(CGameCreature* user, float x, float y, bool dead);
    // A blow the creature took: its AI hears of the attack and the damage.
    void OnDamage(int32_t attackerId, CGameCreature* target, int32_t damage);
    // The creatures' places on the AI's grid, then the AI ticks every tick interval.
    void Tick(uint32_t now);

    // What a test asks: the AI's state and place of a creature.
    static bool Peek(int32_t id, std::string& state, float& x, float& y);
    // The object ids of the creatures the AI drives, in the order it took them.
    static std::vector<int32_t> DrivenIds();

private:
    struct Impl;
    explicit CQvNpcAi(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_pImpl;
    bool m_bEnabled = false;
};
