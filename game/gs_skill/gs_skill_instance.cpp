/*
 * Writes and reads single skills, effects and modifier records, with the packet's mode choosing
 * the direction. Skill and effect bodies begin with a mask byte and the id, and the mask says
 * which optional fields follow; the stored forms put a version byte in front. Reading also looks
 * up the id's row, but a missing row is no packet error: the class pointer is then null and the
 * caller has to check it. Cooldown ends are ticks of the system's clock and travel as whole
 * seconds left.
 */
#include "gs_skill_instance.h"

#include "gs_skill_release_action.h"
#include "gs_skill_system.h"
#include "qv_mem_packet.h"

using qv_base::QvMemPacket;

namespace {

// These bits and the field order cooldown, level, experience are part of stored records and
// network packets. Changing either makes existing records unreadable.
constexpr uint8_t SKILL_MASK_CD = 1;
constexpr uint8_t SKILL_MASK_LEVEL = 2;
constexpr uint8_t SKILL_MASK_EXP = 4;
constexpr uint8_t SKILL_DB_VERSION = 2;

constexpr uint8_t EFFECT_MASK_PARAM0 = 1;
constexpr uint8_t EFFECT_MASK_PARAM1 = 2;
constexpr uint8_t EFFECT_MASK_TIME = 4;
constexpr uint8_t EFFECT_MASK_TRIGGER = 8;
constexpr uint8_t EFFECT_DB_VERSION = 1;

bool InstanceReading(const QvMemPacket* packet) { return packet->GetMode() == QvMemPacket::MODE_READ; }

}  // namespace

const CSkillClass* CSkillInstance::GetSkillClass() {
    // Looks the row up on first use and keeps it. An id without a row is searched again at each
    // call, since null also means not looked up yet.
    if (!m_pClass) m_pClass = GetSkillSystem()->FindSkillClass(m_wId);
    return m_pClass;
}

const CSkillClass* CSkillInstance::GetSkillClass() const {
    if (!m_pClass) m_pClass = GetSkillSystem()->FindSkillClass(m_wId);
    return m_pClass;
}

uint16_t CSkillInstance::GetExpToNextLevel(int32_t level) {
    switch (level) {
        case 0:
        case 1: return 300;
        case 2: return 500;
        case 3: return 750;
        case 4: return 1200;
        // From level 5 on: 5 gives 1500, 10 gives 2000. The result fits 16 bits up to level 645.
        default: return uint16_t(level * 100 + 1000);
    }
}

// Needed before reading because a field whose bit is clear is not in the packet: experience would
// otherwise keep the value of the skill held before. The cached row goes too, as the id may
// change.
void CSkillInstance::ClearForRead() {
    m_wId = 0;
    m_cLevel = 0;
    m_wExp = 0;
    m_dwCDEnd = 0;
    m_pClass = nullptr;
}

bool CSkillInstance::SerializeV2(QvMemPacket* packet, uint8_t writeMask) {
    const uint32_t now = GetSkillSystem()->NowMs();
    // When reading, the packet's own mask replaces this value, so readers pass 0.
    uint8_t mask = writeMask;
    packet->Serialize(mask);
    packet->Serialize(m_wId);
    if (InstanceReading(packet)) {
        m_dwCDEnd = 0;
        if (mask & SKILL_MASK_CD) {
            uint32_t seconds = 0;
            packet->Serialize(seconds);
            // 3 seconds become now + 3000. A count of 0 leaves the end at 0, which stands for no
            // cooldown.
            if (seconds != 0) m_dwCDEnd = now + seconds * 1000u;
        }
        // The level when its bit is clear. Writers leave out a level of 0, so such a skill comes
        // back with level 1.
        m_cLevel = 1;
        if (mask & SKILL_MASK_LEVEL) packet->Serialize(m_cLevel);
        if (mask & SKILL_MASK_EXP) packet->Serialize(m_wExp);
        m_pClass = GetSkillSystem()->FindSkillClass(m_wId);
        return !packet->IsError();
    }
    if (mask & SKILL_MASK_CD) {
        // Signed difference: an end that lies behind now (or wrapped) writes 0.
        const int32_t left = int32_t(m_dwCDEnd - now);
        // Rounds down: 2500 ms are written as 2 seconds, and 999 ms as 0, which the reader takes
        // as no cooldown.
        uint32_t seconds = left > 0 ? uint32_t(left) / 1000u : 0;
        packet->Serialize(seconds);
    }
    if (mask & SKILL_MASK_LEVEL) packet->Serialize(m_cLevel);
    if (mask & SKILL_MASK_EXP) packet->Serialize(m_wExp);
    return !packet->IsError();
}

