#pragma once
// CGameWorld: the registry of the shared game logic. It creates the game
// systems listed in the ini section "game system" (numbered from 1 in that
// order) and ticks them, creates every game object and finds it by id, ticks
// the creatures, and deletes objects at once or at the end of the tick.
// Objects announced in packets carry the object header below; a packet may
// only create game objects of classes the world allows. Main thread only.
#include "game_object.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qv_base {
class QvIni;
class QvMemPacket;
}  // namespace qv_base

class CGameCreature;
class CGameSystemImp;
class CGameUser;

// Compact unsigned integer: a 2-bit tag in the bit part, then 0, 1, 2 or 4
// bytes (0; 1..254; 255..65534; 65535 and above).
void WriteCompactUInt(qv_base::QvMemPacket* packet, uint32_t value);
// Any tag with its byte count is accepted; a short packet sets its error.
uint32_t ReadCompactUInt(qv_base::QvMemPacket* packet);
// Class id (16 bits), object id (32 bits), then the two parameters as compact integers.
void WriteObjectHeader(qv_base::QvMemPacket* packet, uint16_t classId, int32_t objectId, uint32_t p1, uint32_t p2);

// The world the program plays in: the shared systems' lookups that take no
// world (GetGsBattle(), GetBankSystem(), ...) answer its systems. Set by the
// program that makes the world; cleared when that world is destroyed.
void SetMainGameWorld(CGameWorld* world);
CGameWorld* GetMainGameWorld();

class CGameWorld : public CGameObject {
    QV_OBJECT_DECLARE(CGameWorld)

public:
    static constexpr int32_t TIMER_STAT = 101;
    static constexpr int32_t TIMER_SECOND = 102;

    CGameWorld();
    ~CGameWorld() override;

    void OnTimer(int32_t timerId) override;

    [[nodiscard]] bool Init(qv_base::QvIni* ini);
    void Tick(int32_t ms);
    // Shuts the systems down (last first) and deletes the objects left over.
    void Shutdown();

    // Objects of any registered game-object class; null for other classes.
    CGameObject* CreateObject(int32_t classId, int32_t objectId, int32_t p1, int32_t p2);
    // Reads an object header and answers the object of that id (created =
    // false) or a new one (created = true). Refuses (null, logged) a class the
    // wire may not create and an existing id of a different class.
    CGameObject* CreateObjectFromPacket(qv_base::QvMemPacket* packet, bool* created);
    // A new user (class 1005, a new object id) with its timers armed: 102
    // every 2 s, 103 every 60 s, 104 and 105 every 3 s, 106 every 60 s, 107
    // every second and 108 every 60 s. Null when the class cannot be made.
    CGameUser* CreateUser();
    static void WriteObjectHeader(const CGameObject* object, qv_base::QvMemPacket* packet);
    // Classes a packet may create (besides being game objects of an id the
    // protocol may create, qvIsWireCreatableClass); none by default.
    void AllowWireClass(uint16_t classId) { m_wireClasses.insert(classId); }

    void DestroyObject(CGameObject* object, bool now);
    void LeaveWorld(CGameObject* object, int32_t reason);
    void DeleteObject(CGameObject* object);
    void FlushDestroyed();

    CGameObject* FindObject(int32_t objectId) const;
    CGameCreature* FindCreature(int32_t objectId) const;
    CGameUser* FindUser(int32_t objectId) const;
    CGameUser* FindUserByDbId(int64_t dbId) const;
    // The user by object id as the scripts ask for it (FindUser).
    CGameUser* FindUserById(int32_t objectId) const { return FindUser(objectId); }
    // A user whose name equals the text bytewise; null when none.
    CGameUser* FindUserByName(const char* name) const;
    // Users enter and leave the two user maps themselves.
    void AddUser(int32_t objectId, int64_t dbId, CGameUser* user);
    void RemoveUser(int32_t objectId, int64_t dbId);

    CGameSystemImp* GetGameSystem(const char* name) const;
    // Adopts a system made by code rather than by the ini (a server's world
    // that is not started from one): named, numbered after the others and
    // bound to this world; the caller initialises it. Null for none.
    CGameSystemImp* AddGameSystem(const char* name, std::unique_ptr<CGameSystemImp> system);
    CGameSystemImp* GetGameSystemByIndex(int32_t index) const;
    // The system the server addresses by its numeric id (its index); null for none.
    CGameSystemImp* GetGameSystemById(int32_t id) const { return GetGameSystemByIndex(id); }
    int32_t GetSystemCount() const { return int32_t(m_systems.size()); }
    int32_t GetObjectCount() const { return int32_t(m_objects.size()); }
    int32_t GetCreatureCount() const { return int32_t(m_creatures.size()); }
    // Calls fn(const CGameCreature&) for each creature in creation order; fn
    // may not create or destroy creatures.
    template <class F>
    void ForEachCreature(F&& fn) const {
        for (const CGameCreature* creature : m_creatures)
            if (creature) fn(*creature);
    }

    void TickCreatures(int32_t ms);

private:
    void RemoveCreature(CGameCreature* creature);

    std::unordered_map<int32_t, CGameUser*> m_usersById;
    std::unordered_map<int64_t, CGameUser*> m_usersByDbId;
    std::vector<std::unique_ptr<CGameSystemImp>> m_systems;
    std::vector<CGameObject*> m_destroyQueue;
    std::unordered_map<int32_t, CGameObject*> m_objects;
    // Creatures in creation order; removal leaves a hole that the walk skips
    // and the end of the walk compacts, so a tick may destroy creatures.
    std::vector<CGameCreature*> m_creatures;
    int32_t m_nCreatureWalks = 0;
    bool m_bCreatureHoles = false;
    std::unordered_set<uint16_t> m_wireClasses;
    int32_t m_nNextId = 1;
};
