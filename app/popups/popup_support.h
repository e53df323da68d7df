// What the popups' callbacks share: loading a popup, button looks, and the
// mechanical callbacks (copy a control into its global, close the popup).
#ifndef QARNEL_POPUP_SUPPORT_H
#define QARNEL_POPUP_SUPPORT_H

#include <initializer_list>

#include "globals.h"
#include "uiruntime.h"

// Without an instrument no driver function is called at all.
inline bool instrumentInUse() { return interfaceSel != 0; }

// Loads `fileName` into `handle`. When the file cannot be loaded, tells the
// operator with `failureMessage`, resumes the timer callbacks (every opening
// callback suspends them first) and returns false.
bool loadPopupPanel(const char *fileName, const char *failureMessage, int &handle);

struct ButtonLook {
    int control;
    int colour;
};

// Sets each button's colour, then each label's colour, in the order given.
void paintButtons(int panel, std::initializer_list<ButtonLook> buttons, int labelColour);

// The common opening of a popup with numerics: suspends the timer callbacks,
// loads the file (on failure as loadPopupPanel), sets attribute 985 to 0 on
// the numerics in the order given and gives the popup's two command buttons
// (OK and Cancel, Start and Quit) the idle look.
bool openNumericPopup(const char *fileName, const char *failureMessage, int &handle,
                      std::initializer_list<int> numerics, int firstButton, int secondButton);

// Value callback of a popup control: on commit, copies the control into
// `global` at once; nothing is sent and the timers are left alone.
template <auto *global>
int copyControlOnCommit(int panel, int control, int event, void *, int, int) {
    if (event == EVENT_COMMIT) GetCtrlVal(panel, control, global);
    return 0;
}

// Cancel or close button: on commit, removes the popup; values already
// committed stay in their globals, unsent.
int removePopupOnCommit(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);

#endif
