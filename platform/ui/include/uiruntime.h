// The user-interface runtime the front panel runs on, implemented on Qt 6
// Widgets: panels loaded at run time from Qt Designer files beside the
// program, controls addressed by (panel handle, numeric control id),
// callbacks bound by name, timer controls, modal popups.
// Everything here must be called on the one user-interface thread.
#ifndef QARNEL_UIRUNTIME_H
#define QARNEL_UIRUNTIME_H

#include <cstddef>

#include "uimessage.h"

// Events delivered to callbacks.
constexpr int EVENT_COMMIT = 1;
constexpr int EVENT_TIMER_TICK = 15;
// A numeric refused the operator's typed entry (nothing was committed);
// eventData1 holds why: one of the ENTRY_ values below.
constexpr int EVENT_ENTRY_REFUSED = 1001;

// Why a typed entry was refused.
constexpr int ENTRY_NOT_A_NUMBER = 1;
constexpr int ENTRY_OUTSIDE_LIMITS = 2;
constexpr int ENTRY_TOO_MANY_DECIMALS = 3;

// Control attributes.
constexpr int ATTR_DIMMED = 500;                   // 1 dim, 0 active
constexpr int ATTR_VISIBLE = 550;                  // 0 hides
constexpr int ATTR_LABEL_COLOR = 640;              // command button's label colour, 0xRRGGBB
constexpr int ATTR_MAX_VALUE = 730;                // numeric's maximum (double)
constexpr int ATTR_MIN_VALUE = 731;                // numeric's minimum (double)
constexpr int ATTR_CMD_BUTTON_COLOR = 880;         // command button's colour, 0xRRGGBB
constexpr int ATTR_ON_COLOR = 904;                 // colour of a ramp popup's trigger-enable control
constexpr int ATTR_TEXT_BGCOLOR = 980;             // colour of the interface selector
constexpr int ATTR_CHECK_RANGE = 985;              // 0 clamps entries to min/max, 1 refuses them (docs/panel-files.md)
constexpr int ATTR_INTERVAL = 1270;                // timer interval, seconds (double)
constexpr int ATTR_ENABLED = 1271;                 // timer enabled, 1 or 0
constexpr int ATTR_OPERABLE_WHILE_WAITING = 1900;  // 1: usable during WaitForCompletion (Quit, say)
constexpr int ATTR_ENTRY_REFUSED = 1901;           // numerics: 1 while the field marks a refused typed entry; 0 clears

// Negative results of the operations below (a failure is also explained in
// one line on standard error).
constexpr int UIE_NOT_INITIALISED = -1;    // InitUIRuntime has not succeeded
constexpr int UIE_PANEL_FILE = -2;         // panel file missing, unparsable or inconsistent
constexpr int UIE_INVALID_PANEL = -3;      // no such panel handle
constexpr int UIE_INVALID_CONTROL = -4;    // no such control on the panel
constexpr int UIE_INVALID_ATTRIBUTE = -5;  // attribute unknown or not held by that kind of control
constexpr int UIE_WRONG_TYPE = -6;         // value type does not suit the control
constexpr int UIE_INVALID_VALUE = -7;      // value outside what the control or attribute accepts
constexpr int UIE_CANCELLED = -8;          // the operator cancelled a prompt
constexpr int UIE_WRONG_THREAD = -9;       // called outside the user-interface thread

constexpr int VAL_BLUE = 0x0000FF;
constexpr int VAL_WHITE = 0xFFFFFF;
constexpr int VAL_RED = 0xFF0000;
constexpr int VAL_GREEN = 0x00FF00;
constexpr int VAL_BLACK = 0x000000;

// Callback shape of every control and timer: (panel, control, event,
// callback data, event data 1, event data 2); returns 0, or -1 when a
// popup's panel fails to load.
using CtrlCallbackPtr = int (*)(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);

struct UICallbackBinding {
    const char *name;
    CtrlCallbackPtr callback;
};

// Makes callbacks known by name before panels that use them are loaded.
// May be called several times; a later binding of a name replaces the earlier.
void RegisterCallbacks(const UICallbackBinding *table, std::size_t count);

