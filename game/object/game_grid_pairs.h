#pragma once
// CGridPairKeeper: keeps the grid reasons of creature pairs. It listens to
// "cre grid changed" and gives a creature one grid reason (kind 0, through
// IncPairWithOwners) towards every creature of the 3 x 3 grid cells around its
// cell, and takes them back (DecPairWithOwners) for the cells it leaves, so
// that pairs follow who stands near whom. Main thread only.
#include "qv_object.h"

#include <cstdint>
#include <vector>

class CGameCreature;

namespace qv_base {
class QvEventBroadcast;
struct QvEventListener;
}  // namespace qv_base

class CGridPairKeeper : public qv_base::QvObject {
public:
    CGridPairKeeper() = default;
    ~CGridPairKeeper() override;

    void Listen(qv_base::QvEventBroadcast& broadcast);
    void Stop();
    // The listener's work, also callable directly: kind 1 entered the grid,
    // 2 left it, 3 changed cell; the old cell as the event gives it.
    void OnGridChanged(CGameCreature* creature, int32_t kind, int32_t oldX, int32_t oldY);

private:
    qv_base::QvEventBroadcast* m_pBroadcast = nullptr;
    qv_base::QvEventListener* m_pListener = nullptr;
    std::vector<CGameCreature*> m_scratch;
};
