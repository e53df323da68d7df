#include "panel_sync.h"

#include <cstring>

#include "KORVATEP.h"
#include "globals.h"
#include "qarnel.h"
#include "qarnel_panel.h"
#include "unit_display.h"

namespace {

void readSwitch(ViStatus (*query)(ViSession, const ViChar[], ViBoolean *), ViInt16 &state) {
    ViBoolean value = 0;
    state = query(instrSession, channelStr, &value) < 0 ? 0 : static_cast<ViInt16>(value);
    errorStatus();
}

void readIdentity() {
    if (KORVATEP_revisionQuery(instrSession, channelStr, driverRev, firmwareRev) >= 0)
        showRevisionText();
    else
        ResetTextBox(mainPanel, MAIN_REV_TEXT, " ");
    errorStatus();

    ResetTextBox(mainPanel, MAIN_ID_TEXT, queryIdentityText() >= 0 ? textBuf : " ");
    errorStatus();

    if (KORVATEP_SoftLimitsQuery(instrSession, channelStr, &softVoltLimit, &softCurrLimit) >= 0) {
        showSoftLimits();
    } else {
        ResetTextBox(mainPanel, MAIN_SOFT_VOLT, " ");
        ResetTextBox(mainPanel, MAIN_SOFT_CURR, " ");
    }
    errorStatus();

    if (KORVATEP_ModelQuery(instrSession, channelStr, &modelVolt, &modelCurr) < 0) modelVolt = modelCurr = 1.0;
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

// Averaging lives on unit 1. The current averaging is brought into line with
// the voltage averaging; the voltage averaging is never changed here.
void readAveraging() {
    if (KORVATEP_measVoltAveQuery(instrSession, "1", &averageCount) < 0) {
        averageCount = 1;
        return;
    }
    ViInt16 currentAveraging = 1;
    if (KORVATEP_measCurrAveQuery(instrSession, "1", &currentAveraging) < 0) currentAveraging = 1;
    errorStatus();
    if (currentAveraging != averageCount) {
        KORVATEP_ConfigCurrAve(instrSession, "1", averageCount);
        errorStatus();
    }
}

}  // namespace

void synchronisePanel() {
    const bool instrument = interfaceSel != 0;

    std::strcpy(channelStr, "1");
    ResetTextBox(mainPanel, MAIN_CHANNEL, channelStr);

    if (instrument)
        readIdentity();
    else
        showSimulatedIdentity();
    applySetpointLimits();

    if (instrument) {
        readSetpointOrZero(KORVATEP_OutputVoltQuery, voltSetting);
        readSetpointOrZero(KORVATEP_OutputCurrQuery, currSetting);
        readSetpointOrZero(KORVATEP_OutputOVPQuery, ovpSetting);
    } else {
        voltSetting = 0.0;
        currSetting = 33.0;
        ovpSetting = 34.0;
    }
    showSetpoints();

    if (instrument) {
        readSwitch(KORVATEP_SenseRelayQuery, senseRelayState);
        readSwitch(KORVATEP_IsoRelayQuery, isoRelayState);
        readSwitch(KORVATEP_OutStateQuery, outputState);
    } else {
        senseRelayState = isoRelayState = outputState = 1;
    }
    SetCtrlVal(mainPanel, MAIN_SENSE_RELAY, senseRelayState);
    SetCtrlVal(mainPanel, MAIN_ISO_RELAY, isoRelayState);
    SetCtrlVal(mainPanel, MAIN_OUTPUT, outputState);

    if (instrument)
        readAveraging();
    else
        averageCount = 1;
    SetCtrlVal(mainPanel, MAIN_AVERAGE, averageCount);

    trigVoltArmed = trigCurrArmed = 0;
    measureOn = 1;
    measPhase = 0;
    pulseLevel1 = pulseLevel2 = 0.0;
    pulsePeriod = 1.0;
}
