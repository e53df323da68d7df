// The VISA C entry points: argument checks, handle look-up, and dispatch to
// the session logic and the backend registry.
#include <cstdio>
#include <deque>
#include <memory>
#include <string>

#include "backend.h"
#include "object_registry.h"
#include "resource_expression.h"
#include "visa.h"

using visa_impl::InstrumentSession;
using visa_impl::ObjectRegistry;

namespace {

using visa_impl::CallKind;

// Looks up the backend that serves the resource name and returns VI_ERROR_INV_RSRC_NAME without
// opening anything when there is none. The transport and observer are moved into `setup` even when
// `open` fails, so viOpen can still record the failed open through the observer.
ViStatus openSession(visa_impl::SessionSetup &setup, ViUInt32 openTimeoutMs) {
    const auto served = visa_impl::BackendRegistry::instance().serving(setup.resourceName);
    if (!served) return VI_ERROR_INV_RSRC_NAME;
    const auto &[backend, address] = *served;
    setup.address = address;
    visa_impl::OpenedResource opened;
    const ViStatus status = backend->open(setup.address, openTimeoutMs, opened);
    setup.transport = std::move(opened.transport);
    setup.observer = std::move(opened.observer);
    return status;
}

template <typename Operation>
ViStatus onSession(ViObject vi, Operation operation) {
    // Any handle the registry does not resolve to a session, including a manager handle, ends here
    // with VI_ERROR_INV_OBJECT before `operation` runs.
    const auto session = ObjectRegistry::instance().session(vi);
    if (!session) return VI_ERROR_INV_OBJECT;
    return operation(*session);
}

// A text of at most VI_FIND_BUFLEN characters with its NUL; a null buffer
// is left alone where VISA makes the output optional.
void copyText(ViChar *buffer, const std::string &text) {
    // snprintf always writes a NUL and cuts the text at VI_FIND_BUFLEN - 1 characters; the "%s"
    // format keeps any '%' in the text from being read as a conversion.
    if (buffer) std::snprintf(buffer, VI_FIND_BUFLEN, "%s", text.c_str());
}

// No session offers events: each event type is refused as not supported,
// and "all enabled events" names none.
bool validMechanism(ViUInt16 mechanism, bool allowed) {
    // VI_ALL_MECH is accepted only where `allowed` is set, which is by viDisableEvent and
    // viDiscardEvents but not by viEnableEvent.
    if (mechanism == VI_ALL_MECH) return allowed;
    // Otherwise the mask must be non-zero and hold only queue and handler bits, and never both
    // handler kinds. For example, VI_QUEUE | VI_HNDLR passes, while VI_HNDLR | VI_SUSPEND_HNDLR
    // fails.
    return mechanism != 0 && (mechanism & ~(VI_QUEUE | VI_HNDLR | VI_SUSPEND_HNDLR)) == 0 &&
           (mechanism & (VI_HNDLR | VI_SUSPEND_HNDLR)) != (VI_HNDLR | VI_SUSPEND_HNDLR);
}

template <typename Answer>
ViStatus onEvents(ViSession vi, ViEventType eventType, Answer allEnabled) {
    if (!ObjectRegistry::instance().session(vi)) return VI_ERROR_INV_OBJECT;
    // Since no event type is supported, only the catch-all type reaches `allEnabled`; any specific
    // type is refused.
    if (eventType != VI_ALL_ENABLED_EVENTS) return VI_ERROR_INV_EVENT;
    return allEnabled();
}

}  // namespace

namespace visa_impl {

// The resource manager as the shipped library opens it. viOpenDefaultRM is
// a weak definition, so that a test build of the library can put itself in
// front of it at link time; the shipped library has nothing else.
ViStatus openDefaultResourceManager(ViPSession vi) {
    if (!vi) return VI_ERROR_USER_BUF;
    auto &registry = ObjectRegistry::instance();
    // Each call makes a new handle, so two calls give two separate managers with separate session
    // lists.
    const ViSession manager = registry.newHandle();
    registry.addManager(manager);
    *vi = manager;
    return VI_SUCCESS;
}

}  // namespace visa_impl

