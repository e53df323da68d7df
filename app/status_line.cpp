// The status line: the addressed unit's status byte and the oldest entry of
// its error queue, refreshed after every driver call.
#include <cstring>
#include <string>

#include "KORVATEP.h"
#include "globals.h"
#include "instrument_gateway.h"
#include "qarnel.h"
#include "qarnel_panel.h"

namespace {

// The driver hands the error-queue message over as the instrument sent it,
// quotes and line terminator included; the operator reads it without them.
void showErrorMessage(const char *message) {
    char text[sizeof textBuf];
    std::strncpy(text, message, sizeof text - 1);
    text[sizeof text - 1] = '\0';
    std::size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) text[--length] = '\0';
    const char *start = text;
    if (length > 0 && text[length - 1] == '"') {
        text[--length] = '\0';
        if (text[0] == '"') ++start;
    }
    ResetTextBox(mainPanel, MAIN_ERROR_TEXT, start);
}

}  // namespace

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
            showErrorMessage(textBuf);
    } else {
        const std::string queryFailure = gateway::takeCallFailure();
        ResetTextBox(mainPanel, MAIN_ERROR_TEXT, (commandFailure.empty() ? queryFailure : commandFailure).c_str());
    }
    gateway::forgetCallFailure();
    return 0;
}
