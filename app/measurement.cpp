// The measurement timer, the measurements on/off popup and the averaging.
#include <cstdio>
#include <cstring>

#include "KORVATEP.h"
#include "globals.h"
#include "qarnel.h"
#include "qarnel_panel.h"

namespace {

using MeasureQuery = ViStatus (*)(ViSession, const ViChar[], ViReal64 *);

void showReading(int control, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%3.2f", value);
    SetCtrlVal(mainPanel, control, text);
}

void measure(MeasureQuery query, int control) {
    ViReal64 value = 0.0;
    if (query(instrSession, channelStr, &value) >= 0)
        showReading(control, value);
    else
        SetCtrlVal(mainPanel, control, "0.0");
}

// The setpoint numeric follows a change of the unit's setpoint that did not
// come through it (a trigger or ramp, say), but a readback within 5 % leaves
// the operator's value as it was entered.
void followSetpoint(MeasureQuery query, double &setting, int control) {
    ViReal64 readback = 0.0;
    if (query(instrSession, channelStr, &readback) < 0) return;
    if (readback * 0.95 > setting || readback * 1.05 < setting) {
        setting = readback;
        SetCtrlVal(mainPanel, control, readback);
    }
}

void showRegulationMode() {
    ViInt16 mode = 0;
    if (KORVATEP_ModeQuery(instrSession, channelStr, &mode) < 0) return;
    const int constantCurrent = mode == 1;
    SetCtrlVal(mainPanel, MAIN_CV_LED, constantCurrent ? 0 : 1);
    SetCtrlVal(mainPanel, MAIN_CC_LED, constantCurrent ? 1 : 0);
}

void showSimulatedReadings() {
    showReading(MAIN_VOLT_MEAS, voltSetting);
    showReading(MAIN_CURR_MEAS, currSetting);
    SetCtrlVal(mainPanel, MAIN_CV_LED, 1);
    SetCtrlVal(mainPanel, MAIN_CC_LED, 0);
}

}  // namespace

// One reading per tick, in a rotation of five, so that a tick costs at most
// one exchange with the instrument.
int Timer(int, int, int event, void *, int, int) {
    if (event != EVENT_TIMER_TICK) return 0;
    if (interfaceSel == 0) {
        if (measureOn == 1) showSimulatedReadings();
        return 0;
    }
    if (measureOn != 1 || measPhase < 0 || measPhase > 4) return 0;
    switch (measPhase) {
        case 0: measure(KORVATEP_MeasureDCVolt, MAIN_VOLT_MEAS); break;
        case 1: measure(KORVATEP_MeasureDCCurr, MAIN_CURR_MEAS); break;
        case 2: followSetpoint(KORVATEP_OutputVoltQuery, voltSetting, MAIN_VOLT_SET); break;
        case 3: followSetpoint(KORVATEP_OutputCurrQuery, currSetting, MAIN_CURR_SET); break;
        case 4: showRegulationMode(); break;
    }
    measPhase = (measPhase + 1) % 5;
    return 0;
}

int polling(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    SuspendTimerCallbacks();
    std::strcpy(textBuf, "Turning Off Measurements will disable display updates!");
    const int button = GenericMessagePopup("Measurements On/Off", textBuf, "On", "Off", nullptr, nullptr, 0, 0, 4, 0, 0);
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
        KORVATEP_ConfigVoltAve(instrSession, "1", averageCount);
        errorStatus();
        KORVATEP_ConfigCurrAve(instrSession, "1", averageCount);
        errorStatus();
    }
    ResumeTimerCallbacks();
    return 0;
}
