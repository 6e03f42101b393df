// The creature's packet forms: full, sync and attribute change. A read keeps
// what it reads aside (the view fields in place, with their old values kept;
// skills, effects, bags, equipment and texts in one record reused by every
// read) and commits only when the whole form was read without error.
#include "game_creature.h"

#include "creature_equipments.h"

#include "game_formula.h"
#include "game_world.h"
#include "gs_item_containers.h"
#include "gs_skill_container.h"
#include "qv_log.h"
#include "qv_math.h"
#include "qv_mem_packet.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

using qv_base::QvMemPacket;

namespace {
constexpr uint8_t STATE_IN_BATTLE = 1;
constexpr uint8_t STATE_DEAD = 2;

bool Reading(const QvMemPacket* packet) { return packet->GetMode() == QvMemPacket::MODE_READ; }

void LogRefused(const char* form, const QvMemPacket* packet, int32_t id) {
    qv_base::qvLogBaseError("creature %d: %s form refused at byte %d of %d, bit %d of %d\n", id, form,
                            packet->GetBytePos(), packet->GetByteLimit(), packet->GetBitPos(),
                            packet->GetBitLimit());
}

// What a read keeps aside until the whole form has read. One record serves
// every read (main thread only; no read starts while another commits), so a
// read allocates nothing for itself and the lists and texts keep their room.
// Its holders belong to no creature and have no owner rules, so filling them
// changes no creature; they are empty between reads.
struct SCreatureFormAside {
    SCreatureAttr view;   // the view fields as they were, restored when a read fails
    SCreatureAttr attr;   // the record an attribute change is read into
    std::string home;
    std::string bossName;
    SSkillFormAside skills;
    CItemContainer items{nullptr, nullptr};
    CCreatureWornEquipments worn{nullptr, nullptr};

    SCreatureFormAside() { worn.SetNotify(false); }
    // Frees what a read left in the holders.
    void Drop() {
        skills.Clear();
        items.Destroy();
        worn.UnequipAll(true, false, 0);
    }
};

SCreatureFormAside& FormAside() {
    static SCreatureFormAside aside;
    return aside;
}

void SerializeBool(QvMemPacket* packet, bool& value) {
    uint8_t byte = value ? 1 : 0;
    packet->Serialize(byte);
    value = byte != 0;
}
}  // namespace

void CGameCreature::SerializeState(QvMemPacket* packet, SCreatureAttr& attr, qv_base::QvVector3& pos,
                                   qv_base::QvVector3& dir, uint8_t& flags) {
    packet->Serialize(pos.x);
    packet->Serialize(pos.y);
    uint8_t direction = Reading(packet) ? 0 : qv_base::qvmDirection16(dir);
    packet->Serialize(direction);
    if (Reading(packet)) {
        // Sixteen directions; a larger index is no direction the writer makes.
        if (direction > 15) packet->SetError();
        qv_base::qvmDirectionVector16(dir, direction);
    }
    bool inBattle = (flags & STATE_IN_BATTLE) != 0, dead = (flags & STATE_DEAD) != 0;
    SerializeBool(packet, inBattle);
    SerializeBool(packet, dead);
    flags = uint8_t((inBattle ? STATE_IN_BATTLE : 0) | (dead ? STATE_DEAD : 0));
    attr.SerializeView(packet);
}

void CGameCreature::SerializeBoss(QvMemPacket* packet, int32_t& bossId, std::string& bossName) {
    packet->Serialize(bossId);
    packet->SerializeString(bossName);
}

void CGameCreature::ApplyBoss(int32_t bossId, const std::string& bossName) {
    CGameCreature* boss = bossId != 0 ? FindInWorld(bossId) : nullptr;
    if (boss == this || (boss && !CanServe(boss))) boss = nullptr;
    LinkBoss(boss);
    m_strBossName = bossName;
}

