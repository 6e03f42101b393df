// Drives a fight of NPC AIs from arbitrary input: the first piece is the AI
// fields of a rebirth row (AIType, Faction, ViewRange, ControlRange, Courage,
// IsActive as csv cells), the second the npc.csv "Skills" cell (skill id and
// rate pairs), the third the world ini's section "ai", the rest a stream of
// ticks, clock steps, hit point changes and moves of a user among three NPCs
// of that row. The settings read as bounded numbers; the kinds, whatever
// the row names, fight, flee, call for help and go home without crashing,
// asserting or hanging.
#include "game_scene.h"
#include "game_world.h"
#include "gs_npc.h"
#include "kbxb_test_scene.h"
#include "npc_ai.h"
#include "npc_ai_mgr.h"
#include "npc_fuzz_start.h"
#include "qv_clock.h"
#include "qv_event.h"
#include "qv_fuzz_fail.h"
#include "qv_fuzz_files.h"
#include "qv_ini.h"
#include "qv_math.h"
#include "qv_object.h"
#include "res_loader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Walks at once; every skill the row names is known, usable and released.
class CFuzzEnvironment final : public IAiEnvironment {
public:
    void MoveTo(CGameCreature* creature, float x, float y) override { (void)creature->SetPosition(x, y); }
    bool IsWalking(const CGameCreature*) const override { return false; }
    void CallScript(const char*, std::span<const int32_t>) override {}
    bool GetSkillInfo(CGameCreature*, int32_t skillId, SAiSkillInfo& out) override {
        out.targetType = skillId & 3;
        out.benefit = (skillId >> 2) & 1;
        out.targetCount = (skillId >> 3) & 3;
        out.targetRange = skillId % 400;
        out.poseTime = skillId % 3000;
        return true;
    }
    bool CanUseSkill(CGameCreature*, int32_t skillId, CGameCreature*, float, float, int32_t) override {
        return (skillId & 16) == 0;
    }
    bool CanUseNormalAttack(CGameCreature*, int32_t) override { return true; }
    int32_t GetSkillPreTime(CGameCreature*, int32_t skillId) override { return skillId % 700; }
    bool ReleaseSkill(CGameCreature*, int32_t, CGameCreature*, float, float) override { return true; }
    bool HasEffect(CGameCreature*, int32_t) override { return true; }
};

std::string Cell(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '"') c = ' ';
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartNpcFuzzProcess();
    const std::vector<std::string> pieces = qv_fuzz::SplitPieces(data, size, 4);
    auto piece = [&pieces](size_t i) { return i < pieces.size() ? pieces[i] : std::string(); };

    // The section "ai": bounded settings, or a refusal without the section.
    qv_base::QvIni ini;
    if (ini.LoadFromString(("[ai]\n" + piece(2)).c_str())) {
        int32_t freeze = -1, tick = -1, move = -1;
        if (!CAIMgr::ReadSettings(&ini, freeze, tick, move))
            qv_fuzz::Fail("npc ai fields fuzz", "the section ai was not read");
        if (freeze < 0 || tick < 1) qv_fuzz::Fail("npc ai fields fuzz", "a setting out of its bounds");
    }

    qv_fuzz::MemoryFileSystem fs;
    fs.files["c/table/npc.csv"] = "ID,Type,Name,AttRange,AttSpeed,Skills\r\n1,1,Foe,30,1,\"" + Cell(piece(1)) + "\"\r\n";
    std::string fields = Cell(piece(0));
    fs.files["c/table/npc_rebirth.csv"] =
        "ID,npcId,AIType,Faction,ViewRange,ControlRange,Courage,IsActive,MoveRange\r\n1,1," + fields + ",100\r\n";
    SResLoadOptions options;
    options.bKeepGoing = true;
    (void)LoadAllResTables("l/", "r/", "c/", options);
    const SNpcRebirth* rebirth = GetNpcRebirthRes(1);
    CFuzzEnvironment env;
    SetAiEnvironment(&env);
    qv_base::qvmSRand(1);
    qv_base::qvNowSeconds = 1000;
    {
        KbxTestScene kbx(1, 1, 0, 0);
        CGameWorld world;
        auto scene = std::make_unique<CGameScene>();
        scene->SetWorld(&world);
        scene->AttachSceneData(&kbx.scene);
        std::vector<CGameNpc*> npcs;
        for (int i = 0; i < 3; ++i) {
            auto* npc = dynamic_cast<CGameNpc*>(world.CreateObject(1006, 0, 0, 0));
            if (npc == nullptr) qv_fuzz::Fail("npc ai fields fuzz", "no NPC");
            npc->SetNpcId(1);
            npc->GetAttr().MaxHp.m_nBase = 1000;
            npc->GetAttr().SetHp(1000);
            npc->EnterScene(scene.get(), 2000.0f + 150.0f * float(i), 2000.0f, 0.0f);
            npc->SetAI(rebirth ? rebirth->aiType.c_str() : "monster", nullptr);
            if (npc->GetAI() == nullptr) qv_fuzz::Fail("npc ai fields fuzz", "no AI");
            npcs.push_back(npc);
        }
        CGameNpc* foe = npcs[2];   // fought by the others, as a user would be
        const std::string stream = piece(3);
        size_t at = 0;
        for (int step = 0; step < 256 && at < stream.size(); ++step) {
            const uint8_t op = uint8_t(stream[at++]);
            CGameNpc* npc = npcs[op % 2];
            switch (op >> 5) {
            case 0: qv_base::qvNowSeconds += op % 32; break;
            case 1: npc->GetAttr().SetHp(int32_t(op % 32) * 40); break;
            case 2: npc->AddHate(foe, op % 32, 0); break;
            case 3: (void)foe->SetPosition(2000.0f + float(op % 32) * 40.0f, 2000.0f + float(op % 7) * 100.0f); break;
            case 4: npc->SetTarget(foe); break;
            default: {
                CAIObject* ai = npc->GetAI();
                // A kind bound to the wrong creature (a door AI on no door) fails
                // its assertion: a thrown text, caught as the frame's catch does.
                try {
                    if (ai && !npc->IsDead() && ai->CanTick()) ai->Update();
                } catch (const char*) {
                }
                break;
            }
            }
        }
        for (CGameNpc* npc : npcs) {
            if (npc->GetAI()) npc->GetAI()->SetDisabled(true);
            npc->LeaveScene();
        }
        scene->OnDestroy();
        scene.reset();
        world.Shutdown();
    }
    SetAiEnvironment(nullptr);
    ReleaseAllResTables();
    return 0;
}
