#include "supply_poller.h"

#include <algorithm>
#include <utility>

#include "link_of.h"
#include "read_unit.h"
#include "unit_identity.h"
#if __has_include("visa_qarnel.h")  // our VISA library's own attributes
#include "visa_qarnel.h"
#endif

namespace exporter {

namespace {

using korvatep::units::MissingCheck;

// Every round reads the measured values; a reading that is a number came
// from the unit, and an empty reply (an absent unit's) is told by the
// identity.
constexpr korvatep::units::UnitQueries kMeasuredQueries{true, MissingCheck::IdentityAfterEmptyReply, true, false};
// In its turn, and whenever they are not known, a unit's settings too (with
// the protection setpoint) and its identity, which keeps its labels true.
constexpr korvatep::units::UnitQueries kEveryQuery{true, MissingCheck::Identity, true, true};

}  // namespace

SupplyPoller::SupplyPoller(std::size_t index, PollerSettings settings, SupplyStatusBoard &board,
                           events::EventLog &log)
    : index_(index), settings_(std::move(settings)), schedule_(settings_.interval), board_(board), log_(log) {
    status_.resource = settings_.resource;
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

SupplyPoller::~SupplyPoller() {
    requestStop();
    if (thread_.joinable()) thread_.join();
    if (session_ != VI_NULL) KORVATEP_close(session_);
}

void SupplyPoller::requestRescan() {
    {
        std::lock_guard lock(mutex_);
        rescan_ = true;
    }
    wake_.notify_all();
}

void SupplyPoller::requestStop() { thread_.request_stop(); }

bool SupplyPoller::waitUntil(std::stop_token stop, SteadyClock::time_point deadline) {
    std::unique_lock lock(mutex_);
    wake_.wait_until(lock, stop, deadline, [this] { return rescan_; });
    return !stop.stop_requested();
}

void SupplyPoller::takeRescanRequest() {
    std::lock_guard lock(mutex_);
    if (std::exchange(rescan_, false)) rescans_.request();
}

bool SupplyPoller::rescanDue(SteadyClock::time_point now) {
    const bool anyMissing = std::any_of(units_.begin(), units_.end(), [](const TrackedUnit &unit) { return unit.missing; });
    if (anyMissing && rescans_.lastScan() && now - *rescans_.lastScan() >= PollSchedule::missingUnitRescan)
        rescans_.request();
    return rescans_.due(now);
}

void SupplyPoller::run(std::stop_token stop) {
    SteadyClock::time_point next = SteadyClock::now();
    for (;;) {
        // A rescan asked for waits for its time, unless the next poll comes
        // first; without a session the reconnect scans anyway.
        SteadyClock::time_point wakeAt = next;
        if (const auto rescanAt = rescans_.dueAt(); rescanAt && session_ != VI_NULL) wakeAt = std::min(next, *rescanAt);
        if (!waitUntil(stop, wakeAt)) return;
        const SteadyClock::time_point started = SteadyClock::now();
        takeRescanRequest();
        const bool rescan = session_ != VI_NULL && rescanDue(started);
        if (started < next && !rescan) continue;
        if (session_ == VI_NULL) {
            connect();
        } else if (rescan) {
            findUnits();
        }
        if (session_ != VI_NULL) pollUnits(stop);
        const SteadyClock::time_point ended = SteadyClock::now();
        if (lastPollEnded_) status_.pollInterval = ended - *lastPollEnded_;
        lastPollEnded_ = ended;
        status_.lastPoll = WallClock::now();
        publish();
        next = session_ != VI_NULL ? schedule_.nextPoll(started, SteadyClock::now())
                                   : SteadyClock::now() + schedule_.reconnectDelay(failedAttempts_);
    }
}

void SupplyPoller::connect() {
    ViSession session = VI_NULL;
    // Identification is checked unit by unit below; no unit is reset.
    if (const ViStatus status = KORVATEP_init(settings_.resource.c_str(), VI_FALSE, VI_FALSE, &session); status < 0) {
        ++failedAttempts_;
        status_.linkUp = false;
        noteLink(false, status);
        return;
    }
    session_ = session;
    viSetAttribute(session_, VI_ATTR_TMO_VALUE, static_cast<ViAttrState>(settings_.timeout.count()));
#ifdef VI_ATTR_QARNEL_DEVICE_LOCK_EN
    // Only a reader: the driver's lock around each exchange stays this
    // program's, and never keeps another program from the chain.
    viSetAttribute(session_, VI_ATTR_QARNEL_DEVICE_LOCK_EN, VI_FALSE);
#endif
    if (everOpened_) ++status_.reconnects;
    everOpened_ = true;
    findUnits();
}

void SupplyPoller::disconnect(ViStatus failure) {
    // A silent supply may still send a late reply: a new session starts
    // clean. The time-out is counted once per query that ran into it.
    if (korvatep::units::linkOf(failure) == korvatep::units::LinkState::Timeout) ++status_.timeouts;
    noteLink(false, failure);
    KORVATEP_close(session_);
    session_ = VI_NULL;
    ++failedAttempts_;
    status_.linkUp = false;
    withdrawReadings();
}

void SupplyPoller::findUnits() {
    rescans_.scanned(SteadyClock::now());
    std::vector<UnitIdentity> found;
    ViStatus status = VI_SUCCESS;
    if (settings_.units.empty()) {
        status = scanUnits(session_, found, status_.queries);
    } else {
        for (int unit : settings_.units) {
            UnitIdentity identity;
            status = identifyUnit(session_, unit, identity, status_.queries);
            if (status < 0) break;
            identity.unit = unit;
            found.push_back(identity);
        }
    }
    if (status < 0) {
        disconnect(status);
        return;
    }
    status_.linkUp = true;
    failedAttempts_ = 0;
    noteLink(true, VI_SUCCESS);
    std::vector<TrackedUnit> units;
    for (const UnitIdentity &identity : found) {
        TrackedUnit tracked;
        tracked.status.unit = identity.unit;
        tracked.status.model = identity.model;
        tracked.status.serial = identity.serial;
        tracked.missing = !identity.present;  // a unit absent from the start is not an event
        for (const TrackedUnit &known : units_) {
            if (known.status.unit != identity.unit) continue;
            tracked.status.lastReading = known.status.lastReading;
            tracked.missing = known.missing;
            noteUnit(tracked, !identity.present);
        }
        units.push_back(tracked);
    }
    units_ = std::move(units);
}

void SupplyPoller::pollUnits(const std::stop_token &stop) {
    settingsTurns_.nextRound();
    for (std::size_t position = 0; position < units_.size(); ++position) {
        TrackedUnit &tracked = units_[position];
        if (stop.stop_requested()) return;
        if (tracked.missing) continue;
        UnitStatus &unit = tracked.status;
        const bool settings = !unit.values || settingsTurns_.due(position);
        const korvatep::units::UnitQueries what = settings ? kEveryQuery : kMeasuredQueries;
        korvatep::units::UnitRead read = korvatep::units::readUnit(session_, unit.unit, what);
        status_.queries += read.queries;
        if (const korvatep::units::LinkState link = read.reading.link;
            link == korvatep::units::LinkState::Timeout || link == korvatep::units::LinkState::Lost) {
            disconnect(read.status);
            return;
        }
        status_.linkUp = true;
        failedAttempts_ = 0;
        noteLink(true, VI_SUCCESS);
        if (read.reading.link == korvatep::units::LinkState::Missing) {
            // Gone: its queries of this poll left their entries, which the
            // identity check drained; it is not asked again until a scan.
            unit.values.reset();
            noteUnit(tracked, true);
        } else if (read.status == KORVATEP_ERROR_NOT_A_NUMBER) {
            // The unit answered, with a reading that is no number: nothing of
            // this poll is served, and the unit is asked again next time.
            noteUnit(tracked, false);
            unit.values.reset();
            ++status_.malformedReplies;
            noteMalformed(unit.unit, read.status);
        } else {
            noteUnit(tracked, false);
            if (read.identity) {
                unit.model = read.identity->model;
                unit.serial = read.identity->serial;
            }
            // A value not read this poll keeps its last proven one.
            if (unit.values) korvatep::units::keepUnasked(read.reading, *unit.values, what);
            unit.values = std::move(read.reading);
            unit.lastReading = WallClock::now();
        }
        publish();
    }
}

void SupplyPoller::withdrawReadings() {
    for (TrackedUnit &tracked : units_) tracked.status.values.reset();
}

void SupplyPoller::noteLink(bool up, ViStatus failure) {
    if (linkLogged_ == up) return;
    const std::string &resource = settings_.resource;
    if (up) {
        log_.log((linkLogged_ ? "link back: " : "link up: ") + resource);
    } else {
        char reason[256] = {};
        KORVATEP_errorMessage(VI_NULL, failure, reason);
        log_.log((linkLogged_ ? "link lost: " : "link down: ") + resource + ": " + reason);
    }
    linkLogged_ = up;
}

void SupplyPoller::noteUnit(TrackedUnit &tracked, bool missing) {
    if (tracked.missing == missing) return;
    tracked.missing = missing;
    log_.log("unit " + std::to_string(tracked.status.unit) + (missing ? " missing: " : " back: ") +
             settings_.resource);
}

void SupplyPoller::noteMalformed(int unit, ViStatus status) {
    using namespace std::chrono_literals;
    ++malformedSince_;
    const SteadyClock::time_point now = SteadyClock::now();
    if (malformedLogged_ && now - *malformedLogged_ < 60s) return;
    char message[256] = {};
    KORVATEP_errorMessage(session_, status, message);
    std::string line = "malformed reply from unit " + std::to_string(unit) + " of " + settings_.resource + ": " + message;
    if (malformedSince_ > 1) line += " (" + std::to_string(malformedSince_ - 1) + " more in the last minute)";
    log_.log(line);
    malformedLogged_ = now;
    malformedSince_ = 0;
}

void SupplyPoller::publish() {
    status_.units.clear();
    for (const TrackedUnit &tracked : units_) status_.units.push_back(tracked.status);
    board_.publish(index_, status_);
}

}  // namespace exporter