// Names the controls the program needs on the panel file `fileName` (its
// file name, without directory): LoadPanel refuses a file of that name that
// lacks any of them. May be called before InitUIRuntime; a later call for
// the same file name replaces the earlier list.
void RequirePanelControls(const char *fileName, const int *controlIds, std::size_t count);

// Initialises the runtime with the program's arguments (argv ends with a null
// pointer). Returns 1, or 0 when no display can be opened.
int InitUIRuntime(int reserved, char **argv, int reserved2);

// Loads the panel file `fileName` (looked up beside the program) and returns
// its handle (> 0), or a negative value on failure.
int LoadPanel(int parent, const char *fileName, int resourceId);
int DisplayPanel(int panel);
int DiscardPanel(int panel);
int InstallPopup(int panel);  // shows a modal popup and returns at once
int RemovePopup(int removeAll);
int RunUserInterface();  // dispatches events until QuitUserInterface; returns its code
int QuitUserInterface(int returnCode);

int GetCtrlVal(int panel, int control, double *value);
int GetCtrlVal(int panel, int control, int *value);
int GetCtrlVal(int panel, int control, short *value);
int GetCtrlVal(int panel, int control, unsigned short *value);
int GetCtrlVal(int panel, int control, unsigned char *value);
int GetCtrlVal(int panel, int control, char *text);  // text controls; caller's buffer holds 256
// A numeric set to NAN shows "----", a value not available; reading it
// gives NAN until a number is set or the operator enters one. A switch set
// to NAN shows neither on nor off (greyed, its frame dashed) and reads 0
// until a number is set or the operator switches it.
int SetCtrlVal(int panel, int control, double value);
int SetCtrlVal(int panel, int control, int value);
int SetCtrlVal(int panel, int control, const char *text);
int SetCtrlAttribute(int panel, int control, int attribute, int value);
int SetCtrlAttribute(int panel, int control, int attribute, double value);
int GetCtrlAttribute(int panel, int control, int attribute, int *value);
int GetCtrlAttribute(int panel, int control, int attribute, double *value);
int ResetTextBox(int panel, int control, const char *text);
// The control's tool-tip; "" or nullptr gives it back its panel file's own.
// (An eliding text indicator keeps its whole text as its tool-tip.)
int SetCtrlToolTip(int panel, int control, const char *text);
// The operator's last refused typed entry of a numeric, as typed (a buffer
// of 256), while the field is marked: returns why (an ENTRY_ value), or 0
// with an empty text when no entry is marked.
int GetRefusedEntry(int panel, int control, char *typed);
int GetTextBoxLine(int panel, int control, int line, char *buffer);

// Modal dialogs: they block until answered.
int GenericMessagePopup(const char *title, const char *message, const char *button1, const char *button2,
                        const char *button3, char *responseBuffer, int maxResponseLength, int buttonAlignment,
                        int activeControl, int enterButton, int escapeButton);
int PromptPopup(const char *title, const char *message, char *responseBuffer, int maxResponseLength);
// The usual dialog for choosing a file to write, starting at `suggestedName`
// (a file name or path), offering `fileTypes` ("CSV files (*.csv)"; ";;"
// between several). Returns 1 with the chosen path in `pathBuffer`
// (`capacity` bytes, NUL included), or UIE_CANCELLED with an empty path.
int FileSavePopup(const char *title, const char *suggestedName, const char *fileTypes, char *pathBuffer, int capacity);

// Timer callbacks: one suspended state, not a count.
int SuspendTimerCallbacks();
int ResumeTimerCallbacks();

int CloseCom(int port);

// Waiting for work done on another thread without freezing the panels:
// runs the event loop (repaints, timer ticks) until `finished(data)` returns
// nonzero, checking it every few milliseconds. Meanwhile the operator's
// input is dropped, not queued, except on controls with
// ATTR_OPERABLE_WHILE_WAITING set, so nothing is applied out of order; the
// panels show a busy cursor. Waits may nest. Returns 0, or a negative error.
int WaitForCompletion(int (*finished)(void *data), void *data);

#endif
