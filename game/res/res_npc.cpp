/*
 * Reads the NPC and force tables and serves the cached talk texts that NPC rows copy. An NPC line
 * is read column by column, and the first malformed list, unmatched list length or out-of-range
 * value refuses it. Reading an NPC also writes to another table: the level pairs of its two drop
 * lists are stored in the drop class rows they name, so those rows must exist beforehand. Talk
 * files go through the engine file system and stay cached, failures included, until
 * ReleaseNpcTalkTexts.
 */
#include "res_npc.h"

#include "qv_archive.h"
#include "qv_file.h"
#include "qv_file_path.h"
#include "res_drop.h"

#include <cstdio>
#include <unordered_map>

namespace {

// The limit is inclusive: a text of 5120 bytes is accepted and one of 5121 gives an empty text.
constexpr int32_t NPC_TALK_MAX_BYTES = 5120;

std::unordered_map<std::string, std::string>& TalkTexts() {
    static std::unordered_map<std::string, std::string> texts;
    return texts;
}

// Each failure gives an empty string, so callers cannot tell a missing file from an empty one. The
// name is checked before it is joined to commonDir, and nothing is opened when that check fails.
std::string ReadTalkFile(const std::string& commonDir, const std::string& path) {
    if (!qv_base::qvIsSafeRelativePath(path.c_str())) {
        ResLogError("Script Read File %s Error: the name leaves the data folder\n", path.c_str());
        return {};
    }
    const std::string full = commonDir + path;
    qv_base::QvFile* fs = qv_base::qvGetEngineFileSystem();
    if (!fs || !fs->FileExists(full.c_str())) return {};
    qv_base::QvArchive* archive = fs->OpenRead(full.c_str(), 0);
    if (!archive) return {};
    std::string text;
    const bool read = qv_base::qvReadWhole(*archive, text);
    // The archive is closed before the result is looked at, so a failed read does not leave it
    // open.
    fs->Close(archive);
    if (!read) return {};
    if (text.size() > size_t(NPC_TALK_MAX_BYTES)) {
        ResLogError("Script Read File %s Error: [%d]<==too long\n", full.c_str(), int32_t(text.size()));
        return {};
    }
    return text;
}

}  // namespace

// An empty result is cached too, so a file that could not be read is not tried again until the
// cache is released. The returned reference survives later insertions, because an unordered_map
// does not move its elements, but it ends with ReleaseNpcTalkTexts.
const std::string& GetNpcTalkText(const std::string& commonDir, const std::string& path) {
    auto& texts = TalkTexts();
    auto it = texts.find(path);
    if (it == texts.end()) it = texts.emplace(path, ReadTalkFile(commonDir, path)).first;
    return it->second;
}

void ReleaseNpcTalkTexts() { TalkTexts().clear(); }

// Parses a list such as "1,10;11,20" into the pairs 1, 10 and 11, 20. A piece without two numbers
// refuses the line with the caller's message; pairs read before it remain in out.
bool CGameResTableNpc::ReadPairs(CResLine& line, const char* column, const char* message,
                                 std::vector<SNpcLevAdjust>& out) {
    for (const std::string& piece : ResSplit(line.Text(column), true)) {
        SNpcLevAdjust pair;
        if (std::sscanf(piece.c_str(), "%d,%d", &pair.low, &pair.high) != 2) return line.Refuse(column, "%s", message);
        out.push_back(pair);
    }
    return true;
}

// Entry i of classes gets pair i, so the caller must have checked that both lists have the same
// length. An unknown class, or a null drop class table, is logged and skipped without refusing the
// NPC. When several NPCs name one class, it holds the pair written last.
void CGameResTableNpc::SetLevelPairs(const std::vector<int32_t>& classes, const std::vector<SNpcLevAdjust>& pairs) {
    for (size_t i = 0; i < classes.size(); ++i) {
        SItemDropClass* dropClass = m_pDropClasses ? m_pDropClasses->Find(classes[i]) : nullptr;
        if (!dropClass) {
            ResLogError("can not find drop class, ID=%d\n", classes[i]);
            continue;
        }
        dropClass->hasLevelPair = true;
        dropClass->levelPair[0] = pairs[i].low;
        dropClass->levelPair[1] = pairs[i].high;
    }
}

