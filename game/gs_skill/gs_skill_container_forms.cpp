// The container's byte forms: the user's stored record ("skill", "effect",
// "skillcd", each read on its own so one missing section never empties the
// others), the network form and the synchronised effect list. A record naming
// an id without a row is dropped (logged) and the read goes on. The network
// form and the effect list are read whole before the container takes them.
#include "gs_skill_container.h"
#include "gs_skill_host.h"
#include "gs_skill_system.h"
#include "qv_dict.h"
#include "qv_mem_block.h"
#include "qv_mem_packet.h"

#include <algorithm>
#include <vector>

using qv_base::QvMemPacket;

namespace {

bool Reading(const QvMemPacket* packet) { return packet->GetMode() == QvMemPacket::MODE_READ; }

// The count of a section; a count the rest of the packet cannot hold (each
// record takes at least minBytes) fails the read.
bool SerializeCount(QvMemPacket* packet, uint16_t& count, int32_t minBytes) {
    packet->Serialize(count);
    if (packet->IsError()) return false;
    // A count of 100 with records of at least 3 bytes needs 300 bytes; with 200 left the read
    // fails before a single record is created.
    if (Reading(packet) && int64_t(count) * minBytes > packet->GetByteLimit() - packet->GetBytePos()) {
        ReleaseLogError("[CSkillContainer] count %u over the %d bytes left\n", unsigned(count),
                        packet->GetByteLimit() - packet->GetBytePos());
        packet->SetError();
        return false;
    }
    return true;
}

}  // namespace

// The packet is made on first use and kept for later saves. The dict is touched last, so a failing
// section leaves whatever was stored under the key as it was.
bool CSkillContainer::WriteSection(qv_base::QvDict* dict, const char* key,
                                   bool (CSkillContainer::*body)(QvMemPacket*), const char* error) {
    if (!m_pSavePacket) m_pSavePacket = std::make_unique<QvMemPacket>(SAVE_PACKET_BYTES, SAVE_PACKET_BITS);
    QvMemPacket& packet = *m_pSavePacket;
    packet.BeginWrite();
    // ReadSection takes this byte off before it calls the same body, so it has to stay first.
    uint8_t version = 1;
    packet.Serialize(version);
    if (!(this->*body)(&packet) || packet.IsError()) {
        ReleaseLogError("%s", error);
        return false;
    }
    std::vector<uint8_t> flat(size_t(packet.GetBufferSize()));
    int32_t size = int32_t(flat.size());
    if (!packet.SaveToBuffer(flat.data(), size)) {
        ReleaseLogError("%s", error);
        return false;
    }
    dict->GetOrAdd(key)->SetBlob(flat.data(), size);
    return true;
}

// Stops at the first section that fails. Those written before it stay in the dict, so after false
// it can hold new and old sections side by side.
bool CSkillContainer::Save(qv_base::QvDict* dict) {
    if (!dict) return false;
    return WriteSection(dict, "skill", &CSkillContainer::SerializeSkills,
                        "[CSkillContainer::Save] Skill Serialize Error!\n") &&
           WriteSection(dict, "effect", &CSkillContainer::SerializeStoredEffects,
                        "[CSkillContainer::Save] Effect Serialize Error!\n") &&
           WriteSection(dict, "skillcd", &CSkillContainer::SerializeCooldowns,
                        "[CSkillContainer::Save] Skill CD Serialize Error!\n");
}

// The body reads straight into the container: when it fails midway, the records taken before the
// bad one remain.
bool CSkillContainer::ReadSection(qv_base::QvDict* dict, const char* key, bool (CSkillContainer::*body)(QvMemPacket*),
                                  const char* error) {
    qv_base::QvDictValue* value = dict->Get(key);
    const void* data = nullptr;
    int32_t length = 0;
    if (!value || !value->GetBinary(&data, &length) || !data || length <= 0) return true;   // absent: nothing stored
    QvMemPacket packet;
    if (!packet.LoadFromBuffer(data, length)) {
        ReleaseLogError("%s", error);
        return false;
    }
    uint8_t version = 0;
    packet.Serialize(version);
    if (!(this->*body)(&packet) || packet.IsError()) {
        ReleaseLogError("%s", error);
        return false;
    }
    return true;
}

