// Feeds arbitrary bytes to the skill readers: the first byte chooses the skill
// or effect form (database, network, brief), a stored section of the user's
// record, the container's network form, the synchronised effect list, or a
// skill or effect table line with its release parameters; the rest is the
// input. What reads as an instance is written back and must read again to the
// same bytes.
#include "gs_skill_container.h"
#include "gs_skill_system.h"
#include "qv_dict.h"
#include "qv_mem_block.h"
#include "qv_mem_packet.h"
#include "qv_table.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    SetReleaseLogCompileErrors(false);
    CGsSkill* system = GetSkillSystem();
    for (uint16_t id : {uint16_t(1), uint16_t(7), uint16_t(0x1234)}) {
        auto row = std::make_unique<CSkillClass>();
        row->ID = id;
        row->SkillMaxLevel = 10;
        system->AddSkillClass(std::move(row));
    }
    for (uint16_t id : {uint16_t(1), uint16_t(2), uint16_t(0x0102)}) {
        auto row = std::make_unique<CEffectClass>();
        row->ID = id;
        row->m_Type = id == 2 ? EFF_TYPE_RIDER : 0;
        system->AddEffectClass(std::move(row));
    }
}

std::vector<uint8_t> Bytes(const qv_base::QvMemPacket& packet) {
    return std::vector<uint8_t>(packet.GetBuffer(), packet.GetBuffer() + packet.GetContentBytes());
}

// Written, read and written again: the second writing equals the first (a
// value the form cannot carry, such as level 0, is normalised by the first read).
template <class Instance, class Form>
std::vector<uint8_t> WriteOf(Instance& instance, Form form) {
    qv_base::QvMemPacket out(4096, 0);
    out.BeginWrite();
    if (!(instance.*form)(&out)) abort();
    return Bytes(out);
}

template <class Instance, class Form>
void RoundTrip(Instance& instance, Form form) {
    std::vector<uint8_t> bytes = WriteOf(instance, form);
    for (int round = 0; round < 2; ++round) {
        qv_base::QvMemPacket in;
        if (!in.LoadData(bytes.data(), int32_t(bytes.size()), nullptr, 0)) abort();
        Instance copy;
        if (!(copy.*form)(&in)) abort();
        std::vector<uint8_t> next = WriteOf(copy, form);
        if (round == 1 && next != bytes) abort();
        bytes = std::move(next);
    }
}

void Instances(const uint8_t* data, size_t size, int form) {
    qv_base::QvMemPacket packet;
    if (!packet.LoadData(data, int32_t(size), nullptr, 0)) return;
    if (form < 2) {
        CSkillInstance skill;
        if (!(form == 0 ? skill.SerializeDatabase(&packet) : skill.SerializeNet(&packet))) return;
        skill.m_dwCDEnd = 0;   // the clock moves between reads
        RoundTrip(skill, form == 0 ? &CSkillInstance::SerializeDatabase : &CSkillInstance::SerializeNet);
        return;
    }
    CEffectInstance effect;
    bool (CEffectInstance::*reader)(qv_base::QvMemPacket*) =
        form == 2 ? &CEffectInstance::SerializeDatabase : form == 3 ? &CEffectInstance::SerializeNet
                                                                    : &CEffectInstance::SerializeBrief;
    if (!(effect.*reader)(&packet)) return;
    effect.m_nRemainTrigger = std::max(effect.m_nRemainTrigger, 0);
    RoundTrip(effect, reader);
}

void Container(const uint8_t* data, size_t size, int form) {
    CSkillContainer skills(nullptr, nullptr);
    if (form < 3) {
        static const char* const KEYS[] = {"skillcd", "skill", "effect"};
        qv_base::QvDict dict;
        dict.GetOrAdd(KEYS[form])->SetBlob(data, int32_t(size));
        if (skills.Load(&dict)) {
            qv_base::QvDict saved;
            if (!skills.Save(&saved)) abort();
        }
    } else {
        qv_base::QvMemPacket packet;
        if (packet.LoadData(data, int32_t(size), nullptr, 0)) {
            if (form == 3) (void)skills.Serialize(&packet);
            else (void)skills.SerializeEffects(&packet);
        }
        qv_base::QvMemPacket out(4096, 0);
        out.BeginWrite();
        (void)skills.Serialize(&out);
    }
    skills.Destroy();
}

void TableLine(const uint8_t* data, size_t size, bool effect) {
    qv_base::QvCsv csv;
    if (!csv.LoadFromText(reinterpret_cast<const char*>(data), size)) return;
    if (effect) {
        CGameResTableEffect table;
        (void)table.LoadCsv(csv, "fuzz.csv", 0, false);
        (void)table.LoadCsv(csv, "fuzz.csv", 1, true);
    } else {
        CGameResTableSkill table;
        (void)table.LoadCsv(csv, "fuzz.csv", 0, false);
        for (const auto& [id, row] : table.GetRows()) (void)row->m_ReleaseParam.IsValid();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Setup();
    const int choice = data[0] % 12;
    ++data;
    --size;
    if (choice < 5) Instances(data, size, choice);
    else if (choice < 10) Container(data, size, choice - 5);
    else TableLine(data, size, choice == 11);
    return 0;
}
