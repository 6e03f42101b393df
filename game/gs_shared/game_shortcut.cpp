/*
 * Converts shortcut lists between the packet's entry block and the user's saved record. Packing
 * sorts the entries into skills, items and actions, replaces runtime ids of items by guids, lays
 * out the three sections and seals them with a CRC. Reading checks the header, the CRC and the
 * section bounds before it appends an entry, then looks the items up in the bags again to get
 * their present runtime ids. The functions on CGameUser and QvMemPacket at the end wrap the ones
 * that work on plain bytes.
 */
#include "game_shortcut.h"

#include "game_user.h"
#include "gs_item_containers.h"
#include "gs_item_instance.h"
#include "qv_log.h"
#include "qv_mem_packet.h"
#include "qv_text_codec.h"

#include <algorithm>
#include <cstring>

namespace {

// Header offsets.
constexpr size_t OFF_SIZE = 0, OFF_VERSION = 2, OFF_CRC = 4, OFF_SKILLS = 8, OFF_ITEMS = 10, OFF_ACTIONS = 12,
                 OFF_END = 14, CRC_START = 8;

// Neither reader checks bounds: the caller must know that at + 2 or at + 4 bytes are there.
uint16_t U16(std::span<const uint8_t> bytes, size_t at) { return uint16_t(bytes[at] | (bytes[at + 1] << 8)); }
uint32_t U32(std::span<const uint8_t> bytes, size_t at) {
    // Each byte is widened before the shift, since a byte of 128 or more shifted by 24 would not
    // fit an int.
    return uint32_t(bytes[at]) | (uint32_t(bytes[at + 1]) << 8) | (uint32_t(bytes[at + 2]) << 16) |
           (uint32_t(bytes[at + 3]) << 24);
}
void Put16(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}
void Put32(uint8_t* at, uint32_t value) {
    Put16(at, uint16_t(value));
    Put16(at + 2, uint16_t(value >> 16));
}

// An item as it is saved. A guid of 0 means it was not found in the bags when packed, and reading
// then searches by class.
struct SStoredItem {
    uint16_t position;
    uint64_t guid;
    uint16_t classId;
};
struct SStoredId {
    uint16_t position;
    uint16_t id;
};

void ShortcutError(const char* text, int32_t value) {
    if (qv_base::QvLog* log = qv_base::GetLogger()) log->Error("shortcut record: %s (%d)\n", text, value);
}

// Entry sizes by version: skill, item, action.
size_t EntrySize(uint16_t version, int section) {
    if (section == 1) return 16;
    return version == 1 ? 8 : 4;
}

}  // namespace

