// Test seam of the user-interface runtime: scripted answers for the modal
// popups (so no test waits for a person), a record of every popup shown,
// and ways to act on a control the way an operator does, inside the real
// Qt event loop.
#ifndef QARNEL_UIRUNTIME_TEST_SEAM_H
#define QARNEL_UIRUNTIME_TEST_SEAM_H

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace ui_seam {

struct PopupRecord {
    std::string kind;  // "message", "generic", "prompt", "file"
    std::string title;
    std::string message;  // a file popup's suggested name
};

// While scripted, MessagePopup returns at once, GenericMessagePopup takes the
// next scripted button (1 when none is left), PromptPopup the next
// scripted text (an empty, cancelled answer when none is left), and
// FileSavePopup the next scripted path (cancelled when it is empty or none
// is left).
void setScriptedPopups(bool scripted);
void scriptGenericAnswer(int button);
void scriptPromptAnswer(const std::string &text);
void scriptFileAnswer(const std::string &path);
std::vector<PopupRecord> popupsShown();
void clearPopupsShown();

// Operator actions: set the control's value through its widget and deliver
// the commit event to its callback, as a real edit would.
void commitValue(int panel, int control, double value);
void commitValue(int panel, int control, int value);
void commitText(int panel, int control, const std::string &text);
void pressButton(int panel, int control);
// Delivers one tick to a timer control's callback, honouring suspension.
void tick(int panel, int control);
// Runs `action` from inside the event loop as soon as it is running.
void post(std::function<void()> action);
// Processes events for `milliseconds` of wall time.
void processEventsFor(int milliseconds);

// For inspection and pictures.
QWidget *panelWidget(int panel);
std::vector<int> openPanels();
bool timerCallbacksSuspended();
int closeComCalls();

// Removes every panel and scripted answer, for a fresh test; timer
// callbacks are resumed and the CloseCom count restarts. Whether popups are
// scripted stays as set.
void reset();

}  // namespace ui_seam

#endif
