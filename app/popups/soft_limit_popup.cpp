// Soft-limit popup: the highest setpoints the unit accepts.
#include "KORVATEP.h"
#include "instrument_gateway.h"
#include "popup_support.h"
#include "popups.h"
#include "qarnel.h"
#include "softlimit_panel.h"
#include "unit_display.h"

// Shows the soft limits held in the globals, without asking the unit. Each control's maximum is
// the model's rating.
int PrgmLimits(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    if (!openNumericPopup(SOFT_PANEL_FILE, "Loading Softpanel", softPanel, {SOFT_CURR, SOFT_VOLT}, SOFT_OK,
                          SOFT_CANCEL))
        return -1;
    SetCtrlAttribute(softPanel, SOFT_VOLT, ATTR_MAX_VALUE, modelVolt);
    SetCtrlAttribute(softPanel, SOFT_CURR, ATTR_MAX_VALUE, modelCurr);
    SetCtrlVal(softPanel, SOFT_VOLT, softVoltLimit);
    SetCtrlVal(softPanel, SOFT_CURR, softCurrLimit);

    InstallPopup(softPanel);
    ResumeTimerCallbacks();
    return 0;
}

// Without an instrument, the entered limits become the shown ones, unsent. With one, errorStatus
// reports after the write and again after the read-back.
int SoftOk(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    SuspendTimerCallbacks();
    RemovePopup(1);
    if (instrumentInUse()) {
        onInstrument(KORVATEP_ConfigSoftLimits, instrSession, channelStr, softVoltLimit, softCurrLimit);
        errorStatus();
        // The unit's answer replaces the entered values.
        onInstrument(KORVATEP_SoftLimitsQuery, instrSession, channelStr, &softVoltLimit, &softCurrLimit);
        errorStatus();
    }
    // Runs in both cases, so the main panel always shows what softVoltLimit and softCurrLimit now
    // hold.
    showSoftLimits();
    ResumeTimerCallbacks();
    return 0;
}
