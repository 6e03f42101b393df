// qvitem: prints item forms given as hex and writes the sample item tables.
#include "qvitem_app.h"

#include <iostream>

int main(int argc, char** argv) {
    return qvItemMain(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
