/*
 * Loads egg reward groups and item suits from their tables and checks them. An egg line makes no
 * row of its own: it feeds the manager's group, and several lines may fill the same one, so the
 * rate sums are checked only after the whole file is read. Suits are read in two passes, data and
 * then texts, and are finally linked into the item classes, which must be loaded by then.
 */
#include "gs_item_suit.h"

#include "gs_item_class.h"

#include <algorithm>

// The order is the index into m_ColorRates: 0 is GreenRate, 6 is WhitePlusRate. Reordering the
// names would swap the chances of the colours.
const char* const EGG_COLOR_RATE_COLUMNS[EGG_COLOR_RATES] = {"GreenRate",      "BlueRate",     "GoldenRate",
                                                             "GoldenPlusRate", "BluePlusRate", "GreenPlusRate",
                                                             "WhitePlusRate"};

namespace {

const char* const SUIT_ACTION_COLUMNS[SUIT_MAX_ITEMS] = {"Action_1", "Action_2", "Action_3", "Action_4",
                                                         "Action_5", "Action_6", "Action_7", "Action_8",
                                                         "Action_9", "Action_10"};
const char* const SUIT_HINT_COLUMNS[SUIT_MAX_ITEMS] = {"Action1_hint", "Action2_hint", "Action3_hint",
                                                       "Action4_hint", "Action5_hint", "Action6_hint",
                                                       "Action7_hint", "Action8_hint", "Action9_hint",
                                                       "Action10_hint"};

}  // namespace

// Appends one entry to every list, so one index describes one reward in all of them. Rates are
// stored as running sums: 30, 50 and 20 are kept as 30, 80 and 100.
void SItemEggGroup::AddReward(int32_t kind, double rate, int32_t param,
                              const std::array<double, EGG_COLOR_RATES>& colorRates) {
    // The sum stops at 100: after 80, a rate of 30 stores 100, not 110.
    m_RateSum = std::clamp(m_RateSum + rate, 0.0, 100.0);
    m_Kinds.push_back(kind);
    m_CumulativeRates.push_back(m_RateSum);
    m_Params.push_back(param);
    // Percent becomes a fraction, 25 to 0.25. Rewards without colours still append zeros, which
    // keeps these lists as long as the others.
    for (int32_t c = 0; c < EGG_COLOR_RATES; ++c) m_ColorRates[size_t(c)].push_back(colorRates[size_t(c)] / 100.0);
}

bool CGameResTableItemEgg::LoadLine(CItemResLine& line, SItemEggReward* row, int32_t mode) {
    (void)row;
    (void)mode;
    const int32_t groupId = line.Int("GroupId");
    const int32_t kind = line.Int("RewardType");
    const std::vector<int32_t> items =
        line.IsEmpty("Items") ? std::vector<int32_t>() : ItemSplitInt(line.Text("Items"), false);
    const std::vector<double> rates =
        line.IsEmpty("Rates") ? std::vector<double>() : ItemSplitDouble(line.Text("Rates"), false);
    std::array<double, EGG_COLOR_RATES> colorRates{};
    for (int32_t c = 0; c < EGG_COLOR_RATES; ++c) colorRates[size_t(c)] = line.Double(EGG_COLOR_RATE_COLUMNS[c]);
    // Items and rates pair up by position, so lists of different lengths cannot be matched.
    if (items.size() != rates.size()) {
        ReleaseLogError("[CGameResTableItemEgg::LoadLine] Param count != rate count\n");
        return false;
    }
    if (kind < 1 || kind > 4) {
        ReleaseLogError("[CGameResTableItemEgg::LoadLine] Invalid magicEgg type\n");
        return false;
    }
    // Group 0 cannot be looked up again, so its rewards would be lost.
    if (groupId == 0) {
        ReleaseLogError("[CGameResTableItemEgg::LoadLine] Invalid group id 0\n");
        return false;
    }
    // Fetched only after all checks, since FindOrAdd creates the group: a refused line would
    // otherwise leave an empty one, whose sum of 0 fails CheckGroups.
    SItemEggGroup& group = m_mgr.FindOrAdd(groupId);
    const std::array<double, EGG_COLOR_RATES> none{};
    // Only kind 1 keeps the line's colour chances, the same for each of its items; other kinds get
    // zeros.
    for (size_t i = 0; i < items.size(); ++i) group.AddReward(kind, rates[i], items[i], kind == 1 ? colorRates : none);
    return true;
}

CItemEggRewardMgr::CItemEggRewardMgr() : m_pTable(std::make_unique<CGameResTableItemEgg>(*this)) {}

CItemEggRewardMgr::~CItemEggRewardMgr() {
    m_Groups.clear();
    m_pTable.reset();
}

bool CItemEggRewardMgr::LoadResource(const std::string& commonDir) {
    const std::string path = commonDir + "table/itemegg.csv";
    if (!m_pTable->LoadResTable(path.c_str())) {
        ReleaseLogError("[CItemEggRewardMgr::LoadResource] Init ItemEgg Table Error!\n");
        return false;
    }
    return CheckGroups();
}

