/*
 * Reads the addressed unit's setpoints, soft limits, protection setting and Output, Isolation and
 * Sense switches through onInstrument, and shows them on the main panel. Each setpoint global is
 * tied by its address to a ShownSetpoint record of whether its value is known and why not. The
 * note functions update that record and showSetpoint draws from it, so a note has to come before
 * the show that should reflect it. Switch reads go through readSwitch, and lostWithLink records
 * that a lost link greyed the switches until a read-back clears it.
 */
#include "unit_display.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <cmath>

#include "KORVATEP.h"
#include "globals.h"
#include "instrument_gateway.h"
#include "link_state.h"
#include "qarnel.h"
#include "qarnel_panel.h"
#include "uiruntime.h"

namespace {

// Appends as much of `text` as textBuf still holds, so that a long firmware
// text loses its end.
void appendFitting(const char *text) { std::strncat(textBuf, text, sizeof textBuf - 1 - std::strlen(textBuf)); }

// One setpoint global, found by its address, with the numeric that shows it and whether its value
// is known.
struct ShownSetpoint {
    const double *setting;
    int control;
    bool known;
    std::string why;  // of a setpoint not known, when the unit's reply said
};

// The only setpoints shownSetpoint finds; show and note calls on any other double do nothing.
ShownSetpoint shownSetpoints[] = {
    {&voltSetting, MAIN_VOLT_SET, false, {}},
    {&currSetting, MAIN_CURR_SET, false, {}},
    {&ovpSetting, MAIN_OVP_SET, false, {}},
};

// Matches by address, not value, so a local copy holding the same number gives nullptr.
ShownSetpoint *shownSetpoint(const double &setting) {
    for (ShownSetpoint &shown : shownSetpoints)
        if (shown.setting == &setting) return &shown;
    return nullptr;
}

constexpr int kSwitches[] = {MAIN_OUTPUT, MAIN_ISO_RELAY, MAIN_SENSE_RELAY};
// Set by showSwitchesLostWithLink, cleared by readBackSwitches or noteSwitchesReadBack.
bool lostWithLink = false;

void readSwitch(ViStatus (*query)(ViSession, const ViChar[], ViBoolean *), ViInt16 &state, int control) {
    ViBoolean value = 0;
    if (onInstrument(query, instrSession, channelStr, &value) < 0) {
        showSwitchNotKnown(control, kSwitchReadFailedText);
        return;
    }
    state = static_cast<ViInt16>(value);
    showSwitchState(control, state);
}

}  // namespace

void showRevisionText() {
    // Cleared first because appendFitting appends to whatever textBuf already holds.
    textBuf[0] = '\0';
    for (const char *piece : {"Driver Revision: ", static_cast<const char *>(driverRev),
                              "  Firmware Revision: ", static_cast<const char *>(firmwareRev)})
        appendFitting(piece);
    ResetTextBox(mainPanel, MAIN_REV_TEXT, textBuf);
}

void applySetpointLimits() {
    SetCtrlAttribute(mainPanel, MAIN_VOLT_SET, ATTR_MAX_VALUE, modelVolt);
    SetCtrlAttribute(mainPanel, MAIN_CURR_SET, ATTR_MAX_VALUE, modelCurr);
    // Over-voltage protection may go ten percent above the rating: modelVolt 60 allows up to 66.
    SetCtrlAttribute(mainPanel, MAIN_OVP_SET, ATTR_MAX_VALUE, 1.1 * modelVolt);
    SetCtrlAttribute(mainPanel, MAIN_VOLT_SET, ATTR_MIN_VALUE, 0.0);
    SetCtrlAttribute(mainPanel, MAIN_CURR_SET, ATTR_MIN_VALUE, 0.0);
    SetCtrlAttribute(mainPanel, MAIN_OVP_SET, ATTR_MIN_VALUE, 0.0);
}

void showSetpoint(const double &setting) {
    const ShownSetpoint *shown = shownSetpoint(setting);
    if (!shown) return;
    // A setpoint not known is given NaN, and with an empty why its tool-tip is empty too.
    SetCtrlVal(mainPanel, shown->control, shown->known ? *shown->setting : std::nan(""));
    SetCtrlToolTip(mainPanel, shown->control, shown->known ? "" : shown->why.c_str());
}

void showSetpoints() {
    for (const ShownSetpoint &shown : shownSetpoints) showSetpoint(*shown.setting);
}

bool sameAsReported(double value, double reported) {
    constexpr double kReportedStep = 0.001;
    // NaN, infinities and magnitudes of 1e12 or more compare exactly, which keeps the division
    // below within llround's range; NaN then never matches.
    if (!(std::fabs(value) < 1e12 && std::fabs(reported) < 1e12)) return value == reported;
    // 12.5004 and 12.500 both round to 12500 steps and match, while 12.5006 rounds to 12501 and
    // does not.
    return std::llround(value / kReportedStep) == std::llround(reported / kReportedStep);
}

