// Writes the drawn-sphere reference image into a folder (testdata/golden):
// `qvg_shape_golden <folder>`. Computed from the triangles, never rendered;
// run it only after reviewing a change to the shapes.
#include "qvg_shape_golden.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string path = std::string(argv[1]) + "/sphere.pam";
    if (!qvD3DWritePam(path, qv_graph::qvgSphereGoldenExpect())) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("%s\n", path.c_str());
    return 0;
}
