// The status line: the addressed unit's status byte and the oldest entry of
// its error queue, refreshed after every driver call.
#include <cstring>

#include "KORVATEP.h"
#include "globals.h"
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

int errorStatus(void) {
    if (measureOn == 1) {
        ViUInt8 statusByte = 0;
        if (KORVATEP_StatusByteQuery(instrSession, channelStr, &statusByte, textBuf) >= 0)
            ResetTextBox(mainPanel, MAIN_STB_TEXT, textBuf);
        else
            ResetTextBox(mainPanel, MAIN_STB_TEXT, " ");
    }
    if (KORVATEP_errorQuery(instrSession, &errorCode, textBuf) >= 0)
        showErrorMessage(textBuf);
    else
        ResetTextBox(mainPanel, MAIN_ERROR_TEXT, " ");
    return 0;
}
