// CSceneMinimap: the marks (built every presentation tick, drawn after the
// tiles), the hover hint over them and the review button.
#include "scene_minimap.h"

#include "game_user.h"
#include "gs_team.h"
#include "present_camera.h"
#include "res_npc.h"
#include "res_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr float EDGE_SIZE = 16.0f;
constexpr float EDGE_RADIUS_SHARE = 0.9f;
constexpr int32_t CREATURE_PICKABLE = 5;
constexpr int32_t INTERACT_TASK = 0x40;
constexpr int32_t INTERACT_PICK = 8;

const char* const ICON_FILES[4] = {"minimap_arrow.tga", "minimap_point.tga", "minimap_team_dir.tga",
                                   "minimap_arrow_top.tga"};

uint32_t Color(int32_t i) { return CSceneMinimap::s_adwColors[i]; }

int32_t MarksTrunc(float v) {
    if (!(v == v)) return 0;
    return int32_t(std::clamp(v, -1.0e9f, 1.0e9f));
}

// Object id 0 is no creature: a member out of view has it too.
bool IsTeamMember(const CTeam* team, int32_t creatureId) {
    return team != nullptr && creatureId != 0 && team->IsMemberValid(creatureId);
}

// A mark as it is made, but for its texts, which keep their storage for
// the texts assigned next.
void ResetKeepingTexts(SMinimapMark& mark) {
    std::string name = std::move(mark.strName), hint = std::move(mark.strHint);
    mark = SMinimapMark{};
    mark.strName = std::move(name);
    mark.strHint = std::move(hint);
}

}  // namespace

SMinimapMark CSceneMinimap::InitFromCreature(CGameCreature& creature, const CTeam* team, bool upper, bool keep) {
    SMinimapMark mark;
    (void)FillFromCreature(mark, creature, team, upper, keep);
    mark.strName = creature.GetName();
    mark.strHint = mark.strName;
    return mark;
}

bool CSceneMinimap::FillFromCreature(SMinimapMark& mark, CGameCreature& creature, const CTeam* team, bool upper,
                                     bool keep) {
    ResetKeepingTexts(mark);
    const qv_base::QvVector3& pos = creature.GetPos();
    mark.x = pos.x;
    mark.y = pos.y;
    mark.dwColor = Color(0);
    mark.nIcon = SMinimapMark::ICON_POINT;
    mark.fWidth = mark.fHeight = 9.0f;
    mark.bKeepAtEdge = keep;
    CGameUser* player = m_Host.GetPlayer();

    if (player != nullptr && &creature == static_cast<CGameCreature*>(player)) {
        mark.dwColor = upper ? Color(3) : Color(2);
        mark.nIcon = upper ? SMinimapMark::ICON_ARROW_TOP : SMinimapMark::ICON_ARROW;
        mark.fWidth = mark.fHeight = 16.0f;
        // Facing as (north, east); y is north, x is east.
        const qv_base::QvVector3& dir = creature.GetDir();
        const float length = std::sqrt(dir.x * dir.x + dir.y * dir.y);
        if (length > 0.0f && std::isfinite(length)) {
            mark.afHeading[0] = dir.y / length;
            mark.afHeading[1] = dir.x / length;
        }
        mark.dwTextColor = Color(2);
        return true;
    }
    if (player != nullptr && creature.GetId() != 0 && creature.GetId() == player->GetCombatPetId()) {
        mark.dwColor = Color(4);
        mark.fWidth = mark.fHeight = 12.0f;
    } else if (player != nullptr && creature.GetId() != 0 && creature.GetId() == player->GetNoncombatPetId()) {
        mark.dwColor = Color(5);
        mark.fWidth = mark.fHeight = 12.0f;
    } else if (creature.IsUser()) {
        if (IsTeamMember(team, creature.GetId())) mark.bShown = false;   // the team's own marks show it
        mark.dwColor = Color(6);
    } else if (creature.IsNpc()) {
        const int32_t playerId = player != nullptr ? player->GetId() : 0;
        if (creature.IsDead()) mark.bShown = false;
        switch (creature.GetRelation(playerId)) {
            case 1: mark.dwColor = Color(7); break;
            case 2: mark.dwColor = Color(8); break;
            case 3: mark.dwColor = Color(9); break;
            default: mark.bShown = false; break;
        }
        if (mark.bShown && player != nullptr && (creature.GetInteractiveFlags(playerId) & INTERACT_TASK) != 0) {
            if (const SNpc* row = m_Host.GetNpcRow(creature)) {
                // Both lists of the row in turn, as the task system walks
                // them (read in place: this runs for every such NPC each tick).
                auto finishes = [&](int32_t task) {
                    if (m_Host.CanAcceptTask(task, *player)) mark.dwColor = Color(11);
                    if (!m_Host.CanFinishTask(task, *player)) return false;
                    mark.dwColor = Color(10);
                    mark.fWidth = mark.fHeight = 12.0f;
                    return true;
                };
                if (std::none_of(row->acceptTask.begin(), row->acceptTask.end(), finishes))
                    (void)std::any_of(row->finishTask.begin(), row->finishTask.end(), finishes);
            }
        }
    } else if (creature.GetCreatureType() == CREATURE_PICKABLE) {
        const int32_t playerId = player != nullptr ? player->GetId() : 0;
        if ((creature.GetInteractiveFlags(playerId) & INTERACT_PICK) == 0) mark.bShown = false;
    } else {
        mark.bShown = false;
    }
    mark.dwTextColor = mark.dwColor;
    return mark.bShown;
}

