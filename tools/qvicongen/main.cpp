// qvicongen DATA_DIR: writes the window icon "icon.bmp" into DATA_DIR.
#include "icon_gen.h"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: qvicongen DATA_DIR\n";
        return 2;
    }
    std::string error;
    if (!qvWriteIcon(argv[1], error)) {
        std::cerr << "qvicongen: " << error << "\n";
        return 1;
    }
    std::cout << "qvicongen: " << argv[1] << "/icon.bmp written\n";
    return 0;
}
