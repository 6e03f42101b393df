#pragma once
// CGsDungeonClt: the client side of the game system "dungeon", so far what
// the world needs to know of running dungeons: the server's dungeon data
// ("daz_dungeon_data") makes or refreshes a dungeon, its end
// ("daz_dungeon_end") stores the winner and the end time, and the two data
// updates change a dungeon's or an actor's script data. The system owns the
// dungeons it learns of and deletes them when it goes (taking them out of
// the shared maps first). The dungeon and dungeon-team windows come later.
// Main thread only.
#include "gs_dungeon.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace qv_base {
class QvMemPacket;
}

class CGsDungeonClt : public CGsDungeon {
    QV_OBJECT_DECLARE(CGsDungeonClt)

public:
    CGsDungeonClt();
    ~CGsDungeonClt() override;

    // The script manager of the client (unless one was set), then the shared Init.
    bool Init(qv_base::QvIni* ini) override;
    void Tick(int32_t) override {}
    void Shutdown() override;
    int32_t OnSystemCommand(int32_t, int32_t) override { return -1; }

    // "daz_dungeon_data": the dungeon's object id and its packet form. A
    // packet that does not read, or names another object id, is refused
    // (logged) and the dungeon it was meant for is dropped.
    void OnDungeonData(int32_t objectId, qv_base::QvMemPacket* packet);
    // "daz_dungeon_end": the winner and the server's time as the end.
    void OnDungeonEnd(int32_t objectId, int8_t winner);
    // "daz_dungeon_actor_dict_update" and "daz_dungeon_dcit_update": one
    // value (or, with an empty key, the whole data) of an actor of the local
    // player's dungeon, or of that dungeon.
    void OnActorDictUpdate(int32_t creatureId, qv_base::QvMemPacket* packet, const char* key);
    void OnDictUpdate(int32_t, qv_base::QvMemPacket* packet, const char* key);

    int32_t GetOwnedCount() const { return int32_t(m_Owned.size()); }

    // The local player, or null; the default is the world stage's.
    using UserLookup = CGameUser* (*)();
    static void SetUserLookup(UserLookup lookup);
    // Seconds of the server's clock; the default is the game client's.
    using ServerClock = uint32_t (*)();
    static void SetServerClock(ServerClock clock);

private:
    void DropAll();
    std::unordered_map<uint32_t, std::unique_ptr<CDungeon>> m_Owned;
};