void CSceneMinimap::UpdateMarks() {
    CGameUser* player = m_Host.GetPlayer();
    if (player == nullptr) return;

    UpdateHint();
    m_Host.ShowHint(m_vecHint);

    m_uMarkCount = 0;
    CTeam* team = nullptr;
    if (!GetCreatureTeam(player, team)) team = nullptr;
    // One pointer captured: a std::function keeps a callable that small in
    // itself, a larger one on the heap (every tick).
    struct SVisit {
        CSceneMinimap* self;
        CGameUser* player;
        const CTeam* team;
    } visit{this, player, team};
    m_Host.VisitCreatures(
        [&visit](CGameCreature& creature) { visit.self->AddCreatureMarks(creature, *visit.player, visit.team); });

    if (team != nullptr) AddTeamMarks(*team, *player);

    for (const SMinimapNote& note : m_vecNotes) {
        float x = 0.0f, y = 0.0f;
        if (player->IsInEctype()) {
            const SEctypeInfo* ectype = m_Host.GetEctype(player->GetDungeonId());
            if (ectype == nullptr) continue;
            x = float(ectype->bornPos[0]), y = float(ectype->bornPos[1]);
        } else if (!m_Host.CellToWorld(note.nCellX, note.nCellY, x, y)) {
            continue;
        }
        NextMark().Init(x, y, note.strText, Color(12), 12.0f);
        KeepMark();
    }
    // The marks of the tick before beyond this tick's go (a creature left).
    m_vecMarks.resize(m_uMarkCount);

    // Grouped by icon so the draw switches textures only between groups, in
    // the order they were made within a group. An insertion sort: the list
    // is mostly one icon already, and it needs no buffer (a stable sort's
    // would be allocated every tick).
    auto before = [this](const SMinimapMark& a, const SMinimapMark& b) {
        const int32_t ta = m_anIcons[size_t(a.nIcon)], tb = m_anIcons[size_t(b.nIcon)];
        return ta != tb ? ta < tb : a.nIcon < b.nIcon;
    };
    for (auto it = m_vecMarks.begin(); it != m_vecMarks.end(); ++it) {
        const auto place = std::upper_bound(m_vecMarks.begin(), it, *it, before);
        if (place != it) std::rotate(place, it, it + 1);
    }
}

