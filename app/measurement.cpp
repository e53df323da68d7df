// The measurement timer, the measurements on/off popup and the averaging.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>

#include "KORVATEP.h"
#include "back_off.h"
#include "chart.h"
#include "globals.h"
#include "instrument_gateway.h"
#include "link_state.h"
#include "qarnel.h"
#include "qarnel_panel.h"
#include "register_words.h"
#include "unit_display.h"

namespace {

using MeasureQuery = ViStatus (*)(ViSession, const ViChar[], ViReal64 *);
using Clock = std::chrono::steady_clock;

// Polling backs off while the unit does not answer, so the panel is not
// held by one time-out after another.
korvatep::units::BackOff backOff;

// A single reading that times out while the others are answered (one query
// the unit does not serve) is itself skipped for 1, 2, 4, ... at most 64
// rotations, instead of holding the panel once per rotation.
constexpr int kLongestSkip = 64;
int skipRotations[5] = {};
int rotationsToSkip[5] = {};

void measure(MeasureQuery query, std::optional<double> &measured, int control) {
    ViReal64 value = 0.0;
    const ViStatus status = onInstrument(query, instrSession, channelStr, &value);
    if (status >= 0) {
        measured = value;
    } else {
        measured.reset();
    }
    // A reply that is not a number is no reading: the driver's words name it.
    showReading(control, measured, status == KORVATEP_ERROR_NOT_A_NUMBER ? gateway::describe(status) : std::string());
}

// The setpoint numeric shows what the unit holds: a readback replaces it
// unless it is the field's own value as the unit reports it (to its
// resolution), so a typed value is never replaced by the unit's rounding of
// it, and after a ramp or trigger the field shows the final value at once.
// A field showing no value ("----") takes the readback; a reply that is
// not a number leaves no value shown, not the last one.
void followSetpoint(MeasureQuery query, double &setting, int control) {
    ViReal64 readback = 0.0;
    const ViStatus status = onInstrument(query, instrSession, channelStr, &readback);
    double shown = 0.0;
    GetCtrlVal(mainPanel, control, &shown);
    if (status >= 0 && !std::isnan(shown) && sameAsReported(setting, readback)) return;
    followReadBack(setting, status, readback);
}

// The switches follow the unit, which another program may switch: the
// output is read back with the condition every rotation (one exchange
// more in the condition's tick, so the rotation keeps its rate), the relays
// every few rotations and at once when the condition changed.
constexpr int kRotationsBetweenSwitchReads = 4;
int rotationsSinceSwitchRead = 0;

// The protection condition register: regulation mode and trips, from the
// same query the regulation mode alone would take. After a trip the
// switches, the protection setpoint and the soft limits are read back:
// the unit has switched its output off, and what tripped it may have been
// a protection setting changed from elsewhere.
void readProtectionCondition() {
    ViUInt8 condition = 0;
    ViChar conditionText[256] = {};
    if (onInstrument(KORVATEP_ProtCondQuery, instrSession, channelStr, &condition, conditionText) < 0) return;
    const bool changed = rotationReading.condition && *rotationReading.condition != condition;
    rotationReading.condition = condition;
    const bool tripped = (condition & readings::protectionBit::outputTrips) && outputState != 0;
    ++rotationsSinceSwitchRead;
    // Switches not known since the link failed are read once it answers again.
    if (tripped || changed || switchesLostWithLink() || rotationsSinceSwitchRead >= kRotationsBetweenSwitchReads) {
        readBackSwitches();
        rotationsSinceSwitchRead = 0;
    } else {
        readBackOutput();
    }
    if (tripped) {
        readBackProtectionSettings();
        // Readings taken before the trip no longer hold: measured again next rotation.
        rotationReading.voltage.reset();
        rotationReading.current.reset();
        showReading(MAIN_VOLT_MEAS, rotationReading.voltage);
        showReading(MAIN_CURR_MEAS, rotationReading.current);
    }
    showProtectionCondition();
}

void showSimulatedReadings() {
    rotationReading.voltage = voltSetting;
    rotationReading.current = currSetting;
    showReading(MAIN_VOLT_MEAS, rotationReading.voltage);
    showReading(MAIN_CURR_MEAS, rotationReading.current);
    rotationReading.condition = readings::protectionBit::constantVoltage;
    showProtectionCondition();
}

void backOffAfterReading(int phase) {
    if (gateway::lastCallWasSilent()) {
        backOff.silent(Clock::now());
        skipRotations[phase] = std::clamp(2 * skipRotations[phase], 1, kLongestSkip);
        rotationsToSkip[phase] = skipRotations[phase];
    } else if (linkState == LinkState::Connected) {
        backOff.answered();
        skipRotations[phase] = 0;
    }
}

// This rotation passes over a reading that is backing off.
bool skipped(int phase) {
    if (rotationsToSkip[phase] == 0) return false;
    --rotationsToSkip[phase];
    return true;
}

// No reading is taken while the link is lost or another program holds the
// chain's lock (the link timer asks for it), from a unit known missing,
// while backing off, or while another driver call runs.
bool pollingHeld() {
    return linkState == LinkState::Lost || linkState == LinkState::Locked || unitMissing || backOff.holds(Clock::now()) || gateway::busy();
}

}  // namespace

