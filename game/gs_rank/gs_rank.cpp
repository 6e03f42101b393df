/*
 * Moves ranking lines, pages and groups of pages to and from packets, and holds the ranking limits
 * read from a configuration file. Each Serialize serves both directions, chosen by the packet's
 * mode: a group calls its pages and a page its lines. Counts are bounded before they are used, and
 * a failed read leaves a count that matches what was filled in. Equipment lines own an item, so
 * their containers are cleared before being read again. The rank system registers itself in a
 * global on construction, and the static getters read through it.
 */
#include "gs_rank.h"

#include "gs_item_class.h"
#include "gs_item_instance.h"
#include "gs_item_system.h"
#include "gs_npc_entry_registry.h"
#include "qv_ini.h"
#include "qv_mem_packet.h"

using qv_base::QvMemPacket;

QV_EVENT_MAP_NONE(CGSRank);
QV_OBJECT_IMPLEMENT_ABSTRACT(CGSRank, CGameSystemImp, 0);

namespace {

// The item itself is not counted in the equipment line, so 3 + 4 + 4 + 8 = 19 bytes is a lower
// bound. A page takes at least its id and its line count, 8 bytes.
constexpr const char* kLogName = CGSRank::LOG_NAME;
// The least bytes a line takes on the wire (a name takes at least 3).
constexpr int32_t LEV_LINE_LEAST = 3 + 4 + 4;
constexpr int32_t EQUIP_LINE_LEAST = 3 + 4 + 4 + 8;
constexpr int32_t EQUIP_PAGE_LEAST = 4 + 4;

CGSRank* g_pRank = nullptr;

bool IsReading(const QvMemPacket* packet) { return packet->GetMode() == QvMemPacket::MODE_READ; }

}  // namespace

int SRankLevLine::Serialize(QvMemPacket* packet) {
    constexpr const char* kFunction = "SRankLevLine::Serialize";
    QV_CONFIG_CHECK(packet, 0);
    if (IsReading(packet)) {
        const char* pszUserName = nullptr;
        const bool nRetCode = packet->ReadString(pszUserName);
        QV_CONFIG_CHECK(nRetCode, 0);
        QV_CONFIG_CHECK(pszUserName, 0);
        gs_config::CopyName(szName, pszUserName);
    } else {
        const bool nRetCode = packet->WriteString(szName);
        QV_CONFIG_CHECK(nRetCode, 0);
    }
    packet->Serialize(nLevel);
    packet->Serialize(nParty);
    // The results of the number calls are not looked at one by one; the packet's error flag is
    // tested once here. The variable holds that flag, so true means failure.
    const bool nRetCode = packet->IsError();
    QV_CONFIG_CHECK(!nRetCode, 0);
    return 1;
}

// Carries the page id, the line count and then that many lines. When writing, a bounded copy of
// the count goes out and the member is left alone.
int SRankLevPage::Serialize(QvMemPacket* packet) {
    constexpr const char* kFunction = "SRankLevPage::Serialize";
    QV_CONFIG_CHECK(packet, 0);
    packet->Serialize(nPageId);
    if (IsReading(packet)) {
        packet->Serialize(nLineCount);
        // The count comes from the packet, so it is checked against the page's capacity and the
        // least size of a line before the loop uses it. On failure it is set to 0 first, because
        // the check below leaves the function.
        const bool fits = !packet->IsError() && gs_config::ClampCount(*packet, &nLineCount, RANK_PAGE_LINES, LEV_LINE_LEAST);
        if (!fits) nLineCount = 0;
        QV_CONFIG_CHECK(fits, 0);
    } else {
        int32_t count = gs_config::CountToWrite(nLineCount, RANK_PAGE_LINES);
        packet->Serialize(count);
    }
    const int32_t count = gs_config::CountToWrite(nLineCount, RANK_PAGE_LINES);
    for (int32_t i = 0; i < count; ++i) {
        const int nRetCode = lines[i].Serialize(packet);
        if (!nRetCode && IsReading(packet)) nLineCount = i;
        QV_CONFIG_CHECK(nRetCode, 0);
    }
    const bool nRetCode = packet->IsError();
    QV_CONFIG_CHECK(!nRetCode, 0);
    return 1;
}

SRankEquipLine::SRankEquipLine() = default;
SRankEquipLine::~SRankEquipLine() { Clear(); }

// The item goes back through the item system while that exists; without one the pointer is simply
// reset. A line with no item is left as it is, so calling this twice does no harm.
int SRankEquipLine::Clear() {
    if (pItemIns) {
        if (CGsItem* items = GetItemSystem()) {
            items->DeleteItem(pItemIns);
        } else {
            pItemIns.reset();
        }
    }
    return 1;
}

