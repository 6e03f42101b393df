/*
 * Loads the stall settings from a script, decides whether a creature may open a stall, and moves
 * stalls and message pages through packets. One Serialize serves both directions, chosen by the
 * packet's mode. Writing a stall takes the item instances from the owner's bags, while reading
 * creates new ones that the records own and hand back to the item system. The latest CGSStall
 * registers itself in a global pointer, which also supplies the world when a caller passes none.
 */
#include "gs_stall.h"

#include "game_creature.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_item_container.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "misc_formatter.h"
#include "qv_mem_packet.h"
#include "qv_script.h"
#include "qv_script_value.h"
#include "res_language.h"

#include <cmath>
#include <cstdint>
#include <utility>

using qv_base::QvMemPacket;

QV_EVENT_MAP_NONE(CGSStall);
QV_OBJECT_IMPLEMENT_ABSTRACT(CGSStall, CGameSystemImp, 0);

namespace {

constexpr const char* kLogName = CGSStall::LOG_NAME;
// The least bytes an entry takes on the wire: key, id, price and one byte of item;
// a message: two texts of at least 3 bytes and the value.
constexpr int32_t STALL_ITEM_LEAST = 4 + 4 + 4 + 1;
constexpr int32_t TALK_ITEM_LEAST = 3 + 3 + 4;

// Not an owner: set by the constructor, and cleared by the destructor of the same object.
CGSStall* g_pStall = nullptr;

bool IsReading(const QvMemPacket* packet) { return packet->GetMode() == QvMemPacket::MODE_READ; }

// Items go back through the item system while there is one; otherwise the pointer destroys the
// item itself. Null does nothing.
void ReleaseItem(std::unique_ptr<CItemInstance>& item) {
    if (!item) return;
    if (CGsItem* items = GetItemSystem()) {
        items->DeleteItem(item);
    } else {
        item.reset();
    }
}

// Serialize has already written the owner id. The sendable items are gathered before anything else
// goes out, because their count precedes them on the wire. An owner without bags sends a count of
// 0, but an owner not found in the world is a failure.
int WriteStall(SStall& stall, QvMemPacket* packet, CGameWorld* world) {
    constexpr const char* kFunction = "SStall::Serialize";
    CGameUser* pUser = world ? world->FindUser(int32_t(stall.dwOwner)) : nullptr;
    QV_CONFIG_CHECK(pUser, 0);
    CItemContainer* bags = pUser->GetItems();
    // The items the owner still holds and may trade, in key order.
    std::vector<std::pair<const SStallItem*, CItemInstance*>> sent;
    if (bags) {
        for (const auto& entry : stall.items) {
            CItemInstance* held = bags->FindItem(entry.second.dwItemId);
            if (held && bags->CanTradeItem(held)) sent.emplace_back(&entry.second, held);
        }
    }
    int32_t count = int32_t(sent.size());
    packet->Serialize(count);
    for (const auto& [item, held] : sent) {
        // Copies, because the gathered entries are const and Serialize takes a reference it can
        // also read into.
        uint32_t key = item->dwKey, id = item->dwItemId, price = item->dwPrice;
        packet->Serialize(key);
        packet->Serialize(id);
        packet->Serialize(price);
        const bool nRetCode = held->SerializeNet(packet);
        QV_CONFIG_CHECK(nRetCode, 0);
    }
    return 1;
}

// Adds entries to a stall that Serialize has just emptied. A failure halfway leaves the earlier
// entries in place for Serialize to clear. Without an item system a count of 0 still succeeds, but
// the first entry fails.
int ReadStall(SStall& stall, QvMemPacket* packet) {
    constexpr const char* kFunction = "SStall::Serialize";
    int32_t count = 0;
    packet->Serialize(count);
    // The count is held against the bytes left before the loop creates items: 3 entries need at
    // least 3 * 13 = 39 bytes. The read error is tested first, so that a count that was not read
    // is not judged.
    const bool fits = !packet->IsError() && gs_config::ClampCount(*packet, &count, INT32_MAX, STALL_ITEM_LEAST);
    QV_CONFIG_CHECK(fits, 0);
    CGsItem* items = GetItemSystem();
    for (int32_t i = 0; i < count; ++i) {
        SStallItem StallItem;
        packet->Serialize(StallItem.dwKey);
        packet->Serialize(StallItem.dwItemId);
        packet->Serialize(StallItem.dwPrice);
        StallItem.pItemIns = items && !packet->IsError() ? items->CreateItemFromPacket(packet, false) : nullptr;
        QV_CONFIG_CHECK(StallItem.pItemIns, 0);
        const uint32_t key = StallItem.dwKey;
        // emplace does not replace an existing entry, so a repeated key shows as false in
        // pairRet.second and fails the read.
        const auto pairRet = stall.items.emplace(key, std::move(StallItem));
        QV_CONFIG_CHECK(pairRet.second, 0);
    }
    return 1;
}

}  // namespace

