// Another program that holds the chain's lock, for the panel's tests: opens
// the VXI-11 resource (its port mapper at the port given), takes the
// exclusive lock, says "locked", then writes each line of its standard
// input to the chain as a program running a profile would, until a line
// "release": it gives the lock back, says "released" and ends.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "visa.h"
#include "visa_test_seam.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PORTMAPPER-PORT RESOURCE\n", argv[0]);
        return 2;
    }
    visa_seam::routeVxi11PortMapper(static_cast<std::uint16_t>(std::atoi(argv[1])));
    ViSession manager = VI_NULL, supply = VI_NULL;
    if (viOpenDefaultRM(&manager) < 0 || viOpen(manager, argv[2], VI_NULL, 5000, &supply) < 0) return 1;
    if (viLock(supply, VI_EXCLUSIVE_LOCK, 5000, VI_NULL, VI_NULL) < 0) return 1;
    std::cout << "locked" << std::endl;
    std::string line;
    while (std::getline(std::cin, line) && line != "release") {
        line += "\n";
        ViUInt32 written = 0;
        if (viWrite(supply, reinterpret_cast<ViConstBuf>(line.data()), static_cast<ViUInt32>(line.size()), &written) <
            0)
            return 1;
        std::cout << "written" << std::endl;
    }
    viUnlock(supply);
    std::cout << "released" << std::endl;
    viClose(supply);
    viClose(manager);
    return 0;
}
