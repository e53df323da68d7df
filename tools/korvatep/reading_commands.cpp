// identify, measure, status, errors: reading the unit without changing it
// (except that reading an event register or the error queue empties it).
#include <memory>

#include "commands.h"
#include "register_words.h"

namespace tool {

namespace {

// Size of each buffer the driver writes a text reply into; the buffers are zeroed, so one left
// untouched reads as empty.
constexpr std::size_t replyRoom = 256;

// A text reply without its line end and the blanks around it.
std::string trimmed(const char *reply) {
    std::string text = reply;
    const auto first = text.find_first_not_of(" \r\n");
    const auto last = text.find_last_not_of(" \r\n");
    // A reply of blanks only gives an empty string; otherwise " 1.2\r\n" gives "1.2".
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

void identify(SupplySession &supply, Report &report) {
    char identity[replyRoom] = {};
    supply.check(KORVATEP_idQuery(supply.handle(), supply.channel(), identity), "reading the identity");
    char driverRevision[replyRoom] = {}, instrumentRevision[replyRoom] = {};
    // One query fills both revisions; the instrument's is reported as revision and the driver's as
    // driver_revision.
    supply.check(KORVATEP_revisionQuery(supply.handle(), supply.channel(), driverRevision, instrumentRevision),
                 "reading the revision");
    report.text("identity", trimmed(identity));
    report.text("revision", trimmed(instrumentRevision));
    report.text("driver_revision", trimmed(driverRevision));
}

void measure(SupplySession &supply, Report &report, const std::string &quantity) {
    // With all, both are read, voltage first, so voltage_V comes before current_A in the report.
    if (quantity == "volt" || quantity == "all") {
        ViReal64 volts = 0.0;
        supply.check(KORVATEP_MeasureDCVolt(supply.handle(), supply.channel(), &volts), "measuring the voltage");
        report.real("voltage_V", volts);
    }
    if (quantity == "curr" || quantity == "all") {
        ViReal64 amps = 0.0;
        supply.check(KORVATEP_MeasureDCCurr(supply.handle(), supply.channel(), &amps), "measuring the current");
        report.real("current_A", amps);
    }
}

using RegisterQuery = ViStatus (*)(ViSession, const ViChar[], ViUInt8 *, ViChar[]);

// The driver's text output goes into a local buffer and is dropped; only the register byte is
// returned.
unsigned readRegister(SupplySession &supply, RegisterQuery query, const char *what) {
    ViUInt8 value = 0;
    char driverText[replyRoom] = {};
    supply.check(query(supply.handle(), supply.channel(), &value, driverText), std::string("reading ") + what);
    return value;
}

void status(SupplySession &supply, Report &report) {
    struct Row {
        const char *name;
        RegisterQuery query;
        // Each row names its bit table through a function, so the two protection rows share one
        // table.
        std::span<const readings::RegisterBit> (*bits)();
    };
    // The event registers empty when read, as on any IEEE 488.2 instrument.
    const Row rows[] = {
        {"status_byte", KORVATEP_StatusByteQuery, readings::statusByteBits},
        {"standard_event", KORVATEP_StandEventQuery, readings::standardEventBits},
        {"protection_condition", KORVATEP_ProtCondQuery, readings::protectionBits},
        {"protection_event", KORVATEP_ProtEventQuery, readings::protectionBits},
    };
    unsigned condition = 0;
    for (const Row &row : rows) {
        const unsigned value = readRegister(supply, row.query, row.name);
        // The rows are told apart by their query function, since both protection rows share the
        // same bit table; the condition value is kept for the mode and trips below.
        if (row.query == KORVATEP_ProtCondQuery) condition = value;
        report.registerValue(row.name, value, readings::registerWords(value, row.bits()));
    }
    ViBoolean output = VI_FALSE;
    supply.check(KORVATEP_OutStateQuery(supply.handle(), supply.channel(), &output), "reading the output state");
    report.word("output", output ? "on" : "off");
    // The regulation mode is derived from the protection condition bits and the output state
    // together.
    report.word("mode", readings::regulationMode(condition, output != VI_FALSE));
    report.wordList("protection", readings::protectionTrips(condition));
}

}  // namespace

void addReadingCommands(CLI::App &app, const GlobalOptions &options, CommandList &commands) {
    CLI::App *identifyCommand = app.add_subcommand("identify", "Print the unit's identity and revisions");
    // Each command registers a closure with the command list, and runParsed later runs the one for
    // the subcommand that was parsed.
    commands.add(identifyCommand, [&options] { runOnUnit(options, identify); });

    // Shared so that the closure keeps the string CLI11 writes into; it stays "all" when no
    // quantity is given.
    auto quantity = std::make_shared<std::string>("all");
    CLI::App *measureCommand = app.add_subcommand("measure", "Measure the output voltage, current or both");
    measureCommand->add_option("quantity", *quantity, "volt, curr or all")
        ->check(CLI::IsMember({"volt", "curr", "all"}))
        ->capture_default_str();
    commands.add(measureCommand, [&options, quantity] {
        runOnUnit(options, [&](SupplySession &supply, Report &report) { measure(supply, report, *quantity); });
    });

    CLI::App *statusCommand = app.add_subcommand(
        "status",
        "Print the status byte, the standard event and protection registers in words, the output state, "
        "the mode and the tripped protections (reading the event registers empties them)");
    commands.add(statusCommand, [&options] { runOnUnit(options, status); });

    CLI::App *errorsCommand = app.add_subcommand("errors", "Read and print every entry of the error queue");
    commands.add(errorsCommand, [&options] {
        // errors opens the session itself with EarlierErrors::Keep instead of going through
        // runOnUnit, since the queue's entries are the command's whole result.
        SupplySession supply = openSupply(options, EarlierErrors::Keep);
        Report report;
        report.errors(supply.readErrorQueue());
        // The entries are printed as text or as JSON by --json and returned as success, not thrown
        // as a unit error.
        report.print(stdout, options.json);
    });
}

}  // namespace tool
