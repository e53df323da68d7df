// One reading of one unit through the driver, queries only: measured V and
// I, setpoints, output state and protection condition, in that order (or
// the measured values or the settings alone), and the check that tells an
// absent unit (a chain answers for an empty address with an empty reply and
// queues -241 "Hardware missing").
#ifndef KORVATEP_UNITS_READ_UNIT_H
#define KORVATEP_UNITS_READ_UNIT_H

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "chain_scan.h"
#include "unit_reading.h"

namespace korvatep::units {

// How the reading tells an absent unit.
enum class MissingCheck {
    // The error queue, read only after a reply the driver could not use.
    AfterEmptyReply,
    // The error queue, read after every reading (its other entries are the
    // caller's to report).
    ErrorQueue,
    // An identity query after the readings: an empty reply reads as 0, so
    // only a unit that still identifies itself has given real values.
    Identity,
    // An identity query only after a reading refused as no number (an
    // absent unit's empty reply): a reading that is a number came from the
    // unit.
    IdentityAfterEmptyReply,
};

// What to read besides the values every reading holds.
struct UnitQueries {
    bool overVoltage = false;  // the over-voltage protection setpoint too, with the settings
    MissingCheck missing = MissingCheck::AfterEmptyReply;
    // The measured values change all the time; the settings (setpoints,
    // output state, protection condition) only by a command or a trip, so a
    // poller may read them less often.
    bool measured = true;
    bool settings = true;
};

struct UnitRead {
    // The values read before a failure; none from a missing unit. The
    // time stamp is the caller's to set.
    UnitReading reading;
    ViStatus status = VI_SUCCESS;          // the first failure, VI_SUCCESS when none
    std::vector<ErrorEntry> otherErrors;   // queue entries besides "hardware missing"
    std::optional<UnitIdentity> identity;  // with MissingCheck::Identity, when the unit answered it
    std::uint64_t queries = 0;             // the queries sent (a queue read counts its entries and "no error")
    bool abandoned = false;                // `goOn` said no before the reading was whole
};

// Asked before each of a reading's values: false abandons the reading (a
// stop request, a deadline), so that a slow link holds the caller one reply
// at most.
using GoOn = std::function<bool()>;

// Reads unit `unit`. The reading's link is Missing when the check found the
// unit absent, Timeout or Lost after a failure of the link (the session may
// then hold a late reply), else Ok. An abandoned reading holds what was
// read, its link Ok and nothing checked.
UnitRead readUnit(ViSession session, int unit, UnitQueries what, const GoOn &goOn = {});

// Gives `reading` the values `asked` did not read from `earlier`, a reading
// of the same unit: each keeps its last proven value until it is read
// again. Nothing is kept unless both readings found the unit answering.
void keepUnasked(UnitReading &reading, const UnitReading &earlier, UnitQueries asked);

}  // namespace korvatep::units

#endif