void restartPolling() {
    rotationsSinceSwitchRead = 0;
    backOff = korvatep::units::BackOff{};
    std::fill(std::begin(skipRotations), std::end(skipRotations), 0);
    std::fill(std::begin(rotationsToSkip), std::end(rotationsToSkip), 0);
}

namespace {

constexpr int kCurrentPhase = 1;

// One reading per tick, in a rotation of five, so that a tick costs at most
// one exchange with the instrument. True when the tick was the current's
// turn (read, or passed over while it backs off): the rotation has just
// come past a measured voltage and current.
bool takeReading() {
    if (interfaceSel == 0) {
        if (measureOn == 1) showSimulatedReadings();
        return false;
    }
    if (measureOn != 1 || measPhase < 0 || measPhase > 4 || pollingHeld()) return false;
    const int phase = measPhase;
    if (skipped(phase)) {
        measPhase = (phase + 1) % 5;
        return phase == kCurrentPhase;
    }
    switch (phase) {
    case 0:
        measure(KORVATEP_MeasureDCVolt, rotationReading.voltage, MAIN_VOLT_MEAS);
        break;
    case kCurrentPhase:
        measure(KORVATEP_MeasureDCCurr, rotationReading.current, MAIN_CURR_MEAS);
        break;
    case 2:
        followSetpoint(KORVATEP_OutputVoltQuery, voltSetting, MAIN_VOLT_SET);
        break;
    case 3:
        followSetpoint(KORVATEP_OutputCurrQuery, currSetting, MAIN_CURR_SET);
        break;
    case 4:
        readProtectionCondition();
        break;
    }
    measPhase = (phase + 1) % 5;
    backOffAfterReading(phase);
    // A reading's failure shows in the reading, not on the status line.
    gateway::forgetCallFailure();
    return phase == kCurrentPhase;
}

}  // namespace

// What the panel knows of the addressed unit now: the rotation's reading
// with the setpoints and output the panel holds. Without a working link
// nothing but the link state is known: the values stay empty, never the
// last ones or zeros.
korvatep::units::UnitReading panelReading() {
    korvatep::units::UnitReading reading;
    reading.unit = addressedUnit();
    reading.time = std::chrono::system_clock::now();
    reading.link = unitMissing ? korvatep::units::LinkState::Missing : readingLinkOfPanel();
    if (reading.link != korvatep::units::LinkState::Ok) return reading;
    if (measureOn == 1) {
        reading.voltage = rotationReading.voltage;
        reading.current = rotationReading.current;
    }
    if (setpointKnown(voltSetting)) reading.voltageSet = voltSetting;
    if (setpointKnown(currSetting)) reading.currentSet = currSetting;
    reading.condition = rotationReading.condition;
    reading.outputOn = outputState != 0;
    return reading;
}

namespace {
Clock::time_point lastRotationTick{};
}  // namespace

std::optional<RotationTurn> nextRotationTurn() {
    using namespace std::chrono_literals;
    double interval = 0.0;
    if (interfaceSel == 0 || measureOn != 1 || mainPanel <= 0 ||
        GetCtrlAttribute(mainPanel, MAIN_TIMER, ATTR_INTERVAL, &interval) < 0 || !(interval > 0.0))
        return std::nullopt;
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval));
    // A rotation that missed two ticks is not ticking (the timer stopped, the panel hidden).
    if (lastRotationTick == Clock::time_point{} || Clock::now() - lastRotationTick > 2 * period) return std::nullopt;
    // Qt's coarse timers fire up to a twentieth of their interval early or late.
    const Clock::duration slack = period / 20 + 1ms;
    const Clock::time_point due = lastRotationTick + period;
    return RotationTurn{due - slack, due + slack};
}

int Timer(int, int, int event, void *, int, int) {
    if (event != EVENT_TIMER_TICK) return 0;
    lastRotationTick = Clock::now();
    const bool currentTurn = takeReading();
    // The chart and the data log take what the tick left; no instrument traffic.
    chartAfterMeasurementTick(panelReading(), currentTurn);
    return 0;
}

int polling(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    SuspendTimerCallbacks();
    std::strcpy(textBuf, "Turning Off Measurements will disable display updates!");
    const int button =
        GenericMessagePopup("Measurements On/Off", textBuf, "On", "Off", nullptr, nullptr, 0, 0, 4, 0, 0);
    measureOn = button == 2 ? 0 : 1;
    SetCtrlAttribute(mainPanel, MAIN_VOLT_MEAS, ATTR_DIMMED, 1 - measureOn);
    SetCtrlAttribute(mainPanel, MAIN_CURR_MEAS, ATTR_DIMMED, 1 - measureOn);
    ResumeTimerCallbacks();
    return 0;
}

// Averaging is set on unit 1 whatever unit is addressed; start-up reads it
// from unit 1 too.
int average(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    SuspendTimerCallbacks();
    GetCtrlVal(mainPanel, MAIN_AVERAGE, &averageCount);
    if (interfaceSel != 0) {
        onInstrument(KORVATEP_ConfigVoltAve, instrSession, "1", averageCount);
        errorStatus();
        onInstrument(KORVATEP_ConfigCurrAve, instrSession, "1", averageCount);
        errorStatus();
    }
    ResumeTimerCallbacks();
    return 0;
}
