// Reads each partial form of a pet record (command 202's attributes, state
// and brief forms, and a form by its number) from arbitrary bytes into a
// record that holds values. Input: a byte that picks the form (low 2 bits;
// 3 takes the form number from the next byte, so unknown numbers are tried
// too), then the form's bytes. A read that fails must leave the record
// exactly as it was; one that succeeds must hold its rates and name in
// bounds, write back a form that reads to the same record, and the brief
// form must leave the close rate, the experience and the skills' levels.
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

// The whole record as its full form writes it: what "unchanged" compares.
std::vector<uint8_t> Whole(SPetRecord record) {
    QvMemPacket packet(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    if (!record.Serialize(&packet)) qv_fuzz::Fail("pet record forms fuzz", "the full form could not be written");
    return {packet.GetBuffer(), packet.GetBuffer() + packet.GetContentBytes()};
}

SPetRecord Starting() {
    SPetRecord r;
    r.m_nSlotId = 2;
    r.m_nPetId = 0x1122334455667788ull;
    r.m_nNpcId = 8;
    r.m_byState = 1;
    r.m_bySummonable = 1;
    r.m_byMode = 1;
    r.m_nEnjoyRate = 40;
    r.m_wCloseRate = 1234;
    r.m_attr.Name = "Old";
    r.m_attr.Level = 7;
    r.m_attr.Exp = 321;
    r.m_attr.Hp = 90;
    r.m_attr.Energy = 30;
    for (int32_t i = 0; i < PET_SKILL_NUM; ++i) r.m_aSkills[i] = SPetSkill{1000 + i, uint8_t(i & 1), 3 + i};
    return r;
}

bool Read(SPetRecord& record, int32_t form, const uint8_t* data, size_t size) {
    QvMemPacket in(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    if (!in.LoadData(data, int32_t(size), nullptr, 0)) return false;
    in.BeginRead();
    return record.SerializeForm(&in, form);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    int32_t form = data[0] & 3;
    ++data;
    --size;
    if (form == 3) {
        if (size < 1) return 0;
        form = int8_t(data[0]);
        ++data;
        --size;
    }
    const SPetRecord start = Starting();
    const std::vector<uint8_t> before = Whole(start);
    SPetRecord record = start;
    if (!Read(record, form, data, size)) {
        if (Whole(record) != before) qv_fuzz::Fail("pet record forms fuzz", "a refused form changed the record");
        return 0;
    }
    if (form < 0 || form > 2) qv_fuzz::Fail("pet record forms fuzz", "an unknown form number was read");
    if (record.m_nEnjoyRate < 0 || record.m_nEnjoyRate > PET_ENJOY_MAX || record.m_wCloseRate < 0 ||
        record.m_wCloseRate > PET_CLOSE_MAX)
        qv_fuzz::Fail("pet record forms fuzz", "a rate out of range was taken");
    if (record.m_attr.Name.size() > PET_NAME_MAX_BYTES)
        qv_fuzz::Fail("pet record forms fuzz", "an over-long name was taken");
    if (form == 2) {
        if (record.m_wCloseRate != start.m_wCloseRate || record.m_attr.Exp != start.m_attr.Exp)
            qv_fuzz::Fail("pet record forms fuzz", "the brief form changed the close rate or the experience");
        for (int32_t i = 0; i < PET_SKILL_NUM; ++i)
            if (record.m_aSkills[i].m_nLevel != start.m_aSkills[i].m_nLevel)
                qv_fuzz::Fail("pet record forms fuzz", "the brief form changed a skill's level");
    }
    // The same form written back reads, into the starting record, to the same record.
    QvMemPacket out(QvMemPacket::MAX_BYTES, QvMemPacket::MAX_BITS);
    out.BeginWrite();
    SPetRecord written = record;
    if (!written.SerializeForm(&out, form)) qv_fuzz::Fail("pet record forms fuzz", "a form read could not be written");
    SPetRecord again = start;
    if (!Read(again, form, out.GetBuffer(), size_t(out.GetContentBytes())))
        qv_fuzz::Fail("pet record forms fuzz", "a written form does not read");
    if (Whole(again) != Whole(record))
        qv_fuzz::Fail("pet record forms fuzz", "a written form does not read back the same");
    return 0;
}
