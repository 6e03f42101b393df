// Reads the forms of NPCs, doors, war flags and users (a user's full form
// carries its combat pet's) from arbitrary bytes, into objects described
// otherwise than the writers. Input: a mode byte (its low 3 bits pick the
// writer: a corpse with a drop list, a living NPC, a player's pet, a door, an
// attacker flag, a user with its combat pet; bit 3 the sync form instead of
// the full; bit 4 starts from the writer's valid form, which the rest of the
// input cuts (its first two bytes, little-endian) and flips (byte pairs:
// position, mask)), a bit-part length, the bit part, then the byte part.
// A read that fails must leave the reader, and the pet a user's form carries,
// exactly as they were.
#include "game_user.h"
#include "game_world.h"
#include "gs_item_bank.h"
#include "gs_npc.h"
#include "gs_npc_door.h"
#include "gs_npc_war_flag.h"
#include "qv_event.h"
#include "qv_fuzz_fail.h"
#include "qv_mem_packet.h"
#include "qv_object.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

using qv_base::QvMemPacket;

constexpr int32_t KEEPER_ID = 1000005;   // the writers' pets' master, known on both sides
constexpr int32_t PET_ID = 1000006;      // the user writer's combat pet, mirrored on the reading side
constexpr int32_t WRITERS = 6;
constexpr int32_t PACKET_BYTES = 8192;

CGameWorld* g_pServer = nullptr;   // the writers
CGameWorld* g_pClient = nullptr;   // the readers, the keeper's and the combat pet's mirrors
CGameCreature* g_apWriters[WRITERS] = {};
CGameNpc* g_pCarriedPet = nullptr;

std::unique_ptr<CNpcDropList> DropList(int32_t deathTime, uint64_t owner) {
    auto list = std::make_unique<CNpcDropList>();
    list->m_nDeathTime = deathTime;
    list->m_nItemCount = 2;
    (void)list->AddOwner(owner, 7);
    (void)list->AddOwner(owner + 1, 8);
    return list;
}

void DescribePet(CGameNpc* pet, CGameCreature* master, int32_t energy) {
    pet->SetMaster(master, 0);
    pet->SetPetMode(0);
    pet->GetAttr().Energy = energy;
    pet->PetFields().m_anPetValues[3] = energy * 2;
    pet->PetFields().m_strMasterName = "Keeper";
}

void DescribeUser(CGameUser* user, uint32_t money, const char* guild) {
    user->SetBankMoney(money);
    user->GetBank()->GetBags().AddBag(0, 6 + int32_t(money % 5));
    user->SetGuildMember(guild, "Elder", 2, true);
    user->SetBound({7, 8, 9});
    user->SetWar(1, 2);
}

template <class T>
T* Make(CGameWorld* world, int32_t classId, int32_t id, int32_t npcId) {
    auto* made = static_cast<T*>(world->CreateObject(classId, id, 0, 0));
    if (!made) qv_fuzz::Fail("npc forms fuzz", "an object could not be made");
    made->GetAttr().Name = "made";
    made->GetAttr().Level = 10 + npcId;
    if constexpr (std::is_base_of_v<CGameNpc, T>) made->SetNpcId(npcId);
    return made;
}

void StartOnce() {
    if (g_pServer) return;
    qv_base::qvEventSystemStartup();
    qv_base::qvObjectSystemInit();
    g_pServer = new CGameWorld();
    g_pClient = new CGameWorld();

    auto* keeper = Make<CGameUser>(g_pServer, 1005, KEEPER_ID, 0);
    (void)Make<CGameUser>(g_pClient, 1005, KEEPER_ID, 0);
    auto* corpse = Make<CGameNpc>(g_pServer, 1006, 0, 40);
    corpse->OnDie(nullptr, 0);
    corpse->SetDropList(DropList(100, 0x10));
    g_apWriters[0] = corpse;
    auto* living = Make<CGameNpc>(g_pServer, 1006, 0, 41);
    living->SetAttackFlag(1);
    living->SetInteractLocked(true);
    g_apWriters[1] = living;
    auto* pet = Make<CGameNpc>(g_pServer, 1006, 0, 42);
    DescribePet(pet, keeper, 55);
    g_apWriters[2] = pet;
    auto* door = Make<CGameDoor>(g_pServer, 1008, 0, 43);
    door->OnOpen();
    g_apWriters[3] = door;
    auto* flag = Make<CGameWarAttackerFlagNpc>(g_pServer, 1011, 0, 44);
    flag->SetGuild(0x0102030405060708ull, "Red Lotus");
    flag->SetTerritoryId(6);
    g_apWriters[4] = flag;
    auto* user = Make<CGameUser>(g_pServer, 1005, 0, 0);
    DescribeUser(user, 1234, "Red");
    auto* combatPet = Make<CGameNpc>(g_pServer, 1006, PET_ID, 45);
    DescribePet(combatPet, user, 33);
    user->SetCombatPetId(PET_ID);
    user->SetCombatPet(combatPet);
    g_apWriters[5] = user;

    // The reading side's pet of that id, described otherwise.
    g_pCarriedPet = Make<CGameNpc>(g_pClient, 1006, PET_ID, 46);
    g_pCarriedPet->GetAttr().Energy = 9;
}

