/*
 * Helpers every popup shares. openNumericPopup is the one that suspends the timer callbacks.
 * loadPopupPanel resumes them on a failed load, so callers can return at once. After a good load,
 * the caller resumes them once the popup is installed.
 */
#include "popup_support.h"

bool loadPopupPanel(const char *fileName, const char *failureMessage, int &handle) {
    handle = LoadPanel(0, fileName, 1);
    // A negative handle means the load failed.
    if (handle >= 0) return true;
    MessagePopup("Error", failureMessage);
    ResumeTimerCallbacks();
    return false;
}

void paintButtons(int panel, std::initializer_list<ButtonLook> buttons, int labelColour) {
    for (const ButtonLook &button : buttons)
        SetCtrlAttribute(panel, button.control, ATTR_CMD_BUTTON_COLOR, button.colour);
    // Every button colour is set before any label colour.
    for (const ButtonLook &button : buttons) SetCtrlAttribute(panel, button.control, ATTR_LABEL_COLOR, labelColour);
}

bool openNumericPopup(const char *fileName, const char *failureMessage, int &handle,
                      std::initializer_list<int> numerics, int firstButton, int secondButton) {
    SuspendTimerCallbacks();
    if (!loadPopupPanel(fileName, failureMessage, handle)) return false;
    for (int numeric : numerics) SetCtrlAttribute(handle, numeric, ATTR_CHECK_RANGE, 0);
    paintButtons(handle, {{firstButton, VAL_BLUE}, {secondButton, VAL_BLUE}}, VAL_WHITE);
    return true;
}

int removePopupOnCommit(int, int, int event, void *, int, int) {
    if (event == EVENT_COMMIT) RemovePopup(1);
    return 0;
}
