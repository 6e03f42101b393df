/*
 * Turns a position into area changes: table rows become rectangles on the inherited grid, and an
 * active Update finds the row under the point and compares it with the current one. A change sends
 * leave and enter events and drives titles, music and war-zone texts through the host. InitTable
 * must have succeeded first, since m_bActive gates Update. The replay time and track name are
 * static and survive Reset, so a replay still due carries over to the next scene.
 */
#include "scene_area_mgr.h"

#include "kbxb_scene.h"
#include "present_area_host.h"
#include "qv_base_events.h"
#include "qv_decl_client_events.h"
#include "qv_event_broadcast.h"
#include "qv_log.h"
#include "res_language.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

QV_EVENT_MAP_NONE(CSceneAreaMgr);
QV_OBJECT_IMPLEMENT_ABSTRACT(CSceneAreaMgr, qv_base::QvObject, 0);

uint32_t CSceneAreaMgr::s_dwNextMusicTime = 0;
char CSceneAreaMgr::s_szCurMusic[128] = {};

namespace {

void AreaInfo(const char* format, const char* name) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Info(format, name);
}

// "\xD2\xF4\xC0\xD6\xCE\xC4\xBC\xFE %s \xB2\xBB\xB4\xE6\xD4\xDA\n": the music file %s does not exist.
constexpr const char* MUSIC_MISSING = "\xD2\xF4\xC0\xD6\xCE\xC4\xBC\xFE %s \xB2\xBB\xB4\xE6\xD4\xDA\n";

}  // namespace

bool CSceneAreaMgr::CAreaTable::LoadLine(CResLine& line, SSceneArea* row, bool) {
    row->ID = line.Int("ID");
    row->Name = line.Text("Name");
    row->Music = line.Text("Music");
    // "market" becomes "market.ogg" and "other.ogg" stays as it is; a row without music gets the
    // bare name ".ogg", which Update then looks for like any other file.
    if (row->Music.find(".ogg") == std::string::npos) row->Music += ".ogg";
    row->Logo = line.Text("Logo");
    row->ZoneId = line.Int("ZoneId");
    const std::vector<SGameAreaRect> rects = ParseAreaRects(line.Cell("Area"));
    row->rects.insert(row->rects.end(), rects.begin(), rects.end());
    return true;
}

CSceneAreaMgr::CSceneAreaMgr(IPresentAreaHost& host, qv_base::QvEventBroadcast* broadcast)
    : m_Host(host), m_pBroadcast(broadcast) {}

CSceneAreaMgr::~CSceneAreaMgr() { Reset(); }

bool CSceneAreaMgr::Init(const KbxScene* scene, const std::string& commonDir) {
    if (scene == nullptr) return false;
    // Has to come before the table is replaced, because m_pCurArea and m_pLastArea point at rows
    // the old table owns.
    Reset();
    const std::string file = commonDir + "table/area_" + scene->GetBlockSetName() + ".csv";
    if (!CGameArea::Create("SceneArea", scene)) return false;
    return InitTable(file.c_str());
}

bool CSceneAreaMgr::InitTable(const char* fileName) {
    m_bActive = false;
    if (!HasGrid()) return false;
    // A fresh table each time: the rows of the last scene go with its grid.
    m_pAreaTable = std::make_unique<CAreaTable>();
    // A failed load also drops the grid, so HasGrid and IsActive both answer false and no listener
    // is added.
    if (!m_pAreaTable->LoadResTable(fileName, false, &GetMessageText, "table")) {
        ReleaseGrid();
        return false;
    }
    m_bActive = true;
    // Rows in id order, so overlapping areas always answer the same way.
    std::vector<SSceneArea*> rows;
    for (const auto& [id, row] : m_pAreaTable->GetRows()) rows.push_back(row.get());
    std::sort(rows.begin(), rows.end(), [](const SSceneArea* a, const SSceneArea* b) { return a->ID < b->ID; });
    for (SSceneArea* row : rows) AddRects(row, row->rects);
    BuildGrid();
    // One subscription for the manager's life, however often it is initialised.
    if (m_pBroadcast != nullptr && m_pMusicListener == nullptr)
        m_pMusicListener =
            m_pBroadcast->AddListener(&qv_base::g_evmusic_finished, this, &CSceneAreaMgr::OnMusicFinished);
    return true;
}