extern "C" {

__attribute__((weak)) ViStatus viOpenDefaultRM(ViPSession vi) {
    // The output is cleared before delegating.
    if (vi) *vi = VI_NULL;
    return visa_impl::openDefaultResourceManager(vi);
}

ViStatus viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout, ViPSession vi) {
    if (!vi) return VI_ERROR_USER_BUF;
    *vi = VI_NULL;
    auto &registry = ObjectRegistry::instance();
    if (!registry.isManager(sesn)) return VI_ERROR_INV_OBJECT;
    if (!name) return VI_ERROR_INV_RSRC_NAME;
    // Only the exclusive-lock and load-config bits are allowed; any other bit is refused before a
    // handle is made.
    if ((mode & ~static_cast<ViAccessMode>(VI_EXCLUSIVE_LOCK | VI_LOAD_CONFIG)) != 0) return VI_ERROR_INV_ACC_MODE;

    visa_impl::SessionSetup setup;
    // The handle is allocated before the open because the session carries it in `setup`. It is
    // registered only at the end, once the open, start and optional lock have all succeeded.
    const ViSession handle = registry.newHandle();
    setup.handle = handle;
    setup.resourceManager = sesn;
    setup.resourceName = name;
    ViStatus status = openSession(setup, timeout);
    // The observer is copied out here because `setup` is moved into the session below, and the
    // Open record must still be made when the open or start fails.
    const auto observer = setup.observer;
    std::shared_ptr<InstrumentSession> session;
    if (status >= 0) {
        session = std::make_shared<InstrumentSession>(std::move(setup));
        status = session->start();
    }
    // The exclusive lock is waited for with the same time-out that bounded the connection.
    if (status >= 0 && (mode & VI_EXCLUSIVE_LOCK)) status = session->lock(VI_EXCLUSIVE_LOCK, timeout);
    if (status >= 0 && !registry.addSession(sesn, handle, session)) status = VI_ERROR_INV_OBJECT;
    // The status recorded is the final one, so a failed lock or registration shows as a failed
    // open.
    if (observer) observer->record(CallKind::Open, {}, status);
    if (status < 0) return status;
    *vi = handle;
    return VI_SUCCESS;
}

ViStatus viClose(ViObject vi) {
    if (vi == VI_NULL) return VI_WARN_NULL_OBJECT;
    auto &registry = ObjectRegistry::instance();
    // A manager handle closes each of its sessions and returns VI_SUCCESS whatever those closes
    // report.
    if (auto orphans = registry.removeManager(vi)) {
        for (const auto &session : *orphans) session->close();
        return VI_SUCCESS;
    }
    if (registry.removeFindList(vi)) return VI_SUCCESS;
    return onSession(vi, [&](InstrumentSession &session) {
        const ViStatus status = session.close();
        // The handle is removed only when the close succeeds, so a session whose close failed can
        // still be used or closed again.
        if (status >= 0) registry.removeSession(vi);
        return status;
    });
}

ViStatus viParseRsrcEx(ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType, ViPUInt16 intfNum,
                       ViChar rsrcClass[], ViChar expandedUnaliasedName[], ViChar aliasIfExists[]) {
    if (!ObjectRegistry::instance().isManager(rmSesn)) return VI_ERROR_INV_OBJECT;
    if (!rsrcName) return VI_ERROR_INV_RSRC_NAME;
    const auto served = visa_impl::BackendRegistry::instance().serving(rsrcName);
    if (!served) return VI_ERROR_INV_RSRC_NAME;
    const visa_impl::ResourceAddress &address = served->second;
    // Each output pointer may be null and is then skipped.
    if (intfType) *intfType = visa_impl::interfaceType(address.interface);
    if (intfNum) *intfNum = static_cast<ViUInt16>(address.board);
    copyText(rsrcClass, address.resourceClass);
    // When the backend gives no canonical name, the name as given is returned.
    copyText(expandedUnaliasedName, address.canonicalName.empty() ? std::string(rsrcName) : address.canonicalName);
    copyText(aliasIfExists, "");  // no aliases are kept
    return VI_SUCCESS;
}

ViStatus viParseRsrc(ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType, ViPUInt16 intfNum) {
    return viParseRsrcEx(rmSesn, rsrcName, intfType, intfNum, nullptr, nullptr, nullptr);
}

ViStatus viFindRsrc(ViSession sesn, ViConstString expr, ViPFindList vi, ViPUInt32 retCnt, ViChar desc[]) {
    if (vi) *vi = VI_NULL;
    // All outputs are reset first, so every error return leaves no count or name from an earlier
    // call.
    if (retCnt) *retCnt = 0;
    if (desc) desc[0] = '\0';
    auto &registry = ObjectRegistry::instance();
    if (!registry.isManager(sesn)) return VI_ERROR_INV_OBJECT;
    if (!expr) return VI_ERROR_INV_EXPR;
    // The expression is compiled before any backend is asked, so a bad expression never triggers a
    // search.
    const auto expression = visa_impl::ResourceExpression::compile(expr);
    if (!expression) return VI_ERROR_INV_EXPR;
    std::deque<std::string> found;
    // The backends receive the raw expression, but each name they return is still matched against
    // the compiled one.
    for (std::string &name : visa_impl::BackendRegistry::instance().findAll(expr))
        if (expression->matches(name)) found.push_back(std::move(name));
    if (found.empty()) return VI_ERROR_RSRC_NFOUND;
    if (retCnt) *retCnt = static_cast<ViUInt32>(found.size());
    // The first match goes out at once and the rest wait in the find list. For example, three
    // matches give *retCnt = 3 and the first name in `desc`, and viFindNext can then return the
    // other two.
    copyText(desc, found.front());
    found.pop_front();
    // The find list is made only when the caller asked for it; with a null `vi`, the remaining
    // names are dropped.
    if (vi) {
        const ViFindList list = registry.newHandle();
        if (!registry.addFindList(sesn, list, std::move(found))) return VI_ERROR_INV_OBJECT;
        *vi = list;
    }
    return VI_SUCCESS;
}

