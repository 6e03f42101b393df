// Feeds arbitrary csv texts to every table reader of the game resources: the
// first byte chooses the reader (and translation), the rest is the file. The
// rows read are then walked through the lookups the game uses.
#include "qv_fuzz_files.h"
#include "res_drop.h"
#include "res_exp.h"
#include "res_language.h"
#include "res_model.h"
#include "res_npc.h"
#include "res_npc_rebirth.h"
#include "res_rules.h"
#include "res_task.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr const char* FILE_NAME = "table.csv";

// The result is dropped because arbitrary input is often refused. With translate set, the prefix
// "table" matches the one given to AddLanguageTable.
template <class Table>
void Read(Table& table, bool overlay, bool translate) {
    (void)table.LoadResTable(FILE_NAME, overlay, translate ? &GetMessageText : nullptr, translate ? "table" : nullptr);
}

}  // namespace

// Inputs run one after another in the same process, so state kept outside the local tables is
// reset before returning; otherwise one input could affect the next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    qv_fuzz::MemoryFileSystem fs;
    // A one-byte input is valid and stands for an empty file.
    fs.files[FILE_NAME] = std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    fs.files["talk.txt"] = "hello";
    const uint8_t selector = data[0];
    const bool translate = (selector & 0x80) != 0;
    const bool overlay = (selector & 0x40) != 0;
    if (translate && !AddLanguageTable(FILE_NAME, "table")) {
        // The file is also offered as a language table; a refusal is fine.
    }
    // The remainder is taken from the whole byte, flag bits included: 0x80 is 128, which picks
    // case 8 with translation on. The low six bits span 64 values, so each reader can be reached
    // with each flag setting.
    switch (selector % 20) {
    case 0: {
        CGameResTableModel models;
        Read(models, overlay, translate);
        CGameResTablePose poses;
        Read(poses, overlay, translate);
        // A pose without times must not report a negative time.
        for (const auto& [id, pose] : poses.GetRows()) {
            if (pose->GetTime(id) < 0 && pose->times.empty()) abort();
        }
        (void)poses.FindByName("run");
        ResetResMaxModelId();
        break;
    }
    case 1: { CGameResTableActor t; Read(t, overlay, translate); break; }
    case 2: { CGameResTableAiPriority t; Read(t, overlay, translate); break; }
    case 3: { CGameResTableItemDropClass t; Read(t, overlay, translate); break; }
    case 4: {
        CGameResTableDropColorClass t;
        Read(t, overlay, translate);
        // The groups live outside the table, so their number is checked here and they are cleared
        // afterwards.
        if (GetDropColorGroups().size() > size_t(DROP_GROUP_COUNT)) abort();
        GetDropColorGroups().clear();
        break;
    }
    case 5: { CGameResTableGoodItemDrop t; Read(t, overlay, translate); GetGoodItemGroups().clear(); break; }
    case 6: { CGameResTableItemSmith t; Read(t, overlay, translate); break; }
    case 7: {
        // The npc table takes a pointer to drops, so drops is declared first and destroyed last.
        CGameResTableItemDropClass drops;
        (void)drops.LoadResTable(FILE_NAME);
        CGameResTableNpc npcs(&drops, "");
        Read(npcs, overlay, translate);
        ReleaseNpcTalkTexts();
        break;
    }
    case 8: { CGameResTableForce t; Read(t, overlay, translate); break; }
    // Ignores the overlay bit and reads the file twice. The second pass finds the rows kept by the
    // first and goes through the overlay branch of LoadLine.
    case 9: {
        CGameResTableTask tasks;
        Read(tasks, false, translate);
        Read(tasks, true, false);
        // Holds even for repeated IDs, because LoadLine counts the rewards after adding the new
        // ones.
        for (const auto& [id, task] : tasks.GetRows()) {
            if (task->rewardSelect.size() > size_t(TASK_MAX_SELECT_REWARD)) abort();
        }
        break;
    }
    case 10: { CGameResTableExp t; Read(t, overlay, translate); break; }
    case 11: { CGameResTableGodExp t; Read(t, overlay, translate); break; }
    case 12: { CGameResTableSmallPet t; Read(t, overlay, translate); break; }
    case 13: { CGameResTablePet t; Read(t, overlay, translate); break; }
    case 14: {
        CGameResTableEctype t;
        Read(t, overlay, translate);
        (void)t.FindByName("");
        break;
    }
    case 15: { CGameResTableWarArea t("common/"); Read(t, overlay, translate); break; }
    case 16: {
        CGameResTableDeadPunish t;
        Read(t, overlay, translate);
        (void)t.FindByPkState(1);
        break;
    }
    case 17: { CGameResTablePrivCfg t; Read(t, overlay, translate); break; }
    case 18: {
        CGameResTableIpSpecial t;
        Read(t, overlay, translate);
        (void)t.AppendResTable(FILE_NAME);
        for (const auto& [id, row] : t.GetRows()) {
            if (row->rangeStart == 0xFFFFFFFFu && row->ipStart != "255.255.255.255") abort();
        }
        (void)t.GetFactor(0x0A000001);
        break;
    }
    // Reached by remainder 19. Only the ids -1 to 3 are looked up, so rows under other ids are not
    // checked.
    default: {
        CNpcRebirthTable t;
        (void)t.Load(FILE_NAME);
        for (int32_t id = -1; id < 4; ++id) {
            if (const SNpcRebirth* row = t.Find(id)) {
                for (const SSpecialEvent& event : row->specialEvents) {
                    if (event.argCount < 0 || event.argCount > NPC_SPECIAL_EVENT_ARGS) abort();
                    if (event.name.size() > NPC_SPECIAL_EVENT_WORD_MAX) abort();
                }
            }
        }
        break;
    }
    }
    ReleaseLanguageTables();
    return 0;
}
