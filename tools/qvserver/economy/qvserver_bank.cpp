/*
 * Runs each role's warehouse on the server: opening it, moving items and money between it and the
 * bags, its password, and rented bags with lease ends. Script calls and links reach Open, which
 * either sends the contents through SendData or parks the keeper in m_pendingOpen until
 * PasswordValid accepts a proof. Client requests enter through Receive, and those for items and
 * money need the user in m_open, which SendData fills. OnEnter must run before a password is
 * checked, since it sets the key that proofs are built with; OnLeave saves the digest and drops
 * the per-user state.
 */
#include "qvserver_bank.h"

#include "bank_password.h"
#include "gs_bank.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_item_bank.h"
#include "gs_item_class.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "qv_decl_shared_events.h"
#include "qv_event_def.h"
#include "qv_ghttp_client.h"
#include "qv_mem_packet.h"
#include "qv_script.h"
#include "qv_sys_secret.h"
#include "qvserver_dungeon.h"

#include <lua.h>

#include <cstring>
#include <ctime>
#include <memory>

using qv_base::QvArg;
using qv_base::QvMemPacket;

namespace {

// Rent compares this with the item class's m_Type; an item of another type cannot pay for a bag.
constexpr int32_t RENT_ITEM_TYPE = 94;
// The answers to a setting request (GBK): set, and the old password wrong.
constexpr const char* SET_DONE = "\xB2\xD6\xBF\xE2\xC3\xDC\xC2\xEB\xC9\xE8\xD6\xC3\xB3\xC9\xB9\xA6";
constexpr const char* SET_WRONG = "\xBE\xC9\xC3\xDC\xC2\xEB\xB4\xED\xCE\xF3";

// Keeps the low byte and reads it as signed: 0x102 gives 2, 0xFF gives -1.
int8_t C(uint64_t word) { return int8_t(word & 0xFF); }
// Keeps the low 32 bits as signed, so 0xFFFFFFFF gives -1 and a handler has to check for values
// below zero.
int32_t I(uint64_t word) { return int32_t(uint32_t(word & 0xFFFFFFFFu)); }

}  // namespace

namespace {

// The bank comes from the upvalue that Register bound. A keeper that is missing or no number
// becomes 0, which sends the contents without letting the user make requests; a missing user gives
// false.
int LuaBankOpen(lua_State* state) {
    auto* bank = static_cast<CQvBank*>(lua_touserdata(state, lua_upvalueindex(1)));
    const double user = lua_isnumber(state, 1) ? lua_tonumber(state, 1) : 0;
    const double keeper = lua_isnumber(state, 2) ? lua_tonumber(state, 2) : 0;
    // The ranges are checked on the doubles because converting one that does not fit int32_t is
    // undefined behaviour.
    const bool done = bank != nullptr && user > 0 && user < 2147483648.0 && keeper >= 0 && keeper < 2147483648.0 &&
                      bank->Open(int32_t(user), int32_t(keeper));
    lua_pushboolean(state, done ? 1 : 0);
    return 1;
}

int LuaBankExpire(lua_State* state) {
    auto* bank = static_cast<CQvBank*>(lua_touserdata(state, lua_upvalueindex(1)));
    const double user = lua_isnumber(state, 1) ? lua_tonumber(state, 1) : 0;
    const double bag = lua_isnumber(state, 2) ? lua_tonumber(state, 2) : 0;
    const bool done = bank != nullptr && user > 0 && user < 2147483648.0 && bag >= 1 && bag <= CQvBank::MAX_RENTED &&
                      bank->Expire(int32_t(user), int32_t(bag));
    lua_pushboolean(state, done ? 1 : 0);
    return 1;
}

// True tells the script that the setting window was asked for, not that a password was set; that
// arrives later as a request to SetPassword.
int LuaBankSetPassword(lua_State* state) {
    auto* bank = static_cast<CQvBank*>(lua_touserdata(state, lua_upvalueindex(1)));
    const double user = lua_isnumber(state, 1) ? lua_tonumber(state, 1) : 0;
    const bool done = bank != nullptr && user > 0 && user < 2147483648.0 && bank->AskSetPassword(int32_t(user));
    lua_pushboolean(state, done ? 1 : 0);
    return 1;
}

}  // namespace

