// What a session reports to a scripted instrument, so that a test can inject
// a failure at any call and afterwards see every call in order.
#ifndef QARNEL_VISA_CALL_OBSERVER_H
#define QARNEL_VISA_CALL_OBSERVER_H

#include <optional>
#include <string>

#include "visa.h"
#include "visa_test_seam.h"

namespace visa_impl {

class CallObserver {
public:
    virtual ~CallObserver() = default;
    // Counts the call; the status to return instead when a failure was
    // injected at it (the call then does nothing).
    virtual std::optional<ViStatus> injectedFailure(visa_seam::Op op) = 0;
    virtual void record(visa_seam::Op op, std::string bytes, ViStatus status) = 0;
    virtual void recordAttribute(ViAttr attribute, ViAttrState value) = 0;
};

}  // namespace visa_impl

#endif
