/*
 * Keeps the ordered list of backends that decide which code opens a resource name, with one
 * built-in backend per interface that hands opening and discovery to that interface's transport
 * functions. serving parses the name once and asks each backend in turn, and the first one to
 * return an address wins. findAll lets every backend add the resources it can discover. The list
 * is guarded by a mutex, so addFirst can put a backend in front while other threads look names up.
 */
#include "backend.h"

#include "gpib_transport.h"
#include "serial_transport.h"
#include "tcp_transport.h"
#include "vxi11_transport.h"

namespace visa_impl {
namespace {

using OpenFunction = ViStatus (*)(const ResourceAddress &, ViUInt32 openTimeoutMs, std::unique_ptr<Transport> &);
using FindFunction = void (*)(std::string_view expression, std::vector<std::string> &names);

// A backend of our own: it serves every resource of one interface.
class BuiltinBackend final : public Backend {
public:
    BuiltinBackend(Interface interface, OpenFunction openTransport, FindFunction findResources)
        : interface_(interface), open_(openTransport), find_(findResources) {}

    // The raw name is ignored: a built-in backend serves only a name that parsed and whose
    // interface is its own, so a name outside VISA's syntax reaches no built-in backend.
    std::optional<ResourceAddress> serves(std::string_view,
                                          const std::optional<ResourceAddress> &parsed) const override {
        if (parsed && parsed->interface == interface_) return parsed;
        return std::nullopt;
    }
    // Only the transport is filled in; the observer stays null, so nothing watches these sessions.
    ViStatus open(const ResourceAddress &address, ViUInt32 openTimeoutMs, OpenedResource &opened) const override {
        return open_(address, openTimeoutMs, opened.transport);
    }
    void find(std::string_view expression, std::vector<std::string> &names) const override {
        if (find_) find_(expression, names);
    }

private:
    Interface interface_;
    OpenFunction open_;
    FindFunction find_;
};

}  // namespace

// Each of these backends accepts only its own interface, so their order does not change which one
// serves a name. It does set findAll's order, listing serial ports before GPIB devices.
BackendRegistry::BackendRegistry() {
    // interface               opens with            finds with (null: cannot be discovered)
    backends_ = {
        std::make_shared<BuiltinBackend>(Interface::TcpSocket, openTcpTransport, nullptr),
        std::make_shared<BuiltinBackend>(Interface::Vxi11, openVxi11Transport, nullptr),
        std::make_shared<BuiltinBackend>(Interface::Serial, openSerialTransport, findSerialPorts),
        std::make_shared<BuiltinBackend>(Interface::Gpib, openGpibTransport, findGpibDevices),
    };
}

// This function-local static is built once, on first use, and its initialisation is thread-safe.
BackendRegistry &BackendRegistry::instance() {
    static BackendRegistry registry;
    return registry;
}

// The backend goes in at the front, so the one added most recently is asked first.
void BackendRegistry::addFirst(std::shared_ptr<const Backend> backend) {
    std::lock_guard guard(mutex_);
    backends_.insert(backends_.begin(), std::move(backend));
}

std::optional<std::pair<std::shared_ptr<const Backend>, ResourceAddress>> BackendRegistry::serving(
    std::string_view name) const {
    const auto parsed = parseResourceName(name);
    std::lock_guard guard(mutex_);
    for (const auto &backend : backends_)
        if (auto address = backend->serves(name, parsed)) return std::make_pair(backend, std::move(*address));
    return std::nullopt;
}

std::vector<std::string> BackendRegistry::findAll(std::string_view expression) const {
    std::vector<std::shared_ptr<const Backend>> backends;
    {
        std::lock_guard guard(mutex_);
        // The shared pointers are copied under the lock and each find is called without it. Slow
        // discovery then does not block serving or addFirst, and each backend stays alive while
        // its find runs.
        backends = backends_;
    }
    std::vector<std::string> names;
    for (const auto &backend : backends) backend->find(expression, names);
    return names;
}

}  // namespace visa_impl
