/*
 * Keeps one record for two creatures that have a reason to know of each other, linked into the
 * lists of both, and raises the enter-see and leave-see events. Grid, combat and touch reasons are
 * counted on the record, which leaves both lists when the last one is given back. Being seen is a
 * separate flag: a grid reason may leave a pair unseen, while combat or touch makes it seen.
 * Records come from a pool, and silent changes wait there on a pending list until ClearPending.
 */
#include "cre_pair.h"

#include "game_creature.h"
#include "game_event.h"
#include "game_scene.h"
#include "qv_decl_shared_events.h"
#include "qv_log.h"
#include "qv_var.h"

#include <memory>
#include <vector>

namespace {
CGameEvent g_evEnterSee{g_evcre_enter_see};
CGameEvent g_evLeaveSee{g_evcre_leave_see};
CGameEvent g_evGridChanged{g_evcre_grid_changed};

// The limit applies to grid pairs between two users. With 50, a user who already sees 50 others
// gets the next such pair unseen; combat and touch reasons pass the limit.
int32_t g_nMaxViewCre = 50;
qv_base::QvVar g_varMaxViewCre("MaxViewCre", qv_base::QvVar::VF_INT, &g_nMaxViewCre, 0, -1);

// Blocks are separate arrays, so a record keeps its address when the vector grows; the creatures'
// lists point straight into them. The free list and the pending list share m_pPendingNext, so a
// record may be on only one of them at a time.
struct PairPool {
    std::vector<std::unique_ptr<CrePair[]>> blocks;
    CrePair* free = nullptr;   // linked through m_pPendingNext
    int32_t used = 0;
    CrePair pendingHead;       // m_pPendingNext: first held-back pair

    CrePair* Take() {
        if (!free) {
            blocks.push_back(std::make_unique<CrePair[]>(CrePairPool::BLOCK_RECORDS));
            CrePair* block = blocks.back().get();
            // Runs backwards so that the free list starts at block[0] and hands records out in
            // address order.
            for (int32_t i = CrePairPool::BLOCK_RECORDS - 1; i >= 0; --i) {
                block[i].m_pPendingNext = free;
                free = &block[i];
            }
        }
        CrePair* pair = free;
        free = pair->m_pPendingNext;
        *pair = CrePair{};
        ++used;
        return pair;
    }
    // Blanks the record, its links included, so it must be out of the creature lists and the
    // pending list first, or the neighbours would keep pointing at a free record.
    void Give(CrePair* pair) {
        *pair = CrePair{};
        pair->m_pPendingNext = free;
        free = pair;
        --used;
    }
};

PairPool& Pool() {
    static PairPool pool;
    return pool;
}

// Walks to the end so that the list keeps the order of events. A pair that ended silently and was
// made anew is there twice, as two records, the ended one first.
void PendingAppend(CrePair* pair) {
    if (pair->m_bPending) return;
    CrePair* last = &Pool().pendingHead;
    while (last->m_pPendingNext) last = last->m_pPendingNext;
    last->m_pPendingNext = pair;
    pair->m_pPendingPrev = last;
    pair->m_pPendingNext = nullptr;
    pair->m_bPending = true;
}

// The first pair's m_pPendingPrev is pendingHead itself, so removing it needs no special case.
void PendingRemove(CrePair* pair) {
    if (!pair->m_bPending) return;
    pair->m_pPendingPrev->m_pPendingNext = pair->m_pPendingNext;
    if (pair->m_pPendingNext) pair->m_pPendingNext->m_pPendingPrev = pair->m_pPendingPrev;
    pair->m_pPendingNext = pair->m_pPendingPrev = nullptr;
    pair->m_bPending = false;
}

// Inserts at the front, so a creature's list runs from the newest pair to the oldest.
void ListInsert(CrePairLink& head, CrePairLink& link) {
    link.m_pPrev = &head;
    link.m_pNext = head.m_pNext;
    if (head.m_pNext) head.m_pNext->m_pPrev = &link;
    head.m_pNext = &link;
}

void ListRemove(CrePairLink& link) {
    if (link.m_pPrev) link.m_pPrev->m_pNext = link.m_pNext;
    if (link.m_pNext) link.m_pNext->m_pPrev = link.m_pPrev;
    link.m_pNext = link.m_pPrev = nullptr;
}

bool BothUsers(const CrePair* pair) { return pair->m_pFirst->IsUser() && pair->m_pSecond->IsUser(); }
}  // namespace

