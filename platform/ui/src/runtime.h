// Inner state of the user-interface runtime, shared by its source files:
// the loaded panels and their controls, the callbacks known by name, and the
// one-line error reports every operation gives on failure.
#ifndef QARNEL_UI_RUNTIME_INTERNAL_H
#define QARNEL_UI_RUNTIME_INTERNAL_H

#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>
#include <optional>
#include <vector>

class QTimer;

namespace ui_runtime {

enum class ControlKind {
    Numeric,           // QDoubleSpinBox
    IntegerNumeric,    // QSpinBox
    Selector,          // QComboBox
    Switch,            // QCheckBox or checkable QPushButton
    CommandButton,     // QPushButton
    TextLine,          // QLineEdit
    TextBox,           // QPlainTextEdit
    TextIndicator,     // QLabel
    Led,               // QLabel, ctrlKind "led"
    NumericIndicator,  // QLCDNumber
    Timer,             // any widget, ctrlKind "timer"; never shown
    Canvas,            // any widget, ctrlKind "canvas"; the program puts its own Qt widgets in it
};

// Colours set through attributes, 0xRRGGBB; unset ones keep the file's look.
struct Look {
    std::optional<int> buttonColor;
    std::optional<int> labelColor;
    std::optional<int> onColor;
    std::optional<int> textBackground;
    QString fileStyleSheet;  // what the panel file gave the widget
};

struct Control {
    int id = 0;
    ControlKind kind = ControlKind::TextIndicator;
    QPointer<QWidget> widget;
    QString callbackName;             // empty: no callback
    std::vector<int> selectorValues;  // value of each item; empty: the item's index
    Look look;
    bool ledOn = false;
    int checkRange = 0;  // ATTR_CHECK_RANGE
    // Timers.
    QTimer *timer = nullptr;
    double intervalSeconds = 0.0;
    bool timerEnabled = false;
    bool tickRunning = false;
    // Numerics: an Enter that changed nothing still commits, once.
    bool enterPressed = false;
    bool committedSinceEnter = false;
    // Numerics: false while the field shows "----" (set to NAN); switches:
    // false while they show neither on nor off.
    bool valueAvailable = true;
    // Numerics: the operator's last typed entry was refused (marked field),
    // what was typed and why (an ENTRY_ value).
    bool entryRefused = false;
    QString refusedEntry;
    int refusalReason = 0;
};

// Widget property of a control that stays operable while WaitForCompletion runs.
constexpr const char *kOperableWhileWaitingProperty = "qarnelOperableWhileWaiting";

struct Panel {
    int handle = 0;
    QPointer<QWidget> widget;
    QString fileName;
    std::map<int, Control> controls;
};

// Every failure of an operation is explained in one line on standard error.
void reportError(const char *operation, const QString &explanation);

bool initialised();
std::map<int, Panel> &panels();
Panel *findPanel(int handle);
// 0 when the runtime can be used here; otherwise the negative result, with
// the reason reported under `operation` (not initialised, wrong thread).
int unusable(const char *operation);
// Looks the panel (or control) up; on failure reports it under `operation`
// and stores the negative result in `error`.
Panel *findPanel(const char *operation, int handle, int &error);
Control *findControl(const char *operation, int panel, int control, int &error);
QString describe(const Control &control);
Control *controlAt(int panel, int control);  // quiet lookup for signal handlers  // "control 5 (objectName) of panel 2"

// Rounds to the nearest whole number, saturating at int's range.
int roundToInt(double value);
// Copies UTF-8 text into a buffer of `capacity` bytes, NUL included, cut on
// a character boundary.
void copyText(const QString &text, char *buffer, int capacity);

// Callbacks by name.
bool callbackRegistered(const QString &name);
// Calls the control's callback with (panel, control, event, nullptr, eventData1, 0).
void dispatch(int panel, int control, int event, int eventData1 = 0);

// Popups installed, the most recent last.
std::vector<int> &popupStack();
void forgetPanel(int handle);  // removes the panel and hides and frees its widget
void guardPanelWindow(QWidget *window);

// Loading.
void wireCommitSignals(int panel, Control &control);
void setUpTimer(int panel, Control &control);
void applyLook(Control &control);

// Numerics: typed entries are checked before they count (numeric_entry.cpp).
void guardTypedEntry(QWidget *spinBox);
// On Enter or leaving the field: true when the typed text is refused (the
// field is then marked and shows its last value again; the control's
// callback then gets EVENT_ENTRY_REFUSED).
bool refuseTypedEntry(int panel, Control &control);
void clearEntryRefusal(Control &control);
// "----" in a double numeric until a number is set.
void showValueNotAvailable(Control &control);
void showValueAvailable(Control &control);
// A switch that shows neither on nor off, until a number is set or the
// operator switches it.
void showSwitchNotKnown(Control &control);
void showSwitchKnown(Control &control);

// Text indicators with the "elide" property: long texts are cut with "…"
// to the room they have, the whole text in the tool-tip (text_elision.cpp).
void prepareTextIndicator(Control &control);
bool setElidedText(Control &control, const QString &text);  // false: not an eliding label
QString fullTextOf(const Control &control);

// Timers.
void deliverTick(int panel, int control);
void updateTimer(Control &control);
bool timersSuspended();
void setTimersSuspended(bool suspended);

// Event loops.
void resetEventLoops();

// Popups (popups.cpp; how they are presented: popup_presenter.h).
int closeComCallCount();
void resetCloseComCalls();
void installMessagePopupHandler();

}  // namespace ui_runtime

#endif
