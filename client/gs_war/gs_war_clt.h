#pragma once
// CGameSystemWar_Clt: the client side of the game system "war", created by
// name from the world's "game system" list. It keeps what the server tells
// of the city wars (the war information of command 1501, the known and the
// active war areas of command 1504, the player's war area and side of 1502)
// and answers the war questions of the game logic and the presentation:
// whether a creature stands in a war at war time, a zone or an area is at
// war. Main thread only.
#include "gs_war.h"
#include "net_remote_event.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qv_base {
struct QvEventListener;
}

// A row of the war area table (game/res); the war information is the
// nested CGameSystemWar::SWarAreaInfo.
struct SWarAreaInfo;
class CWarViewForm;

class CGameSystemWar_Clt final : public CGameSystemWar {
    QV_OBJECT_DECLARE(CGameSystemWar_Clt)

public:
    static constexpr int32_t CMD_WAR_AREA_INFO = 1501;
    static constexpr int32_t CMD_WAR_AREA_STATE_CHANGE = 1502;
    static constexpr int32_t CMD_WAR_AREA_USER_ZONE_CHANGED = 1503;
    static constexpr int32_t CMD_WAR_AREA_LIST = 1504;
    // Neither list may grow past this many areas (a count beyond the bytes
    // left is refused first).
    static constexpr uint32_t MAX_AREAS = 4096;
    // A creature's interaction flags towards the player: captured with the
    // capture skill, and interacted with through the server.
    static constexpr int32_t INTERACT_CAPTURE = 0x1000;
    static constexpr int32_t INTERACT_WAR_OBJECT = 0x2000;
    static constexpr int32_t CAPTURE_SKILL = 23;
    // The NPC type of a war flag.
    static constexpr int32_t NPC_TYPE_WAR_FLAG = 8;
    // Cursor kinds: the normal one, the talk and the war-flag cursors.
    static constexpr int32_t CURSOR_NORMAL = 1;
    static constexpr int32_t CURSOR_TALK = 4;
    static constexpr int32_t CURSOR_WAR_FLAG = 11;

    CGameSystemWar_Clt();
    ~CGameSystemWar_Clt() override;

    // Makes the city war window, registers the four commands, listens to
    // the mouse and becomes the program's war system.
    bool Init(qv_base::QvIni* ini) override;
    void OnTimer(int32_t) override {}
    void Shutdown() override;

    bool IsInWarTimeArea(const CGameCreature* creature) override;
    bool IsZoneAtWar(int32_t zone) override;
    bool IsAreaAtWar(int32_t area) override;

    // The commands; 1 when read whole, 0 when refused (what was read before
    // the fault is kept, as each command says).
    int OnWarAreaInfoUpdate(qv_base::QvMemPacket* packet);
    int OnWarAreaStateChange(qv_base::QvMemPacket* packet);
    int OnWarAreaUserZoneChanged(qv_base::QvMemPacket* packet);
    int OnWarAreaListUpdate(qv_base::QvMemPacket* packet);
    // "QV_S2C_WarAreaInfoShow": the area the city war window is asked for.
    void OnWarAreaInfoShow(int32_t area);

    // "Mouse": a right release on a creature captures it with skill 23 (when
    // the player has the skill and the creature allows it) and interacts
    // with a war object; never while a ground marker is shown.
    void OnMouse(int32_t kind, int32_t place, void* object);
    // Hovering a war flag shows its cursor, a war object the talk cursor;
    // leaving it shows the normal one (another system's cursor is left alone).
    void OnMouseMoveOnCre(CGameCreature* creature);
    void OnMouseMoveLeaveCre(CGameCreature* creature);

    const SWarAreaInfo& GetWarAreaInfo() const { return m_Info; }
    CWarViewForm* GetView() const { return m_pView.get(); }
    const std::vector<int32_t>& GetActiveAreas() const { return m_vecActive; }
    // The known areas' ids, in the order of the last 1504.
    std::vector<int32_t> GetKnownAreaIds() const;
    int32_t GetShownArea() const { return m_nShownArea; }

    // Where 1504's ids find their rows; the war area table by default.
    using AreaLookup = const ::SWarAreaInfo* (*)(int32_t id);
    static void SetAreaLookup(AreaLookup lookup);
    // The NPC type of a class id (0 for none); the NPC table by default.
    using NpcTypeLookup = int32_t (*)(int32_t npcId);
    static void SetNpcTypeLookup(NpcTypeLookup lookup);

private:
    std::unique_ptr<CWarViewForm> m_pView;
    SWarAreaInfo m_Info;
    CNetSysEventClient m_Sender;
    std::vector<int32_t> m_vecActive;
    // Rows of the war area table (borrowed from the resource loader).
    std::vector<const ::SWarAreaInfo*> m_vecKnown;
    int32_t m_nShownArea = 0;
    std::vector<qv_base::QvEventListener*> m_vecListeners;
};
