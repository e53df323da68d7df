#include "supply_session.h"

#include <cstdio>
#include <utility>

namespace tool {

namespace {

// The unit's queue holds 16 entries; more reads than that mean it keeps
// producing errors, and the tool stops there.
constexpr int longestErrorQueue = 64;

constexpr std::size_t statusTextRoom = 256;
constexpr std::size_t replyRoom = 256;

}  // namespace

std::string describeStatus(ViSession session, ViStatus status) {
    char text[statusTextRoom] = {};
    KORVATEP_errorMessage(session, status, text);
    return text;
}

std::string cleanErrorText(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!text.empty() && text.back() == '"') text.pop_back();
    if (!text.empty() && text.front() == '"') text.erase(0, 1);
    return text;
}

SupplySession::SupplySession(const std::string &resource, int unit)
    : resource_(resource), unit_(unit), channel_(std::to_string(unit)) {
    // Identification checked, unit never reset here: resetting is the
    // caller's explicit choice (and would address unit 1, not `unit`).
    const ViStatus status = KORVATEP_init(resource.c_str(), VI_TRUE, VI_FALSE, &session_);
    if (status < 0) {
        session_ = VI_NULL;
        throw DriverFailure("cannot open " + resource + ": " + describeStatus(VI_NULL, status), status);
    }
}

SupplySession::SupplySession(SupplySession &&other) noexcept
    : resource_(std::move(other.resource_)),
      unit_(other.unit_),
      channel_(std::move(other.channel_)),
      session_(std::exchange(other.session_, VI_NULL)) {}

SupplySession::~SupplySession() {
    if (session_ != VI_NULL) KORVATEP_close(session_);
}

ViStatus SupplySession::check(ViStatus status, const std::string &what) const {
    if (status < 0) throw DriverFailure(what + ": " + describeStatus(session_, status), status);
    return status;
}

std::vector<UnitError> SupplySession::readErrorQueue() const {
    std::vector<UnitError> entries;
    for (int read = 0; read < longestErrorQueue; ++read) {
        ViInt32 code = 0;
        char message[replyRoom] = {};
        check(KORVATEP_errorQuery(session_, &code, message), "reading the error queue");
        if (code == 0) break;
        entries.push_back({code, cleanErrorText(message)});
    }
    return entries;
}

void SupplySession::requireEmptyErrorQueue() const {
    std::vector<UnitError> entries = readErrorQueue();
    if (!entries.empty()) throw UnitRefused(std::move(entries));
}

}  // namespace tool
