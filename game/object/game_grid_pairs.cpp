/*
 * Turns grid change events into pair reasons between a creature and its neighbours. Listen hooks
 * OnGridChanged to a broadcast; OnGridChanged lets the scene fill m_scratch with the creatures
 * concerned, then adds or takes back one reason for each. What entering adds, leaving must take
 * back, so both sides work on the same 3 x 3 neighbourhood.
 */
#include "game_grid_pairs.h"

#include "game_creature.h"
#include "game_scene.h"
#include "qv_decl_shared_events.h"
#include "qv_event_broadcast.h"

namespace {
// The most creatures one 3 x 3 neighbourhood change visits.
constexpr int32_t MAX_NEIGHBOURS = 4096;
}  // namespace

CGridPairKeeper::~CGridPairKeeper() { Stop(); }

void CGridPairKeeper::Listen(qv_base::QvEventBroadcast& broadcast) {
    // Drops an earlier registration first, since m_pListener can remember only one.
    Stop();
    m_pBroadcast = &broadcast;
    m_pListener = broadcast.AddListener(&g_evcre_grid_changed, this, &CGridPairKeeper::OnGridChanged);
}

void CGridPairKeeper::Stop() {
    // The broadcast is held by raw pointer, so it must still exist when a listening keeper is
    // stopped or destroyed.
    if (m_pBroadcast && m_pListener) m_pBroadcast->RemoveListener(m_pListener);
    m_pBroadcast = nullptr;
    m_pListener = nullptr;
}

void CGridPairKeeper::OnGridChanged(CGameCreature* creature, int32_t kind, int32_t oldX, int32_t oldY) {
    CGameScene* scene = creature ? creature->GetScene() : nullptr;
    if (!scene) return;
    m_scratch.resize(MAX_NEIGHBOURS);
    CGameCreature** out = m_scratch.data();
    const int32_t newX = creature->GetCellX(), newY = creature->GetCellY();
    const bool inGrid = newX >= 0 && newY >= 0;
    const bool wasInGrid = oldX >= 0 && oldY >= 0;
    if (kind == CGameScene::GRID_ENTER) {
        if (!inGrid) return;
        const int32_t n = scene->GatherNeighbourhood(newX, newY, out, MAX_NEIGHBOURS, creature);
        for (int32_t i = 0; i < n; ++i) creature->IncPairWithOwners(out[i], 0, true);
    } else if (kind == CGameScene::GRID_LEAVE) {
        if (!wasInGrid) return;
        const int32_t n = scene->GatherNeighbourhood(oldX, oldY, out, MAX_NEIGHBOURS, creature);
        for (int32_t i = 0; i < n; ++i) creature->DecPairWithOwners(out[i], 0, true);
    } else if (kind == CGameScene::GRID_MOVE) {
        int32_t n = scene->CollectLeaving(newX, newY, oldX, oldY, out, MAX_NEIGHBOURS, creature);
        if (wasInGrid) {
            for (int32_t i = 0; i < n; ++i) creature->DecPairWithOwners(out[i], 0, true);
        }
        // Without an old cell, -10 stands in: its neighbourhood spans -11 to -9 and overlaps no
        // real cell, so all neighbours count as entering. With -1 it would span -2 to 0 and hide
        // those at 0.
        n = scene->CollectEntering(newX, newY, wasInGrid ? oldX : -10, wasInGrid ? oldY : -10, out, MAX_NEIGHBOURS,
                                   creature);
        for (int32_t i = 0; i < n; ++i) creature->IncPairWithOwners(out[i], 0, true);
    }
}
