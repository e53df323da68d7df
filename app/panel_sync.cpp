/*
 * Fills the main panel from the addressed unit, or with fixed simulated values when no interface
 * is chosen. synchronisePanel runs at start-up: it sets the link state, drops old readings and
 * waiting settings, addresses unit 1, reads the unit while aligning current averaging, then resets
 * triggers, pulse and measurement state. resynchronisePanel, after a reconnect, rereads the same
 * things without sending changes and leaves a unit known missing alone. Each query falls back on
 * failure and is followed by errorStatus.
 */
#include "panel_sync.h"

#include <cstring>

#include "KORVATEP.h"
#include "globals.h"
#include "instrument_gateway.h"
#include "link_state.h"
#include "lock_wait.h"
#include "qarnel.h"
#include "qarnel_panel.h"
#include "unit_display.h"

namespace {

// A switch that cannot be read is 0 in its global, and shown as not known.
bool readSwitch(ViStatus (*query)(ViSession, const ViChar[], ViBoolean *), ViInt16 &state) {
    ViBoolean value = 0;
    const bool read = onInstrument(query, instrSession, channelStr, &value) >= 0;
    // A failed read leaves 0 in the global; the caller decides whether to show it as not known.
    state = read ? static_cast<ViInt16>(value) : 0;
    errorStatus();
    return read;
}

void readIdentity() {
    if (onInstrument(KORVATEP_revisionQuery, instrSession, channelStr, driverRev, firmwareRev) >= 0)
        showRevisionText();
    else
        ResetTextBox(mainPanel, MAIN_REV_TEXT, " ");
    errorStatus();

    ResetTextBox(mainPanel, MAIN_ID_TEXT, queryIdentityText() >= 0 ? textBuf : " ");
    errorStatus();

    if (onInstrument(KORVATEP_SoftLimitsQuery, instrSession, channelStr, &softVoltLimit, &softCurrLimit) >= 0) {
        showSoftLimits();
    } else {
        ResetTextBox(mainPanel, MAIN_SOFT_VOLT, " ");
        ResetTextBox(mainPanel, MAIN_SOFT_CURR, " ");
    }
    errorStatus();

    // A failed model query leaves 1.0 in both, not the values held before.
    if (onInstrument(KORVATEP_ModelQuery, instrSession, channelStr, &modelVolt, &modelCurr) < 0)
        modelVolt = modelCurr = 1.0;
    errorStatus();
}

void showSimulatedIdentity() {
    ResetTextBox(mainPanel, MAIN_REV_TEXT, "Driver: Rev 1.02, 05/2005, CVI 6.0.0 Firmware: 2.5");
    ResetTextBox(mainPanel, MAIN_ID_TEXT, "Balmique, VQX33-33, SN123456, 2.50, 1.2");
    errorCode = 0;
    ResetTextBox(mainPanel, MAIN_STB_TEXT, "00");
    ResetTextBox(mainPanel, MAIN_ERROR_TEXT, "0, No Error");
    ResetTextBox(mainPanel, MAIN_SOFT_VOLT, "33.0");
    ResetTextBox(mainPanel, MAIN_SOFT_CURR, "33.0");
    modelVolt = modelCurr = 33.0;
}

// Averaging lives on unit 1. At start-up the current averaging is brought
// into line with the voltage averaging (the voltage averaging is never
// changed here); a reconnect only reads it, sending nothing.
void readAveraging(bool alignCurrentAveraging) {
    // If voltage averaging cannot be read, averageCount becomes 1 and current averaging is neither
    // read nor changed.
    if (onInstrument(KORVATEP_measVoltAveQuery, instrSession, "1", &averageCount) < 0) {
        averageCount = 1;
        return;
    }
    ViInt16 currentAveraging = 1;
    // An unreadable current averaging counts as 1, so at start-up with voltage averaging 4 it is
    // set to 4; on a reconnect nothing is sent.
    if (onInstrument(KORVATEP_measCurrAveQuery, instrSession, "1", &currentAveraging) < 0) currentAveraging = 1;
    errorStatus();
    if (alignCurrentAveraging && currentAveraging != averageCount) {
        onInstrument(KORVATEP_ConfigCurrAve, instrSession, "1", averageCount);
        errorStatus();
    }
}

// The addressed unit into the panel: identity, limits, setpoints, switches,
// averaging. Each failing query shows its fallback.
void readUnit(bool instrument, bool alignCurrentAveraging) {
    if (instrument)
        readIdentity();
    else
        showSimulatedIdentity();
    // Runs after the identity step, which has set or defaulted modelVolt, modelCurr and the soft
    // limits.
    applySetpointLimits();

    if (instrument) {
        readSetpointOrZero(KORVATEP_OutputVoltQuery, voltSetting);
        readSetpointOrZero(KORVATEP_OutputCurrQuery, currSetting);
        readSetpointOrZero(KORVATEP_OutputOVPQuery, ovpSetting);
    } else {
        // Simulated setpoints: 0 V, 33 A, OVP 34 V, each noted as known.
        voltSetting = 0.0;
        currSetting = 33.0;
        ovpSetting = 34.0;
        for (const double *setting : {&voltSetting, &currSetting, &ovpSetting}) noteSetpoint(*setting, true);
    }
    showSetpoints();

    // The flags start true because simulated switches are all on and always known.
    bool senseKnown = true, isoKnown = true, outputKnown = true;
    if (instrument) {
        senseKnown = readSwitch(KORVATEP_SenseRelayQuery, senseRelayState);
        isoKnown = readSwitch(KORVATEP_IsoRelayQuery, isoRelayState);
        outputKnown = readSwitch(KORVATEP_OutStateQuery, outputState);
    } else {
        senseRelayState = isoRelayState = outputState = 1;
    }
    const auto showSwitch = [](int control, ViInt16 state, bool known) {
        if (known)
            showSwitchState(control, state);
        else
            showSwitchNotKnown(control, kSwitchReadFailedText);
    };
    showSwitch(MAIN_SENSE_RELAY, senseRelayState, senseKnown);
    showSwitch(MAIN_ISO_RELAY, isoRelayState, isoKnown);
    showSwitch(MAIN_OUTPUT, outputState, outputKnown);

    if (instrument)
        readAveraging(alignCurrentAveraging);
    else
        averageCount = 1;
    // Shows 1 when there is no instrument or the voltage averaging query failed.
    SetCtrlVal(mainPanel, MAIN_AVERAGE, averageCount);
}

}  // namespace

void synchronisePanel() {
    const bool instrument = interfaceSel != 0;
    // The link state is set first and old readings and waiting settings dropped, so nothing from a
    // previous session shows while the unit is read.
    setLinkState(instrument ? LinkState::Connected : LinkState::NoInstrument);
    forgetReadings();
    forgetWaitingSettings();

    // Start-up always addresses unit 1; every query in readUnit uses channelStr.
    std::strcpy(channelStr, "1");
    ResetTextBox(mainPanel, MAIN_CHANNEL, channelStr);
    readUnit(instrument, true);
    noteSwitchesReadBack();

    // Application state starts fresh: triggers disarmed, measurement on from phase 0 with polling
    // restarted, pulse levels 0 and period 1.
    trigVoltArmed = trigCurrArmed = 0;
    measureOn = 1;
    measPhase = 0;
    restartPolling();
    pulseLevel1 = pulseLevel2 = 0.0;
    pulsePeriod = 1.0;
}

void resynchronisePanel() {
    // Readings are dropped and polling restarted even when the unit is missing.
    forgetReadings();
    // A unit known missing stays so: reading it would only queue -241s.
    if (!unitMissing) readUnit(true, false);
    restartPolling();
}