void CSceneMinimap::UpdateHint() {
    size_t lines = 0;
    int32_t mouseX = 0, mouseY = 0;
    if (m_Host.GetMousePos(mouseX, mouseY)) {
        for (const SMinimapMark& mark : m_vecMarks) {
            if (mark.strHint.empty()) continue;
            if (std::abs(mouseX - mark.anHit[0]) > mark.anHit[2] || std::abs(mouseY - mark.anHit[1]) > mark.anHit[3])
                continue;
            if (!m_bHintFont) {
                m_strHintFont = m_Host.MessageText("font_title");
                m_nHintFontSize = std::atoi(m_Host.MessageText("font_s_17").c_str());
                m_bHintFont = true;
            }
            if (lines == m_vecHint.size()) m_vecHint.emplace_back();
            SMinimapHintLine& line = m_vecHint[lines++];
            line.strText = mark.strHint;
            line.strFont = m_strHintFont;
            line.nFontSize = m_nHintFontSize;
            line.dwColor = mark.dwTextColor;
        }
    }
    m_vecHint.resize(lines);
    m_bHintFont = lines != 0;   // asked again when the next hint starts
}

SMinimapMark& CSceneMinimap::NextMark() {
    if (m_uMarkCount == m_vecMarks.size()) m_vecMarks.emplace_back();
    return m_vecMarks[m_uMarkCount];
}

void CSceneMinimap::AddCreatureMarks(CGameCreature& creature, CGameUser& player, const CTeam* team) {
    // The player has its upper arrow first. A creature's texts are copied
    // only into a mark that is shown.
    for (const bool upper : {true, false}) {
        if (upper && &creature != static_cast<CGameCreature*>(&player)) continue;
        SMinimapMark& mark = NextMark();
        if (!FillFromCreature(mark, creature, team, upper, false)) continue;
        mark.strName = creature.GetName();
        mark.strHint = mark.strName;
        KeepMark();
    }
}

void CSceneMinimap::AddTeamMarks(const CTeam& team, CGameUser& player) {
    const CTeam::Iterator own = team.Find(player.GetDbId());
    if (own == team.End()) return;
    const CTeamMember self = team.GetMember(own);
    // The walk starts at index 0 whether or not that record is in use, so
    // each record is asked; the player's own is known by its index even when
    // the team cannot find the player's user.
    for (CTeam::Iterator it = team.Begin(); it != team.End(); it.Next()) {
        const CTeamMember member = team.GetMember(it);
        if (!member.IsInUse() || it == own || member.GetUser() == &player) continue;
        float x = 0.0f, y = 0.0f;
        if (member.GetAreaValue() == self.GetAreaValue() && member.GetSceneId() == self.GetSceneId()) {
            x = member.GetPosX(), y = member.GetPosY();
        } else if (self.GetSceneId() == 0) {
            const SEctypeInfo* ectype = m_Host.GetEctype(member.GetSceneId());
            if (ectype == nullptr) continue;
            x = float(ectype->exitPos[0]), y = float(ectype->exitPos[1]);
        } else {
            const SEctypeInfo* ectype = m_Host.GetEctype(self.GetSceneId());
            if (ectype == nullptr) continue;
            x = float(ectype->bornPos[0]), y = float(ectype->bornPos[1]);
        }
        NextMark().Init(x, y, member.GetName(), Color(1), 12.0f);
        KeepMark();
    }
}

void CSceneMinimap::LoadMinimapIcons(qv_graph::QvgDevice& device) {
    if (m_pIconDevice == &device) return;
    if (m_pIconDevice != nullptr)
        for (int32_t icon : m_anIcons)
            if (icon != 0) (void)m_pIconDevice->ReleaseTexture(icon);
    m_pIconDevice = &device;
    for (size_t i = 0; i < m_anIcons.size(); ++i) m_anIcons[i] = device.CreateTexture(ICON_FILES[i], 0, true, 1, 0, true);
}