// The wire order is owner name, item, points, seconds, value. The item's name is not sent; the
// reader takes it from the item's class.
int SRankEquipLine::Serialize(QvMemPacket* packet) {
    constexpr const char* kFunction = "SRankEquipLine::Serialize";
    QV_CONFIG_CHECK(packet, 0);
    if (IsReading(packet)) {
        // Releases the old item through the item system before the pointer is assigned a new one.
        Clear();
        const char* pszName = nullptr;
        const bool nRetCode = packet->ReadString(pszName);
        QV_CONFIG_CHECK(nRetCode, 0);
        QV_CONFIG_CHECK(pszName, 0);
        gs_config::CopyName(szOwnerName, pszName);
        CGsItem* items = GetItemSystem();
        pItemIns = items ? items->CreateItemFromPacket(packet, false) : nullptr;
        QV_CONFIG_CHECK(pItemIns, 0);
        if (const CItemClass* itemClass = pItemIns->GetItemClass()) gs_config::CopyName(szItemName, itemClass->Name.c_str());
    } else {
        bool nRetCode = packet->WriteString(szOwnerName);
        QV_CONFIG_CHECK(nRetCode, 0);
        // A line without an item cannot be written and fails here, after its owner name has gone
        // into the packet.
        QV_CONFIG_CHECK(pItemIns, 0);
        nRetCode = pItemIns->SerializeNet(packet);
        QV_CONFIG_CHECK(nRetCode, 0);
    }
    packet->Serialize(nPoint);
    packet->Serialize(nSecond);
    packet->Serialize(llValue);
    const bool nRetCode = packet->IsError();
    QV_CONFIG_CHECK(!nRetCode, 0);
    return 1;
}

// Releases the items of the counted lines and sets the count to 0. Names and numbers stay in the
// array, so only nLineCount tells which lines are valid.
int SRankEquipPage::Clear() {
    const int32_t count = gs_config::CountToWrite(nLineCount, RANK_PAGE_LINES);
    for (int32_t i = 0; i < count; ++i) lines[i].Clear();
    nLineCount = 0;
    return 1;
}

int SRankEquipPage::Serialize(QvMemPacket* packet) {
    constexpr const char* kFunction = "SRankEquipPage::Serialize";
    QV_CONFIG_CHECK(packet, 0);
    // Must come before the new count is read, since Clear uses the old count to find the lines
    // that hold items.
    if (IsReading(packet)) Clear();
    packet->Serialize(nPageId);
    if (IsReading(packet)) {
        packet->Serialize(nLineCount);
        const bool fits =
            !packet->IsError() && gs_config::ClampCount(*packet, &nLineCount, RANK_PAGE_LINES, EQUIP_LINE_LEAST);
        if (!fits) nLineCount = 0;
        QV_CONFIG_CHECK(fits, 0);
    } else {
        int32_t count = gs_config::CountToWrite(nLineCount, RANK_PAGE_LINES);
        packet->Serialize(count);
    }
    const int32_t count = gs_config::CountToWrite(nLineCount, RANK_PAGE_LINES);
    for (int32_t i = 0; i < count; ++i) {
        const int nRetCode = lines[i].Serialize(packet);
        if (!nRetCode && IsReading(packet)) {
            // The failed line may hold its owner name alone; the page keeps the lines before it.
            lines[i].Clear();
            nLineCount = i;
        }
        QV_CONFIG_CHECK(nRetCode, 0);
    }
    const bool nRetCode = packet->IsError();
    QV_CONFIG_CHECK(!nRetCode, 0);
    return 1;
}

// Clears the pages while the old count still says how many are in use, then resets it.
int SRankEquipGroup::Clear() {
    const int32_t count = gs_config::CountToWrite(nPageCount, RANK_GROUP_PAGES);
    for (int32_t i = 0; i < count; ++i) pages[i].Clear();
    nPageCount = 0;
    return 1;
}

// Returns 0 when there are no pages, which is also a possible page id; callers that must tell the
// two apart have to test nPageCount, as HoldsLine does.
int32_t SRankEquipGroup::GetLastPageId() const {
    return nPageCount >= 1 && nPageCount <= RANK_GROUP_PAGES ? pages[nPageCount - 1].nPageId : 0;
}

bool SRankEquipGroup::HoldsLine(int32_t lineIndex) const {
    // A negative index must be refused before the division: -1 / RANK_PAGE_LINES rounds toward
    // zero and would pass for page 0.
    if (nPageCount < 1 || nPageCount > RANK_GROUP_PAGES || lineIndex < 0) return false;
    // Pages count from 0, so index RANK_PAGE_LINES - 1 is on page 0 and index RANK_PAGE_LINES on
    // page 1. The range test takes the pages between the first and last id as present.
    const int32_t page = lineIndex / RANK_PAGE_LINES;
    return page >= GetFirstPageId() && page <= GetLastPageId();
}

