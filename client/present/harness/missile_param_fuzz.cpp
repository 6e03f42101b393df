// Runs arbitrary text as the missile columns of a release row
// ("graph_MissileType", "graph_MissileParam"): the row loads or is refused,
// and a missile of each kind launched with what it gave flies to its end in
// bounded frames (0 ms frames among them) without crashing, showing its hit
// at most once.
#include "gs_release_param.h"
#include "missile.h"
#include "present_harness.h"
#include "qv_decl_shared_events.h"
#include "qv_event.h"
#include "qv_event_broadcast.h"
#include "qv_table.h"
#include "track_missile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

// Tallies the numbers shown for one launch: the driver sets count to 0 before each kind and reads
// it after the frames. AddNumber answers true, so the presentation sees every number as taken.
class CCountingSink final : public IFloatNumberSink {
public:
    int count = 0;
    bool AddNumber(SFloatNumber&) override {
        ++count;
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qv_base::QvEventBroadcast* broadcast = present_harness::StartHeadlessProcess();
    std::string text(reinterpret_cast<const char*>(data), size);
    // The first '|' parts the two columns: "2|5,0.5,1" gives type "2" and parameters "5,0.5,1".
    // Without a '|' the type is "3" and the whole input is parameters.
    const size_t split = text.find('|');
    const std::string type = split == std::string::npos ? "3" : text.substr(0, split);
    const std::string params = split == std::string::npos ? text : text.substr(split + 1);
    // The text goes in unquoted, so commas, quotes and line breaks in the input can shift columns
    // or add rows. Row 0 is the header; only row 1 is read, hence the check for at least two
    // lines.
    const std::string csvText = "ID,graph_MissileType,graph_MissileParam\n1," + type + "," + params + "\n";
    qv_base::QvCsv csv;
    if (!csv.LoadFromText(csvText.c_str(), csvText.size()) || csv.GetLineCount() < 2) return 0;
    SReleaseParam param;
    if (!param.LoadFromLine(csv.GetRow(1))) return 0;
    // These globals outlast a run, so they are cleared to keep one input from changing what the
    // next one does.
    g_dwTargetCreId = 0;
    g_setPointCreId.clear();
    // Declared outside the world's block because the presentation holds a pointer to it until the
    // world is gone.
    CCountingSink sink;
    {
        present_harness::CPresentHarness world(*broadcast);
        world.Present().SetFloatNumberSink(&sink);
        std::vector<std::string> out;
        std::istringstream setup("enter 1\nenter 7\ntick 1\n");
        (void)world.RunScript(setup, out);
        CPresentCreature* launcher = world.Present().GetPresentCreature(1);
        CPresentCreature* target = world.Present().GetPresentCreature(7);
        // Both creatures come from the fixed script above, so a null here is a broken harness and
        // not the input's doing.
        if (launcher == nullptr || target == nullptr) std::abort();
        const auto& p = param.graph_MissileParam;
        for (int kind = 1; kind <= 3; ++kind) {
            sink.count = 0;
            // Each launch its own sequence byte: a hit shows only its own result.
            SkillDamageList list = {{7, uint32_t(kind) << 24 | 0x41, 5}};
            broadcast->SendEvent(&g_evrelease_damage_list, int32_t(0), world.Creature(1), static_cast<void*>(&list));
            const SActionResult result{7, 1, uint8_t(kind)};
            std::unique_ptr<CSceneObject> missile;
            bool ok = false;
            // Kind 1 is given only a height on its target, while the other two get a destination
            // point fixed at launch.
            if (kind == 1) {
                STrackMissileContext context;
                context.pReleaseParam = &param;
                context.Result = result;
                context.fSpeed = p[0];
                launcher->GetBodyPos(context.vSource, p[1], false);
                context.fTargetHeight = p[2];
                missile = std::make_unique<CTrackMissile>();
                ok = missile->Init(&world.Present(), &world.Scene(), launcher, "eff_arrow", &context);
            } else {
                SParabolaMissileContext context;
                context.pReleaseParam = &param;
                context.Result = result;
                context.listResult = {result};
                context.fSpeed = p[0];
                launcher->GetBodyPos(context.vSource, p[1], false);
                target->GetBodyPos(context.vDest, p[2], false);
                if (kind == 2) missile = std::make_unique<CParabolaMissile>();
                else missile = std::make_unique<CEllipseMissile>();
                ok = missile->Init(&world.Present(), &world.Scene(), launcher, "eff_arrow", &context);
            }
            if (ok) (void)world.Scene().AddSceneObject(std::move(missile));
            // At most 400 frames, fewer once the scene is empty. Every seventh lasts 0 ms, the
            // others frame * 37 % 500: frame 1 lasts 37 ms, frame 20 lasts 240 ms.
            for (int frame = 0; frame < 400 && world.Scene().GetSceneObjectCount() > 0; ++frame)
                world.Scene().TickSceneObjects(frame % 7 == 0 ? 0u : uint32_t(frame * 37 % 500));
            // A missile still flying after the last frame must not show its hit during the next
            // kind's count.
            world.Scene().RemoveAllSceneObjects();
            if (sink.count > 1) {
                std::fprintf(stderr, "missile param fuzz: kind %d showed its hit %d times\n", kind, sink.count);
                std::abort();
            }
        }
    }
    return 0;
}
