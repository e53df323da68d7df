// Selection of the unit on the chain that every control acts on.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>

#include "KORVATEP.h"
#include "globals.h"
#include "instrument_gateway.h"
#include "link_state.h"
#include "qarnel.h"
#include "qarnel_panel.h"
#include "status_line.h"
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
constexpr SimulatedModel kUnitOneModel = {
    "Balmique, VQX33-33, SN123456, 2.50, 1.2", "33.0", "33.0", 33.0, 33.0, 0.0, 30.0, 33.0};
constexpr SimulatedModel kOtherUnitsModel = {
    "Balmique, VQX8-125, SN987654, 2.50, 1.2", "8.0", "125.0", 8.0, 125.0, 0.0, 100.0, 8.4};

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
    for (const double *setting : {&voltSetting, &currSetting, &ovpSetting}) noteSetpoint(*setting, true);
}

// The chain has one error queue, so a -241 read right after the change may
// have been left by a missing unit addressed before. The queue is read to
// its end (its entries are kept in `earlier` for the status line, nothing is
// lost), then the new unit is asked itself: it is missing only if that
// question leaves its own -241. This costs queries only when a -241 was read.
bool confirmedMissing(std::string &earlier) {
    constexpr int kLongestQueue = 32;  // a supply's queue holds 16; a bound, not a guess
    char firstEntry[256] = {};         // the -241 that errorStatus read and showed
    GetCtrlVal(mainPanel, MAIN_ERROR_TEXT, firstEntry);
    std::string lastMessage;
    int repeats = 0;
    auto noteEarlier = [&] {
        if (lastMessage.empty()) return;
        earlier += earlier.empty() ? "" : ", ";
        earlier += lastMessage + (repeats > 1 ? " (" + std::to_string(repeats) + ")" : "");
    };
    for (int entry = 0; entry < kLongestQueue; ++entry) {
        ViInt32 code = 0;
        ViChar message[256] = {};
        if (onInstrument(KORVATEP_errorQuery, instrSession, &code, message) < 0 || code == 0) break;
        const std::string text = errorQueueText(message);
        if (text == lastMessage) {
            ++repeats;
        } else {
            noteEarlier();
            lastMessage = text;
            repeats = 1;
        }
    }
    noteEarlier();

    ViUInt8 statusByte = 0;
    ViChar statusText[256] = {};
    onInstrument(KORVATEP_StatusByteQuery, instrSession, channelStr, &statusByte, statusText);
    ViInt32 code = 0;
    ViChar message[256] = {};
    const bool answered = onInstrument(KORVATEP_errorQuery, instrSession, &code, message) >= 0;
    if (answered) errorCode = code;
    const bool missing = answered && code == kHardwareMissing;
    // A unit that answers for itself shows that the first -241 was an
    // earlier one, left by another unit: it goes with the entries queued before.
    if (!missing) earlier = std::string(firstEntry) + (earlier.empty() ? "" : ", " + earlier);
    const std::string shown = answered ? errorQueueText(message) : gateway::takeCallFailure();
    ResetTextBox(mainPanel, MAIN_ERROR_TEXT, shown.c_str());
    gateway::forgetCallFailure();
    return missing;
}

// The entries found queued before the unit change stay on the status line,
// after what the last refresh showed.
void showEarlierErrors(const std::string &earlier) {
    if (earlier.empty()) return;
    char last[256] = {};
    GetCtrlVal(mainPanel, MAIN_ERROR_TEXT, last);
    const std::string shown = std::string(last) + "; queued before: " + earlier;
    ResetTextBox(mainPanel, MAIN_ERROR_TEXT, shown.c_str());
}

// A missing unit has no readings and no setpoints: they show "----", and
// the measurement timer leaves it alone.
void showMissingUnit() {
    unitMissing = true;
    const std::string missing = "Unit " + std::string(channelStr) + " is not in the chain";
    ResetTextBox(mainPanel, MAIN_ID_TEXT, missing.c_str());
    showSwitchesNotKnown(("Not known: " + missing).c_str());
    ResetTextBox(mainPanel, MAIN_REV_TEXT, " ");
    forgetReadings();
    ResetTextBox(mainPanel, MAIN_SOFT_VOLT, " ");
    ResetTextBox(mainPanel, MAIN_SOFT_CURR, " ");
    modelVolt = modelCurr = 1.0;
    voltSetting = currSetting = ovpSetting = 0.0;
    for (const double *setting : {&voltSetting, &currSetting, &ovpSetting}) noteSetpoint(*setting, false);
    applySetpointLimits();
    showSetpoints();
}

// A failing query leaves its outputs as they were (the unit addressed
// before): such a setpoint shows "----".
void readSetpoint(ViStatus (*query)(ViSession, const ViChar[], ViReal64 *), double &setting) {
    noteSetpointRead(setting, onInstrument(query, instrSession, channelStr, &setting));
    errorStatus();
}

// Failing queries leave their outputs as they were; that is what is shown.
void readAddressedUnit() {
    onInstrument(KORVATEP_revisionQuery, instrSession, channelStr, driverRev, firmwareRev);
    showRevisionText();
    errorStatus();

    // A failed identification shows a blank, not whatever textBuf held.
    std::strcpy(textBuf, " ");
    queryIdentityText();
    ResetTextBox(mainPanel, MAIN_ID_TEXT, textBuf);
    errorStatus();

    onInstrument(KORVATEP_SoftLimitsQuery, instrSession, channelStr, &softVoltLimit, &softCurrLimit);
    showSoftLimits();
    errorStatus();

    onInstrument(KORVATEP_ModelQuery, instrSession, channelStr, &modelVolt, &modelCurr);
    errorStatus();
    applySetpointLimits();

    readSetpoint(KORVATEP_OutputVoltQuery, voltSetting);
    readSetpoint(KORVATEP_OutputCurrQuery, currSetting);
    readSetpoint(KORVATEP_OutputOVPQuery, ovpSetting);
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
    } else if (linkState == LinkState::Lost || linkState == LinkState::Locked) {
        // Nothing can be read from the unit: the change is refused, visibly.
        ResetTextBox(mainPanel, MAIN_CHANNEL, channelStr);
        ResetTextBox(mainPanel, MAIN_ERROR_TEXT,
                     linkState == LinkState::Lost ? "Not changed: the connection to the instrument is lost"
                                                  : "Not changed: another program holds the chain's lock");
        ResumeTimerCallbacks();
        return 0;
    } else {
        std::strcpy(channelStr, canonical);
        // What the panel showed belongs to the unit addressed before.
        unitMissing = false;
        forgetReadings();
        errorStatus();
        std::string earlier;
        if (errorCode == kHardwareMissing && confirmedMissing(earlier)) {
            showMissingUnit();
            showEarlierErrors(earlier);
            ResumeTimerCallbacks();
            return 0;
        }
        readAddressedUnit();
        showSetpoints();
        // Another unit has its own switch positions: read back after the sequence.
        readBackSwitches();
        showProtectionCondition();
        showEarlierErrors(earlier);
        ResumeTimerCallbacks();
        return 0;
    }
    showSetpoints();
    ResumeTimerCallbacks();
    return 0;
}
