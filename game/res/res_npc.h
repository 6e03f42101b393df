#pragma once
// The NPC table (one row per kind of non-player creature) and the force table.
// The NPC reader looks up and changes the item drop class rows its lines name,
// so the drop class table is read first. Main thread only.
#include "res_table.h"

#include <string>
#include <vector>

class CGameResTableItemDropClass;

struct SNpcCreditReward {
    int16_t forceId = 0;
    int32_t credit = 0;
};

struct SNpcSkill {
    int32_t skillId = 0;
    float rate = 0.0f;
};

struct SNpcLevAdjust {
    int32_t low = 0;
    int32_t high = 0;
};

// The NPC types; the values are those of the NPC subsystem (game/gs_npc owns
// the full enumeration, with 0 for none and 9 as the end).
constexpr int32_t NPC_TYPE_NONE = 0;
constexpr int32_t NPC_TYPE_MAX = 9;
constexpr int NPC_EFFECT_RESIST_COUNT = 16;

struct SNpc {
    int16_t id = 0;
    int32_t Type = 0;
    int32_t detailType = 0;
    bool typeGroup = false;
    uint8_t title = 0;
    float eliteRate1 = 0.0f;
    float eliteRate2 = 0.0f;
    uint8_t force = 0;
    std::vector<SNpcCreditReward> creditRewards;
    int16_t modelId = 0;
    std::string name;
    int32_t attackFlag = 0;
    int32_t bodyDuration = 0;
    int32_t tameType = 0;
    int32_t resourceType = 0;
    int32_t lev = 0;
    int32_t hp = 0;
    int32_t mp = 0;
    int32_t att = 0;
    int32_t dam = 0;
    int32_t dodge = 0;
    int32_t arm = 0;
    int32_t defaultAttack = 0;
    std::vector<SNpcSkill> skills;
    std::vector<SNpcSkill> petSkills;
    int32_t elemDam = 0;
    int32_t elemArm[5] = {};
    int32_t attRange = 0;
    int32_t attSpeed = 0;
    int32_t movSpeed = 0;
    int32_t hearing = 0;
    int32_t home = 0;
    int32_t exp = 0;
    int32_t nimbus = 0;
    int32_t gold = 0;
    float goldRate = 0.0f;
    int32_t addMasterEffect = 0;
    std::string defTalk;
    int32_t dropType = 0;
    std::vector<int32_t> dropItems;
    std::vector<SNpcLevAdjust> levAdjust;
    std::vector<float> attrRate;
    std::vector<int32_t> aloneDropItems;
    std::vector<SNpcLevAdjust> aloneLevAdjust;
    std::vector<float> aloneAttrRate;
    std::vector<float> aloneDropRate;
    int32_t dropItemNum = 0;
    std::vector<std::string> func;
    std::vector<int32_t> acceptTask;
    std::vector<int32_t> finishTask;
    std::vector<int32_t> relatedTask;
    int16_t trafficStation = 0;
    std::vector<int32_t> lifeSkill;
    std::vector<int32_t> foods;
    float effectResist[NPC_EFFECT_RESIST_COUNT] = {};
    int32_t coor[2] = {0, 0};
    float bloodColorBound[5] = {};
    int32_t select = 0;
    bool leaveViewUncache = false;
};

struct SForce {
    int32_t id = 0;
    std::string name;
    int32_t credit = 0;
};

// The text of an NPC's talk file, read once per path below commonDir and
// cached; "" when it cannot be read, is over 5120 bytes or its name would
// leave the data folder. The NPC subsystem owns this service.
const std::string& GetNpcTalkText(const std::string& commonDir, const std::string& path);
void ReleaseNpcTalkTexts();

class CGameResTableNpc : public CGameResTable<SNpc> {
public:
    // dropClasses is borrowed and may be null; talk files are read below commonDir.
    CGameResTableNpc(CGameResTableItemDropClass* dropClasses, std::string commonDir)
        : m_pDropClasses(dropClasses), m_strCommonDir(std::move(commonDir)) {}
    bool LoadLine(CResLine& line, SNpc* row, bool overlay) override;

private:
    bool ReadPairs(CResLine& line, const char* column, const char* message, std::vector<SNpcLevAdjust>& out);
    void SetLevelPairs(const std::vector<int32_t>& classes, const std::vector<SNpcLevAdjust>& pairs);

    CGameResTableItemDropClass* m_pDropClasses;
    std::string m_strCommonDir;
};

class CGameResTableForce : public CGameResTable<SForce> {
public:
    bool LoadLine(CResLine& line, SForce* row, bool overlay) override;
};
