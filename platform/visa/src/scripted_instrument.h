// The scripted instrument behind visa_test_seam.h: a call observer that
// counts, logs and injects failures, and a transport that delivers queued
// replies.
#ifndef QARNEL_VISA_SCRIPTED_INSTRUMENT_H
#define QARNEL_VISA_SCRIPTED_INSTRUMENT_H

#include <memory>
#include <optional>
#include <string>

#include "call_observer.h"
#include "resource_name.h"
#include "transport.h"
#include "visa_test_seam.h"

namespace visa_impl {

class ScriptedInstrumentImpl;

// The script installed under exactly this name, if any.
std::shared_ptr<ScriptedInstrumentImpl> scriptedInstrumentFor(const std::string &resourceName);

// Consumes the failure queued by failNextOpenDefaultRM.
std::optional<ViStatus> takeOpenDefaultRMFailure();

// What viOpen needs: the observer that sees the open, and a transport per
// session. A scripted session behaves like the interface its name names
// (a LAN socket when the name names none).
std::shared_ptr<CallObserver> observerOf(const std::shared_ptr<ScriptedInstrumentImpl> &script);
std::unique_ptr<Transport> connectScripted(const std::shared_ptr<ScriptedInstrumentImpl> &script,
                                           Interface interface);

}  // namespace visa_impl

#endif