// A reader of the writer's class whose every part differs from the writer's.
CGameCreature* MakeReader(int32_t writer) {
    const int32_t classId = g_apWriters[writer]->GetClassType()->GetClassTypeID();
    // Automatic ids may meet one the wire chose; the world refuses those.
    auto* reader = static_cast<CGameCreature*>(g_pClient->CreateObject(classId, 0, 0, 0));
    if (!reader) return nullptr;
    reader->GetAttr().Name = "reader";
    reader->GetAttr().Level = 3;
    if (auto* npc = dynamic_cast<CGameNpc*>(reader)) {
        npc->SetNpcId(90);
        npc->SetAttackFlag(3);
        // The corpse's readers are corpses with lists of their own, the living NPC's a pet.
        if (writer == 0 || writer == 1) {
            npc->OnDie(nullptr, 0);
            npc->SetDropList(DropList(200, 0x20));
        } else if (writer != 2) {
            DescribePet(npc, g_pClient->FindCreature(KEEPER_ID), 66);
        }
    }
    if (auto* user = dynamic_cast<CGameUser*>(reader)) DescribeUser(user, 777, "Blue");
    return reader;
}

// The object's state as its forms write it, with what they leave out.
std::vector<uint8_t> Fingerprint(CGameCreature* c) {
    std::vector<uint8_t> bytes;
    auto add = [&](int64_t v) {
        for (int i = 0; i < 8; ++i) bytes.push_back(uint8_t(uint64_t(v) >> (8 * i)));
    };
    if (auto* npc = dynamic_cast<CGameNpc*>(c)) {
        add(npc->GetNpcId());
        add(npc->GetMasterId());
        add(npc->GetAttackFlag());
        add(npc->IsInteractLocked());
        if (CNpcDropList* list = npc->GetDropList()) {
            add(list->m_bFromNetwork);   // before the write below clears it
            add(list->m_nNpcId);
            QvMemPacket record(PACKET_BYTES, 8);
            record.BeginWrite();
            (void)list->Serialize(&record);
            bytes.insert(bytes.end(), record.GetBuffer(), record.GetBuffer() + record.GetContentBytes());
        }
    }
    if (auto* user = dynamic_cast<CGameUser*>(c)) {
        add(user->GetCombatPet() ? user->GetCombatPet()->GetId() : -1);
        add(user->GetBank()->GetBags().GetBagCount());
    }
    QvMemPacket out(PACKET_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    c->SerializeFull(&out, CGameCreature::FULL_ALL);
    c->SerializeSync(&out, 15);
    bytes.insert(bytes.end(), out.GetBuffer(), out.GetBuffer() + out.GetContentBytes());
    bytes.insert(bytes.end(), out.GetBitBuffer(), out.GetBitBuffer() + (out.GetContentBits() + 7) / 8);
    return bytes;
}

void Form(CGameCreature* c, QvMemPacket* packet, bool sync) {
    if (sync) c->SerializeSync(packet, 15);
    else c->SerializeFull(packet, CGameCreature::FULL_ALL);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce();
    if (size < 2) return 0;
    const int32_t writer = (data[0] & 7) % WRITERS;
    const bool sync = (data[0] & 8) != 0;
    const size_t bitBytes = std::min<size_t>(data[1], size - 2);
    std::vector<uint8_t> bits(data + 2, data + 2 + bitBytes);
    std::vector<uint8_t> bytes(data + 2 + bitBytes, data + size);
    int32_t bitCount = int32_t(std::min<size_t>(bits.size() * 8, QvMemPacket::MAX_BITS));
    if (data[0] & 16) {
        QvMemPacket out(PACKET_BYTES, QvMemPacket::MAX_BITS);
        out.BeginWrite();
        Form(g_apWriters[writer], &out, sync);
        if (out.IsError()) qv_fuzz::Fail("npc forms fuzz", "a writer's own form does not write");
        std::vector<uint8_t> valid(out.GetBuffer(), out.GetBuffer() + out.GetContentBytes());
        if (bytes.size() >= 2) valid.resize(std::min<size_t>(valid.size(), size_t(bytes[0] | bytes[1] << 8)));
        for (size_t i = 2; i + 1 < bytes.size() && !valid.empty(); i += 2)
            valid[bytes[i] % valid.size()] ^= bytes[i + 1];
        bytes = valid;
        bits.assign(out.GetBitBuffer(), out.GetBitBuffer() + (out.GetContentBits() + 7) / 8);
        bitCount = out.GetContentBits();
    }
    if (bytes.size() > size_t(PACKET_BYTES)) return 0;
    QvMemPacket in(PACKET_BYTES, QvMemPacket::MAX_BITS);
    if (!in.LoadData(bytes.data(), int32_t(bytes.size()), bits.data(), bitCount)) return 0;

    CGameCreature* reader = MakeReader(writer);
    if (!reader) return 0;
    (void)Fingerprint(reader);   // writing clears a drop list's from-network mark once
    (void)Fingerprint(g_pCarriedPet);
    const std::vector<uint8_t> before = Fingerprint(reader);
    const std::vector<uint8_t> petBefore = Fingerprint(g_pCarriedPet);
    Form(reader, &in, sync);
    if (in.IsError()) {
        if (Fingerprint(reader) != before) qv_fuzz::Fail("npc forms fuzz", "a failed read changed the reader");
        if (Fingerprint(g_pCarriedPet) != petBefore)
            qv_fuzz::Fail("npc forms fuzz", "a failed user form changed the pet it carries");
    }
    g_pClient->DestroyObject(reader, true);
    return 0;
}
