// Runs arbitrary text as a harness script: creature events (enter, leave,
// hover, target, deaths, data changes), scene effects with any names, walk
// blocks, detach and ticks go through the presentation bridge on a fresh
// headless world, and the creatures' data (models, equipment, ride, buffers,
// appearance, loot), poses, effects, hits and drawing are scripted on it.
// Nothing may crash, leak or touch freed memory, and no actor or skin name
// that leaves the game directory may reach the actor system.
#include "present_harness.h"
#include "qv_event.h"
#include "qv_event_broadcast.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qv_base::QvEventBroadcast* broadcast = present_harness::StartHeadlessProcess();
    g_dwTargetCreId = 0;
    g_setPointCreId.clear();
    CPresentScene::s_bDrawWalkBlock = false;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> out;
    {
        present_harness::CPresentHarness world(*broadcast);
        std::istringstream in(text);
        (void)world.RunScript(in, out);
        for (const std::string& line : out) {
            // Actor files and skins are the names that open files.
            std::string name;
            if (line.rfind("  create ", 0) == 0) {
                name = line.substr(9);
            } else if (line.rfind("  skin ", 0) == 0 && line.find(" + ") != std::string::npos) {
                name = line.substr(line.find(" + ") + 3);
            } else {
                continue;
            }
            if (!IsSafeDataName(name)) {
                std::fprintf(stderr, "present script fuzz: unchecked name reached the actors: %s\n", name.c_str());
                std::abort();
            }
        }
    }
    return 0;
}
