// Feeds the skill client's seven release phase events (and the steps that
// run a release) in any order and with any arguments, in a world where the
// user stands in a scene beside an NPC and owns a skill with a pre-act and a
// loading. Input: a run of 4-byte steps: an operation byte (mod 11: 0 to 6
// the events "daz_release_preact_begin" to "daz_release_preplayback", 7 a
// release of the skill on the NPC, 8 a tick of (byte 1 x 8) ms, 9 the use's
// end with reason byte 1, 10 a move of the user), a kind byte and a word
// (the id; the playback's milliseconds). Nothing may crash, overrun, hang or
// leak, and the release never runs on past its end.
#include "gs_skill_clt.h"

#include "game_fuzz_world.h"
#include "game_user.h"
#include "gs_npc.h"
#include "gs_release_expr.h"
#include "gs_skill_class.h"
#include "gs_skill_container.h"
#include "gs_skill_operator_clt.h"
#include "gs_skill_system.h"
#include "object_action.h"
#include "object_ai.h"
#include "qv_mem_packet.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

constexpr int32_t FUZZ_SKILL = 4401;

class CFuzzReleaseClt : public CGsSkillClt {
protected:
    bool LoadTables() override { return true; }
};

class CFuzzReleaseHost : public CSkillClientStandaloneHost {
public:
    CGameUser* GetUser() override { return user; }
    uint32_t NowTick() override { return now; }
    CGameUser* user = nullptr;
    uint32_t now = 0;   // 0 first: a go-ahead at tick 0 must count
};

bool ReleaseAiPriority(int32_t id, SAiCmdPriority* out) {
    if (id < 1 || id > 4) return false;
    *out = SAiCmdPriority{id, 5, 5, false};
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static_cast<void>(&CGameNpc::s_classType);   // the NPCs' class is linked in
    StartGameFuzzProcess(&ReleaseAiPriority);
    if (size > 4096) return 0;
    CGsSkill* table = GetSkillSystem();
    if (table->FindSkillClass(FUZZ_SKILL) == nullptr) {
        auto row = std::make_unique<CSkillClass>();
        row->ID = FUZZ_SKILL;
        row->Name = "FuzzCast";
        row->SkillType = 2;
        row->m_ReleaseParam.TargetType = 1;
        row->m_ReleaseParam.TargetRange = 100;
        row->m_ReleaseParam.m_bHasPreAct = row->m_ReleaseParam.m_bHasLoading = true;
        row->m_ReleaseParam.m_bHasLaunch = true;
        row->m_ReleaseParam.PreTime = ReleaseCompile("100");
        row->m_ReleaseParam.LoadingTime = ReleaseCompile("200");
        if (table->AddSkillClass(std::move(row)) == nullptr) return 0;
    }

    CGameFuzzWorld fuzz;
    CGameWorld& world = fuzz.World();
    CGameScene* scene = fuzz.MakeScene();
    CFuzzReleaseHost host;
    {
        CFuzzReleaseClt system;
        system.SetWorld(&world);
        system.SetHost(&host);
        if (!system.Init(nullptr)) return 0;
        auto* user = static_cast<CGameUser*>(world.CreateObject(1005, 0, 0, 0));
        auto* npc = static_cast<CGameCreature*>(world.CreateObject(1006, 0, 0, 0));
        if (user == nullptr || npc == nullptr || user->GetSkills() == nullptr ||
            !user->GetSkills()->AddSkillById(FUZZ_SKILL, false))
            return 0;
        user->EnterScene(scene, 100, 100, 0);
        npc->EnterScene(scene, 140, 100, 0);
        host.user = user;
        CAction move;
        move.m_cType = ACT_MoveTo;
        for (size_t at = 0; at + 4 <= size; at += 4) {
            const int8_t kind = int8_t(data[at + 1]);
            const int16_t word = int16_t(data[at + 2] | data[at + 3] << 8);
            switch (data[at] % 11) {
            case 0: system.Event_ReleasePreActBegin(kind, word); break;
            case 1: system.Event_ReleasePreActEnd(kind, word); break;
            case 2: system.Event_ReleaseLoadingBegin(kind, word); break;
            case 3: system.Event_ReleaseLoadingEnd(kind, word); break;
            case 4: system.Event_ReleaseLaunchBegin(kind, word); break;
            case 5: system.Event_ReleaseLaunchEnd(kind, word); break;
            case 6: system.Event_ReleasePrePlayback(kind, FUZZ_SKILL, word); break;
            case 7: {
                SReleaseTarget target;
                target.m_nKind = 1;
                target.m_pCreature = npc;
                (void)system.GetOperator()->ReleaseSkill(user, FUZZ_SKILL, target, false, 0);
                break;
            }
            case 8: {
                const uint32_t ms = uint32_t(uint8_t(kind)) * 8;
                host.now += ms;
                user->GetSkills()->TickRelease(int32_t(ms));
                system.Tick(int32_t(ms));
                break;
            }
            case 9: system.Event_SkillUseEnd(FUZZ_SKILL, kind, false); break;
            default: system.Event_CreatureActionBegin(user, &move); break;
            }
        }
        system.Shutdown();
    }
    fuzz.Shutdown();
    return 0;
}
