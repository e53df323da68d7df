#include "supply_poller.h"

#include <utility>

#include "link_of.h"
#include "read_unit.h"
#include "unit_identity.h"
#if __has_include("visa_qarnel.h")  // our VISA library's own attributes
#include "visa_qarnel.h"
#endif

namespace exporter {

namespace {

// Every value with the protection setpoint; the driver reads an empty reply
// as 0, so only a unit that still identifies itself after its readings has
// given real ones.
constexpr korvatep::units::UnitQueries kPolledQueries{true, korvatep::units::MissingCheck::Identity};

}  // namespace

SupplyPoller::SupplyPoller(std::size_t index, PollerSettings settings, SupplyStatusBoard &board)
    : index_(index), settings_(std::move(settings)), schedule_(settings_.interval), board_(board) {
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

void SupplyPoller::run(std::stop_token stop) {
    SteadyClock::time_point next = SteadyClock::now();
    while (waitUntil(stop, next)) {
        const SteadyClock::time_point started = SteadyClock::now();
        bool rescan = false;
        {
            std::lock_guard lock(mutex_);
            rescan = std::exchange(rescan_, false);
        }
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
    if (KORVATEP_init(settings_.resource.c_str(), VI_FALSE, VI_FALSE, &session) < 0) {
        ++failedAttempts_;
        status_.linkUp = false;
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

void SupplyPoller::disconnect(bool timedOut) {
    // A silent supply may still send a late reply: a new session starts
    // clean. The time-out is counted once per query that ran into it.
    if (timedOut) ++status_.timeouts;
    KORVATEP_close(session_);
    session_ = VI_NULL;
    ++failedAttempts_;
    status_.linkUp = false;
    withdrawReadings();
}

void SupplyPoller::findUnits() {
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
        disconnect(korvatep::units::linkOf(status) == korvatep::units::LinkState::Timeout);
        return;
    }
    status_.linkUp = true;
    failedAttempts_ = 0;
    std::vector<TrackedUnit> units;
    for (const UnitIdentity &identity : found) {
        TrackedUnit tracked;
        tracked.status.unit = identity.unit;
        tracked.status.model = identity.model;
        tracked.status.serial = identity.serial;
        for (const TrackedUnit &known : units_) {
            if (known.status.unit == identity.unit) tracked.status.lastReading = known.status.lastReading;
        }
        if (!identity.present) tracked.retry.missed();
        units.push_back(tracked);
    }
    units_ = std::move(units);
}

void SupplyPoller::pollUnits(const std::stop_token &stop) {
    for (TrackedUnit &tracked : units_) {
        if (stop.stop_requested()) return;
        if (!tracked.retry.due()) continue;
        UnitStatus &unit = tracked.status;
        korvatep::units::UnitRead read = korvatep::units::readUnit(session_, unit.unit, kPolledQueries);
        status_.queries += read.queries;
        if (const korvatep::units::LinkState link = read.reading.link;
            link == korvatep::units::LinkState::Timeout || link == korvatep::units::LinkState::Lost) {
            disconnect(link == korvatep::units::LinkState::Timeout);
            return;
        }
        status_.linkUp = true;
        failedAttempts_ = 0;
        if (!read.identity) {
            unit.values.reset();
            tracked.retry.missed();
        } else {
            unit.model = read.identity->model;
            unit.serial = read.identity->serial;
            unit.values = std::move(read.reading);
            unit.lastReading = WallClock::now();
            tracked.retry.answered();
        }
        publish();
    }
}

void SupplyPoller::withdrawReadings() {
    for (TrackedUnit &tracked : units_) tracked.status.values.reset();
}

void SupplyPoller::publish() {
    status_.units.clear();
    for (const TrackedUnit &tracked : units_) status_.units.push_back(tracked.status);
    board_.publish(index_, status_);
}

}  // namespace exporter
