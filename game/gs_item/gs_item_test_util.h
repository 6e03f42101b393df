#pragma once
// Helpers of the item tests: an item system of the test's own installed as
// the running one, class and attribute rows made in code, and packets turned
// into byte vectors and back.
#include "gs_item_system.h"
#include "qv_mem_packet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct ItemSystemTest : testing::Test {
    void SetUp() override { SetItemSystem(&system); }
    void TearDown() override { SetItemSystem(nullptr); }

    CItemClass* AddClass(int32_t id, int32_t type = 3, bool countable = false, int16_t initCount = 0,
                         int16_t maxCount = 0) {
        auto row = std::make_unique<CItemClass>();
        row->ID = id;
        row->m_Type = type;
        row->m_bCountable = countable;
        row->m_InitCount = initCount;
        row->m_MaxCount = maxCount;
        row->m_ItemLevel = 10;
        row->m_ItemMaxLevel = 99;
        return system.AddItemClass(std::move(row));
    }
    // An attribute row filed for every party, type and subtype of one colour;
    // its item-level columns hold the given expressions ("" for none).
    const SAttribAddtion* AddAttrib(uint16_t id, int32_t color, const char* maxLevel = "", const char* itemLevel = "",
                                    const char* needLevel = "", double valueRate = 1.0) {
        auto row = std::make_unique<SAttribAddtion>();
        row->ID = id;
        row->FactorColor = color;
        row->ValueRate = valueRate;
        for (int32_t v = 0; v <= ATTRIB_PARTY_MAX; ++v) row->FactorParty.push_back(v);
        for (int32_t v = 0; v <= ATTRIB_TYPE_MAX; ++v) row->FactorType.push_back(v);
        for (int32_t v = 0; v <= ATTRIB_SUBTYPE_MAX; ++v) row->FactorSubType.push_back(v);
        row->m_Exprs[ATTRIB_TrumpMaxUpdateLevel] = ReleaseCompile(maxLevel);
        row->m_Exprs[ATTRIB_ItemLevel] = ReleaseCompile(itemLevel);
        row->m_Exprs[ATTRIB_ItemNeedLevel] = ReleaseCompile(needLevel);
        return system.AddAttrib(std::move(row));
    }

    CGsItem system;
};

// The bytes a form writer puts into a fresh packet, and the bits used.
template <class Fn>
Bytes WriteForm(Fn write, int32_t* bits = nullptr, bool* ok = nullptr) {
    qv_base::QvMemPacket packet(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    packet.BeginWrite();
    const bool result = write(&packet);
    if (ok) *ok = result;
    if (bits) *bits = packet.GetContentBits();
    return Bytes(packet.GetBuffer(), packet.GetBuffer() + packet.GetContentBytes());
}

// A reading packet over bytes (and optional bit bytes).
inline std::unique_ptr<qv_base::QvMemPacket> ReadPacket(const Bytes& bytes, const Bytes& bits = {},
                                                         int32_t bitCount = 0) {
    auto packet = std::make_unique<qv_base::QvMemPacket>();
    EXPECT_TRUE(packet->LoadData(bytes.data(), int32_t(bytes.size()), bits.empty() ? nullptr : bits.data(), bitCount));
    return packet;
}
