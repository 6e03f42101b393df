// Reads the pet forms from arbitrary bytes: the pet list, the puppet, one pet
// record, and a pet's full information (the pet update message). Input: a
// byte that picks the form (low 2 bits), then the form's bytes. A read that
// fails must leave the pet data or the pet exactly as it was; one that
// succeeds must hold its rates in range and write back what reads the same.
#include "gs_npc.h"
#include "qv_fuzz_fail.h"
#include "qv_mem_packet.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using qv_base::QvMemPacket;

std::vector<uint8_t> Written(bool (*write)(QvMemPacket*, void*), void* object) {
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    if (!write(&packet, object)) qv_fuzz::Fail("pet forms fuzz", "a writer failed");
    return {packet.GetBuffer(), packet.GetBuffer() + packet.GetContentBytes()};
}

bool WritePets(QvMemPacket* p, void* o) { return static_cast<SUserPetData*>(o)->WritePets(p); }
bool WritePuppet(QvMemPacket* p, void* o) { return static_cast<SUserPetData*>(o)->WritePuppet(p); }
bool WriteRecord(QvMemPacket* p, void* o) { return static_cast<SPetRecord*>(o)->Serialize(p); }
bool WriteInfo(QvMemPacket* p, void* o) { return static_cast<CGameNpc*>(o)->WriteNpcInfo(p); }

SUserPetData StartingData() {
    SUserPetData data;
    data.m_Pets[1].m_nSlotId = 2;
    data.m_Pets[1].m_attr.Name = "Old";
    data.m_Pets[1].m_nEnjoyRate = 12;
    data.m_Puppet.m_nSlotId = 77;
    data.m_Puppet.m_wCloseRate = 9;
    return data;
}

void CheckRates(const SPetRecord& r) {
    if (r.m_nEnjoyRate < 0 || r.m_nEnjoyRate > PET_ENJOY_MAX || r.m_wCloseRate < 0 || r.m_wCloseRate > PET_CLOSE_MAX)
        qv_fuzz::Fail("pet forms fuzz", "a rate out of range was taken");
    if (r.m_attr.Name.size() > PET_NAME_MAX_BYTES) qv_fuzz::Fail("pet forms fuzz", "an over-long name was taken");
}

// Reads bytes with read; a failure must change nothing (by the writer's
// bytes), a success must write back a form that reads to the same.
template <class T, class Read>
void Exercise(T& object, bool (*write)(QvMemPacket*, void*), Read read, const uint8_t* data, size_t size) {
    const std::vector<uint8_t> before = Written(write, &object);
    QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    if (!in.LoadData(data, int32_t(size), nullptr, 0)) return;
    in.BeginRead();
    if (!read(object, &in)) {
        if (Written(write, &object) != before) qv_fuzz::Fail("pet forms fuzz", "a refused read changed the data");
        return;
    }
    const std::vector<uint8_t> after = Written(write, &object);
    T copy = object;
    QvMemPacket again(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    if (!again.LoadData(after.data(), int32_t(after.size()), nullptr, 0))
        qv_fuzz::Fail("pet forms fuzz", "a written form does not load");
    again.BeginRead();
    if (!read(copy, &again) || Written(write, &copy) != after)
        qv_fuzz::Fail("pet forms fuzz", "a written form does not read back the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 8192) return 0;
    const uint8_t mode = data[0] & 3;
    ++data;
    --size;
    switch (mode) {
    case 0: {
        SUserPetData pets = StartingData();
        Exercise(pets, &WritePets, [](SUserPetData& d, QvMemPacket* p) { return d.ReadPets(p); }, data, size);
        for (const SPetRecord& r : pets.m_Pets) CheckRates(r);
        break;
    }
    case 1: {
        SUserPetData pets = StartingData();
        Exercise(pets, &WritePuppet, [](SUserPetData& d, QvMemPacket* p) { return d.ReadPuppet(p); }, data, size);
        CheckRates(pets.m_Puppet);
        break;
    }
    case 2: {
        SPetRecord record = StartingData().m_Pets[1];
        Exercise(record, &WriteRecord, [](SPetRecord& r, QvMemPacket* p) { return r.Serialize(p); }, data, size);
        CheckRates(record);
        break;
    }
    default: {
        // The pet update message: a pet's full information into an NPC.
        CGameNpc pet;
        pet.SetUserPet(true);
        pet.PetFields().m_strMasterName = "Keeper";
        QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
        if (!in.LoadData(data, int32_t(size), nullptr, 0)) return 0;
        in.BeginRead();
        const bool read = pet.WriteNpcInfo(&in);
        if (pet.GetEnjoy() > PET_ENJOY_MAX || pet.GetClose() < 0 || pet.GetClose() > PET_CLOSE_MAX)
            qv_fuzz::Fail("pet forms fuzz", "a rate out of range was taken");
        if (!read) return 0;
        (void)Written(&WriteInfo, &pet);
        break;
    }
    }
    return 0;
}
