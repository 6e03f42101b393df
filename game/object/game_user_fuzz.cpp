// Reads the user's packet forms (full with the bank and the combat pet, sync)
// from arbitrary bytes. Input: a mode byte (bit 0 picks the form, bit 1
// starts from a valid form of a described user that the rest of the input
// then cuts and flips, bit 2 takes the creature's part of the form with every
// block instead of none), a bit-part length, the bit part, then the byte
// part. A form that reads whole must write the same user part again; one that
// fails must leave the user, described otherwise, exactly as it was.
#include "game_user.h"
#include "game_world.h"
#include "gs_item_bank.h"
#include "qv_event.h"
#include "qv_fuzz_fail.h"
#include "qv_mem_packet.h"
#include "qv_object.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using qv_base::QvMemPacket;

CGameWorld* g_pUserWorld = nullptr;
CGameUser* g_pUserTemplate = nullptr;

void StartUserWorld() {
    if (g_pUserWorld) return;
    qv_base::qvEventSystemStartup();
    qv_base::qvObjectSystemInit();
    g_pUserWorld = new CGameWorld();
    g_pUserTemplate = static_cast<CGameUser*>(g_pUserWorld->CreateObject(1005, 1000005, 0, 0));
    g_pUserTemplate->SetBankMoney(1234);
    g_pUserTemplate->SetGuildMember("Guild", "Elder", 2, true);
    g_pUserTemplate->SetBound({7, 8, 9});
    g_pUserTemplate->SetWar(1, 2);
    g_pUserTemplate->SetCombatPetId(1000006);
    // A creature of the pet's id that is no NPC: a form naming it must stop.
    g_pUserWorld->CreateObject(1004, 1000006, 0, 0);
}

int32_t FlagsOf(int form, bool every) { return !every ? 0 : form == 0 ? CGameCreature::FULL_ALL : 15; }

// The user's state as its forms with every block write it, with its bank's bag count.
std::vector<uint8_t> Fingerprint(CGameUser& user) {
    QvMemPacket out(8192, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    user.SerializeFull(&out, CGameCreature::FULL_ALL);
    user.SerializeSync(&out, 15);
    std::vector<uint8_t> bytes(out.GetBuffer(), out.GetBuffer() + out.GetContentBytes());
    bytes.insert(bytes.end(), out.GetBitBuffer(), out.GetBitBuffer() + (out.GetContentBits() + 7) / 8);
    bytes.push_back(uint8_t(user.GetBank()->GetBags().GetBagCount()));
    return bytes;
}

std::vector<uint8_t> Write(CGameUser& user, int form) {
    QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    if (form == 0)
        user.SerializeFull(&out, 0);
    else
        user.SerializeSync(&out, 0);
    if (out.IsError()) qv_fuzz::Fail("user forms fuzz", "a user's own form does not write");
    std::vector<uint8_t> bytes(out.GetBuffer(), out.GetBuffer() + out.GetContentBytes());
    bytes.insert(bytes.end(), out.GetBitBuffer(), out.GetBitBuffer() + (out.GetContentBits() + 7) / 8);
    return bytes;
}

bool Read(CGameUser& user, int form, const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& bits,
          int32_t bitCount, int32_t flags = 0) {
    QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    if (!in.LoadData(bytes.data(), int32_t(bytes.size()), bits.data(), bitCount)) return false;
    in.BeginRead();
    if (form == 0)
        user.SerializeFull(&in, flags);
    else
        user.SerializeSync(&in, flags);
    return !in.IsError();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartUserWorld();
    if (size < 2) return 0;
    const int form = data[0] & 1;
    const int32_t flags = FlagsOf(form, (data[0] & 4) != 0);
    const size_t bitBytes = std::min<size_t>(data[1], size - 2);
    std::vector<uint8_t> bits(data + 2, data + 2 + bitBytes);
    std::vector<uint8_t> bytes(data + 2 + bitBytes, data + size);
    if (data[0] & 2) {
        // Edit a valid form: cut it where the input says and flip one byte.
        QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        out.BeginWrite();
        if (form == 0)
            g_pUserTemplate->SerializeFull(&out, flags);
        else
            g_pUserTemplate->SerializeSync(&out, flags);
        std::vector<uint8_t> valid(out.GetBuffer(), out.GetBuffer() + out.GetContentBytes());
        if (!bytes.empty()) {
            valid.resize(std::min<size_t>(valid.size(), bytes[0]));
            if (bytes.size() > 2 && !valid.empty()) valid[bytes[1] % valid.size()] ^= bytes[2];
        }
        bytes = valid;
        bits.assign(out.GetBitBuffer(), out.GetBitBuffer() + (out.GetContentBits() + 7) / 8);
    }
    const int32_t bitCount = int32_t(std::min<size_t>(bits.size() * 8, QvMemPacket::MAX_BITS));
    if (bytes.size() > size_t(QvMemPacket::MAX_BYTES)) return 0;

    CGameUser* user = static_cast<CGameUser*>(g_pUserWorld->CreateObject(1005, 0, 0, 0));
    if (!user) qv_fuzz::Fail("user forms fuzz", "no user");
    // Described otherwise than the template, so that any part taken shows.
    user->GetAttr().Level = 3;
    user->SetBankMoney(777);
    user->GetBank()->GetBags().AddBag(0, 6);
    user->SetGuildMember("Blue", "Novice", 1, false);
    user->SetWar(4, 1);
    (void)Fingerprint(*user);
    const std::vector<uint8_t> before = Fingerprint(*user);
    if (!Read(*user, form, bytes, bits, bitCount, flags)) {
        if (Fingerprint(*user) != before) qv_fuzz::Fail("user forms fuzz", "a failed read changed the user");
    } else {
        // What was read whole writes again and reads back to the same form.
        std::vector<uint8_t> first = Write(*user, form);
        CGameUser* again = static_cast<CGameUser*>(g_pUserWorld->CreateObject(1005, 0, 0, 0));
        QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        out.BeginWrite();
        if (form == 0)
            user->SerializeFull(&out, 0);
        else
            user->SerializeSync(&out, 0);
        std::vector<uint8_t> againBytes(out.GetBuffer(), out.GetBuffer() + out.GetContentBytes());
        std::vector<uint8_t> againBits(out.GetBitBuffer(), out.GetBitBuffer() + (out.GetContentBits() + 7) / 8);
        if (!Read(*again, form, againBytes, againBits, out.GetContentBits()))
            qv_fuzz::Fail("user forms fuzz", "a written form does not read");
        if (Write(*again, form) != first) qv_fuzz::Fail("user forms fuzz", "a form changed through a round trip");
        g_pUserWorld->DeleteObject(again);
    }
    g_pUserWorld->DeleteObject(user);
    return 0;
}
