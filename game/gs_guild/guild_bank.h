#pragma once
// The guild bank (CGuildBank): item bags the members of a guild share, kept
// by the guild's territory, whose money is the bank's; its item hooks raise
// the guild-bank events. CGuildBankHistory keeps the latest deposits and
// withdrawals, newest first. Both have a stored form (the keys "bank" and
// "bankhistory" of the territory's record) and a packet form. Main thread only.
#include "gs_item_bag.h"

#include <cstdint>
#include <deque>
#include <string>

namespace qv_base {
class QvDict;
class QvMemPacket;
}  // namespace qv_base

class CGuildTerritory;

class CGuildBank : public CItemBags {
public:
    static constexpr int32_t BAG_ROWS = 4;
    static constexpr int32_t BAG_COLUMNS = 6;
    static constexpr int32_t DIGEST_BYTES = 16;

    // One empty bag of 4 x 6, no password.
    explicit CGuildBank(CGuildTerritory* territory);
    ~CGuildBank() override;

    CGuildTerritory* GetTerritory() const { return m_pTerritory; }
    // Every bag removed, then one empty bag of 4 x 6; true.
    bool ResetBags();

    // The text is hashed at once and then wiped.
    void SetPassword(std::string& text);
    void ClearPassword();
    bool HasPassword() const { return !m_strPassword.empty(); }
    // Without a password only the empty text passes; with one, the text's
    // digest must equal it in all 16 bytes. The text is never logged.
    bool CheckPassword(const char* text) const;

    // The "bank" entry: version byte 1, then the bags' stored form. A record
    // without it (or with an empty one) loads one empty 4 x 6 bag.
    bool Save(qv_base::QvDict* dict);
    bool Load(qv_base::QvDict* dict);

    void OnItemUpdate(int32_t bag, int32_t row, int32_t column, int32_t change, int32_t reason) override;
    void OnItemExchangeGrid(int32_t bag, int32_t row, int32_t column, int32_t bag2, int32_t row2,
                            int32_t column2) override;
    void OnItemBeforeRemove(CItemInstance*, int32_t, int32_t, int32_t, int32_t) override {}
    void OnItemRemoved(int32_t bag, int32_t row, int32_t column, uint64_t guid, int32_t classId,
                       int32_t reason) override;
    void OnItemBeforeAdd(CItemInstance*, int32_t, int32_t, int32_t, int32_t) override {}
    void OnItemAdded(CItemInstance* item, int32_t bag, int32_t row, int32_t column, int32_t reason) override;

private:
    CGuildTerritory* m_pTerritory;
    std::string m_strPassword;   // the 16 digest bytes, empty when none
};

struct SGuildBankHistoryRecord {
    uint32_t m_dwTime = 0;   // calendar seconds
    std::string m_strUserName;
    uint32_t m_dwMoney = 0;
    uint8_t m_cOperation = 0;   // 0 a deposit, any other a withdrawal
    uint8_t m_cItemQuality = 0;
    uint8_t m_cItemCount = 0;
    uint16_t m_wItemClassId = 0;   // 0 when only money moved

    // time (4), user name (packet string), money (4), operation (1),
    // quality (1), count (1), class id (2).
    bool Serialize(qv_base::QvMemPacket* packet);
    // The fewest bytes a record takes in a packet.
    static constexpr int32_t MIN_BYTES = 4 + 3 + 4 + 1 + 1 + 1 + 2;
};

class CGuildBankHistory {
public:
    explicit CGuildBankHistory(CGuildTerritory* territory) : m_pTerritory(territory) {}

    // A new record at the front (now); the oldest dropped when the history
    // already holds "GuildBankHistoryCount" records or more.
    void AddRecord(const std::string& userName, uint8_t operation, uint32_t money, uint8_t quality, uint8_t count,
                   uint16_t classId);
    const std::deque<SGuildBankHistoryRecord>& GetRecords() const { return m_Records; }
    void Clear() { m_Records.clear(); }
    CGuildTerritory* GetTerritory() const { return m_pTerritory; }

    // The record count (u16) and the records; a read replaces the records
    // only when the whole list was read.
    bool Serialize(qv_base::QvMemPacket* packet);
    bool Save(qv_base::QvDict* dict);
    // A history of another version than 1 is left as it is (true).
    bool Load(qv_base::QvDict* dict);

private:
    std::deque<SGuildBankHistoryRecord> m_Records;   // newest first
    CGuildTerritory* m_pTerritory;
};