SStallItem::SStallItem() = default;
SStallItem::~SStallItem() { ReleaseItem(pItemIns); }
SStallItem::SStallItem(SStallItem&&) noexcept = default;
// Written out because a defaulted move would destroy the held item directly, past the item system.
// Without the self test, the item would be released before being moved onto itself.
SStallItem& SStallItem::operator=(SStallItem&& other) noexcept {
    if (this != &other) {
        ReleaseItem(pItemIns);
        dwKey = other.dwKey;
        dwItemId = other.dwItemId;
        dwPrice = other.dwPrice;
        pItemIns = std::move(other.pItemIns);
    }
    return *this;
}

void SStall::Clear() {
    for (auto& entry : items) ReleaseItem(entry.second.pItemIns);
    items.clear();
}

// The owner id comes first in both directions. A null packet returns before the stall is touched.
int SStall::Serialize(QvMemPacket* packet, CGameWorld* world) {
    constexpr const char* kFunction = "SStall::Serialize";
    QV_CONFIG_CHECK(packet, 0);
    if (!world && g_pStall) world = g_pStall->GetWorld();
    packet->Serialize(dwOwner);
    int result = 0;
    if (IsReading(packet)) {
        Clear();
        result = ReadStall(*this, packet);
    } else {
        result = WriteStall(*this, packet, world);
    }
    // The single field reads and writes are not checked one by one; the packet's error state is
    // tested once here for them.
    if (result) {
        const bool nRetCode = packet->IsError();
        if (nRetCode) gs_config::LogProcessError(kLogName, "!nRetCode", __LINE__, kFunction);
        result = nRetCode ? 0 : 1;
    }
    // Drops entries read before a failure. It runs after a failed write too, so the caller's own
    // stall is then emptied.
    if (!result) Clear();
    return result;
}

int SStallTalkPageItem::Serialize(QvMemPacket* packet) {
    constexpr const char* kFunction = "SStallTalkPageItem::Serialize";
    QV_CONFIG_CHECK(packet, 0);
    packet->SerializeString(strFirst);
    packet->SerializeString(strSecond);
    packet->Serialize(nValue);
    const bool nRetCode = packet->IsError();
    QV_CONFIG_CHECK(!nRetCode, 0);
    return 1;
}

// The loops stop at the first failed item, and both directions share the cleanup at the end, so a
// failed write empties the caller's page as well.
int SStallTalkPage::Serialize(QvMemPacket* packet) {
    constexpr const char* kFunction = "SStallTalkPage::Serialize";
    QV_CONFIG_CHECK(packet, 0);
    bool ok = true;
    if (IsReading(packet)) {
        items.clear();
        packet->Serialize(nCount);
        int32_t count = nCount;
        ok = !packet->IsError() && gs_config::ClampCount(*packet, &count, INT32_MAX, TALK_ITEM_LEAST);
        if (!ok) gs_config::LogProcessError(kLogName, "nCount fits the bytes left", __LINE__, kFunction);
        for (int32_t i = 0; ok && i < count; ++i) {
            // Appended before it is read, so a half-read item stays in the list until the cleanup
            // below.
            items.emplace_back();
            const int nRetCode = items.back().Serialize(packet);
            if (!nRetCode) gs_config::LogProcessError(kLogName, "nRetCode", __LINE__, kFunction);
            ok = nRetCode != 0;
        }
        nCount = count;
    } else {
        // Changes the page's own count as well: 5 with three items held becomes 3, which keeps the
        // index below in range.
        nCount = gs_config::CountToWrite(nCount, int32_t(items.size()));
        packet->Serialize(nCount);
        for (int32_t i = 0; ok && i < nCount; ++i) {
            const int nRetCode = items[size_t(i)].Serialize(packet);
            if (!nRetCode) gs_config::LogProcessError(kLogName, "nRetCode", __LINE__, kFunction);
            ok = nRetCode != 0;
        }
    }
    // Tested just when nothing has failed so far, so an earlier failure is not logged a second
    // time.
    if (ok && packet->IsError()) {
        gs_config::LogProcessError(kLogName, "!nRetCode", __LINE__, kFunction);
        ok = false;
    }
    if (!ok) {
        nCount = 0;
        items.clear();
    }
    return ok ? 1 : 0;
}

CGSStall::CGSStall() { g_pStall = this; }

