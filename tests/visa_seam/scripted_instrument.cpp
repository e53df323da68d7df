// The scripted instrument behind visa_test_seam.h, built only into the test
// build of the VISA library: a backend placed in front of the built-in ones
// that serves the names scripts are installed under, a call observer that
// counts, logs and injects failures, and a transport that delivers queued
// replies; and VXI-11 resources looked up through a test's port mapper.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "backend.h"
#include "visa_test_seam.h"
#include "vxi11_transport.h"

namespace visa_impl {

// The resource manager of the shipped library (visa_api.cpp).
ViStatus openDefaultResourceManager(ViPSession vi);

}  // namespace visa_impl

namespace {

using visa_impl::CallKind;
using visa_impl::Deadline;
using visa_impl::ReadChunk;
using visa_seam::Call;
using visa_seam::Op;

Op opOf(CallKind call) { return static_cast<Op>(call); }

class ScriptedInstrumentImpl final : public visa_seam::ScriptedInstrument, public visa_impl::CallObserver {
public:
    void queueReply(const std::string &bytes) override {
        std::lock_guard guard(mutex_);
        if (!bytes.empty()) replies_.push_back(bytes);
    }
    void queueLateReply(const std::string &bytes) override {
        std::lock_guard guard(mutex_);
        if (!bytes.empty()) onTheLink_.push_back(bytes);
    }
    void failAt(Op op, int nth, ViStatus status) override {
        std::lock_guard guard(mutex_);
        failures_[{op, nth}] = status;
    }
    std::vector<std::string> writes() const override {
        std::lock_guard guard(mutex_);
        return writes_;
    }
    std::vector<Call> calls() const override {
        std::lock_guard guard(mutex_);
        return calls_;
    }
    std::vector<std::pair<ViAttr, ViAttrState>> attributesSet() const override {
        std::lock_guard guard(mutex_);
        return attributes_;
    }
    void clearLog() override {
        std::lock_guard guard(mutex_);
        writes_.clear();
        calls_.clear();
        attributes_.clear();
    }

    std::optional<ViStatus> injectedFailure(CallKind call) override {
        std::lock_guard guard(mutex_);
        const Op op = opOf(call);
        const auto failure = failures_.find({op, ++callCounts_[op]});
        if (failure == failures_.end()) return std::nullopt;
        return failure->second;
    }
    void record(CallKind call, std::string bytes, ViStatus status) override {
        std::lock_guard guard(mutex_);
        calls_.push_back({opOf(call), std::move(bytes), status});
    }
    void recordAttribute(ViAttr attribute, ViAttrState value) override {
        std::lock_guard guard(mutex_);
        attributes_.emplace_back(attribute, value);
    }

    void acceptWrite(const ViByte *bytes, std::size_t count) {
        std::lock_guard guard(mutex_);
        writes_.emplace_back(reinterpret_cast<const char *>(bytes), count);
    }

    // What is on the link first, then the next queued reply, or what is left
    // of it: one reply is one "segment", delivered by one readSome.
    ViStatus deliver(ViByte *into, std::size_t capacity, ReadChunk &chunk, bool endMarksReply) {
        std::lock_guard guard(mutex_);
        chunk = {};
        std::deque<std::string> &source = onTheLink_.empty() ? replies_ : onTheLink_;
        if (source.empty()) return VI_ERROR_TMO;
        std::string &front = source.front();
        chunk.count = std::min(capacity, front.size());
        front.copy(reinterpret_cast<char *>(into), chunk.count);
        front.erase(0, chunk.count);
        if (front.empty()) {
            source.pop_front();
            chunk.endOfMessage = endMarksReply;
        }
        return VI_SUCCESS;
    }

    // What was on the old link goes with it.
    void dropWhatIsOnTheLink() {
        std::lock_guard guard(mutex_);
        onTheLink_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::deque<std::string> replies_;
    std::deque<std::string> onTheLink_;
    std::map<std::pair<Op, int>, ViStatus> failures_;
    std::map<Op, int> callCounts_;
    std::vector<std::string> writes_;
    std::vector<Call> calls_;
    std::vector<std::pair<ViAttr, ViAttrState>> attributes_;
};

// A session's view of the script. A script has no wire and never waits: a
// read with nothing queued times out at once.
class ScriptedTransport final : public visa_impl::Transport {
public:
    ScriptedTransport(std::shared_ptr<ScriptedInstrumentImpl> script, bool endMarksReply)
        : script_(std::move(script)), endMarksReply_(endMarksReply) {}