bool CItemEggRewardMgr::CheckGroups() const {
    // In id order, so the first bad group reported is the same on every run.
    std::vector<const SItemEggGroup*> groups;
    for (const auto& [id, group] : m_Groups) groups.push_back(group.get());
    std::sort(groups.begin(), groups.end(),
              [](const SItemEggGroup* a, const SItemEggGroup* b) { return a->m_GroupId < b->m_GroupId; });
    for (const SItemEggGroup* group : groups) {
        // The margin of 1 lets rounded rates through: three times 33.3 gives 99.9 and passes,
        // while 98.9 fails and is logged as 98.
        if (group->m_RateSum < 99.0) {
            ReleaseLogError("[CItemEggRewardMgr::LoadResource] \xB3\xF6\xCF\xD6\xBC\xB8\xC2\xCA\xD6\xAE\xBA\xCD\xB2\xBB"
                            "\xB5\xC8\xD3\xDA"
                            "100 (GroupID=%d,Rate=%d)\n",
                            group->m_GroupId, int32_t(group->m_RateSum));
            return false;
        }
    }
    return true;
}

const SItemEggGroup* CItemEggRewardMgr::Find(int32_t groupId) const {
    if (groupId == 0) return nullptr;
    auto it = m_Groups.find(groupId);
    return it == m_Groups.end() ? nullptr : it->second.get();
}

SItemEggGroup& CItemEggRewardMgr::FindOrAdd(int32_t groupId) {
    // A new id first gets a null pointer in the map, filled in below. Groups live on the heap, so
    // the returned reference stays valid when the map grows.
    std::unique_ptr<SItemEggGroup>& group = m_Groups[groupId];
    if (!group) {
        group = std::make_unique<SItemEggGroup>();
        group->m_GroupId = groupId;
    }
    return *group;
}

bool CGameResTableItemSuit::LoadLine(CItemResLine& line, SItemSuit* row, int32_t mode) {
    // The text pass touches only the name and hints, so what the data pass read stays in place.
    if (mode != 0) {
        row->Name = line.Text("Name");
        // Hints count from 0 but actions from 1: Action1_hint goes to m_Hints[0], while Action_1
        // goes to m_Actions[1].
        for (int32_t n = 1; n <= SUIT_MAX_ITEMS; ++n) row->m_Hints[size_t(n - 1)] = line.Text(SUIT_HINT_COLUMNS[n - 1]);
        return true;
    }
    row->ID = line.Int("ID");
    row->Icon = line.Text("Icon");
    row->AppearenceEffect = line.Text("AppearenceEffect");
    row->EffectLink = line.Text("EffectLink");
    row->AppearenceEffect_Women = line.Text("AppearenceEffect_Women");
    row->EffectLink_Women = line.Text("EffectLink_Women");
    // Empty women's columns take over the common ones, so these copies must come after both have
    // been read.
    if (row->AppearenceEffect_Women.empty()) row->AppearenceEffect_Women = row->AppearenceEffect;
    if (row->EffectLink_Women.empty()) row->EffectLink_Women = row->EffectLink;
    row->Items = line.IsEmpty("Items") ? std::vector<int32_t>() : ItemSplitInt(line.Text("Items"), false);
    // Clears entry 0 as well, which the loop below never fills.
    for (QvExprListPtr& action : row->m_Actions) action.reset();
    for (int32_t n = 1; n <= SUIT_MAX_ITEMS; ++n)
        row->m_Actions[size_t(n)] = ReleaseCompileList(line.Text(SUIT_ACTION_COLUMNS[n - 1]));
    // The upper limit matches the action table, which has an entry for at most 10 worn pieces; a
    // suit of 1 or 11 fails.
    if (row->Items.size() < 2 || row->Items.size() > size_t(SUIT_MAX_ITEMS)) {
        ReleaseLogError("[CGameResTableItemSuit::LoadLine] the suit items count is invalid\n");
        return false;
    }
    return true;
}

bool CItemSuitMgr::LoadResource(const std::string& commonDir, const std::string& languageDir,
                                CGameResTableItem& items) {
    const std::string path = commonDir + "table/itemsuit.csv";
    if (!m_pTable->LoadResTable(path.c_str())) {
        ReleaseLogError("[ItemSuit] Table Init FAILED\n");
        return false;
    }
    const std::string descPath = languageDir + "itemsuit_desc.csv";
    if (!m_pTable->LoadResTable(descPath.c_str(), true)) {
        ReleaseLogError("[ItemSuit] Desc Table Init FAILED\n");
        return false;
    }
    return LinkClasses(items);
}

bool CItemSuitMgr::LinkClasses(CGameResTableItem& items) const {
    for (const auto& [id, suit] : m_pTable->GetRows()) {
        for (int32_t classId : suit->Items) {
            // Stops at the first unknown class, but links made before it remain.
            CItemClass* row = items.Find(classId);
            if (!row) {
                ReleaseLogError("[CItemSuitMgr::LoadResource] the suit item index [%d] NOT FOUND\n", classId);
                return false;
            }
            // The class borrows the suit, so the suit table must live as long as the link is used.
            // A class listed in two suits keeps the one visited last.
            row->m_pSuit = suit.get();
        }
    }
    return true;
}
