#include "popup_support.h"

#include <cstdio>

#include "qarnel_panel.h"

bool loadPopupPanel(const char *fileName, const char *failureMessage, int &handle) {
    handle = LoadPanel(0, fileName, 1);
    if (handle >= 0) return true;
    MessagePopup("Error", failureMessage);
    ResumeTimerCallbacks();
    return false;
}

void paintButtons(int panel, std::initializer_list<ButtonLook> buttons, int labelColour) {
    for (const ButtonLook &button : buttons) SetCtrlAttribute(panel, button.control, ATTR_CMD_BUTTON_COLOR, button.colour);
    for (const ButtonLook &button : buttons) SetCtrlAttribute(panel, button.control, ATTR_LABEL_COLOR, labelColour);
}

void paintButtonsIdle(int panel, std::initializer_list<int> controls) {
    for (int control : controls) SetCtrlAttribute(panel, control, ATTR_CMD_BUTTON_COLOR, VAL_BLUE);
    for (int control : controls) SetCtrlAttribute(panel, control, ATTR_LABEL_COLOR, VAL_WHITE);
}

int removePopupOnCommit(int, int, int event, void *, int, int) {
    if (event == EVENT_COMMIT) RemovePopup(1);
    return 0;
}

void showOnMainPanel(int control, double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%3.2f", value);
    ResetTextBox(mainPanel, control, text);
}
