/*
 * Keeps the state a player has beyond the creature base, such as timed bans, the password, force
 * credits, pets and links to other users. Tick ends the bans by the shared clock in seconds.
 * Chained users point at each other directly, so both OnDestroy and the destructor unlink.
 * OnDestroy also empties the bank and leaves the world's user maps before the base class does its
 * own part.
 */
#include "game_user.h"

#include "game_event.h"
#include "game_world.h"
#include "gs_item_bank.h"
#include "qv_decl_shared_events.h"
#include "qv_clock.h"
#include "qv_log.h"
#include "qv_mem_packet.h"

#include <algorithm>
#include <cstring>

QV_OBJECT_IMPLEMENT(CGameUser, CGameCreature, 1005);

namespace {

CGameEvent g_evGodStateChanged{g_evgod_state_changed};

// A wipe the compiler may not drop as a dead store.
void WipeBytes(void* data, size_t size) {
    volatile uint8_t* bytes = static_cast<volatile uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) bytes[i] = 0;
}

}  // namespace

// The rent lookup captures this and reads the rent value when it is called, so later SetUltraBank
// calls count without telling the bank.
CGameUser::CGameUser() : m_pBank(std::make_unique<CItemBank>(this)) {
    // The rented bank bags end at the user's rent times ("ultraBank0" for bag 1).
    m_pBank->SetRentLookup([this](int32_t rentNumber) { return GetUltraBank(rentNumber); });
    SCreatureAttr& attr = GetAttr();
    attr.HpReg.m_nBase = 1;
    attr.MpReg.m_nBase = 2;
    attr.Misc7.m_nBase = 0;
    attr.Misc8.m_nBase = 0;
}

CGameUser::~CGameUser() {
    ClearPassword();
    Unlink();
}

void CGameUser::OnDestroy() {
    m_pBank->RemoveAllBags();
    if (m_pChainNext || m_pChainPrev) {
        // The chain's last user, then back along the backward links; bounded
        // so that a long or broken chain cannot flood the log or loop.
        CGameUser* last = this;
        // Stops one short of this user when the chain is a ring: with A to B to A, destroying A
        // finds B as the last, and the walk back then writes B and A once each.
        for (int32_t steps = 0; last->m_pChainNext && last->m_pChainNext != this && steps < 4096; ++steps)
            last = last->m_pChainNext;
        std::string text = "CGameUser::OnDestroy: Detected user link: ";
        int32_t written = 0;
        for (CGameUser* user = last; user; user = user->m_pChainPrev) {
            if (written == CHAIN_LOG_MAX) {
                text += " > ...";
                break;
            }
            text += " > ";
            text += user->GetName();
            ++written;
            if (user->m_pChainPrev == last) break;
        }
        qv_base::qvLogBaseError("%s\n", text.c_str());
        Unlink();
    }
    // A user destroyed without leaving the world must not stay in its maps.
    if (GetWorld() && GetWorld()->FindUser(GetId()) == this) GetWorld()->RemoveUser(GetId(), m_nDbId);
    CGameCreature::OnDestroy();
}

void CGameUser::Tick(int32_t ms) {
    CGameCreature::Tick(ms);
    const int32_t now = int32_t(qv_base::qvNowSeconds);
    // An end of 0 means no ban. The test includes the end second itself, so a ban up to 1060 is
    // lifted by the first tick at 1060 or later.
    if (m_nMoveBanEnd != 0 && m_nMoveBanEnd <= now) {
        m_nMoveBanEnd = 0;
        AddMovable(true, true);
    }
    if (m_nSpeakBanEnd != 0 && m_nSpeakBanEnd <= now) m_nSpeakBanEnd = 0;
}

void CGameUser::Rename(std::string name) {
    SetName(std::move(name));
    m_bNameChanged = true;
}

bool CGameUser::SetMoveBan(int32_t seconds) {
    const int32_t end = int32_t(qv_base::qvNowSeconds) + seconds;
    if (end >= m_nMoveBanEnd) {
        // Only the first ban takes the movable counter; a longer one just moves the end. With bans
        // of 60 and then 90 seconds the counter is taken once, matching the single release in Tick
        // or ClearMoveBan.
        if (m_nMoveBanEnd == 0) AddMovable(false, true);
        m_nMoveBanEnd = end;
    }
    return true;
}

bool CGameUser::ClearMoveBan() {
    // Releases the counter only while a ban holds it, so a repeated call cannot release it twice.
    if (m_nMoveBanEnd != 0) {
        m_nMoveBanEnd = 0;
        AddMovable(true, true);
    }
    return true;
}