bool CGameResTableNpc::LoadLine(CResLine& line, SNpc* row, bool) {
    row->id = int16_t(line.Int("ID"));
    for (int32_t& value : row->elemArm) value = 0;

    row->Type = line.Int("Type");
    // Both bounds are exclusive, so types 1 to 8 pass.
    if (row->Type <= NPC_TYPE_NONE || row->Type >= NPC_TYPE_MAX) {
        return line.Refuse("Type", "npc.csv Type %d is outside %d to %d.\n", row->Type, NPC_TYPE_NONE + 1,
                           NPC_TYPE_MAX - 1);
    }
    row->typeGroup = row->Type == 2 || row->Type == 3 || row->Type == 4;

    row->detailType = line.Int("DetailType");
    row->coor[0] = row->coor[1] = 0;
    int32_t coor[2] = {0, 0};
    // The numbers go through temporaries so that a half-readable cell such as "10" leaves both
    // coordinates at 0 and not 10 and 0.
    if (std::sscanf(line.Cell("Coor"), "%d;%d", &coor[0], &coor[1]) == 2) {
        row->coor[0] = coor[0];
        row->coor[1] = coor[1];
    }
    row->modelId = int16_t(line.Int("ModelID"));
    row->name = line.Text("Name");
    row->tameType = line.Int("TameType");
    row->resourceType = line.Int("ResourceType");
    row->title = uint8_t(line.Int("title"));
    row->force = uint8_t(line.Int("Force"));
    row->eliteRate1 = line.Float("EliteRate1");
    row->eliteRate2 = line.Float("EliteRate2");
    row->attackFlag = line.Int("AttackFlag");
    row->bodyDuration = line.Int("BodyDuration");
    row->lev = line.Int("Lev");
    row->hp = line.Int("HP");
    row->mp = line.Int("MP");
    row->att = line.Int("Att");
    row->dam = line.Int("Dam");
    row->dodge = line.Int("Dodge");
    row->arm = line.Int("Arm");
    row->elemDam = line.Int("elemDam");
    row->attRange = line.Int("AttRange");
    row->attSpeed = line.Int("AttSpeed");
    row->movSpeed = line.Int("MovSpeed");
    row->hearing = line.Int("Hearing");
    row->home = line.Int("Home");
    row->exp = line.Int("Exp");
    row->nimbus = line.Int("Nimbus");
    row->gold = line.Int("Gold");
    row->goldRate = line.Float("GoldRate");
    row->dropType = line.Int("DropType");

    // An empty cell must not reach the cache, where it would be looked up as a file with an empty
    // name. The row takes its own copy of the text, so releasing the cache later does not affect
    // it.
    if (!line.IsEmpty("DefTalk")) row->defTalk = GetNpcTalkText(m_strCommonDir, line.Text("DefTalk"));

    row->addMasterEffect = line.Int("AddMasterEffect");
    row->dropItemNum = line.Int("DropItemNum");
    for (int32_t food : ResSplitInt(line.Text("Foods"), true)) row->foods.push_back(food);
    row->defaultAttack = line.Int("DefaultAttack");

    struct SkillColumn {
        const char* column;
        const char* message;
        std::vector<SNpcSkill>* out;
    };
    // Both skill columns share one format, "id,rate" pieces, and differ only in the message and
    // the target list, so one loop reads them.
    const SkillColumn skillColumns[] = {
        {"Skills", "npc.csv col [Skills] error. \n", &row->skills},
        {"PetSkills", "npc.csv col [PetSkills] error. \n", &row->petSkills},
    };
    for (const SkillColumn& skills : skillColumns) {
        for (const std::string& piece : ResSplit(line.Text(skills.column), true)) {
            SNpcSkill skill;
            if (std::sscanf(piece.c_str(), "%d,%f", &skill.skillId, &skill.rate) != 2) {
                return line.Refuse(skills.column, "%s", skills.message);
            }
            skills.out->push_back(skill);
        }
    }

    for (const std::string& piece : ResSplit(line.Text("CreditReward"), true)) {
        int32_t force = 0;
        int32_t credit = 0;
        if (std::sscanf(piece.c_str(), "%d,%d", &force, &credit) != 2) {
            return line.Refuse("CreditReward", "npc.csv CreditReward Error. \n");
        }
        row->creditRewards.push_back({int16_t(force), credit});
    }

    for (int32_t id : ResSplitInt(line.Text("DropItems"), true)) row->dropItems.push_back(id);
    if (!ReadPairs(line, "LevAdjust", "npc.csv LevAdjust format error. \n", row->levAdjust)) return false;
    // SetLevelPairs indexes both lists together, so this comparison has to come first. Two drop
    // items with one pair refuse the line before any drop class is changed.
    if (row->dropItems.size() != row->levAdjust.size()) {
        return line.Refuse("LevAdjust", "npc.csv drop class not matched. \n");
    }
    SetLevelPairs(row->dropItems, row->levAdjust);

    for (const std::string& piece : ResSplit(line.Text("AttrRate"), true)) {
        float rate = 0.0f;
        if (std::sscanf(piece.c_str(), "%f", &rate) != 1) {
            return line.Refuse("AttrRate", "npc.csv item color format error\n");
        }
        row->attrRate.push_back(rate);
    }

    for (int32_t id : ResSplitInt(line.Text("AloneDropItems"), true)) row->aloneDropItems.push_back(id);
    for (float rate : ResSplitFloat(line.Text("AloneDropRate"), true)) row->aloneDropRate.push_back(rate);
    // The alone lists run in parallel: entry i of the items, the rates and the level pairs belongs
    // together. Both length checks must pass before SetLevelPairs.
    if (row->aloneDropItems.size() != row->aloneDropRate.size()) {
        return line.Refuse("AloneDropRate", "npc.csv alone drop class and alone drop rate not match.\n");
    }
    if (!ReadPairs(line, "AloneLevAdjust", "npc.csv AloneLevAdjust format error. \n", row->aloneLevAdjust)) {
        return false;
    }
    if (row->aloneDropItems.size() != row->aloneLevAdjust.size()) {
        return line.Refuse("AloneLevAdjust", "npc.csv Alone drop class not matched. \n");
    }
    SetLevelPairs(row->aloneDropItems, row->aloneLevAdjust);

    for (const std::string& piece : ResSplit(line.Text("AloneAttrRate"), true)) {
        float rate = 0.0f;
        if (std::sscanf(piece.c_str(), "%f", &rate) != 1) {
            return line.Refuse("AloneAttrRate", "npc.csv item color format error\n");
        }
        row->aloneAttrRate.push_back(rate);
    }

    for (std::string& text : ResSplit(line.Text("Func"), true)) row->func.push_back(std::move(text));
    for (int32_t id : ResSplitInt(line.Text("AcceptTask"), true)) row->acceptTask.push_back(id);
    for (int32_t id : ResSplitInt(line.Text("FinishTask"), true)) row->finishTask.push_back(id);
    for (int32_t id : ResSplitInt(line.Text("RelatedTask"), true)) row->relatedTask.push_back(id);
    const std::vector<int32_t> elemArm = ResSplitInt(line.Text("elemArm"), true);
    // Values after the fifth are ignored, and a shorter list leaves the remaining entries at the 0
    // set above.
    for (size_t i = 0; i < elemArm.size() && i < 5; ++i) row->elemArm[i] = elemArm[i];
    row->trafficStation = int16_t(line.Int("TrafficStation"));
    for (int32_t id : ResSplitInt(line.Text("LifeSkill"), true)) row->lifeSkill.push_back(id);

    for (float& resist : row->effectResist) resist = 0.0f;
    const std::string resist = line.Text("EffectResist");
    // The cell "100" alone stands for full resistance to all 16 effects. Any other text is a list
    // of indexes, so "0;3" sets entries 0 and 3 to 1, while "100;1" is refused because 100 is
    // above 15.
    if (resist == "100") {
        for (float& value : row->effectResist) value = 1.0f;
    } else if (!resist.empty()) {
        for (int32_t index : ResSplitInt(resist, false)) {
            if (index < 0 || index >= NPC_EFFECT_RESIST_COUNT) {
                return line.Refuse("EffectResist", "npc.csv EffectResist index %d is outside 0 to %d.\n", index,
                                   NPC_EFFECT_RESIST_COUNT - 1);
            }
            row->effectResist[index] = 1.0f;
        }
    }

    // An empty cell leaves the bounds as they are, and a list with fewer than five numbers
    // replaces only the first ones.
    if (!line.IsEmpty("BloodColorBound")) {
        const std::vector<float> bounds = ResSplitFloat(line.Text("BloodColorBound"), true);
        for (size_t i = 0; i < bounds.size() && i < 5; ++i) row->bloodColorBound[i] = bounds[i];
    }
    row->select = line.Int("Select");
    row->leaveViewUncache = line.Flag("LeaveViewUncache");
    return true;
}

bool CGameResTableForce::LoadLine(CResLine& line, SForce* row, bool) {
    // The cut to 16 bits matches the forceId of a credit reward, so both sides hold the same
    // number for one force.
    row->id = int16_t(line.Int("ID"));
    row->name = line.Text("name");
    row->credit = line.Int("credit");
    return true;
}
