#pragma once
// A running dungeon: its class, begin and end, winner, training mode, four
// factions with their actors and mass creatures, the script data of the
// dungeon and of each actor, the packet form the server sends, and the
// callbacks through which the dungeon logic drives the class script (each
// only once the script has registered its event). Main thread only.
#include "qv_dict.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qv_base {
class QvMemPacket;
}

class CDungeonClass;
class CGameCreature;
class CGameScene;
class CGameWorld;

// Creatures enter dungeons from this scene.
constexpr int32_t GetDungeonEntrySceneId() { return 1; }

struct SDungeonActor {
    SDungeonActor() = default;
    SDungeonActor(uint64_t dbId, uint32_t objectId, std::string name)
        : m_qwDbId(dbId), m_strName(std::move(name)), m_dwObjectId(objectId) {}

    // The number of a bool, int or 64-bit value (cut to 32 bits), a float
    // truncated toward zero; 0 otherwise.
    int32_t GetDataInt(const char* key) const;
    float GetDataFloat(const char* key) const;
    // "" for an absent key or a value that is not a string.
    std::string GetDataString(const char* key) const;
    void SetDataInt(const char* key, int32_t value);
    void SetDataFloat(const char* key, float value);
    void SetDataString(const char* key, const char* value);
    // Name, object id, state, data (the database id is not carried).
    bool Serialize(qv_base::QvMemPacket* packet);

    uint64_t m_qwDbId = 0;
    std::string m_strName;
    uint32_t m_dwObjectId = 0;
    uint8_t m_byState = 0;
    mutable qv_base::QvDict m_Data;
};

class CDungeonFaction {
public:
    virtual ~CDungeonFaction() = default;

    SDungeonActor* GetActor(int32_t index);
    int32_t GetActorCount() const { return int32_t(m_listActors.size()); }
    int32_t GetActorIndex(uint32_t objectId) const;
    SDungeonActor* FindActor(uint32_t objectId);
    SDungeonActor* FindActorByDbId(uint64_t dbId);
    SDungeonActor* FindActorByName(const std::string& name);
    bool RemoveActor(uint32_t objectId);
    bool RemoveActorByDbId(uint64_t dbId);
    bool RemoveActorByName(const std::string& name);
    void ClearActors() { m_listActors.clear(); }
    // Mass ids naming a live creature of the world that is not dead.
    int32_t GetAliveMassesCount(const CGameWorld* world) const;
    int32_t GetActiveActorCount() const;
    int32_t GetActiveKnownActorCount() const;
    // Name and actors; reading empties the list first and appends each actor
    // read without a packet error.
    bool Serialize(qv_base::QvMemPacket* packet);

    std::string m_strName;
    std::vector<SDungeonActor> m_listActors;
    std::vector<uint32_t> m_listMasses;
};

class CDungeon {
public:
    static constexpr int32_t EVENT_COUNT = 52;
    enum : int32_t {
        EVENT_BEGIN = 1,
        EVENT_END = 2,
        EVENT_1SEC_TIMER = 3,
        EVENT_1SEC_TIMER_DEAD = 4,
        EVENT_ACTOR_DEAD = 20,
        EVENT_ACTOR_REVIVE = 21,
        EVENT_ACTOR_APPLY_QUIT = 22,
        EVENT_MASS_CREATE = 50,
        EVENT_MASS_DEAD = 51,
    };

    CDungeon() = default;
    CDungeon(uint32_t objectId, uint64_t serial, int32_t classId)
        : m_dwObjectId(objectId), m_qwSerial(serial), m_nClassId(classId) {}
    virtual ~CDungeon();
    CDungeon(const CDungeon&) = delete;
    CDungeon& operator=(const CDungeon&) = delete;

    // The class from the installed dungeon system, remembered once found
    // (looked up again while there is none).
    CDungeonClass* GetDungeonClass();
    bool Serialize(qv_base::QvMemPacket* packet);

    // 1, 2, 4, 8 name the factions; anything else gives null.
    CDungeonFaction* GetFaction(int32_t faction);
    CDungeonFaction* GetWinnerFaction();
    // Lookups over factions 1 and 2 (1 first); the out value, when given, is
    // set to the faction found in and left alone when nothing is found.
    SDungeonActor* FindActor(uint32_t objectId, int32_t* faction = nullptr);
    SDungeonActor* FindActorByDbId(uint64_t dbId, int32_t* faction = nullptr);
    SDungeonActor* FindActorByName(const std::string& name, int32_t* faction = nullptr);
    int32_t GetActorFaction(uint32_t objectId);
    int32_t GetActorFactionByDbId(uint64_t dbId);
    int32_t GetActorFactionByName(const std::string& name);
    void RemoveActor(uint32_t objectId);
    void RemoveActorByDbId(uint64_t dbId);
    void RemoveActorByName(const std::string& name);

