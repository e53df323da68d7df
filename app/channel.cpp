// Selection of the unit on the chain that every control acts on.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KORVATEP.h"
#include "globals.h"
#include "qarnel.h"
#include "qarnel_panel.h"
#include "unit_display.h"

namespace {

constexpr int kFirstUnit = 1;
constexpr int kLastUnit = 31;
constexpr ViInt32 kHardwareMissing = -241;

// The built-in models of the instrument-less mode.
struct SimulatedModel {
    const char *identity;
    const char *softVoltText;
    const char *softCurrText;
    double ratedVolt, ratedCurr;
    double volt, curr, ovp;
};
constexpr SimulatedModel kUnitOneModel = {"Balmique, VQX33-33, SN123456, 2.50, 1.2", "33.0", "33.0", 33.0, 33.0,
                                          0.0, 30.0, 33.0};
constexpr SimulatedModel kOtherUnitsModel = {"Balmique, VQX8-125, SN987654, 2.50, 1.2", "8.0", "125.0", 8.0, 125.0,
                                             0.0, 100.0, 8.4};

// The leading number of an entry as atoi reads it (leading blanks skipped,
// stops at the first non-digit, 0 without a number); a number too large for
// an int counts as out of range instead of overflowing.
long leadingUnitNumber(const char *entry) {
    errno = 0;
    const long number = std::strtol(entry, nullptr, 10);
    if (errno == ERANGE || number > INT_MAX || number < INT_MIN) return 0;
    return number;
}

void showSimulatedModel(const SimulatedModel &model) {
    ResetTextBox(mainPanel, MAIN_ID_TEXT, model.identity);
    ResetTextBox(mainPanel, MAIN_SOFT_VOLT, model.softVoltText);
    ResetTextBox(mainPanel, MAIN_SOFT_CURR, model.softCurrText);
    modelVolt = model.ratedVolt;
    modelCurr = model.ratedCurr;
    voltSetting = model.volt;
    currSetting = model.curr;
    ovpSetting = model.ovp;
}

void showMissingUnit() {
    ResetTextBox(mainPanel, MAIN_ID_TEXT, " ");
    ResetTextBox(mainPanel, MAIN_REV_TEXT, " ");
    ResetTextBox(mainPanel, MAIN_VOLT_MEAS, "0.0");
    ResetTextBox(mainPanel, MAIN_CURR_MEAS, "0.0");
    ResetTextBox(mainPanel, MAIN_SOFT_VOLT, " ");
    ResetTextBox(mainPanel, MAIN_SOFT_CURR, " ");
    modelVolt = modelCurr = 1.0;
    voltSetting = currSetting = ovpSetting = 0.0;
    applySetpointLimits();
    showSetpoints();
    SetCtrlVal(mainPanel, MAIN_CV_LED, 0);
    SetCtrlVal(mainPanel, MAIN_CC_LED, 0);
}

// Failing queries leave their outputs as they were; that is what is shown.
void readAddressedUnit() {
    KORVATEP_revisionQuery(instrSession, channelStr, driverRev, firmwareRev);
    showRevisionText();
    errorStatus();

    // A failed identification shows a blank, not whatever textBuf held.
    std::strcpy(textBuf, " ");
    queryIdentityText();
    ResetTextBox(mainPanel, MAIN_ID_TEXT, textBuf);
    errorStatus();

    KORVATEP_SoftLimitsQuery(instrSession, channelStr, &softVoltLimit, &softCurrLimit);
    showSoftLimits();
    errorStatus();

    KORVATEP_ModelQuery(instrSession, channelStr, &modelVolt, &modelCurr);
    errorStatus();
    applySetpointLimits();

    KORVATEP_OutputVoltQuery(instrSession, channelStr, &voltSetting);
    errorStatus();
    KORVATEP_OutputCurrQuery(instrSession, channelStr, &currSetting);
    errorStatus();
    KORVATEP_OutputOVPQuery(instrSession, channelStr, &ovpSetting);
    errorStatus();
}

}  // namespace

int Channel(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    SuspendTimerCallbacks();

    char entry[256] = {};
    GetCtrlVal(mainPanel, MAIN_CHANNEL, entry);
    std::strncpy(textBuf, entry, sizeof textBuf - 1);
    textBuf[sizeof textBuf - 1] = '\0';
    const long unit = leadingUnitNumber(textBuf);
    if (unit < kFirstUnit || unit > kLastUnit) {
        ResetTextBox(mainPanel, MAIN_CHANNEL, channelStr);
        MessagePopup("Channel Entry Error", "Channel Range 1-31");
        ResumeTimerCallbacks();
        return 0;
    }

    // Only the unit number, never the typed text, goes into the commands.
    char canonical[12];  // "1" to "31"
    std::snprintf(canonical, sizeof canonical, "%d", static_cast<int>(unit));
    ResetTextBox(mainPanel, MAIN_CHANNEL, canonical);

    if (interfaceSel == 0) {
        showSimulatedModel(unit == kFirstUnit ? kUnitOneModel : kOtherUnitsModel);
        applySetpointLimits();
    } else {
        std::strcpy(channelStr, canonical);
        errorStatus();
        if (errorCode == kHardwareMissing) {
            showMissingUnit();
            ResumeTimerCallbacks();
            return 0;
        }
        readAddressedUnit();
    }
    showSetpoints();
    ResumeTimerCallbacks();
    return 0;
}
