// Test seam of our VISA library: a scripted instrument that stands in for a
// real transport under any resource name. A test queues the bytes the peer
// sends, injects a failure at any lock, write, read or unlock (or at open),
// and afterwards inspects exactly what was written and in which order the
// calls came. Only for exact-byte and fault cases a real peer cannot produce.
#ifndef QARNEL_VISA_TEST_SEAM_H
#define QARNEL_VISA_TEST_SEAM_H

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "visa.h"

namespace visa_seam {

// Clear: viClear, and the re-establishing of the link that a session does
// by itself before its next write once a transfer failed.
enum class Op { Open, Lock, Write, Read, Unlock, Close, Clear };

struct Call {
    Op op;
    std::string bytes;  // what was written (Write) or delivered (Read)
    ViStatus status;    // what the call returned
};

class ScriptedInstrument {
public:
    virtual ~ScriptedInstrument() = default;
    // Bytes the instrument sends; they go through the session's ordinary
    // read buffering and termination handling, exactly as socket bytes do.
    // They stand for answers to commands still to come, so a link the
    // session re-establishes keeps them.
    virtual void queueReply(const std::string &bytes) = 0;
    // Bytes already on their way over the link as it is now, such as a late
    // reply to a query that timed out: read before any queued reply, and
    // gone once the session re-establishes the link.
    virtual void queueLateReply(const std::string &bytes) = 0;
    // The nth call (1-based) of `op` on this resource returns `status` and
    // transfers nothing. A Read with no reply queued times out (VI_ERROR_TMO).
    virtual void failAt(Op op, int nth, ViStatus status) = 0;
    // Every viWrite's bytes, in order.
    virtual std::vector<std::string> writes() const = 0;
    // Every call on the resource, in order.
    virtual std::vector<Call> calls() const = 0;
    // Every viSetAttribute on sessions of this resource, in order.
    virtual std::vector<std::pair<ViAttr, ViAttrState>> attributesSet() const = 0;
    virtual void clearLog() = 0;
};

// From now on viOpen of exactly `resourceName` reaches the returned script
// instead of a real transport. Replaces an earlier script of the same name.
std::shared_ptr<ScriptedInstrument> installScripted(const std::string &resourceName);
void removeScripted(const std::string &resourceName);
void removeAllScripted();

// A script installed under `resourceName` for as long as this object
// lives, so that a test that stops early leaves none behind for later ones.
class InstalledScript {
public:
    explicit InstalledScript(std::string resourceName)
        : name_(std::move(resourceName)), script_(installScripted(name_)) {}
    ~InstalledScript() { removeScripted(name_); }
    InstalledScript(const InstalledScript &) = delete;
    InstalledScript &operator=(const InstalledScript &) = delete;

    ScriptedInstrument &operator*() const { return *script_; }
    ScriptedInstrument *operator->() const { return script_.get(); }

private:
    std::string name_;
    std::shared_ptr<ScriptedInstrument> script_;
};

// The next viOpenDefaultRM call fails with `status` (once).
void failNextOpenDefaultRM(ViStatus status);

// From now on viOpen of a VXI-11 resource (TCPIP::host[::device]::INSTR)
// asks the port mapper at `port` of its host, a test's own instrument,
// instead of the one at 111. 0: at 111 again. A program that loads this
// library without calling it (run with LD_LIBRARY_PATH=<build>/bin/visa-seam)
// starts routed to QARNEL_VISA_SEAM_PORTMAPPER of its environment.
void routeVxi11PortMapper(std::uint16_t port);

}  // namespace visa_seam

#endif
