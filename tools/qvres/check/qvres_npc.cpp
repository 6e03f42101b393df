/*
 * Loads a data folder's tables, sets up one NPC from its row in a throwaway world and prints what
 * comes out. ShowNpc checks the id and folder, starts the log, event and object systems, loads the
 * tables and registers the dialogue entries before PrintNpc creates the object. PrintNpc prints
 * the row, then places the NPC and a sample player in a scene to ask for the mask and dialogue.
 * Everything is taken down in reverse, and the tables are released only after the world that uses
 * their rows is gone.
 */
#include "qvres_npc.h"

#include "gs_bank.h"

#include "game_scene.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_npc.h"
#include "gs_school.h"
#include "gs_task_text.h"
#include "guild_entries.h"
#include "interactive.h"
#include "qv_declarations.h"
#include "qv_event.h"
#include "qv_log.h"
#include "qv_log_output.h"
#include "qv_object.h"
#include "qv_smart_ptr.h"
#include "qvres_app.h"
#include "res_loader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

// Problems of the load and the set-up, one line each.
class NpcOutput final : public qv_base::QvLogOutput {
public:
    explicit NpcOutput(std::ostream& out) : QvLogOutput("qvres"), m_out(out) {}

protected:
    void DoAppend(const qv_base::QvLogRecord& record) override {
        // A larger number means a less urgent record, so warnings and anything graver pass and the
        // rest is dropped.
        if (record.m_iPriority > qv_base::QV_LOG_WARN) return;
        // Works on a copy, since the record is const. Line ends at the tail are cut because the
        // output adds its own.
        std::string message = record.m_strMessage;
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
        m_out << qv_base::qvLogPriorityName(record.m_iPriority) << ": " << message << "\n";
    }

private:
    // Not owned. The stream has to outlive this output, which is why ShowNpc clears the log root
    // before it returns.
    std::ostream& m_out;
};

// No padding, and negative values appear as their unsigned bit pattern: 31 gives 0x1F, -1 gives
// 0xFFFFFFFF.
std::string Hex(int32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%X", unsigned(value));
    return text;
}

// The row must stay loaded during the call. The world is used up: it is shut down at the end, so
// each call needs a fresh one.
void PrintNpc(const SNpc& row, CGameWorld& world, std::ostream& out) {
    out << "npc " << row.id << " \"" << row.name << "\": type " << row.Type << ", detail type " << row.detailType
        << ", level " << row.lev << ", hp " << row.hp << ", attack flag " << row.attackFlag << ", home " << row.home
        << ", select " << row.select << ", body duration " << row.bodyDuration << "\n";
    if (!row.defTalk.empty()) out << "  talk: " << row.defTalk.size() << " bytes\n";
    if (!row.relatedTask.empty()) {
        out << "  related tasks:";
        for (int32_t task : row.relatedTask) out << " " << task;
        out << "\n";
    }
    // The count of related NPCs skips zero entries, so {5, 0, 7} prints 2.
    if (const SNpcRebirth* rebirth = GetNpcRebirthRes(row.id)) {
        out << "  rebirth: ai \"" << rebirth->aiType << "\", faction " << rebirth->faction << ", life cycle "
            << rebirth->lifeCycle << ", patrol points " << rebirth->patrolPath.size() << ", related npcs "
            << std::count_if(rebirth->relatedNpc.begin(), rebirth->relatedNpc.end(), [](int32_t id) { return id != 0; })
            << "\n";
    }

    auto scene = std::make_unique<CGameScene>();
    scene->SetWorld(&world);
    const int32_t classId = GetNpcClassIdForType(row.Type);
    // The cast also gives null when the class made is not a CGameNpc.
    auto* npc = dynamic_cast<CGameNpc*>(world.CreateObject(classId, 0, 0, 0));
    if (npc == nullptr) {
        out << "  class " << classId << " could not be made\n";
        return;
    }
    // The id is set first because InitFromClass takes no argument that could tell it which row to
    // use.
    npc->SetNpcId(row.id);
    // A failed set-up is only noted in the output; the lines below are still printed.
    const bool setUp = npc->InitFromClass();
    out << "  class " << npc->GetClassType()->GetName() << ", creature type " << npc->GetCreatureType()
        << (setUp ? "" : ", set-up FAILS") << "\n";
    // May be null; then each keyword counts as not made and no dialogue is asked for.
    CInteractive* page = npc->GetInteractive(false);
    out << "  entries:";
    bool any = false;
    for (const std::string& keyword : row.func) {
        const bool made = page != nullptr && page->HasEntry(keyword);
        out << " " << keyword << (made ? "" : "(not made)");
        any = true;
    }
    out << (any ? "" : " none") << "\n";
    // The player is placed 50 units from the NPC along the first coordinate (1050 against 1000),
    // in the same scene.
    npc->EnterScene(scene.get(), 1000.0f, 1000.0f, 0.0f);
    CGameUser* user = world.CreateUser();
    if (user != nullptr) {
        user->SetDbId(1);
        user->SetName("sample");
        user->EnterScene(scene.get(), 1050.0f, 1000.0f, 0.0f);
        out << "  mask for a sample player: " << Hex(npc->GetInteractiveFlags(user->GetId())) << ", relation "
            << npc->GetRelation(user->GetId()) << (npc->CanTalkWith(user) ? ", talks" : "") << "\n";
        // A command that runs at once takes the place of the dialogue, so at most one of the two
        // is printed.
        std::string command;
        if (page != nullptr && page->GetAutoCommand(user->GetId(), command)) {
            out << "  runs at once: " << command << "\n";
        } else if (page != nullptr) {
            auto text = std::make_unique<char[]>(CInteractive::TEXT_SIZE);
            if (page->GetText(user->GetId(), text.get(), CInteractive::TEXT_SIZE)) out << "  dialogue: " << text.get() << "\n";
        }
        user->LeaveScene();
    }
    // Both objects leave while the scene still exists, then the world shuts down, and the scene
    // goes last.
    npc->LeaveScene();
    world.Shutdown();
    scene.reset();
}

}  // namespace

