// Every sync command named and printed field by field, for the network
// decoder: the commands' own readers parse them, so what the decoder shows is
// what the client reads. The object model's forms inside a command (view
// records) are read into a world of the describer's own.
#include "gs_sync_commands.h"
#include "gs_sync_formats.h"

#include "game_creature.h"
#include "game_world.h"
#include "gs_npc.h"
#include "interactive.h"
#include "object_action.h"
#include "qv_mem_packet.h"

#include <cstdio>
#include <string>
#include <vector>

using qv_base::QvMemPacket;

namespace {

// Gathers name and value pairs in the order they are read. It holds only a pointer, so the
// caller's list has to outlive it. Nothing is ever taken back: entries added before a read fails
// stay in the list.
class CFields {
public:
    explicit CFields(std::vector<SGsRecordField>* out) : m_pOut(out) {}
    void Add(std::string name, std::string value) { m_pOut->push_back({std::move(name), std::move(value)}); }
    // Integers of each width widen to long long here, so a uint8_t of 65 prints as "65" and not as
    // the letter A, and a uint32_t above 2147483647 stays positive.
    void Add(std::string name, long long value) { Add(std::move(name), std::to_string(value)); }

private:
    std::vector<SGsRecordField>* m_pOut;
};

// The %g form keeps six significant digits and drops trailing zeros: 12.50 gives "12.5", 1234567
// gives "1.23457e+06". The text is for reading, not for getting the exact float back.
std::string Float(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(v));
    return text;
}

