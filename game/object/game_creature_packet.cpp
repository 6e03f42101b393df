// The creature's packet forms: full, sync and attribute change. A read keeps
// what it reads aside (the view fields in place, with their old values kept;
// skills, effects, bags, equipment, texts and values in a record reused by
// every read), has the derived classes read their parts aside too, and
// commits only when the whole form was read without error.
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

void SerializeBool(QvMemPacket* packet, bool& value) {
    uint8_t byte = value ? 1 : 0;
    packet->Serialize(byte);
    value = byte != 0;
}
}  // namespace

// What a read keeps aside until the whole form, every layer's part included,
// has read. Records are kept (main thread only), so a read allocates nothing
// for itself and the lists and texts keep their room. Its holders belong to
// no creature and have no owner rules, so filling them changes no creature;
// they are empty between reads.
struct SCreatureFormAside {
    SCreatureAttr view;   // the view fields as they were, restored when a read fails
    SCreatureAttr attr;   // the record an attribute change is read into
    std::string home;
    std::string bossName;
    SSkillFormAside skills;
    CItemContainer items{nullptr, nullptr};
    CCreatureWornEquipments worn{nullptr, nullptr};
    qv_base::QvVector3 pos{0, 0, 0}, dir{0, 0, 0};
    uint8_t state = 0, scale = 0, camp = 0;
    int16_t model = 0;
    bool diePk = false, dieMur = false, dieDungeon = false;
    int32_t dungeonId = 0, bossId = 0, briefSlots = 0;
    bool skillsRead = false, itemsRead = false, wornRead = false, briefRead = false, effectsRead = false;

    SCreatureFormAside() { worn.SetNotify(false); }
    // Frees what a read left in the holders.
    void Drop() {
        skills.Clear();
        items.Destroy();
        worn.UnequipAll(true, false, 0);
    }
};

