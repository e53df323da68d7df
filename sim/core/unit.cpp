/*
 * Models one supply unit driving a resistive load; setpoints and ramps are read at the unit's own
 * clock now_, and the regulation mode and readings are worked out from them on each read, never
 * stored. Commands check their value against the rating and soft limits and change state only when
 * the check passes. update moves now_ on, runs the over-voltage and foldback checks that may
 * switch the output off, then recomputes the condition register, whose rising edges latch into the
 * protection event register; updateDueAt tells the caller when to update next.
 */
#include "unit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "number_format.h"
#include "status_bits.h"

namespace sim {

namespace {

constexpr double tolerance = 1e-9;  // the output voltage may reach the OVP setpoint itself
constexpr double longestRampSeconds = 86400.0;
constexpr double rampStepSeconds = 0.02;  // how often a moving output is checked against its protections
constexpr double longestProtectionDelay = 60.0;
constexpr long mostAveraging = 256;

// Out-of-range numbers and unknown choices map to different SCPI errors, so each setter picks the
// helper for its kind of check.
ScpiError rangeCheck(bool ok) { return ok ? ScpiError::None : ScpiError::DataOutOfRange; }

ScpiError valueCheck(bool ok) { return ok ? ScpiError::None : ScpiError::IllegalParameterValue; }

// Takes the value only when it passed its check.
template <typename Field, typename Value>
ScpiError setChecked(ScpiError check, Field &field, const Value &value) {
    if (check == ScpiError::None) field = value;
    return check;
}

// Enable masks must fit the eight-bit registers: 0 to 255.
bool isRegisterValue(long mask) { return mask >= 0 && mask <= 255; }

}  // namespace

// Members initialize in declaration order, rating_ before identity_, so the moved-in rating is in
// place when the identity is built. The power-on bit is set before reset(), which leaves esr_
// alone, so it is still there at the first read.
Unit::Unit(UnitRating rating, StoredSettings stored)
    : rating_(std::move(rating)),
      identity_("Balmique, " + rating_.modelName() + ", " + rating_.serial + ", 2.50, 1.2"),
      stored_(std::move(stored)) {
    esr_ = esr::powerOn;
    reset();
}

// The serial's bytes are hashed by xor and multiply; the hash's low two bytes and the address's
// low byte fill the last three fields, so the same serial and address always give the same text.
std::string Unit::macAddress() const {
    unsigned hash = 2166136261u;
    for (char c : rating_.serial) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    char text[18];
    std::snprintf(text, sizeof text, "00:1B:4C:%02X:%02X:%02X", (hash >> 8) & 0xFF, hash & 0xFF,
                  rating_.address & 0xFF);
    return text;
}

// Besides the live values, the staged power-on values are reloaded and calibration is locked
// again, so anything staged but not stored is dropped; the status registers and their enables are
// kept.
void Unit::reset() {
    volt_.hold(stored_.powerOnVolt);
    curr_.hold(stored_.powerOnCurr);
    ovp_ = stored_.powerOnOvp;
    stagedPowerOnVolt_ = stored_.powerOnVolt;
    stagedPowerOnCurr_ = stored_.powerOnCurr;
    stagedPowerOnOvp_ = stored_.powerOnOvp;
    output_ = false;
    isolation_ = true;
    sense_ = false;
    abortTriggers();
    foldback_ = Foldback::Off;
    protectionDelay_ = 0.1;
    leftProtectedModeAt_.reset();
    ovpTripped_ = foldbackTripped_ = false;
    voltAveraging_ = currAveraging_ = 1;
    calibrationUnlocked_ = false;
    refreshCondition();
}

void Unit::update(double now) {
    // Time never runs back: an earlier now leaves the clock where it is.
    now_ = std::max(now_, now);
    // Protections go first so a trip in this update shows in the condition and event registers at
    // once.
    applyProtections();
    refreshCondition();
}

std::optional<double> Unit::updateDueAt() const {
    if (!output_) return std::nullopt;
    std::optional<double> due;
    if (leftProtectedModeAt_) due = *leftProtectedModeAt_ + protectionDelay_;
    // With a delay of 0.1 s begun at 5.0 and a ramp running at 5.05, the due time is min(5.1,
    // 5.07) = 5.07; with the delay alone it is 5.1, with the ramp alone now_ + 0.02.
    if (volt_.runningAt(now_) || curr_.runningAt(now_))
        due = std::min(due.value_or(now_ + rampStepSeconds), now_ + rampStepSeconds);
    return due;
}

// Over-voltage is checked first and wins over foldback. The foldback timer starts at the first
// update that sees the output outside the kept mode: with a delay of 0.1 s first seen at 2.00, an
// update at 2.05 leaves the output on and one at 2.15 switches it off.
void Unit::applyProtections() {
    if (!output_) return;
    if (measuredVolt() > ovp_ + tolerance) {
        trip(prot::overVoltage);
        return;
    }
    if (foldback_ == Foldback::Off) {
        leftProtectedModeAt_.reset();
        return;
    }
    // Mode 2 keeps constant voltage, mode 1 constant current.
    const Regulation kept =
        foldback_ == Foldback::ProtectVoltage ? Regulation::ConstantVoltage : Regulation::ConstantCurrent;
    // Back in the kept mode before the delay ran out, the timer starts over.
    if (regulation() == kept) {
        leftProtectedModeAt_.reset();
        return;
    }
    if (!leftProtectedModeAt_) leftProtectedModeAt_ = now_;
    if (now_ >= *leftProtectedModeAt_ + protectionDelay_) trip(prot::foldback);
}

// The trip flags stay set, with the output off, until setOutput(true) clears them; any other bit
// only switches the output off.
void Unit::trip(unsigned conditionBit) {
    output_ = false;
    leftProtectedModeAt_.reset();
    if (conditionBit == prot::overVoltage) ovpTripped_ = true;
    if (conditionBit == prot::foldback) foldbackTripped_ = true;
}

void Unit::refreshCondition() {
    unsigned condition = 0;
    switch (regulation()) {
    case Regulation::ConstantVoltage:
        condition |= prot::constantVoltage;
        break;
    case Regulation::ConstantCurrent:
        condition |= prot::constantCurrent;
        break;
    case Regulation::Off:
        break;
    }
    if (ovpTripped_) condition |= prot::overVoltage;
    if (foldbackTripped_) condition |= prot::foldback;
    // Only bits newly set since the last refresh reach the event register: going from constant
    // voltage to constant current adds the current bit, and the voltage bit it dropped is not
    // recorded.
    protectionEvent_ |= condition & ~condition_;
    condition_ = condition;
}

Regulation Unit::regulation() const {
    if (!output_) return Regulation::Off;
    if (!isolation_) return Regulation::ConstantVoltage;  // load disconnected
    // Constant voltage while the load would draw no more than the current setpoint: 12 V on 4 Ω
    // wants 3 A, so with 2 A set the unit is in constant current and measures 2 × 4 = 8 V. A tie
    // stays in constant voltage.
    return voltageSetpoint() / rating_.loadOhms <= currentSetpoint() ? Regulation::ConstantVoltage
                                                                     : Regulation::ConstantCurrent;
}

double Unit::measuredVolt() const {
    switch (regulation()) {
    case Regulation::Off:
        return 0.0;
    case Regulation::ConstantVoltage:
        return voltageSetpoint();
    case Regulation::ConstantCurrent:
        return currentSetpoint() * rating_.loadOhms;
    }
    return 0.0;
}

double Unit::measuredCurr() const {
    // An open isolation relay leaves no load, so no current in any mode.
    if (!isolation_) return 0.0;
    switch (regulation()) {
    case Regulation::Off:
        return 0.0;
    case Regulation::ConstantVoltage:
        return voltageSetpoint() / rating_.loadOhms;
    case Regulation::ConstantCurrent:
        return currentSetpoint();
    }
    return 0.0;
}

ScpiError Unit::checkVolt(double volts) const {
    // The upper bound is the lower of the rated value and the stored soft limit.
    return rangeCheck(isWithin(volts, 0.0, std::min(rating_.ratedVolt, stored_.softVoltLimit)));
}

ScpiError Unit::checkCurr(double amps) const {
    return rangeCheck(isWithin(amps, 0.0, std::min(rating_.ratedCurr, stored_.softCurrLimit)));
}

ScpiError Unit::checkOvp(double volts) const { return rangeCheck(isWithin(volts, 0.0, highestOvp(rating_))); }

ScpiError Unit::checkRamp(ScpiError levelCheck, double seconds) const {
    // A bad level is reported ahead of a bad duration.
    if (levelCheck != ScpiError::None) return levelCheck;
    return rangeCheck(isWithin(seconds, 0.0, longestRampSeconds));
}

ScpiError Unit::setVoltage(double volts) {
    const ScpiError error = checkVolt(volts);
    if (error == ScpiError::None) volt_.hold(volts);
    return error;
}

ScpiError Unit::setCurrent(double amps) {
    const ScpiError error = checkCurr(amps);
    if (error == ScpiError::None) curr_.hold(amps);
    return error;
}

ScpiError Unit::rampVoltage(double volts, double seconds) {
    const ScpiError error = checkRamp(checkVolt(volts), seconds);
    // Starts from the value at now_, so a ramp begun mid-ramp carries on from where the output is,
    // not from the old target.
    if (error == ScpiError::None) volt_.start(voltageSetpoint(), volts, now_, seconds);
    return error;
}

ScpiError Unit::rampCurrent(double amps, double seconds) {
    const ScpiError error = checkRamp(checkCurr(amps), seconds);
    if (error == ScpiError::None) curr_.start(currentSetpoint(), amps, now_, seconds);
    return error;
}

ScpiError Unit::setOvp(double volts) { return setChecked(checkOvp(volts), ovp_, volts); }

ScpiError Unit::setSoftVoltLimit(double volts) {
    // Checked against the rating only; a setpoint already above a lowered limit stays as it is.
    return setChecked(rangeCheck(isWithin(volts, 0.0, rating_.ratedVolt)), stored_.softVoltLimit, volts);
}

ScpiError Unit::setSoftCurrLimit(double amps) {
    return setChecked(rangeCheck(isWithin(amps, 0.0, rating_.ratedCurr)), stored_.softCurrLimit, amps);
}

ScpiError Unit::armVoltage(double volts) { return setChecked(checkVolt(volts), armedVolt_, volts); }

ScpiError Unit::armCurrent(double amps) { return setChecked(checkCurr(amps), armedCurr_, amps); }

ScpiError Unit::armVoltageRamp(double volts, double seconds) {
    return setChecked(checkRamp(checkVolt(volts), seconds), armedVoltRamp_, PendingRamp{volts, seconds});
}

ScpiError Unit::armCurrentRamp(double amps, double seconds) {
    return setChecked(checkRamp(checkCurr(amps), seconds), armedCurrRamp_, PendingRamp{amps, seconds});
}

ScpiError Unit::trigger(long type) {
    if (type < 1 || type > 3) return ScpiError::IllegalParameterValue;
    // A limit lowered since the value was armed still holds when it fires.
    ScpiError error = ScpiError::None;
    // Each armed value is used up even when refused, and a voltage error is reported ahead of a
    // current one.
    if ((type & 1) && armedVolt_) {
        error = setVoltage(*armedVolt_);
        armedVolt_.reset();
    }
    if ((type & 2) && armedCurr_) {
        const ScpiError currError = setCurrent(*armedCurr_);
        if (error == ScpiError::None) error = currError;
        armedCurr_.reset();
    }
    return error;
}

// As in trigger: both armed ramps are used up and a voltage error wins.
ScpiError Unit::triggerRamps() {
    ScpiError error = ScpiError::None;
    if (armedVoltRamp_) {
        error = rampVoltage(armedVoltRamp_->level, armedVoltRamp_->seconds);
        armedVoltRamp_.reset();
    }
    if (armedCurrRamp_) {
        const ScpiError currError = rampCurrent(armedCurrRamp_->level, armedCurrRamp_->seconds);
        if (error == ScpiError::None) error = currError;
        armedCurrRamp_.reset();
    }
    return error;
}

void Unit::abortTriggers() {
    armedVolt_.reset();
    armedCurr_.reset();
    armedVoltRamp_.reset();
    armedCurrRamp_.reset();
    // Also stops any running ramp where it stands at now_.
    volt_.stopAt(now_);
    curr_.stopAt(now_);
}

void Unit::setOutput(bool on) {
    output_ = on;
    if (on) ovpTripped_ = foldbackTripped_ = false;  // switching on again re-arms the protections
    // The foldback delay starts afresh at the next update.
    leftProtectedModeAt_.reset();
}

ScpiError Unit::setFoldback(long mode) {
    if (mode < 0 || mode > 2) return ScpiError::IllegalParameterValue;
    foldback_ = static_cast<Foldback>(mode);
    leftProtectedModeAt_.reset();
    return ScpiError::None;
}

ScpiError Unit::setProtectionDelay(double seconds) {
    return setChecked(rangeCheck(isWithin(seconds, 0.0, longestProtectionDelay)), protectionDelay_, seconds);
}

ScpiError Unit::setVoltAveraging(long count) {
    return setChecked(rangeCheck(count >= 1 && count <= mostAveraging), voltAveraging_, count);
}

ScpiError Unit::setCurrAveraging(long count) {
    return setChecked(rangeCheck(count >= 1 && count <= mostAveraging), currAveraging_, count);
}

ScpiError Unit::stagePowerOnVolt(double volts) { return setChecked(checkVolt(volts), stagedPowerOnVolt_, volts); }

ScpiError Unit::stagePowerOnCurr(double amps) { return setChecked(checkCurr(amps), stagedPowerOnCurr_, amps); }

ScpiError Unit::stagePowerOnOvp(double volts) { return setChecked(checkOvp(volts), stagedPowerOnOvp_, volts); }

ScpiError Unit::unlockCalibration(const std::string &code, const std::string &expected) {
    // A wrong code leaves the lock as it was.
    if (code != expected) return ScpiError::IllegalParameterValue;
    calibrationUnlocked_ = true;
    return ScpiError::None;
}

ScpiError Unit::storeCalibration() {
    // The unlock lasts past the store, until lockCalibration or reset.
    if (!calibrationUnlocked_) return ScpiError::CommandProtected;
    stored_.powerOnVolt = stagedPowerOnVolt_;
    stored_.powerOnCurr = stagedPowerOnCurr_;
    stored_.powerOnOvp = stagedPowerOnOvp_;
    return ScpiError::None;
}

ScpiError Unit::setAddressSetting(std::string StoredSettings::*field, const std::string &dottedQuad) {
    // The member pointer picks which stored string is set, so one method serves several settings.
    return setChecked(valueCheck(isDottedQuad(dottedQuad)), stored_.*field, dottedQuad);
}

ScpiError Unit::setNameSetting(std::string StoredSettings::*field, const std::string &text) {
    return setChecked(valueCheck(isStoredName(text)), stored_.*field, text);
}

ScpiError Unit::setPort(long port) { return setChecked(rangeCheck(isPort(port)), stored_.port, port); }

ScpiError Unit::setTerm(long term) { return setChecked(rangeCheck(isTerminator(term)), stored_.term, term); }

ScpiError Unit::setAutoIp(bool on) {
    stored_.autoIp = on;
    return ScpiError::None;
}

ScpiError Unit::setDhcpMode(long mode) { return setChecked(valueCheck(isDhcpMode(mode)), stored_.dhcpMode, mode); }

ScpiError Unit::setSlaveBaud(double baud) {
    return setChecked(valueCheck(isSerialLinkRate(baud)), stored_.slaveBaud, baud);
}

ScpiError Unit::setCalDate(CalDate StoredSettings::*field, const CalDate &date) {
    return setChecked(rangeCheck(isCalDate(date)), stored_.*field, date);
}

unsigned Unit::statusByte(bool errorQueueNonEmpty) const {
    unsigned status = 0;
    if (protectionEvent_ & protectionEnable_) status |= stb::protectionEvent;
    if (errorQueueNonEmpty) status |= stb::errorQueue;
    if (esr_ & ese_) status |= stb::eventStatus;
    // Service is requested when any enabled summary bit is set; the request-service bit itself is
    // masked out of the enable so it cannot set itself.
    if (status & sre_ & ~stb::requestService) status |= stb::requestService;
    return status;
}

// Returns the register and clears it in one step.
unsigned Unit::takeStandardEvents() { return std::exchange(esr_, 0u); }

unsigned Unit::takeProtectionEvents() { return std::exchange(protectionEvent_, 0u); }

ScpiError Unit::setStandardEventEnable(long mask) {
    return setChecked(rangeCheck(isRegisterValue(mask)), ese_, static_cast<unsigned>(mask));
}

ScpiError Unit::setServiceRequestEnable(long mask) {
    return setChecked(rangeCheck(isRegisterValue(mask)), sre_, static_cast<unsigned>(mask));
}

ScpiError Unit::setProtectionEnable(long mask) {
    return setChecked(rangeCheck(isRegisterValue(mask)), protectionEnable_, static_cast<unsigned>(mask));
}

void Unit::clearStatus() {
    // The enables and the live condition register are kept.
    esr_ = 0;
    protectionEvent_ = 0;
}

}  // namespace sim