void CGameCreature::SerializeFull(QvMemPacket* packet, int32_t flags) {
    const bool reading = Reading(packet);
    SCreatureFormAside& aside = FormAside();
    if (reading && (flags & 1)) aside.view.CopyViewFields(m_Attr);
    qv_base::QvVector3 pos = m_vPos, dir = m_vDir;
    uint8_t state = uint8_t((m_bInBattle ? STATE_IN_BATTLE : 0) | (m_bDead ? STATE_DEAD : 0));
    uint8_t scale = EncodeScaleByte(m_fScale);
    int16_t model = int16_t(GetModelId());
    if (flags & 1) {
        SerializeState(packet, m_Attr, pos, dir, state);
        packet->Serialize(scale);
    }
    if (flags & 8) packet->Serialize(model);

    bool diePk = m_bDiePk, dieMur = m_bDieMur, dieDungeon = m_bDieDungeon;
    int32_t dungeonId = m_nDungeonId, bossId = m_nBossId;
    uint8_t camp = m_cDungeonCamp;
    // Read, the skills, bags and equipment go aside; the creature takes them
    // only when the whole form has read.
    bool skillsRead = false, itemsRead = false, wornRead = false;
    if (flags == FULL_ALL) {
        if (!reading) {
            aside.home = m_strHome;
            aside.bossName = m_pBoss ? m_pBoss->GetAttr().Name : std::string();
        }
        uint32_t present = m_pSkills ? 1 : 0;
        packet->SerializeBits(&present, 1);
        if (present && !packet->IsError()) {
            skillsRead = reading;
            if (reading) (void)CSkillContainer::ReadNetForm(packet, aside.skills);
            else m_pSkills->Serialize(packet);
        }
        present = m_pItems ? 1 : 0;
        packet->SerializeBits(&present, 1);
        if (present && !packet->IsError()) {
            itemsRead = reading;
            if (reading) aside.items.Serialize(packet);
            else m_pItems->Serialize(packet);
        }
        present = m_pEquipments ? 1 : 0;
        packet->SerializeBits(&present, 1);
        if (present && !packet->IsError()) {
            wornRead = reading;
            if (reading) aside.worn.Serialize(packet);
            else m_pEquipments->Serialize(packet);
        }
        packet->SerializeString(aside.home);
        SerializeBool(packet, diePk);
        SerializeBool(packet, dieMur);
        SerializeBool(packet, dieDungeon);
        packet->Serialize(dungeonId);
        packet->Serialize(camp);
        SerializeBoss(packet, bossId, aside.bossName);
    }
    if (!reading) return;
    if (packet->IsError()) {
        if (flags & 1) m_Attr.CopyViewFields(aside.view);
        aside.Drop();
        LogRefused("full", packet, GetId());
        return;
    }
    if ((skillsRead || itemsRead || wornRead) && (!m_pSkills || !m_pItems || !m_pEquipments)) CreateContainers();
    if (skillsRead) m_pSkills->ApplyNetForm(aside.skills);
    if (itemsRead) {
        // The form's bags replace the creature's; the old ones are freed with the holder's.
        m_pItems->SwapBags(aside.items);
        aside.items.Destroy();
    }
    if (wornRead) {
        // Into the creature's own equipment, which tells of each item as a read in place would.
        m_pEquipments->UnequipAll(true, false, 0);
        for (int32_t slot = 0; slot < CCreatureEquipments::SLOT_COUNT; ++slot) {
            std::unique_ptr<CItemInstance> item;
            if (aside.worn.Unequip(slot, false, false, 0, &item) && !m_pEquipments->Equip(item, slot, false, 0))
                GetItemSystem()->DeleteItem(item);
        }
    }
    if (flags & 1) {
        m_vPos.x = pos.x;
        m_vPos.y = pos.y;
        m_vDir = dir;
        m_bInBattle = (state & STATE_IN_BATTLE) != 0;
        m_bDead = (state & STATE_DEAD) != 0;
        m_fScale = DecodeScaleByte(scale);
    }
    if (flags & 8) (void)SetModel(model);
    if (flags == FULL_ALL) {
        m_strHome.swap(aside.home);
        m_bDiePk = diePk;
        m_bDieMur = dieMur;
        m_bDieDungeon = dieDungeon;
        m_nDungeonId = dungeonId;
        m_cDungeonCamp = camp;
        ApplyBoss(bossId, aside.bossName);
    }
}