// Grid comes before combat and combat before touch, whatever the counts. For touch it answers the
// highest touch kind added so far, which is not lowered when a touch reason goes, and at least
// KIND_TOUCH.
int32_t CrePair::StrongestKind() const {
    if (InGrid > 0) return KIND_GRID;
    if (InCombat > 0) return KIND_COMBAT;
    return int32_t(m_dwTouchKind > uint32_t(KIND_TOUCH) ? m_dwTouchKind : uint32_t(KIND_TOUCH));
}

int32_t CrePairPool::GetUsedCount() { return Pool().used; }
int32_t CrePairPool::GetBlockCount() { return int32_t(Pool().blocks.size()); }
CrePair* CrePairPool::GetFirstPending() { return Pool().pendingHead.m_pPendingNext; }

void CrePairPool::ClearPending() {
    CrePair* pair = Pool().pendingHead.m_pPendingNext;
    while (pair) {
        // Read first, because PendingRemove clears the link and Give reuses it for the free list.
        // Live pairs only leave the pending list and stay with their creatures; ended ones go back
        // to the pool.
        CrePair* next = pair->m_pPendingNext;
        PendingRemove(pair);
        if (!pair->IsLive()) Pool().Give(pair);
        pair = next;
    }
}

void CrePairPool::DropPendingOf(const CGameCreature* creature) {
    CrePair* pair = Pool().pendingHead.m_pPendingNext;
    while (pair) {
        CrePair* next = pair->m_pPendingNext;
        if (pair->m_pFirst == creature || pair->m_pSecond == creature) {
            PendingRemove(pair);
            if (!pair->IsLive()) Pool().Give(pair);
        }
        pair = next;
    }
}

// Destroys the records themselves, so no creature's list may be walked afterwards if it still
// holds a link.
void CrePairPool::FreeAll() {
    PairPool& pool = Pool();
    pool.blocks.clear();
    pool.free = nullptr;
    pool.used = 0;
    pool.pendingHead = CrePair{};
}

int32_t GetMaxViewCre() { return g_nMaxViewCre; }
// Only later grid pairs are measured against the new value; pairs already seen stay seen.
void SetMaxViewCre(int32_t value) { g_nMaxViewCre = value; }

// The pair bookkeeping, with access to the creature's lists.
struct CrePairOps {
    static CrePair* Find(const CGameCreature* self, const CGameCreature* other) {
        // Each linked pair is in both creatures' lists, so searching either side finds it.
        for (CrePairLink* link = self->headView.m_pNext; link; link = link->m_pNext) {
            if (link->m_pOther == other) return link->m_pPair;
        }
        return nullptr;
    }

    static void BecomeSeen(CrePair* pair) {
        pair->seen = true;
        if (BothUsers(pair)) {
            ++pair->m_pFirst->m_nViewUsers;
            ++pair->m_pSecond->m_nViewUsers;
        }
    }

    // A grid reason never turns an unseen pair seen. A combat or touch reason does, and the pair
    // then stays seen until it ends, even if that reason goes first and only a grid reason is
    // left.
    static void AddReason(CrePair* pair, int32_t kind) {
        const bool wasSeen = pair->seen;
        if (kind <= CrePair::KIND_GRID) {
            ++pair->InGrid;
            return;
        }
        if (kind == CrePair::KIND_COMBAT) {
            ++pair->InCombat;
        } else {
            ++pair->InTouch;
            if (uint32_t(kind) > pair->m_dwTouchKind) pair->m_dwTouchKind = uint32_t(kind);
        }
        if (!wasSeen) {
            BecomeSeen(pair);
            g_evEnterSee.Raise(pair->m_pFirst, pair->m_pSecond);
        }
    }

    // If either owner is not a user, the two see each other. Two users must both be under the
    // limit. A user sees another user's creature only when already paired with its owner, so the
    // owners have to be paired first. Two owned creatures of different users do not see each other
    // through the grid.
    static bool SeesThroughGrid(CGameCreature* self, CGameCreature* other) {
        CGameCreature* ownerA = self->GetOwnerCreature();
        CGameCreature* ownerB = other->GetOwnerCreature();
        if (!ownerA->IsUser() || !ownerB->IsUser()) return true;
        const bool userA = self->IsUser(), userB = other->IsUser();
        if (userA && userB) return self->m_nViewUsers < g_nMaxViewCre && other->m_nViewUsers < g_nMaxViewCre;
        if (userA) return Find(self, ownerB) != nullptr;
        if (userB) return Find(other, ownerA) != nullptr;
        return false;
    }