// Returns 0 when the row was found, 1 when the folder, the event catalogue or the row fails, and 2
// for a bad id.
int ShowNpc(const std::string& idText, const std::string& dataDir, const std::string& region, std::ostream& out,
            std::ostream& err) {
    char* end = nullptr;
    const long id = std::strtol(idText.c_str(), &end, 10);
    // The empty text needs its own test, as strtol then stops at the terminator just as after a
    // full number. "12x" fails on the leftover "x", and a number too big for long comes back as
    // LONG_MAX and fails the range.
    if (idText.empty() || *end != 0 || id <= 0 || id > 32767) {
        err << "qvres: '" << idText << "' is no NPC id (1..32767)\n";
        return 2;
    }
    const SResDirs dirs = ResDirsFor(dataDir, region);
    std::error_code ec;
    if (!std::filesystem::is_directory(dirs.common, ec)) {
        err << "qvres: " << dataDir << " is no data folder\n";
        return 1;
    }
    // The output is in place before the start-up and the load so that their warnings reach the
    // caller's stream.
    qv_base::SmartPtr<qv_base::QvLog> root(new qv_base::QvLog("root"));
    root->AddOutput(qv_base::SmartPtr<qv_base::QvLogOutput>(new NpcOutput(out)));
    qv_base::qvLogSetRoot(root, {});
    qv_base::qvEventSystemStartup();
    qv_base::qvObjectSystemInit();
    int status = 0;
    if (!qvDeclareAll()) {
        err << "qvres: the event catalogue is inconsistent\n";
        status = 1;
    } else {
        SResLoadOptions options;
        // The load's result is ignored; whether the id's row can be found decides the status.
        options.bKeepGoing = true;
        (void)LoadAllResTables(dirs.language.c_str(), dirs.local.c_str(), dirs.common.c_str(), options);
        RegisterGuildEntries();   // the guild's NPCs name its keywords
        RegisterBankEntry();      // the merchants keep the warehouse
        RegisterSchoolEntries();  // the first merchant keeps the school
        RegisterTaskEntry();      // the town NPCs offer their tasks
        if (const SNpc* row = GetNpcRes(int32_t(id))) {
            // Lives in this block only, so it is destroyed before the tables are released below.
            CGameWorld world;
            PrintNpc(*row, world, out);
        } else {
            err << "qvres: no NPC " << id << " in " << dataDir << "\n";
            status = 1;
        }
        ReleaseAllResTables();
    }
    // Also reached when the declarations fail, since both systems were started by then.
    qv_base::qvObjectSystemShutdown();
    qv_base::qvEventSystemShutdown();
    qv_base::qvLogSetRoot({}, {});
    return status;
}
