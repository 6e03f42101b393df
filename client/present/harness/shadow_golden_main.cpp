// Writes the shadow references into a folder (client/present/testdata/shadow):
// `qvshadow_golden <folder>`. It draws each case of the shadow scene on
// llvmpipe; run it only after a change to the shadows has been reviewed, and
// look at every image it writes before committing it.
#include "qv_declarations.h"
#include "qv_event.h"
#include "qv_event_queue.h"
#include "qv_object.h"
#include "shadow_golden.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    if (!qvDeclareAll()) {
        std::fprintf(stderr, "the event catalogue does not declare\n");
        return 1;
    }
    qv_base::qvEventSystemStartup();
    qv_base::qvObjectSystemInit();
    qv_base::QvEventBroadcast broadcast;
    broadcast.Init();
    qv_base::qvSetEngineBroadcast(&broadcast);
    int status = 0;
    {
        present_harness::CShadowGolden scene;
        std::string error;
        if (!scene.Start(broadcast, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            status = 1;
        }
        for (const present_harness::SShadowGoldenCase& c : present_harness::ShadowGoldenCases()) {
            if (status != 0) break;
            std::vector<uint32_t> pixels;
            const std::string path = std::string(argv[1]) + "/" + c.szName + ".pam";
            if (!scene.Draw(c, pixels) || !present_harness::WriteShadowPam(path, pixels)) {
                std::fprintf(stderr, "cannot draw or write %s\n", path.c_str());
                status = 1;
                break;
            }
            std::printf("%s\n", path.c_str());
        }
    }
    qv_base::qvSetEngineBroadcast(nullptr);
    broadcast.Shutdown();
    qv_base::qvObjectSystemShutdown();
    qv_base::qvEventSystemShutdown();
    return status;
}
