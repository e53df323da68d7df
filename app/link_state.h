// What the panel knows about the instrument right now: the state of the
// link, and the readings of the measurement rotation at full precision with
// whether each is available. A reading the panel does not have is never
// shown as a number: its text is "----", greyed.
#ifndef QARNEL_LINK_STATE_H
#define QARNEL_LINK_STATE_H

#include <optional>
#include <string>

#include "unit_reading.h"
#include "visatype.h"

enum class LinkState {
    NoInstrument,  // the simulated supply: no driver call at all
    Connected,     // the last exchange was answered
    NotAnswering,  // the last exchange timed out
    Lost,          // the peer closed or reset the link, or the device is gone
    Locked,        // another program holds the chain's lock: nothing passes until it lets go
};

// Texts of MAIN_LINK_TEXT.
inline constexpr const char *kLinkNoInstrumentText = "No instrument: simulated supply";
inline constexpr const char *kLinkConnectedText = "Connected";
inline constexpr const char *kLinkNotAnsweringText = "Not answering";
inline constexpr const char *kLinkLostText = "Connection lost: reconnecting";
inline constexpr const char *kLinkWaitingText = "Waiting for the instrument";
inline constexpr const char *kLinkLockedText = "Locked by another program: settings wait";
inline constexpr const char *kNotAvailableText = "----";

// Tool-tips of a switch whose state the panel does not know.
inline constexpr const char *kSwitchLinkLostText = "Not known: the connection to the instrument is lost";
inline constexpr const char *kSwitchNotAnsweringText = "Not known: the unit does not answer";
inline constexpr const char *kSwitchLockedText = "Not known: another program holds the chain's lock";
inline constexpr const char *kSwitchReadFailedText = "Not known: reading it back from the unit failed";
inline constexpr const char *kSwitchCommandFailedText = "Not known: the unit did not take the command";

extern LinkState linkState;
// The addressed unit's reading as the measurement rotation takes it: the
// measured voltage (MAIN_VOLT_MEAS) and current (MAIN_CURR_MEAS) and the
// protection condition register (CV, CC, trips), each empty until read
// since the unit was addressed and while the link fails. The rotation
// completes it for the chart (panelReading()).
extern korvatep::units::UnitReading rotationReading;
// The addressed unit reported itself missing (SCPI -241): it is not polled.
extern bool unitMissing;

// The link state as a reading records it (Ok for the simulated supply).
korvatep::units::LinkState readingLinkOfPanel();

// Sets and shows the link state. A link that stops answering, is lost or is
// locked by another program leaves the panel without readings: they become
// not available.
void setLinkState(LinkState state);

// The link went from Locked to Connected since the last call: what the
// other program changed is to be read back. True once per release.
bool takeLockRelease();

// Shows "Waiting for the instrument" in place of the link state while a
// driver call is taking long, and the link state again afterwards.
void showWaitingForInstrument(bool waiting);

// A measured value into its text box: "%3.2f" when read, "----" greyed when
// not, with `why` (when the unit's reply said) as its tool-tip.
void showReading(int control, const std::optional<double> &value, const std::string &why = {});

// Every reading not available, the regulation lamps and the trip text off.
void forgetReadings();

// The unit's protection condition: CV and CC lit only while the output is
// on, and the trips it shows (OVP, foldback, ...) in MAIN_TRIP_TEXT.
void showProtectionCondition();

// Puts the link state and readings back to their start (a fresh run).
void resetLinkState();

#endif
