// One driver session on a supply for the length of one command: opened
// without resetting the unit, closed on destruction, and the unit's error
// queue read back after the command.
#ifndef KORVATEP_TOOL_SUPPLY_SESSION_H
#define KORVATEP_TOOL_SUPPLY_SESSION_H

#include <optional>
#include <string>
#include <vector>

#include "KORVATEP.h"
#include "exit_status.h"

namespace tool {

class SupplySession {
public:
    // Opens `resource`, sets the session's time-out (seconds) when given,
    // and then checks unit 1's identification, so the time-out bounds the
    // opening too; throws DriverFailure with the driver's words when that
    // fails ("opening R: no reply to *IDN? within 1 s").
    // Without `checkIdentity` unit 1 need not answer (a chain scan).
    SupplySession(const std::string &resource, int unit, std::optional<double> timeoutSeconds = std::nullopt,
                  bool checkIdentity = true);
    ~SupplySession();
    SupplySession(const SupplySession &) = delete;
    SupplySession &operator=(const SupplySession &) = delete;
    SupplySession(SupplySession &&other) noexcept;
    SupplySession &operator=(SupplySession &&) = delete;

    ViSession handle() const { return session_; }
    const std::string &resource() const { return resource_; }
    int unit() const { return unit_; }
    std::optional<double> timeout() const { return timeout_; }
    // The unit address text the driver functions take ("1" to "31").
    const char *channel() const { return channel_.c_str(); }

    // Throws DriverFailure "<what>: <the driver's words for status>" when
    // the status is negative (for a time-out, "<what>: no reply within 2 s"
    // with the session's time-out); returns it otherwise.
    ViStatus check(ViStatus status, const std::string &what) const;

    // Reads the unit's error queue until it says "no error" and returns the
    // entries read (at most a bounded number, so a unit that never empties
    // it cannot hold the tool).
    std::vector<UnitError> readErrorQueue() const;

    // Throws UnitRefused when the error queue holds entries.
    void requireEmptyErrorQueue() const;

private:
    // The driver's identification check on unit 1, within the time-out.
    void checkMaker() const;
    std::string timeoutText() const;  // "2 s"

    std::string resource_;
    int unit_;
    std::string channel_;
    ViSession session_ = VI_NULL;
    std::optional<double> timeout_;
};

// The session's exclusive VISA lock for the length of a run, so that no
// other program changes the supply under it; sessions whose interface has
// no locks run without. Released on destruction (or by release()).
class RunLock {
public:
    // Throws DriverFailure when another program holds the lock past the
    // session's time-out.
    RunLock(const SupplySession &supply, bool wanted);
    ~RunLock() { release(); }
    RunLock(const RunLock &) = delete;
    RunLock &operator=(const RunLock &) = delete;
    void release();

private:
    ViSession session_ = VI_NULL;
};

// The driver's description of a status ("VI_ERROR_TMO: The time-out ...").
std::string describeStatus(ViSession session, ViStatus status);

}  // namespace tool

#endif