// Reads the older stored body, which is never written here. It has no experience field, so that
// stays at the 0 set by ClearForRead.
bool CSkillInstance::SerializeV1(QvMemPacket* packet) {
    if (!InstanceReading(packet)) return false;
    const uint32_t now = GetSkillSystem()->NowMs();
    uint8_t mask = 0;
    packet->Serialize(mask);
    packet->Serialize(m_wId);
    m_dwCDEnd = 0;
    if (mask & SKILL_MASK_CD) {
        uint32_t seconds = 0;
        packet->Serialize(seconds);
        if (seconds != 0) m_dwCDEnd = now + seconds * 1000u;
    }
    m_cLevel = 1;
    if (mask & SKILL_MASK_LEVEL) packet->Serialize(m_cLevel);
    m_pClass = GetSkillSystem()->FindSkillClass(m_wId);
    return !packet->IsError();
}

bool CSkillInstance::SerializeDatabase(QvMemPacket* packet) {
    if (InstanceReading(packet)) {
        ClearForRead();
        uint8_t version = 0;
        packet->Serialize(version);
        // Checked before the version, so that a packet too short to hold one is not logged as an
        // invalid version.
        if (packet->IsError()) return false;
        if (version == 1) return SerializeV1(packet);
        if (version == 2) return SerializeV2(packet, 0);
        ReleaseLogError("[CSkillInstance::SerializeDatabase] Invalid Skill Version!\n");
        // The length of a record in an unknown layout cannot be told, so the packet is marked
        // failed and nothing is read after it.
        packet->SetError();
        return false;
    }
    uint8_t version = SKILL_DB_VERSION;
    packet->Serialize(version);
    // The cooldown bit is left out because the end is a tick of the running clock and would mean
    // nothing in a later run.
    const uint8_t mask = uint8_t((m_cLevel != 0 ? SKILL_MASK_LEVEL : 0) | (m_wExp != 0 ? SKILL_MASK_EXP : 0));
    return SerializeV2(packet, mask);
}

bool CSkillInstance::SerializeNet(QvMemPacket* packet) {
    if (InstanceReading(packet)) {
        ClearForRead();
        return SerializeV2(packet, 0);
    }
    const uint8_t mask = uint8_t((m_dwCDEnd != 0 ? SKILL_MASK_CD : 0) | (m_cLevel != 0 ? SKILL_MASK_LEVEL : 0) |
                                 (m_wExp != 0 ? SKILL_MASK_EXP : 0));
    return SerializeV2(packet, mask);
}

// Defined here, where CReleaseAction is a complete type, as the unique_ptr needs that to delete
// it.
CEffectInstance::~CEffectInstance() = default;

int32_t CEffectInstance::GetParam(int32_t key) const {
    const auto it = m_Params.find(key);
    // A missing parameter reads as 0, so this alone cannot tell it from one set to 0.
    return it == m_Params.end() ? 0 : it->second;
}

void CEffectInstance::SetRelease(std::unique_ptr<CReleaseAction> release) { m_pRelease = std::move(release); }

void CEffectInstance::Reset() {
    m_wId = 0;
    m_Params.clear();
    m_pClass = nullptr;
    m_pRelease.reset();
    m_nRemainTime = m_nRemainTrigger = m_nCasterId = m_nCasterLevel = m_nResponsibleId = 0;
}

void CEffectInstance::Tick(int32_t ms) {
    if (m_pRelease) m_pRelease->Tick(uint32_t(ms));
}

int32_t CEffectInstance::RemainingTime() const {
    // Without a release or a loading time the effect has no time limit and reports 0. Otherwise a
    // loading time of 3000 with 1200 elapsed gives 1800.
    if (!m_pRelease || m_pRelease->GetLoadingTime() == 0) return 0;
    return int32_t(m_pRelease->GetLoadingTime() - m_pRelease->GetElapsed());
}

uint8_t CEffectInstance::FullMask() const {
    return uint8_t((GetParam(0) != 0 ? EFFECT_MASK_PARAM0 : 0) | (GetParam(1) != 0 ? EFFECT_MASK_PARAM1 : 0) |
                   (m_pRelease && m_pRelease->GetLoadingTime() != 0 ? EFFECT_MASK_TIME : 0) |
                   (m_nRemainTrigger > 0 ? EFFECT_MASK_TRIGGER : 0));
}

