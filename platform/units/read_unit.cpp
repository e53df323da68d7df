#include "read_unit.h"

#include <algorithm>
#include <string>

#include "KORVATEP.h"
#include "link_of.h"

namespace korvatep::units {

namespace {

// Room for a register text the driver writes beside the value.
constexpr std::size_t registerTextRoom = 256;

using RealQuery = ViStatus (*)(ViSession, const ViChar[], ViReal64 *);

enum class Kind { Measured, Setting, OverVoltage };

struct RealValue {
    RealQuery query;
    std::optional<double> UnitReading::*field;
    Kind kind;
};

constexpr RealValue realValues[] = {
    {KORVATEP_MeasureDCVolt, &UnitReading::voltage, Kind::Measured},
    {KORVATEP_MeasureDCCurr, &UnitReading::current, Kind::Measured},
    {KORVATEP_OutputVoltQuery, &UnitReading::voltageSet, Kind::Setting},
    {KORVATEP_OutputCurrQuery, &UnitReading::currentSet, Kind::Setting},
    {KORVATEP_OutputOVPQuery, &UnitReading::ovpSet, Kind::OverVoltage},
};

bool asks(UnitQueries what, Kind kind) {
    switch (kind) {
    case Kind::Measured:
        return what.measured;
    case Kind::Setting:
        return what.settings;
    case Kind::OverVoltage:
        return what.settings && what.overVoltage;
    }
    return false;
}

// The values in order, until the first failure, whose status it returns,
// or until `goOn` says no before a query (`read.abandoned`).
ViStatus readValues(ViSession session, const char *channel, UnitQueries what, const GoOn &goOn, UnitRead &read) {
    const auto stopHere = [&] { return read.abandoned = goOn && !goOn(); };
    for (const RealValue &real : realValues) {
        if (!asks(what, real.kind)) continue;
        if (stopHere()) return VI_SUCCESS;
        ViReal64 value = 0.0;
        ++read.queries;
        if (const ViStatus status = real.query(session, channel, &value); status < 0) return status;
        read.reading.*real.field = value;
    }
    if (!what.settings || stopHere()) return VI_SUCCESS;
    ViBoolean output = VI_FALSE;
    ++read.queries;
    if (const ViStatus status = KORVATEP_OutStateQuery(session, channel, &output); status < 0) return status;
    read.reading.outputOn = output != VI_FALSE;
    if (stopHere()) return VI_SUCCESS;
    ViUInt8 condition = 0;
    char text[registerTextRoom] = {};
    ++read.queries;
    if (const ViStatus status = KORVATEP_ProtCondQuery(session, channel, &condition, text); status < 0) return status;
    read.reading.condition = condition;
    return VI_SUCCESS;
}

ErrorQueue readQueue(ViSession session, UnitRead &read) {
    ErrorQueue queue = readErrorQueue(session);
    read.queries += queue.entries.size() + 1;
    return queue;
}

// Whether the queue holds the unit's "hardware missing"; its other entries
// go to the caller.
bool missingIn(std::vector<ErrorEntry> entries, UnitRead &read) {
    const auto isMissing = [](const ErrorEntry &entry) { return entry.code == hardwareMissing; };
    const bool missing = std::any_of(entries.begin(), entries.end(), isMissing);
    std::erase_if(entries, isMissing);
    read.otherErrors.insert(read.otherErrors.end(), entries.begin(), entries.end());
    return missing;
}

// Runs the check; true when it found the unit absent. A failure of the
// check's own queries lands in `read.status`.
bool checkMissing(ViSession session, int unit, MissingCheck check, UnitRead &read) {
    const bool answered = linkOf(read.status) == LinkState::Ok;
    switch (check) {
    case MissingCheck::AfterEmptyReply:
        // A failed read of the queue leaves the reading's own status.
        return read.status < 0 && answered && missingIn(readQueue(session, read).entries, read);
    case MissingCheck::ErrorQueue: {
        if (!answered) return false;
        ErrorQueue queue = readQueue(session, read);
        if (queue.status < 0) {
            read.status = queue.status;
            return false;
        }
        return missingIn(std::move(queue.entries), read);
    }
    case MissingCheck::Identity:
    case MissingCheck::IdentityAfterEmptyReply: {
        // An absent unit gives empty replies, which a reading refuses as no
        // number: the identity tells whether a unit answered at all.
        if (read.status < 0 && read.status != KORVATEP_ERROR_NOT_A_NUMBER) return false;
        if (check == MissingCheck::IdentityAfterEmptyReply && read.status >= 0) return false;
        Identification identification = identifyUnit(session, unit);
        read.queries += identification.queries;
        if (identification.status < 0 || read.status >= 0) read.status = identification.status;
        read.identity = std::move(identification.unit);
        return !read.identity;
    }
    }
    return false;
}

}  // namespace

UnitRead readUnit(ViSession session, int unit, UnitQueries what, const GoOn &goOn) {
    UnitRead read;
    read.reading.unit = unit;
    const std::string channel = std::to_string(unit);
    read.status = readValues(session, channel.c_str(), what, goOn, read);
    if (read.abandoned) return read;
    const bool missing = checkMissing(session, unit, what.missing, read);
    if (const LinkState link = linkOf(read.status); link != LinkState::Ok) {
        read.reading.link = link;
    } else if (missing) {
        read.reading.forgetValues();
        read.reading.link = LinkState::Missing;
    }
    return read;
}

void keepUnasked(UnitReading &reading, const UnitReading &earlier, UnitQueries asked) {
    if (reading.link != LinkState::Ok || earlier.link != LinkState::Ok) return;
    for (const RealValue &real : realValues) {
        if (!asks(asked, real.kind)) reading.*real.field = earlier.*real.field;
    }
    if (asked.settings) return;
    reading.outputOn = earlier.outputOn;
    reading.condition = earlier.condition;
}

}  // namespace korvatep::units
