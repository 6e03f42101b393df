// Writes the reference images of the rendering acceptance table into a
// folder (testdata/golden): `qv_d3d8_golden <folder>`. The images are computed
// from the rules, never rendered; run it only after reviewing a change to them.
#include "qv_d3d8_golden.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    for (const QvD3DGoldenCase& c : qvD3DGoldenCases()) {
        const QvD3DImage image = qvD3DGoldenExpect(c.name);
        const std::string path = std::string(argv[1]) + "/" + c.name + ".pam";
        if (image.argb.empty() || !qvD3DWritePam(path, image)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