namespace {
// Reads nest at most once (a user's full form carries its combat pet's, and
// an NPC's carries none), so two records serve every read; a read takes the
// first one no open read holds.
constexpr int32_t FORM_DEPTH = 2;
int32_t g_nOpenReads = 0;

SCreatureFormAside& FormAside(int32_t depth) {
    static SCreatureFormAside asides[FORM_DEPTH];
    return asides[depth];
}
// Writes and attribute changes have a record of their own: an object may be
// written while a read is taken in (by a listener to what the read changes),
// and must not overwrite what that read still holds.
SCreatureFormAside& LoneAside() {
    static SCreatureFormAside aside;
    return aside;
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
    if (Reading(packet)) {
        ReadForm(packet, EForm::Full, flags);
        return;
    }
    SerializeFullPart(packet, flags, LoneAside());
    (void)SerializeFormPart(packet, EForm::Full, flags);
}

void CGameCreature::SerializeSync(QvMemPacket* packet, int32_t flags) {
    if (Reading(packet)) {
        ReadForm(packet, EForm::Sync, flags);
        return;
    }
    SerializeSyncPart(packet, flags, LoneAside());
    (void)SerializeFormPart(packet, EForm::Sync, flags);
}

void CGameCreature::ReadForm(QvMemPacket* packet, EForm form, int32_t flags) {
    const char* name = form == EForm::Full ? "full" : "sync";
    if (g_nOpenReads >= FORM_DEPTH) {
        // Deeper than any form nests: refused rather than sharing an open read's record.
        packet->SetError();
        LogRefused(name, packet, GetId());
        return;
    }
    SCreatureFormAside& aside = FormAside(g_nOpenReads++);
    const bool state = form == EForm::Full ? (flags & 1) != 0 : (flags & SYNC_STATE) != 0;
    if (state) aside.view.CopyViewFields(m_Attr);
    if (form == EForm::Full) SerializeFullPart(packet, flags, aside);
    else SerializeSyncPart(packet, flags, aside);
    const bool whole = !packet->IsError() && SerializeFormPart(packet, form, flags) && !packet->IsError();
    if (!whole) {
        packet->SetError();   // a layer that refused its part fails the form as a whole
        if (state) m_Attr.CopyViewFields(aside.view);
        aside.Drop();
        DropFormPart(form, flags);
        --g_nOpenReads;
        LogRefused(name, packet, GetId());
        return;
    }
    if (form == EForm::Full) ApplyFullPart(flags, aside);
    else ApplySyncPart(flags, aside);
    ApplyFormPart(form, flags);
    --g_nOpenReads;
}

void CGameCreature::SerializeFullPart(QvMemPacket* packet, int32_t flags, SCreatureFormAside& aside) {
    const bool reading = Reading(packet);
    aside.pos = m_vPos;
    aside.dir = m_vDir;
    aside.state = uint8_t((m_bInBattle ? STATE_IN_BATTLE : 0) | (m_bDead ? STATE_DEAD : 0));
    aside.scale = EncodeScaleByte(m_fScale);
    aside.model = int16_t(GetModelId());
    if (flags & 1) {
        SerializeState(packet, m_Attr, aside.pos, aside.dir, aside.state);
        packet->Serialize(aside.scale);
    }
    if (flags & 8) packet->Serialize(aside.model);

    aside.diePk = m_bDiePk;
    aside.dieMur = m_bDieMur;
    aside.dieDungeon = m_bDieDungeon;
    aside.dungeonId = m_nDungeonId;
    aside.bossId = m_nBossId;
    aside.camp = m_cDungeonCamp;
    // Read, the skills, bags and equipment go aside; the creature takes them
    // only when the whole form has read.
    aside.skillsRead = aside.itemsRead = aside.wornRead = false;
    if (flags != FULL_ALL) return;
    if (!reading) {
        aside.home = m_strHome;
        aside.bossName = m_pBoss ? m_pBoss->GetAttr().Name : std::string();
    }
    uint32_t present = m_pSkills ? 1 : 0;
    packet->SerializeBits(&present, 1);
    if (present && !packet->IsError()) {
        aside.skillsRead = reading;
        if (reading) (void)CSkillContainer::ReadNetForm(packet, aside.skills);
        else m_pSkills->Serialize(packet);
    }
    present = m_pItems ? 1 : 0;
    packet->SerializeBits(&present, 1);
    if (present && !packet->IsError()) {
        aside.itemsRead = reading;
        if (reading) aside.items.Serialize(packet);
        else m_pItems->Serialize(packet);
    }
    present = m_pEquipments ? 1 : 0;
    packet->SerializeBits(&present, 1);
    if (present && !packet->IsError()) {
        aside.wornRead = reading;
        if (reading) aside.worn.Serialize(packet);
        else m_pEquipments->Serialize(packet);
    }
    packet->SerializeString(aside.home);
    SerializeBool(packet, aside.diePk);
    SerializeBool(packet, aside.dieMur);
    SerializeBool(packet, aside.dieDungeon);
    packet->Serialize(aside.dungeonId);
    packet->Serialize(aside.camp);
    SerializeBoss(packet, aside.bossId, aside.bossName);
}

void CGameCreature::ApplyFullPart(int32_t flags, SCreatureFormAside& aside) {
    if ((aside.skillsRead || aside.itemsRead || aside.wornRead) && (!m_pSkills || !m_pItems || !m_pEquipments))
        CreateContainers();
    if (aside.skillsRead) m_pSkills->ApplyNetForm(aside.skills);
    if (aside.itemsRead) {
        // The form's bags replace the creature's; the old ones are freed with the holder's.
        m_pItems->SwapBags(aside.items);
        aside.items.Destroy();
    }
    if (aside.wornRead) {
        // Into the creature's own equipment, which tells of each item as a read in place would.
        m_pEquipments->UnequipAll(true, false, 0);
        for (int32_t slot = 0; slot < CCreatureEquipments::SLOT_COUNT; ++slot) {
            std::unique_ptr<CItemInstance> item;
            if (aside.worn.Unequip(slot, false, false, 0, &item) && !m_pEquipments->Equip(item, slot, false, 0))
                GetItemSystem()->DeleteItem(item);
        }
    }
    if (flags & 1) {
        m_vPos.x = aside.pos.x;
        m_vPos.y = aside.pos.y;
        m_vDir = aside.dir;
        m_bInBattle = (aside.state & STATE_IN_BATTLE) != 0;
        m_bDead = (aside.state & STATE_DEAD) != 0;
        m_fScale = DecodeScaleByte(aside.scale);
    }
    if (flags & 8) (void)SetModel(aside.model);
    if (flags == FULL_ALL) {
        m_strHome.swap(aside.home);
        m_bDiePk = aside.diePk;
        m_bDieMur = aside.dieMur;
        m_bDieDungeon = aside.dieDungeon;
        m_nDungeonId = aside.dungeonId;
        m_cDungeonCamp = aside.camp;
        ApplyBoss(aside.bossId, aside.bossName);
    }
}

void CGameCreature::SerializeSyncPart(QvMemPacket* packet, int32_t flags, SCreatureFormAside& aside) {
    const bool reading = Reading(packet);
    aside.pos = m_vPos;
    aside.dir = m_vDir;
    aside.state = uint8_t((m_bInBattle ? STATE_IN_BATTLE : 0) | (m_bDead ? STATE_DEAD : 0));
    aside.scale = EncodeScaleByte(m_fScale);
    aside.model = int16_t(GetModelId());
    aside.dungeonId = m_nDungeonId;
    aside.camp = m_cDungeonCamp;
    if (flags & SYNC_STATE) {
        SerializeState(packet, m_Attr, aside.pos, aside.dir, aside.state);
        uint32_t inDungeon = aside.dungeonId != 0 ? 1 : 0;
        packet->SerializeBits(&inDungeon, 1);
        if (inDungeon) {
            packet->Serialize(aside.dungeonId);
            packet->Serialize(aside.camp);
        } else {
            aside.dungeonId = 0;
        }
        packet->Serialize(aside.scale);
    }
    if (flags & SYNC_MODEL) packet->Serialize(aside.model);
    if (!reading && (flags & (SYNC_EQUIP | SYNC_EFFECTS)) && (!m_pEquipments || !m_pSkills)) CreateContainers();
    // The brief equipment and the effect list are read aside and applied once the whole form has read.
    aside.briefRead = aside.effectsRead = false;
    aside.briefSlots = 0;
    if ((flags & SYNC_EQUIP) && !packet->IsError()) {
        if (reading) {
            if (packet->GetBytePos() < packet->GetByteLimit())
                aside.briefSlots = int8_t(packet->GetBuffer()[packet->GetBytePos()]);
            aside.briefRead = true;
            aside.worn.SerializeBrief(packet);
        } else {
            m_pEquipments->SerializeBrief(packet);
        }
    }
    if ((flags & SYNC_EFFECTS) && !packet->IsError()) {
        if (reading) {
            aside.effectsRead = true;
            (void)CSkillContainer::ReadEffectList(packet, aside.skills);
        } else {
            m_pSkills->SerializeEffects(packet);
        }
    }
    aside.bossId = m_nBossId;
    if (!reading) aside.bossName = m_pBoss ? m_pBoss->GetAttr().Name : std::string();
    if (flags & 0xF) SerializeBoss(packet, aside.bossId, aside.bossName);
}

void CGameCreature::ApplySyncPart(int32_t flags, SCreatureFormAside& aside) {
    if ((aside.briefRead || aside.effectsRead) && (!m_pEquipments || !m_pSkills)) CreateContainers();
    const int32_t slots = std::min(aside.briefSlots, CCreatureEquipments::SLOT_COUNT);
    for (int32_t slot = 0; aside.briefRead && slot < slots; ++slot) {
        std::unique_ptr<CItemInstance> item;
        if (aside.worn.Unequip(slot, false, false, 0, &item)) {
            if (!m_pEquipments->Equip(item, slot, false, 0)) GetItemSystem()->DeleteItem(item);
        } else if (m_pEquipments->GetEquipment(slot)) {
            m_pEquipments->Unequip(slot, true, true, 0);
        }
    }
    aside.worn.UnequipAll(true, false, 0);
    if (aside.effectsRead) m_pSkills->ApplyEffectList(aside.skills);
    if (flags & SYNC_STATE) {
        m_vPos.x = aside.pos.x;
        m_vPos.y = aside.pos.y;
        m_vDir = aside.dir;
        m_bInBattle = (aside.state & STATE_IN_BATTLE) != 0;
        m_bDead = (aside.state & STATE_DEAD) != 0;
        m_nDungeonId = aside.dungeonId;
        if (aside.dungeonId != 0) m_cDungeonCamp = aside.camp;
        m_fScale = DecodeScaleByte(aside.scale);
    }
    if (flags & SYNC_MODEL) (void)SetModel(aside.model);
    if (flags & 0xF) ApplyBoss(aside.bossId, aside.bossName);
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
        SCreatureAttr& attr = LoneAside().attr;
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