ViStatus viFindNext(ViFindList vi, ViChar desc[]) {
    if (desc) desc[0] = '\0';
    std::string name;
    const ViStatus status = ObjectRegistry::instance().nextFound(vi, name);
    // `desc` receives a name only on VI_SUCCESS; every other status leaves it empty.
    if (status == VI_SUCCESS) copyText(desc, name);
    return status;
}

ViStatus viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue) {
    // Managers have no settable attributes. Find-list and unknown handles fall through to
    // onSession and get VI_ERROR_INV_OBJECT.
    if (ObjectRegistry::instance().isManager(vi)) return VI_ERROR_NSUP_ATTR;
    return onSession(vi, [&](InstrumentSession &session) { return session.setAttribute(attrName, attrValue); });
}

ViStatus viGetAttribute(ViObject vi, ViAttr attrName, void *attrValue) {
    // A null output is refused before the handle is checked.
    if (!attrValue) return VI_ERROR_USER_BUF;
    if (ObjectRegistry::instance().isManager(vi)) return VI_ERROR_NSUP_ATTR;
    return onSession(vi, [&](InstrumentSession &session) { return session.getAttribute(attrName, attrValue); });
}

ViStatus viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout, ViConstKeyId, ViChar accessKey[]) {
    // The key argument is ignored and the returned access key is always empty.
    if (accessKey) accessKey[0] = '\0';
    return onSession(vi, [&](InstrumentSession &session) { return session.lock(lockType, timeout); });
}

ViStatus viUnlock(ViSession vi) {
    return onSession(vi, [](InstrumentSession &session) { return session.unlock(); });
}

ViStatus viRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    if (retCnt) *retCnt = 0;
    // A null buffer is allowed only with a count of 0. The count is copied out even when the read
    // fails, so bytes delivered before an error or time-out are reported.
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
    // As in viRead, `*retCnt` reports the bytes that went out even when the write fails partway.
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

ViStatus viFlush(ViSession vi, ViUInt16 mask) {
    return onSession(vi, [&](InstrumentSession &session) { return session.flush(mask); });
}

ViStatus viReadSTB(ViSession vi, ViPUInt16 status) {
    if (!status) return VI_ERROR_USER_BUF;
    return onSession(vi, [&](InstrumentSession &session) { return session.readStatusByte(*status); });
}

ViStatus viAssertTrigger(ViSession vi, ViUInt16 protocol) {
    return onSession(vi, [&](InstrumentSession &session) { return session.assertTrigger(protocol); });
}

ViStatus viEnableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism, ViEventFilter) {
    if (!ObjectRegistry::instance().session(vi)) return VI_ERROR_INV_OBJECT;
    // The checks run in order: handle, then event type, then mechanism. Every input that passes
    // all of them still ends in VI_ERROR_INV_EVENT.
    if (eventType == VI_ALL_ENABLED_EVENTS) return VI_ERROR_INV_EVENT;  // names no event to enable
    if (!validMechanism(mechanism, false)) return VI_ERROR_INV_MECH;
    return VI_ERROR_INV_EVENT;  // no event is supported
}

ViStatus viDisableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism) {
    return onEvents(vi, eventType,
                    [&] { return validMechanism(mechanism, true) ? VI_SUCCESS_EVENT_DIS : VI_ERROR_INV_MECH; });
}

ViStatus viDiscardEvents(ViSession vi, ViEventType eventType, ViUInt16 mechanism) {
    return onEvents(vi, eventType,
                    [&] { return validMechanism(mechanism, true) ? VI_SUCCESS_QUEUE_EMPTY : VI_ERROR_INV_MECH; });
}

// The time-out is ignored and the call returns at once. The outputs are cleared, and
// VI_ERROR_NENABLED is returned because no event can be enabled.
ViStatus viWaitOnEvent(ViSession vi, ViEventType inEventType, ViUInt32, ViPEventType outEventType,
                       ViPEvent outContext) {
    if (outEventType) *outEventType = 0;
    if (outContext) *outContext = VI_NULL;
    return onEvents(vi, inEventType, [] { return VI_ERROR_NENABLED; });
}

}  // extern "C"
