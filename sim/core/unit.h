// One supply unit of the chain: its setpoints, relays, protections, triggers,
// status registers and stored settings, driving a resistive load.
#ifndef KORVATEP_SIM_UNIT_H
#define KORVATEP_SIM_UNIT_H

#include <optional>
#include <string>

#include "ramp.h"
#include "scpi_error.h"
#include "stored_settings.h"

namespace sim {

enum class Regulation { Off, ConstantVoltage, ConstantCurrent };

// Foldback: which regulation mode the output is kept in; leaving it for
// longer than the protection delay switches the output off.
enum class Foldback { Off = 0, ProtectCurrent = 1, ProtectVoltage = 2 };

class Unit {
public:
    Unit(UnitRating rating, StoredSettings stored);

    const UnitRating &rating() const { return rating_; }
    const StoredSettings &stored() const { return stored_; }
    const std::string &identity() const { return identity_; }
    std::string macAddress() const;

    // Brings ramps, protections and the protection registers up to `now`.
    // Every other member sees the unit as of the last update.
    void update(double now);

    // When `update` must run next for the protections to act on time: at the
    // end of a running protection delay, and every ramp step while a ramp
    // moves a live output. None while nothing changes without a command.
    std::optional<double> updateDueAt() const;

    // *RST, and power-on: the stored power-on values, output off.
    void reset();

    // Setpoints; each is checked against the rating and the soft limit.
    ScpiError setVoltage(double volts);
    ScpiError setCurrent(double amps);
    ScpiError rampVoltage(double volts, double seconds);
    ScpiError rampCurrent(double amps, double seconds);
    ScpiError setOvp(double volts);
    ScpiError setSoftVoltLimit(double volts);
    ScpiError setSoftCurrLimit(double amps);
    double voltageSetpoint() const { return volt_.at(now_); }
    double currentSetpoint() const { return curr_.at(now_); }
    double ovp() const { return ovp_; }

    // Triggered values and ramps wait for a software trigger.
    ScpiError armVoltage(double volts);
    ScpiError armCurrent(double amps);
    ScpiError armVoltageRamp(double volts, double seconds);
    ScpiError armCurrentRamp(double amps, double seconds);
    ScpiError trigger(long type);  // 1 voltage, 2 current, 3 both
    ScpiError triggerRamps();
    void abortTriggers();

    void setOutput(bool on);
    void setIsolation(bool closed) { isolation_ = closed; }
    void setSense(bool remote) { sense_ = remote; }
    bool output() const { return output_; }
    bool isolation() const { return isolation_; }
    bool sense() const { return sense_; }

    ScpiError setFoldback(long mode);
    ScpiError setProtectionDelay(double seconds);
    long foldback() const { return static_cast<long>(foldback_); }
    double protectionDelay() const { return protectionDelay_; }

    ScpiError setVoltAveraging(long count);
    ScpiError setCurrAveraging(long count);
    long voltAveraging() const { return voltAveraging_; }
    long currAveraging() const { return currAveraging_; }

    Regulation regulation() const;
    double measuredVolt() const;
    double measuredCurr() const;

    // Power-on values are staged by CALIBRATE:INITIAL and only become the
    // stored ones through unlock, store.
    ScpiError stagePowerOnVolt(double volts);
    ScpiError stagePowerOnCurr(double amps);
    ScpiError stagePowerOnOvp(double volts);
    ScpiError unlockCalibration(const std::string &code, const std::string &expected);
    ScpiError storeCalibration();
    void lockCalibration() { calibrationUnlocked_ = false; }

    // Stored LAN, serial-link and calibration-date settings.
    ScpiError setAddressSetting(std::string StoredSettings::*field, const std::string &dottedQuad);
    ScpiError setNameSetting(std::string StoredSettings::*field, const std::string &text);
    ScpiError setPort(long port);
    ScpiError setTerm(long term);
    ScpiError setAutoIp(bool on);
    ScpiError setDhcpMode(long mode);
    void setLanLedBlink(bool blink) { stored_.lanLedBlink = blink; }
    ScpiError setSlaveBaud(double baud);
    ScpiError setCalDate(CalDate StoredSettings::*field, const CalDate &date);

    // Status registers (IEEE 488.2): event registers clear when read.
    unsigned statusByte(bool errorQueueNonEmpty) const;
    unsigned takeStandardEvents();
    unsigned takeProtectionEvents();
    unsigned protectionCondition() const { return condition_; }
    void addStandardEvents(unsigned bits) { esr_ |= bits; }
    ScpiError setStandardEventEnable(long mask);
    ScpiError setServiceRequestEnable(long mask);
    ScpiError setProtectionEnable(long mask);
    unsigned standardEventEnable() const { return ese_; }
    unsigned serviceRequestEnable() const { return sre_; }
    unsigned protectionEnable() const { return protectionEnable_; }
    void clearStatus();  // *CLS

private:
    struct PendingRamp {
        double level;
        double seconds;
    };

    ScpiError checkVolt(double volts) const;
    ScpiError checkCurr(double amps) const;
    ScpiError checkOvp(double volts) const;
    ScpiError checkRamp(ScpiError levelCheck, double seconds) const;
    void trip(unsigned conditionBit);
    void applyProtections();
    void refreshCondition();

    UnitRating rating_;
    std::string identity_;  // the *IDN? reply, which never changes
    StoredSettings stored_;
    double now_ = 0.0;

    Ramp volt_, curr_;
    double ovp_ = 0.0;
    bool output_ = false;
    bool isolation_ = true;
    bool sense_ = false;

    std::optional<double> armedVolt_, armedCurr_;
    std::optional<PendingRamp> armedVoltRamp_, armedCurrRamp_;

    Foldback foldback_ = Foldback::Off;
    double protectionDelay_ = 0.1;
    std::optional<double> leftProtectedModeAt_;
    bool ovpTripped_ = false;
    bool foldbackTripped_ = false;

    long voltAveraging_ = 1;
    long currAveraging_ = 1;

    double stagedPowerOnVolt_, stagedPowerOnCurr_, stagedPowerOnOvp_;
    bool calibrationUnlocked_ = false;

    unsigned esr_ = 0;
    unsigned ese_ = 0;
    unsigned sre_ = 0;
    unsigned protectionEvent_ = 0;
    unsigned protectionEnable_ = 0;
    unsigned condition_ = 0;
};

}  // namespace sim

#endif