// Carries the page count, the pages and last the own page id, which is therefore not read when a
// page fails.
int SRankEquipGroup::Serialize(QvMemPacket* packet) {
    constexpr const char* kFunction = "SRankEquipGroup::Serialize";
    QV_CONFIG_CHECK(packet, 0);
    if (IsReading(packet)) {
        Clear();
        packet->Serialize(nPageCount);
        const bool fits =
            !packet->IsError() && gs_config::ClampCount(*packet, &nPageCount, RANK_GROUP_PAGES, EQUIP_PAGE_LEAST);
        if (!fits) nPageCount = 0;
        QV_CONFIG_CHECK(fits, 0);
    } else {
        int32_t count = gs_config::CountToWrite(nPageCount, RANK_GROUP_PAGES);
        packet->Serialize(count);
    }
    const int32_t count = gs_config::CountToWrite(nPageCount, RANK_GROUP_PAGES);
    for (int32_t i = 0; i < count; ++i) {
        const int nRetCode = pages[i].Serialize(packet);
        // Unlike a page, which drops its failed line, the group counts the failed page: it may own
        // items from the lines it did read, and Clear reaches counted pages only. A failure at
        // page 1 gives a count of 2.
        if (!nRetCode && IsReading(packet)) nPageCount = i + 1;   // the failed page keeps what it read
        QV_CONFIG_CHECK(nRetCode, 0);
    }
    packet->Serialize(nOwnPageId);
    const bool nRetCode = packet->IsError();
    QV_CONFIG_CHECK(!nRetCode, 0);
    return 1;
}

// The newest instance becomes the global one.
CGSRank::CGSRank() { g_pRank = this; }

CGSRank::~CGSRank() {
    // Leaves the global alone if another instance has taken it over since.
    if (g_pRank == this) g_pRank = nullptr;
}

// Ignores the ini it is given and loads its own, from the locale folder first and from the common
// folder only if that fails. Without either file Init returns false.
bool CGSRank::Init(qv_base::QvIni*) {
    constexpr const char* kFunction = "CGSRank::Init";
    gs_config::SystemLog(LOG_NAME, "\n\n>>>>>  GS Rank (Build Oct 27 2008 15:26:22)  <<<<<\n");
    // Comes before the loads because they build their paths from the folders in m_Source.
    m_Source.Resolve();
    qv_base::QvIni ini;
    bool nRetCode = ini.LoadFromFile((m_Source.strLocaleDir + CONFIG_FILE).c_str());
    if (!nRetCode) nRetCode = ini.LoadFromFile((m_Source.strCommonDir + CONFIG_FILE).c_str());
    // The string literal is true in the condition and changes nothing; it only puts the message
    // into the checked expression.
    QV_CONFIG_CHECK(nRetCode && "Can not find the rank.ini.\r\n", false);
    ini.GetInt("rank", "maxlevrank", &m_nMaxLevRank);
    ini.GetInt("rank", "maxlastonlinetimeinterval", &m_nMaxLastOnlineTimeInterval);
    ini.GetInt("rank", "maxmaintrumprank", &m_nMaxMainTrumpRank);
    ini.GetInt("rank", "maxdefendequiprank", &m_nMaxDefendEquipRank);
    ini.GetInt("rank", "maxguildrank", &m_nMaxGuildRank);
    ini.GetInt("rank", "maxdungeonteamrank", &m_nMaxDungeonTeamRank);
    ini.GetInt("rank", "maxgodlevrank", &m_nMaxGodLevRank);
    return true;
}

CGSRank* CGSRank::GetInstance() { return g_pRank; }
// Without a rank system the limit is 0, so callers need not test for an instance first.
int32_t CGSRank::GetMaxLevRank() { return g_pRank ? g_pRank->m_nMaxLevRank : 0; }
int32_t CGSRank::GetMaxGodLevRank() { return g_pRank ? g_pRank->m_nMaxGodLevRank : 0; }

// The text depends on neither the creature nor the number; it is built from the message key and
// the entry's keyword.
bool CRegisterEquipmentEntry::GetEntryText(CGameCreature*, int32_t, char* buffer, int32_t size) {
    return gs_config::CommandEntryText("msg_rank9", KEYWORD, buffer, size);
}

// Hands the registry a function that makes a new entry object on each call, stored under the
// entry's keyword.
void RegisterRankEntries() {
    (void)RegisterNpcEntry(CRegisterEquipmentEntry::KEYWORD, [] { return std::make_unique<CRegisterEquipmentEntry>(); });
}
