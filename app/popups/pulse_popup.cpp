// Pulse popup: a timer alternates the unit's voltage setpoint between two
// levels, each held for one timer interval, while the measurement timer is
// stopped.
#include <cstdio>

#include "KORVATEP.h"
#include "instrument_gateway.h"
#include "popup_support.h"
#include "popups.h"
#include "pulse_panel.h"
#include "qarnel.h"
#include "qarnel_panel.h"

int Pulse(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    if (!openNumericPopup(PULSE_PANEL_FILE, "Loading Pulse Panel", pulsePanel, {PULSE_LEVEL1, PULSE_LEVEL2, PULSE_TIME},
                          PULSE_START, PULSE_QUIT))
        return -1;
    SetCtrlAttribute(pulsePanel, PULSE_LEVEL1, ATTR_MAX_VALUE, modelVolt);
    SetCtrlAttribute(pulsePanel, PULSE_LEVEL2, ATTR_MAX_VALUE, modelVolt);
    SetCtrlVal(pulsePanel, PULSE_TIME, pulsePeriod);
    SetCtrlVal(pulsePanel, PULSE_LEVEL1, pulseLevel1);
    SetCtrlVal(pulsePanel, PULSE_LEVEL2, pulseLevel2);

    // The timer callbacks stay suspended: neither the measurement timer nor
    // the pulse timer runs until Start or Quit.
    InstallPopup(pulsePanel);
    return 0;
}

int PulseStart(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    // A timer of no length would fire without pause and starve the panel;
    // such a pulse is refused and whatever ran before goes on unchanged.
    if (pulsePeriod <= 0.0) {
        MessagePopup("Pulse", "Pulse not started: the time per level must be greater than 0 s.");
        return 0;
    }
    pulsePhase = 0;
    SetCtrlAttribute(mainPanel, MAIN_TIMER, ATTR_ENABLED, 0);
    SetCtrlAttribute(pulsePanel, PULSE_TIMER, ATTR_INTERVAL, pulsePeriod);
    SetCtrlAttribute(pulsePanel, PULSE_TIMER, ATTR_ENABLED, 1);
    ResumeTimerCallbacks();
    return 0;
}

int PulseTimer(int, int, int event, void *, int, int) {
    if (event != EVENT_TIMER_TICK) return 0;
    double level;
    if (pulsePhase != 0) {
        pulsePhase = 0;
        level = pulseLevel2;
    } else {
        pulsePhase = 1;
        level = pulseLevel1;
    }
    // No status-line refresh while pulsing: a tick is one setpoint and nothing more.
    if (instrumentInUse()) {
        onInstrument(KORVATEP_GenerateDCVolt, instrSession, channelStr, level);
    } else {
        std::snprintf(textBuf, sizeof textBuf, "%3.2f", level);
        ResetTextBox(mainPanel, MAIN_VOLT_MEAS, textBuf);
    }
    return 0;
}

int PulseQuit(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    SuspendTimerCallbacks();
    SetCtrlAttribute(mainPanel, MAIN_TIMER, ATTR_ENABLED, 1);
    SetCtrlAttribute(pulsePanel, PULSE_TIMER, ATTR_ENABLED, 0);
    RemovePopup(1);
    if (instrumentInUse()) onInstrument(KORVATEP_GenerateDCVolt, instrSession, channelStr, voltSetting);
    ResumeTimerCallbacks();
    return 0;
}