    static CrePair* Make(CGameCreature* self, CGameCreature* other, int32_t kind, bool notify) {
        const bool seen = kind >= CrePair::KIND_COMBAT || SeesThroughGrid(self, other);
        CrePair* pair = Pool().Take();
        pair->m_pFirst = self;
        pair->m_pSecond = other;
        pair->m_linkFirst.m_pPair = pair->m_linkSecond.m_pPair = pair;
        pair->m_linkFirst.m_pOther = other;
        pair->m_linkSecond.m_pOther = self;
        ListInsert(self->headView, pair->m_linkFirst);
        ListInsert(other->headView, pair->m_linkSecond);
        if (kind <= CrePair::KIND_GRID) {
            pair->InGrid = 1;
        } else if (kind == CrePair::KIND_COMBAT) {
            pair->InCombat = 1;
        } else {
            pair->InTouch = 1;
            pair->m_dwTouchKind = uint32_t(kind);
        }
        if (seen) {
            BecomeSeen(pair);
            // Raised last, when the lists, counters and flag are set, so a listener finds the pair
            // complete.
            if (notify) g_evEnterSee.Raise(self, other);
        }
        return pair;
    }

    static void Unlink(CrePair* pair) {
        ListRemove(pair->m_linkFirst);
        ListRemove(pair->m_linkSecond);
    }

    static void Free(CrePair* pair) {
        Unlink(pair);
        PendingRemove(pair);
        Pool().Give(pair);
    }
};

// Freeing a pair unlinks it from both sides, so the head moves on and the loop ends. Held-back
// pairs are in no creature's list but still name the creature, hence the second pass over the
// pending list. No leave event is raised.
void CrePairPool::DropAllOf(CGameCreature* creature) {
    while (CrePairLink* link = creature->headView.m_pNext) CrePairOps::Free(link->m_pPair);
    DropPendingOf(creature);
}

// Answers true only when this call made a new pair and it is seen; a reason added to an existing
// pair gives false. A silent new pair is queued only if seen.
bool CGameCreature::IncPair(CGameCreature* other, int32_t kind, bool notify) {
    if (!other || other == this) return false;
    if (CrePair* pair = CrePairOps::Find(this, other)) {
        CrePairOps::AddReason(pair, kind);
        return false;
    }
    CrePair* pair = CrePairOps::Make(this, other, kind, notify);
    if (pair->seen && !notify) PendingAppend(pair);
    return pair->seen;
}

bool CGameCreature::DecPair(CGameCreature* other, int32_t kind, bool notify) {
    if (!other || other == this) return false;
    CrePair* pair = CrePairOps::Find(this, other);
    if (!pair) return false;
    // A counter already at 0 is a fault of the callers' bookkeeping; owner
    // changes can come from packets, so it is logged and refused, not asserted.
    int16_t& counter = kind <= CrePair::KIND_GRID ? pair->InGrid
                       : kind == CrePair::KIND_COMBAT ? pair->InCombat
                                                     : pair->InTouch;
    if (counter <= 0) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("CGameCreature::DecPair: no reason of kind %d between %d and %d (%s)\n", int(kind), GetId(),
                       other->GetId(),
                       kind <= CrePair::KIND_GRID ? "p->pPair->InGrid"
                       : kind == CrePair::KIND_COMBAT ? "p->pPair->InCombat>0"
                                                      : "p->pPair->InTouch>0");
        return false;
    }
    --counter;
    // Other reasons still hold the pair, so nothing is raised and the seen flag stays.
    if (pair->IsLive()) return false;
    const bool wasSeen = pair->seen;
    if (wasSeen) {
        // Raised while the pair is still linked and the view counters are not yet lowered.
        if (notify) g_evLeaveSee.Raise(this, other);
        if (BothUsers(pair)) {
            --pair->m_pFirst->m_nViewUsers;
            --pair->m_pSecond->m_nViewUsers;
        }
    }
    if (wasSeen && !notify) {
        // Held back: out of both lists, waiting for the batch that sends "cre leave see".
        CrePairOps::Unlink(pair);
        // Does nothing if a silent IncPair had already queued the pair: it keeps its place, now
        // without reasons, and ClearPending gives it back.
        PendingAppend(pair);
    } else {
        CrePairOps::Free(pair);
    }
    return wasSeen;
}

// Makes up to four pairs, owners first, because SeesThroughGrid looks for the owner's pair. For a
// user A and a creature of user B, A is paired with B and then with the creature, which is seen
// through that first pair. Outside an ectype at least one owner must be a user.
void CGameCreature::IncPairWithOwners(CGameCreature* other, int32_t kind, bool notify) {
    if (!other) return;
    CGameCreature* ownerA = GetOwnerCreature();
    CGameCreature* ownerB = other->GetOwnerCreature();
    if (ownerA == ownerB) return;
    if (!IsInEctype() && !ownerA->IsUser() && !ownerB->IsUser()) return;
    if (ownerA != this) {
        if (ownerB != other) ownerA->IncPair(ownerB, kind, notify);
        ownerA->IncPair(other, kind, notify);
    }
    if (ownerB != other) IncPair(ownerB, kind, notify);
    IncPair(other, kind, notify);
}