CGSStall::~CGSStall() {
    // In a destructor this reaches CGSStall's own Shutdown, not a subclass's override.
    Shutdown();
    // A newer system may have taken the pointer; destroying an older one must not clear it.
    if (g_pStall == this) g_pStall = nullptr;
}

CGSStall* CGSStall::GetInstance() { return g_pStall; }

bool CGSStall::Init(qv_base::QvIni*) {
    gs_config::SystemLog(LOG_NAME, "\n\n>>>>>  GS Stall (Build Oct 27 2008 15:26:18)  <<<<<\n");
    // Lets go of a script held from an earlier Init before m_pScript is overwritten.
    gs_config::UnloadConfigScript(m_Source, m_pScript);
    m_pScript = gs_config::LoadConfigScript(m_Source, CONFIG_FILE, LOG_NAME,
                                            "m_pScript && \"Can not load the stall.lua script\"", __LINE__,
                                            "CGSStall::Init");
    if (!m_pScript) return false;
    // A setting that cannot be read as a number keeps its member default and does not fail Init. A
    // missing StallArea table does not fail it either.
    gs_config::ReadGlobalInt(m_pScript, "OpenFlag", LOG_NAME, &m_nOpenFlag);
    gs_config::ReadGlobalInt(m_pScript, "MinStallLevel", LOG_NAME, &m_nMinStallLevel);
    gs_config::ReadGlobalInt(m_pScript, "MaxSloganTextSize", LOG_NAME, &m_nMaxSloganTextSize);
    gs_config::ReadGlobalInt(m_pScript, "MaxStallTalkPageItemSize", LOG_NAME, &m_nMaxStallTalkPageItemSize);
    gs_config::ReadGlobalInt(m_pScript, "MaxStallTalkPageItemCount", LOG_NAME, &m_nMaxStallTalkPageItemCount);
    gs_config::ReadGlobalInt(m_pScript, "MinStallInterval", LOG_NAME, &m_nMinStallInterval);
    qv_base::QvScriptValue table;
    if (gs_config::ReadGlobalTable(m_pScript, "StallArea", LOG_NAME, &table)) {
        for (const auto& entry : table.GetTableRef()) {
            // Only numbers name areas; anything else in the table is a configuration error, skipped.
            if (entry.second.GetType() != qv_base::QvScriptValue::TYPE_NUMBER) {
                gs_config::LogProcessError(LOG_NAME, "StallArea value is a number", __LINE__, "CGSStall::Init");
                continue;
            }
            const double area = entry.second.GetNumber();
            // The range is tested before the cast, since converting a double outside int32_t is
            // undefined. NaN fails the comparison and is skipped. Fractions are cut off, so 3.7
            // names area 3, and the set merges duplicates.
            if (area >= -2147483648.0 && area < 2147483648.0) m_StallAreas.insert(int32_t(area));
        }
    }
    return true;
}

void CGSStall::Shutdown() {
    m_StallAreas.clear();
    gs_config::UnloadConfigScript(m_Source, m_pScript);
}

bool CGSStall::CanStall(CGameCreature* pGameCre) {
    constexpr const char* kFunction = "CGSStall::CanStall";
    // Set before the null check, so a missing creature leaves this reason.
    m_strReason = "unknown_error";
    QV_CONFIG_CHECK(pGameCre, false);
    if (pGameCre->IsDead()) {
        // The message key stands in where the language table has no text.
        const char* text = GetMessageText("msg_stall17");
        m_strReason = text ? text : "msg_stall17";
        return false;
    }
    // The minimum itself is enough: with 10, level 10 passes and level 9 is refused.
    if (pGameCre->GetAttr().Level >= m_nMinStallLevel) {
        m_strReason = "no_error";
        return true;
    }
    const char* format = GetMessageText("msg_stall15");
    char buffer[2048] = {};
    // Falls back to the unformatted text if formatting fails, and to the key if there is no text.
    if (!format || FormatText(buffer, sizeof buffer, format, m_nMinStallLevel) < 0) {
        m_strReason = format ? format : "msg_stall15";
    } else {
        m_strReason = buffer;
    }
    return false;
}

// One piece of a stack of 3 priced 10 is 3.33 and costs 4, so three single purchases come to 12,
// more than the whole stack.
uint32_t StallPartCost(uint32_t n, uint32_t c, uint32_t p) {
    if (c == 0) return p;
    const float share = float(double(n) / double(c) * double(p));
    const double cost = std::ceil(double(share));
    // Single precision rounds the top amounts up past 32 bits.
    return cost >= 4294967295.0 ? UINT32_MAX : uint32_t(cost);
}
