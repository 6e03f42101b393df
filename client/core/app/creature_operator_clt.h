#pragma once
// CCreatureOperator_Clt: the client's creature operator. Every creature that
// enters the world gets it; it allows every action and, while path recording
// is on for a creature, samples the creature's walk into nine text files in
// the recording folder: "path_node.txt" with the walk cells of the nodes and
// eight files with the cells of the points 40 units around each node. A
// recording is one line per file (nodes "x y;" one after another, CR LF at
// its end). The file names are fixed: nothing from outside input reaches a
// path. Files are opened and closed around every write. It also empties the
// player's action cache when the player dies or kills. Main thread only.
#include "game_creature.h"
#include "game_object.h"
#include "qv_smart_ptr.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qv_base {
class QvLog;
struct QvEventListener;
}  // namespace qv_base
class KbxScene;
class IClientPresent;

class CCreatureOperator_Clt final : public CGameObject, public ICreatureOperator {
    QV_OBJECT_DECLARE(CCreatureOperator_Clt)
public:
    // A node is recorded at most once every 5 s and only 200 units or more
    // from the last; side points lie 40 units from the node; the closing node
    // is written only beyond 20 units from the last.
    static constexpr uint32_t RECORD_INTERVAL_S = 5;
    static constexpr float RECORD_DISTANCE = 200.0f;
    static constexpr float SIDE_DISTANCE = 40.0f;
    static constexpr float END_DISTANCE = 20.0f;
    static constexpr int SIDE_COUNT = 8;
    static constexpr const char* NODE_FILE = "path_node.txt";
    // The side files in writing order.
    static const char* const SIDE_FILES[SIDE_COUNT];

    CCreatureOperator_Clt();
    ~CCreatureOperator_Clt() override;

    // Listens to "cre enter world", "cre die" and "cre kill"; once.
    bool Init();
    void Shutdown();

    // The folder the files go to ("" the working directory; else ends with "/").
    void SetRecordDir(std::string dir) { m_strDir = std::move(dir); }
    const std::string& GetRecordDir() const { return m_strDir; }
    // The seconds clock (null: the engine's seconds of this tick).
    void SetClock(uint32_t (*clock)()) { m_pfnClock = clock; }
    // Where system chat messages go (null: the world's chat system on channel
    // 7 with flags 0x12, or the log when there is none).
    void SetSystemChat(std::function<void(const char*)> sink) { m_SystemChat = std::move(sink); }

    // "startrecord" and "endrecord" on a creature; output may be empty.
    void StartRecord(CGameCreature* creature, qv_base::SmartPtr<qv_base::QvLog> output);
    void EndRecord(CGameCreature* creature, qv_base::SmartPtr<qv_base::QvLog> output);

    // The per-tick sampling of a recording creature.
    void OnCreatureTick(CGameCreature* creature);

    // ICreatureHook
    using CGameObject::OnTimer;   // the object's own timers stay reachable beside the hook's
    void Tick(CGameCreature* creature) override { OnCreatureTick(creature); }
    void OnTimer(CGameCreature* /*creature*/, int32_t /*timerId*/) override {}
    bool CanMove(CGameCreature* /*creature*/) override { return true; }
    bool CanAttack(CGameCreature* /*creature*/) override { return true; }
    bool CanRangeAttack(CGameCreature* /*creature*/) override { return true; }

    // Listeners.
    void OnCreatureEnterWorld(CGameCreature* creature);
    void OnCreatureDie(CGameCreature* creature, CGameCreature* killer, int8_t kind);
    void OnCreatureKill(CGameCreature* killer, CGameCreature* victim);

    // The nine points of a node (the node first, then the side files' order),
    // from a position and a facing; only x and y are used.
    struct SPoint {
        float x = 0.0f;
        float y = 0.0f;
    };
    static void ComputePoints(float x, float y, const qv_base::QvVector3& facing, SPoint out[1 + SIDE_COUNT]);

private:
    uint32_t Now() const;
    void SystemChat(const char* text) const;
    std::string PathOf(const char* name) const;
    // Appends text to the file; false when it cannot be opened.
    bool Append(const char* name, const std::string& text) const;
    static std::string NodeText(const KbxScene& scene, float x, float y);
    // Writes the node and the eight side points (each followed by suffix);
    // false when "path_node.txt" cannot be opened. failText: the system chat
    // text of a side file that cannot be opened (null: silent).
    void WriteSides(const KbxScene& scene, const CGameCreature& creature, const char* suffix,
                    const char* failText) const;
    static KbxScene* SceneOf(const CGameCreature& creature);

    std::string m_strDir;
    uint32_t (*m_pfnClock)() = nullptr;
    std::function<void(const char*)> m_SystemChat;
    std::vector<qv_base::QvEventListener*> m_Listeners;
};