// The result speaks for the direct pair alone, not for those of the owners.
bool CGameCreature::DecPairWithOwners(CGameCreature* other, int32_t kind, bool notify) {
    if (!other) return false;
    CGameCreature* ownerA = GetOwnerCreature();
    CGameCreature* ownerB = other->GetOwnerCreature();
    if (ownerA == ownerB) return false;
    const bool result = DecPair(other, kind, notify);
    if (ownerB != other) DecPair(ownerB, kind, notify);
    if (ownerA != this) {
        ownerA->DecPair(other, kind, notify);
        ownerA->DecPair(ownerB, kind, notify);
    }
    return result;
}

// Adds a combat reason, if other is given, and reports a grid enter if the creature is in a scene
// and notify is set. Other may be null to report the enter alone.
void CGameCreature::AddPair(CGameCreature* other, bool notify) {
    if (other && other != this) {
        if (CrePair* pair = CrePairOps::Find(this, other)) {
            CrePairOps::AddReason(pair, CrePair::KIND_COMBAT);
        } else {
            CrePairOps::Make(this, other, CrePair::KIND_COMBAT, true);
        }
    }
    if (m_scene && notify) {
        g_evGridChanged.Raise(this, int32_t(CGameScene::GRID_ENTER), int32_t(CGameScene::OUTSIDE_CELL),
                              int32_t(CGameScene::OUTSIDE_CELL));
    }
}

void CGameCreature::RemovePair(CGameCreature* other, bool notify) {
    if (m_scene && notify) {
        // To the grid listeners the creature leaves: they drop their grid reasons.
        m_nCellX -= 1000;
        // Listeners get the real cell as arguments while the creature's own field is 1000 off: for
        // cell 12 the field reads -988 until the call returns.
        g_evGridChanged.Raise(this, int32_t(CGameScene::GRID_LEAVE), m_nCellX + 1000, m_nCellY);
        m_nCellX += 1000;
    } else if (m_scene && !notify && other) {
        // other gives up what it had through this creature.
        std::vector<std::pair<CGameCreature*, int32_t>> drops;
        // Collected before anything is dropped, because DecPairWithOwners can unlink pairs from
        // this very list, for instance when this creature owns the side.
        for (CrePairLink* link = headView.m_pNext; link; link = link->m_pNext) {
            if (link->m_pOther->GetOwnerCreature() == other) continue;
            drops.emplace_back(link->m_pOther, link->m_pPair->StrongestKind());
        }
        for (const auto& [side, kind] : drops) other->DecPairWithOwners(side, kind, true);
    } else if (!other) {
        return;
    }
    // Gives back the combat reason that AddPair added.
    if (other) DecPair(other, CrePair::KIND_COMBAT, true);
    // Pairs left here mean a grid listener kept its reasons; a boss set from a
    // packet can get here, so this is logged rather than asserted.
    if (notify && headView.Next() != nullptr) {
        if (qv_base::QvLog* log = qv_base::GetLogger())
            log->Error("CGameCreature::RemovePair: %d pair(s) left after the grid leave (headView.Next()==NULL)\n",
                       GetPairCount());
    }
}

CrePair* CGameCreature::FindPair(const CGameCreature* other) const { return CrePairOps::Find(this, other); }

int32_t CGameCreature::GetPairCount() const {
    int32_t n = 0;
    for (CrePairLink* link = headView.m_pNext; link; link = link->m_pNext) ++n;
    return n;
}

// The array is shared by all calls: the next one overwrites it and may move it, so callers must
// finish with it or copy it first. It grows by 300 entries and never shrinks. Only the first count
// entries are valid.
CGameCreature** CGameCreature::GetSeenCreatures(int32_t& count, bool withSelf, bool usersOnly) {
    static std::vector<CGameCreature*> seen(300);
    count = 0;
    auto push = [&](CGameCreature* creature) {
        if (size_t(count) == seen.size()) seen.resize(seen.size() + 300);
        seen[size_t(count++)] = creature;
    };
    if (withSelf && (!usersOnly || IsUser())) push(this);
    for (CrePairLink* link = headView.m_pNext; link; link = link->m_pNext) {
        if (link->m_pOther == this) {
            if (qv_base::QvLog* log = qv_base::GetLogger())
                log->Error("CrePair error: This=%08X Other=%08X\n", unsigned(GetId()), unsigned(link->m_pOther->GetId()));
            continue;
        }
        if (!link->m_pPair->seen) continue;
        if (usersOnly && !link->m_pOther->IsUser()) continue;
        push(link->m_pOther);
    }
    return seen.data();
}
