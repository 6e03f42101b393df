#pragma once
// Egg rewards ("table/itemegg.csv": reward groups with their chances and, for
// item rewards, the chances of each colour) and item suits
// ("table/itemsuit.csv" with "itemsuit_desc.csv": the extra actions of worn
// pieces and the appearance of a whole suit). Loading the suits links every
// listed item class to its suit. Read-only after the load. Main thread only.
#include "gs_item_table.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CGameResTableItem;
class CItemEggRewardMgr;

constexpr int32_t EGG_COLOR_RATES = 7;   // green, blue, golden, golden plus, blue plus, green plus, white plus
extern const char* const EGG_COLOR_RATE_COLUMNS[EGG_COLOR_RATES];

struct SItemEggGroup {
    // Adds to the rate sum (kept within 0..100) and appends the reward.
    void AddReward(int32_t kind, double rate, int32_t param, const std::array<double, EGG_COLOR_RATES>& colorRates);

    double m_RateSum = 0.0;
    int32_t m_GroupId = 0;
    std::vector<int32_t> m_Kinds;
    std::vector<int32_t> m_Params;
    std::vector<double> m_CumulativeRates;
    std::array<std::vector<double>, EGG_COLOR_RATES> m_ColorRates;   // each line's rate / 100
};

// The egg table's rows carry no data: each line feeds a group of its manager.
struct SItemEggReward {};

class CGameResTableItemEgg final : public CItemResTable<SItemEggReward> {
public:
    explicit CGameResTableItemEgg(CItemEggRewardMgr& mgr) : m_mgr(mgr) {}
    bool LoadLine(CItemResLine& line, SItemEggReward* row, int32_t mode) override;

private:
    CItemEggRewardMgr& m_mgr;
};

class CItemEggRewardMgr {
public:
    CItemEggRewardMgr();
    ~CItemEggRewardMgr();
    [[nodiscard]] bool LoadResource(const std::string& commonDir);
    // Checks that every group's rates add up to at least 99.
    [[nodiscard]] bool CheckGroups() const;
    const SItemEggGroup* Find(int32_t groupId) const;
    // The group of the id, made empty when there is none (id not 0).
    SItemEggGroup& FindOrAdd(int32_t groupId);
    CGameResTableItemEgg& GetTable() { return *m_pTable; }
    size_t GetGroupCount() const { return m_Groups.size(); }

private:
    std::unordered_map<int32_t, std::unique_ptr<SItemEggGroup>> m_Groups;
    std::unique_ptr<CGameResTableItemEgg> m_pTable;
};

constexpr int32_t SUIT_MAX_ITEMS = 10;

struct SItemSuit {
    int32_t ID = 0;
    std::string Name;
    std::vector<int32_t> Items;   // 2..10 class ids
    // Entry n runs when n pieces are worn; entry 0 stays empty.
    std::array<QvExprListPtr, SUIT_MAX_ITEMS + 1> m_Actions;
    std::array<std::string, SUIT_MAX_ITEMS> m_Hints;
    std::string Icon;
    std::string AppearenceEffect;
    std::string EffectLink;
    std::string AppearenceEffect_Women;
    std::string EffectLink_Women;
};

class CGameResTableItemSuit final : public CItemResTable<SItemSuit> {
public:
    bool LoadLine(CItemResLine& line, SItemSuit* row, int32_t mode) override;
};

class CItemSuitMgr {
public:
    CItemSuitMgr() : m_pTable(std::make_unique<CGameResTableItemSuit>()) {}
    // Loads both files and links the classes of every suit in the item table.
    [[nodiscard]] bool LoadResource(const std::string& commonDir, const std::string& languageDir,
                                    CGameResTableItem& items);
    // Links the suits of a table already read; false at the first unknown class.
    [[nodiscard]] bool LinkClasses(CGameResTableItem& items) const;
    const SItemSuit* Find(int32_t suitId) const { return m_pTable->Find(suitId); }
    CGameResTableItemSuit& GetTable() { return *m_pTable; }

private:
    std::unique_ptr<CGameResTableItemSuit> m_pTable;
};
