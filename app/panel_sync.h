// Before the main panel is first shown: reads the instrument's state into it
// (or shows the built-in simulated supply) and sets the application's
// initial state.
#ifndef QARNEL_PANEL_SYNC_H
#define QARNEL_PANEL_SYNC_H

void synchronisePanel();

// After a reconnect: reads the addressed unit into the panel as the start-up
// does (fallbacks included), sending no command that changes the unit, and
// leaving the application's own state (armed triggers, pulse, measurement
// switch) as it is. A unit known missing is left as shown.
void resynchronisePanel();

#endif