// The record is written only once the list is known to fit, so a refused or empty block leaves the
// caller's bytes as they were.
int32_t PackShortcutBlock(std::span<const uint8_t> block, const CItemContainer* bags, SShortcutRecord& record) {
    if (block.size() < 2) return SHORTCUT_PACK_REFUSED;
    const uint16_t count = U16(block, 0);
    if (count == 0 || block.size() == 2) return SHORTCUT_PACK_EMPTY;
    std::vector<SStoredId> skills, actions;
    std::vector<SStoredItem> items;
    size_t at = 2;
    // A count above the entries present keeps the whole entries there are.
    for (uint16_t i = 0; i < count && block.size() - at >= size_t(SHORTCUT_ENTRY_SIZE); ++i, at += SHORTCUT_ENTRY_SIZE) {
        const uint16_t position = U16(block, at), type = U16(block, at + 2);
        const uint32_t value = U32(block, at + 4), classId = U32(block, at + 8);
        // Skill and action ids keep their low 16 bits, as that is what a version 2 entry holds. An
        // entry of a type not named here is dropped.
        if (type == SHORTCUT_SKILL) {
            skills.push_back({position, uint16_t(value)});
        } else if (type == SHORTCUT_ACTION) {
            actions.push_back({position, uint16_t(value)});
        } else if (type == SHORTCUT_ITEM) {
            // The packet names an item by runtime id. When the bags hold it, its own guid and
            // class are stored and the class sent in the packet is ignored.
            const CItemInstance* item = bags ? bags->FindItem(value) : nullptr;
            if (item)
                items.push_back({position, item->m_Guid, item->GetClassId()});
            else
                items.push_back({position, 0, uint16_t(classId)});
        }
    }
    // An item takes four units of 4 bytes, a skill or action one. The sum is two bytes more than
    // the sections fill: one skill and one item give 5 * 4 + 40 = 60, while the sections end at
    // 58. The limit is 245 units (1020 bytes), so 61 items fit and 62, at 1032, are refused.
    const size_t size = (skills.size() + 4 * items.size() + actions.size()) * 4 + 40;
    if (size >= size_t(SHORTCUT_RECORD_SIZE)) {
        ShortcutError("list too large for the record, old record kept", int32_t(size));
        return SHORTCUT_PACK_REFUSED;
    }
    // Bytes not written below, such as the rest of the header, the gaps in item entries and the
    // last two bytes, must be zero, because those from offset 8 on go into the CRC.
    record.fill(0);
    uint8_t* out = record.data();
    size_t pos = SHORTCUT_HEADER_SIZE;
    Put16(out + OFF_SKILLS, uint16_t(pos));
    Put16(out + pos, uint16_t(skills.size()));
    pos += 2;
    for (const SStoredId& s : skills) {
        Put16(out + pos, s.position);
        Put16(out + pos + 2, s.id);
        pos += 4;
    }
    Put16(out + OFF_ITEMS, uint16_t(pos));
    Put16(out + pos, uint16_t(items.size()));
    pos += 2;
    for (const SStoredItem& s : items) {
        Put16(out + pos, s.position);
        Put32(out + pos + 4, uint32_t(s.guid));
        Put32(out + pos + 8, uint32_t(s.guid >> 32));
        Put16(out + pos + 12, s.classId);
        pos += 16;
    }
    Put16(out + OFF_ACTIONS, uint16_t(pos));
    Put16(out + pos, uint16_t(actions.size()));
    pos += 2;
    for (const SStoredId& s : actions) {
        Put16(out + pos, s.position);
        Put16(out + pos + 2, s.id);
        pos += 4;
    }
    Put16(out + OFF_END, uint16_t(pos));
    Put16(out + OFF_SIZE, uint16_t(size));
    Put16(out + OFF_VERSION, 2);
    // This must come last: the CRC covers the section offsets and the entries. Size and version
    // lie before offset 8 and are not covered.
    Put32(out + OFF_CRC, qv_base::qvCrc32(out + CRC_START, size - CRC_START));
    return int32_t(size);
}

bool ReadShortcutRecord(std::span<const uint8_t> record, uint16_t version, const CItemContainer* bags,
                        std::vector<SShortcutEntry>& list) {
    if (record.size() < size_t(SHORTCUT_HEADER_SIZE)) return false;
    const size_t size = U16(record, OFF_SIZE);
    // The size has to be checked before the CRC, which runs over as many bytes as it states.
    if (size <= size_t(SHORTCUT_HEADER_SIZE) || size >= size_t(SHORTCUT_RECORD_SIZE) || size > record.size()) return false;
    if (U16(record, OFF_VERSION) != version || (version != 1 && version != 2)) return false;
    if (qv_base::qvCrc32(record.data() + CRC_START, size - CRC_START) != U32(record, OFF_CRC)) return false;
    record = record.first(size);   // nothing past the record's own size is read
    const size_t starts[3] = {U16(record, OFF_SKILLS), U16(record, OFF_ITEMS), U16(record, OFF_ACTIONS)};
    const uint16_t types[3] = {SHORTCUT_SKILL, SHORTCUT_ITEM, SHORTCUT_ACTION};
    // The bytes each section takes: its count and entries, cut short at the
    // record's end. A damaged record whose sections share bytes would read the
    // same bytes twice, as entries of two kinds: it is refused whole.
    size_t ends[3] = {0, 0, 0};
    for (int section = 0; section < 3; ++section) {
        const size_t at = starts[section];
        if (at < size_t(SHORTCUT_HEADER_SIZE) || at + 2 > size) continue;
        ends[section] = std::min(size, at + 2 + size_t(U16(record, at)) * EntrySize(version, section));
        for (int other = 0; other < section; ++other) {
            // Sections are half-open ranges and may touch: two version 2 skills at 32 end at 32 +
            // 2 + 8 = 42, and items may start at 42 but not at 41.
            if (ends[other] != 0 && at < ends[other] && starts[other] < ends[section]) {
                ShortcutError("sections overlap, record refused", int32_t(at));
                return false;
            }
        }
    }
    // Entries are appended in a second pass, so a record refused for an overlap adds nothing to
    // the list.
    for (int section = 0; section < 3; ++section) {
        if (ends[section] == 0) continue;
        size_t at = starts[section];
        const uint16_t count = U16(record, at);
        at += 2;
        const size_t entry = EntrySize(version, section);
        for (uint16_t i = 0; i < count && at + entry <= size; ++i, at += entry) {
            SShortcutEntry out;
            out.wPosition = U16(record, at);
            out.wType = types[section];
            if (section == 1) {
                const uint32_t low = U32(record, at + 4), high = U32(record, at + 8);
                out.dwClassId = U16(record, at + 12);
                // An item with a guid is searched by guid alone, without falling back to its
                // class. If it is not found, the entry stays in the list with value 0 and its
                // class.
                const CItemInstance* item = nullptr;
                if (bags)
                    item = (low | high) != 0 ? bags->FindItemByGuid(low, high)
                                             : bags->FindItemByClassId(int32_t(out.dwClassId));
                out.dwValue = item ? item->m_RuntimeId : 0;
            } else {
                out.dwValue = version == 1 ? U32(record, at + 4) : U16(record, at + 2);
            }
            list.push_back(out);
        }
    }
    return true;
}

