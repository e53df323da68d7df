// Power-on popup: the voltage, current and OVP the unit starts with.
#include "KORVATEP.h"
#include "instrument_gateway.h"
#include "popup_support.h"
#include "popups.h"
#include "pwron_panel.h"
#include "qarnel.h"

namespace {

// After storing power-on values, each present setpoint of the unit is
// compared with the application's; one more than 5 % away is re-sent.
struct SetpointCheck {
    ViStatus (*readBack)(ViSession, const ViChar[], ViReal64 *);
    double *setting;
    ViStatus (*send)(ViSession, const ViChar[], ViReal64);
};

const SetpointCheck setpointChecks[] = {
    {KORVATEP_OutputVoltQuery, &voltSetting, KORVATEP_GenerateDCVolt},
    {KORVATEP_OutputCurrQuery, &currSetting, KORVATEP_GenerateDCCurr},
    {KORVATEP_OutputOVPQuery, &ovpSetting, KORVATEP_ConfigOVP},
};

// True when the setting lies more than 5 % of the read-back away on either side. A read-back of 10
// gives 9.5 to 10.5, so a setting of 11 is re-sent and 10.4 is not. A read-back of 0 flags any
// positive setting.
bool outsideReadbackWindow(double readBack, double setting) {
    return readBack * 0.95 > setting || readBack * 1.05 < setting;
}

}  // namespace

int PowerOn(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    if (!openNumericPopup(PWRON_PANEL_FILE, "Loading Power On panel", pwrOnPanel, {PWRON_CURR, PWRON_VOLT, PWRON_OVP},
                          PWRON_OK, PWRON_CANCEL))
        return -1;
    SetCtrlAttribute(pwrOnPanel, PWRON_VOLT, ATTR_MAX_VALUE, modelVolt);
    SetCtrlAttribute(pwrOnPanel, PWRON_CURR, ATTR_MAX_VALUE, modelCurr);
    // The OVP may go 10 % above the model's voltage, for instance up to 66 for a modelVolt of 60.
    SetCtrlAttribute(pwrOnPanel, PWRON_OVP, ATTR_MAX_VALUE, 1.1 * modelVolt);

    if (instrumentInUse()) {
        // The unit's stored power-on values seed the globals, which the popup's value callbacks
        // overwrite on each commit.
        onInstrument(KORVATEP_PowerOnQuery, instrSession, channelStr, &pwrOnVolt, &pwrOnCurr, &pwrOnOvp);
        errorStatus();
    } else {
        pwrOnVolt = 0.0;
        pwrOnCurr = modelCurr;
        pwrOnOvp = modelVolt;
    }
    SetCtrlVal(pwrOnPanel, PWRON_VOLT, pwrOnVolt);
    SetCtrlVal(pwrOnPanel, PWRON_CURR, pwrOnCurr);
    SetCtrlVal(pwrOnPanel, PWRON_OVP, pwrOnOvp);

    InstallPopup(pwrOnPanel);
    ResumeTimerCallbacks();
    return 0;
}

int PwrOnOk(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    SuspendTimerCallbacks();
    // The popup goes first. The values sent are the globals as last committed, not reread from the
    // controls.
    RemovePopup(1);
    if (instrumentInUse()) {
        onInstrument(KORVATEP_ConfigPowerOn, instrSession, channelStr, pwrOnVolt, pwrOnCurr, pwrOnOvp);
        errorStatus();
        for (const SetpointCheck &check : setpointChecks) {
            double unitValue = 0.0;
            const ViStatus status = onInstrument(check.readBack, instrSession, channelStr, &unitValue);
            errorStatus();
            // A failed read-back leaves that setpoint alone, as does one within the window.
            if (status < 0 || !outsideReadbackWindow(unitValue, *check.setting)) continue;
            // Re-sends the application's own setting, not the power-on value.
            onInstrument(check.send, instrSession, channelStr, *check.setting);
            errorStatus();
        }
    }
    ResumeTimerCallbacks();
    return 0;
}
