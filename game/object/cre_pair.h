#pragma once
// Creature pairs: the record two creatures share while they have a reason to
// know each other (grid: they stand near each other; combat, which is also
// the bond of an underling and its boss; touch, kinds 2 and above). While the
// pair says they see each other, "cre enter see" and "cre leave see" frame it.
// Records come from a pool of 500-record blocks that never shrinks while the
// program runs; pairs whose notifications are held back wait on one global
// pending list. The operations are the creature's (game_creature.h).
// Main thread only.
#include <cstdint>

class CGameCreature;
struct CrePair;

// One entry of a creature's pair list; the list head is a lone entry.
struct CrePairLink {
    CrePairLink* m_pNext = nullptr;
    CrePairLink* m_pPrev = nullptr;
    CrePair* m_pPair = nullptr;
    CGameCreature* m_pOther = nullptr;

    CrePairLink* Next() const { return m_pNext; }
};

struct CrePair {
    enum : int32_t { KIND_GRID = 0, KIND_COMBAT = 1, KIND_TOUCH = 2 };

    CGameCreature* m_pFirst = nullptr;
    CGameCreature* m_pSecond = nullptr;
    CrePairLink m_linkFirst;    // in the first creature's list, names the second
    CrePairLink m_linkSecond;   // in the second creature's list, names the first
    CrePair* m_pPendingNext = nullptr;
    CrePair* m_pPendingPrev = nullptr;
    bool m_bPending = false;
    int16_t InGrid = 0;
    int16_t InCombat = 0;
    int16_t InTouch = 0;
    uint32_t m_dwTouchKind = 0;
    bool seen = false;

    bool IsLive() const { return InGrid > 0 || InCombat > 0 || InTouch > 0; }
    // The strongest present kind: grid before combat before touch.
    int32_t StrongestKind() const;
};

// The pool and the pending list.
class CrePairPool {
public:
    static constexpr int32_t BLOCK_RECORDS = 500;
    static int32_t GetUsedCount();
    static int32_t GetBlockCount();
    // The first held-back pair (null when none); the code that sends the held
    // notifications walks the list through m_pPendingNext.
    static CrePair* GetFirstPending();
    // Empties the pending list; pairs that lost their last reason go back to the pool.
    static void ClearPending();
    // Held-back pairs that name the creature leave the list (and, finished,
    // the pool), so that nothing names a creature that is gone.
    static void DropPendingOf(const CGameCreature* creature);
    // Frees every pair of a creature that goes away without its OnDestroy,
    // silently, so that no other creature keeps a pair naming it.
    static void DropAllOf(CGameCreature* creature);
    // Frees every block; no pair may be in use.
    static void FreeAll();
};

// The engine variable "MaxViewCre": how many users a user sees through grid pairs.
int32_t GetMaxViewCre();
void SetMaxViewCre(int32_t value);