std::vector<uint8_t> FormatShortcutBlock(std::span<const SShortcutEntry> list) {
    // The zero fill supplies the last four bytes of each entry. An empty list gives a block of two
    // zero bytes.
    std::vector<uint8_t> block(2 + list.size() * size_t(SHORTCUT_ENTRY_SIZE), 0);
    Put16(block.data(), uint16_t(list.size()));
    uint8_t* at = block.data() + 2;
    for (const SShortcutEntry& e : list) {
        Put16(at, e.wPosition);
        Put16(at + 2, e.wType);
        Put32(at + 4, e.dwValue);
        Put32(at + 8, e.dwClassId);
        at += SHORTCUT_ENTRY_SIZE;
    }
    return block;
}

bool PackShortcuts(qv_base::QvMemPacket* packet, CGameUser* user) {
    if (!packet || !user) return false;
    const void* data = nullptr;
    int32_t length = 0;
    // The length is tested before the cast to size_t below, which would turn a negative one into a
    // huge size.
    if (!packet->ReadBlock(data, length) || length < 2) return false;
    SShortcutRecord record{};
    const int32_t size =
        PackShortcutBlock({static_cast<const uint8_t*>(data), size_t(length)}, user->GetItems(), record);
    if (size == SHORTCUT_PACK_EMPTY) return true;   // the old record stays
    if (size == SHORTCUT_PACK_REFUSED) return false;
    return user->SetShortcut(record.data(), size);
}

bool ReadShortcutsV1(std::vector<SShortcutEntry>& list, const CGameUser* user) {
    // The span covers the full 1024 bytes, so the user's buffer must be that long whatever size
    // the record states.
    return user && ReadShortcutRecord({user->GetShortcut(), size_t(SHORTCUT_RECORD_SIZE)}, 1, user->GetItems(), list);
}

bool ReadShortcutsV2(std::vector<SShortcutEntry>& list, const CGameUser* user) {
    return user && ReadShortcutRecord({user->GetShortcut(), size_t(SHORTCUT_RECORD_SIZE)}, 2, user->GetItems(), list);
}

bool WriteShortcutsToPacket(qv_base::QvMemPacket* packet, CGameUser* user) {
    if (!packet) return false;
    std::vector<SShortcutEntry> list;
    bool read = false;
    // A stated size of 32 or less, such as 0, means there is nothing to read and skips the
    // readers.
    if (user && U16({user->GetShortcut(), 2}, 0) > SHORTCUT_HEADER_SIZE) {
        const uint16_t version = U16({user->GetShortcut(), 4}, OFF_VERSION);
        read = version == 1 ? ReadShortcutsV1(list, user) : version == 2 ? ReadShortcutsV2(list, user) : false;
    }
    if (!read) list.clear();
    // The block is written even without a user or a readable record, so whoever reads the packet
    // still finds a count, then 0.
    const std::vector<uint8_t> block = FormatShortcutBlock(list);
    packet->WriteBlock(block.data(), int32_t(block.size()));
    return read;
}
