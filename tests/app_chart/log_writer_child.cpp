// A whole front panel on the simulated supply that logs to the file named
// by its argument as fast as the measurement timer can tick, until it is
// killed: the child of the test that kills a program in the middle of a log.
// It prints "logging <pid>" once the log is open.
#include <cstdio>
#include <string>

#include <unistd.h>

#include "app_harness.h"
#include "chart_panel.h"
#include "chart_state.h"
#include "globals.h"
#include "qarnel_panel.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s LOG-FILE\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    app_harness::runQarnel(app_harness::noInstrument(), [&path] {
        ui_seam::pressButton(mainPanel, MAIN_CHART_BUTTON);
        ui_seam::scriptFileAnswer(path);
        ui_seam::pressButton(chart::chartState().panel, CHART_LOG);
        if (!chart::chartState().log.active()) return;
        std::printf("logging %d\n", static_cast<int>(::getpid()));
        std::fflush(stdout);
        for (;;) ui_seam::tick(mainPanel, MAIN_TIMER);  // ends when killed
    });
    return 1;
}
