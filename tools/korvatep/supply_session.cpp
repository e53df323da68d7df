#include "supply_session.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "chain_scan.h"
#include "readings_csv.h"

namespace tool {

namespace {

constexpr std::size_t statusTextRoom = 256;

}  // namespace

std::string describeStatus(ViSession session, ViStatus status) {
    char text[statusTextRoom] = {};
    KORVATEP_errorMessage(session, status, text);
    return text;
}

SupplySession::SupplySession(const std::string &resource, int unit, std::optional<double> timeoutSeconds,
                             bool checkIdentity)
    : resource_(resource), unit_(unit), channel_(std::to_string(unit)), timeout_(timeoutSeconds) {
    // Identification checked, unit never reset here: resetting is the
    // caller's explicit choice (and would address unit 1, not `unit`).
    const ViStatus status = KORVATEP_init(resource.c_str(), checkIdentity, VI_FALSE, &session_);
    if (status < 0) {
        session_ = VI_NULL;
        throw DriverFailure("cannot open " + resource + ": " + describeStatus(VI_NULL, status), status);
    }
    if (timeoutSeconds) {
        const double ms = std::ceil(*timeoutSeconds * 1000.0);
        check(viSetAttribute(session_, VI_ATTR_TMO_VALUE,
                             ms >= double(VI_TMO_INFINITE) ? VI_TMO_INFINITE : static_cast<ViAttrState>(ms)),
              "setting the time-out");
    }
}

SupplySession::SupplySession(SupplySession &&other) noexcept
    : resource_(std::move(other.resource_)),
      unit_(other.unit_),
      channel_(std::move(other.channel_)),
      session_(std::exchange(other.session_, VI_NULL)),
      timeout_(other.timeout_) {}

SupplySession::~SupplySession() {
    if (session_ != VI_NULL) KORVATEP_close(session_);
}

ViStatus SupplySession::check(ViStatus status, const std::string &what) const {
    if (status >= 0) return status;
    if (status == VI_ERROR_TMO) {
        ViUInt32 ms = 0;
        viGetAttribute(session_, VI_ATTR_TMO_VALUE, &ms);
        throw DriverFailure(what + ": no reply within " + readings::formatReal(ms / 1000.0) +
                                " s (the time-out; --timeout SECONDS sets it)",
                            status);
    }
    throw DriverFailure(what + ": " + describeStatus(session_, status), status);
}

std::vector<UnitError> SupplySession::readErrorQueue() const {
    const korvatep::chain::ErrorQueue queue = korvatep::chain::readErrorQueue(session_);
    std::vector<UnitError> entries;
    for (const korvatep::chain::ErrorEntry &entry : queue.entries) entries.push_back({entry.code, entry.text});
    check(queue.status, "reading the error queue");
    return entries;
}

void SupplySession::requireEmptyErrorQueue() const {
    std::vector<UnitError> entries = readErrorQueue();
    if (!entries.empty()) throw UnitRefused(std::move(entries));
}

}  // namespace tool