void CSceneMinimap::DrawMarks(qv_graph::QvgDevice* device, int32_t left, int32_t top, int32_t right, int32_t bottom,
                              float viewW, float viewH, float mapX, float mapY) {
    if (device == nullptr || !(viewW > 0.0f) || !(viewH > 0.0f)) return;
    LoadMinimapIcons(*device);
    (void)device->SetVertexFormat(MINIMAP_MARK_FORMAT);
    // Marks in a row with the same icon go to the device as one triangle list
    // (the list is sorted by icon, so mostly one draw per icon).
    m_vecMarkBatch.clear();
    int32_t applied = -1;
    for (SMinimapMark& mark : m_vecMarks)
        DrawMark(*device, mark, left, top, right, bottom, viewW, viewH, mapX, mapY, applied);
    FlushMarks(*device);
    if (applied >= 0) device->EndShader(&m_MarkState);
}

void CSceneMinimap::FlushMarks(qv_graph::QvgDevice& device) {
    if (m_vecMarkBatch.empty()) return;
    const auto vertices = int32_t(m_vecMarkBatch.size());
    (void)device.DrawPrimitive(qv_graph::QVGPT_TRIANGLELIST, m_vecMarkBatch.data(), vertices, vertices / 3);
    m_vecMarkBatch.clear();
}

void CSceneMinimap::DrawMark(qv_graph::QvgDevice& device, SMinimapMark& mark, int32_t left, int32_t top,
                             int32_t right, int32_t bottom, float viewW, float viewH, float mapX, float mapY,
                             int32_t& applied) {
    float px = mark.x + m_fOffsetX, py = mark.y + m_fOffsetY;
    const float dx = px - mapX, dy = py - mapY;
    const float d = std::sqrt(dx * dx + dy * dy);
    const float r = float(MarksTrunc(viewW * 0.5f * EDGE_RADIUS_SHARE));
    bool edge = false;
    if (!std::isfinite(d)) return;
    if (d > r) {
        if (!mark.bKeepAtEdge) return;
        px = mapX + dx * r / d;
        py = mapY + dy * r / d;
        edge = true;
    }
    const int32_t sx = MarksTrunc(float(left) + float(right - left) * ((px - mapX) / viewW + 0.5f));
    const int32_t sy = MarksTrunc(float(top) + float(bottom - top) * (0.5f - (py - mapY) / viewH));
    const float w = edge ? EDGE_SIZE : mark.fWidth;
    const float h = edge ? EDGE_SIZE : mark.fHeight;
    if (!mark.strHint.empty()) {
        mark.anHit[0] = sx;
        mark.anHit[1] = sy;
        mark.anHit[2] = int32_t(w / 2.0f);
        mark.anHit[3] = int32_t(h / 2.0f);
    }
    const int32_t icon = edge ? SMinimapMark::ICON_DIR : mark.nIcon;
    if (icon != applied) {
        FlushMarks(device);
        if (applied >= 0) device.EndShader(&m_MarkState);
        m_MarkState.aStages[0].iTexture = m_anIcons[size_t(icon)];
        (void)device.SetShader(&m_MarkState);
        applied = icon;
    }
    float n = mark.afHeading[0], e = mark.afHeading[1];
    if (edge) {
        n = 1.0f, e = 0.0f;
        if (d > 0.0f) n = dy / d, e = dx / d;
    }
    static const float corners[4][4] = {{-0.5f, -0.5f, 0, 0}, {-0.5f, 0.5f, 0, 1}, {0.5f, 0.5f, 1, 1}, {0.5f, -0.5f, 1, 0}};
    SMinimapMarkVertex quad[4];
    for (int i = 0; i < 4; ++i) {
        const float a = corners[i][0] * w, b = corners[i][1] * h;
        quad[i] = {float(sx) + a * n - b * e, float(sy) + a * e + b * n, 0.0f, 1.0f, mark.dwColor, corners[i][2],
                   corners[i][3]};
    }
    // The fan's two triangles (0, 1, 2) and (0, 2, 3), corner for corner, so
    // the list covers the very pixels the fan would.
    for (int i : {0, 1, 2, 0, 2, 3}) m_vecMarkBatch.push_back(quad[i]);
}

void CSceneMinimap::OnReviewClick() {
    if (m_pCamera == nullptr) return;
    (void)m_pCamera->TurnTo(0.0f, m_pCamera->GetYaw() < 180.0f ? -12.0f : 12.0f);
    (void)m_pCamera->SetWantedDistance(300.0f);
}
