// Shared pieces of the popup tests: the look of a command button, panels
// open, and the replies of a scripted supply's status-line refresh.
#ifndef QARNEL_POPUP_TEST_SUPPORT_H
#define QARNEL_POPUP_TEST_SUPPORT_H

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "visa_test_seam.h"

namespace popup_test {

struct Look {
    int colour;
    int labelColour;
    bool operator==(const Look &) const = default;
};
std::ostream &operator<<(std::ostream &out, const Look &look);

inline constexpr Look idle{0x0000FF, 0xFFFFFF};
inline constexpr Look red{0xFF0000, 0x000000};
inline constexpr Look green{0x00FF00, 0x000000};

Look lookOf(int panel, int control);

bool isOpen(int panel);

// The replies of one status-line refresh while measurements are on: the
// status byte, then the error-queue entry.
void queueStatusLine(visa_seam::ScriptedInstrument &supply, const std::string &errorEntry = "0,\"No error\"");

// The commands written from write number `fromWrite` on (0 is the first
// since the log was cleared), each without its terminator.
std::vector<std::string> commandsFrom(const visa_seam::ScriptedInstrument &supply, std::size_t fromWrite);

// The same without the status-line refreshes ("*STB...?", "SYSTEM:ERROR?").
std::vector<std::string> commandsBesideStatusLine(const visa_seam::ScriptedInstrument &supply, std::size_t fromWrite);

// How many status-line refreshes ran from write number `fromWrite` on.
int statusLineRefreshes(const visa_seam::ScriptedInstrument &supply, std::size_t fromWrite);

}  // namespace popup_test

#endif
