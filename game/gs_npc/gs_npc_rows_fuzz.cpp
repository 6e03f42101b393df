// Sets NPCs up from arbitrary NPC and rebirth tables: the input is the text
// of "table/npc.csv", then (after a line "--") that of "table/npc_rebirth.csv".
// Every row of ids 1 to 8 becomes an NPC of the class its "Type" names, set up
// from its rows (the "Func" keywords through the entry registry, the rebirth
// row's life time and related NPCs), and is asked what a player beside it
// gets: the interaction mask, the relation, the dialogue text. A set-up never
// makes more entries than the row names, and a page's text fits its buffer.
#include "game_scene.h"
#include "game_user.h"
#include "game_world.h"
#include "gs_npc.h"
#include "interactive.h"
#include "npc_fuzz_start.h"
#include "qv_event.h"
#include "qv_fuzz_fail.h"
#include "qv_fuzz_files.h"
#include "qv_object.h"
#include "res_loader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartNpcFuzzProcess();
    const std::vector<std::string> pieces = qv_fuzz::SplitPieces(data, size, 2);
    qv_fuzz::MemoryFileSystem fs;
    fs.files["c/table/npc.csv"] = pieces.empty() ? std::string() : pieces[0];
    fs.files["c/table/npc_rebirth.csv"] = pieces.size() > 1 ? pieces[1] : std::string();
    SResLoadOptions options;
    options.bKeepGoing = true;
    (void)LoadAllResTables("l/", "r/", "c/", options);
    {
        CGameWorld world;
        auto scene = std::make_unique<CGameScene>();
        scene->SetWorld(&world);
        CGameUser* user = world.CreateUser();
        if (user == nullptr) qv_fuzz::Fail("npc rows fuzz", "no user");
        user->EnterScene(scene.get(), 100.0f, 100.0f, 0.0f);
        auto text = std::make_unique<char[]>(CInteractive::TEXT_SIZE);
        for (int32_t id = 1; id <= 8; ++id) {
            const SNpc* row = GetNpcRes(id);
            if (row == nullptr) continue;
            auto* npc = dynamic_cast<CGameNpc*>(world.CreateObject(GetNpcClassIdForType(row->Type), 0, 0, 0));
            if (npc == nullptr) qv_fuzz::Fail("npc rows fuzz", "an NPC class could not be made");
            npc->SetNpcId(id);
            (void)npc->InitFromClass();
            CInteractive* page = npc->GetInteractive(false);
            if (page != nullptr && page->GetEntryCount() > int32_t(row->func.size()))
                qv_fuzz::Fail("npc rows fuzz", "more entries than keywords");
            npc->EnterScene(scene.get(), 110.0f, 100.0f, 0.0f);
            (void)npc->GetInteractiveFlags(user->GetId());
            (void)npc->GetRelation(user->GetId());
            (void)npc->CanTalkWith(user);
            if (page != nullptr) {
                std::string command;
                (void)page->GetAutoCommand(user->GetId(), command);
                if (page->GetText(user->GetId(), text.get(), CInteractive::TEXT_SIZE) &&
                    std::strlen(text.get()) >= size_t(CInteractive::TEXT_SIZE)) {
                    qv_fuzz::Fail("npc rows fuzz", "a page overran its buffer");
                }
            }
            npc->OnDie(nullptr, 0);
            npc->Tick(10);
            npc->LeaveScene();
        }
        user->LeaveScene();
        world.Shutdown();
    }
    ReleaseAllResTables();
    return 0;
}
