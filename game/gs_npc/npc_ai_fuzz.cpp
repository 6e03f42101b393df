// Drives an NPC's AI from arbitrary input: the first piece is a rebirth
// row's "PatrolPath" text (read by the rebirth table and bound by the AI on a
// small walk grid), the rest a stream of AI messages (type, count, argument
// words) and ticks with clock steps. A path keeps only points on the grid,
// numbered within the path; a message of a known type with the wrong count
// is refused; nothing the input says crashes, asserts or hangs.
#include "game_scene.h"
#include "game_world.h"
#include "gs_npc.h"
#include "kbxb_test_scene.h"
#include "npc_ai.h"
#include "npc_fuzz_start.h"
#include "qv_clock.h"
#include "qv_event.h"
#include "qv_fuzz_fail.h"
#include "qv_fuzz_files.h"
#include "qv_math.h"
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

// Walks at once; scripts are ignored.
class CInstantWalks final : public IAiEnvironment {
public:
    void MoveTo(CGameCreature* creature, float x, float y) override { (void)creature->SetPosition(x, y); }
    bool IsWalking(const CGameCreature*) const override { return false; }
    void CallScript(const char*, std::span<const int32_t>) override {}
};

int32_t Word(const std::string& bytes, size_t& at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | (at < bytes.size() ? uint8_t(bytes[at++]) : 0u);
    return int32_t(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartNpcFuzzProcess();
    const std::vector<std::string> pieces = qv_fuzz::SplitPieces(data, size, 2);
    std::string path = pieces.empty() ? std::string() : pieces[0];
    for (char& c : path)
        if (c == '\r' || c == '\n' || c == ',' || c == '"') c = ' ';   // one csv cell
    qv_fuzz::MemoryFileSystem fs;
    fs.files["c/table/npc.csv"] = "ID,Type,Name,AttRange\r\n1,1,Guard,30\r\n";
    fs.files["c/table/npc_rebirth.csv"] =
        "ID,npcId,AIType,IsPatrol,IsDefaultPatrol,ViewRange,ControlRange,MoveRange,PatrolPath\r\n1,1,monster,1,1,100,"
        "300,100," + path + "\r\n";
    SResLoadOptions options;
    options.bKeepGoing = true;
    (void)LoadAllResTables("l/", "r/", "c/", options);
    CInstantWalks walks;
    SetAiEnvironment(&walks);
    qv_base::qvmSRand(1);
    qv_base::qvNowSeconds = 1000;
    {
        KbxTestScene kbx(1, 1, 0, 0);
        CGameWorld world;
        auto scene = std::make_unique<CGameScene>();
        scene->SetWorld(&world);
        scene->AttachSceneData(&kbx.scene);
        auto* npc = dynamic_cast<CGameNpc*>(world.CreateObject(1006, 0, 0, 0));
        if (npc == nullptr) qv_fuzz::Fail("npc ai fuzz", "no NPC");
        npc->SetNpcId(1);
        npc->GetAttr().MaxHp.m_nBase = 1000;
        npc->GetAttr().SetHp(1000);
        npc->EnterScene(scene.get(), 2000.0f, 2000.0f, 0.0f);
        npc->SetAI("monster", nullptr);
        CAIObject* ai = npc->GetAI();
        if (ai == nullptr) qv_fuzz::Fail("npc ai fuzz", "no AI");
        (void)ai->BindRebirthRow();
        const std::vector<SAiPathPoint>& kept = ai->GetPatrolPath();
        for (const SAiPathPoint& p : kept) {
            int32_t cx = 0, cy = 0;
            if (!scene->PosToCell(float(p.x), float(p.y), &cx, &cy))
                qv_fuzz::Fail("npc ai fuzz", "a path point off the grid was kept");
            if (p.index < 1) qv_fuzz::Fail("npc ai fuzz", "a path point without its place");
        }
        const std::string stream = pieces.size() > 1 ? pieces[1] : std::string();
        size_t at = 0;
        for (int step = 0; step < 256 && at < stream.size(); ++step) {
            const uint8_t op = uint8_t(stream[at++]);
            if (op < 0x40) {
                qv_base::qvNowSeconds += op % 16;
                if (ai->CanTick()) ai->Update();
                continue;
            }
            SAiMessage message;
            message.m_nType = 1000 + int32_t(op % 24);
            message.m_nCount = int32_t(at < stream.size() ? uint8_t(stream[at++]) % 5 : 0) - 1;
            for (int32_t& arg : message.m_anArgs) arg = Word(stream, at);
            // Some words name the NPC itself, as real messages do.
            if (op & 0x20) message.m_anArgs[1] = npc->GetId();
            const bool answer = ai->OnMessage(message);
            const int32_t want = GetAiMessageArgCount(message.m_nType);
            if (answer && want >= 0 && want != message.m_nCount)
                qv_fuzz::Fail("npc ai fuzz", "a wrong argument count was accepted");
        }
        ai->SetDisabled(true);
        npc->LeaveScene();
        scene->OnDestroy();
        scene.reset();
        world.Shutdown();
    }
    SetAiEnvironment(nullptr);
    ReleaseAllResTables();
    return 0;
}