bool CSkillContainer::Load(qv_base::QvDict* dict) {
    if (!dict) return false;
    // Cooldown types first: a skill added by "skill" takes its type's stored end.
    bool ok = ReadSection(dict, "skillcd", &CSkillContainer::SerializeCooldowns,
                          "[CSkillContainer::Load] Skill CD Serialize Error!\n");
    // The call stands left of the && so that it runs even after an earlier section failed; the
    // other way round, bad cooldowns would cost the user the skills.
    ok = ReadSection(dict, "skill", &CSkillContainer::SerializeSkills, "[CSkillContainer::Load] Skill Serialize Error!\n") &&
         ok;
    ok = ReadSection(dict, "effect", &CSkillContainer::SerializeStoredEffects,
                     "[CSkillContainer::Load] Effect Serialize Error!\n") &&
         ok;
    return ok;
}

// Writing follows the saved-source counters, not m_Skills, so a skill held only through unsaved
// sources is not stored. Each id is written once, without its number of sources.
bool CSkillContainer::SerializeSkills(QvMemPacket* packet) {
    if (Reading(packet)) {
        uint16_t count = 0;
        if (!SerializeCount(packet, count, 3)) return false;
        for (uint16_t i = 0; i < count; ++i) {
            CSkillInstance* skill = System().CreateSkillFromDatabase(packet);
            if (!skill) {
                if (packet->IsError()) return false;
                continue;   // an id without a row: dropped
            }
            if (!AddSkill(&skill, true)) delete skill;
        }
        return !packet->IsError();
    }
    uint16_t count = uint16_t(m_SkillCounter_Save.size());
    packet->Serialize(count);
    for (const auto& [id, sources] : m_SkillCounter_Save) {
        if (CSkillInstance* held = GetSkill(id)) {
            held->SerializeDatabase(packet);
        } else {
            // The count is already in the packet, so a counted id without an instance still needs
            // a record; without it the reader would take the bytes that follow for a skill.
            CSkillInstance fresh(uint16_t(id), 1, nullptr);
            fresh.SerializeDatabase(packet);
        }
    }
    return !packet->IsError();
}

// Loaded effects pass the same checks as new ones. AddEffectInstance refuses an effect that
// already has a release, so they enter the list without one, and none is started here.
bool CSkillContainer::SerializeStoredEffects(QvMemPacket* packet) {
    if (Reading(packet)) {
        uint16_t count = 0;
        if (!SerializeCount(packet, count, 4)) return false;
        for (uint16_t i = 0; i < count; ++i) {
            CEffectInstance* effect = System().CreateEffectFromDatabase(packet);
            if (!effect) {
                if (packet->IsError()) return false;
                continue;
            }
            // Rider effects are written with the rest but dropped on reading. Whatever was not
            // added, duplicates included, is still owned here and must be freed.
            if (effect->GetClass()->m_Type == EFF_TYPE_RIDER || AddEffectInstance(effect, 1) != EEffectAdd::Added)
                delete effect;
        }
        return !packet->IsError();
    }
    uint16_t count = uint16_t(std::min<size_t>(m_Effects.size(), UINT16_MAX));
    packet->Serialize(count);
    for (uint16_t i = 0; i < count; ++i) m_Effects[i]->SerializeDatabase(packet);
    return !packet->IsError();
}

// In memory an end is a millisecond tick; the stored form is a time in seconds, so the time
// between save and load counts. With 10500 ms left at second 1000, 1010 is stored; loading at
// second 1004 gives an end 6000 ms from the current tick.
bool CSkillContainer::SerializeCooldowns(QvMemPacket* packet) {
    const uint32_t nowMs = Now();
    const int64_t nowSeconds = System().NowSeconds();
    if (Reading(packet)) {
        uint16_t count = 0;
        if (!SerializeCount(packet, count, 8)) return false;
        for (uint16_t i = 0; i < count; ++i) {
            int32_t key = 0, seconds = 0;
            packet->Serialize(key);
            packet->Serialize(seconds);
            if (packet->IsError()) return false;
            // Ends already reached are dropped, among them the 0 written for a cooldown that had
            // run out.
            if (int64_t(seconds) > nowSeconds)
                m_TypeCooldowns[key] = uint32_t((int64_t(seconds) - nowSeconds) * 1000) + nowMs;
        }
        return true;
    }
    uint16_t count = uint16_t(std::min<size_t>(m_TypeCooldowns.size(), UINT16_MAX));
    packet->Serialize(count);
    uint16_t written = 0;
    for (const auto& [key, end] : m_TypeCooldowns) {
        if (written++ == count) break;
        int32_t k = key;
        // Signed, so that an end in the past comes out negative instead of huge. Such entries are
        // still written, because the count covers the whole map. Parts of a second are lost: 900
        // ms left is stored as the current second.
        const int32_t left = int32_t(end - nowMs);
        int32_t seconds = left > 0 ? int32_t(left / 1000 + nowSeconds) : 0;
        packet->Serialize(k);
        packet->Serialize(seconds);
    }
    return !packet->IsError();
}

