/*
 * Starts the gateway's VXI-11 service in a fixed order. When the holder-lost option is set, it
 * first scans the chain for its units. It then starts the Vxi11Server on the parsed listen
 * address, and finally makes the core channel findable, either through the system's rpcbind or
 * through a port mapper of its own. The link table gets a callback only under that option, so that
 * a lost lock holder leads to holderLost, which switches off the scanned units.
 */
#include "vxi11_service.h"

#include "vxi11_outputs_off.h"

namespace gateway {

namespace {

constexpr int wellKnownPortMapper = 111;

std::string joined(const std::vector<std::string> &texts, const char *separator) {
    std::string all;
    // The separator goes only between entries: {"a","b"} with "; " gives "a; b", and an empty
    // vector gives "".
    for (const std::string &text : texts) all += (all.empty() ? "" : separator) + text;
    return all;
}

}  // namespace

Vxi11Service::Vxi11Service(Core &core, EventLog &log, const Options &options)
    : core_(core),
      log_(log),
      options_(options),
      links_(core, options.offWhenHolderLost ? Vxi11Links::HolderLost([this](const Vxi11Link &link) { holderLost(link); })
                                             : nullptr) {}

// The mappers go first, then the server, whose stop waits for its connection threads, so no thread
// is still using the links when closeAll ends them.
Vxi11Service::~Vxi11Service() {
    portMapper_.reset();
    registration_.reset();
    server_.reset();
    links_.closeAll();
}

bool Vxi11Service::start(std::vector<std::string> &announcements, std::string &why) {
    const Options &options = options_;
    if (options.offWhenHolderLost) {
        const ClientId scanner = core_.connect("vxi11 scan of the chain's units");
        const ChainUnits found = findChainUnits(core_, scanner);
        // The scan's client is disconnected before any VXI-11 client is served.
        core_.disconnect(scanner);
        if (!found.earlierErrors.empty()) log_.log("error queue before the scan: " + joined(found.earlierErrors, "; "));
        // A scan that stopped part way fails the start rather than guard a partial unit list.
        if (!found.complete) {
            why = "cannot find the chain's units for --off-when-holder-lost: the chain stopped answering";
            return false;
        }
        units_ = found.units;
        std::vector<std::string> numbers;
        for (const int unit : units_) numbers.push_back(std::to_string(unit));
        log_.log("units switched off if a lock holder is lost: " + (numbers.empty() ? "none" : joined(numbers, ", ")));
    }

    ListenAddress address;
    parseListenAddress(options.vxi11, address);
    Vxi11Settings settings;
    settings.host = address.host;
    settings.port = static_cast<std::uint16_t>(address.port);
    settings.maxConnections = options.limits.maxClients;
    settings.allowed = options.allowed;
    server_ = std::make_unique<Vxi11Server>(core_, links_, log_, settings);
    if (!server_->start(why)) return false;

    std::string mapperLine;
    // A negative portMapper means no port was chosen: rpcbind is used only if it runs. Otherwise,
    // with -1 and no rpcbind the own mapper listens on 111, and with 4000 it listens on 4000 even
    // when rpcbind runs.
    if (options.portMapper < 0 && systemRpcbindRuns()) {
        registration_ = std::make_unique<RpcbindRegistration>(server_->corePort());
        if (!registration_->registered()) {
            why = "the system's rpcbind refused the VXI-11 core channel's registration";
            return false;
        }
        mapperLine = "portmapper rpcbind";
    } else {
        portMapper_ = std::make_unique<Vxi11PortMapper>(server_->corePort(), server_->abortPort(), options.allowed);
        const int port = options.portMapper < 0 ? wellKnownPortMapper : options.portMapper;
        if (!portMapper_->start(address.host, static_cast<std::uint16_t>(port), why)) return false;
        mapperLine = "portmapper " + address.host + " " + std::to_string(portMapper_->port());
    }
    // Both lines go before any announcements already in the vector.
    announcements.insert(announcements.begin(),
                         {"vxi11 " + address.host + " " + std::to_string(server_->corePort()), mapperLine});
    return true;
}

void Vxi11Service::holderLost(const Vxi11Link &link) {
    log_.log("lock holder lost: " + link.description + ": " + switchOutputsOff(core_, link.client, units_));
}

}  // namespace gateway
