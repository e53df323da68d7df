// Before the main panel is first shown: reads the instrument's state into it
// (or shows the built-in simulated supply) and sets the application's
// initial state.
#ifndef QARNEL_PANEL_SYNC_H
#define QARNEL_PANEL_SYNC_H

void synchronisePanel();

#endif
