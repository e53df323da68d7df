// The chain of supply units behind one interface, with the error queue they
// share and the clock that drives ramps and protection delays.
#ifndef KORVATEP_SIM_CHAIN_H
#define KORVATEP_SIM_CHAIN_H

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "scpi_error.h"
#include "unit.h"

namespace sim {

struct CommandRow;

using Clock = std::function<double()>;  // seconds, monotonic

class Chain {
public:
    static constexpr int highestAddress = 31;

    // Units without stored settings start from their model's defaults.
    Chain(const std::vector<UnitRating> &units, Clock clock, std::string calibrationCode = "7391",
          const std::map<int, StoredSettings> &stored = {});

    Unit *unit(int address);  // nullptr when absent
    std::map<int, Unit> &units() { return units_; }
    const std::map<int, Unit> &units() const { return units_; }

    const std::string &calibrationCode() const { return calibrationCode_; }
    ErrorQueue &errors() { return errors_; }

    // Queues the error and sets its class bit in the standard event register
    // of the unit addressed, or of the first unit when none was.
    void report(ScpiError error, int address);

    void update();  // every unit up to the clock's present time

    // Seconds until `update` must run again for ramps and protection delays
    // to act on time; none while nothing changes without a command.
    std::optional<double> secondsUntilUpdateDue() const;

    // A fault for testing clients: the unit at `address` refuses the setting
    // command `row` with -221 "Settings conflict" and keeps its state; with
    // `parameters`, only when the command's parameters are written so
    // (letter case aside).
    void refuseSetting(int address, const CommandRow *row, std::optional<std::string> parameters = std::nullopt);
    bool refuses(int address, const CommandRow &row, const std::string &parameters) const;

private:
    struct Refusal {
        const CommandRow *row;
        std::optional<std::string> parameters;
    };
    std::map<int, Unit> units_;
    std::multimap<int, Refusal> refused_;
    Clock clock_;
    std::string calibrationCode_;
    ErrorQueue errors_;
};

// The units of the default chain: 1 a 33 V / 33 A model, 2 an 8 V / 125 A model.
std::vector<UnitRating> defaultUnits();
// A sensible load for a model when none is given: twice rated volts per rated amp.
double defaultLoadOhms(double ratedVolt, double ratedCurr);
std::string defaultSerial(int address);

}  // namespace sim

#endif
