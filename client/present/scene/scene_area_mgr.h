#pragma once
// CSceneAreaMgr: the named areas of the current scene ("table/area_" + block
// set + ".csv") on the game-area grid. Update, with the controlled creature's
// position every 10th scene tick, raises "UserEnterArea"/"UserLeaveArea",
// shows the area's title, starts its music (replayed 30 to 89 s after it
// ends, on "music_finished", which the music engine raises on the main
// thread) and tells the player when a war zone is entered or left. The area
// music state is the program's, shared by every scene. Main thread only.
#include "game_area.h"
#include "qv_object.h"
#include "res_table.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IPresentAreaHost;
namespace qv_base {
class QvEventBroadcast;
struct QvEventListener;
}  // namespace qv_base

struct SSceneArea {
    int32_t ID = 0;
    std::string Name;
    std::string Music;   // ".ogg" appended when it holds none
    std::string Logo;
    int32_t ZoneId = 0;
    std::vector<SGameAreaRect> rects;
};

class CSceneAreaMgr : public qv_base::QvObject, public CGameArea {
    QV_OBJECT_DECLARE(CSceneAreaMgr)

public:
    class CAreaTable final : public CGameResTable<SSceneArea> {
    public:
        bool LoadLine(CResLine& line, SSceneArea* row, bool overlay) override;
    };

    // The host and the broadcast (events out, "music_finished" in; may be
    // null) outlive the manager.
    CSceneAreaMgr(IPresentAreaHost& host, qv_base::QvEventBroadcast* broadcast);
    ~CSceneAreaMgr() override;

    // Loads commonDir + "table/area_" + the scene's block set + ".csv".
    [[nodiscard]] bool Init(const KbxScene* scene, const std::string& commonDir);
    // The same for a block set given directly over a grid already created.
    [[nodiscard]] bool InitTable(const char* fileName);
    void Update(float x, float y);
    // Releases the grid and stops listening (the scene is unloaded).
    void Reset();
    SSceneArea* GetLastArea() const { return m_pLastArea; }
    SSceneArea* GetCurArea() const { return m_pCurArea; }
    const SSceneArea* FindSceneArea(float x, float y) const {
        return static_cast<const SSceneArea*>(FindArea(x, y));
    }
    bool IsActive() const { return m_bActive; }
    const CAreaTable& GetTable() const { return *m_pAreaTable; }

    // "music_finished": the replay falls due 30 to 89 s from now.
    void OnMusicFinished();

    // The program's area music state.
    static uint32_t s_dwNextMusicTime;   // engine seconds; 0 when none is due
    static char s_szCurMusic[128];

private:
    void ShowTitle(const char* text);

    IPresentAreaHost& m_Host;
    qv_base::QvEventBroadcast* m_pBroadcast;
    qv_base::QvEventListener* m_pMusicListener = nullptr;
    std::unique_ptr<CAreaTable> m_pAreaTable = std::make_unique<CAreaTable>();
    bool m_bActive = false;
    SSceneArea* m_pLastArea = nullptr;
    SSceneArea* m_pCurArea = nullptr;
};
