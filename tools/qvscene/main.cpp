// qvscene: writes the renderable side of the sample world into <data dir>/scene/sample.
#include "qv_object.h"
#include "qvscene.h"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: qvscene DATA_DIR\n";
        return 2;
    }
    if (!qv_base::qvObjectSystemStarted()) qv_base::qvObjectSystemInit();
    std::string error;
    if (!qvWriteSampleScene(argv[1], &error)) {
        std::cerr << "qvscene: " << error << "\n";
        return 1;
    }
    return 0;
}