CQvBank::CQvBank(IQvDungeonHost& host, uint8_t bankSystem, uint8_t itemSystem)
    : m_host(host), m_cBankSystem(bankSystem), m_cItemSystem(itemSystem) {
    RegisterBankEntry();
}

bool CQvBank::AskSetPassword(int32_t userId) {
    CGameUser* user = m_host.FindUser(userId);
    return user != nullptr && SendBank(*user, g_evdaz_bank_set_pw, 0, nullptr);
}

// Each closure holds this object as light userdata, which Lua neither owns nor keeps alive, so the
// bank must outlive every script call to these functions. Without a scenario or a state nothing is
// bound.
void CQvBank::Register(qv_base::QvLuaScript* scenario) {
    lua_State* state = scenario != nullptr ? scenario->GetState() : nullptr;
    if (state == nullptr) return;
    lua_pushlightuserdata(state, this);
    lua_pushcclosure(state, &LuaBankOpen, 1);
    lua_setglobal(state, "bank_open");
    lua_pushlightuserdata(state, this);
    lua_pushcclosure(state, &LuaBankExpire, 1);
    lua_setglobal(state, "bank_expire");
    lua_pushlightuserdata(state, this);
    lua_pushcclosure(state, &LuaBankSetPassword, 1);
    lua_setglobal(state, "bank_set_password");
}

// An m_dwNow of 0 means that no time was set, so SetNow(0) goes back to the system clock.
uint32_t CQvBank::Now() const { return m_dwNow != 0 ? m_dwNow : uint32_t(std::time(nullptr)); }

uint32_t CQvBank::OnEnter(CGameUser& user, int64_t dbId) {
    // A password given or an opening left waiting in an earlier entry must not count in this one.
    m_validated.erase(user.GetId());
    m_pendingOpen.erase(user.GetId());
    m_open.erase(user.GetId());
    // SetPasswordDigest gets a bare pointer without a length, so the stored string has to be
    // exactly 16 bytes.
    if (const auto found = m_digests.find(dbId); found != m_digests.end() && found->second.size() == 16)
        user.GetBank()->SetPasswordDigest(reinterpret_cast<const uint8_t*>(found->second.data()));
    // A key of its own per entry (a step of the 32-bit xorshift), never 0.
    m_dwKeySeed ^= m_dwKeySeed << 13;
    m_dwKeySeed ^= m_dwKeySeed >> 17;
    m_dwKeySeed ^= m_dwKeySeed << 5;
    // The seed itself never becomes 0, but its xor with the id can: if both are equal the result
    // is 0, and the last bit turns it into 1.
    const uint32_t key = (m_dwKeySeed ^ uint32_t(dbId)) | 1u;
    user.SetRecordFurtherValue(key);
    return key;
}

void CQvBank::OnLeave(CGameUser& user, int64_t dbId) {
    uint8_t digest[16];
    if (user.GetBank()->GetPasswordDigest(digest)) {
        m_digests[dbId].assign(reinterpret_cast<const char*>(digest), sizeof digest);
        qvSysWipe(digest, sizeof digest);
    } else {
        // Without this, a role that cleared its password would get the old digest back at its next
        // OnEnter.
        m_digests.erase(dbId);
    }
    m_validated.erase(user.GetId());
    m_pendingOpen.erase(user.GetId());
    m_open.erase(user.GetId());
    m_lastTalk.erase(user.GetId());
}

// Returns true because a refused request has still been handled; callers tell it from a success by
// GetRefusal being non-empty.
bool CQvBank::Refuse(std::string why) {
    m_strRefusal = std::move(why);
    return true;
}

// The arguments pass as void*, so the compiler does not check them: args must point to an array of
// at least count QvArg, or be null with a count of 0.
bool CQvBank::SendBank(CGameUser& user, const qv_base::QvEventDef& event, int count, const void* args) {
    return m_host.SendSysEvent(user.GetId(), m_cBankSystem, event, count, static_cast<const QvArg*>(args));
}

bool CQvBank::SendItem(CGameUser& user, const qv_base::QvEventDef& event, int count, const void* args) {
    return m_host.SendSysEvent(user.GetId(), m_cItemSystem, event, count, static_cast<const QvArg*>(args));
}

