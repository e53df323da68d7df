// One reading of one unit: what every program reads from a supply (the
// panel's measurement rotation and chart, the chain overview, the
// command-line tool's rows, the exporter), at full precision. A value the
// reading does not hold is empty, never 0 or the last one. No I/O.
#ifndef KORVATEP_UNITS_UNIT_READING_H
#define KORVATEP_UNITS_UNIT_READING_H

#include <chrono>
#include <optional>

namespace korvatep::units {

// How the unit stood with the link when it was read.
enum class LinkState {
    Ok,       // the unit answered
    Timeout,  // nothing came back in time: the link does not answer
    Lost,     // the connection failed, closed or was reset
    Missing,  // the link answered and the unit reported itself absent
};

struct UnitReading {
    int unit = 1;
    std::chrono::system_clock::time_point time;
    std::optional<double> voltage, current;        // measured
    std::optional<double> voltageSet, currentSet;  // setpoints
    std::optional<double> ovpSet;                  // over-voltage protection setpoint
    std::optional<bool> outputOn;
    std::optional<unsigned> condition;  // protection condition register
    LinkState link = LinkState::Ok;

    // Forgets the values, keeping the unit, the time and the link.
    void forgetValues() { *this = UnitReading{unit, time, {}, {}, {}, {}, {}, {}, {}, link}; }
};

}  // namespace korvatep::units

#endif