    ViStatus write(const ViByte *bytes, std::size_t count, std::size_t &sent, const Deadline &) override {
        script_->acceptWrite(bytes, count);
        sent = count;
        return VI_SUCCESS;
    }
    ViStatus readSome(ViByte *into, std::size_t capacity, ReadChunk &chunk, const Deadline &) override {
        return script_->deliver(into, capacity, chunk, endMarksReply_);
    }
    ViStatus reestablish(const Deadline &, Deadline::Clock::time_point) override {
        script_->dropWhatIsOnTheLink();
        return VI_SUCCESS;
    }

private:
    std::shared_ptr<ScriptedInstrumentImpl> script_;
    bool endMarksReply_;
};

struct Scripts {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<ScriptedInstrumentImpl>, std::less<>> byName;
    std::optional<ViStatus> openDefaultRMFailure;
};

Scripts &scripts() {
    static Scripts instance;
    return instance;
}

std::shared_ptr<ScriptedInstrumentImpl> scriptFor(std::string_view resourceName) {
    std::lock_guard guard(scripts().mutex);
    const auto found = scripts().byName.find(resourceName);
    return found == scripts().byName.end() ? nullptr : found->second;
}

constexpr std::string_view kIdentityPrefix = "scripted:";

// Serves exactly the names scripts are installed under. A scripted session
// behaves like the interface its name names, a LAN socket when it names none.
class ScriptedBackend final : public visa_impl::Backend {
public:
    std::optional<visa_impl::ResourceAddress> serves(
        std::string_view name, const std::optional<visa_impl::ResourceAddress> &parsed) const override {
        if (!scriptFor(name)) return std::nullopt;
        visa_impl::ResourceAddress address = parsed.value_or(visa_impl::ResourceAddress{});
        address.identity = std::string(kIdentityPrefix) + std::string(name);
        if (address.canonicalName.empty()) address.canonicalName = std::string(name);
        return address;
    }

    // Installed scripts are present, under the names they were installed as.
    void find(std::string_view, std::vector<std::string> &names) const override {
        std::lock_guard guard(scripts().mutex);
        for (const auto &[name, script] : scripts().byName) names.push_back(name);
    }

    ViStatus open(const visa_impl::ResourceAddress &address, ViUInt32,
                  visa_impl::OpenedResource &opened) const override {
        const auto script = scriptFor(std::string_view(address.identity).substr(kIdentityPrefix.size()));
        if (!script) return VI_ERROR_RSRC_NFOUND;  // removed meanwhile
        opened.observer = script;
        if (const auto failure = script->injectedFailure(CallKind::Open)) return *failure;
        // On GPIB and VXI-11 every queued reply ends with END, as an
        // instrument's would.
        const bool endMarksReply = address.interface == visa_impl::Interface::Gpib ||
                                   address.interface == visa_impl::Interface::Vxi11;
        opened.transport = std::make_unique<ScriptedTransport>(script, endMarksReply);
        return VI_SUCCESS;
    }
};

// A program a test runs with this library in place of the shipped one (the
// command-line tool) cannot call routeVxi11PortMapper: its environment
// routes it, QARNEL_VISA_SEAM_PORTMAPPER=port.
std::uint16_t portMapperOfEnvironment() {
    const char *text = std::getenv("QARNEL_VISA_SEAM_PORTMAPPER");
    std::uint16_t port = 0;
    if (text) std::from_chars(text, text + std::strlen(text), port);
    return port;
}

std::atomic<std::uint16_t> vxi11PortMapperPort{portMapperOfEnvironment()};

// VXI-11 resources through the port mapper a test routed them to.
class RoutedVxi11Backend final : public visa_impl::Backend {
public:
    std::optional<visa_impl::ResourceAddress> serves(
        std::string_view, const std::optional<visa_impl::ResourceAddress> &parsed) const override {
        if (vxi11PortMapperPort == 0 || !parsed || parsed->interface != visa_impl::Interface::Vxi11)
            return std::nullopt;
        return parsed;
    }
    ViStatus open(const visa_impl::ResourceAddress &address, ViUInt32 openTimeoutMs,
                  visa_impl::OpenedResource &opened) const override {
        return visa_impl::openVxi11TransportVia(vxi11PortMapperPort, address, openTimeoutMs, opened.transport);
    }
};

// Scripts first, then routed VXI-11 resources, then the built-in backends.
[[maybe_unused]] const bool registered = [] {
    visa_impl::BackendRegistry::instance().addFirst(std::make_shared<RoutedVxi11Backend>());
    visa_impl::BackendRegistry::instance().addFirst(std::make_shared<ScriptedBackend>());
    return true;
}();

}  // namespace

namespace visa_seam {

std::shared_ptr<ScriptedInstrument> installScripted(const std::string &resourceName) {
    auto script = std::make_shared<ScriptedInstrumentImpl>();
    std::lock_guard guard(scripts().mutex);
    scripts().byName[resourceName] = script;
    return script;
}

void removeScripted(const std::string &resourceName) {
    std::lock_guard guard(scripts().mutex);
    scripts().byName.erase(resourceName);
}

void removeAllScripted() {
    std::lock_guard guard(scripts().mutex);
    scripts().byName.clear();
}

void failNextOpenDefaultRM(ViStatus status) {
    std::lock_guard guard(scripts().mutex);
    scripts().openDefaultRMFailure = status;
}

void routeVxi11PortMapper(std::uint16_t port) { vxi11PortMapperPort = port; }

}  // namespace visa_seam

// Takes the place of the shipped library's weak viOpenDefaultRM in this
// build, to inject the failure failNextOpenDefaultRM asked for.
extern "C" ViStatus viOpenDefaultRM(ViPSession vi) {
    if (vi) *vi = VI_NULL;
    std::optional<ViStatus> failure;
    {
        std::lock_guard guard(scripts().mutex);
        failure = std::exchange(scripts().openDefaultRMFailure, std::nullopt);
    }
    if (failure) return *failure;
    return visa_impl::openDefaultResourceManager(vi);
}
