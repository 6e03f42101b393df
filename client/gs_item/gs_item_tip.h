#pragma once
// What callers of the item tooltip (CGsItemClt::BuildItemTip) hand it and
// read of it: the NPC shop's requirement record, the level-preview record the
// section builders save and restore, the tooltip's colours and text sizes,
// and the bounded text helpers every tooltip line goes through. A language
// text is a format only for the typed formatter, never for printf; a line
// longer than its buffer is cut at a whole double-byte character.
#include <cstddef>
#include <cstdint>
#include <string>

// The requirement of an NPC shop row; the shop window builds it for a row
// with a requirement, every other caller passes none.
struct SBusinessNeed {
    int16_t m_ForceId = 0;            // 0: no force requirement
    int32_t m_CreditLevel = 0;        // 0..10
    int32_t m_GuildContribute = 0;    // 0: no guild requirement
};

// What a level preview changed, to be put back: the item's upgrade level,
// the creature's level and the level cap of the slot that holds the item.
struct SLevelPreview {
    uint8_t m_UpgradeLevel = 1;
    int16_t m_CreatureLevel = 0;
    uint8_t m_SlotCap = 0;
};

constexpr uint32_t TIP_COLOR_NORMAL = 0xffe0e0e0u;
constexpr uint32_t TIP_COLOR_UNMET = 0xffe01111u;
constexpr uint32_t TIP_COLOR_SECONDARY = 0xff99aabbu;
constexpr uint32_t TIP_COLOR_SUIT = 0xffa000ffu;
constexpr uint32_t TIP_COLOR_BIND = 0xff8f6014u;
constexpr uint32_t TIP_COLOR_PARTY = 0xffddaa11u;
constexpr uint32_t TIP_COLOR_NIMBUS = 0xff2299ddu;
constexpr uint32_t TIP_COLOR_CD_LEFT = 0xffddcc11u;
constexpr uint32_t TIP_COLOR_DESC = 0xff00aaddu;
constexpr uint32_t TIP_COLOR_MARK = 0xffee9900u;
constexpr uint32_t TIP_COLOR_NEXT_LEVEL_UNMET = 0xff902222u;
constexpr uint32_t TIP_COLOR_SUIT_NAME = 0xff818100u;
constexpr uint32_t TIP_COLOR_SUIT_WORN = 0xffb0b011u;
constexpr uint32_t TIP_COLOR_SUIT_MISSING = 0xff888888u;
constexpr uint32_t TIP_COLOR_GEM = 0xff22dd22u;
// Element armour names: fire, wator, poison, light, fo (damage types 1..5).
constexpr uint32_t TIP_ELEMENT_COLORS[5] = {0xfffde628u, 0xff6aa4fau, 0xff0be505u, 0xffbcf3fau, 0xffca8b05u};

// The buffers a line's text must fit, terminator included.
constexpr size_t TIP_TEXT_BYTES = 4096;
constexpr size_t TIP_SHORT_TEXT_BYTES = 2048;
constexpr size_t TIP_PET_ATTR_BYTES = 256;

// The text cut to at most maxBytes bytes, at a whole GBK character.
std::string CutTipText(const std::string& text, size_t maxBytes);
// The item tables' language text of a key (the key itself without one).
const char* TipText(const char* key);
