// The status line: the addressed unit's status byte and the oldest entry of
// its error queue, refreshed after every driver call.
#include <cstring>
#include <string>

#include "KORVATEP.h"
#include "globals.h"
#include "instrument_gateway.h"
#include "qarnel.h"
#include "qarnel_panel.h"
#include "status_line.h"

std::string errorQueueText(const char *message) {
    std::string text = message;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!text.empty() && text.back() == '"') {
        text.pop_back();
        if (!text.empty() && text.front() == '"') text.erase(0, 1);
    }
    return text;
}

// A failed driver call reaches the status line in words: the failure of
// the call just before (when the unit's queue holds nothing worse), or the
// failure of the error query itself.
int errorStatus(void) {
    const std::string commandFailure = gateway::takeCallFailure();
    if (measureOn == 1) {
        ViUInt8 statusByte = 0;
        if (onInstrument(KORVATEP_StatusByteQuery, instrSession, channelStr, &statusByte, textBuf) >= 0)
            ResetTextBox(mainPanel, MAIN_STB_TEXT, textBuf);
        else
            ResetTextBox(mainPanel, MAIN_STB_TEXT, " ");
    }
    gateway::forgetCallFailure();
    if (onInstrument(KORVATEP_errorQuery, instrSession, &errorCode, textBuf) >= 0) {
        if (errorCode == 0 && !commandFailure.empty())
            ResetTextBox(mainPanel, MAIN_ERROR_TEXT, commandFailure.c_str());
        else
            ResetTextBox(mainPanel, MAIN_ERROR_TEXT, errorQueueText(textBuf).c_str());
    } else {
        const std::string queryFailure = gateway::takeCallFailure();
        ResetTextBox(mainPanel, MAIN_ERROR_TEXT, (commandFailure.empty() ? queryFailure : commandFailure).c_str());
    }
    gateway::forgetCallFailure();
    return 0;
}
