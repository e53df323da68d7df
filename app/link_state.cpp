/*
 * Holds the panel's link state and the measurement rotation's reading as globals, and draws them
 * on the main panel: the link text and its colour, the reconnect button, the measured values, the
 * CV/CC lamps and the trip text. setLinkState is the one place the state changes. Entering
 * NotAnswering, Lost or Locked forgets the readings. Entering Locked also marks the setpoints not
 * known. Going from Locked to Connected arms a one-shot flag that takeLockRelease consumes. Every
 * drawing step returns early while mainPanel is not positive, so state can change before the panel
 * exists, and resetLinkState restores start values without drawing.
 */
#include "link_state.h"

#include <cstdio>
#include <string>
#include <utility>

#include "globals.h"
#include "qarnel_panel.h"
#include "register_words.h"
#include "uiruntime.h"
#include "unit_display.h"

LinkState linkState = LinkState::NoInstrument;
korvatep::units::UnitReading rotationReading;
bool unitMissing = false;

namespace {

constexpr int kReadingColour = 0x40FF60;       // the display's green
constexpr int kNotAvailableColour = 0x5A6A5C;  // greyed on the dark display
constexpr int kLinkGoodColour = 0x1D7A32;
constexpr int kLinkBadColour = 0xC00000;
constexpr int kLinkWaitingColour = 0xB06000;

bool waiting = false;
bool lockReleased = false;

// A positive handle is taken to mean the main panel is loaded; every UI call here is guarded by
// it.
bool panelReady() { return mainPanel > 0; }

void showLinkText(const char *text, int colour) {
    ResetTextBox(mainPanel, MAIN_LINK_TEXT, text);
    SetCtrlAttribute(mainPanel, MAIN_LINK_TEXT, ATTR_LABEL_COLOR, colour);
}

// The waiting text overrides any state without changing linkState, and on that path the reconnect
// button keeps its last dimming.
void showLink() {
    if (!panelReady()) return;
    if (waiting) {
        showLinkText(kLinkWaitingText, kLinkWaitingColour);
        return;
    }
    switch (linkState) {
    case LinkState::NoInstrument:
        showLinkText(kLinkNoInstrumentText, kLinkGoodColour);
        break;
    case LinkState::Connected:
        showLinkText(kLinkConnectedText, kLinkGoodColour);
        break;
    case LinkState::NotAnswering:
        showLinkText(kLinkNotAnsweringText, kLinkBadColour);
        break;
    case LinkState::Lost:
        showLinkText(kLinkLostText, kLinkBadColour);
        break;
    case LinkState::Locked:
        showLinkText(kLinkLockedText, kLinkWaitingColour);
        break;
    }
    // Reconnect is undimmed only in Lost: 0 for Lost, 1 for every other state.
    SetCtrlAttribute(mainPanel, MAIN_RECONNECT_BUTTON, ATTR_DIMMED, linkState == LinkState::Lost ? 0 : 1);
}

// Why the switches are not known in a state that reads nothing.
const char *switchesNotKnownText(LinkState state) {
    switch (state) {
    case LinkState::NotAnswering:
        return kSwitchNotAnsweringText;
    case LinkState::Lost:
        return kSwitchLinkLostText;
    case LinkState::Locked:
        return kSwitchLockedText;
    case LinkState::NoInstrument:
    case LinkState::Connected:
        break;
    }
    return nullptr;
}

}  // namespace

void setLinkState(LinkState state) {
    // Compared before assigning, so a repeated call with the same state redraws the link but
    // forgets nothing.
    const bool changed = state != linkState;
    if (changed && linkState == LinkState::Locked && state == LinkState::Connected) lockReleased = true;
    // Order matters: Locked to Connected sets the flag, then any later change to a state other
    // than Connected drops it. For example, Locked, Connected, Lost leaves it false before
    // takeLockRelease sees it.
    if (changed && state != LinkState::Connected) lockReleased = false;
    linkState = state;
    // Readings are forgotten only on entering a failing state. The switch tool-tips are skipped
    // for a unit known missing.
    if (const char *why = switchesNotKnownText(state); changed && why) {
        forgetReadings();
        if (panelReady() && !unitMissing) showSwitchesLostWithLink(why);
    }
    // The lock's holder may change the setpoints at any time: until they are
    // read back after the release they are not known.
    if (changed && state == LinkState::Locked && panelReady()) {
        for (const double *setting : {&voltSetting, &currSetting, &ovpSetting}) noteSetpoint(*setting, false);
        showSetpoints();
    }
    showLink();
}