namespace {
// Reads aside and applies only a whole form; the record is reused by every
// read (main thread only), so its lists keep their room.
SSkillFormAside& ReadAside() {
    // Serialize and SerializeEffects share this one record. Code that runs while a form is being
    // applied, such as an event listener, must not read another form, since that would empty the
    // lists being walked.
    static SSkillFormAside aside;
    return aside;
}
}  // namespace

// Being static, it takes the system from GetSkillSystem, which must exist by then. After false,
// out may still hold the records read before the error, and the caller clears it.
bool CSkillContainer::ReadNetForm(QvMemPacket* packet, SSkillFormAside& out) {
    out.Clear();
    CGsSkill& system = *GetSkillSystem();
    uint16_t count = 0;
    if (!SerializeCount(packet, count, 3)) return false;
    for (uint16_t i = 0; i < count; ++i) {
        std::unique_ptr<CSkillInstance> skill(system.CreateSkillFromNet(packet));
        // Tested before the null check: with the error set, a missing instance means a broken
        // packet; without it, just an unknown id.
        if (packet->IsError()) return false;
        if (skill) out.m_Skills.push_back(std::move(skill));   // none: an id without a row, dropped
    }
    if (!SerializeCount(packet, count, 3)) return false;
    for (uint16_t i = 0; i < count; ++i) {
        std::unique_ptr<CEffectInstance> effect(system.CreateEffectFromNet(packet));
        if (packet->IsError()) return false;
        if (effect) out.m_Effects.push_back(std::move(effect));
    }
    // The smallest record is the two-byte skill id plus the modifier's FORM_BYTES.
    if (!SerializeCount(packet, count, 2 + SSkillModifier::FORM_BYTES)) return false;
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t skillId = 0;
        packet->Serialize(skillId);
        SSkillModifier record;
        if (!record.Serialize(packet)) {
            packet->SetError();
            return false;
        }
        out.m_Modifiers.emplace_back(skillId, record);
    }
    return !packet->IsError();
}

// Skills go in as unsaved sources, so SerializeSkills does not store them on this account.
void CSkillContainer::ApplyNetForm(SSkillFormAside& aside) {
    for (std::unique_ptr<CSkillInstance>& held : aside.m_Skills) {
        // Ownership has to leave the aside record before the add: AddSkill may keep or delete the
        // instance, and a unique_ptr still holding it would free it a second time.
        CSkillInstance* skill = held.release();
        if (!AddSkill(&skill, false)) delete skill;
    }
    for (std::unique_ptr<CEffectInstance>& held : aside.m_Effects) {
        CEffectInstance* effect = held.release();
        if (AddEffectInstance(effect, 1) != EEffectAdd::Added) delete effect;
    }
    // Relies on GetSkillModifier giving a record for any id, as the result is written through
    // directly. The values read replace the held ones as a whole.
    for (const auto& [skillId, record] : aside.m_Modifiers) *GetSkillModifier(skillId) = record;
    aside.Clear();
}

// The one-byte count allows at most 255 records. The packet is checked after each, so a short one
// ends the read at the first record it cannot fill.
bool CSkillContainer::ReadEffectList(QvMemPacket* packet, SSkillFormAside& out) {
    out.Clear();
    uint8_t count = 0;
    packet->Serialize(count);
    if (packet->IsError()) return false;
    CGsSkill& system = *GetSkillSystem();
    for (uint8_t i = 0; i < count; ++i) {
        std::unique_ptr<CEffectInstance> effect(system.CreateEffectFromNet(packet));
        if (packet->IsError()) return false;
        if (effect) out.m_Effects.push_back(std::move(effect));
    }
    return true;
}

