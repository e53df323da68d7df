/*
 * Wraps one driver session. The constructor opens it, sets the time-out, then checks the identity,
 * and closes it again if either step throws. check turns a negative status into a DriverFailure
 * and quotes the session's actual time-out in the message. The session also reads the unit's error
 * queue. RunLock holds an exclusive lock on the same handle until release or destruction.
 */
#include "supply_session.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

#include "chain_scan.h"
#include "readings_csv.h"

namespace tool {

namespace {

// Size of the text buffers that describeStatus and checkMaker pass to the driver.
constexpr std::size_t statusTextRoom = 256;
constexpr char expectedMaker[] = "BALMIQUE";

// Case-insensitive prefix test: only the identity is upper-cased, so the maker's name must already
// be upper case. An identity shorter than the name fails.
bool fromTheMaker(const std::string &identity) {
    const std::string_view maker(expectedMaker);
    if (identity.size() < maker.size()) return false;
    for (std::size_t i = 0; i < maker.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(identity[i])) != maker[i]) return false;
    }
    return true;
}

}  // namespace

std::string describeStatus(ViSession session, ViStatus status) {
    char text[statusTextRoom] = {};
    KORVATEP_errorMessage(session, status, text);
    return text;
}

SupplySession::SupplySession(const std::string &resource, int unit, std::optional<double> timeoutSeconds,
                             bool checkIdentity)
    : resource_(resource), unit_(unit), channel_(std::to_string(unit)), timeout_(timeoutSeconds) {
    // Never reset here: resetting is the caller's explicit choice (and would
    // address unit 1, not `unit`). The identity is asked after the time-out
    // is set, so that a silent unit costs the user's time-out, not the
    // driver's.
    const ViStatus status = KORVATEP_init(resource.c_str(), VI_FALSE, VI_FALSE, &session_);
    // Reported with VI_NULL, since no session exists to describe the status.
    if (status < 0) {
        session_ = VI_NULL;
        throw DriverFailure("cannot open " + resource + ": " + describeStatus(VI_NULL, status), status);
    }
    try {
        if (timeoutSeconds) {
            // Rounded up to whole milliseconds, so 0.0004 s gives 1 ms, not 0, and 1.2345 s gives
            // 1235 ms. Values at or above VI_TMO_INFINITE mean no time-out.
            const double ms = std::ceil(*timeoutSeconds * 1000.0);
            check(viSetAttribute(session_, VI_ATTR_TMO_VALUE,
                                 ms >= double(VI_TMO_INFINITE) ? VI_TMO_INFINITE : static_cast<ViAttrState>(ms)),
                  "setting the time-out");
        }
        if (checkIdentity) checkMaker();
    } catch (const DriverFailure &) {
        // A throwing constructor gets no destructor call, so the session opened above is closed
        // here.
        KORVATEP_close(std::exchange(session_, VI_NULL));
        throw;
    }
}

void SupplySession::checkMaker() const {
    char identity[statusTextRoom] = {};
    const std::string what = "opening " + resource_;
    // Asked of unit 1, whatever `unit` is. A time-out gets its own message before check gives the
    // generic one.
    const ViStatus status = KORVATEP_idQuery(session_, "1", identity);
    if (status == VI_ERROR_TMO) throw DriverFailure(what + ": no reply to *IDN? within " + timeoutText(), status);
    check(status, what + ": asking unit 1 for its identity");
    // The identity was read but names another maker; this is reported with the driver's own status
    // for a failed identity query.
    if (!fromTheMaker(identity)) {
        throw DriverFailure("cannot open " + resource_ + ": " + describeStatus(session_, VI_ERROR_FAIL_ID_QUERY),
                            VI_ERROR_FAIL_ID_QUERY);
    }
}

std::string SupplySession::timeoutText() const {
    ViUInt32 ms = 0;
    // Read back from the session, so the text also holds when no time-out was given: 2000 ms gives
    // 2 s.
    viGetAttribute(session_, VI_ATTR_TMO_VALUE, &ms);
    return readings::formatReal(ms / 1000.0) + " s";
}

// The moved-from object keeps VI_NULL, so only one destructor closes the session.
SupplySession::SupplySession(SupplySession &&other) noexcept
    : resource_(std::move(other.resource_)),
      unit_(other.unit_),
      channel_(std::move(other.channel_)),
      session_(std::exchange(other.session_, VI_NULL)),
      timeout_(other.timeout_) {}

SupplySession::~SupplySession() {
    if (session_ != VI_NULL) KORVATEP_close(session_);
}

// Warnings and success, both non-negative, are passed back to the caller unchanged.
ViStatus SupplySession::check(ViStatus status, const std::string &what) const {
    if (status >= 0) return status;
    if (status == VI_ERROR_TMO) {
        throw DriverFailure(what + ": no reply within " + timeoutText() + " (the time-out; --timeout SECONDS sets it)",
                            status);
    }
    throw DriverFailure(what + ": " + describeStatus(session_, status), status);
}

std::vector<UnitError> SupplySession::readErrorQueue() const {
    const korvatep::units::ErrorQueue queue = korvatep::units::readErrorQueue(session_);
    std::vector<UnitError> entries;
    for (const korvatep::units::ErrorEntry &entry : queue.entries) entries.push_back({entry.code, entry.text});
    // Checked after copying, so a read that fails part-way throws and drops the entries already
    // read.
    check(queue.status, "reading the error queue");
    return entries;
}

RunLock::RunLock(const SupplySession &supply, bool wanted) {
    if (!wanted) return;
    ViUInt32 ms = 0;
    viGetAttribute(supply.handle(), VI_ATTR_TMO_VALUE, &ms);
    // Waits for the lock for at most the session's time-out.
    const ViStatus status = viLock(supply.handle(), VI_EXCLUSIVE_LOCK, ms, VI_NULL, VI_NULL);
    // The interface has no locks: session_ stays VI_NULL, so release has nothing to undo.
    if (status == VI_ERROR_NSUP_OPER) return;
    if (status == VI_ERROR_RSRC_LOCKED) {
        throw DriverFailure("taking the lock on " + supply.resource() + ": another program holds it (--no-lock runs "
                            "without)", status);
    }
    supply.check(status, "taking the lock on " + supply.resource());
    // Set only after the lock is held, so a throw above leaves nothing for release to unlock.
    session_ = supply.handle();
}

// exchange makes a second call, such as the destructor's after an explicit release, do nothing.
void RunLock::release() {
    if (session_ != VI_NULL) viUnlock(std::exchange(session_, VI_NULL));
}

void SupplySession::requireEmptyErrorQueue() const {
    std::vector<UnitError> entries = readErrorQueue();
    if (!entries.empty()) throw UnitRefused(std::move(entries));
}

}  // namespace tool