// Any link with the address "bank" counts as handled, even with an unknown command or when the
// opening fails. The keeper is the NPC last talked with, or the user's interact target if none was
// noted.
bool CQvBank::Gurl(CGameUser& user, const char* text) {
    SGurl gurl = MakeEmptyGurl();
    if (text == nullptr || !gurl.Parse(text) || std::strcmp(gurl.szAddress, "bank") != 0) return false;
    if (std::strcmp(gurl.szCommand, "show") == 0) {
        const auto talked = m_lastTalk.find(user.GetId());
        (void)Open(user.GetId(), talked != m_lastTalk.end() ? talked->second : user.GetInteractTarget());
    } else if (std::strcmp(gurl.szCommand, "pwd") == 0) {
        (void)SendBank(user, g_evdaz_bank_set_pw, 0, nullptr);
    }
    return true;
}

// True may mean only that the password was asked for. The keeper then waits in m_pendingOpen,
// where a later call replaces it, and PasswordValid finishes the opening.
bool CQvBank::Open(int32_t userId, int32_t keeperId) {
    CGameUser* user = m_host.FindUser(userId);
    if (user == nullptr) return false;
    if (user->GetBank()->HasPassword() && m_validated.count(userId) == 0) {
        m_pendingOpen[userId] = keeperId;
        return SendBank(*user, g_evdaz_bank_pw, 0, nullptr);
    }
    return SendData(*user, keeperId);
}

// The packet holds the warehouse and then the six lease ends by slot, and the reader depends on
// that order. A keeper of 0 just refreshes the client: it neither opens the warehouse nor closes
// one already open. If writing fails, m_open stays as it was.
bool CQvBank::SendData(CGameUser& user, int32_t keeperId) {
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    user.GetBank()->Serialize(&packet);
    for (int32_t i = 0; i < MAX_RENTED; ++i) {
        uint32_t end = uint32_t(user.GetUltraBank(i));
        packet.Serialize(end);
    }
    if (packet.IsError()) return false;
    // Only at a keeper does the warehouse take requests.
    if (keeperId != 0) m_open.insert(user.GetId());
    const QvArg args[] = {QvArg(&packet), QvArg(uint32_t(keeperId))};
    return SendBank(user, g_evdaz_bank_data, 2, args);
}

bool CQvBank::SendTimeLimit(CGameUser& user) {
    QvMemPacket packet(256, 8);
    packet.BeginWrite();
    for (int32_t i = 0; i < MAX_RENTED; ++i) {
        uint32_t end = uint32_t(user.GetUltraBank(i));
        packet.Serialize(end);
    }
    const QvArg args[] = {QvArg(&packet)};
    return SendBank(user, g_evdaz_bank_timelimit, 1, args);
}

bool CQvBank::Expire(int32_t userId, int32_t bag) {
    CGameUser* user = m_host.FindUser(userId);
    // The bag count includes bag 0, which is not rented: with a count of 2 only bag 1 can be
    // ended.
    if (user == nullptr || bag < 1 || bag >= user->GetBank()->GetBags().GetBagCount()) return false;
    // Lease ends are indexed from 0 and bags from 1. At time 1000000 the end becomes 999999, so
    // IsExpired holds at once; the bag and its items stay in place.
    user->SetUltraBank(bag - 1, int32_t(Now() - 1));
    return SendTimeLimit(*user);
}

// Bag 0 has no lease, and an end of 0 means none was set, so neither expires. The end second
// itself counts as expired: an end of 1000 has passed at 1000 but not at 999.
bool CQvBank::IsExpired(const CGameUser& user, int32_t bag) const {
    if (bag < 1 || bag > MAX_RENTED) return false;
    const uint64_t end = uint32_t(user.GetUltraBank(bag - 1));
    return end != 0 && uint64_t(Now()) >= end;
}