// Adds first and removes afterwards. With 5 and 7 held and a list of 7 and 9, 9 is added, 7 stays
// and 5 is removed; if the row of 7 overlays its type, the new copy takes the place of the held
// one.
void CSkillContainer::ApplyEffectList(SSkillFormAside& aside) {
    uint16_t seen[256];   // the count is one byte
    int32_t seenCount = 0;
    for (std::unique_ptr<CEffectInstance>& held : aside.m_Effects) {
        CEffectInstance* effect = held.release();
        // Noted before the add, after which the instance may be freed, and noted whatever the
        // result, so that a held effect whose copy was turned away is not taken for stale.
        if (seenCount < 256) seen[seenCount++] = effect->GetId();
        // An effect already present stays as it is; the copy is freed.
        if (AddEffectInstance(effect, 1) != EEffectAdd::Added) delete effect;
    }
    aside.Clear();
    // Ids are gathered first because RemoveEffect changes the list being walked. One call removes
    // at most 256; others wait for a later list.
    uint16_t stale[256];
    int32_t staleCount = 0;
    for (const std::unique_ptr<CEffectInstance>& effect : m_Effects)
        if (std::find(seen, seen + seenCount, effect->GetId()) == seen + seenCount && staleCount < 256)
            stale[staleCount++] = effect->GetId();
    for (int32_t i = 0; i < staleCount; ++i) (void)RemoveEffect(stale[i]);
}

// The sections written here must keep the order and field widths that ReadNetForm expects. Reading
// changes the container only after all three sections proved good.
bool CSkillContainer::Serialize(QvMemPacket* packet) {
    if (Reading(packet)) {
        SSkillFormAside& aside = ReadAside();
        if (!ReadNetForm(packet, aside)) {
            aside.Clear();
            return false;
        }
        ApplyNetForm(aside);
        return true;
    }
    uint16_t count = uint16_t(std::min<size_t>(m_Skills.size(), UINT16_MAX));
    packet->Serialize(count);
    for (const auto& [id, skill] : m_Skills)
        if (skill) skill->SerializeNet(packet);
    count = uint16_t(std::min<size_t>(m_Effects.size(), UINT16_MAX));
    packet->Serialize(count);
    for (uint16_t i = 0; i < count; ++i) m_Effects[i]->SerializeNet(packet);
    count = uint16_t(std::min<size_t>(m_Modifiers.size(), UINT16_MAX));
    packet->Serialize(count);
    for (const auto& [id, record] : m_Modifiers) {
        // Narrowed to the 16 bits that ReadNetForm reads for the id.
        uint16_t skillId = uint16_t(id);
        packet->Serialize(skillId);
        record->Serialize(packet);
    }
    return !packet->IsError();
}

// The brief records are read back by the same CreateEffectFromNet as the full network ones, so a
// change to either layout has to stay readable by it.
bool CSkillContainer::SerializeEffects(QvMemPacket* packet) {
    if (Reading(packet)) {
        SSkillFormAside& aside = ReadAside();
        if (!ReadEffectList(packet, aside)) {
            aside.Clear();
            return false;
        }
        ApplyEffectList(aside);
        return true;
    }
    // The count goes out before the records, so the shown effects are counted first, and both
    // walks must use the same test or count and records would disagree. An effect without a class
    // counts as shown. Of 300 shown effects the first 255 in list order are sent.
    int32_t shown = 0;
    for (const std::unique_ptr<CEffectInstance>& effect : m_Effects)
        if (!effect->GetClass() || !effect->GetClass()->m_bHide) ++shown;
    uint8_t count = uint8_t(std::min(shown, 255));   // the count is one byte
    packet->Serialize(count);
    uint8_t written = 0;
    for (const std::unique_ptr<CEffectInstance>& effect : m_Effects) {
        if (written == count) break;
        if (effect->GetClass() && effect->GetClass()->m_bHide) continue;
        effect->SerializeBrief(packet);
        ++written;
    }
    return !packet->IsError();
}
