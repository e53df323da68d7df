// The front-panel application: its entry point, the status-line refresh every
// callback shares, and the callbacks of the interface popup and the main panel.
#ifndef QARNEL_QARNEL_H
#define QARNEL_QARNEL_H

#include <chrono>
#include <cstddef>
#include <optional>

#include "uiruntime.h"
#include "unit_reading.h"

// The whole program: interface popup, session, main panel, event loop.
// Returns 0 after Quit, -1 on any start-up failure.
int qarnelMain(int argc, char **argv);

// Shows the addressed unit's status byte (while measurements are on) and its
// oldest error-queue entry on the status line, leaving the entry's number in
// errorCode. Only called while an instrument is in use.
int errorStatus(void);

// Every callback the panels bind by name: the main ones and the popups'.
const UICallbackBinding *qarnelCallbackTable();
std::size_t qarnelCallbackCount();
// Makes the controls every panel file must hold known to the runtime.
void requirePanelControls();

// Interface popup and run control.
int userIF(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int userOk(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int Quit(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);

// The measurement rotation starts afresh, without back-off (start-up, reconnect).
void restartPolling();

// When the measurement rotation's next reading comes: its timer fires
// between `earliest` and `latest`. None while the rotation does not tick
// (no instrument, measurements off, the timer stopped). Another poller of
// the panel's session (the chain overview) keeps its calls out of that turn.
struct RotationTurn {
    std::chrono::steady_clock::time_point earliest, latest;
};
std::optional<RotationTurn> nextRotationTurn();
// What the panel knows of the addressed unit now: the rotation's reading
// with the setpoints and output the panel holds; only the link state
// without a working link.
korvatep::units::UnitReading panelReading();

// Measurement timer, measurements on/off, averaging.
int Timer(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int polling(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int average(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);

// Output controls.
int ProgramVolt(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int ProgramCurr(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int ProgramOVP(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int Output(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int IsolationRelay(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int SenseRelay(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int InstrReset(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);

// Unit selection.
int Channel(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);

#endif
