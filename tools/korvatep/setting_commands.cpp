// set, output, relay, ramp, trigger, abort: commands that change the unit.
// Each is followed by a read of the unit's error queue (runOnUnit), so that
// a value the unit refused ends the tool with the unit's own error.
#include <memory>

#include "chain_scan.h"
#include "commands.h"
#include "number_text.h"

namespace tool {

namespace {

using SetFunction = ViStatus (*)(ViSession, const ViChar[], ViReal64);
using RampFunction = ViStatus (*)(ViSession, const ViChar[], ViReal64, ViReal64);
using SwitchFunction = ViStatus (*)(ViSession, const ViChar[], ViBoolean);

// One row per quantity word. setRow finds the row, and the --on-trigger flag then picks the armed
// or the immediate setter and ramp function from it.
struct SetRow {
    const char *quantity;
    SetFunction now;
    SetFunction onTrigger;  // null: cannot be armed
    RampFunction rampNow;
    RampFunction rampOnTrigger;
};

// ovp has only an immediate setter. Its null onTrigger is what makes `set ovp --on-trigger` a
// usage error, and ramp never reaches its null ramp entries because ramp's quantity check admits
// only volt and curr.
constexpr SetRow setRows[] = {
    {"volt", KORVATEP_GenerateDCVolt, KORVATEP_ConfigDCVolt, KORVATEP_GenerateDCVRamp, KORVATEP_ConfigDCVRamp},
    {"curr", KORVATEP_GenerateDCCurr, KORVATEP_ConfigDCCurr, KORVATEP_GenerateDCCRamp, KORVATEP_ConfigDCCRamp},
    {"ovp", KORVATEP_ConfigOVP, nullptr, nullptr, nullptr},
};

// A relay name and the driver function that switches it.
struct SwitchRow {
    const char *name;
    SwitchFunction function;
};

// These names must match the words the relay option admits, or the command would match no row and
// do nothing.
constexpr SwitchRow relayRows[] = {
    {"isolation", KORVATEP_IsolationRelay},
    {"sense", KORVATEP_SenseRelay},
};

struct TriggerRow {
    const char *kind;
    ViInt16 type;
};

// These kinds must match the words the trigger option admits; each one maps to the driver's
// trigger type.
constexpr TriggerRow triggerRows[] = {
    {"volt", KORVATEP_TRIGGER_VOLTAGE},
    {"curr", KORVATEP_TRIGGER_CURRENT},
    {"both", KORVATEP_TRIGGER_VOLTAGE_AND_CURRENT},
    {"ramp", KORVATEP_TRIGGER_RAMP},
};

// Every unit the chain scan finds switched off and read back; those still
// on are named, and fail the command.
void allOutputsOff(const GlobalOptions &options) {
    // Uses a session of its own instead of runOnUnit, because it covers every unit the scan finds
    // rather than a single one.
    SupplySession supply = openSupply(options, EarlierErrors::Warn);
    const korvatep::units::ScanResult scan = korvatep::units::scanChain(supply.handle());
    // A failed scan ends the command before any output is touched.
    supply.check(scan.status, "scanning the chain");
    std::vector<std::string> stillOn;
    for (const korvatep::units::UnitIdentity &unit : scan.units) {
        // A unit that cannot be confirmed off gives a reason, and one that reads back off gives
        // none. Either way the loop goes on to the next unit, so one unit left on does not stop
        // the others being switched off.
        if (const std::optional<std::string> why = switchOffAndReadBack(supply, unit.unit)) {
            stillOn.push_back(outputStillOnWords(unit.unit, *why));
        }
    }
    // When every output is off, an empty report is printed: nothing in plain text and {} in JSON.
    if (stillOn.empty()) {
        Report().print(stdout, options.json);
        return;
    }
    std::string words;
    // The reasons are joined with "; ", so two units still on give "first; second" in a single
    // UnitFailure.
    for (const std::string &each : stillOn) words += (words.empty() ? "" : "; ") + each;
    throw UnitFailure(words);
}

const SetRow &setRow(const std::string &quantity) {
    for (const SetRow &row : setRows) {
        if (quantity == row.quantity) return row;
    }
    // The option check normally admits only known words, so this usage error is only a fallback.
    throw UsageError("unknown quantity " + quantity);
}

// The unit address text of a trigger: "0" addresses every unit of the chain.
const char *triggerChannel(const SupplySession &supply, bool allUnits) { return allUnits ? "0" : supply.channel(); }

// The argument structs are held through shared_ptr: CLI11 writes the parsed values into their
// fields, and each callback captures the pointer, so the structs outlive the add function that
// created them.
struct SetArguments {
    std::string quantity;
    double value = 0.0;
    bool onTrigger = false;
};

struct RampArguments {
    std::string quantity;
    double target = 0.0;
    double seconds = 0.0;
    bool onTrigger = false;
};

struct SwitchArguments {
    std::string which;
    std::string state;
};

struct TriggerArguments {
    std::string kind;
    bool allUnits = false;
};

void addSet(CLI::App &app, const GlobalOptions &options, CommandList &commands) {
    auto args = std::make_shared<SetArguments>();
    CLI::App *command = app.add_subcommand("set", "Set the voltage, current or over-voltage protection setpoint");
    command->add_option("quantity", args->quantity, "volt, curr or ovp")
        ->required()
        ->check(CLI::IsMember({"volt", "curr", "ovp"}));
    command->add_option("value", args->value, "volts or amps")->required()->check(decimal());
    command->add_flag("--on-trigger", args->onTrigger,
                      "arm the value (volt, curr) to apply at the next `trigger volt|curr|both`");
    // options is captured by reference, so it must outlive every command run from the list.
    commands.add(command, [&options, args] {
        const SetRow &row = setRow(args->quantity);
        // This is checked before runOnUnit, so a bad combination fails without opening the supply.
        if (args->onTrigger && !row.onTrigger) throw UsageError("--on-trigger applies to volt and curr only");
        runOnUnit(options, [&](SupplySession &supply, Report &) {
            // A setting can trip an output that is on (an OVP level below
            // the output voltage); the trip is told as `output on` tells it.
            ViBoolean on = VI_FALSE;
            // An armed value changes nothing yet, so the state is not read; `on` stays false and
            // no trip check follows.
            if (!args->onTrigger) {
                supply.check(KORVATEP_OutStateQuery(supply.handle(), supply.channel(), &on),
                             "reading the output state");
            }
            // The flag picks the armed or the immediate setter. The ovp case with the flag never
            // gets here, because of the check above.
            const SetFunction function = args->onTrigger ? row.onTrigger : row.now;
            supply.check(function(supply.handle(), supply.channel(), args->value), "setting " + args->quantity);
            // Only an output that was already on before the setting is checked for a trip.
            if (on != VI_FALSE) requireNoTrip(supply, supply.unit(), "after the setting");
        });
    });
}

void addRamp(CLI::App &app, const GlobalOptions &options, CommandList &commands) {
    auto args = std::make_shared<RampArguments>();
    CLI::App *command = app.add_subcommand("ramp", "Ramp the voltage or current setpoint to TARGET over SECONDS");
    command->add_option("quantity", args->quantity, "volt or curr")->required()->check(CLI::IsMember({"volt", "curr"}));
    command->add_option("target", args->target, "volts or amps")->required()->check(decimal());
    command->add_option("seconds", args->seconds, "duration of the ramp")->required()->check(decimal());
    command->add_flag("--on-trigger", args->onTrigger, "arm the ramp to start at the next `trigger ramp`");
    commands.add(command, [&options, args] {
        const SetRow &row = setRow(args->quantity);
        runOnUnit(options, [&](SupplySession &supply, Report &) {
            // The row here is volt or curr, so the chosen ramp function is never null. The armed
            // one waits for `trigger ramp`.
            const RampFunction function = args->onTrigger ? row.rampOnTrigger : row.rampNow;
            supply.check(function(supply.handle(), supply.channel(), args->target, args->seconds),
                         "ramping " + args->quantity);
        });
    });
}

void addSwitches(CLI::App &app, const GlobalOptions &options, CommandList &commands) {
    auto output = std::make_shared<SwitchArguments>();
    // This is a shared bool because the flag writes to it after addSwitches has returned.
    auto allUnits = std::make_shared<bool>(false);
    CLI::App *outputCommand = app.add_subcommand("output", "Switch the output on or off");
    outputCommand->add_option("state", output->state, "on or off")->required()->check(CLI::IsMember({"on", "off"}));
    outputCommand->add_flag("--all", *allUnits,
                            "with off: switch off every unit of the chain and read each back (exit 4 naming any "
                            "unit still on)");
    commands.add(outputCommand, [&options, output, allUnits] {
        if (*allUnits) {
            // --all with on is refused; only switching off applies to the whole chain.
            if (parseOnOff(output->state)) throw UsageError("--all applies to output off only");
            allOutputsOff(options);
            return;
        }
        runOnUnit(options, [&](SupplySession &supply, Report &) {
            const bool on = parseOnOff(output->state);
            supply.check(KORVATEP_OutState(supply.handle(), supply.channel(), on), "switching the output");
            // Only switching on is followed by a trip check; switching off needs none.
            if (on) requireNoTrip(supply, supply.unit(), "when the output was switched on");
        });
    });

    auto relay = std::make_shared<SwitchArguments>();
    CLI::App *relayCommand = app.add_subcommand("relay", "Switch the isolation or sense relay on or off");
    relayCommand->add_option("relay", relay->which, "isolation or sense")
        ->required()
        ->check(CLI::IsMember({"isolation", "sense"}));
    relayCommand->add_option("state", relay->state, "on or off")->required()->check(CLI::IsMember({"on", "off"}));
    commands.add(relayCommand, [&options, relay] {
        // runOnUnit runs for the one row whose name matches. The option check lets exactly one row
        // match.
        for (const SwitchRow &row : relayRows) {
            if (relay->which != row.name) continue;
            runOnUnit(options, [&](SupplySession &supply, Report &) {
                supply.check(row.function(supply.handle(), supply.channel(), parseOnOff(relay->state)),
                             "switching the " + relay->which + " relay");
            });
        }
    });
}

void addTriggers(CLI::App &app, const GlobalOptions &options, CommandList &commands) {
    auto trigger = std::make_shared<TriggerArguments>();
    CLI::App *triggerCommand = app.add_subcommand(
        "trigger", "Fire a software trigger: apply the armed voltage, current or both, or start the armed ramp");
    triggerCommand->add_option("kind", trigger->kind, "volt, curr, both or ramp")
        ->required()
        ->check(CLI::IsMember({"volt", "curr", "both", "ramp"}));
    triggerCommand->add_flag("--all", trigger->allUnits, "trigger every unit of the chain");
    commands.add(triggerCommand, [&options, trigger] {
        // As with relays, only the row whose kind matches runs; its driver type tells the unit
        // what the trigger applies.
        for (const TriggerRow &row : triggerRows) {
            if (trigger->kind != row.kind) continue;
            runOnUnit(options, [&](SupplySession &supply, Report &) {
                // triggerChannel picks either the whole chain or the session's own unit.
                supply.check(
                    KORVATEP_SendSWTrigger(supply.handle(), triggerChannel(supply, trigger->allUnits), row.type),
                    "triggering");
            });
        }
    });

    auto abortAll = std::make_shared<bool>(false);
    CLI::App *abortCommand =
        app.add_subcommand("abort", "Disarm the armed values and ramps and stop running ramps where they stand");
    abortCommand->add_flag("--all", *abortAll, "abort on every unit of the chain");
    commands.add(abortCommand, [&options, abortAll] {
        runOnUnit(options, [&](SupplySession &supply, Report &) {
            // Abort uses the same addressing as trigger, so --all disarms every unit of the chain
            // at once.
            supply.check(KORVATEP_AbortTrigger(supply.handle(), triggerChannel(supply, *abortAll)), "aborting");
        });
    });
}

}  // namespace

// Subcommands are added to app in the order of these calls.
void addSettingCommands(CLI::App &app, const GlobalOptions &options, CommandList &commands) {
    addSet(app, options, commands);
    addSwitches(app, options, commands);
    addRamp(app, options, commands);
    addTriggers(app, options, commands);
}

}  // namespace tool
