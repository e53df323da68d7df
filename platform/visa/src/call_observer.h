// What a session reports to a backend that watches its calls: each call as
// it happens, with the chance to answer it with a status of its own instead.
// The built-in backends watch nothing; a test's scripted instrument logs
// every call and injects failures this way.
#ifndef QARNEL_VISA_CALL_OBSERVER_H
#define QARNEL_VISA_CALL_OBSERVER_H

#include <optional>
#include <string>

#include "visa.h"

namespace visa_impl {

// Clear: viClear, and the re-establishing of the link a session does by
// itself before its next write once a transfer failed.
enum class CallKind { Open, Lock, Write, Read, Unlock, Close, Clear };

class CallObserver {
public:
    virtual ~CallObserver() = default;
    // Counts the call; the status to return instead when one was set for it
    // (the call then does nothing).
    virtual std::optional<ViStatus> injectedFailure(CallKind call) = 0;
    virtual void record(CallKind call, std::string bytes, ViStatus status) = 0;
    virtual void recordAttribute(ViAttr attribute, ViAttrState value) = 0;
};

}  // namespace visa_impl

#endif