void CSceneAreaMgr::Reset() {
    ReleaseGrid();
    m_bActive = false;
    m_pCurArea = nullptr;
    m_pLastArea = nullptr;
    if (m_pMusicListener != nullptr && m_pBroadcast != nullptr) m_pBroadcast->RemoveListener(m_pMusicListener);
    m_pMusicListener = nullptr;
}

void CSceneAreaMgr::OnMusicFinished() { s_dwNextMusicTime = m_Host.NowSeconds() + uint32_t(m_Host.RandRange(90, 30)); }

void CSceneAreaMgr::ShowTitle(const char* text) { m_Host.ShowAreaTitle(text); }

void CSceneAreaMgr::Update(float x, float y) {
    if (!m_bActive) return;
    // Zero means no replay is due. The comparison is strict: a replay due at 1045 starts at 1046.
    // It runs before the area lookup, so it also starts while the position is in no area.
    if (s_dwNextMusicTime != 0 && m_Host.NowSeconds() > s_dwNextMusicTime) {
        (void)m_Host.PlayMusic(s_szCurMusic);
        s_dwNextMusicTime = 0;
    }
    auto* area = const_cast<SSceneArea*>(FindSceneArea(x, y));
    // Rows are compared by address, so crossing between two rectangles of one row changes nothing.
    if (area == m_pCurArea) return;

    bool leftWar = false;
    if (m_pCurArea != nullptr) {
        // Taken before m_pCurArea is overwritten. The zone is the low 16 bits of the id: 65539
        // (0x10003) gives 3.
        leftWar = m_Host.IsWarZone(m_pCurArea->ID & 0xFFFF);
        if (m_pBroadcast != nullptr) m_pBroadcast->SendEvent(&g_evUserLeaveArea, static_cast<void*>(m_pCurArea));
        AreaInfo("Leave '%s'\n", m_pCurArea->Name.c_str());
    }
    m_pCurArea = area;
    // Leaving for no area ends here without a war-zone text. m_pLastArea is kept, so coming back
    // to the same name counts as re-entering.
    if (area == nullptr) return;
    // Re-entering sends no enter event and shows no title, though the leave event for the old row
    // has already gone out.
    if (m_pLastArea != nullptr && m_pLastArea->Name == area->Name) {
        m_pLastArea = area;
        AreaInfo("ReEnter into '%s'\n", area->Name.c_str());
        return;
    }
    m_pLastArea = area;
    if (m_pBroadcast != nullptr) m_pBroadcast->SendEvent(&g_evUserEnterArea, static_cast<void*>(area));
    AreaInfo("Enter into '%s'\n", area->Name.c_str());
    ShowTitle(area->Name.c_str());
    if (!area->Music.empty()) {
        if (m_Host.MusicFileExists(area->Music.c_str())) {
            // The name is stored only when PlayMusic succeeds; otherwise a later replay still uses
            // the earlier track.
            if (m_Host.PlayMusic(area->Music.c_str()))
                snprintf(s_szCurMusic, sizeof(s_szCurMusic), "%s", area->Music.c_str());
        } else {
            AreaInfo(MUSIC_MISSING, area->Music.c_str());
        }
    }
    const bool enteredWar = m_Host.IsWarZone(area->ID & 0xFFFF);
    if (leftWar && !enteredWar) ShowTitle(m_Host.MessageText("msg_war_zone_leave").c_str());
    if (!leftWar && enteredWar) ShowTitle(m_Host.MessageText("msg_war_zone_enter").c_str());
}