bool CGameUser::SetSpeakBan(int32_t seconds) {
    m_nSpeakBanEnd = std::max(m_nSpeakBanEnd, int32_t(qv_base::qvNowSeconds) + seconds);
    return true;
}

bool CGameUser::ClearSpeakBan() {
    m_nSpeakBanEnd = 0;
    return true;
}

void CGameUser::SetGodState(int32_t state) {
    if (state < 0 || state > 4) return;
    m_cGodState = uint8_t(state);
    // Raised even when the new state equals the stored one.
    g_evGodStateChanged.Raise(static_cast<void*>(this));
}

bool SAccount::IsAdultAt(int32_t now) const {
    if (m_nBirthTime > now) return false;
    // Widened to 64 bits so that a negative birth time cannot overflow the subtraction.
    const int64_t days = (int64_t(now) - m_nBirthTime) / 86400;
    // One day is taken off for each 1460 days, for the leap days, and one more. 6940 days give
    // (6940 - 4 - 1) / 365 = 19, an adult; 6939 days give 18, not yet one.
    const int64_t years = (days - days / 1460 - 1) / 365;
    return years > 18 && years < 100;
}

bool SAccount::IsAdult() const { return IsAdultAt(int32_t(qv_base::qvNowSeconds)); }

uint32_t CGameUser::GetBankMoney() const { return m_pBank->GetMoney(); }

void CGameUser::SetBankMoney(uint32_t money) { m_pBank->SetMoney(money); }

void* CGameUser::GetSystemData(int32_t index) const {
    if (index < 0 || size_t(index) >= m_pSystemData.size()) return nullptr;
    return m_pSystemData[size_t(index)];
}

bool CGameUser::SetSystemData(int32_t index, void* data) {
    if (index < 0) {
        qv_base::qvLogBaseError("CGameUser: system data index %d refused\n", index);
        return false;
    }
    // Grows the table to reach the index and fills the gap with null: storing at index 3 in an
    // empty table makes four slots. The slots are bare pointers, so replacing one frees nothing.
    if (size_t(index) >= m_pSystemData.size()) m_pSystemData.resize(size_t(index) + 1, nullptr);
    m_pSystemData[size_t(index)] = data;
    return true;
}

bool CGameUser::SetShortcut(const void* data, int32_t length) {
    if (!data || length < 1 || length >= SHORTCUT_SIZE) return false;
    // Clears what a longer earlier shortcut left behind. As at most 1023 bytes are copied, the
    // last byte stays zero.
    m_Shortcut.fill(0);
    std::memcpy(m_Shortcut.data(), data, size_t(length));
    return true;
}

bool CGameUser::CheckPassword(const char* text) const {
    if (!text || m_szPassword[0] == 0) return false;
    // Compares every byte so the time taken does not tell the matching prefix.
    uint8_t diff = 0;
    const size_t length = strnlen(text, PASSWORD_SIZE);
    if (length > size_t(PASSWORD_MAX)) return false;
    // Runs one byte past the longest password so that the terminator counts too: stored abc
    // against the text abcd differs at index 3, where 0 meets d.
    for (size_t i = 0; i < size_t(PASSWORD_MAX) + 1; ++i)
        diff |= uint8_t(m_szPassword[i] ^ (i < length ? text[i] : 0));
    return diff == 0;
}

void CGameUser::ClearPassword() {
    WipeBytes(m_szPassword, sizeof m_szPassword);
    m_bPasswordFlag = false;
}

int32_t CGameUser::GetOnlineTime() const { return int32_t(qv_base::qvNowSeconds) - m_nVavudiBase; }

uint32_t CGameUser::GetCredit(int16_t forceId) const {
    for (const SUserCredit& credit : m_Credits)
        if (credit.m_nForceId == forceId) return uint32_t(credit.m_nCredit);
    return 0;
}

