// The VISA C entry points: argument checks, handle look-up, and dispatch to
// the session logic.
#include <memory>
#include <string>

#include "gpib_transport.h"
#include "object_registry.h"
#include "scripted_instrument.h"
#include "serial_transport.h"
#include "tcp_transport.h"
#include "visa.h"

using visa_impl::InstrumentSession;
using visa_impl::ObjectRegistry;

namespace {

// viOpen's time-out bounds only the connection set-up; 0 (what callers pass
// when they do not care) would refuse every connection, so it stands for
// the session time-out default.
constexpr ViUInt32 kDefaultConnectTimeoutMs = 2000;

ViStatus openTransport(const visa_impl::ResourceAddress &address, ViUInt32 openTimeoutMs,
                       std::unique_ptr<visa_impl::Transport> &transport) {
    switch (address.interface) {
    case visa_impl::Interface::TcpSocket:
        return visa_impl::openTcpTransport(address, openTimeoutMs ? openTimeoutMs : kDefaultConnectTimeoutMs,
                                           transport);
    case visa_impl::Interface::Serial: return visa_impl::openSerialTransport(address.devicePath, transport);
    case visa_impl::Interface::Gpib: return visa_impl::openGpibTransport(address, transport);
    }
    return VI_ERROR_INV_RSRC_NAME;
}

// Fills in the address and transport of a scripted resource; it behaves
// like the interface its name names, a LAN socket when it names none.
ViStatus connectScripted(const std::shared_ptr<visa_impl::ScriptedInstrumentImpl> &script,
                         visa_impl::SessionSetup &setup) {
    if (const auto failure = setup.observer->injectedFailure(visa_seam::Op::Open)) return *failure;
    setup.address = visa_impl::parseResourceName(setup.resourceName).value_or(visa_impl::ResourceAddress{});
    setup.address.identity = "scripted:" + setup.resourceName;
    setup.transport = visa_impl::connectScripted(script, setup.address.interface);
    return VI_SUCCESS;
}

ViStatus openSession(visa_impl::SessionSetup &setup, ViUInt32 openTimeoutMs) {
    const auto script = visa_impl::scriptedInstrumentFor(setup.resourceName);
    if (script) {
        setup.observer = visa_impl::observerOf(script);
        return connectScripted(script, setup);
    }
    const auto address = visa_impl::parseResourceName(setup.resourceName);
    if (!address) return VI_ERROR_INV_RSRC_NAME;
    setup.address = *address;
    return openTransport(setup.address, openTimeoutMs, setup.transport);
}

template <typename Operation>
ViStatus onSession(ViObject vi, Operation operation) {
    const auto session = ObjectRegistry::instance().session(vi);
    if (!session) return VI_ERROR_INV_OBJECT;
    return operation(*session);
}

}  // namespace

extern "C" {

ViStatus viOpenDefaultRM(ViPSession vi) {
    if (!vi) return VI_ERROR_USER_BUF;
    *vi = VI_NULL;
    if (const auto failure = visa_impl::takeOpenDefaultRMFailure()) return *failure;
    auto &registry = ObjectRegistry::instance();
    const ViSession manager = registry.newHandle();
    registry.addManager(manager);
    *vi = manager;
    return VI_SUCCESS;
}

ViStatus viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout, ViPSession vi) {
    if (!vi) return VI_ERROR_USER_BUF;
    *vi = VI_NULL;
    auto &registry = ObjectRegistry::instance();
    if (!registry.isManager(sesn)) return VI_ERROR_INV_OBJECT;
    if (!name) return VI_ERROR_INV_RSRC_NAME;
    if ((mode & ~static_cast<ViAccessMode>(VI_EXCLUSIVE_LOCK | VI_LOAD_CONFIG)) != 0) return VI_ERROR_INV_ACC_MODE;

    visa_impl::SessionSetup setup;
    const ViSession handle = registry.newHandle();
    setup.handle = handle;
    setup.resourceManager = sesn;
    setup.resourceName = name;
    ViStatus status = openSession(setup, timeout);
    const auto observer = setup.observer;
    std::shared_ptr<InstrumentSession> session;
    if (status >= 0) {
        session = std::make_shared<InstrumentSession>(std::move(setup));
        status = session->start();
    }
    if (status >= 0 && (mode & VI_EXCLUSIVE_LOCK)) status = session->lock(VI_EXCLUSIVE_LOCK, timeout);
    if (status >= 0 && !registry.addSession(sesn, handle, session)) status = VI_ERROR_INV_OBJECT;
    if (observer) observer->record(visa_seam::Op::Open, {}, status);
    if (status < 0) return status;
    *vi = handle;
    return VI_SUCCESS;
}

ViStatus viClose(ViObject vi) {
    if (vi == VI_NULL) return VI_WARN_NULL_OBJECT;
    auto &registry = ObjectRegistry::instance();
    if (auto orphans = registry.removeManager(vi)) {
        for (const auto &session : *orphans) session->close();
        return VI_SUCCESS;
    }
    return onSession(vi, [&](InstrumentSession &session) {
        const ViStatus status = session.close();
        if (status >= 0) registry.removeSession(vi);
        return status;
    });
}

ViStatus viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue) {
    if (ObjectRegistry::instance().isManager(vi)) return VI_ERROR_NSUP_ATTR;
    return onSession(vi, [&](InstrumentSession &session) { return session.setAttribute(attrName, attrValue); });
}

ViStatus viGetAttribute(ViObject vi, ViAttr attrName, void *attrValue) {
    if (!attrValue) return VI_ERROR_USER_BUF;
    if (ObjectRegistry::instance().isManager(vi)) return VI_ERROR_NSUP_ATTR;
    return onSession(vi, [&](InstrumentSession &session) { return session.getAttribute(attrName, attrValue); });
}

ViStatus viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout, ViConstKeyId, ViChar accessKey[]) {
    if (accessKey) accessKey[0] = '\0';
    return onSession(vi, [&](InstrumentSession &session) { return session.lock(lockType, timeout); });
}

ViStatus viUnlock(ViSession vi) {
    return onSession(vi, [](InstrumentSession &session) { return session.unlock(); });
}

ViStatus viRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    if (retCnt) *retCnt = 0;
    if (!buf && cnt > 0) return VI_ERROR_USER_BUF;
    return onSession(vi, [&](InstrumentSession &session) {
        ViUInt32 delivered = 0;
        const ViStatus status = session.read(buf, cnt, delivered);
        if (retCnt) *retCnt = delivered;
        return status;
    });
}

ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    if (retCnt) *retCnt = 0;
    if (!buf && cnt > 0) return VI_ERROR_USER_BUF;
    return onSession(vi, [&](InstrumentSession &session) {
        ViUInt32 written = 0;
        const ViStatus status = session.write(buf, cnt, written);
        if (retCnt) *retCnt = written;
        return status;
    });
}

ViStatus viClear(ViSession vi) {
    return onSession(vi, [](InstrumentSession &session) { return session.clear(); });
}

}  // extern "C"
