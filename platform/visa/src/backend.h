// The one place that says which backend serves which resource: a registry
// of backends, asked in order. The built-in ones (LAN socket, serial port,
// GPIB) are one table row each in backend.cpp; a test build of the library
// puts its scripted instrument in front of them.
#ifndef QARNEL_VISA_BACKEND_H
#define QARNEL_VISA_BACKEND_H

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "call_observer.h"
#include "resource_name.h"
#include "transport.h"

namespace visa_impl {

// What a backend hands a new session.
struct OpenedResource {
    std::unique_ptr<Transport> transport;
    std::shared_ptr<CallObserver> observer;  // null: nobody watches the calls
};

class Backend {
public:
    virtual ~Backend() = default;
    // The address of the resource named `name` when this backend serves it;
    // `parsed` is the name taken apart by VISA's syntax, if it follows it.
    virtual std::optional<ResourceAddress> serves(std::string_view name,
                                                  const std::optional<ResourceAddress> &parsed) const = 0;
    // Connects to the resource; `openTimeoutMs` bounds the connection
    // set-up. A backend that watches its sessions sets the observer even
    // when the open fails, so that it sees the failure too.
    virtual ViStatus open(const ResourceAddress &address, ViUInt32 openTimeoutMs, OpenedResource &opened) const = 0;
    // Adds the canonical names of the resources of this kind present now;
    // nothing for resources that cannot be discovered. `expression` (the
    // viFindRsrc pattern) may name places to look in, such as a directory.
    virtual void find(std::string_view /*expression*/, std::vector<std::string> & /*names*/) const {}
};

class BackendRegistry {
public:
    static BackendRegistry &instance();

    // Asked before every backend already there.
    void addFirst(std::shared_ptr<const Backend> backend);

    // The backend that serves `name` and the address it serves it at;
    // nothing when none does.
    std::optional<std::pair<std::shared_ptr<const Backend>, ResourceAddress>> serving(std::string_view name) const;

    // Every resource present now, by canonical name, in backend order;
    // `expression` is passed on to each backend's find.
    std::vector<std::string> findAll(std::string_view expression) const;

private:
    BackendRegistry();

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<const Backend>> backends_;
};

}  // namespace visa_impl

#endif
