#include "unit_display.h"

#include <cstdio>
#include <cstring>

#include <cmath>

#include "KORVATEP.h"
#include "globals.h"
#include "instrument_gateway.h"
#include "qarnel.h"
#include "qarnel_panel.h"
#include "uiruntime.h"

namespace {

// Appends as much of `text` as textBuf still holds, so that a long firmware
// text loses its end.
void appendFitting(const char *text) { std::strncat(textBuf, text, sizeof textBuf - 1 - std::strlen(textBuf)); }

struct ShownSetpoint {
    const double *setting;
    int control;
    bool known;
};

ShownSetpoint shownSetpoints[] = {
    {&voltSetting, MAIN_VOLT_SET, false},
    {&currSetting, MAIN_CURR_SET, false},
    {&ovpSetting, MAIN_OVP_SET, false},
};

ShownSetpoint *shownSetpoint(const double &setting) {
    for (ShownSetpoint &shown : shownSetpoints)
        if (shown.setting == &setting) return &shown;
    return nullptr;
}

void readSwitch(ViStatus (*query)(ViSession, const ViChar[], ViBoolean *), ViInt16 &state, int control) {
    ViBoolean value = 0;
    if (onInstrument(query, instrSession, channelStr, &value) < 0) return;
    state = static_cast<ViInt16>(value);
    SetCtrlVal(mainPanel, control, state);
}

}  // namespace

void showRevisionText() {
    textBuf[0] = '\0';
    for (const char *piece : {"Driver Revision: ", static_cast<const char *>(driverRev),
                              "  Firmware Revision: ", static_cast<const char *>(firmwareRev)})
        appendFitting(piece);
    ResetTextBox(mainPanel, MAIN_REV_TEXT, textBuf);
}

void applySetpointLimits() {
    SetCtrlAttribute(mainPanel, MAIN_VOLT_SET, ATTR_MAX_VALUE, modelVolt);
    SetCtrlAttribute(mainPanel, MAIN_CURR_SET, ATTR_MAX_VALUE, modelCurr);
    SetCtrlAttribute(mainPanel, MAIN_OVP_SET, ATTR_MAX_VALUE, 1.1 * modelVolt);
    SetCtrlAttribute(mainPanel, MAIN_VOLT_SET, ATTR_MIN_VALUE, 0.0);
    SetCtrlAttribute(mainPanel, MAIN_CURR_SET, ATTR_MIN_VALUE, 0.0);
    SetCtrlAttribute(mainPanel, MAIN_OVP_SET, ATTR_MIN_VALUE, 0.0);
}

void showSetpoints() {
    for (const ShownSetpoint &shown : shownSetpoints)
        SetCtrlVal(mainPanel, shown.control, shown.known ? *shown.setting : std::nan(""));
}

void noteSetpoint(const double &setting, bool known) {
    if (ShownSetpoint *shown = shownSetpoint(setting)) shown->known = known;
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
    std::memcpy(reply, textBuf, sizeof textBuf);
    reply[sizeof textBuf] = '\0';
    const ViStatus status = onInstrument(KORVATEP_idQuery, instrSession, channelStr, reply);
    std::strncpy(textBuf, reply, sizeof textBuf - 1);
    textBuf[sizeof textBuf - 1] = '\0';
    return status;
}

void readSetpointOrZero(ViStatus (*query)(ViSession, const ViChar[], ViReal64 *), double &setting) {
    const bool read = onInstrument(query, instrSession, channelStr, &setting) >= 0;
    if (!read) setting = 0.0;
    noteSetpoint(setting, read);
    errorStatus();
}

void readBackSwitches() {
    readSwitch(KORVATEP_SenseRelayQuery, senseRelayState, MAIN_SENSE_RELAY);
    readSwitch(KORVATEP_IsoRelayQuery, isoRelayState, MAIN_ISO_RELAY);
    readSwitch(KORVATEP_OutStateQuery, outputState, MAIN_OUTPUT);
}
