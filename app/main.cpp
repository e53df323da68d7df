#include <cstdio>
#include <cstdlib>

#include "instrument_gateway.h"
#include "qarnel.h"

int main(int argc, char **argv) {
    const int code = qarnelMain(argc, argv);
    // Quit did not wait for a driver call the instrument left hanging: end
    // now, without running the program's destructors under that call.
    if (gateway::callStillRunning()) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