void CGameUser::SerializeCredit(qv_base::QvMemPacket* packet) {
    if (!packet) return;
    if (packet->GetMode() == qv_base::QvMemPacket::MODE_READ) {
        int32_t count = 0;
        packet->Serialize(count);
        // Each credit takes six bytes: a count beyond what is left is refused.
        if (packet->IsError() || count < 0 ||
            int64_t(count) * 6 > int64_t(packet->GetByteLimit() - packet->GetBytePos())) {
            qv_base::qvLogBaseError("CGameUser: credit list of %d entries refused\n", count);
            packet->SetError();
            return;
        }
        // Allocated only after the size check: with 60 bytes left, a count of 11 has already been
        // refused. Reading into a local list keeps the old credits when the packet fails midway.
        std::vector<SUserCredit> credits(static_cast<size_t>(count));
        for (SUserCredit& credit : credits) {
            packet->Serialize(credit.m_nForceId);
            packet->Serialize(credit.m_nCredit);
        }
        if (!packet->IsError()) m_Credits = std::move(credits);
        return;
    }
    int32_t count = int32_t(m_Credits.size());
    packet->Serialize(count);
    for (SUserCredit& credit : m_Credits) {
        packet->Serialize(credit.m_nForceId);
        packet->Serialize(credit.m_nCredit);
    }
}

// Leaves any present chain first, then goes in directly behind prev: with A before C, linking B
// after A gives A, B, C. A null prev, or the user itself, only unlinks.
void CGameUser::LinkAfter(CGameUser* prev) {
    Unlink();
    if (!prev || prev == this) return;
    m_pChainPrev = prev;
    m_pChainNext = prev->m_pChainNext;
    if (m_pChainNext) m_pChainNext->m_pChainPrev = this;
    prev->m_pChainNext = this;
}

void CGameUser::AddLinkedNpc(const SLinkedNpc& npc) {
    if (!FindLinkedNpc(npc.m_nObjectId)) m_LinkedNpcs.push_back(npc);
}

// The result points into the vector, so a later AddLinkedNpc may invalidate it.
const SLinkedNpc* CGameUser::FindLinkedNpc(int32_t npcObjectId) const {
    for (const SLinkedNpc& npc : m_LinkedNpcs)
        if (npc.m_nObjectId == npcObjectId) return &npc;
    return nullptr;
}

int32_t CGameUser::GetHealthyState() const {
    if (!m_Account || m_Account->IsAdult()) return 0;
    // The higher threshold is tested first. With the defaults 180 and 300, 179 minutes give 0, 180
    // give 1 and 300 give 2.
    if (m_nHealthy >= s_nHealthySecond) return 2;
    return m_nHealthy >= s_nHealthyFirst ? 1 : 0;
}

CGameUser* CGameUser::GetChainEnd() {
    CGameUser* last = this;
    for (CGameUser* next = m_pChainNext; next && next != this; next = next->m_pChainNext) last = next;
    return last;
}

// Walks backward from the end and reads each backward link before clearing it. On a ring the walk
// returns to the first user cleared, finds a null link there and ends.
void CGameUser::BreakChain() {
    CGameUser* user = GetChainEnd();
    while (user) {
        CGameUser* prev = user->m_pChainPrev;
        user->m_pChainPrev = nullptr;
        user->m_pChainNext = nullptr;
        user = prev;
    }
}

void CGameUser::Unlink() {
    if (m_pChainPrev) m_pChainPrev->m_pChainNext = m_pChainNext;
    if (m_pChainNext) m_pChainNext->m_pChainPrev = m_pChainPrev;
    m_pChainPrev = nullptr;
    m_pChainNext = nullptr;
}

void CGameUser::SetCombatPetId(int32_t id) {
    m_nCombatPetId = id;
    // Reads the id through the stored pointer, so that pointer has to be cleared before the pet
    // object is deleted.
    if (m_pCombatPet && m_pCombatPet->GetId() != id) m_pCombatPet = nullptr;
}

void CGameUser::SetNoncombatPetId(int32_t id) {
    m_nNoncombatPetId = id;
    if (m_pNoncombatPet && m_pNoncombatPet->GetId() != id) m_pNoncombatPet = nullptr;
}

// A given object that fails the checks yields null; the world is searched by id only when no
// object is given.
CGameCreature* CGameUser::FindPet(int32_t id, CGameCreature* given) const {
    CGameCreature* pet = given;
    if (!pet && id != 0 && GetWorld()) pet = GetWorld()->FindCreature(id);
    return pet && pet->IsUserPet() && pet->GetMasterId() == GetId() ? pet : nullptr;
}

void CGameUser::SetCombatPet(CGameCreature* pet) {
    m_pCombatPet = pet;
    m_nCombatPetId = pet ? pet->GetId() : 0;
}

void CGameUser::SetNoncombatPet(CGameCreature* pet) {
    m_pNoncombatPet = pet;
    m_nNoncombatPetId = pet ? pet->GetId() : 0;
}
