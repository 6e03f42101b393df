// The creature's packet forms: full, sync and attribute change. A read keeps
// what it reads aside (the view fields in place, with their old values kept)
// and commits only when the whole form was read without error.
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

// The view fields as they were before a read, restored when it fails. One
// record reused by every read keeps reads free of large copies.
SCreatureAttr& ViewBackup() {
    static SCreatureAttr backup;
    return backup;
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
    if (reading && (flags & 1)) ViewBackup().CopyViewFields(m_Attr);
    SCreatureAttr& view = m_Attr;
    qv_base::QvVector3 pos = m_vPos, dir = m_vDir;
    uint8_t state = uint8_t((m_bInBattle ? STATE_IN_BATTLE : 0) | (m_bDead ? STATE_DEAD : 0));
    uint8_t scale = EncodeScaleByte(m_fScale);
    int16_t model = int16_t(GetModelId());
    if (flags & 1) {
        SerializeState(packet, view, pos, dir, state);
        packet->Serialize(scale);
    }
    if (flags & 8) packet->Serialize(model);

    std::string home = m_strHome, bossName = m_pBoss ? m_pBoss->GetAttr().Name : std::string();
    bool diePk = m_bDiePk, dieMur = m_bDieMur, dieDungeon = m_bDieDungeon;
    int32_t dungeonId = m_nDungeonId, bossId = m_nBossId;
    uint8_t camp = m_cDungeonCamp;
    // Bags and equipment are read into holders of their own and taken over
    // only when the whole form has read.
    std::unique_ptr<CItemContainer> readItems;
    std::unique_ptr<CCreatureEquipments> readWorn;
    if (flags == FULL_ALL) {
        uint32_t present = m_pSkills ? 1 : 0;
        packet->SerializeBits(&present, 1);
        if (present && !packet->IsError()) {
            if (!m_pSkills) CreateContainers();
            m_pSkills->Serialize(packet);
        }
        present = m_pItems ? 1 : 0;
        packet->SerializeBits(&present, 1);
        if (present && !packet->IsError()) {
            if (!m_pItems) CreateContainers();
            if (reading) {
                readItems = std::make_unique<CItemContainer>(m_pItems->GetSystem(), this);
                readItems->Serialize(packet);
            } else {
                m_pItems->Serialize(packet);
            }
        }
        present = m_pEquipments ? 1 : 0;
        packet->SerializeBits(&present, 1);
        if (present && !packet->IsError()) {
            if (!m_pEquipments) CreateContainers();
            if (reading) {
                // The holder tells of its items as the creature's own equipment would.
                auto worn = std::make_unique<CCreatureWornEquipments>(m_pEquipments->GetSystem(), this);
                worn->SetNotify(m_bEquipNotify);
                readWorn = std::move(worn);
                readWorn->Serialize(packet);
            } else {
                m_pEquipments->Serialize(packet);
            }
        }
        packet->SerializeString(home);
        SerializeBool(packet, diePk);
        SerializeBool(packet, dieMur);
        SerializeBool(packet, dieDungeon);
        packet->Serialize(dungeonId);
        packet->Serialize(camp);
        SerializeBoss(packet, bossId, bossName);
    }
    if (!reading) return;
    if (packet->IsError()) {
        if (flags & 1) m_Attr.CopyViewFields(ViewBackup());
        if (readItems) readItems->Destroy();
        LogRefused("full", packet, GetId());
        return;
    }
    const bool tookHolders = readItems || readWorn;
    if (readItems) {
        m_pItems->Destroy();
        m_pItems = std::move(readItems);
    }
    if (readWorn) {
        m_pEquipments->UnequipAll(true, false, 0);
        m_pEquipments = std::move(readWorn);
    }
    // Holders read aside join the creature: its item owner, the bags' equipment.
    if (tookHolders) CreateContainers();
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
        m_strHome = std::move(home);
        m_bDiePk = diePk;
        m_bDieMur = dieMur;
        m_bDieDungeon = dieDungeon;
        m_nDungeonId = dungeonId;
        m_cDungeonCamp = camp;
        ApplyBoss(bossId, bossName);
    }
}

void CGameCreature::SerializeSync(QvMemPacket* packet, int32_t flags) {
    const bool reading = Reading(packet);
    if (reading && (flags & SYNC_STATE)) ViewBackup().CopyViewFields(m_Attr);
    SCreatureAttr& view = m_Attr;
    qv_base::QvVector3 pos = m_vPos, dir = m_vDir;
    uint8_t state = uint8_t((m_bInBattle ? STATE_IN_BATTLE : 0) | (m_bDead ? STATE_DEAD : 0));
    uint8_t scale = EncodeScaleByte(m_fScale);
    int16_t model = int16_t(GetModelId());
    int32_t dungeonId = m_nDungeonId;
    uint8_t camp = m_cDungeonCamp;
    if (flags & SYNC_STATE) {
        SerializeState(packet, view, pos, dir, state);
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
    // The brief equipment is read aside and applied slot by slot once the whole form has read.
    std::unique_ptr<CCreatureEquipments> readBrief;
    int32_t briefSlots = 0;
    if ((flags & SYNC_EQUIP) && !packet->IsError()) {
        if (!m_pEquipments) CreateContainers();
        if (reading) {
            if (packet->GetBytePos() < packet->GetByteLimit())
                briefSlots = int8_t(packet->GetBuffer()[packet->GetBytePos()]);
            // Quiet: its items tell of themselves when they go into the creature's slots.
            auto brief = std::make_unique<CCreatureWornEquipments>(m_pEquipments->GetSystem(), this);
            brief->SetNotify(false);
            readBrief = std::move(brief);
            readBrief->SerializeBrief(packet);
        } else {
            m_pEquipments->SerializeBrief(packet);
        }
    }
    if ((flags & SYNC_EFFECTS) && !packet->IsError()) {
        if (!m_pSkills) CreateContainers();
        m_pSkills->SerializeEffects(packet);
    }
    int32_t bossId = m_nBossId;
    std::string bossName;
    if (!reading && m_pBoss) bossName = m_pBoss->GetAttr().Name;
    if (flags & 0xF) SerializeBoss(packet, bossId, bossName);
    if (!reading) return;
    if (packet->IsError()) {
        if (flags & SYNC_STATE) m_Attr.CopyViewFields(ViewBackup());
        LogRefused("sync", packet, GetId());
        return;
    }
    for (int32_t slot = 0; readBrief && slot < std::min(briefSlots, CCreatureEquipments::SLOT_COUNT); ++slot) {
        std::unique_ptr<CItemInstance> item;
        if (readBrief->Unequip(slot, false, false, 0, &item)) {
            if (!m_pEquipments->Equip(item, slot, false, 0)) GetItemSystem()->DeleteItem(item);
        } else if (m_pEquipments->GetEquipment(slot)) {
            m_pEquipments->Unequip(slot, true, true, 0);
        }
    }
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
    if (flags & 0xF) ApplyBoss(bossId, bossName);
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
        SCreatureAttr attr = m_Attr;
        attr.SerializeDiff(packet, m_LastSentAttr);
        if (packet->IsError()) {
            LogRefused("attribute change", packet, GetId());
            return false;
        }
        m_Attr = std::move(attr);
    } else if (packet->IsError()) {
        LogRefused("attribute change", packet, GetId());
        return false;
    }
    m_LastSentAttr = m_Attr;
    return changed != 0;
}
