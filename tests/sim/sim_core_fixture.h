// A chain of the default units on a clock the test moves by hand, so ramps
// and protection delays are tested without waiting.
#ifndef KORVATEP_SIM_CORE_FIXTURE_H
#define KORVATEP_SIM_CORE_FIXTURE_H

#include <string>

#include <gtest/gtest.h>

#include "chain.h"
#include "interpreter.h"

class ChainTest : public ::testing::Test {
protected:
    double now = 0.0;
    sim::Chain chain{sim::defaultUnits(), [this] { return now; }};

    // The reply to a line (empty when it has no query).
    std::string ask(const std::string &line) { return sim::executeLine(chain, line).reply; }

    // The number of the oldest queued error, 0 when there is none.
    int nextError() { return static_cast<int>(chain.errors().pop()); }

    void at(double seconds) {
        now = seconds;
        chain.update();
    }
};

#endif
