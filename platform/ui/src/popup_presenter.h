// How the runtime's modal popups reach the operator. The runtime has one
// presenter, its Qt dialogs; a test build of the runtime (tests/ui_seam)
// puts in front of it one that answers from a script and keeps a record.
#ifndef QARNEL_UI_POPUP_PRESENTER_H
#define QARNEL_UI_POPUP_PRESENTER_H

#include <string>

namespace ui_runtime {

struct GenericPopup {
    const char *title;
    const char *message;
    const char *buttons[3];  // null or empty: no such button
    char *responseBuffer;    // null: no line to type in
    int maxResponseLength;
    int enterButton;
    int escapeButton;
};

class PopupPresenter {
public:
    virtual ~PopupPresenter() = default;
    // Returns 0 once the operator has seen the message.
    virtual int message(const char *title, const char *message) = 0;
    // Returns the button pressed (1 to 3), with the typed line in the
    // response buffer when there is one, or a negative error.
    virtual int generic(const GenericPopup &popup) = 0;
    // The buffer is valid and already empty. Returns 0 with the answer in
    // it, UIE_CANCELLED, or another negative error.
    virtual int prompt(const char *title, const char *message, char *responseBuffer, int maxResponseLength) = 0;
    // The path of the file chosen to write (UTF-8), empty when cancelled.
    virtual std::string fileToWrite(const char *title, const char *suggestedName, const char *fileTypes) = 0;
};

PopupPresenter &dialogPresenter();                  // the Qt dialogs
PopupPresenter &popupPresenter();                   // the one in use
void setPopupPresenter(PopupPresenter *presenter);  // nullptr: the dialogs

}  // namespace ui_runtime

#endif