    int32_t GetActorCount() const;
    int32_t GetAliveMassesCount() const;
    int32_t GetActiveActorCount() const;
    int32_t GetActiveKnownActorCount() const;
    int32_t CountFaction4OutsideEntryScene() const;
    CGameCreature* GetFirstActorCreature() const;

    int32_t GetDataInt(const char* key) const;
    float GetDataFloat(const char* key) const;
    std::string GetDataString(const char* key) const;
    void SetDataInt(const char* key, int32_t value);
    void SetDataFloat(const char* key, float value);
    void SetDataString(const char* key, const char* value);

    // "CreateDungeonObject" / "DestroyDungeonObject" of the class script.
    bool Init();
    bool Exit();
    // The script callbacks, each gated by its event flag.
    virtual void On1SecTimer();
    virtual void On1SecTimer_Dead();
    virtual void OnDungeonBegin();
    virtual void OnDungeonEnd();
    virtual void OnDungeonActorDead(CGameCreature* dead, CGameCreature* killer, int32_t value);
    virtual void OnDungeonActorRevive(CGameCreature* creature);
    virtual void OnDungeonMassCreate(CGameCreature* creature);
    virtual void OnDungeonMassDead(CGameCreature* dead, CGameCreature* killer, int32_t value);
    virtual void OnDungeonActorApplyQuit(CGameCreature* creature);
    // Raise "event_dungeon_actor_dict_update" and "event_dungeon_dict_update".
    virtual void OnActorDictUpdate(SDungeonActor* actor, const char* key);
    virtual void OnDictUpdate(const char* key);

    bool IsEventRegistered(int32_t eventId) const {
        return eventId > 0 && eventId < EVENT_COUNT && m_bEvents[eventId];
    }
    // Ids 1 to 51; others are ignored.
    void SetEventRegistered(int32_t eventId, bool on) {
        if (eventId > 0 && eventId < EVENT_COUNT) m_bEvents[eventId] = on;
    }

    uint32_t GetObjectId() const { return m_dwObjectId; }
    void SetObjectId(uint32_t id) { m_dwObjectId = id; }
    uint64_t GetSerial() const { return m_qwSerial; }
    void SetSerial(uint64_t serial) { m_qwSerial = serial; }
    int32_t GetClassId() const { return m_nClassId; }
    void SetClassId(int32_t id) {
        m_nClassId = id;
        m_pClass = nullptr;
    }
    int32_t GetBeginTime() const { return m_nBeginTime; }
    void SetBeginTime(int32_t t) { m_nBeginTime = t; }
    // 0 while the dungeon runs.
    int32_t GetEndTime() const { return m_nEndTime; }
    void SetEndTime(int32_t t) { m_nEndTime = t; }
    uint8_t GetWinner() const { return m_byWinner; }
    void SetWinner(uint8_t winner) { m_byWinner = winner; }
    bool IsTrainMode() const { return m_bTrainMode; }
    void SetTrainMode(bool on) { m_bTrainMode = on; }
    uint32_t GetExtra() const { return m_dwExtra; }
    void SetExtra(uint32_t value) { m_dwExtra = value; }
    qv_base::QvDict& GetData() { return m_Data; }
    CGameScene* GetScene() const { return m_pScene; }
    void SetScene(CGameScene* scene) { m_pScene = scene; }

private:
    template <class... A>
    void Callback(int32_t eventId, const char* function, const char* signature, const char* failText, A... args);
    CGameWorld* World() const;

    uint32_t m_dwObjectId = 0;
    uint64_t m_qwSerial = 0;
    int32_t m_nClassId = 0;
    int32_t m_nBeginTime = 0;
    int32_t m_nEndTime = 0;
    uint8_t m_byWinner = 0;
    CDungeonFaction m_Factions[4];
    bool m_bTrainMode = true;
    mutable qv_base::QvDict m_Data;
    uint32_t m_dwExtra = 0;
    CGameScene* m_pScene = nullptr;
    bool m_bEvents[EVENT_COUNT] = {};
    CDungeonClass* m_pClass = nullptr;
};
