// The shortcut record and entry block from arbitrary bytes. Byte 0 picks:
// even, the rest is a stored record (1024 bytes, zero-padded), read as
// version 1 and 2, with its CRC first made right when bit 1 is set so the
// sections are read too: no read passes the record's own size, no two
// sections yield the same bytes, and a read yields only whole entries of
// types 1, 2 and 4. Odd, the rest is an entry
// block's content: a packed record holds at most the entries present, and
// reads back as the block's skill, item and action entries, in that order.
#include "game_shortcut.h"
#include "qv_fuzz_fail.h"
#include "qv_text_codec.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void CheckTypes(const std::vector<SShortcutEntry>& list) {
    for (const SShortcutEntry& e : list)
        if (e.wType != SHORTCUT_SKILL && e.wType != SHORTCUT_ITEM && e.wType != SHORTCUT_ACTION)
            qv_fuzz::Fail("shortcut fuzz", "a bad type read");
}

void FuzzRecord(uint8_t mode, const uint8_t* data, size_t size) {
    std::vector<uint8_t> record(size_t(SHORTCUT_RECORD_SIZE), 0);
    std::memcpy(record.data(), data, std::min(size, record.size()));
    const size_t used = size_t(record[0] | (record[1] << 8));
    if ((mode & 2) != 0 && used > 8 && used <= record.size()) {
        const uint32_t crc = qv_base::qvCrc32(record.data() + 8, used - 8);
        for (int i = 0; i < 4; ++i) record[size_t(4 + i)] = uint8_t(crc >> (8 * i));
    }
    for (uint16_t version : {uint16_t(1), uint16_t(2)}) {
        std::vector<SShortcutEntry> list;
        const bool read = ReadShortcutRecord(record, version, nullptr, list);
        if (!read && !list.empty()) qv_fuzz::Fail("shortcut fuzz", "a refused record yielded entries");
        // Sections do not share bytes, and each entry takes at least 4 of
        // the record's own past its header.
        if (read && list.size() > (used - size_t(SHORTCUT_HEADER_SIZE)) / 4)
            qv_fuzz::Fail("shortcut fuzz", "more entries than the record holds");
        CheckTypes(list);
    }
}

void FuzzBlock(const uint8_t* data, size_t size) {
    SShortcutRecord record{};
    const int32_t packed = PackShortcutBlock({data, size}, nullptr, record);
    if (packed <= 0) return;
    if (packed >= SHORTCUT_RECORD_SIZE) qv_fuzz::Fail("shortcut fuzz", "a record of 1024 bytes or more");
    std::vector<SShortcutEntry> list;
    if (!ReadShortcutRecord(record, 2, nullptr, list))
        qv_fuzz::Fail("shortcut fuzz", "a packed record does not read back");
    CheckTypes(list);
    // The block's entries of the kept types, in the record's section order.
    const uint16_t count = uint16_t(data[0] | (data[1] << 8));
    std::vector<SShortcutEntry> expected[3];
    for (size_t i = 0, at = 2; i < count && size - at >= size_t(SHORTCUT_ENTRY_SIZE); ++i, at += SHORTCUT_ENTRY_SIZE) {
        const uint16_t position = uint16_t(data[at] | (data[at + 1] << 8));
        const uint16_t type = uint16_t(data[at + 2] | (data[at + 3] << 8));
        uint32_t value = 0, classId = 0;
        std::memcpy(&value, data + at + 4, 4);
        std::memcpy(&classId, data + at + 8, 4);
        if (type == SHORTCUT_SKILL) expected[0].push_back({position, type, uint16_t(value), 0});
        if (type == SHORTCUT_ITEM) expected[1].push_back({position, type, 0, uint16_t(classId)});
        if (type == SHORTCUT_ACTION) expected[2].push_back({position, type, uint16_t(value), 0});
    }
    std::vector<SShortcutEntry> all;
    for (const auto& part : expected) all.insert(all.end(), part.begin(), part.end());
    if (all != list) qv_fuzz::Fail("shortcut fuzz", "a packed block reads back as other entries");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if ((data[0] & 1) == 0) {
        FuzzRecord(data[0], data + 1, size - 1);
    } else {
        FuzzBlock(data + 1, size - 1);
    }
    return 0;
}