// Sends what the cell holds at the time of the call, so it must come after the change to the bags.
// An empty cell goes out as a removal, a filled one as an update with the item's net form.
void CQvBank::SendBagCell(CGameUser& user, int32_t bag, int32_t row, int32_t column) {
    CItemInstance* item = user.GetItems()->GetItem(bag, row, column);
    if (item == nullptr) {
        const QvArg args[] = {QvArg(int8_t(bag)), QvArg(int8_t(row)), QvArg(int8_t(column))};
        (void)SendItem(user, g_evdaz_bag_item_removed, 3, args);
        return;
    }
    QvMemPacket form(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    form.BeginWrite();
    if (!item->SerializeNet(&form)) return;
    const QvArg args[] = {QvArg(int8_t(bag)), QvArg(int8_t(row)), QvArg(int8_t(column)), QvArg(&form)};
    (void)SendItem(user, g_evdaz_bag_item_update, 4, args);
}

bool CQvBank::Receive(CGameUser& user, const qv_base::QvEventDef* def, const uint64_t* w) {
    // Cleared first so that GetRefusal speaks for this request alone.
    m_strRefusal.clear();
    // The password and rent requests are taken before the check for an open warehouse: the proof
    // is what opens it, and a bag can be rented while it is shut.
    if (def == &g_evvuv_bank_pwd_valid) return PasswordValid(user, w);
    if (def == &g_evvuv_bank_set_pwd) return SetPassword(user, w);
    if (def == &g_evvuv_item_ultrabank) return Rent(user, w);
    if (def != &g_evvuv_update_bank_item && def != &g_evvuv_update_bank_money) return false;
    if (m_open.count(user.GetId()) == 0) return Refuse("asks the warehouse while it is not open");
    if (def == &g_evvuv_update_bank_money) return Money(user, (w[0] & 1) != 0, uint32_t(w[1]));
    return MoveItem(user, w);
}

// Words 0 to 3 name the source as side, bag, row and column, and words 4 to 7 the target; a side
// of 1 is the warehouse. So 0,0,0,0,1,0,2,3 stores the item of bag 0, row 0, column 0 in warehouse
// bag 0, row 2, column 3.
bool CQvBank::MoveItem(CGameUser& user, const uint64_t* w) {
    const bool fromBank = (w[0] & 1) != 0, toBank = (w[4] & 1) != 0;
    const int32_t b = I(w[1]), r = I(w[2]), c = I(w[3]), b2 = I(w[5]), r2 = I(w[6]), c2 = I(w[7]);
    CItemContainer& bank = user.GetBank()->GetBags();
    CItemContainer* bags = user.GetItems();
    CItemContainer& from = fromBank ? bank : *bags;
    CItemContainer& to = toBank ? bank : *bags;
    // Each slot is checked against its own container, since the same bag number can have another
    // size or be absent on the other side.
    if (!from.IsValidSlot(b, r, c) || !to.IsValidSlot(b2, r2, c2)) return Refuse("moves from or to a slot that is not there");
    // An expired bag is shut both ways: items can neither go in nor come out until it is rented
    // again.
    if ((fromBank && IsExpired(user, b)) || (toBank && IsExpired(user, b2))) return Refuse("uses a rented bag past its lease");
    CItemInstance* item = from.GetItem(b, r, c);
    if (item == nullptr) return Refuse("moves an empty slot");
    if (fromBank && toBank) {
        // A move onto its own slot succeeds without an event, as nothing changed.
        if (b == b2 && r == r2 && c == c2) return true;
        if (!bank.MoveItem(b, r, c, b2, r2, c2)) return Refuse("moves inside the warehouse where it cannot");
        const QvArg args[] = {QvArg(int8_t(b)),  QvArg(int8_t(r)),  QvArg(int8_t(c)),
                              QvArg(int8_t(b2)), QvArg(int8_t(r2)), QvArg(int8_t(c2))};
        return SendBank(user, g_evdaz_bank_item_exchange_grid, 6, args);
    }
    if (!fromBank && !toBank) return Refuse("moves inside the bags through the warehouse");
    // Between the two sides there is no swapping: the target has to be empty.
    if (to.GetItem(b2, r2, c2) != nullptr) return Refuse("moves onto a taken slot");
    const CItemClass* cls = item->GetItemClass();
    // Checked only when storing; an item already in the warehouse can be taken back whatever its
    // class says.
    if (toBank && (cls == nullptr || cls->m_bTaskItem || !cls->m_bCanBank))
        return Refuse("stores an item the warehouse does not take");
    // Ownership passes through this pointer from one container to the other. The rule checks stand
    // above because this step already takes the item out of its source.
    std::unique_ptr<CItemInstance> moved = from.TakeItemAt(b, r, c, 0);
    if (!moved || !to.AddItemAt(moved, b2, r2, c2, 0)) return Refuse("moves an item that does not go");
    CItemInstance* placed = to.GetItem(b2, r2, c2);
    if (toBank) {
        // In both directions the client hears of the emptied slot before the filled one: here the
        // bag cell and then the warehouse, below the warehouse and then the bag cell.
        SendBagCell(user, b, r, c);
        QvMemPacket form(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        form.BeginWrite();
        if (placed == nullptr || !placed->SerializeNet(&form)) return false;
        const QvArg args[] = {QvArg(b2), QvArg(r2), QvArg(c2), QvArg(&form)};
        return SendBank(user, g_evdaz_bank_item_added, 4, args);
    }
    const QvArg args[] = {QvArg(b), QvArg(r), QvArg(c)};
    (void)SendBank(user, g_evdaz_bank_item_removed, 3, args);
    SendBagCell(user, b2, r2, c2);
    return true;
}

bool CQvBank::Money(CGameUser& user, bool deposit, uint32_t amount) {
    CItemBank* bank = user.GetBank();
    constexpr uint32_t LIMIT = 1999999999u;
    // The upper bound also makes the cast to int32_t for SubMoney fit.
    if (amount == 0 || amount > LIMIT) return Refuse("moves an amount out of range");
    // Held in 64 bits so that the sums below cannot wrap: with 1999999990 stored, a deposit of 20
    // gives 2000000010 and is refused by the limit.
    const uint64_t carried = uint32_t(user.GetAttr().Money), stored = bank->GetMoney();
    if (deposit) {
        if (carried < amount || stored + amount > LIMIT) return Refuse("deposits money it cannot");
        (void)user.SubMoney(int32_t(amount), 0, 0);
        bank->SetMoney(uint32_t(stored + amount));
    } else {
        if (stored < amount || carried + amount > LIMIT) return Refuse("withdraws money it cannot");
        bank->SetMoney(uint32_t(stored - amount));
        (void)user.AddMoney(amount, 0, 0);
    }
    const QvArg args[] = {QvArg(bank->GetMoney())};
    return SendBank(user, g_evdaz_bank_money_updated, 1, args);
}

// Builds the expected proof from the stored digest and this entry's key, so a proof made with the
// key of an earlier entry does not match.
bool CQvBank::PasswordValid(CGameUser& user, const uint64_t* w) {
    uint8_t digest[16];
    if (!user.GetBank()->GetPasswordDigest(digest)) return Refuse("gives a password where none is set");
    uint32_t proof[4];
    bank_password::ProofOfDigest(digest, user.GetRecordFurtherValue(), proof);
    qvSysWipe(digest, sizeof digest);
    // Collects the differing bits of all four words, so the loop runs to its end wherever a
    // mismatch lies; 0 means all are equal.
    uint32_t difference = 0;
    for (int i = 0; i < 4; ++i) difference |= proof[i] ^ uint32_t(w[i]);
    qvSysWipe(proof, sizeof proof);
    if (difference != 0) {
        // Asked again; the warehouse stays shut.
        (void)SendBank(user, g_evdaz_bank_pw, 0, nullptr);
        return Refuse("gives a wrong warehouse password");
    }
    m_validated.insert(user.GetId());
    const auto pending = m_pendingOpen.find(user.GetId());
    // With no opening waiting, the proof is just remembered and the next Open goes straight to the
    // data.
    if (pending == m_pendingOpen.end()) return true;
    // Copied out first, because erasing the entry invalidates the iterator.
    const int32_t keeper = pending->second;
    m_pendingOpen.erase(pending);
    return SendData(user, keeper);
}

// Words 0 and 1 prove the old password, and words 2 to 5 are the new digest, each xored with the
// entry key.
bool CQvBank::SetPassword(CGameUser& user, const uint64_t* w) {
    const uint32_t key = user.GetRecordFurtherValue();
    uint8_t digest[16];
    bool oldRight = false;
    if (user.GetBank()->GetPasswordDigest(digest)) {
        uint32_t proof[4];
        bank_password::ProofOfDigest(digest, key, proof);
        // The request carries only words 0 and 3 of the old proof.
        oldRight = proof[0] == uint32_t(w[0]) && proof[3] == uint32_t(w[1]);
        qvSysWipe(proof, sizeof proof);
    } else {
        // A role without a password has nothing to prove, and both words must then be 0.
        oldRight = uint32_t(w[0]) == 0 && uint32_t(w[1]) == 0;
    }
    if (!oldRight) {
        // The argument is the text's address as a word; the literal lives as long as the program,
        // so the pointer stays valid.
        const QvArg args[] = {QvArg('S', reinterpret_cast<qv_base::QvArgWord>(SET_WRONG))};
        (void)SendBank(user, g_evdaz_bank_set_pw_ret, 1, args);
        qvSysWipe(digest, sizeof digest);
        return Refuse("sets the warehouse password with a wrong old one");
    }
    uint32_t words[4];
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        words[i] = uint32_t(w[2 + i]);
        any = any || words[i] != 0;
    }
    // Four zero words ask for the password to be removed; this is tested on the masked words,
    // before the key is applied.
    if (!any) {
        user.GetBank()->ClearPassword();
    } else {
        for (int i = 0; i < 4; ++i) {
            const uint32_t plain = words[i] ^ key;
            // Writes the lowest byte first: 0x04030201 becomes the bytes 01 02 03 04.
            for (int k = 0; k < 4; ++k) digest[i * 4 + k] = uint8_t(plain >> (8 * k));
        }
        user.GetBank()->SetPasswordDigest(digest);
    }
    qvSysWipe(digest, sizeof digest);
    qvSysWipe(words, sizeof words);
    // The next opening asks for the new password.
    m_validated.erase(user.GetId());
    const QvArg args[] = {QvArg('S', reinterpret_cast<qv_base::QvArgWord>(SET_DONE))};
    const bool sent = SendBank(user, g_evdaz_bank_set_pw_ret, 1, args);
    // The hook also runs when the password was removed and when the answer could not be sent; it
    // may be unset.
    if (m_onPasswordSet) m_onPasswordSet(user.GetId());
    return sent;
}

// Words 0 to 2 give the bag cell of the rent item, word 3 the slot counted from 0, where slot 0 is
// warehouse bag 1.
bool CQvBank::Rent(CGameUser& user, const uint64_t* w) {
    const int32_t b = C(w[0]), r = C(w[1]), c = C(w[2]), slot = I(w[3]);
    CItemContainer* bags = user.GetItems();
    CItemInstance* item = bags->GetItem(b, r, c);
    const CItemClass* cls = item != nullptr ? item->GetItemClass() : nullptr;
    if (cls == nullptr || cls->m_Type != RENT_ITEM_TYPE) return Refuse("rents a bag without a rent item");
    CItemContainer& bank = user.GetBank()->GetBags();
    const int32_t rented = bank.GetBagCount() - 1;   // the six slots are bags 1..6
    // Slots are rented in order without gaps. With one bag rented, slot 0 is a renewal, slot 1
    // adds the next bag and slot 2 is refused.
    if (slot < 0 || slot >= MAX_RENTED || slot > rented) return Refuse("rents a bag slot that cannot be rented");
    // A renewal needs a lease that has passed, so a running one cannot be extended.
    if (slot < rented && !IsExpired(user, slot + 1)) return Refuse("renews a bag whose lease runs");
    if (slot == rented) {
        auto bag = std::make_unique<CItemBag>(2, 6);
        // Done before the rent item is consumed, so a refusal here costs the player nothing.
        if (!bank.AddBag(bag)) return Refuse("rents past the warehouse's bags");
    }
    (void)bags->ConsumeOne(b, r, c);
    SendBagCell(user, b, r, c);
    // The lease counts from now, not from the old end: at 1000000 it runs to 1000000 + 2592000 =
    // 3592000.
    user.SetUltraBank(slot, int32_t(Now() + LEASE_SECONDS));
    // The warehouse again with its new bag (the keeper kept only while open).
    return SendData(user, 0);
}
