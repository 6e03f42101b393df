#pragma once
// The shortcut bars in transit and at rest. In a packet they are one block: a
// u16 count and 16-byte entries (position, type, value, item class, 0). In the
// user's saved data they are a record of under 1024 bytes: a 32-byte header
// (size, version, CRC-32 of the bytes from offset 8, the section offsets) and
// three sections of skills, items and actions. Items are kept by guid and
// class, since runtime ids die with the world. Version 2 is written; versions
// 1 and 2 are read. Every number is little-endian; a record is read only up
// to its own size, and a block only as far as its whole entries. Main thread only.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace qv_base {
class QvMemPacket;
}
class CGameUser;
class CItemContainer;

constexpr int32_t SHORTCUT_RECORD_SIZE = 1024;
constexpr int32_t SHORTCUT_HEADER_SIZE = 32;
constexpr int32_t SHORTCUT_ENTRY_SIZE = 16;

enum EShortcutType : uint16_t { SHORTCUT_SKILL = 1, SHORTCUT_ITEM = 2, SHORTCUT_ACTION = 4 };

// One entry of the packet form.
struct SShortcutEntry {
    uint16_t wPosition = 0;
    uint16_t wType = 0;
    uint32_t dwValue = 0;     // skill id, item runtime id or action id
    uint32_t dwClassId = 0;   // items only
    bool operator==(const SShortcutEntry&) const = default;
};

constexpr int32_t SHORTCUT_PACK_EMPTY = 0;
constexpr int32_t SHORTCUT_PACK_REFUSED = -1;

using SShortcutRecord = std::array<uint8_t, SHORTCUT_RECORD_SIZE>;

// Reads an entry block into the user's record as version 2. True without a
// change for an empty list; false (record kept) for a missing block or a list
// too large for the record.
bool PackShortcuts(qv_base::QvMemPacket* packet, CGameUser* user);
// The user's record as one entry block; the empty list and false when the
// record cannot be read.
bool WriteShortcutsToPacket(qv_base::QvMemPacket* packet, CGameUser* user);
// A record of that version into entries (appended); false, nothing read, for
// a record of another version, a size outside 33..1023, a wrong CRC or
// sections that share bytes. A section that runs past the record's size is
// read as far as its whole entries go.
bool ReadShortcutsV1(std::vector<SShortcutEntry>& list, const CGameUser* user);
bool ReadShortcutsV2(std::vector<SShortcutEntry>& list, const CGameUser* user);

// The same over bytes: the entry block's content (count and entries) into a
// record (its size answered; SHORTCUT_PACK_EMPTY for an empty list and
// SHORTCUT_PACK_REFUSED for a block under 2 bytes or a list too large, the
// record untouched),
// and a record of a version back into entries. Items are looked up in the
// bags when given.
int32_t PackShortcutBlock(std::span<const uint8_t> block, const CItemContainer* bags, SShortcutRecord& record);
bool ReadShortcutRecord(std::span<const uint8_t> record, uint16_t version, const CItemContainer* bags,
                        std::vector<SShortcutEntry>& list);
// The entry block's content (count and entries) of a list.
std::vector<uint8_t> FormatShortcutBlock(std::span<const SShortcutEntry> list);
