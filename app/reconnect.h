// Reconnecting a lost link: in the background every few seconds (the link
// timer) and on the operator's Reconnect button. The session is opened
// again without a reset, so the unit's output, setpoints and relays stay as
// they are, and the addressed unit is read back into the panel as at
// start-up, sending no setpoint.
#ifndef QARNEL_RECONNECT_H
#define QARNEL_RECONNECT_H

// The resource the session was opened on, for opening it again.
void rememberConnection(const char *resourceName);
// The session is open (a failed reconnect leaves it closed).
bool sessionOpen();

int Reconnect(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int LinkTimer(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);

#endif
