// The NPC's hate and heal lists. Both stay sorted at all times, so a change
// of one value moves that one entry to where a stable sort of the whole list
// would put it: past the entries it now beats, never past an equal one. A
// list grows only when a new creature enters it; updates allocate nothing.
#include "gs_npc.h"

#include "game_scene.h"

#include <algorithm>

namespace {

// Moves list[index] towards the front past the entries that come after it in
// the order (before(a, b): a goes first), or towards the back past the
// entries that go first; entries equal to it keep their side.
template <class Entry, class Before>
void Place(std::vector<Entry>& list, size_t index, Before before) {
    size_t to = index;
    while (to > 0 && before(list[index], list[to - 1])) --to;
    if (to != index) {
        std::rotate(list.begin() + std::ptrdiff_t(to), list.begin() + std::ptrdiff_t(index),
                    list.begin() + std::ptrdiff_t(index) + 1);
        return;
    }
    while (to + 1 < list.size() && before(list[to + 1], list[index])) ++to;
    if (to != index)
        std::rotate(list.begin() + std::ptrdiff_t(index), list.begin() + std::ptrdiff_t(index) + 1,
                    list.begin() + std::ptrdiff_t(to) + 1);
}

bool HateBefore(const SHateEntry& a, const SHateEntry& b) { return a.m_nHate > b.m_nHate; }
bool HealBefore(const SHealEntry& a, const SHealEntry& b) { return a.m_fValue < b.m_fValue; }

template <class Entry>
typename std::vector<Entry>::iterator FindEntry(std::vector<Entry>& list, int32_t id) {
    return std::find_if(list.begin(), list.end(), [id](const Entry& e) { return e.m_nId == id; });
}

}  // namespace

void CGameNpc::PlaceHate(size_t index) { Place(m_lstHate, index, HateBefore); }
void CGameNpc::PlaceHeal(size_t index) { Place(m_lstHeal, index, HealBefore); }

void CGameNpc::AddHate(CGameCreature* other, int32_t hate, int32_t kind) {
    if (other == nullptr) return;
    auto it = FindEntry(m_lstHate, other->GetId());
    int32_t amount = 0;
    if (kind >= 0 && kind <= 2) {
        amount = hate;
        if (hate != 0) amount += other->GetAttr().UltraHate.Get();
    }
    if (it != m_lstHate.end()) {
        if (hate == 0) return;   // a known attacker with nothing new: not even the target changes
        it->m_nHate += amount;
        PlaceHate(size_t(it - m_lstHate.begin()));
    } else {
        m_lstHate.push_back(SHateEntry{other->GetId(), amount});
        PlaceHate(m_lstHate.size() - 1);
    }
    // Who stands behind the attacker enters too, without hate of its own.
    CGameCreature* behind = nullptr;
    if (other->IsUserPet()) behind = other->GetMaster();
    else if (other->GetBoss() != nullptr && other->GetBoss()->IsUser()) behind = other->GetBoss();
    if (behind != nullptr && behind != this && FindEntry(m_lstHate, behind->GetId()) == m_lstHate.end()) {
        m_lstHate.push_back(SHateEntry{behind->GetId(), 0});
        PlaceHate(m_lstHate.size() - 1);
    }
    CGameCreature* top = GetTopHateCreature();
    m_nTargetId = top ? top->GetId() : 0;
}

void CGameNpc::RemoveFromHateList(CGameCreature* other) {
    if (other == nullptr) return;
    auto it = FindEntry(m_lstHate, other->GetId());
    if (it == m_lstHate.end()) return;
    m_lstHate.erase(it);
    if (m_nTargetId == other->GetId()) {
        CGameCreature* top = GetTopHateCreature();
        m_nTargetId = top ? top->GetId() : 0;
    }
}

void CGameNpc::ClearHate() {
    m_lstHate.clear();
    m_nTargetId = 0;
}

const SHateEntry* CGameNpc::FindHate(const CGameCreature* other) const {
    if (other == nullptr) return nullptr;
    for (const SHateEntry& entry : m_lstHate)
        if (entry.m_nId == other->GetId()) return &entry;
    return nullptr;
}

CGameCreature* CGameNpc::GetTopHateCreature() {
    while (!m_lstHate.empty()) {
        CGameCreature* head = GetScene() != nullptr ? GetScene()->FindCreature(m_lstHate.front().m_nId) : nullptr;
        if (head != nullptr && !head->IsDead()) return head;
        m_lstHate.erase(m_lstHate.begin());
    }
    return nullptr;
}

void CGameNpc::SetHealValue(CGameCreature* other, float value) {
    if (other == nullptr) return;
    auto it = FindEntry(m_lstHeal, other->GetId());
    if (it != m_lstHeal.end()) {
        it->m_fValue = value;
        PlaceHeal(size_t(it - m_lstHeal.begin()));
        return;
    }
    m_lstHeal.push_back(SHealEntry{other->GetId(), 0.0f});
    PlaceHeal(m_lstHeal.size() - 1);
}

void CGameNpc::RemoveHealEntry(CGameCreature* other) {
    if (other == nullptr) return;
    auto it = FindEntry(m_lstHeal, other->GetId());
    if (it != m_lstHeal.end()) m_lstHeal.erase(it);
}

const SHealEntry* CGameNpc::FindHealEntry(const CGameCreature* other) const {
    if (other == nullptr) return nullptr;
    for (const SHealEntry& entry : m_lstHeal)
        if (entry.m_nId == other->GetId()) return &entry;
    return nullptr;
}

CGameCreature* CGameNpc::GetHealTarget() {
    while (!m_lstHeal.empty()) {
        CGameCreature* head = GetScene() != nullptr ? GetScene()->FindCreature(m_lstHeal.front().m_nId) : nullptr;
        if (head != nullptr && !head->IsDead() && head->GetAttr().Hp != head->GetAttr().MaxHp.Get()) return head;
        m_lstHeal.erase(m_lstHeal.begin());
    }
    return nullptr;
}

CGameCreature* CGameNpc::GetTarget() const {
    if (m_nTargetId == 0 || GetScene() == nullptr) return nullptr;
    CGameCreature* target = GetScene()->FindCreature(m_nTargetId);
    if (target == nullptr) return nullptr;
    if (target->IsDead()) {
        m_nTargetId = 0;   // a dead target is no target
        return nullptr;
    }
    return target;
}