// Control bytes, quotes, backslashes and 0x7F become \xNN, so a tab prints as \x09 and a quote
// inside the text cannot be taken for its end. Bytes from 0x80 up pass unchanged, which keeps
// multi-byte text whole.
std::string Quote(const std::string& text) {
    std::string out = "\"";
    // The loop variable has to be unsigned: as a signed char, a byte from 0x80 up would be
    // negative, fall under the 0x20 test and be escaped.
    for (unsigned char c : text) {
        if (c < 0x20 || c == '"' || c == '\\' || c == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// A base of 100, an add of 20 and a rate of 5 print as "100+20x5%". The parts are shown side by
// side and no total is worked out.
std::string Triple(const SAttrValue& v) {
    return std::to_string(v.m_nBase) + "+" + std::to_string(v.m_nAdd) + "x" + std::to_string(v.m_sRate) + "%";
}

int32_t DescribeBytesLeft(const QvMemPacket* p) { return p->GetByteLimit() - p->GetBytePos(); }

// One creature-in-view record read into the describer's world.
bool DescribeViewRecord(CGameWorld& world, QvMemPacket* packet, const std::string& prefix, CFields& f) {
    bool created = false, dialogue = false;
    // With null as the local user no creature matches it, so flags and synced state are read after
    // the header of every record. The short form that ends at the header is never expected here.
    CGameCreature* creature = GsSyncReadCreatureInViewHead(&world, packet, nullptr, &created, &dialogue);
    if (creature == nullptr) return false;
    f.Add(prefix + "class", creature->GetClassType()->GetName());
    f.Add(prefix + "id", creature->GetId());
    const qv_base::QvVector3& pos = creature->GetPos();
    f.Add(prefix + "name", Quote(creature->GetAttr().Name));
    f.Add(prefix + "position", std::to_string(int(pos.x)) + "," + std::to_string(int(pos.y)));
    f.Add(prefix + "level", creature->GetAttr().Level);
    // The next fields exist on NPCs only. The drop count and the master's name are left out, not
    // printed as empty, when there is no drop list or the NPC is not a user's pet.
    if (const auto* npc = dynamic_cast<const CGameNpc*>(creature)) {
        f.Add(prefix + "npc", npc->GetNpcId());
        if (npc->GetDropList() != nullptr) f.Add(prefix + "drops", npc->GetDropList()->m_nItemCount);
        if (npc->IsUserPet()) f.Add(prefix + "master", Quote(npc->GetPetFields().m_strMasterName));
    }
    f.Add(prefix + "dialogue", dialogue ? 1 : 0);
    // The dialogue entries lie between the head and the action. They are not printed, but they
    // must still be consumed, or the action below would be read from the middle of them.
    if (dialogue) {
        CInteractive* interactive = creature->GetInteractive(true);
        if (interactive == nullptr || !interactive->Serialize(packet, 0, false)) return false;
    }
    // The action closes the record, and its type can be shown only after this read has filled the
    // creature's action object.
    if (!GsSyncReadCreatureAction(packet, creature)) return false;
    f.Add(prefix + "action", creature->GetObjectAction()->GetActionType());
    return true;
}

// The head gives the id and the mask, and each mask bit then decides whether its part is printed.
// The result of reading the parts is kept until the end, so a record cut short still lists what
// its mask names, and the false result tells the caller not to rely on those values.
bool DescribeRare(QvMemPacket* packet, CFields& f) {
    SGsRareShowAttrib v;
    if (!GsSyncReadRareShowAttribHead(packet, &v)) return false;
    f.Add("id", v.m_nId);
    char mask[8];
    // Four padded hex digits keep the columns even: a mask of 0x12 prints as "0x0012", six
    // characters and the closing zero, which fit the eight bytes.
    std::snprintf(mask, sizeof mask, "0x%04X", unsigned(v.m_wMask));
    f.Add("mask", mask);
    const bool ok = GsSyncReadRareShowAttribParts(packet, &v);
    const uint16_t m = v.m_wMask;
    if (m & GS_RARE_MOVE_SPEED) f.Add("move speed", Triple(v.m_MoveSpeed));
    if (m & GS_RARE_SECOND_TRIPLE) f.Add("second triple", Triple(v.m_Second));
    if (m & GS_RARE_NAME) f.Add("name", Quote(v.m_strName));
    if (m & GS_RARE_VALUE) f.Add("value", v.m_dwValue);
    if (m & GS_RARE_BOSS_MASTER) {
        f.Add("link kind", v.m_wLinkKind);
        // Kind 1 links to a boss and prints a second NPC value as well; kind 2 links to a master
        // and has no such value. For other kinds just the kind itself is listed.
        if (v.m_wLinkKind == 1 || v.m_wLinkKind == 2) {
            f.Add(v.m_wLinkKind == 1 ? "boss" : "master", v.m_nLinkId);
            f.Add("npc value", v.m_dwNpcValue);
            f.Add("npc flag", v.m_cNpcFlag);
            if (v.m_wLinkKind == 1) f.Add("npc value 2", v.m_dwNpcValue2);
        }
    }
    if (m & GS_RARE_GUILD) {
        f.Add("guild", Quote(v.m_strGuild));
        f.Add("guild 2", Quote(v.m_strGuild2));
        f.Add("guild rank", v.m_cGuildRank);
        f.Add("gcontrib", v.m_dwGuildContrib);
    }
    if (m & GS_RARE_USER_FLAG) f.Add("user flag", v.m_cUserFlag);
    if (m & GS_RARE_DUNGEON) {
        f.Add("dungeon", v.m_nDungeonId);
        f.Add("dungeon flag", v.m_cDungeonFlag);
    }
    return ok;
}

// Each case reads its body first and prints afterwards, so a body refused by its reader adds no
// half-filled fields. Cases that read in several steps keep the fields of the steps that
// succeeded.
bool DescribeBody(uint16_t command, QvMemPacket* packet, CFields& f) {
    int32_t id = 0;
    switch (command) {
    case GS_SYNC_USER_ENTER_SCENE: {
        SGsEnterScene v;
        if (!GsSyncReadEnterScene(packet, &v)) return false;
        f.Add("scene object", v.m_nSceneObjectId);
        f.Add("flags", v.m_cFlags);
        f.Add("scene", v.m_nSceneId);
        f.Add("name", Quote(v.m_strSceneName));
        f.Add("position", Float(v.m_fX) + "," + Float(v.m_fY) + "," + Float(v.m_fZ));
        return true;
    }
    case GS_SYNC_GRID_ENTER:
    case GS_SYNC_GRID_CHANGED: {
        // An enter command holds one record and no count, so the 1 stays. Only the changed command
        // starts with a count, which may be 0.
        int32_t count = 1;
        if (command == GS_SYNC_GRID_CHANGED) {
            if (!GsSyncReadGridCount(packet, &count)) return false;
            f.Add("count", count);
        }
        CGameWorld world;
        // The class ids that records may carry are allowed one by one, and this has to be done
        // before the first record is read into the world.
        for (uint16_t classId : {1005, 1006, 1008, 1009, 1010, 1011, 1012}) world.AllowWireClass(classId);
        bool ok = true;
        // Records carry no length, so after a failed one the start of the next is unknown and the
        // loop ends. Names get an index in a changed command, even for a single record: "[0]
        // name", "[1] name". An enter command prints plain "name".
        for (int32_t i = 0; i < count && ok; ++i)
            ok = DescribeViewRecord(world, packet, count > 1 || command == GS_SYNC_GRID_CHANGED
                                                       ? "[" + std::to_string(i) + "] "
                                                       : std::string(),
                                    f);
        // Failure leaves the loop through ok and not by a return, so the world is shut down on
        // both outcomes.
        world.Shutdown();
        return ok;
    }
    case GS_SYNC_GRID_LEAVE: {
        std::vector<int32_t> ids;
        if (!GsSyncReadGridLeave(packet, &ids)) return false;
        f.Add("count", int32_t(ids.size()));
        for (size_t i = 0; i < ids.size(); ++i) f.Add("[" + std::to_string(i) + "] id", ids[i]);
        return true;
    }
    case GS_SYNC_EQUIPMENT_CHANGED:
    case GS_SYNC_BUFFER_CHANGED:
    case GS_SYNC_MODEL_CHANGED:
        // The form behind the id is the creature's own (its class decides it).
        if (!GsSyncReadObjectId(packet, &id)) return false;
        f.Add("id", id);
        f.Add(command == GS_SYNC_EQUIPMENT_CHANGED ? "equipment form"
              : command == GS_SYNC_BUFFER_CHANGED  ? "effects form"
                                                   : "model form",
              std::to_string(DescribeBytesLeft(packet)) + " bytes");
        // The size is printed above, before this read moves the position and changes what is left.
        // The form is then consumed as raw bytes, and an empty one is accepted without a read.
        if (DescribeBytesLeft(packet) > 0) {
            std::vector<uint8_t> form(size_t(DescribeBytesLeft(packet)));
            return packet->ReadData(form.data(), int32_t(form.size()));
        }
        return true;
    case GS_SYNC_SHOW_ATTRIB_CHANGED: {
        SGsShowAttrib v;
        if (!GsSyncReadShowAttrib(packet, &v)) return false;
        f.Add("id", v.m_nId);
        f.Add("hp percent", v.m_cHpPercent);
        f.Add("second percent", v.m_cSecondPercent);
        f.Add("attribute", v.m_cAttribId);
        return true;
    }
    case GS_SYNC_USER_LEAVE_SCENE:
        if (!GsSyncReadObjectId(packet, &id)) return false;
        f.Add("id", id);
        return true;
    case GS_SYNC_RARE_SHOW_ATTRIB_CHANGED: return DescribeRare(packet, f);
    case GS_SYNC_WALK_BLOCK: {
        SGsWalkBlock v;
        if (!GsSyncReadWalkBlock(packet, &v)) return false;
        int32_t blocked = 0;
        // The sum equals the number of blocked cells as long as each cell holds 0 or 1: cells 1,
        // 0, 1, 1 give 3.
        for (uint8_t cell : v.m_cells) blocked += cell;
        f.Add("x", v.m_nX);
        f.Add("y", v.m_nY);
        f.Add("n", v.m_sN);
        f.Add("cells", int32_t(v.m_cells.size()));
        f.Add("blocked", blocked);
        return true;
    }
    case GS_SYNC_UPDATE_CREDIT: {
        std::vector<SGsCredit> v;
        if (!GsSyncReadCredits(packet, &v)) return false;
        f.Add("count", int32_t(v.size()));
        // The credit's id becomes part of the field name, so id 7 is listed as "credit 7" with its
        // value beside it.
        for (const SGsCredit& c : v) f.Add("credit " + std::to_string(c.m_wId), c.m_dwValue);
        return true;
    }
    case GS_SYNC_UPDATE_PET_DATA: {
        SGsPetIds ids;
        if (!GsSyncReadPetIds(packet, &ids)) return false;
        f.Add("combat pet", ids.m_nCombatId);
        f.Add("non-combat pet", ids.m_nNoncombatId);
        // The client reads a pet's data only for a pet it has; the decoder
        // reads it behind a flag of 1 of a pet id that is not 0.
        for (int32_t i = 0; i < 2; ++i) {
            const char* which = i == 0 ? "combat" : "non-combat";
            uint8_t flag = 0;
            if (!GsGetU8(packet, &flag)) return false;
            f.Add(std::string(which) + " data", flag);
            // Skipping one pet goes on to the other's flag. With combat id 0, non-combat id 12 and
            // both flags 1, the first flag is followed directly by the second, and only then comes
            // pet data.
            if (flag != 1 || (i == 0 ? ids.m_nCombatId : ids.m_nNoncombatId) == 0) continue;
            SGsPetData data;
            if (!GsSyncReadPetData(packet, &data)) return false;
            f.Add(std::string(which) + " pet", "mode " + std::to_string(data.m_cMode) + " kind " +
                                                   std::to_string(data.m_nKind) + " enjoy " +
                                                   std::to_string(data.m_nEnjoy) + " close " +
                                                   std::to_string(data.m_nClose));
        }
        return true;
    }
    case GS_SYNC_USER_ENTER_ECTYPE: {
        uint16_t value = 0;
        int32_t dungeon = 0;
        if (!GsSyncReadEnterEctype(packet, &value, &dungeon)) return false;
        f.Add("value", value);
        f.Add("dungeon", dungeon);
        return true;
    }
    // Nothing is read or added, so success with an empty list is the full description of this
    // command.
    case GS_SYNC_USER_LEAVE_ECTYPE: return true;
    case GS_SYNC_WAR_AREA_STATE_UPDATE: {
        std::vector<uint32_t> v;
        if (!GsSyncReadWarAreas(packet, &v)) return false;
        f.Add("count", int32_t(v.size()));
        for (size_t i = 0; i < v.size(); ++i) f.Add("[" + std::to_string(i) + "]", v[i]);
        return true;
    }
    case GS_SYNC_STALL_STATE_CHANGED: {
        uint8_t state = 0;
        if (!GsSyncReadIdByte(packet, &id, &state)) return false;
        f.Add("id", id);
        f.Add("state", state);
        return true;
    }
    case GS_SYNC_STALL_SLOGAN_CHANGED: {
        std::string slogan;
        if (!GsSyncReadIdString(packet, &id, &slogan)) return false;
        f.Add("id", id);
        f.Add("slogan", Quote(slogan));
        return true;
    }
    case GS_SYNC_CRE_SET_BINDER: {
        int32_t binder = 0;
        if (!GsSyncReadIdInt(packet, &id, &binder)) return false;
        f.Add("id", id);
        f.Add("binder", binder);
        return true;
    }
    case GS_SYNC_CRE_SCALE_CHANGED: {
        if (!GsSyncReadObjectId(packet, &id)) return false;
        f.Add("id", id);
        // The scale follows only for a creature the receiver knows.
        if (DescribeBytesLeft(packet) == 0) return true;
        float scale = 0;
        if (!GsGetF32(packet, &scale)) return false;
        f.Add("scale", Float(scale));
        return true;
    }
    case GS_SYNC_CREATURE_SET_POSITION: {
        float x = 0, y = 0;
        uint8_t stop = 0;
        if (!GsSyncReadSetPosition(packet, &id, &x, &y, &stop)) return false;
        f.Add("id", id);
        f.Add("position", Float(x) + "," + Float(y));
        f.Add("stop", stop);
        return true;
    }
    // A command that has a name but no case above ends here: false, with no fields.
    default: return false;
    }
}

}  // namespace

// The packet must stand at the command's body, past the system and command ids. Fields are
// appended without clearing the list. The packet's error is tested last, because a read deeper
// down may have failed without its result reaching the case.
bool GsSyncDescribeCommand(uint16_t command, QvMemPacket* packet, std::vector<SGsRecordField>* fields) {
    if (packet == nullptr || fields == nullptr || GsSyncCommandName(command) == nullptr) return false;
    CFields f(fields);
    return DescribeBody(command, packet, f) && !packet->IsError();
}