bool CEffectInstance::SerializeV1(QvMemPacket* packet, uint8_t writeMask) {
    uint8_t mask = writeMask;
    packet->Serialize(mask);
    packet->Serialize(m_wId);
    if (InstanceReading(packet)) {
        // Parameters whose bit is clear are not entered in the map, so they stay absent instead of
        // becoming 0.
        int32_t value = 0;
        if (mask & EFFECT_MASK_PARAM0) {
            packet->Serialize(value);
            m_Params[0] = value;
        }
        if (mask & EFFECT_MASK_PARAM1) {
            packet->Serialize(value);
            m_Params[1] = value;
        }
        // The time read lands in m_nRemainTime; no release is made here. Writing takes the time
        // from the release instead, so an effect just read writes no time until it has been given
        // one.
        if (mask & EFFECT_MASK_TIME) packet->Serialize(m_nRemainTime);
        if (mask & EFFECT_MASK_TRIGGER) packet->Serialize(m_nRemainTrigger);
        m_pClass = GetSkillSystem()->FindEffectClass(m_wId);
        return !packet->IsError();
    }
    int32_t value = GetParam(0);
    if (mask & EFFECT_MASK_PARAM0) packet->Serialize(value);
    value = GetParam(1);
    if (mask & EFFECT_MASK_PARAM1) packet->Serialize(value);
    value = RemainingTime();
    if (mask & EFFECT_MASK_TIME) packet->Serialize(value);
    if (mask & EFFECT_MASK_TRIGGER) packet->Serialize(m_nRemainTrigger);
    return !packet->IsError();
}

bool CEffectInstance::SerializeDatabase(QvMemPacket* packet) {
    // One call serves both directions: writing sends this value, reading replaces it with the
    // packet's, which is then compared.
    uint8_t version = EFFECT_DB_VERSION;
    packet->Serialize(version);
    if (packet->IsError()) return false;
    if (InstanceReading(packet) && version != EFFECT_DB_VERSION) {
        ReleaseLogError("[CEffectInstance::SerializeDatabase] Invalid Effect Version!\n");
        packet->SetError();
        return false;
    }
    return SerializeV1(packet, InstanceReading(packet) ? 0 : FullMask());
}

bool CEffectInstance::SerializeNet(QvMemPacket* packet) { return SerializeV1(packet, InstanceReading(packet) ? 0 : FullMask()); }

bool CEffectInstance::SerializeBrief(QvMemPacket* packet) {
    // Drops the time and trigger bits. The mask travels with the body, so the common reader needs
    // no word of which form it got.
    return SerializeV1(packet, InstanceReading(packet) ? 0 : uint8_t(FullMask() & (EFFECT_MASK_PARAM0 | EFFECT_MASK_PARAM1)));
}

SSkillModifier& SSkillModifier::operator+=(const SSkillModifier& o) {
    m_nAddCdTime += o.m_nAddCdTime;
    m_nAddPreTime += o.m_nAddPreTime;
    m_nAddLoadingTime += o.m_nAddLoadingTime;
    // Adding two int16 values gives an int, hence the cast back for the four narrow fields.
    m_sAddUseMp = int16_t(m_sAddUseMp + o.m_sAddUseMp);
    m_sAddMaxTargetCount = int16_t(m_sAddMaxTargetCount + o.m_sAddMaxTargetCount);
    m_sAddMaxTargetRange = int16_t(m_sAddMaxTargetRange + o.m_sAddMaxTargetRange);
    m_sAddTargetRadius = int16_t(m_sAddTargetRadius + o.m_sAddTargetRadius);
    m_nAddDamage += o.m_nAddDamage;
    m_fAddCriticalRate += o.m_fAddCriticalRate;
    m_nAddCriticalDamage += o.m_nAddCriticalDamage;
    return *this;
}

// A fixed record without version or mask, so the order and width of the fields are the whole
// format. The same calls read and write, which keeps the two directions in step.
bool SSkillModifier::Serialize(QvMemPacket* packet) {
    packet->Serialize(m_nAddCdTime);
    packet->Serialize(m_nAddPreTime);
    packet->Serialize(m_nAddLoadingTime);
    packet->Serialize(m_sAddUseMp);
    packet->Serialize(m_sAddMaxTargetCount);
    packet->Serialize(m_sAddMaxTargetRange);
    packet->Serialize(m_sAddTargetRadius);
    packet->Serialize(m_nAddDamage);
    packet->Serialize(m_fAddCriticalRate);
    packet->Serialize(m_nAddCriticalDamage);
    return !packet->IsError();
}