// std::exchange returns the old value and clears it, so each release is reported at most once.
bool takeLockRelease() { return std::exchange(lockReleased, false); }

void showWaitingForInstrument(bool isWaiting) {
    waiting = isWaiting;
    showLink();
}

void showReading(int control, const std::optional<double> &value, const std::string &why) {
    if (!panelReady()) return;
    // The tool-tip carries `why` only while there is no value, and is emptied once a value
    // arrives.
    SetCtrlToolTip(mainPanel, control, value ? "" : why.c_str());
    if (!value) {
        ResetTextBox(mainPanel, control, kNotAvailableText);
        SetCtrlAttribute(mainPanel, control, ATTR_LABEL_COLOR, kNotAvailableColour);
        return;
    }
    char text[64];
    // Two decimals with a minimum width of three: 5.0 becomes "5.00", 0.1234 becomes "0.12".
    std::snprintf(text, sizeof text, "%3.2f", *value);
    ResetTextBox(mainPanel, control, text);
    SetCtrlAttribute(mainPanel, control, ATTR_LABEL_COLOR, kReadingColour);
}

// Values are dropped even without a panel, so a panel shown later cannot draw stale numbers.
void forgetReadings() {
    rotationReading.forgetValues();
    if (!panelReady()) return;
    showReading(MAIN_VOLT_MEAS, rotationReading.voltage);
    showReading(MAIN_CURR_MEAS, rotationReading.current);
    showProtectionCondition();
}

void showProtectionCondition() {
    if (!panelReady()) return;
    // value_or(0) only feeds the bit tests; the lamps and the trip text still depend on `known`.
    const bool known = rotationReading.condition && !unitMissing;
    const unsigned condition = rotationReading.condition.value_or(0);
    const bool constantCurrent = (condition & readings::protectionBit::constantCurrent) != 0;
    // With the constant-current bit set and the output on, CC shows 1 and CV shows 0. With the
    // output off, both show 0 whatever the register says.
    const bool lit = known && outputState != 0;
    SetCtrlVal(mainPanel, MAIN_CV_LED, lit && !constantCurrent ? 1 : 0);
    SetCtrlVal(mainPanel, MAIN_CC_LED, lit && constantCurrent ? 1 : 0);
    std::string trips;
    if (known) {
        trips = readings::joinWords(
            readings::registerWords(condition & readings::protectionBit::outputTrips, readings::protectionBits()),
            ", ");
    }
    // A single space is written for no trips. The temporary string lives until the end of this
    // statement, so its c_str() is valid during the call.
    ResetTextBox(mainPanel, MAIN_TRIP_TEXT, trips.empty() ? " " : (trips + " tripped").c_str());
}

// Only state is reset; nothing is drawn here.
void resetLinkState() {
    linkState = LinkState::NoInstrument;
    rotationReading = korvatep::units::UnitReading{};
    unitMissing = false;
    waiting = false;
    lockReleased = false;
}

// NotAnswering and Locked map to Timeout, Lost to Lost, and the rest to Ok. A missing unit is not
// considered here.
korvatep::units::LinkState readingLinkOfPanel() {
    switch (linkState) {
    case LinkState::NotAnswering:
        return korvatep::units::LinkState::Timeout;
    case LinkState::Lost:
        return korvatep::units::LinkState::Lost;
    case LinkState::Locked:  // nothing was read in time: the chain kept the panel waiting
        return korvatep::units::LinkState::Timeout;
    case LinkState::NoInstrument:
    case LinkState::Connected:
        break;
    }
    return korvatep::units::LinkState::Ok;
}
