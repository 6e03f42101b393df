// NPC callbacks from arbitrary rebirth rows: the input is the text of
// "table/npc_rebirth.csv" (its "SpecialEvent" and "RelatedNpc" cells above
// all), then (after a line "--") a stream of bytes that picks the NPCs'
// health, the callbacks raised with their values and the pairs related.
// Every row of ids 1 to 6 becomes an NPC with an AI under an AI manager
// whose script fails some calls. A related list never holds an object
// twice, an item never keeps more than eight values, and the health
// thresholds fired never outnumber the item's values.
#include "game_scene.h"
#include "game_world.h"
#include "gs_npc.h"
#include "npc_ai_mgr.h"
#include "npc_fuzz_start.h"
#include "qv_event.h"
#include "qv_fuzz_fail.h"
#include "qv_fuzz_files.h"
#include "qv_ini.h"
#include "qv_object.h"
#include "res_loader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr const char* kNames[] = {"OnDead",      "OnArrive",          "OnArrivePoint", "OnHpLower",    "OnRecvDamage",
                                  "OnTaskAccept", "OnTaskFinish",      "OnCreate",      "OnFirstBeAttacked",
                                  "OnEnterBattle", "OnLeaveBattle",    "OnStartDuel",   "OnEndDuel",    "OnOpen",
                                  "OnClose",      "OnRunaway",         "OnBeCaptured",  "OnUnknown"};

// Every callback answers; every third call fails.
constexpr const char* kScript =
    "n = 0\nfunction Init() end\n"
    "setmetatable(_G, {__index = function(t, k) if type(k) == 'string' and k:sub(1, 2) == 'On' then "
    "return function() n = n + 1; if n % 3 == 0 then error('fails') end end end end})\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartNpcFuzzProcess();
    const std::vector<std::string> pieces = qv_fuzz::SplitPieces(data, size, 2);
    qv_fuzz::MemoryFileSystem fs;
    fs.files["c/table/npc.csv"] = "ID,Type,Name\r\n1,1,a\r\n2,1,b\r\n3,1,c\r\n4,3,d\r\n5,4,e\r\n6,1,f\r\n";
    fs.files["c/table/npc_rebirth.csv"] = pieces.empty() ? std::string() : pieces[0];
    fs.files["c/script/ai/NpcAIAction.lua"] = kScript;
    const std::string steps = pieces.size() > 1 ? pieces[1] : std::string();
    SResLoadOptions options;
    options.bKeepGoing = true;
    (void)LoadAllResTables("l/", "r/", "c/", options);
    {
        CGameWorld world;
        auto scene = std::make_unique<CGameScene>();
        scene->SetWorld(&world);
        qv_base::QvIni ini;
        (void)ini.LoadFromString("[preload file]\n[ai]\n");
        auto* mgr = static_cast<CAIMgr*>(world.AddGameSystem(CAIMgr::SYSTEM_NAME, std::make_unique<CAIMgr>()));
        if (mgr) (void)mgr->Init(&ini);
        std::vector<CGameNpc*> npcs;
        for (int32_t id = 1; id <= 6; ++id) {
            const SNpc* row = GetNpcRes(id);
            if (!row) continue;
            auto* npc = dynamic_cast<CGameNpc*>(world.CreateObject(GetNpcClassIdForType(row->Type), 0, 0, 0));
            if (!npc) qv_fuzz::Fail("npc callbacks fuzz", "an NPC class could not be made");
            (void)npc->InitFromClass(id, 0);
            npc->GetAttr().MaxHp.m_nBase = 100;
            npc->GetAttr().SetHp(100);
            npc->EnterScene(scene.get(), 100.0f + 10.0f * float(id), 100.0f, 0.0f);
            const SNpcRebirth* rebirth = GetNpcRebirthRes(id);
            npc->SetAI(rebirth && !rebirth->aiType.empty() ? rebirth->aiType.c_str() : "monster", nullptr);
            npcs.push_back(npc);
            if (rebirth)
                for (const SSpecialEvent& event : rebirth->specialEvents)
                    if (event.argCount > NPC_SPECIAL_EVENT_ARGS || event.argCount < 0)
                        qv_fuzz::Fail("npc callbacks fuzz", "an item keeps too many values");
        }
        for (size_t i = 0; i + 3 < steps.size() && !npcs.empty(); i += 4) {
            CGameNpc* npc = npcs[uint8_t(steps[i]) % npcs.size()];
            CGameNpc* other = npcs[uint8_t(steps[i + 1]) % npcs.size()];
            const uint8_t what = uint8_t(steps[i + 2]);
            const int32_t value = int8_t(steps[i + 3]);
            switch (what % 4) {
                case 0: CGameNpc::AddRelated(npc, other); break;
                case 1: npc->GetAttr().SetHp(std::clamp(value, 0, 100)); break;
                case 2: npc->RemoveRelated(other); break;
                default: npc->CallAIScript(kNames[(what / 4) % std::size(kNames)], other->GetId(), value, value); break;
            }
            std::set<int32_t> seen;
            for (const SRelatedNpc& related : npc->GetRelatedNpcs())
                if (!seen.insert(related.m_nObjectId).second)
                    qv_fuzz::Fail("npc callbacks fuzz", "an object related twice");
            const SSpecialEvent* hp = npc->FindSpecialEvent("OnHpLower");
            int32_t fired = 0;
            for (int32_t k = 0; k < 8; ++k) fired += npc->IsHpLowerFired(k) ? 1 : 0;
            if (fired > (hp ? hp->argCount : 0))
                qv_fuzz::Fail("npc callbacks fuzz", "more thresholds fired than the item names");
        }
        for (CGameNpc* npc : npcs) npc->LeaveScene();
        if (mgr) mgr->Shutdown();
        world.Shutdown();
    }
    ReleaseAllResTables();
    return 0;
}