void CGameCreature::SerializeSync(QvMemPacket* packet, int32_t flags) {
    const bool reading = Reading(packet);
    SCreatureFormAside& aside = FormAside();
    if (reading && (flags & SYNC_STATE)) aside.view.CopyViewFields(m_Attr);
    qv_base::QvVector3 pos = m_vPos, dir = m_vDir;
    uint8_t state = uint8_t((m_bInBattle ? STATE_IN_BATTLE : 0) | (m_bDead ? STATE_DEAD : 0));
    uint8_t scale = EncodeScaleByte(m_fScale);
    int16_t model = int16_t(GetModelId());
    int32_t dungeonId = m_nDungeonId;
    uint8_t camp = m_cDungeonCamp;
    if (flags & SYNC_STATE) {
        SerializeState(packet, m_Attr, pos, dir, state);
        uint32_t inDungeon = dungeonId != 0 ? 1 : 0;
        packet->SerializeBits(&inDungeon, 1);
        if (inDungeon) {
            packet->Serialize(dungeonId);
            packet->Serialize(camp);
        } else {
            dungeonId = 0;
        }
        packet->Serialize(scale);
    }
    if (flags & SYNC_MODEL) packet->Serialize(model);
    if (!reading && (flags & (SYNC_EQUIP | SYNC_EFFECTS)) && (!m_pEquipments || !m_pSkills)) CreateContainers();
    // The brief equipment and the effect list are read aside and applied once the whole form has read.
    bool briefRead = false, effectsRead = false;
    int32_t briefSlots = 0;
    if ((flags & SYNC_EQUIP) && !packet->IsError()) {
        if (reading) {
            if (packet->GetBytePos() < packet->GetByteLimit())
                briefSlots = int8_t(packet->GetBuffer()[packet->GetBytePos()]);
            briefRead = true;
            aside.worn.SerializeBrief(packet);
        } else {
            m_pEquipments->SerializeBrief(packet);
        }
    }
    if ((flags & SYNC_EFFECTS) && !packet->IsError()) {
        if (reading) {
            effectsRead = true;
            (void)CSkillContainer::ReadEffectList(packet, aside.skills);
        } else {
            m_pSkills->SerializeEffects(packet);
        }
    }
    int32_t bossId = m_nBossId;
    if (!reading) aside.bossName = m_pBoss ? m_pBoss->GetAttr().Name : std::string();
    if (flags & 0xF) SerializeBoss(packet, bossId, aside.bossName);
    if (!reading) return;
    if (packet->IsError()) {
        if (flags & SYNC_STATE) m_Attr.CopyViewFields(aside.view);
        aside.Drop();
        LogRefused("sync", packet, GetId());
        return;
    }
    if ((briefRead || effectsRead) && (!m_pEquipments || !m_pSkills)) CreateContainers();
    for (int32_t slot = 0; briefRead && slot < std::min(briefSlots, CCreatureEquipments::SLOT_COUNT); ++slot) {
        std::unique_ptr<CItemInstance> item;
        if (aside.worn.Unequip(slot, false, false, 0, &item)) {
            if (!m_pEquipments->Equip(item, slot, false, 0)) GetItemSystem()->DeleteItem(item);
        } else if (m_pEquipments->GetEquipment(slot)) {
            m_pEquipments->Unequip(slot, true, true, 0);
        }
    }
    aside.worn.UnequipAll(true, false, 0);
    if (effectsRead) m_pSkills->ApplyEffectList(aside.skills);
    if (flags & SYNC_STATE) {
        m_vPos.x = pos.x;
        m_vPos.y = pos.y;
        m_vDir = dir;
        m_bInBattle = (state & STATE_IN_BATTLE) != 0;
        m_bDead = (state & STATE_DEAD) != 0;
        m_nDungeonId = dungeonId;
        if (dungeonId != 0) m_cDungeonCamp = camp;
        m_fScale = DecodeScaleByte(scale);
    }
    if (flags & SYNC_MODEL) (void)SetModel(model);
    if (flags & 0xF) ApplyBoss(bossId, aside.bossName);
}

bool CGameCreature::SerializeAttrChange(QvMemPacket* packet) {
    if (!Reading(packet)) {
        uint32_t changed = m_Attr.DiffersFrom(m_LastSentAttr) ? 1 : 0;
        packet->SerializeBits(&changed, 1);
        if (changed) m_Attr.SerializeDiff(packet, m_LastSentAttr);
        m_LastSentAttr = m_Attr;
        return changed != 0;
    }
    uint32_t changed = 0;
    packet->SerializeBits(&changed, 1);
    if (changed) {
        // Read into the kept record, swapped in whole: the texts keep their room on both sides.
        SCreatureAttr& attr = FormAside().attr;
        attr = m_Attr;
        attr.SerializeDiff(packet, m_LastSentAttr);
        if (packet->IsError()) {
            LogRefused("attribute change", packet, GetId());
            return false;
        }
        std::swap(m_Attr, attr);
    } else if (packet->IsError()) {
        LogRefused("attribute change", packet, GetId());
        return false;
    }
    m_LastSentAttr = m_Attr;
    return changed != 0;
}
