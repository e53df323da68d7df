// list: the resources our VISA library finds; with --scan, the units of
// each chain (one identity query per address), a line per unit.
#include <algorithm>
#include <memory>

#include "chain_scan.h"
#include "commands.h"

namespace tool {

namespace {

// Every resource viFindRsrc finds, in its order.
std::vector<std::string> findResources() {
    ViSession manager = VI_NULL;
    if (viOpenDefaultRM(&manager) < 0)
        throw DriverFailure("cannot open the VISA resource manager", VI_ERROR_SYSTEM_ERROR);
    std::vector<std::string> found;
    ViFindList list = VI_NULL;
    ViUInt32 count = 0;
    char name[VI_FIND_BUFLEN] = {};
    if (viFindRsrc(manager, "?*", &list, &count, name) >= 0) {
        for (ViUInt32 i = 0; i < count; ++i) {
            if (i > 0 && viFindNext(list, name) < 0) break;
            found.emplace_back(name);
        }
        viClose(list);
    }
    viClose(manager);
    return found;
}

struct ChainLine {
    std::string resource;
    std::optional<korvatep::units::UnitIdentity> unit;
    std::string failure;  // the resource could not be opened or scanned
    int status = 0;
};

// The units of the chain behind `resource`, or a line saying why none.
std::vector<ChainLine> scanResource(const GlobalOptions &options, const std::string &resource) {
    std::vector<ChainLine> lines;
    try {
        SupplySession supply(resource, 1, options.timeout, false);
        const korvatep::units::ScanResult scan = korvatep::units::scanChain(supply.handle());
        for (const std::string &entry : scan.earlierErrors) {
            std::fprintf(stderr, "korvatep: warning: %s: the chain's error queue already held %s\n", resource.c_str(),
                         entry.c_str());
        }
        for (const korvatep::units::UnitIdentity &unit : scan.units) lines.push_back({resource, unit, ""});
        supply.check(scan.status, "scanning the chain");
    } catch (const DriverFailure &failure) {
        lines.push_back({resource, std::nullopt, failure.what(), failure.status});
    }
    return lines;
}

void list(const GlobalOptions &options, bool scan) {
    std::vector<std::string> resources = findResources();
    // A LAN socket cannot be found by looking: the one given is added.
    if (!options.resource.empty() &&
        std::find(resources.begin(), resources.end(), options.resource) == resources.end()) {
        resources.push_back(options.resource);
    }
    if (!scan) {
        if (options.json) {
            std::string json = "{\"resources\": [";
            for (std::size_t i = 0; i < resources.size(); ++i) json += (i ? ", " : "") + jsonString(resources[i]);
            std::printf("%s]}\n", json.c_str());
        } else {
            for (const std::string &resource : resources) std::printf("%s\n", resource.c_str());
        }
        return;
    }
    // With a resource given only its chain is scanned: probing every port
    // found would send identity queries to whatever else is attached.
    if (!options.resource.empty()) resources = {options.resource};
    std::string json = "{\"units\": [";
    bool first = true;
    bool failed = false;
    for (const std::string &resource : resources) {
        for (const ChainLine &line : scanResource(options, resource)) {
            if (!line.unit) {  // told at once; the other resources are still scanned
                std::fprintf(stderr, "korvatep: %s\n", line.failure.c_str());
                failed = true;
                continue;
            }
            if (options.json) {
                json += std::string(first ? "" : ", ") + "{\"resource\": " + jsonString(resource) +
                        ", \"unit\": " + std::to_string(line.unit->unit) +
                        ", \"model\": " + jsonString(line.unit->model) +
                        ", \"serial\": " + jsonString(line.unit->serial) +
                        ", \"identity\": " + jsonString(line.unit->identity) + "}";
                first = false;
            } else {
                std::printf("%s unit %d %s %s\n", resource.c_str(), line.unit->unit, line.unit->model.c_str(),
                            line.unit->serial.c_str());
            }
        }
    }
    if (options.json) std::printf("%s]}\n", json.c_str());
    std::fflush(stdout);
    // A chain that could not be scanned is the driver's failure, whether it
    // was given or found.
    if (failed) throw StopFailure("a chain could not be scanned", exitDriverFailure);
}

}  // namespace

void addListCommand(CLI::App &app, const GlobalOptions &options, CommandList &commands) {
    auto scan = std::make_shared<bool>(false);
    CLI::App *command = app.add_subcommand(
        "list",
        "Print the resources the VISA library finds (and -r/KORVATEP_RESOURCE); with --scan, the units of "
        "the chain, a line each: resource, unit, model, serial");
    command->add_flag("--scan", *scan,
                      "send *IDN<n>? to each address 1 to 31 of the chain of -r (else of every resource found) "
                      "and read the error queue empty");
    commands.add(command, [&options, scan] { list(options, *scan); });
}

}  // namespace tool
