// Event status popup: the unit's status registers as texts, its protection
// mode and its protection delay.
#include "KORVATEP.h"
#include "eventstatus_panel.h"
#include "instrument_gateway.h"
#include "popup_support.h"
#include "popups.h"
#include "qarnel.h"
#include "register_words.h"

namespace {

// One row of the register display: a driver query that writes the register both as a number and as
// text, and the text box that shows the text.
struct RegisterText {
    ViStatus (*query)(ViSession, const ViChar[], ViUInt8 *, ViChar[]);
    int control;
};

// The six rows are queried and shown in this order. Each query overwrites eventRegValue, so after
// a pass with an instrument it holds the last row's register.
const RegisterText registerTexts[] = {
    {KORVATEP_StandEventQuery, EVSTAT_ESR_TEXT},       {KORVATEP_StandEventEnableQuery, EVSTAT_ESE_TEXT},
    {KORVATEP_ProtEventQuery, EVSTAT_PROT_EVENT_TEXT}, {KORVATEP_ProtEventEnableQuery, EVSTAT_PROT_ENABLE_TEXT},
    {KORVATEP_ProtCondQuery, EVSTAT_PROT_COND_TEXT},   {KORVATEP_ServiceReqEnableQuery, EVSTAT_SRE_TEXT},
};

const int modeButtons[] = {EVSTAT_NORMAL, EVSTAT_VOLT_MODE, EVSTAT_CURR_MODE};

// Paints the selected button green with a black label, and the other two blue with white labels. A
// value matching none of them leaves all three blue.
void highlightMode(int selected) {
    for (int button : modeButtons) {
        const bool on = button == selected;
        SetCtrlAttribute(eventPanel, button, ATTR_CMD_BUTTON_COLOR, on ? VAL_GREEN : VAL_BLUE);
        SetCtrlAttribute(eventPanel, button, ATTR_LABEL_COLOR, on ? VAL_BLACK : VAL_WHITE);
    }
}

// The mode as the driver sets it in the protection enable register: voltage
// mode enables foldback and constant current, current mode foldback and
// constant voltage, normal mode neither.
int modeButtonFor(ViUInt8 protectionEnable) {
    // Foldback is tested first, so a register with only the constant-current bit set still reads
    // as normal mode.
    if (!(protectionEnable & readings::protectionBit::foldback)) return EVSTAT_NORMAL;
    return (protectionEnable & readings::protectionBit::constantCurrent) ? EVSTAT_VOLT_MODE : EVSTAT_CURR_MODE;
}

// Shared body of the three mode buttons. sendMode's status is dropped and errorStatus reports the
// unit's error queue instead; then the registers are reread so the texts show the new mode.
int selectMode(int button, ViStatus (*sendMode)()) {
    SuspendTimerCallbacks();
    // The highlight follows the button pressed, whether or not the unit took it.
    highlightMode(button);
    if (instrumentInUse()) {
        sendMode();
        errorStatus();
    }
    eventUpdate();
    ResumeTimerCallbacks();
    return 0;
}

}  // namespace

void eventUpdate() {
    for (const RegisterText &reg : registerTexts) {
        if (!instrumentInUse()) {
            ResetTextBox(eventPanel, reg.control, "00");
            continue;
        }
        const ViStatus status = onInstrument(reg.query, instrSession, channelStr, &eventRegValue, textBuf);
        // Shown before errorStatus reuses textBuf.
        ResetTextBox(eventPanel, reg.control, status < 0 ? " " : textBuf);
        errorStatus();
    }
}

int EventEnable(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    SuspendTimerCallbacks();
    // On failure loadPopupPanel has already resumed the timer callbacks, so returning here leaves
    // them running.
    if (!loadPopupPanel(EVSTAT_PANEL_FILE, "Loading Event Status Panel", eventPanel)) return -1;
    InstallPopup(eventPanel);

    // A failing query leaves the value this panel stored last.
    if (instrumentInUse()) {
        onInstrument(KORVATEP_ProtEventEnableQuery, instrSession, channelStr, &eventRegValue, textBuf);
        errorStatus();
    } else {
        eventRegValue = 0;
    }
    // Must come before eventUpdate, whose queries overwrite eventRegValue with other registers.
    highlightMode(modeButtonFor(eventRegValue));
    eventUpdate();

    if (instrumentInUse()) {
        // A failed delay query shows 0 s. Without an instrument the control keeps the panel file's
        // value, and protDelaySetting is left as it was.
        if (onInstrument(KORVATEP_protDelayQuery, instrSession, channelStr, &protDelaySetting) < 0)
            protDelaySetting = 0.0;
        errorStatus();
        SetCtrlVal(eventPanel, EVSTAT_PROT_DELAY, protDelaySetting);
    }
    ResumeTimerCallbacks();
    return 0;
}

int eventNorm(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    return selectMode(EVSTAT_NORMAL, [] { return onInstrument(KORVATEP_NormalMode, instrSession, channelStr); });
}

int eventVolt(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    return selectMode(EVSTAT_VOLT_MODE, [] { return onInstrument(KORVATEP_VoltMode, instrSession, channelStr, 0); });
}

int eventCurr(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    return selectMode(EVSTAT_CURR_MODE, [] { return onInstrument(KORVATEP_CurrMode, instrSession, channelStr, 0); });
}

int protDelay(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    SuspendTimerCallbacks();
    // The entered delay is kept in protDelaySetting even without an instrument. The driver's
    // status is not checked here; errorStatus reports instead.
    GetCtrlVal(eventPanel, EVSTAT_PROT_DELAY, &protDelaySetting);
    if (instrumentInUse()) {
        onInstrument(KORVATEP_ConfigProtDelay, instrSession, channelStr, protDelaySetting);
        errorStatus();
    }
    ResumeTimerCallbacks();
    return 0;
}