void noteSetpoint(const double &setting, bool known, const std::string &why) {
    if (ShownSetpoint *shown = shownSetpoint(setting)) {
        shown->known = known;
        // A why is kept only while not known, so a later known note clears stale text.
        shown->why = known ? std::string() : why;
    }
}

void noteSetpointRead(const double &setting, ViStatus status) {
    // Only a not-a-number reply gives a why; other failures are noted not known with an empty one.
    noteSetpoint(setting, status >= 0, status == KORVATEP_ERROR_NOT_A_NUMBER ? gateway::describe(status) : std::string());
}

bool setpointKnown(const double &setting) {
    const ShownSetpoint *shown = shownSetpoint(setting);
    return shown && shown->known;
}

void followReadBack(double &setting, ViStatus status, double value) {
    // A link failure returns before any note, so the last known value and state stay shown.
    if (status < 0 && status != KORVATEP_ERROR_NOT_A_NUMBER) return;
    // On a not-a-number reply the global keeps its value but is noted not known.
    if (status >= 0) setting = value;
    noteSetpointRead(setting, status);
    showSetpoint(setting);
}

void showSoftLimits() {
    char text[64];
    std::snprintf(text, sizeof text, "%3.2f", softVoltLimit);
    ResetTextBox(mainPanel, MAIN_SOFT_VOLT, text);
    std::snprintf(text, sizeof text, "%3.2f", softCurrLimit);
    ResetTextBox(mainPanel, MAIN_SOFT_CURR, text);
}

void showButtonsIdle(std::initializer_list<int> buttons) {
    for (int button : buttons) SetCtrlAttribute(mainPanel, button, ATTR_CMD_BUTTON_COLOR, VAL_BLUE);
    for (int button : buttons) SetCtrlAttribute(mainPanel, button, ATTR_LABEL_COLOR, VAL_WHITE);
}

ViStatus queryIdentityText() {
    ViChar reply[sizeof textBuf + 1];
    // The reply starts as a copy of textBuf, so a query that writes nothing copies the old text
    // back.
    std::memcpy(reply, textBuf, sizeof textBuf);
    reply[sizeof textBuf] = '\0';
    const ViStatus status = onInstrument(KORVATEP_idQuery, instrSession, channelStr, reply);
    std::strncpy(textBuf, reply, sizeof textBuf - 1);
    textBuf[sizeof textBuf - 1] = '\0';
    return status;
}

void readSetpointOrZero(ViStatus (*query)(ViSession, const ViChar[], ViReal64 *), double &setting) {
    const ViStatus status = onInstrument(query, instrSession, channelStr, &setting);
    // The failed read is both zeroed and noted not known; errorStatus then shows why at once.
    if (status < 0) setting = 0.0;
    noteSetpointRead(setting, status);
    errorStatus();
}

void readBackSoftLimits() {
    ViReal64 voltLimit = 0.0, currLimit = 0.0;
    // Both limits are replaced together or neither is.
    if (onInstrument(KORVATEP_SoftLimitsQuery, instrSession, channelStr, &voltLimit, &currLimit) < 0) return;
    softVoltLimit = voltLimit;
    softCurrLimit = currLimit;
    showSoftLimits();
}

void readBackProtectionSettings() {
    ViReal64 ovp = 0.0;
    const ViStatus status = onInstrument(KORVATEP_OutputOVPQuery, instrSession, channelStr, &ovp);
    followReadBack(ovpSetting, status, ovp);
    readBackSoftLimits();
}

void showSwitchState(int control, int state) {
    SetCtrlVal(mainPanel, control, state);
    SetCtrlToolTip(mainPanel, control, "");
}

void showSwitchNotKnown(int control, const char *why) {
    SetCtrlVal(mainPanel, control, std::nan(""));
    SetCtrlToolTip(mainPanel, control, why);
}

void showSwitchesNotKnown(const char *why) {
    for (int control : kSwitches) showSwitchNotKnown(control, why);
}

void showSwitchesLostWithLink(const char *why) {
    showSwitchesNotKnown(why);
    lostWithLink = true;
}

bool switchesLostWithLink() { return lostWithLink; }

void noteSwitchesReadBack() { lostWithLink = false; }

void readBackSwitches() {
    // Cleared before the reads, so even reads that fail end the lost-with-link state.
    lostWithLink = false;
    readSwitch(KORVATEP_SenseRelayQuery, senseRelayState, MAIN_SENSE_RELAY);
    readSwitch(KORVATEP_IsoRelayQuery, isoRelayState, MAIN_ISO_RELAY);
    readBackOutput();
}

void readBackOutput() { readSwitch(KORVATEP_OutStateQuery, outputState, MAIN_OUTPUT); }

int addressedUnit() {
    const int unit = std::atoi(channelStr);
    // channelStr "7" gives 7; "0", "32" or text without leading digits gives 1.
    return unit >= 1 && unit <= 31 ? unit : 1;
}
